/*
 * Stateless arithmetic for video playback: it maps CSS fit names to modes, places a scaled source
 * in its box and eases progress.
 */
#include "platform/video.h"

#include <algorithm>
#include <cmath>

namespace tidemark::platform {

std::optional<VideoFit> parse_video_fit(std::string_view css) {
  if (css == "cover") return VideoFit::Cover;
  if (css == "contain") return VideoFit::Contain;
  if (css == "fill") return VideoFit::Fill;
  if (css == "none") return VideoFit::None;
  if (css == "scale-down") return VideoFit::ScaleDown;
  return std::nullopt;
}

Rect video_fit_rect(VideoFit fit, double w, double h, double bw, double bh) {
  // The negated comparisons also reject NaN, and the divisions by w and h below need positive
  // sizes.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return {};
  if (fit == VideoFit::Fill) return {0, 0, bw, bh};
  double scale = 1;
  switch (fit) {
    case VideoFit::Cover:
      scale = std::max(bw / w, bh / h);
      break;
    case VideoFit::Contain:
      scale = std::min(bw / w, bh / h);
      break;
    case VideoFit::None:
      scale = 1;
      break;
    case VideoFit::ScaleDown:
      scale = std::min(1.0, std::min(bw / w, bh / h));
      break;
    case VideoFit::Fill:
      break;
  }
  double dw = w * scale;
  double dh = h * scale;
  // A 200 × 100 source in a 100 × 100 box gives {-50, 0, 200, 100} for Cover (scale 1) and {0, 25,
  // 100, 50} for Contain (scale 0.5).
  return {(bw - dw) / 2, (bh - dh) / 2, dw, dh};
}

double css_ease(double t) {
  // NaN ends up here too and gives 0.
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  // cubic-bezier(x1, y1, x2, y2) with the end points (0, 0) and (1, 1): find s with x(s) = t.
  constexpr double x1 = 0.25, y1 = 0.1, x2 = 0.25, y2 = 1.0;
  auto bez = [](double a, double b, double s) {
    double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
  };
  double lo = 0, hi = 1, s = t;
  // x(s) rises steadily from 0 to 1, so bisection closes in on the s where x(s) = t.
  for (int i = 0; i < 50; ++i) {
    s = (lo + hi) / 2;
    if (bez(x1, x2, s) < t) {
      lo = s;
    } else {
      hi = s;
    }
  }
  return bez(y1, y2, s);
}

}  // namespace tidemark::platform
