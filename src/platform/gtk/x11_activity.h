// Feeds the watchers' activity from the X server's notifications, on a connection and a thread of
// its own: pointer motion and buttons (XInput 2 raw events on the root window, wherever the
// pointer is), windows appearing, going, moving and restacking (the root window's substructure),
// the stacking list, the active window and the work area (root properties), and display changes
// (RandR). A pointer moved without a device event (another program warped it) makes no
// notification, so the listener also looks at the pointer: every 250 ms while it has just moved,
// less and less often the longer it stays still (every 2 s at most), so that a desktop at rest
// costs a look now and then. One small request, and activity only when it moved. Nothing is
// drawn and nothing is asked of the main loop.
#pragma once

#include <chrono>
#include <memory>

#include "platform/activity.h"

namespace tidemark::platform {

// How long the listener waits before its next look at a pointer that has not moved for
// `still_for` (by a device or a look): a quarter of that stillness, from 250 ms to 2 s.
std::chrono::milliseconds pointer_look_after(std::chrono::milliseconds still_for);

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
