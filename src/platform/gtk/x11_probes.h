// Window probes over X11: other processes' on-screen windows, pointer, buttons, notch (none).
#pragma once

#include <memory>

#include "platform/probes.h"

namespace tidemark::platform {

// `display_name` empty: the default display ($DISPLAY). Never fails: without a display every
// probe answers nothing.
std::unique_ptr<Probes> make_x11_probes(const char* display_name = nullptr);

}  // namespace tidemark::platform
