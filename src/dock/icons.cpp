/*
 * Turns a program's system icon into a PNG data address, drawn either plainly or on a rounded
 * tile. dock_icon runs the path: cache lookup, reading the icon in its own thread, drawing,
 * encoding and storing. Pictures are rows of RGBA bytes with straight alpha, and scaling and
 * compositing convert to premultiplied values only inside their sums. The pixel helpers check no
 * ranges, so dock_icon checks the picture's size against its buffer before drawing. The Dock's
 * cache is the only state shared between calls.
 */
#include "dock/icons.h"

#include <glib.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "imaging/vips_start.h"

namespace tidemark::dock {

namespace {

// Neither x nor y is checked, so callers must stay inside the picture. The cast makes the index
// arithmetic size_t, beyond the range of int.
uint8_t& at(Picture& p, int x, int y, int c) {
  return p.rgba[(static_cast<size_t>(y) * p.width + x) * 4 + c];
}
uint8_t at(const Picture& p, int x, int y, int c) {
  return p.rgba[(static_cast<size_t>(y) * p.width + x) * 4 + c];
}

Picture blank(int w, int h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  return p;
}

long round_away(double v) {
  return std::lround(v);  // halves away from zero
}

// Clamping is needed because the scaling kernel can overshoot: -3.2 becomes 0 and 254.5 becomes
// 255.
uint8_t to_byte(double v) {
  return static_cast<uint8_t>(std::clamp<long>(round_away(v), 0, 255));
}

// The weight is 1 at distance 0 and 0 at distances 1 and 2. It is negative in between, for example
// -0.0625 at 1.5, which keeps edges crisp but can push results out of range.
double catmull_rom(double x) {
  x = std::fabs(x);
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// One axis of a separable resampling: weights of the source samples for each output sample. When
// shrinking, the kernel widens so that every source sample contributes.
struct Taps {
  // May be negative, and the taps may run past the last sample. scale_to clamps the positions.
  int first = 0;
  std::vector<double> w;
};
std::vector<Taps> taps(int from, int to) {
  std::vector<Taps> out(static_cast<size_t>(to));
  double scale = static_cast<double>(to) / from;
  double stretch = scale < 1 ? 1 / scale : 1;
  double support = 2 * stretch;
  for (int i = 0; i < to; ++i) {
    // Maps the centre of an output sample into source coordinates. From 4 samples to 2, output 0
    // is centred at 0.5, and with a support of 4 its taps run from -3 to 4.
    double centre = (i + 0.5) / scale - 0.5;
    int lo = static_cast<int>(std::floor(centre - support)) + 1;
    int hi = static_cast<int>(std::floor(centre + support));
    Taps t;
    t.first = lo;
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      double w = catmull_rom((j - centre) / stretch);
      t.w.push_back(w);
      sum += w;
    }
    // Makes the weights add up to 1, so a flat area keeps its value.
    if (sum != 0)
      for (double& w : t.w) w /= sum;
    out[static_cast<size_t>(i)] = std::move(t);
  }
  return out;
}

// Catmull-Rom scaling to exactly w x h, in premultiplied alpha so transparent pixels lend no
// colour to their neighbours.
Picture scale_to(const Picture& p, int w, int h) {
  if (p.width <= 0 || p.height <= 0) return blank(w, h);
  std::vector<double> pre(static_cast<size_t>(p.width) * p.height * 4);
  for (size_t i = 0; i < pre.size() / 4; ++i) {
    double a = p.rgba[i * 4 + 3] / 255.0;
    // Colour is multiplied by alpha as a fraction, while alpha itself stays on the 0 to 255 scale.
    // The division at the end of this function relies on that.
    for (int c = 0; c < 3; ++c) pre[i * 4 + c] = p.rgba[i * 4 + c] * a;
    pre[i * 4 + 3] = p.rgba[i * 4 + 3];
  }
  auto tx = taps(p.width, w), ty = taps(p.height, h);
  // Rows are resampled first into a picture w wide and still of the source height, then columns
  // are resampled from it.
  std::vector<double> mid(static_cast<size_t>(w) * p.height * 4, 0);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto& t = tx[static_cast<size_t>(x)];
      for (size_t k = 0; k < t.w.size(); ++k) {
        // Taps beyond the border reuse the edge pixel.
        int sx = std::clamp(t.first + static_cast<int>(k), 0, p.width - 1);
        for (int c = 0; c < 4; ++c)
          mid[(static_cast<size_t>(y) * w + x) * 4 + c] +=
              t.w[k] * pre[(static_cast<size_t>(y) * p.width + sx) * 4 + c];
      }
    }
  }
  Picture out = blank(w, h);
  for (int y = 0; y < h; ++y) {
    const auto& t = ty[static_cast<size_t>(y)];
    for (int x = 0; x < w; ++x) {
      double v[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.w.size(); ++k) {
        int sy = std::clamp(t.first + static_cast<int>(k), 0, p.height - 1);
        for (int c = 0; c < 4; ++c) v[c] += t.w[k] * mid[(static_cast<size_t>(sy) * w + x) * 4 + c];
      }
      double a = std::clamp(v[3], 0.0, 255.0);
      at(out, x, y, 3) = to_byte(a);
      // Undoes the premultiplication: a colour sum of 64 at alpha 128 gives 127.5, stored as 128.
      // Zero alpha gets black instead of a division by zero.
      for (int c = 0; c < 3; ++c) at(out, x, y, c) = a > 0 ? to_byte(v[c] * 255.0 / a) : 0;
    }
  }
  return out;
}

