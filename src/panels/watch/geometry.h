// Pixel arithmetic shared by the panels' watchers: rounding to whole physical pixels, the solid
// areas pages report, and the hit test of the top panels.
#pragma once

#include <cstdint>

namespace tidemark::panels {

// Nearest integer, halves away from zero, clamped to the signed 32-bit range; NaN gives 0.
int32_t rnd(double v);
// Integer part toward zero, clamped the same way; NaN gives 0.
int32_t tr(double v);

// A page's solid area: logical pixels relative to the panel window's top-left corner.
struct HitRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const HitRect&) const = default;
};

// Where a panel window sits: its top-left corner in physical pixels and the display's scale.
struct PanelOrigin {
  int32_t x = 0;
  int32_t y = 0;
  double s = 1.0;
};

// True when the pointer (physical pixels) lies in `r` widened by `margin` logical pixels on every
// side and by `top_slack` more physical pixels at the top. Nothing is hit while r.w <= 0.
bool panel_hit_test(const HitRect& r, double px, double py, const PanelOrigin& o, double margin,
                    double top_slack);

}  // namespace tidemark::panels
