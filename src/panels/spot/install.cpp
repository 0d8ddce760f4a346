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

  d.add({"spot_files",
         Kind::Async,
         {{"q", ArgType::Text}},
         [launcher, &app](const core::Args& a, const core::Caller&) -> Result<json> {
           auto search =
               app.runtime.blocking([launcher, q = a.text("q")] { return launcher->files(q); });
           try {
             return search.get();
           } catch (...) {
             return json::array();
           }
         }});
  d.add({"spot_apps",
         Kind::Async,
         {},
         [launcher, &app](const core::Args&, const core::Caller&) -> Result<json> {
           auto list = app.runtime.blocking([launcher] { return launcher->apps(); });
           try {
             return list.get();
           } catch (...) {
             return json::array();
           }
         }});
  d.add({"spot_open",
         Kind::Sync,
         {{"key", ArgType::Text}},
         [launcher](const core::Args&, const core::Caller&) -> Result<json> {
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
  app.hooks.window_event_handlers.push_back(
      [launcher](core::App& a, const platform::WindowEvent& ev) {
        launcher->window().on_window_event(a, ev);
      });
  return launcher;
}

void install(core::App& app) {
  install_launcher(
      app, [] { return std::chrono::steady_clock::now(); }, runtime_scheduler(app),
      [] { return build_index(home_folder()); });
}

}  // namespace tidemark::spot