// Alpha compositing of `src` over `dst` with src's top-left at (ox, oy).
void composite(Picture& dst, const Picture& src, int ox, int oy) {
  for (int y = 0; y < src.height; ++y) {
    int dy = y + oy;
    if (dy < 0 || dy >= dst.height) continue;
    for (int x = 0; x < src.width; ++x) {
      int dx = x + ox;
      if (dx < 0 || dx >= dst.width) continue;
      double sa = at(src, x, y, 3) / 255.0;
      if (sa <= 0) continue;
      double da = at(dst, dx, dy, 3) / 255.0;
      // Above zero here because sa is, so the division below is defined. Parts of `src` outside
      // `dst` were skipped before this.
      double oa = sa + da * (1 - sa);
      for (int c = 0; c < 3; ++c) {
        double v = (at(src, x, y, c) * sa + at(dst, dx, dy, c) * da * (1 - sa)) / oa;
        at(dst, dx, dy, c) = to_byte(v);
      }
      at(dst, dx, dy, 3) = to_byte(oa * 255);
    }
  }
}

// Coverage of a superellipse of exponent 5 at pixel (x, y).
double coverage(int x, int y, double cx, double cy, double r, double edge) {
  // Measured from the pixel's centre. On the outline d is 1 and the coverage 0.5; along an axis it
  // runs from 0 to 1 over about `edge` pixels, so a larger `edge` gives a softer rim.
  double u = std::fabs((x + 0.5 - cx) / r), v = std::fabs((y + 0.5 - cy) / r);
  double d = std::pow(std::pow(u, 5) + std::pow(v, 5), 0.2);
  return std::clamp((1 - d) * r / edge + 0.5, 0.0, 1.0);
}

// The tile's one outline, used for its fill and to confine the inner shadow, so these layers line
// up. It spans 17.28 to 174.72 across and 15.36 to 172.8 down.
double tile_coverage(int x, int y) {
  return coverage(x, y, 96, 94.08, 78.72, 0.75);
}

