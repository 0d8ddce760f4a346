/*
 * Joins the Dock to the application by creating its one record, registering its commands and
 * filling the core's hooks with closures over that record. The closures share ownership of it, so
 * it outlives the call even when install drops the returned pointer. Nothing is opened or started
 * here: that happens when the core calls the hooks.
 */
#include "dock/install.h"

#include <memory>

#include "dock/commands.h"
#include "dock/dock.h"
#include "dock/state.h"
#include "dock/watcher.h"
#include "dock/window.h"

namespace tidemark::dock {

std::shared_ptr<Dock> install_dock(core::App& app) {
  auto dock = std::make_shared<Dock>(app);
  add_dock_commands(*dock, dock);
  auto& h = app.hooks;
  h.open_dock_window = [dock](core::App&) { return open_dock_window(*dock); };
  h.close_dock_window = [dock](core::App&) { close_dock_window(*dock); };
  h.dock_runtime_init = [dock](core::App&) { dock_runtime_init(*dock); };
  h.place_dock_window = [dock](core::App&) { return place_dock_window(*dock); };
  h.refresh_dock = [dock](core::App&) { refresh_dock(*dock); };
  h.dock_before_update = [](core::App&) {};  // nothing to put back before an update here
  h.start_dock_watcher = [dock](core::App&) { dock->watcher().start(); };
  // Appended rather than assigned, so handlers that others registered stay in place.
  h.window_event_handlers.push_back([dock](core::App&, const platform::WindowEvent& e) {
    if (e.kind == platform::WindowEventKind::Destroyed && e.label == kLabel)
      dock->set_window_open(false);
  });
  // The watcher ends before the program's records go away.
  h.on_final_exit.push_back([dock](core::App&) { dock->watcher().stop(); });
  return dock;
}

void install(core::App& app) {
  install_dock(app);
}

}  // namespace tidemark::dock
