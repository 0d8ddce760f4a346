#include "dock/window.h"

#include <cmath>

#include "core/language.h"
#include "core/state.h"
#include "dock/state.h"
#include "panels/watch/main_port.h"

namespace tidemark::dock {

namespace {

std::string off_text() {
  return core::L("Dock is off", "Dock apagado", "Dock désactivé");
}

std::string no_display_text() {
  return core::L("No display", "Sin pantalla", "Aucun écran");
}

std::string busy_text() {
  return core::L("The window system did not answer", "El sistema de ventanas no respondió",
                 "Le système de fenêtres n'a pas répondu");
}

struct Sight {
  bool window = false;
  std::optional<platform::Monitor> display;
  std::optional<platform::Rect> rect;  // where the window really is (physical pixels)
};

// Whether the window stands where a placement put it, within 2 px on every side.
bool stands_at(const std::optional<platform::Rect>& at, const platform::Rect& want) {
  auto near = [](double a, double b) { return std::abs(a - b) <= 2.0; };
  return at && near(at->x, want.x) && near(at->y, want.y) && near(at->w, want.w) &&
         near(at->h, want.h);
}

}  // namespace

Placement dock_placement(const platform::Monitor& d, bool whole, const std::string& position) {
  platform::Rect rect{static_cast<double>(d.x), static_cast<double>(d.y), static_cast<double>(d.w),
                      static_cast<double>(d.h)};
  // A display without a usable work area is taken whole.
  if (!whole && d.work_area.w > 0 && d.work_area.h > 0) rect = d.work_area;
  int32_t rx = panels::tr(rect.x), ry = panels::tr(rect.y);
  int32_t rw = panels::tr(rect.w), rh = panels::tr(rect.h);
  double s = d.scale > 0 && std::isfinite(d.scale) ? d.scale : 1.0;
  int32_t band = panels::rnd(kBand * s);
  Placement p;
  p.s = s;
  if (position == "left") {
    p = {rx, ry, kBand, rh / s, s};
  } else if (position == "right") {
    p = {panels::tr(static_cast<double>(rx) + rw - band), ry, kBand, rh / s, s};
  } else {
    p = {rx, panels::tr(static_cast<double>(ry) + rh - band), rw / s, kBand, s};
  }
  return p;
}

Status place_dock_window(Dock& dock, bool* unanswered) {
  auto& app = dock.app;
  if (unanswered) *unanswered = false;
  auto busy = [unanswered] {
    if (unanswered) *unanswered = true;
    return fail(busy_text());
  };
  auto sight = panels::read_on_main(app.shell, [&app] {
    auto info = app.shell.window_info(kLabel);
    return Sight{info.has_value(), app.shell.primary_monitor(),
                 info ? std::optional<platform::Rect>(info->rect) : std::nullopt};
  });
  if (!sight) return busy();
  if (!sight->window) return fail(off_text());
  if (!sight->display) return fail(no_display_text());
  bool on, hide_taskbar;
  std::string position;
  {
    auto lock = app.state->lock();
    on = app.state->config.dock;
    hide_taskbar = app.state->config.hideTaskbar;
    position = app.state->config.dockPosition;
  }
  const auto& d = *sight->display;
  Placement p = dock_placement(d, on && hide_taskbar, position);
  platform::Rect rect{static_cast<double>(p.x), static_cast<double>(p.y), p.w * p.s, p.h * p.s};
  // Nothing to do when the placement is the one last applied and the window still stands there.
  // A window that does not (the window manager kept its former size, as it may when a fixed-size
  // window is resized while it maps, or moved it) is placed again.
  bool same = dock.with_runtime([&](DockRuntime& r) {
    return r.placed_x == p.x && r.placed_y == p.y && r.placed_scale == p.s && r.placed_w == p.w &&
           r.placed_h == p.h && r.placed_position == position;
  });
  if (same && stands_at(sight->rect, rect)) return ok();
  auto applied =
      panels::read_on_main(app.shell, [&app, rect] { return app.shell.set_rect(kLabel, rect); });
  if (!applied) return busy();
  if (!*applied) return *applied;
  dock.with_runtime([&](DockRuntime& r) {
    r.placed_x = p.x;
    r.placed_y = p.y;
    r.placed_scale = p.s;
    r.placed_w = p.w;
    r.placed_h = p.h;
    r.placed_position = position;
    r.display_x = d.x;
    r.display_y = d.y;
    r.display_w = d.w;
    r.display_h = d.h;
  });
  return ok();
}

Status open_dock_window(Dock& dock) {
  auto& app = dock.app;
  auto exists = panels::read_on_main(app.shell, [&app] { return app.shell.has_window(kLabel); });
  if (exists && *exists) {
    dock.set_window_open(true);
    return ok();
  }
  {
    auto lock = app.state->lock();
    auto& config = app.state->config;
    if (!config.dockSeeded) {
      // The first opening of the Dock for this configuration starts from an empty shelf.
      config.dockPinned.clear();
      config.dockSeeded = true;
      core::save_state(*app.state);
    }
  }
  // The window is made and taken on as the Dock's in one main-thread task: when the main loop
  // answers only after this thread stopped waiting, the window made then is still known to the
  // watcher, which places it on its next placement pass instead of leaving it off-screen.
  auto made = panels::read_on_main(app.shell, [&dock]() -> Status {
    auto& app = dock.app;
    if (app.shell.has_window(kLabel)) {
      dock.set_window_open(true);
      return ok();
    }
    auto spec = platform::status_overlay_spec(kLabel, "dock.html", "Tidemark Dock", 800, kBand);
    spec.visible_on_all_workspaces = true;
    spec.context_menu = false;
    if (auto created = app.shell.create_window(spec); !created) return created;
    dock_runtime_init(dock);
    dock.set_window_open(true);
    return ok();
  });
  if (!made) return fail(busy_text());
  if (!*made) return *made;
  if (auto placed = place_dock_window(dock); !placed) return placed;
  panels::post_to_main(app.shell, [&app] {
    (void)app.shell.set_click_through(kLabel, true);
    (void)app.shell.show(kLabel);
  });
  return ok();
}

void close_dock_window(Dock& dock) {
  auto& app = dock.app;
  // The flag is cleared on the main thread too, in order after any opening still queued there.
  (void)panels::read_on_main(app.shell, [&dock] {
    if (dock.app.shell.has_window(kLabel)) (void)dock.app.shell.close(kLabel);
    dock.set_window_open(false);
    return true;
  });
  dock.set_window_open(false);
}

void set_dock_hit_rect(Dock& dock, const panels::HitRect& hit) {
  dock.with_runtime([&](DockRuntime& r) { r.hit = hit; });
}

}  // namespace tidemark::dock
