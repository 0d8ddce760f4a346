/*
 * Derives output names from the source's folder and stem, adding a number until no entry in the
 * folder has the name.
 */
#include "convert/naming.h"

#include "core/language.h"
#include "core/text.h"

namespace tidemark::convert {

std::string stem_text(const fs::path& path) {
  const std::string name = path.filename().native();
  size_t dot = name.rfind('.');
  // "clip.tar.gz" gives "clip.tar", while ".env" stays whole instead of becoming empty.
  if (dot == std::string::npos || dot == 0) return core::lossy_utf8(name);
  return core::lossy_utf8(std::string_view(name).substr(0, dot));
}

fs::path unique_output_path(const fs::path& source, std::string_view extension,
                            std::string_view suffix) {
  // A bare file name has no parent, so the current folder stands in.
  fs::path folder = source.has_parent_path() ? source.parent_path() : fs::path(".");
  std::string stem = source.has_filename() ? stem_text(source)
                                           : std::string(core::L("file", "archivo", "fichier"));
  std::string base = stem + std::string(suffix);
  // A symbolic link counts as taken even when it leads nowhere: writing through it would create
  // a file somewhere else.
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
  };
  fs::path candidate = folder / (base + "." + std::string(extension));
  // With "a.mp4" and "a (2).mp4" present, the result is "a (3).mp4".
  for (unsigned n = 2; taken(candidate); ++n) {
    candidate = folder / (base + " (" + std::to_string(n) + ")." + std::string(extension));
  }
  return candidate;
}

}  // namespace tidemark::convert
