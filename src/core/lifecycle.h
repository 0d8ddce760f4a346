// Window events, run events and quitting.
#pragma once

#include <string>

#include "core/app.h"
#include "platform/types.h"

namespace tidemark::core {

// A window event from the shell. Answers true to prevent a close (the settings window hides).
bool on_window_event(App& app, const platform::WindowEvent& event);

// The page of window `label` is gone (loaded again, or its window closed): offered to every
// subsystem. Main thread.
void on_page_gone(App& app, const std::string& label);

// The system asked to reopen the running application: shows the settings window when no window
// of the program is visible.
void on_reopen(App& app, bool any_window_visible);

// A second start asked this instance to reopen (this platform's stand-in for the system's
// request): handled as a reopen event that counts the settings window alone (the wallpaper,
// Island and panel windows are always on screen and cannot be brought back); a visible settings
// window is brought forward. Main thread.
void on_reopen_request(App& app);

// The shell's loop is ending: the exit clean-up (runs once).
void on_exit(App& app, int code);

// Starts the 3 s watchdog and asks the shell to exit with status 0; returns at once.
void quit_app(App& app);

// The settings window: unminimize, show, focus (each failure ignored); nothing without it.
void show_main_window(App& app);
// show_main_window, then "farrow:goto" "settings" to the window "main".
void show_settings_view(App& app);

}  // namespace tidemark::core
