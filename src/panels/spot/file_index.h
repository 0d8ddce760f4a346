// The search launcher's file index: the user's folders walked four levels deep, and the search
// over it (prefix matches first, then shorter names).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace tidemark::spot {

// One result and one entry of the index. JSON keys in order: "name", "path", "dir".
struct SpotFile {
  std::string name;
  std::string path;
  bool dir = false;
  bool operator==(const SpotFile&) const = default;
};
json to_json_value(const SpotFile& file);

// The folders below the home folder that the index walks, in order.
const std::vector<std::string>& index_roots();

// An index is cut near this many entries.
inline constexpr size_t kIndexCap = 20000;
// How deep below each root the walk enters.
inline constexpr int kIndexDepth = 3;
// How long an index serves before the next search rebuilds it.
inline constexpr std::chrono::seconds kIndexFresh{120};

// Appends the entries of `folder` (and of its subfolders down to `depth` more levels) to `out`.
void index_files(const std::filesystem::path& folder, int depth, std::vector<SpotFile>& out);

// The whole index for `home` (every root in order); empty when `home` is none.
std::vector<SpotFile> build_index(const std::optional<std::filesystem::path>& home);

// The home folder: USERPROFILE when set and not empty, else HOME; none when neither is.
std::optional<std::filesystem::path> home_folder();

// Unicode lower-casing (white space and everything else kept).
std::string lower_text(std::string_view text);

// The normalised query for `q`: trimmed (Unicode white space) and lower-cased.
std::string normalise_query(std::string_view q);

// A built index: the entries in walk order and their lower-cased names.
struct Index {
  std::vector<SpotFile> files;
  std::vector<std::string> lower;
};
Index make_index(std::vector<SpotFile> files);

// The best `limit` entries for `query` (already normalised): names that start with it, then names
// that contain it; within each, shorter names (in bytes) first, index order otherwise.
std::vector<SpotFile> rank_files(const Index& index, const std::string& query, size_t limit = 8);

// The process-wide index with its freshness. One walk at a time: searches that find it stale while
// another walks are answered by that walk instead of walking the folders again, and none of them
// holds a thread while it waits.
class FileIndex {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Builder = std::function<std::vector<SpotFile>()>;
  using Ready = std::function<void(std::shared_ptr<const Index>)>;

  FileIndex(Clock clock, Builder build);

  // Calls `ready` with the stored index while it is fresh (at once, on the calling thread); else
  // with the next one built: when no walk is under way the calling thread walks, and `ready` runs
  // there, as do the calls that waited meanwhile. A walk that fails gives an empty index, kept for
  // nothing. Indexes are never changed once built, so searches share them instead of copying.
  void when_ready(Ready ready);
  // As when_ready, waiting for the index (tests, benchmarks).
  std::shared_ptr<const Index> entries();
  // How many times the folders were walked (tests, benchmarks).
  size_t builds() const;

 private:
  struct Stored {
    std::chrono::steady_clock::time_point built;
    std::shared_ptr<const Index> index;
  };
  std::shared_ptr<const Index> fresh_locked() const;

  Clock clock_;
  Builder build_;
  mutable std::mutex mutex_;  // everything below; never held while walking or calling out
  std::optional<Stored> stored_;
  bool walking_ = false;
  std::vector<Ready> waiting_;
  size_t builds_ = 0;
};

}  // namespace tidemark::spot
