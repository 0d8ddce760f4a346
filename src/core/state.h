// The one application state shared by commands, tray handlers and watcher threads.
//
// Discipline for every user of the lock: take it, read or change fields and copy out what the
// rest of the work needs, call save_state() while still holding it when something must persist,
// release it, and only then emit events, call windows, start threads or run programs. The lock is
// not reentrant and is never held together with another lock of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/config.h"
#include "core/item.h"

namespace tidemark::core {

struct App;

// One display, fixed at setup. JSON keys in order: "index", "name", "x", "y", "w", "h",
// "scale", "primary".
struct MonitorInfo {
  uint32_t index = 0;
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  double scale = 1.0;
  bool primary = false;

  bool operator==(const MonitorInfo&) const = default;
};

// One display's play status. JSON keys in order: "playing", "reason", "visible".
struct MonitorStatus {
  std::string reason = "empty";
  uint32_t visible = 100;  // percent
  bool playing = false;

  bool operator==(const MonitorStatus&) const = default;
};

void to_json(json& out, const MonitorInfo& monitor);
void to_json(json& out, const MonitorStatus& status);

class AppState {
 public:
  // Takes the one lock of the state.
  [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex); }

  std::mutex mutex;
  std::vector<Item> library;  // built-in scenes first, then imported items
  Config config;
  std::vector<MonitorInfo> monitors;    // fixed after setup
  std::vector<MonitorStatus> statuses;  // one per display, in the order of monitors
  std::filesystem::path data_dir;
  // library.json / config.json could not be read at start nor set aside: each is left as it is,
  // never saved over while the program runs, so the user can still recover it.
  bool hold_library_file = false;
  bool hold_config_file = false;
};

// What get_state answers. JSON keys in order: "library", "config", "monitors", "statuses",
// "platform" ("macos").
struct StateSnapshot {
  std::vector<Item> library;
  Config config;
  std::vector<MonitorInfo> monitors;
  std::vector<MonitorStatus> statuses;
  std::string platform = "macos";
};

void to_json(json& out, const StateSnapshot& snapshot);

// Takes the lock, copies the four fields, releases the lock.
StateSnapshot state_snapshot(AppState& state);

// Writes library.json (the items whose builtin is false) and then config.json into data_dir,
// each as pretty JSON, through a temporary file in the same folder renamed over the old one.
// The caller holds the state's lock. Write failures are ignored (the state stays in memory). A
// file held at start (see AppState) is not written.
void save_state(const AppState& state);

// Sends "farrow:config" with the configuration's compact JSON to every window.
void emit_config(App& app, const Config& config);

}  // namespace tidemark::core
