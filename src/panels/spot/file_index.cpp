/*
 * Walks the user's folders into a list of entries, lower-cases their names once and answers ranked
 * substring searches over them. A FileIndex runs the walk through the builder it was given, keeps
 * the result while it is fresh and lets calls that arrive during a walk wait for its outcome. Its
 * state sits behind one mutex, which is released before the walk and before any callback. A
 * finished index is shared read-only, so searches need no lock.
 */
#include "panels/spot/file_index.h"

#include <dirent.h>
#include <glib.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <future>
#include <memory>

#include "core/text.h"

namespace tidemark::spot {

namespace fs = std::filesystem;

json to_json_value(const SpotFile& file) {
  json out = json::object();
  out["name"] = file.name;
  out["path"] = file.path;
  out["dir"] = file.dir;
  return out;
}

const std::vector<std::string>& index_roots() {
  static const std::vector<std::string> roots = {
      "Desktop", "Documents", "Downloads",         "Pictures",
      "Videos",  "Music",     "OneDrive\\Desktop", "OneDrive\\Documents"};
  return roots;
}

namespace {

// Folders of tools and caches: neither results nor walked.
bool skipped_folder(const std::string& name) {
  static const std::array<std::string_view, 9> names = {
      "venv",    "dist",        ".venv",        "build",       "target",
      "AppData", "__pycache__", "node_modules", "$RECYCLE.BIN"};
  // The underscore rule catches any such folder, listed or not. The list itself is compared
  // case-sensitively: "build" is skipped, "Build" is walked.
  if (name.starts_with('_')) return true;
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool hidden_name(const std::string& raw) {
  if (raw.starts_with('.') || raw.starts_with('~')) return true;
  // The length test makes this a whole-name match: "Desktop.ini" is hidden, "desktop.ini.txt" is
  // not.
  return raw.size() == 11 && strncasecmp(raw.c_str(), "desktop.ini", 11) == 0;
}

// Lets a unique_ptr close the directory on each way out of the walk, including the early returns.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

void index_files(const fs::path& folder, int depth, std::vector<SpotFile>& out) {
  // The comparison is strict, so a list that starts empty can reach 20001 entries. Testing here
  // also keeps later roots from being opened once the list is full.
  if (out.size() > kIndexCap) return;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  // A folder that is missing or cannot be opened adds nothing and does not stop the walk.
  if (!dir) return;
  const std::string base = folder.string();
  while (dirent* entry = readdir(dir.get())) {
    // The cap also holds inside one huge folder.
    if (out.size() > kIndexCap) return;
    const std::string raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    if (hidden_name(raw)) continue;
    const std::string full = base + "/" + raw;
    bool is_dir = false;
    // The type from readdir spares a system call per entry; some file systems do not report it,
    // and only then is lstat needed.
    if (entry->d_type != DT_UNKNOWN) {
      is_dir = entry->d_type == DT_DIR;
    } else {
      struct stat st {};
      // lstat does not follow links, so a link to a folder counts as a file and is not entered,
      // which keeps the walk out of link loops. An entry that cannot be examined is left out.
      if (lstat(full.c_str(), &st) != 0) continue;
      is_dir = S_ISDIR(st.st_mode);
    }
    // Only the stored texts are made valid UTF-8. The recursion goes on with the raw bytes in
    // `full`, because a replaced byte would name a different folder.
    std::string name = core::lossy_utf8(raw);
    if (!is_dir) {
      out.push_back({std::move(name), core::lossy_utf8(full), false});
      continue;
    }
    if (skipped_folder(name)) continue;
    out.push_back({name, core::lossy_utf8(full), true});
    // `depth` counts the levels still to enter: starting at 3, the walk lists four levels, and a
    // folder found at 0 is listed but not opened.
    if (depth != 0) index_files(full, depth - 1, out);
  }
}

std::vector<SpotFile> build_index(const std::optional<fs::path>& home) {
  std::vector<SpotFile> out;
  if (!home) return out;
  // The roots share one list and so one cap: when it fills up, the earlier roots keep their
  // entries.
  for (const auto& root : index_roots()) index_files(*home / root, kIndexDepth, out);
  return out;
}

std::optional<fs::path> home_folder() {
  // An empty value names no folder (as a path it would be the current one).
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (const char* p = std::getenv(name); p && *p) return fs::path(p);
  }
  return std::nullopt;
}

std::string lower_text(std::string_view text) {
  // Invalid UTF-8 would make GLib give up; names are already valid, queries made so here.
  const std::string valid = core::lossy_utf8(text);
  // GLib allocates the result, so it must be released with g_free, which the deleter does.
  std::unique_ptr<gchar, decltype(&g_free)> lower(
      g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())), &g_free);
  return lower ? std::string(lower.get()) : valid;
}

