// Queries about the on-screen windows of other processes: the filtered window list, whether a
// point lies in one of them, and whether one of them covers a whole display (full screen).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/probes.h"

namespace tidemark::wallpaper {

// One on-screen window in the window server's global coordinates (points, y downwards).
struct WindowRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// A display rectangle in physical pixels.
struct DisplayRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

struct PixelPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Keeps the ordinary windows of other processes: layer 0, opacity at least 0.05, not owned by
// `own_pid`, wider and higher than one point. Order is kept (front to back).
std::vector<WindowRect> filter_screen_windows(const std::vector<platform::OnscreenWindow>& raw,
                                              long own_pid);

// Asks the probes once and filters the answer (own process: getpid()).
std::vector<WindowRect> list_screen_windows(platform::Probes& probes);

// True when one of the points (physical pixels, divided by `scale`) lies in one of the windows.
// Left and top edges belong to a window, right and bottom edges do not.
bool point_in_windows(const std::vector<WindowRect>& windows, const std::vector<PixelPoint>& points,
                      double scale);
bool point_in_any_window(platform::Probes& probes, const std::vector<PixelPoint>& points,
                         double scale);

// True when a single window covers the whole rectangle with one point of slack on every side.
// A scale that is not positive counts as 1.
bool covers_rect(const std::vector<WindowRect>& windows, DisplayRect rect, double scale);
bool rect_fully_covered(platform::Probes& probes, DisplayRect rect, double scale);

}  // namespace tidemark::wallpaper
