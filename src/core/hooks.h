// Seams through which the core calls into subsystems that build on it (wallpaper engine, Island,
// Dock, panels, updater). Each subsystem fills its members when it is installed; an empty member
// means the part is not there, and the core skips it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "platform/types.h"

namespace tidemark::core {

struct App;

// An Island alert (icon, title, text, duration in ms; important for "bell" and "battery-low").
struct IslaAlert {
  std::string icon;
  std::string title;
  std::string text;
  unsigned ms = 4000;
};

// What the Mac tools' information shows of the now-playing adapter.
struct MediaAdapterStatus {
  bool failed = false;
  bool has_data = false;
  std::string last_error;
};

struct Hooks {
  // ---- wallpaper engine ----
  // The built-in scene items in the current language (placed first in the library).
  std::function<json()> builtin_items;
  // Re-names the built-in items of the library after a language change (AppState lock held by
  // caller).
  std::function<void(App&)> refresh_builtin_items;
  // Creates (if missing) the wallpaper window of display `index` and sends it its item.
  std::function<Status(App&, unsigned index)> open_wallpaper_window;
  // Recomputes each display's play state and tells the windows whose state changed.
  std::function<void(App&)> recompute_states;
  // Starts the display monitor thread.
  std::function<void(App&)> start_monitor;
  // Closes every wallpaper window (final exit).
  std::function<void(App&)> close_wallpaper_windows;
  // Hands a video item to the re-encoder.
  std::function<void(App&, const std::string& item_id)> request_reencode;

  // ---- Island (later) ----
  std::function<void(const IslaAlert&)> show_isla_alert;
  std::function<Status(App&)> create_isla_window;
  std::function<void(App&)> close_isla_window;
  std::function<void(App&)> emit_isla_style;
  std::function<void(App&)> stop_media_adapter;
  // The now-playing adapter's state (starting the adapter when it has not been started yet);
  // none when it could not be set up.
  std::function<std::optional<MediaAdapterStatus>(App&)> media_adapter_status;

  // Starts the Island's three threads (now playing, wake check, hover), in that order.
  std::function<void(App&)> start_isla_threads;

  // ---- Dock and panels (later) ----
  std::function<Status(App&)> open_dock_window;
  std::function<void(App&)> close_dock_window;
  std::function<void(App&)> dock_runtime_init;
  // Resets the Dock's remembered placement and places its window again.
  std::function<Status(App&)> place_dock_window;
  std::function<void(App&)> refresh_dock;
  std::function<void(App&)> dock_before_update;
  std::function<void(App&)> start_dock_watcher;
  std::function<Status(App&)> open_control_window;
  std::function<void(App&)> close_control_window;
  std::function<void(App&)> start_control_watcher;
  std::function<Status(App&)> open_menubar_window;
  std::function<void(App&)> close_menubar_window;
  std::function<void(App&)> start_menubar_watcher;
  std::function<void(App&)> start_widget_watcher;
  // The search launcher and the Start window, opened by the Dock, the menu bar and each other.
  std::function<void(App&)> show_spot;
  std::function<void(App&)> toggle_spot;
  std::function<void(App&)> toggle_start;

  // ---- updater ----
  std::function<void(App&)> start_updater;

  // ---- windows ----
  // Window events (main thread), offered to every subsystem after the core's own handling.
  std::vector<std::function<void(App&, const platform::WindowEvent&)>> window_event_handlers;
  // The page of window `label` is gone: a new load replaced it, or its window closed (main
  // thread). Its calls still running are answered to nobody.
  std::vector<std::function<void(App&, const std::string& label)>> page_gone_handlers;

  // ---- Mac tools / exit ----
  // Called at the final exit, in order of registration.
  std::vector<std::function<void(App&)>> on_final_exit;
  // Re-titles the tray after a language change.
  std::function<void(App&)> retitle_tray;
  // Builds the tray icon and its menu at setup; an error ends setup.
  std::function<Status(App&)> build_tray;
  // Sets the tray's start-at-login check mark.
  std::function<void(App&, bool on)> set_tray_autostart_check;
  // Writes or removes the login item.
  std::function<Status(App&, bool on)> set_launch_agent;
  // Switches the clipboard history on (starting its watcher once) or off (emptying it).
  std::function<void(App&, bool on)> set_clip_history;
  // Reads the notch geometry of the main screen once, at setup.
  std::function<void(App&)> read_notch;
};

}  // namespace tidemark::core
