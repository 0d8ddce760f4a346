#include "isla/window.h"

#include "core/language.h"
#include "isla/geometry.h"
#include "isla/shared.h"
#include "platform/shell.h"

namespace tidemark::isla {

namespace {

std::atomic<bool> g_window_open{false};

std::string off_text() {
  return core::L("The Island is off", "La Isla está apagada", "L'Île est désactivée");
}

std::string no_display_text() {
  return core::L("No display", "Sin pantalla", "Aucun écran");
}

// Main thread. Level above other windows, on every workspace, no shadow. A failure changes nothing
// else: the window is usable without it.
void style_isla_window(platform::Shell& shell) {
  (void)shell.set_level(kLabel, platform::WindowLevel::StatusBar);
  (void)shell.set_shadow(kLabel, false);
}

// Main thread.
Status place_on_main(core::App& app, double gap) {
  auto& shell = app.shell;
  if (!shell.has_window(kLabel)) return fail(off_text());
  auto d = primary_display_rect(app);
  if (!d) return fail(no_display_text());
  const double s = usable_scale(d->scale);
  const PixelPos p = isla_position(*d, gap);
  // The shell takes the size in physical pixels together with the position.
  return shell.set_rect(kLabel, platform::Rect{static_cast<double>(p.x), static_cast<double>(p.y),
                                               static_cast<double>(rnd(kWinW * s)),
                                               static_cast<double>(rnd(kWinH * s))});
}

}  // namespace

bool isla_window_open() {
  return g_window_open.load();
}

void set_isla_window_open(bool open) {
  g_window_open.store(open);
}

Status place_isla(core::App& app) {
  // The gap reads the configuration; it is taken before going to the main thread so that no lock
  // is ever taken there on behalf of this call.
  const double gap = isla_top_gap(app);
  return platform::call_on_main(app.shell, [&] { return place_on_main(app, gap); });
}

Status create_isla_window(core::App& app) {
  const double gap = isla_top_gap(app);
  return platform::call_on_main(app.shell, [&]() -> Status {
    auto& shell = app.shell;
    if (shell.has_window(kLabel)) {
      set_isla_window_open(true);
      return ok();
    }
    auto spec = platform::status_overlay_spec(kLabel, kPage, kTitle, kWinW, kWinH);
    spec.visible_on_all_workspaces = true;
    if (auto made = shell.create_window(spec); !made) return made;
    set_isla_window_open(true);
    // Styled and click-through whatever the placement says: a window that could not be placed now
    // (no display) is still a proper Island, and the hover watcher places it once it can.
    Status placed = place_on_main(app, gap);
    shell.run_on_main([&shell] { style_isla_window(shell); });
    (void)shell.set_click_through(kLabel, true);
    (void)shell.show(kLabel);
    return placed;
  });
}

Status close_isla_window(core::App& app) {
  return platform::call_on_main(app.shell, [&]() -> Status {
    Status closed = ok();
    if (app.shell.has_window(kLabel)) closed = app.shell.close(kLabel);
    // The record follows the shell: a window that refused to go is still open (and still gets
    // the watchers' care); one that is gone, whatever the answer said, is closed.
    set_isla_window_open(app.shell.has_window(kLabel));
    return closed;
  });
}

void emit_isla_style(core::App& app) {
  (void)place_isla(app);
  const IslaGeometry g = isla_geometry(app);
  if (!isla_window_open()) return;
  app.events.emit_to(kLabel, "isla:style", to_json_value(g));
}

Status emit_isla_files(core::App& app, const std::vector<std::string>& paths) {
  app.events.emit_to(kLabel, "isla:files", json(paths));
  return ok();
}

}  // namespace tidemark::isla
