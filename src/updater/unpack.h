// Unpacking a gzip-compressed tar archive into a folder, refusing the whole archive when any entry
// would land outside it: absolute paths, ".." components, symbolic or hard links that point out,
// and entries other than files, folders and links.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace tidemark::updater {

// Checks every entry of `archive` first and writes nothing when one is refused; then unpacks into
// `dest` (an existing, empty folder) and checks that every link written resolves inside it.
// Answers the names at the top of the archive, sorted. On failure `dest` may hold a partial tree,
// which the caller discards.
Result<std::vector<std::string>> unpack_archive(const std::filesystem::path& archive,
                                                const std::filesystem::path& dest);

}  // namespace tidemark::updater
