// What a file is by its extension (image, video, audio or none), what a batch of files is, and
// which target formats each kind of batch is offered.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace tidemark::convert {

namespace fs = std::filesystem;

// Where ffmpeg lives, or none (the real lookup searches PATH and the usual folders).
using FfmpegLookup = std::function<std::optional<fs::path>()>;

// The extension of the path's last component (after its last point, when that point is not the
// component's first character), decoded with U+FFFD for bad bytes and lower-cased with full
// Unicode case mapping; "" without one.
std::string lower_extension(const fs::path& path);

// "image", "video", "audio" or "none", by the extension alone.
std::string media_kind(const fs::path& path);

// The file name (last component) as text, bad bytes replaced by U+FFFD.
std::string file_name_text(const fs::path& path);

// Whether the path names a regular file, following symbolic links.
bool names_regular_file(const fs::path& path);

struct FormatOption {
  std::string id;
  std::string label;
  std::string hint;
};
void to_json(json& out, const FormatOption& option);

FormatOption format_option(std::string id, std::string label, std::string hint);

// The target formats of a batch kind in the current language; none for "mixed" and "none".
std::vector<FormatOption> formats_for(std::string_view kind);

// The kind of a batch from the kinds of its convertible files (in order).
std::string batch_kind(const std::vector<std::string>& kinds);

// The answer of convert_options: {kind, count, name, formats, needsFfmpeg}.
json convert_options(const std::vector<std::string>& paths, const FfmpegLookup& find_ffmpeg);

}  // namespace tidemark::convert
