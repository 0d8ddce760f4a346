#include "wallpaper/engine.h"

#include "wallpaper/window_probes.h"

namespace tidemark::wallpaper {

std::string wall_label(uint64_t index) {
  return "wall-" + std::to_string(index);
}

Engine::Engine(core::App& app, BatteryReader battery)
    : app_(app),
      battery_(std::move(battery)),
      rotation_(std::chrono::steady_clock::now()),
      thread_([this] { monitor_pass(std::chrono::steady_clock::now()); }) {}

Engine::~Engine() {
  thread_.stop();
}

std::vector<core::MonitorStatus> Engine::compute_statuses() {
  PolicySettings settings;
  std::vector<DisplayGeometry> displays;
  {
    auto lock = app_.state->lock();
    const auto& cfg = app_.state->config;
    settings.paused_all = cfg.pausedAll;
    settings.pause_on_battery = cfg.pauseOnBattery;
    // A display's index is its position in the list; only the plain decimal key matches it.
    for (size_t i = 0; i < app_.state->monitors.size(); ++i) {
      const auto& m = app_.state->monitors[i];
      displays.push_back({m.x, m.y, m.w, m.h, m.scale});
      settings.assigned.push_back(cfg.assignments.contains(std::to_string(i)));
    }
  }
  auto windows = list_screen_windows(app_.shell.probes());
  auto decided = decide_statuses(settings, displays, windows, battery_);
  std::vector<core::MonitorStatus> out;
  out.reserve(decided.size());
  for (const auto& d : decided) out.push_back(to_monitor_status(d));
  return out;
}

void Engine::apply_statuses(std::vector<core::MonitorStatus> next) {
  std::vector<core::MonitorStatus> previous;
  {
    auto lock = app_.state->lock();
    previous = std::move(app_.state->statuses);
    app_.state->statuses = next;
  }
  auto changes = compare_statuses(previous, next);
  if (!changes.announce) return;
  for (const auto& [index, playing] : changes.state_events) {
    auto label = wall_label(index);
    app_.events.emit_to(label, "farrow:state", json{{"label", label}, {"playing", playing}});
  }
  json list = json::array();
  for (const auto& s : next) {
    list.push_back({{"playing", s.playing}, {"reason", s.reason}, {"visible", s.visible}});
  }
  app_.events.emit_to("main", "farrow:status", list);
}

void Engine::recompute() {
  std::lock_guard one_at_a_time(recompute_mutex_);
  apply_statuses(compute_statuses());
}

void Engine::monitor_pass(std::chrono::steady_clock::time_point now) {
  recompute();
  bool enabled = false, paused = false;
  unsigned minutes = 30;
  {
    auto lock = app_.state->lock();
    enabled = app_.state->config.rotateEnabled;
    paused = app_.state->config.pausedAll;
    minutes = app_.state->config.rotateMinutes;
  }
  std::function<void(core::App&)> step;
  {
    std::lock_guard lock(rotation_mutex_);
    if (!rotation_.check(now, enabled, paused, minutes)) return;
    step = rotation_step_;
  }
  if (step) step(app_);
}

void Engine::start_monitor() {
  thread_.start();
}
void Engine::stop_monitor() {
  thread_.stop();
}

void Engine::set_rotation_step(std::function<void(core::App&)> step) {
  std::lock_guard lock(rotation_mutex_);
  rotation_step_ = std::move(step);
}

}  // namespace tidemark::wallpaper
