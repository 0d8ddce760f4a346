#include "panels/widgets/zones.h"

#include "core/json_read.h"
#include "core/state.h"
#include "mac/probes.h"
#include "wallpaper/monitor_thread.h"

namespace tidemark::widgets {

namespace jr = core::jsonread;

Result<Zone> zone_from_value(const json& value) {
  Zone z;
  auto take = [&](const json& kind, const json& x, const json& y, const json& w,
                  const json& h) -> Result<Zone> {
    auto k = jr::text(kind);
    if (!k) return fail(k.error());
    z.kind = *k;
    for (auto [field, v] : {std::pair{&z.x, &x}, {&z.y, &y}, {&z.w, &w}, {&z.h, &h}}) {
      auto n = jr::screen_pixels(*v);
      if (!n) return fail(n.error());
      *field = *n;
    }
    return z;
  };
  if (value.is_array()) {
    if (value.size() != 5) {
      return fail("invalid length " + std::to_string(value.size()) +
                  ", expected struct Zone with 5 elements");
    }
    return take(value[0], value[1], value[2], value[3], value[4]);
  }
  if (!value.is_object()) return fail(jr::invalid_type(value, "struct Zone"));
  for (const char* key : {"kind", "x", "y", "w", "h"}) {
    if (!value.contains(key)) return fail(std::string("missing field `") + key + "`");
  }
  return take(value["kind"], value["x"], value["y"], value["w"], value["h"]);
}

Result<std::vector<Zone>> zones_from_value(const json& value) {
  if (!value.is_array()) return fail(jr::invalid_type(value, "a sequence"));
  std::vector<Zone> out;
  out.reserve(value.size());
  for (const auto& entry : value) {
    auto z = zone_from_value(entry);
    if (!z) return fail(z.error());
    out.push_back(std::move(*z));
  }
  return out;
}

void WidgetZones::replace(std::vector<Zone> zones) {
  std::lock_guard lock(mutex_);
  zones_ = std::move(zones);
}

std::vector<Zone> WidgetZones::copy() const {
  std::lock_guard lock(mutex_);
  return zones_;
}

std::optional<std::chrono::nanoseconds> click_step(ClickState& state, const ClickInputs& in,
                                                   std::chrono::steady_clock::time_point now) {
  if (!in.has_layout || in.editor_open) {
    state.press_started.reset();
    return std::nullopt;
  }
  if (!in.has_primary || !in.has_pointer) return std::nullopt;
  if (in.button_down) {
    if (!state.press_started) state.press_started = now;
    return std::nullopt;
  }
  if (!state.press_started) return std::nullopt;
  auto duration = now - *state.press_started;
  state.press_started.reset();
  return duration;
}

ClickWatcher::ClickWatcher(core::App& app, const std::atomic<bool>& editor_open)
    : app_(app), editor_open_(editor_open) {
  wallpaper::RestPolicy rest;
  rest.feed = &app_.shell.activity();
  // A press begins with the button; the layout comes with the settings. Windows and displays
  // change nothing here.
  rest.kinds = platform::kPointerActivity | platform::kProgramActivity;
  rest.linger = kClickLinger;
  rest.longest = std::chrono::seconds(30);
  // A press being timed keeps the cadence until the button is up again.
  rest.may_rest = [this]() -> std::optional<std::chrono::milliseconds> {
    if (state_.press_started) return std::nullopt;
    return std::chrono::seconds(30);
  };
  thread_ = std::make_unique<wallpaper::MonitorThread>([this] { pass(); }, kClickPeriod,
                                                       "widget-clicks", std::move(rest));
}

ClickWatcher::~ClickWatcher() {
  stop();
}

void ClickWatcher::start() {
  thread_->start();
}

void ClickWatcher::stop() {
  thread_->stop();
}

ClickInputs ClickWatcher::read_inputs() {
  ClickInputs in;
  std::optional<double> scale;
  if (app_.state) {
    auto lock = app_.state->lock();
    in.has_layout = !app_.state->config.widgetLayout.empty();
    // The displays are fixed at start-up; the primary one's scale comes from that list.
    for (const auto& m : app_.state->monitors) {
      if (m.primary) scale = m.scale;
    }
  }
  if (!in.has_layout) return in;
  in.editor_open = editor_open_.load();
  if (in.editor_open) return in;
  in.has_primary = scale.has_value();
  if (!scale) return in;
  in.button_down = app_.shell.probes().main_button_down();
  in.has_pointer = mac::pointer_position(app_.shell.probes(), *scale).has_value();
  return in;
}

void ClickWatcher::pass() {
  // A completed click triggers nothing on this platform.
  (void)click_step(state_, read_inputs(), std::chrono::steady_clock::now());
}

}  // namespace tidemark::widgets
