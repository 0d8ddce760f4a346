/*
 * Turns computed positions into whole 32-bit pixels and tests a pointer against a scaled, widened
 * rectangle.
 */
#include "panels/watch/geometry.h"

#include <cmath>
#include <limits>

namespace tidemark::panels {
namespace {

int32_t clamp32(double v) {
  // Tested first: NaN fails both comparisons below and would reach the cast, which is undefined
  // for it.
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  if (v <= lo) return std::numeric_limits<int32_t>::min();
  if (v >= hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t rnd(double v) {
  return clamp32(std::round(v));
}

int32_t tr(double v) {
  return clamp32(std::trunc(v));
}

bool panel_hit_test(const HitRect& r, double px, double py, const PanelOrigin& o, double m,
                    double top_slack) {
  // Written as a negation so that a NaN width is refused too.
  if (!(r.w > 0)) return false;
  double s = o.s;
  // Edges count as inside. With o.x 1000, s 2, r.x 10, r.w 100 and m 4, px hits from 1012 to 1228.
  return o.x + (r.x - m) * s <= px && px <= o.x + (r.x + r.w + m) * s &&
         o.y + (r.y - m) * s - top_slack <= py && py <= o.y + (r.y + r.h + m) * s;
}

}  // namespace tidemark::panels
