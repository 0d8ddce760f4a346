// Whole-file reads and writes for the data folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tidemark::core {

// Files larger than this are not read (they count as unreadable).
inline constexpr std::size_t kMaxStateFileBytes = 64u << 20;

// The whole file as text; fails when it is missing, unreadable or larger than `limit`.
Result<std::string> read_text_file(const std::filesystem::path& path,
                                   std::size_t limit = kMaxStateFileBytes);

// Writes `text` to a temporary file in the same folder and renames it over `path`, so `path`
// holds either its old contents or the new ones, never part of them.
Status write_file_atomic(const std::filesystem::path& path, std::string_view text);

// Removes temporary files that an interrupted write_file_atomic left in `dir` for `name`.
void remove_stale_temporaries(const std::filesystem::path& dir, std::string_view name);

// Where keep_aside put a file.
struct KeptAside {
  std::filesystem::path where;
  bool copied = false;  // a copy was made (the filesystem can neither rename safely nor link)
};

// How many set-aside files of one name are kept at most: `<name>.unreadable`, then
// `<name>.unreadable.2` up to `<name>.unreadable.<kMaxKeptAside>`.
inline constexpr int kMaxKeptAside = 1000;

// Sets aside a file that exists but cannot be used, so that no later save writes over it. It goes
// to the first free name of `<name>.unreadable`, `<name>.unreadable.2`, `<name>.unreadable.3`...
// beside it; an existing file of those names is never replaced. It is renamed, or on a filesystem
// that cannot rename without replacing, hard-linked and unlinked: nothing is copied, so a huge or
// sparse file costs nothing. Where neither works (vfat, exFAT, some network mounts), `contents`,
// the file as the caller read it (within its bound), is written there and the file removed; a
// file that could not be read is not copied. Fails, with the file left as it is, when it can be
// kept in none of these ways (every name taken included); the caller must then not write over it.
Result<KeptAside> keep_aside(const std::filesystem::path& path,
                             const Result<std::string>& contents);

// Tests: stand-ins for the two calls that set a file aside without copying, to show a filesystem
// that cannot do them. Each answers 0, or -1 with errno set, as the system calls do. Empty
// members: the real calls.
struct AsideCalls {
  std::function<int(const char* from, const char* to)> rename_noreplace;
  std::function<int(const char* from, const char* to)> link;
};
void set_aside_calls(AsideCalls calls);

// Tests: called with the target path after the temporary file is written and before it is renamed
// (to simulate a crash at that moment). Empty by default.
void set_before_rename_hook(std::function<void(const std::filesystem::path&)> hook);

}  // namespace tidemark::core
