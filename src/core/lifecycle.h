// Window events, run events and quitting.
#pragma once

#include "core/app.h"
#include "platform/types.h"

namespace tidemark::core {

// A window event from the shell. Answers true to prevent a close (the settings window hides).
bool on_window_event(App& app, const platform::WindowEvent& event);

// The shell's loop is ending: the exit clean-up.
void on_exit(App& app, int code);

// Starts the 3 s watchdog and asks the shell to exit with status 0; returns at once.
void quit_app(App& app);

}  // namespace tidemark::core
