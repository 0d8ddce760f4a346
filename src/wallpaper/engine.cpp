#include "wallpaper/engine.h"

#include "wallpaper/window_probes.h"

namespace tidemark::wallpaper {

std::string wall_label(uint64_t index) {
  return "wall-" + std::to_string(index);
}

namespace {

// The longest rest of the display monitor: a window change the server did not announce (its
// opacity), or the power source, is seen within this.
constexpr std::chrono::seconds kLongestRest{10};

struct RotationSettings {
  bool enabled = false;
  bool paused = false;
  unsigned minutes = 30;
};

RotationSettings rotation_settings(core::AppState& state) {
  auto lock = state.lock();
  return {state.config.rotateEnabled, state.config.pausedAll, state.config.rotateMinutes};
}

}  // namespace

Engine::Engine(core::App& app, BatteryReader battery)
    : app_(app),
      battery_(std::move(battery)),
      rotation_(std::chrono::steady_clock::now()),
      thread_([this] { monitor_pass(std::chrono::steady_clock::now()); },
              std::chrono::milliseconds(400), "wall-monitor", rest_policy()) {}

RestPolicy Engine::rest_policy() {
  RestPolicy rest;
  rest.feed = &app_.shell.activity();
  // The pointer changes nothing here.
  rest.kinds = platform::kWindowActivity | platform::kDisplayActivity | platform::kProgramActivity;
  rest.longest = kLongestRest;
  rest.may_rest = [this] { return until_rotation(std::chrono::steady_clock::now()); };
  // A timer held while rotation was off keeps being restarted while the monitor rests, as the
  // passes would have: turning rotation on counts from then.
  rest.woke = [this] {
    std::lock_guard lock(rotation_mutex_);
    if (rotation_held_) rotation_.restart(std::chrono::steady_clock::now());
  };
  return rest;
}

std::optional<std::chrono::milliseconds> Engine::until_rotation(
    std::chrono::steady_clock::time_point now) {
  const auto [enabled, paused, minutes] = rotation_settings(*app_.state);
  if (!enabled || paused) return kLongestRest;
  std::lock_guard lock(rotation_mutex_);
  const auto due = rotation_.due(minutes);
  if (due <= now) return std::chrono::milliseconds(0);
  // Rounded up, so the pass after the rest finds the whole seconds elapsed.
  return std::min<std::chrono::milliseconds>(
      kLongestRest, std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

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
  const auto [enabled, paused, minutes] = rotation_settings(*app_.state);
  std::function<void(core::App&)> step;
  {
    std::lock_guard lock(rotation_mutex_);
    rotation_held_ = !enabled || paused;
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
