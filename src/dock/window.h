// The Dock window: a transparent, always-on-top band 380 logical pixels thick along the bottom,
// left or right edge of the primary display; click-through except where the watcher says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "dock/dock.h"
#include "platform/types.h"

namespace tidemark::dock {

inline constexpr double kBand = 380;

// Where the window goes: top-left in physical pixels, size in logical pixels, the scale.
struct Placement {
  int32_t x = 0;
  int32_t y = 0;
  double w = 0;  // logical
  double h = 0;  // logical
  double s = 1.0;
  bool operator==(const Placement&) const = default;
};

// The placement on `display` for a position text: the whole display when `whole` (Dock on and
// the system taskbar hidden), else its work area. Any position other than "left" and "right" is
// the bottom.
Placement dock_placement(const platform::Monitor& display, bool whole, const std::string& position);

Status open_dock_window(Dock& dock);
// Places the window on the primary display. `unanswered`, when given, is set when the main loop
// did not answer in time: the placement may still be applied later without being recorded, so it
// is to be tried again.
Status place_dock_window(Dock& dock, bool* unanswered = nullptr);
void close_dock_window(Dock& dock);

// The page's solid area (logical pixels inside the window).
void set_dock_hit_rect(Dock& dock, const panels::HitRect& hit);

}  // namespace tidemark::dock
