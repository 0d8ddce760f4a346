/*
 * Tells whether other programs' windows lie over given points or cover a display. The probing
 * functions take a fresh window list on each call and pass it to the plain functions, which work
 * on any list. Points and display rectangles are divided by the scale before they are compared
 * with window bounds.
 */
#include "wallpaper/window_probes.h"

#include <unistd.h>

namespace tidemark::wallpaper {

std::vector<WindowRect> filter_screen_windows(const std::vector<platform::OnscreenWindow>& raw,
                                              long own_pid) {
  std::vector<WindowRect> out;
  out.reserve(32);
  for (const auto& w : raw) {
    if (w.layer != 0) continue;
    if (w.alpha < 0.05) continue;
    // This process's own windows must not count as covering anything.
    if (w.pid == own_pid) continue;
    // NaN sizes fail both comparisons and are left out with the degenerate ones.
    if (!(w.bounds.w > 1 && w.bounds.h > 1)) continue;
    out.push_back({w.bounds.x, w.bounds.y, w.bounds.x + w.bounds.w, w.bounds.y + w.bounds.h});
  }
  return out;
}

std::vector<WindowRect> list_screen_windows(platform::Probes& probes) {
  return filter_screen_windows(probes.onscreen_windows(), static_cast<long>(::getpid()));
}

// The scale must not be zero, as it divides directly here.
bool point_in_windows(const std::vector<WindowRect>& windows, const std::vector<PixelPoint>& points,
                      double scale) {
  for (const auto& p : points) {
    double px = p.x / scale;
    double py = p.y / scale;
    for (const auto& w : windows) {
      // Right and bottom edges are exclusive: a window from 0 to 100 does not contain 100.
      if (w.left <= px && px < w.right && w.top <= py && py < w.bottom) return true;
    }
  }
  return false;
}

bool point_in_any_window(platform::Probes& probes, const std::vector<PixelPoint>& points,
                         double scale) {
  return point_in_windows(list_screen_windows(probes), points, scale);
}

bool covers_rect(const std::vector<WindowRect>& windows, DisplayRect rect, double scale) {
  double s = scale > 0 ? scale : 1.0;
  double l = rect.x / s;
  double t = rect.y / s;
  double w = rect.w / s;
  double h = rect.h / s;
  for (const auto& win : windows) {
    // One window must cover the rectangle alone; two halves side by side do not count. Each edge
    // has one unit of slack, so a width of 1440 from 0 accepts a window from 1 to 1439.
    if (win.left <= l + 1 && win.top <= t + 1 && win.right >= l + w - 1 &&
        win.bottom >= t + h - 1) {
      return true;
    }
  }
  return false;
}

bool rect_fully_covered(platform::Probes& probes, DisplayRect rect, double scale) {
  return covers_rect(list_screen_windows(probes), rect, scale);
}

}  // namespace tidemark::wallpaper
