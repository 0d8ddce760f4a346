// Names of converted files: next to the source, never over an existing file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tidemark::convert {

namespace fs = std::filesystem;

// The file name up to its last point (the whole name when its only point leads it or it has
// none), bad bytes replaced by U+FFFD; "" when the path has no file name.
std::string stem_text(const fs::path& path);

// folder / (stem + suffix + "." + extension), or with " (2)", " (3)", ... before the point when
// something already exists there. Nothing is created.
fs::path unique_output_path(const fs::path& source, std::string_view extension,
                            std::string_view suffix);

}  // namespace tidemark::convert
