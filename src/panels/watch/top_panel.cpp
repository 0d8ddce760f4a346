#include "panels/watch/top_panel.h"

#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "core/json_read.h"
#include "core/language.h"
#include "core/state.h"
#include "mac/probes.h"
#include "panels/watch/main_port.h"
#include "wallpaper/window_probes.h"

namespace tidemark::panels {

PanelOrigin top_panel_origin(const TopPanelSpec& spec, const Display& d) {
  if (!spec.right) return {d.x, d.y, d.s};
  const int64_t x = int64_t{d.x} + d.w - rnd(spec.width * d.s);
  return {static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)), d.y, d.s};
}

bool top_edge_zone(const TopPanelSpec& spec, const Display& d, int64_t px, int64_t py) {
  if (py < d.y || py > int64_t{d.y} + tr(std::max(3 * d.s, 2.0))) return false;
  const int64_t half = d.w / 2;
  if (spec.right)
    return int64_t{d.x} + half + tr(230 * d.s) <= px && px <= int64_t{d.x} + d.w - tr(52 * d.s);
  return d.x <= px && px <= int64_t{d.x} + half - tr(230 * d.s);
}

namespace {

// What came instead of a number or an area, for an error text: a text is cut to its first
// characters, so a page that sends a huge value never gets it back whole.
std::string brief(const json& v) {
  if (!v.is_string()) return core::jsonread::describe(v);
  constexpr size_t kShown = 24;
  const auto& text = v.get_ref<const std::string&>();
  size_t cut = std::min(text.size(), kShown);
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;  // never inside a UTF-8 sequence
  std::string shown =
      json(text.substr(0, cut)).dump(-1, ' ', false, json::error_handler_t::replace);
  if (cut < text.size()) shown += "… (" + std::to_string(text.size()) + " bytes)";
  return "string " + shown;
}

}  // namespace

Result<HitRect> hit_rect_from(const json& value) {
  if (!value.is_array() || value.size() != 4) {
    return fail("invalid type: " + brief(value) + ", expected an array of four numbers");
  }
  std::array<double, 4> v{};
  for (size_t i = 0; i < 4; ++i) {
    auto n = core::jsonread::screen_pixels(value[i]);
    if (!n) return fail("invalid type: " + brief(value[i]) + ", expected f64");
    v[i] = *n;
  }
  return HitRect{v[0], v[1], v[2], v[3]};
}

TopPanel::TopPanel(core::App& app, TopPanelSpec spec, NowFn now)
    : app_(app), spec_(std::move(spec)), now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
  // What the watcher last said of the window: a page loaded again is given it at once.
  app_.events.keep_latest(spec_.label, spec_.visible_event);
  app_.events.keep_latest(spec_.label, spec_.hover_event);
}

TopPanel::~TopPanel() {
  stop();
}

namespace {

std::optional<Display> primary(core::App& app) {
  auto m = app.shell.primary_monitor();
  if (!m) return std::nullopt;
  return Display{m->x, m->y, m->w, m->h, m->scale > 0 ? m->scale : 1.0};
}

std::string no_display() {
  return core::L("No display", "Sin pantalla", "Aucun écran");
}

// The main loop did not take the window work in time (busy, or already ended).
std::string shell_busy() {
  return core::L("The window system did not answer", "El sistema de ventanas no respondió",
                 "Le système de fenêtres n'a pas répondu");
}

}  // namespace

Status TopPanel::place() {
  auto& shell = app_.shell;
  auto done = read_on_main(shell, [&]() -> Status {
    if (!shell.has_window(spec_.label)) return fail("apagado");
    auto d = primary(app_);
    if (!d) return fail(no_display());
    auto o = top_panel_origin(spec_, *d);
    return shell.set_rect(spec_.label, {static_cast<double>(o.x), static_cast<double>(o.y),
                                        spec_.width * d->s, spec_.height * d->s});
  });
  if (!done) return fail(shell_busy());
  return *done;
}

Status TopPanel::open() {
  sight_stale_ = true;
  app_.shell.activity().poke();
  auto& shell = app_.shell;
  auto made = read_on_main(shell, [&]() -> std::optional<Status> {
    if (shell.has_window(spec_.label)) return std::nullopt;  // already there: nothing else
    auto w = platform::status_overlay_spec(spec_.label, spec_.page, spec_.title, spec_.width,
                                           spec_.height);
    w.context_menu = false;
    return shell.create_window(w);
  });
  if (!made) return fail(shell_busy());
  if (!*made) return ok();
  if (!**made) return **made;
  if (auto placed = place(); !placed) return placed;
  post_to_main(shell,
               [&shell, label = spec_.label] { (void)shell.set_click_through(label, true); });
  return ok();
}

void TopPanel::close() {
  sight_stale_ = true;
  app_.shell.activity().poke();
  post_to_main(app_.shell, [&shell = app_.shell, label = spec_.label] {
    if (shell.has_window(label)) (void)shell.close(label);
  });
}

Result<json> TopPanel::hit(const json& main_area, const json& second_area) {
  auto invalid = [&](const std::string& key, const std::string& why) {
    return fail("invalid args `" + key + "` for command `" + spec_.label + "_hit`: " + why);
  };
  auto m = hit_rect_from(main_area);
  if (!m) return invalid(spec_.main_key, m.error());
  std::optional<HitRect> second;
  if (!second_area.is_null()) {
    auto s = hit_rect_from(second_area);
    if (!s) return invalid(spec_.second_key, s.error());
    second = *s;
  }
  {
    std::lock_guard lock(mutex_);
    areas_ = {*m, second};
  }
  app_.shell.activity().poke();  // the watcher looks at the new areas at once
  return nullptr;
}