// Box blur of 5 samples along rows then columns, outside samples counting as 0.
void blur(std::vector<double>& m, int n) {
  std::vector<double> tmp(m.size());
  for (int y = 0; y < n; ++y) {
    double run = 0;
    // A running sum: sample x + 2 enters and x - 3 leaves, so it covers x - 2 to x + 2. Starting
    // at -2 fills the window before the first output.
    for (int x = -2; x < n + 2; ++x) {
      if (x + 2 < n) run += m[static_cast<size_t>(y) * n + x + 2];
      if (x - 3 >= 0) run -= m[static_cast<size_t>(y) * n + x - 3];
      // Divides by 5 even at the border, where fewer samples count, so values fade there.
      if (x >= 0 && x < n) tmp[static_cast<size_t>(y) * n + x] = run / 5;
    }
  }
  for (int x = 0; x < n; ++x) {
    double run = 0;
    for (int y = -2; y < n + 2; ++y) {
      if (y + 2 < n) run += tmp[static_cast<size_t>(y + 2) * n + x];
      if (y - 3 >= 0) run -= tmp[static_cast<size_t>(y - 3) * n + x];
      if (y >= 0 && y < n) m[static_cast<size_t>(y) * n + x] = run / 5;
    }
  }
}

// The tile colours (top, bottom) from the icon's saturated pixels.
std::pair<Rgb, Rgb> tint(const Picture& t) {
  double weight = 0, sat = 0, cs = 0, sn = 0;
  for (size_t i = 0; i + 3 < t.rgba.size(); i += 4) {
    if (t.rgba[i + 3] < 120) continue;
    double r = t.rgba[i] / 255.0, g = t.rgba[i + 1] / 255.0, b = t.rgba[i + 2] / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b}), chroma = mx - mn;
    // Greys have no hue, and their zero chroma would be a divisor below.
    if (mx == mn) continue;
    double l = (mx + mn) / 2;
    if (l > 0.92 || l < 0.12) continue;
    double s = l <= 0.5 ? chroma / (mx + mn) : chroma / (2 - mx - mn);
    if (s < 0.25) continue;
    double h;
    if (mx == r) {
      h = (g - b) / chroma + (g < b ? 6 : 0);
    } else if (mx == g) {
      h = (b - r) / chroma + 2;
    } else {
      h = (r - g) / chroma + 4;
    }
    double w = t.rgba[i + 3] / 255.0 * s;
    // Hues are averaged as directions on a circle: equal amounts at 350 and 10 degrees give 0,
    // where a plain mean would give 180.
    double angle = h / 6 * 2 * M_PI;
    weight += w;
    sat += s * w;
    cs += w * std::cos(angle);
    sn += w * std::sin(angle);
  }
  // Too little colour to set a hue, so the tile runs from white to light grey. Forty opaque, fully
  // saturated pixels reach the limit.
  if (weight < 40) return {Rgb{1, 1, 1}, Rgb{0.88, 0.88, 0.91}};
  double h = std::atan2(sn, cs) / (2 * M_PI);
  // atan2 also gives negative angles, while hsl_to_rgb takes the hue as a turn from 0 to 1.
  if (h < 0) h += 1;
  double m = sat / weight;
  // Same hue at both ends, paler at the top. An average saturation of 0.8 gives 0.44 above and
  // 0.56 below.
  return {hsl_to_rgb(h, std::min(m * 0.55, 0.55), 0.97),
          hsl_to_rgb(h, std::min(m * 0.7, 0.6), 0.86)};
}

}  // namespace

// Finds the box around pixels with alpha 11 or more, so a faint haze does not enlarge it. If there
// are none, the picture comes back unchanged.
Picture icon_trim_alpha(const Picture& p) {
  int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (at(p, x, y, 3) >= 11) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  }
  if (x1 < 0) return p;
  Picture out = blank(x1 - x0 + 1, y1 - y0 + 1);
  for (int y = 0; y < out.height; ++y) {
    std::copy_n(&p.rgba[(static_cast<size_t>(y + y0) * p.width + x0) * 4],
                static_cast<size_t>(out.width) * 4, &at(out, 0, y, 0));
  }
  return out;
}

