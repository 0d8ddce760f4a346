// Native probes: the stand-ins for the system's window list, pointer and screen geometry.
#pragma once

#include <optional>
#include <vector>

#include "platform/types.h"

namespace tidemark::platform {

class Probes {
 public:
  virtual ~Probes() = default;
  // On-screen windows of other processes, front to back (physical pixels). The program's own
  // windows and desktop/dock-type windows are left out.
  virtual std::vector<OnscreenWindow> onscreen_windows() = 0;
  // Pointer position in global logical points (origin top-left of the main display); none when unknown.
  virtual std::optional<Point> pointer() = 0;
  // Whether the main mouse button is down.
  virtual bool main_button_down() = 0;
  // The notch of the main screen; none when it has no notch.
  virtual std::optional<NotchGeometry> notch() = 0;
};

}  // namespace tidemark::platform
