/*
 * Builds one shared Launcher and ties it to the spot commands, two core hooks and a window-event
 * handler. Each of those lambdas holds a copy of the pointer, so the launcher lives on while they
 * stay registered. The file search and the application list answer later through reply; the other
 * commands call the launcher and answer directly. The launcher keeps a reference to app, which
 * must therefore outlive it.
 */
#include "panels/spot/install.h"

#include "core/language.h"

namespace tidemark::spot {

std::shared_ptr<Launcher> install_launcher(core::App& app, SteadyClock clock, Scheduler schedule,
                                           FileIndex::Builder build) {
  auto launcher =
      std::make_shared<Launcher>(app, std::move(clock), std::move(schedule), std::move(build));
  using core::ArgType;
  using core::Kind;
  auto& d = app.dispatcher;

  // Both answer from the blocking pool: a search that finds the index stale waits for the walk
  // without holding any thread, and a walk of a slow folder holds one blocking thread only.
  d.add({.name = "spot_files",
         .kind = Kind::Async,
         .args = {{"q", ArgType::Text}},
         .later = [launcher, &app](const core::Args& a, const core::Caller&, core::Reply reply) {
           // The text is copied out because a is only a reference and the task may run after this
           // handler returns.
           app.runtime.spawn_blocking([launcher, q = a.text("q"), reply] {
             try {
               launcher->search(q, [reply](json found) { reply(std::move(found)); });
             } catch (...) {
               // A throw becomes an empty list, so the page sees no matches instead of an error.
               reply(json::array());
             }
           });
         }});
  d.add({.name = "spot_apps",
         .kind = Kind::Async,
         .args = {},
         .later = [launcher, &app](const core::Args&, const core::Caller&, core::Reply reply) {
           app.runtime.spawn_blocking([launcher, reply] {
             try {
               reply(launcher->apps());
             } catch (...) {
               reply(json::array());
             }
           });
         }});
  d.add({"spot_open",
         Kind::Sync,
         {{"key", ArgType::Text}},
         [launcher](const core::Args&, const core::Caller&) -> Result<json> {
           // The key is not read: the window is hidden, then the caller gets a fixed error.
           launcher->hide();
           return core::dock_windows_only_error();
         }});
  d.add({"spot_hide",
         Kind::Sync,
         {},
         [launcher](const core::Args&, const core::Caller&) -> Result<json> {
           launcher->hide();
           return nullptr;
         }});
  d.add({"spot_toggle",
         Kind::Sync,
         {},
         [launcher](const core::Args&, const core::Caller&) -> Result<json> {
           launcher->toggle();
           return nullptr;
         }});
  d.add({"spot_hotkey",
         Kind::Sync,
         {},
         [launcher](const core::Args&, const core::Caller&) -> Result<json> {
           return launcher->hotkey();
         }});

  app.hooks.show_spot = [launcher](core::App&) { launcher->show(); };
  app.hooks.toggle_spot = [launcher](core::App&) { launcher->toggle(); };
  // Appended rather than assigned, since the Start window adds its own handler to the same list.
  app.hooks.window_event_handlers.push_back(
      [launcher](core::App& a, const platform::WindowEvent& ev) {
        launcher->window().on_window_event(a, ev);
      });
  return launcher;
}

// The returned pointer can be dropped, as the registered lambdas own the launcher.
void install(core::App& app) {
  install_launcher(
      app, [] { return std::chrono::steady_clock::now(); }, runtime_scheduler(app),
      [] { return build_index(home_folder()); });
}

}  // namespace tidemark::spot
