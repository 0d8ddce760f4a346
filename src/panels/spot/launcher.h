// The search launcher window "spot": showing it on the display under the pointer, hiding it, and
// the process-wide records its commands read (file index, application list, hot-key label).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "panels/spot/file_index.h"
#include "panels/spot/floating.h"

namespace tidemark::spot {

// One entry of the application list. JSON keys in order: "name", "key".
struct SpotApp {
  std::string name;
  std::string key;
};

inline constexpr double kSpotWidth = 780;
inline constexpr double kSpotHeight = 540;
inline constexpr std::chrono::seconds kAppsFresh{300};

platform::WindowSpec spot_window_spec();

class Launcher {
 public:
  Launcher(core::App& app, SteadyClock clock, Scheduler schedule, FileIndex::Builder build);

  // Creates the window if missing, places it on the pointer's display, shows and focuses it and
  // sends "spot:open". Every failure is swallowed.
  void show();
  void hide();
  void toggle();

  // The answer of spot_files for `q` (never an error).
  json files(const std::string& q);
  // As files(), given to `done` once the index is ready: at once while it is fresh, else by the
  // walk, which runs on the calling thread unless one is under way (see FileIndex::when_ready).
  void search(const std::string& q, std::function<void(json)> done);
  // The answer of spot_apps (empty on this platform).
  json apps();
  std::string hotkey();

  FloatingWindow& window() { return window_; }
  FileIndex& index() { return index_; }

 private:
  core::App& app_;
  SteadyClock clock_;
  FloatingWindow window_;
  FileIndex index_;
  std::mutex apps_mutex_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, std::vector<SpotApp>>> apps_;
  std::mutex hotkey_mutex_;
  std::string hotkey_label_;
};

}  // namespace tidemark::spot
