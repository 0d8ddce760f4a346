// Import: copies picked or dropped videos, images, scene pages and scene folders into the library
// folder under fresh ids, adds them to the library and hands new videos to the re-encoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/app.h"
#include "core/item.h"

namespace tidemark::wallpaper {

// "w" + nanoseconds since the epoch in lower-case hex + the counter modulo 4096 as 3 hex digits.
std::string make_import_id(unsigned __int128 nanos, uint32_t counter);
// An id from the clock and the process-wide import counter (which it advances).
std::string next_import_id();

// The name shown for an imported path: its stem with "_", "-" and "." as blanks, white space
// collapsed, the first character upper-cased; "Fondo" when nothing is left.
std::string display_name_from_path(const std::filesystem::path& path);

// The extension of the final name (after its last dot; none for "name" or ".name").
std::string path_extension(const std::filesystem::path& path);

enum class ImportClass { Video, Image, Scene, NeedsConversion, Unsupported };
// Classifies a lower-cased extension.
ImportClass classify_extension(std::string_view ext);

// Copies the folder `source` into `destination` (created with its parents). Symbolic links are
// followed only when they lead to something inside `root`, and a folder already being copied
// further up is not entered again; anything that is not a regular file or folder is left out.
// What was left out is added to `left_out` (paths relative to `source`) when given.
// The bytes copied, or the first error's text.
Result<uint64_t> copy_dir_recursive(const std::filesystem::path& source,
                                    const std::filesystem::path& destination,
                                    const std::filesystem::path& root,
                                    std::vector<std::string>* left_out = nullptr);

// Lists in a message show this many entries, then how many more there are.
inline constexpr size_t kListedFailures = 5;
// The first kListedFailures entries joined with `separator`, then "…and N more" when there are
// more.
std::string capped_list(const std::vector<std::string>& entries, std::string_view separator);

// Copies one file's content and permission bits; the destination is never followed when it is a
// symbolic link. The bytes copied, or the system's error text.
Result<uint64_t> copy_file_contents(const std::filesystem::path& source,
                                    const std::filesystem::path& destination);

// Imports `paths` in order: the new items (already in the library and saved), or, when none was
// imported and some failed, the failures' texts joined with line feeds (the first few, then a
// count). When some were imported and some failed, or a scene folder's links leading out of it
// and special files were left out, those texts go to the settings window as "farrow:toast".
Result<std::vector<core::Item>> import_item(core::App& app, const std::vector<std::string>& paths);

// Sends "farrow:toast" with `text` to the window "main".
void emit_toast(core::App& app, const std::string& text);

// The commands' bodies. pick_files opens the dialog on the main thread and answers when it
// closes, importing the chosen paths on the blocking pool; nothing waits meanwhile.
void pick_files(core::App& app, bool folder, core::Reply reply);
Result<json> import_paths(core::App& app, const std::vector<std::string>& paths);

}  // namespace tidemark::wallpaper
