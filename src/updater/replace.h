// Putting unpacked files in place of the program's own: each entry at the top of the new tree
// replaces the entry of the same name in the program's folder, by renames within that folder, and
// every step is undone when one fails, so the program is either wholly old or wholly new.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tidemark::updater {

// A folder made under `parent` with a unique name starting with `prefix`, removed with all it
// holds when the object goes.
class TempDir {
 public:
  static Result<TempDir> make(const std::filesystem::path& parent, const std::string& prefix);
  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder and what it holds in place when the object goes.
  void keep() { path_.clear(); }

 private:
  explicit TempDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

using RenameFn = std::function<void(const std::filesystem::path&, const std::filesystem::path&,
                                    std::error_code&)>;

// Moves `staging/<name>` to `dir/<name>` for each name, keeping the replaced entries aside in a
// folder inside `dir` until all are in place. `rename` is std::filesystem::rename unless a test
// gives another.
Status replace_entries(const std::filesystem::path& dir, const std::filesystem::path& staging,
                       const std::vector<std::string>& names, const RenameFn& rename = {});

}  // namespace tidemark::updater
