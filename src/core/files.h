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

// Sets aside a file that exists but cannot be used by renaming it to `<name>.unreadable` beside
// it: nothing is copied, so a huge or sparse file costs nothing. The first set-aside file is the
// one kept: when `<name>.unreadable` already exists, or the rename fails, the file stays where it
// is, untouched, until the next save replaces it, and the error says why.
Status keep_aside(const std::filesystem::path& path);

// Tests: called with the target path after the temporary file is written and before it is renamed
// (to simulate a crash at that moment). Empty by default.
void set_before_rename_hook(std::function<void(const std::filesystem::path&)> hook);

}  // namespace tidemark::core
