// The widgets' click zones: where each widget sits on the primary display's wallpaper, as its
// page reports it, and the watcher that follows the left button over the desktop.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/app.h"

namespace tidemark::wallpaper {
class MonitorThread;
}

namespace tidemark::widgets {

// One widget's zone in logical pixels of the display.
struct Zone {
  std::string kind;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const Zone&) const = default;
};

// A zone from {"kind","x","y","w","h"} (other keys ignored) or from [kind, x, y, w, h].
Result<Zone> zone_from_value(const json& value);
Result<std::vector<Zone>> zones_from_value(const json& value);

// The zones the page reported last; replaced whole by each report.
class WidgetZones {
 public:
  void replace(std::vector<Zone> zones);
  std::vector<Zone> copy() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Zone> zones_;
};

// What one pass of the click watcher sees.
struct ClickInputs {
  bool has_layout = false;
  bool editor_open = false;
  bool has_primary = false;
  bool button_down = false;
  bool has_pointer = false;
};

// The click watcher's state: when the button went down over the desktop.
struct ClickState {
  std::optional<std::chrono::steady_clock::time_point> press_started;
};

// One pass: a completed click (its duration) or nothing. Clicks lead to nothing on this platform,
// the zones are kept for the platforms where they do.
std::optional<std::chrono::nanoseconds> click_step(ClickState& state, const ClickInputs& in,
                                                   std::chrono::steady_clock::time_point now);

// The watcher thread: one pass every 40 ms until stopped. Given a live activity feed it rests
// while no button is held: a button going down, the pointer moving or the settings changing wake
// it, and after that it keeps its cadence for a few passes and for as long as the press lasts.
class ClickWatcher {
 public:
  // `editor_open` says whether the widget editor's window exists; the watcher reads it instead of
  // asking the windowing system from its own thread.
  ClickWatcher(core::App& app, const std::atomic<bool>& editor_open);
  ~ClickWatcher();
  void start();  // once; later calls do nothing
  void stop();   // ends the thread at once, resting or not, and waits for it
  // What the pass reads from the program (state, windows, pointer).
  ClickInputs read_inputs();
  void pass();

 private:
  core::App& app_;
  const std::atomic<bool>& editor_open_;
  ClickState state_;  // the thread's own
  std::unique_ptr<wallpaper::MonitorThread> thread_;
};

inline constexpr std::chrono::milliseconds kClickPeriod{40};
// Passes after activity before the watcher may rest again (200 ms).
inline constexpr unsigned kClickLinger = 5;

}  // namespace tidemark::widgets