std::string normalise_query(std::string_view q) {
  return lower_text(core::trim_space(q));
}

Index make_index(std::vector<SpotFile> files) {
  Index index;
  index.lower.reserve(files.size());
  // lower[i] must belong to files[i], since the ranking uses one position for both. The names are
  // read before `files` is moved away.
  for (const auto& f : files) index.lower.push_back(lower_text(f.name));
  index.files = std::move(files);
  return index;
}

// For "re", "report.txt" comes before the shorter "core", because a match at the start outranks
// one inside the name. An empty query is found at position 0 of each name, so it returns the
// shortest names.
std::vector<SpotFile> rank_files(const Index& index, const std::string& query, size_t limit) {
  const auto& files = index.files;
  struct Hit {
    int rank;
    size_t bytes;
    size_t order;
  };
  std::vector<Hit> hits;
  for (size_t i = 0; i < files.size(); ++i) {
    const size_t at = index.lower[i].find(query);
    if (at == std::string::npos) continue;
    hits.push_back({at == 0 ? 0 : 1, files[i].name.size(), i});
  }
  // Hits are collected in index order and the sort is stable, so names equal in rank and length
  // keep that order.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.bytes < b.bytes;
  });
  std::vector<SpotFile> out;
  for (size_t i = 0; i < hits.size() && out.size() < limit; ++i)
    out.push_back(files[hits[i].order]);
  return out;
}

FileIndex::FileIndex(Clock clock, Builder build)
    : clock_(std::move(clock)), build_(std::move(build)) {}

// The caller must hold the mutex. The age is cut to whole seconds, so 119.9 seconds still counts
// as 119 and is fresh, while 120 is stale.
std::shared_ptr<const Index> FileIndex::fresh_locked() const {
  if (!stored_) return nullptr;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_() - stored_->built);
  if (age >= kIndexFresh) return nullptr;
  return stored_->index;
}

void FileIndex::when_ready(Ready ready) {
  {
    std::unique_lock lock(mutex_);
    if (auto index = fresh_locked()) {
      // Unlocked before the call, so `ready` may use this object again without deadlock.
      lock.unlock();
      ready(std::move(index));
      return;
    }
    // Queued under the same lock that guards `walking_`, so a running walk cannot finish between
    // the test and the queueing and miss this callback.
    waiting_.push_back(std::move(ready));
    // A walk is under way: it answers this call too.
    if (walking_) return;
    walking_ = true;
  }
  std::shared_ptr<const Index> index;
  bool built = false;
  try {
    index = std::make_shared<const Index>(make_index(build_()));
    built = true;
  } catch (...) {
    // A failed walk still answers its waiters, with an empty index. `stored_` is left as it was,
    // so the next call walks again.
    index = std::make_shared<const Index>();
  }
  std::vector<Ready> waiting;
  {
    std::lock_guard lock(mutex_);
    if (built) {
      // The clock is read after the walk, so a slow walk does not use up the index's fresh time.
      stored_ = Stored{clock_(), index};
      ++builds_;
    }
    // Clearing the flag and taking the list happen under one lock: a later call finds either the
    // stored index or a free slot to walk, never a queue that nobody will empty.
    walking_ = false;
    waiting.swap(waiting_);
  }
  // Runs without the lock and in order of arrival, the walking call's own callback first.
  for (auto& r : waiting) {
    try {
      r(index);
    } catch (...) {
      // One caller's failure is its own; the others still get the index.
    }
  }
}

// The promise is shared because std::function needs a copyable callable. Calling this from the
// builder would block forever, waiting for the walk it is part of.
std::shared_ptr<const Index> FileIndex::entries() {
  auto answer = std::make_shared<std::promise<std::shared_ptr<const Index>>>();
  auto index = answer->get_future();
  when_ready([answer](std::shared_ptr<const Index> i) { answer->set_value(std::move(i)); });
  return index.get();
}

size_t FileIndex::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

}  // namespace tidemark::spot