TopPanel::Areas TopPanel::areas() const {
  std::lock_guard lock(mutex_);
  return areas_;
}

bool TopPanel::over(int64_t px, int64_t py, const PanelOrigin& o) const {
  auto a = areas();
  auto test = [&](const HitRect& r, double m) {
    return panel_hit_test(r, static_cast<double>(px), static_cast<double>(py), o, m,
                          spec_.top_slack(m, o.s));
  };
  return test(a.main, 4) || (a.second && test(*a.second, 6));
}

void TopPanel::start() {
  if (!thread_) {
    thread_ = std::make_unique<WatchThread>(
        spec_.label, [this] { tick(); }, &app_.shell.activity(), [this] { return at_rest_; });
  }
  thread_->start();
}

void TopPanel::stop() {
  if (thread_) thread_->stop();
}

void TopPanel::tick() {
  auto& shell = app_.shell;
  at_rest_ = true;  // a pass that ends early leaves nothing in progress
  bool on = false;
  {
    auto lock = app_.state->lock();
    on = spec_.enabled(app_.state->config);
  }
  if (!on) {
    // Switched off: the window is closed or about to be, and asking the main thread to read the
    // display on every pass would keep it busy for a panel that is not there.
    const uint64_t tick_before = state_.tick;
    state_ = WatchState{};
    state_.tick = tick_before + 1;
    sight_.reset();
    return;
  }
  // The window and the display are read on the main thread (an X round trip or two), so only
  // every 10 passes, and at once after an opening or a closing; the pointer, read every pass,
  // comes from the probes' own connection.
  if (!sight_ || sight_stale_.exchange(false) || state_.tick - sight_tick_ >= 10) {
    auto read = read_on_main(shell, [&] {
      return Sight{shell.has_window(spec_.label), primary(app_)};
    });
    if (!read) {
      at_rest_ = false;  // the main loop is busy or gone: the next pass tries again
      return;
    }
    sight_ = *read;
    sight_tick_ = state_.tick;
  }
  const auto& sight = sight_;
  const uint64_t tick_before = state_.tick;
  auto plan = begin_pass(state_, *spec_.constants, sight->window, on);
  if (plan.window_gone) {
    // A window made again later (after full screen, or switched off and on) starts afresh.
    state_ = WatchState{};
    state_.tick = tick_before + 1;
  }
  if (!plan.go || !sight->display) return;
  const Display d = *sight->display;
  const PanelOrigin o = top_panel_origin(spec_, d);
  if (plan.place) (void)place();
  if (spec_.on_pass) spec_.on_pass(state_.tick);

  Inputs in;
  in.mode = Autohide::Smart;
  auto& probes = shell.probes();
  if (plan.probe) {
    auto windows = wallpaper::list_screen_windows(probes);
    auto a = areas();
    if (a.main.w > 0) {
      std::vector<wallpaper::PixelPoint> points;
      for (double f : spec_.probe_at) {
        points.push_back({tr(int64_t{o.x} + tr((a.main.x + f * a.main.w) * o.s)),
                          tr(int64_t{o.y} + tr((a.main.y + a.main.h * 0.5) * o.s))});
      }
      in.covered = wallpaper::point_in_windows(windows, points, d.s);
    } else {
      in.covered = false;
    }
    in.full_screen = wallpaper::covers_rect(windows, {d.x, d.y, d.w, d.h}, d.s);
  }
  std::optional<std::pair<int64_t, int64_t>> at;
  if (auto p = mac::pointer_position(probes, d.s)) {
    at = {p->first, p->second};
    in.pointer = true;
    in.over = over(p->first, p->second, o);
    in.edge = top_edge_zone(spec_, d, p->first, p->second);
  }
  const auto now = now_();
  auto act = step(state_, *spec_.constants, in, now);
  if (act.hover && log::debug_enabled()) {
    // What the hover was judged on, for reading a log after the fact.
    auto a = areas();
    auto box = [](const HitRect& r) {
      return std::to_string(std::lround(r.x)) + "," + std::to_string(std::lround(r.y)) + " " +
             std::to_string(std::lround(r.w)) + "x" + std::to_string(std::lround(r.h));
    };
    log::debug("tidemark: " + spec_.label + " hover " + (*act.hover ? "on" : "off") +
               (at ? " at " + std::to_string(at->first) + "," + std::to_string(at->second)
                   : std::string(" without a pointer")) +
               " over " + box(a.main) + (a.second ? " and " + box(*a.second) : std::string()) +
               " from " + std::to_string(o.x) + "," + std::to_string(o.y));
  }
  at_rest_ = panels::at_rest(state_, *spec_.constants, in, act, now);

  auto& events = app_.events;
  if (act.hover) events.emit_to(spec_.label, spec_.hover_event, *act.hover);
  if (act.click_through || act.show_on_top || act.hide) {
    post_to_main(shell, [&shell, act, label = spec_.label] {
      if (act.click_through) (void)shell.set_click_through(label, *act.click_through);
      if (act.show_on_top) {
        (void)shell.show(label);
        (void)shell.set_level(label, platform::WindowLevel::StatusBar);
      }
      if (act.hide) (void)shell.hide(label);
    });
  }
  if (act.visible) events.emit_to(spec_.label, spec_.visible_event, *act.visible);
  if (act.resend) events.emit_to(spec_.label, spec_.visible_event, *act.resend);
}

}  // namespace tidemark::panels
