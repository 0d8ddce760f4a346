// The tray icon and its menu: open the settings window, pause or resume every wallpaper, check for
// updates, start at login, quit. Texts follow the language value at the time they are set.
#pragma once

#include <array>
#include <string>

#include "common/result.h"
#include "core/app.h"

namespace tidemark::core {

// The texts of "open", "pause", "update" and "quit", in that order, in the current language.
std::array<std::string, 4> tray_labels();
// The text of the start-at-login check item in the current language.
std::string tray_autostart_label();

// Makes the tray icon and its menu (open, pause, update, autostart, separator, quit), the check
// item showing the configuration's autostart. Main thread.
Status build_tray(App& app);

// A menu item was chosen (main thread).
void on_tray_menu(App& app, const std::string& id);
// A left click on the icon (main thread): the settings window comes forward.
void on_tray_click(App& app);

// Sets the start-at-login check mark; does nothing without a tray.
void set_tray_autostart_check(App& app, bool on);
// Re-titles the five items in the current language; failures are ignored.
void retitle_tray(App& app);

}  // namespace tidemark::core
