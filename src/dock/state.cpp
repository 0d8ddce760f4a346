/*
 * Builds the snapshot of what the Dock shows from a copy of the configuration, and turns it into
 * JSON for the page. refresh_dock chains the steps: it builds a state and sends it, but only while
 * the window is open. Display names and the placement live in the Dock's runtime record, which is
 * reached through with_runtime.
 */
#include "dock/state.h"

#include <filesystem>

#include "core/json_read.h"
#include "core/language.h"
#include "core/state.h"
#include "panels/watch/main_port.h"

namespace tidemark::dock {

namespace fs = std::filesystem;

json to_json_value(const DockState& s) {
  json items = json::array();
  for (const auto& i : s.items) {
    items.push_back(json{{"key", i.key},
                         {"name", i.name},
                         {"kind", i.kind},
                         {"pinned", i.pinned},
                         {"fixed", i.fixed},
                         {"running", i.running},
                         {"active", i.active}});
  }
  // magLevel goes through float_value because a plain widening to double would print 1.8f as
  // 1.7999999523162842.
  return json{{"items", std::move(items)},
              {"size", s.size},
              {"magnify", s.magnify},
              {"mac", s.mac},
              {"glassIcons", s.glassIcons},
              {"autohide", s.autohide},
              {"position", s.position},
              {"magLevel", core::jsonread::float_value(s.magLevel)},
              {"tint", s.tint},
              {"tintColor", s.tintColor}};
}

// By default dump throws on text that is not valid UTF-8, which a key taken from a file path may
// be; the replace handler writes U+FFFD in its place.
std::string serialize_dock_state(const DockState& state) {
  return to_json_value(state).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dock_windows_only_text() {
  return core::L("The Dock is only on Windows", "El Dock solo está en Windows",
                 "Le Dock n'existe que sur Windows");
}

// 10 and 24 both give 24, 25 stays 25, and 200 gives 96.
uint32_t clamp_dock_size(uint32_t size) {
  if (size < 25) return 24;
  if (size > 96) return 96;
  return size;
}

// The lookup and the store are two separate visits to the runtime. Two callers that both miss
// write the same value, since the name is the key itself.
std::string dock_item_name(Dock& dock, const std::string& key) {
  auto cached = dock.with_runtime([&](DockRuntime& r) -> std::optional<std::string> {
    auto it = r.display_names.find(key);
    if (it == r.display_names.end()) return std::nullopt;
    return it->second;
  });
  if (cached) return *cached;
  std::string name = key;
  dock.with_runtime([&](DockRuntime& r) { r.display_names[key] = name; });
  return name;
}

namespace {

// A directory on disk (links followed); any error, or a key the system cannot take as a path,
// counts as no directory.
bool is_folder(const std::string& key) {
  if (key.empty() || key.find('\0') != std::string::npos) return false;
  std::error_code ec;
  return fs::is_directory(fs::path(key), ec) && !ec;
}

bool main_window_visible(core::App& app) {
  // Two layers are checked: the main loop may give no answer, and the window may not exist. Both
  // count as not visible.
  auto info = panels::read_on_main(app.shell, [&app] { return app.shell.window_info("main"); });
  return info && *info && (*info)->visible;
}

}  // namespace

DockState build_dock_state(Dock& dock) {
  core::Config config;
  {
    // The lock is held for the copy only, because the steps below wait on the main loop and read
    // the disk.
    auto lock = dock.app.state->lock();
    config = core::clone_config(dock.app.state->config);
  }
  DockState s;
  s.items.push_back({"::start", core::L("Start", "Inicio", "Démarrer"), "start", true, true});
  s.items.push_back({"::search", core::L("Search", "Buscar", "Rechercher"), "search", true, true});
  s.items.push_back(
      {"::tidemark", "Tidemark", "tidemark", true, true, main_window_visible(dock.app), false});
  for (const auto& key : config.dockPinned) {
    // The trash key is tested first, so it is never looked up as a path on disk. A key that is not
    // a directory, even one that no longer exists, is shown as an app.
    std::string kind = key == "trash:///" ? "trash" : is_folder(key) ? "folder" : "app";
    s.items.push_back({key, dock_item_name(dock, key), std::move(kind), true, false});
  }
  // Running applications that are not pinned would follow here; this platform has no source of
  // them.
  dock.with_runtime([](DockRuntime& r) { r.running_order.clear(); });
  s.items.push_back({"sep", "", "sep", true, true});
  s.items.push_back({"trash:///", dock_item_name(dock, "trash:///"), "trash", true, true});
  dock.with_runtime([](DockRuntime& r) { r.running_windows.clear(); });

  s.size = clamp_dock_size(config.dockSize);
  s.magnify = config.dockMagnify;
  s.mac = config.dockMacIcons;
  s.glassIcons = config.dockGlassIcons;
  s.autohide = config.dockAutohide;
  s.position = config.dockPosition;
  s.magLevel = config.dockMag;
  s.tint = config.dockTint;
  s.tintColor = config.taskbarColor;
  return s;
}

void emit_dock_state(Dock& dock, const DockState& state) {
  dock.app.events.emit_to(kLabel, "dock:state", to_json_value(state));
}

void refresh_dock(Dock& dock) {
  // Tested before building, which would otherwise query the main loop and the disk for nobody.
  if (!dock.window_open()) return;
  emit_dock_state(dock, build_dock_state(dock));
}

void dock_runtime_init(Dock& dock) {
  // placed_x alone is the marker: while it equals kUnplaced, dock_frame gives no frame and the
  // watcher tries the placement on its passes.
  dock.with_runtime([](DockRuntime& r) {
    r.placed_scale = 1.0;
    r.placed_x = kUnplaced;
    r.placed_y = 0;
  });
}

}  // namespace tidemark::dock
