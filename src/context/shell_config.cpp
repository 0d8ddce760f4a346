/*
 * Fills in the shell's start-up description from constants and turns window definitions into the
 * platform's creation records. shell_config() assembles the whole, taking its one window from
 * settings_window_definition() and the updater entry from updater_settings(). Fields not set here
 * keep the defaults declared in the header.
 */
#include "context/shell_config.h"

#include "context/updater_settings.h"

namespace tidemark::context {

platform::WindowSpec WindowDefinition::to_spec() const {
  platform::WindowSpec s;
  s.label = label;
  s.url = url;
  s.title = title;
  s.width = width;
  s.height = height;
  s.min_width = min_width;
  s.min_height = min_height;
  s.max_width = max_width;
  s.max_height = max_height;
  s.x = x;
  s.y = y;
  s.center = center;
  s.decorations = decorations;
  s.transparent = transparent;
  s.visible = visible;
  s.focus = focus;
  s.resizable = resizable;
  s.shadow = shadow;
  s.skip_taskbar = skip_taskbar;
  s.always_on_top = always_on_top;
  s.visible_on_all_workspaces = visible_on_all_workspaces;
  s.drag_drop = drag_drop_enabled;
  // The platform record has a level where the definition has a flag; without the flag the record's
  // own default level stands.
  if (always_on_bottom) s.level = platform::WindowLevel::Desktop;
  return s;
}

// The minimum of 900 by 600 lies below the opening size of 1200 by 780, so the window can shrink
// from its first size.
WindowDefinition settings_window_definition() {
  WindowDefinition w;
  w.label = "main";
  w.url = "index.html";
  w.title = kProductName;
  w.width = 1200;
  w.height = 780;
  w.min_width = 900;
  w.min_height = 600;
  w.center = true;
  w.decorations = false;
  return w;
}

ShellConfig shell_config() {
  ShellConfig c;
  c.identity = {kProductName, kExecutableName, kVersion, kIdentifier, std::nullopt};
  c.app.windows.push_back(settings_window_definition());
  c.app.security.asset_scope.allow = {"$APPDATA/**"};
  c.build.pages_folder = "../ui";
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.bundle.minimum_system_version = "10.13";
  c.bundle.minimum_ios_version = "15.0";
  c.bundle.minimum_android_api = 24;
  c.plugins["updater"] = updater_settings();
  return c;
}

}  // namespace tidemark::context