// The longer side becomes n, and the other follows in proportion but never drops below 1. A 200 x
// 50 picture at n = 165 becomes 165 x 41, placed 62 rows down.
Picture icon_fit_square(const Picture& p, int n) {
  int big = std::max(p.width, p.height);
  double factor = n / static_cast<double>(big == 0 ? 1 : big);
  int w = static_cast<int>(std::max(1L, round_away(p.width * factor)));
  int h = static_cast<int>(std::max(1L, round_away(p.height * factor)));
  Picture out = blank(n, n);
  composite(out, scale_to(p, w, h), (n - w) / 2, (n - h) / 2);
  return out;
}

// Lays a colour with channels from 0 to 1 over the pixel at strength s: 1 replaces the colour, and
// 0 or less changes nothing.
void icon_blend_pixel(Picture& p, int x, int y, const Rgb& colour, double s) {
  if (s <= 0) return;
  double a = at(p, x, y, 3) / 255.0;
  double A = s + a * (1 - s);
  if (A <= 0) return;
  for (int c = 0; c < 3; ++c) {
    double v = ((at(p, x, y, c) / 255.0) * a * (1 - s) + colour[static_cast<size_t>(c)] * s) / A;
    at(p, x, y, c) = to_byte(v * 255);
  }
  at(p, x, y, 3) = to_byte(A * 255);
}

Rgb hsl_to_rgb(double h, double s, double l) {
  if (s == 0) return {l, l, l};
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  double p = 2 * l - q;
  auto channel = [&](double t) {
    // One step either way is enough, because for a hue from 0 to 1 the arguments lie between -1/3
    // and 4/3.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  return {channel(h + 1.0 / 3), channel(h), channel(h - 1.0 / 3)};
}

Picture draw_plain_icon(const Picture& source) {
  Picture canvas = blank(kIconSize, kIconSize);
  composite(canvas, icon_fit_square(icon_trim_alpha(source), 165), 13, 13);
  return canvas;
}

Picture draw_tile_icon(const Picture& source) {
  Picture t = icon_trim_alpha(source);
  Picture c = blank(kIconSize, kIconSize);
  // The tile's own drop shadow goes down first. Its shape sits slightly lower than the tile, is a
  // little smaller and has a much softer rim.
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x)
      icon_blend_pixel(c, x, y, {0, 0, 0}, 0.28 * coverage(x, y, 96, 98.304, 76.704, 6.72));

  size_t opaque = 0;
  for (size_t i = 3; i < t.rgba.size(); i += 4) opaque += t.rgba[i] > 200;
  size_t count = static_cast<size_t>(t.width) * t.height;
  // A nearly square, mostly opaque icon already fills a tile, so it is cut to the tile's shape
  // rather than set on a tinted one. 200 x 190 is within the 8 percent, 200 x 180 is not.
  bool square_tile = t.width > 0 && t.height > 0 &&
                     std::fabs(static_cast<double>(t.width) / t.height - 1) <= 0.08 &&
                     opaque > 0.86 * count;
  if (square_tile) {
    Picture s = scale_to(t, 157, 157);
    for (int y = 0; y < kIconSize; ++y) {
      for (int x = 0; x < kIconSize; ++x) {
        double a = tile_coverage(x, y);
        int sx = x - 17, sy = y - 15;
        if (a <= 0 || sx < 0 || sy < 0 || sx > 156 || sy > 156) continue;
        // White goes under the icon so that its transparent parts show white and not the shadow.
        icon_blend_pixel(c, x, y, {1, 1, 1}, a);
        Rgb col{at(s, sx, sy, 0) / 255.0, at(s, sx, sy, 1) / 255.0, at(s, sx, sy, 2) / 255.0};
        icon_blend_pixel(c, x, y, col, a * at(s, sx, sy, 3) / 255.0);
      }
    }
    return c;
  }

  auto [top, bottom] = tint(t);
  for (int y = 0; y < kIconSize; ++y) {
    // Runs from 0 at the tile's top edge, 15.36, to 1 at its bottom edge, 157.44 further down.
    double k = std::clamp((y - 15.36) / 157.44, 0.0, 1.0);
    Rgb col{top[0] + (bottom[0] - top[0]) * k, top[1] + (bottom[1] - top[1]) * k,
            top[2] + (bottom[2] - top[2]) * k};
    for (int x = 0; x < kIconSize; ++x) {
      double a = tile_coverage(x, y);
      if (a > 0) icon_blend_pixel(c, x, y, col, a);
    }
  }
  Picture g = icon_fit_square(t, 101);
  // The icon's alpha serves as its shadow, placed two pixels lower than the icon drawn at the end.
  std::vector<double> shadow(static_cast<size_t>(kIconSize) * kIconSize, 0);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      shadow[static_cast<size_t>(y + 46) * kIconSize + x + 46] = at(g, x, y, 3) / 255.0;
  // Two passes of the box blur give a smoother falloff than one and reach four pixels out.
  blur(shadow, kIconSize);
  blur(shadow, kIconSize);
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x)
      icon_blend_pixel(c, x, y, {0, 0, 0},
                       shadow[static_cast<size_t>(y) * kIconSize + x] * 0.22 * tile_coverage(x, y));
  // Last, so the icon lies above both its shadow and the tile.
  composite(c, g, 46, 44);
  return c;
}

