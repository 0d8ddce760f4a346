/*
 * Runs the Start window and registers its commands. toggle() hides it if visible, else creates it
 * if needed, places it, marks the instant, then shows and focuses it before sending the event.
 * act() hides it first and then answers by action name. The command lambdas, the hook and the
 * window-event handler share one StartWindow, which keeps a reference to app and so must not
 * outlive it.
 */
#include "panels/start/start_window.h"

#include <algorithm>

#include "core/language.h"

namespace tidemark::start {

platform::WindowSpec start_window_spec() {
  return spot::floating_spec("start", "start.html", "Tidemark Inicio", kStartWidth, kStartHeight);
}

StartWindow::StartWindow(core::App& app, spot::SteadyClock clock, spot::Scheduler schedule)
    : app_(app), window_("start", std::move(clock), std::move(schedule)) {}

void StartWindow::toggle() {
  if (window_.visible(app_)) {
    hide();
    return;
  }
  if (!app_.shell.has_window("start")) {
    if (!app_.shell.create_window(start_window_spec())) return;
  }
  if (auto m = spot::pointer_display(app_)) {
    const double s = m->scale;
    // At 1920x1080, origin 0,0 and scale 1, left is (1920 - 800) * 0.5 = 560 and top is 1080 - 750
    // = 330; the window is 680 high, so 70 pixels stay free below it. On a display 720 high, 720 -
    // 750 gives -30 and top is held at the display's own edge, 0.
    const double left = m->x + (m->w - kStartWidth * s) * 0.5;
    const double top = std::max(m->y + m->h - 750 * s, static_cast<double>(m->y));
    (void)app_.shell.set_rect(
        "start", {static_cast<double>(spot::trunc_i32(left)),
                  static_cast<double>(spot::trunc_i32(top)), kStartWidth * s, kStartHeight * s});
  }
  // Must come before the showing: a focus loss it causes would otherwise be judged by an older
  // instant or none.
  window_.mark_shown();
  (void)app_.shell.show("start");
  (void)app_.shell.unminimize("start");
  (void)app_.shell.focus("start");
  app_.events.emit_to("start", "start:open", nullptr);
}

void StartWindow::hide() {
  window_.hide(app_);
}

Result<json> StartWindow::act(const std::string& action) {
  // Runs for an unknown action too, and before the launcher is asked to take the focus.
  hide();
  if (action == "search") {
    // The hook may be unset; the answer is null either way.
    if (app_.hooks.show_spot) app_.hooks.show_spot(app_);
    return nullptr;
  }
  for (const char* a : {"settings", "docs", "down", "pics", "pc"}) {
    if (action == a) return core::dock_windows_only_error();
  }
  for (const char* a : {"lock", "sleep", "restart", "shutdown"}) {
    if (action == a) return core::windows_only_error();
  }
  return fail("acción desconocida");
}

std::shared_ptr<StartWindow> install_start(core::App& app, spot::SteadyClock clock,
                                           spot::Scheduler schedule) {
  auto start = std::make_shared<StartWindow>(app, std::move(clock), std::move(schedule));
  using core::ArgType;
  using core::Kind;
  auto& d = app.dispatcher;
  d.add({"start_open",
         Kind::Sync,
         {{"key", ArgType::Text}},
         [start](const core::Args&, const core::Caller&) -> Result<json> {
           start->hide();
           return core::dock_windows_only_error();
         }});
  d.add({"start_hide",
         Kind::Sync,
         {},
         [start](const core::Args&, const core::Caller&) -> Result<json> {
           start->hide();
           return nullptr;
         }});
  d.add({"start_toggle",
         Kind::Sync,
         {},
         [start](const core::Args&, const core::Caller&) -> Result<json> {
           start->toggle();
           return nullptr;
         }});
  d.add({"start_do",
         Kind::Sync,
         {{"action", ArgType::Text}},
         [start](const core::Args& a, const core::Caller&) -> Result<json> {
           return start->act(a.text("action"));
         }});
  app.hooks.toggle_start = [start](core::App&) { start->toggle(); };
  app.hooks.window_event_handlers.push_back([start](core::App& a, const platform::WindowEvent& ev) {
    start->window().on_window_event(a, ev);
  });
  return start;
}

}  // namespace tidemark::start
