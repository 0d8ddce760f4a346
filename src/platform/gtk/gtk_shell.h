// The real window shell on Linux: GTK 3 windows with one WebKitGTK web view each, on X11.
#pragma once

#include <memory>

#include "common/result.h"
#include "platform/shell.h"

namespace tidemark::platform {

// Opens the display and builds the shell; call on the thread that will run the main loop.
// Fails when no display can be opened.
Result<std::unique_ptr<Shell>> make_gtk_shell();

}  // namespace tidemark::platform
