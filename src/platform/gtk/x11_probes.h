// Window probes over X11: other processes' on-screen windows, pointer, buttons, notch (none).
#pragma once

#include <memory>

#include "platform/probes.h"

struct _XDisplay;

namespace tidemark::platform {

// `display_name` empty: the default display ($DISPLAY). Never fails: without a display every
// probe answers nothing.
std::unique_ptr<Probes> make_x11_probes(const char* display_name = nullptr);

// The program's own side connections to the X server (the probes', the activity listener's):
// their X errors are swallowed (a window may vanish between two requests) and a broken
// connection does not end the process. Every other connection's errors go to the handler that
// was there before.
void adopt_side_connection(_XDisplay* display);
void release_side_connection(_XDisplay* display);
// Whether a side connection broke (the server went away).
bool side_connection_broken();

}  // namespace tidemark::platform