Result<std::string> png_data_url(const Picture& p) {
  (void)imaging::vips_ready();
  if (p.width <= 0 || p.height <= 0 || p.rgba.size() != static_cast<size_t>(p.width) * p.height * 4)
    return std::unexpected<std::string>("no picture");
  // libvips uses these pixels in place without copying them, so `p` must stay alive and unchanged
  // until the image is released.
  VipsImage* img = vips_image_new_from_memory(p.rgba.data(), p.rgba.size(), p.width, p.height, 4,
                                              VIPS_FORMAT_UCHAR);
  if (!img) return std::unexpected<std::string>(vips_error_buffer());
  void* buf = nullptr;
  size_t len = 0;
  int rc = vips_pngsave_buffer(img, &buf, &len, nullptr);
  // Released before the result is checked, so both outcomes free the image.
  g_object_unref(img);
  if (rc != 0) {
    std::string err = vips_error_buffer();
    vips_error_clear();
    return std::unexpected<std::string>(err.empty() ? "png" : err);
  }
  gchar* b64 = g_base64_encode(static_cast<const guchar*>(buf), len);
  // The PNG buffer and the base64 text are both GLib memory. Each is freed once its content has
  // been copied on.
  g_free(buf);
  std::string out = std::string("data:image/png;base64,") + b64;
  g_free(b64);
  return out;
}

namespace {

std::string own_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace

Result<json> dock_icon(Dock& dock, const std::string& key, bool mac) {
  // The look is part of the key, so the plain and the tile version of one icon are cached apart.
  std::string cache_key = key + "|" + (mac ? "true" : "false");
  if (auto hit = dock.cached_icon(cache_key)) return json(*hit);
  std::string path = key == "::tidemark" ? own_executable() : key;
  auto& shell = dock.app.shell;
  // The command runs on the blocking pool; the icon source runs in a short-lived thread of its
  // own, and whatever happens there counts as no picture.
  std::optional<Picture> image;
  // An exception leaving a thread's function would end the program, so it is caught here. The join
  // below lets the thread use these locals by reference.
  std::thread reader([&] {
    try {
      image = shell.system_icon(path);
    } catch (...) {
      image.reset();
    }
  });
  reader.join();
  // The drawing code indexes by width and height without checks, so the buffer must have exactly
  // the matching size.
  if (!image || image->width <= 0 || image->height <= 0 ||
      image->rgba.size() != static_cast<size_t>(image->width) * image->height * 4) {
    return std::unexpected<std::string>("sin icono");
  }
  auto url = png_data_url(mac ? draw_tile_icon(*image) : draw_plain_icon(*image));
  if (!url) return std::unexpected<std::string>(url.error());
  // Only finished pictures are stored, so a failed icon is tried again on the next request.
  dock.store_icon(cache_key, *url);
  return json(*url);
}

}  // namespace tidemark::dock
