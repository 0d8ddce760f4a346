// The application description the window shell starts from: identity, the windows made at
// start-up, security settings, build and packaging settings, plugin settings. Built from
// constants by generated_context(); read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/types.h"

namespace tidemark::context {

inline constexpr const char* kProductName = "Quenby OS Tidemark";
inline constexpr const char* kExecutableName = "tidemark";
inline constexpr const char* kVersion = "0.9.0";
inline constexpr const char* kIdentifier = "com.brackwell.farrow";

// One window the shell creates from the description (keys as the window-definition reader
// names them in comments).
struct WindowDefinition {
  std::string label;                 // "label"
  std::string url;                   // "url": a page key without the leading "/"
  std::string title;                 // "title"
  double width = 800, height = 600;  // "width", "height"
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool create = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;

  // The platform's creation record for this window.
  platform::WindowSpec to_spec() const;
};

struct Identity {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> schema;
};

struct AssetScope {
  std::vector<std::string> allow;  // "$APPDATA/**": the data folder and everything below it
  std::vector<std::string> deny;
};

struct SecuritySettings {
  std::optional<std::string> csp;      // none
  std::optional<std::string> dev_csp;  // none
  bool freeze_prototype = false;
  bool keep_page_csp_unmodified = false;
  AssetScope asset_scope;
  bool isolation = false;
  bool extra_headers = false;
  std::vector<std::string> capabilities;  // none
};

struct AppSettings {
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  bool tray_icon = false;
  bool private_window_interfaces = true;  // see-through web views need them on macOS
  bool global_page_object = true;         // every page gets the page-side interface
  bool linux_only_setting = false;
};

struct BuildSettings {
  std::string pages_folder;  // "../ui"
  std::optional<std::string> dev_url;
  std::vector<std::string> before_commands;  // none
};

struct BundleSettings {
  std::vector<std::string> icons;
  std::string minimum_system_version;  // written into the bundle's information file
  std::string minimum_ios_version;
  int minimum_android_api = 0;
};

struct ShellConfig {
  Identity identity;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  json plugins = json::object();  // plugin name → settings ("updater")
};

// The settings window "main".
WindowDefinition settings_window_definition();

// The whole description, built in its declared order.
ShellConfig shell_config();

}  // namespace tidemark::context
