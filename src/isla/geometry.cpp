/*
 * Works out the Island's shape and where its window goes. Settings and the notch reading are
 * gathered first, then passed to functions that depend only on their arguments. Sizes stay logical
 * until multiplied by a usable scale and rounded to physical pixels.
 */
#include "isla/geometry.h"

#include <cmath>
#include <limits>

#include "core/state.h"

namespace tidemark::isla {

namespace {

// Casting NaN or an out-of-range double to an integer is undefined, so both are settled first. The
// 64-bit result leaves room for sums.
int64_t clamp32(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  if (v <= lo) return static_cast<int64_t>(lo);
  if (v >= hi) return static_cast<int64_t>(hi);
  return static_cast<int64_t>(v);
}

}  // namespace

int64_t rnd(double v) {
  return clamp32(std::round(v));
}

int64_t tr(double v) {
  return clamp32(std::trunc(v));
}

double usable_scale(double scale) {
  return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

IslaGeometry decide_geometry(const std::string& style, const mac::NotchInfo& notch, bool sides) {
  IslaGeometry g;
  if (style == "pill") return g;
  // A known notch wins over every style except "pill", and only this branch carries the sides
  // setting.
  if (notch.known) {
    g.style = "notch";
    g.notch_w = notch.width;
    g.notch_h = notch.height;
    g.hardware = true;
    g.sides = sides;
    return g;
  }
  if (style == "notch") {
    g.style = "notch";
    g.notch_w = 150;
    g.notch_h = 30;
  }
  return g;
}

double top_gap_of(const IslaGeometry& g) {
  return g.style == "notch" ? 0.0 : 6.0;
}

PixelPos isla_position(const PrimaryDisplay& d, double gap) {
  const double s = usable_scale(d.scale);
  const int64_t w = static_cast<int64_t>(d.w);
  // On a display 2880 px wide at x 0 and scale 2, x is (2880 - 840) / 2 = 1020 and a gap of 6
  // becomes 12 px.
  return {static_cast<int64_t>(d.x) + (w - rnd(kWinW * s)) / 2,
          static_cast<int64_t>(d.y) + rnd(gap * s)};
}

json to_json_value(const IslaGeometry& g) {
  json out = json::object();
  out["style"] = g.style;
  out["notchW"] = g.notch_w;
  out["notchH"] = g.notch_h;
  out["hardware"] = g.hardware;
  out["sides"] = g.sides;
  out["mac"] = g.mac;
  return out;
}

std::string serialize_isla_geometry(const IslaGeometry& g) {
  return to_json_value(g).dump();
}

IslaGeometry isla_geometry(core::App& app) {
  std::string style;
  {
    auto lock = app.state->lock();
    style = app.state->config.islaStyle;
  }
  // Read between the two locks, so the state lock is not held during the probe.
  const mac::NotchInfo notch = mac::notch_size();
  bool sides = false;
  {
    auto lock = app.state->lock();
    sides = app.state->config.islaSides;
  }
  return decide_geometry(style, notch, sides);
}

double isla_top_gap(core::App& app) {
  return top_gap_of(isla_geometry(app));
}

std::optional<PrimaryDisplay> primary_display_rect(core::App& app) {
  auto m = app.shell.primary_monitor();
  if (!m) return std::nullopt;
  PrimaryDisplay d;
  d.x = m->x;
  d.y = m->y;
  // A negative size becomes 0 instead of wrapping to a huge unsigned value.
  d.w = static_cast<uint32_t>(std::max(0, m->w));
  d.h = static_cast<uint32_t>(std::max(0, m->h));
  d.scale = m->scale;
  return d;
}

}  // namespace tidemark::isla
