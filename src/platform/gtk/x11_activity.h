// Feeds the watchers' activity from the X server's notifications, on a connection and a thread of
// its own: pointer motion and buttons (XInput 2 raw events on the root window, wherever the
// pointer is), windows appearing, going, moving and restacking (the root window's substructure),
// the stacking list, the active window and the work area (root properties), and display changes
// (RandR). A pointer moved without a device event (another program warped it) makes no
// notification, so the listener also looks at the pointer every 250 ms: one small request, and
// activity only when it moved. Nothing is drawn and nothing is asked of the main loop.
#pragma once

#include <memory>

#include "platform/activity.h"

namespace tidemark::platform {

class X11Activity final : public ActivityFeed {
 public:
  // Listens on `display_name` (none: $DISPLAY). Without a server, or one without XInput 2, the
  // feed never goes live and the watchers keep their fixed cadence.
  explicit X11Activity(const char* display_name);
  ~X11Activity() override;  // ends the listener

 private:
  struct Listener;
  std::unique_ptr<Listener> listener_;
};

}  // namespace tidemark::platform
