// The per-display play states of one running program: compute them from the state and the
// window probes, store them and tell the pages what changed; the display monitor thread repeats
// this every 400 ms while windows, displays or settings change, rests otherwise (waking for the
// next rotation when one is due), and keeps the rotation timer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/app.h"
#include "core/state.h"
#include "wallpaper/monitor_thread.h"
#include "wallpaper/policy.h"

namespace tidemark::wallpaper {

// Reads the power source (battery, mains or unknown). Asked at most once per computation.
using BatteryReader = std::function<Power()>;

class Engine {
 public:
  Engine(core::App& app, BatteryReader battery);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The statuses the policy gives now (the state's lock is held only to copy what it needs).
  std::vector<core::MonitorStatus> compute_statuses();
  // Stores `next` as the state's statuses and sends "farrow:state" to each window whose playing
  // flag changed and "farrow:status" to "main" when anything changed.
  void apply_statuses(std::vector<core::MonitorStatus> next);
  // compute_statuses then apply_statuses as one step: recomputations from several threads (the
  // monitor, commands on workers, set_config) run one after another, so the last stored and the
  // last announced statuses are always from the latest computation.
  void recompute();

  // One pass of the display monitor at `now`: recompute, then the rotation timer.
  void monitor_pass(std::chrono::steady_clock::time_point now);
  void start_monitor();
  void stop_monitor();
  bool monitor_running() const { return thread_.running(); }

  // The rotation step run when the timer is due (none: the timer only keeps time).
  void set_rotation_step(std::function<void(core::App&)> step);

  core::App& app() { return app_; }

  // How long the monitor may rest at `now`: until the next rotation is due, 10 s at the longest.
  std::optional<std::chrono::milliseconds> until_rotation(
      std::chrono::steady_clock::time_point now);

 private:
  RestPolicy rest_policy();

  core::App& app_;
  BatteryReader battery_;
  std::mutex recompute_mutex_;  // never taken with the state's lock held
  std::mutex rotation_mutex_;
  RotationTimer rotation_;
  std::function<void(core::App&)> rotation_step_;
  bool rotation_held_ = false;  // the last pass found rotation off or everything paused
  MonitorThread thread_;
};

// The wallpaper window label of display `index`: "wall-" + index.
std::string wall_label(uint64_t index);

}  // namespace tidemark::wallpaper
