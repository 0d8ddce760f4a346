// The image road of a conversion: decode with libvips, prepare the picture for the target
// format, encode next to the source. BMP and ICO are written by our own small writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace tidemark::convert {

namespace fs = std::filesystem;

// Starts libvips once for the process (safe from any thread).
void ensure_vips();

// The size a w × h picture takes when resized to fit within box_w × box_h: the factor
// min(box_w / w, box_h / h), each side rounded and at least 1. Smaller pictures are enlarged.
std::pair<uint32_t, uint32_t> fit_within(uint32_t w, uint32_t h, uint32_t box_w, uint32_t box_h);

// "Couldn't open: " (in the interface language) followed by `detail`.
std::string open_error(const std::string& detail);
// The open error of a source that is not a regular file (a pipe, a socket, a device).
std::string not_regular_error();

// Converts one picture to the format `id` ("jpg", "png", "bmp", "ico", "webp", "half"): the
// output path, or the localized error text. A failed write leaves no output behind.
Result<fs::path> convert_image(const fs::path& source, std::string_view id);

// libvips has no BMP or ICO saver of its own: its only way to write either is ImageMagick's saver
// (magicksave, flagged untrusted), which writes a BMP with the 124-byte V5 header and an icon
// holding a 32-bit BMP. Both formats are simple enough to write here instead: a 24-bit BMP with the
// plain 40-byte header, and an icon holding one PNG made by libvips' own PNG saver, so saving never
// goes through ImageMagick.
// A 24-bit bottom-up BMP of `rgb` (w × h × 3 bytes, top row first) written to `out`; pixels of
// another size are refused before anything is written.
Status write_bmp(const fs::path& out, std::span<const uint8_t> rgb, uint32_t w, uint32_t h);
// An icon of one picture stored as PNG (`png`, of w × h, each at most 256) written to `out`.
Status write_ico(const fs::path& out, std::string_view png, uint32_t w, uint32_t h);

}  // namespace tidemark::convert
