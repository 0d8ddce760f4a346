// Application icons for the pages: the system's icon of a file or application, redrawn as a
// 192 x 192 picture in the plain look or the tile look (a rounded-square tile with a shadow),
// as a PNG data address. Pictures are 8-bit RGBA, rows from the top.
#pragma once

#include <array>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "dock/dock.h"
#include "platform/types.h"

namespace tidemark::dock {

using Picture = platform::IconImage;
using Rgb = std::array<double, 3>;

inline constexpr int kIconSize = 192;

// Cropped to the pixels with alpha 11 or more; the whole picture when there are none.
Picture icon_trim_alpha(const Picture& p);
// An n x n transparent picture with `p` scaled (Catmull-Rom) and centred in it.
Picture icon_fit_square(const Picture& p, int n);
// Lays an opaque colour over pixel (x, y) with opacity s.
void icon_blend_pixel(Picture& p, int x, int y, const Rgb& colour, double s);
Rgb hsl_to_rgb(double h, double s, double l);

Picture draw_plain_icon(const Picture& source);
Picture draw_tile_icon(const Picture& source);

// "data:image/png;base64,..." of a picture; an error when it cannot be encoded.
Result<std::string> png_data_url(const Picture& p);

// The command: the cached or freshly drawn icon of `key`, or "sin icono".
Result<json> dock_icon(Dock& dock, const std::string& key, bool mac);

}  // namespace tidemark::dock
