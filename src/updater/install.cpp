/*
 * Binds one shared Service to the update commands and to the core's start_updater hook. Checking
 * and installing are asynchronous commands, while showing the settings and reading the last status
 * answer synchronously. Registration alone checks nothing: the periodic loop begins when the core
 * calls the hook.
 */
#include "updater/install.h"

#include "core/lifecycle.h"

namespace tidemark::updater {

void install(core::App& app) {
  install(app, ServiceOptions{});
}

std::shared_ptr<Service> install(core::App& app, ServiceOptions options) {
  auto service = std::make_shared<Service>(app, std::move(options));
  using core::Args;
  using core::Caller;
  using core::Command;
  using core::Kind;

  // Each lambda that needs the service holds its own shared_ptr, so it lives on when the caller
  // drops the returned one.
  app.dispatcher.add(Command{
      "update_check", Kind::Async, {}, [service](const Args&, const Caller&) -> Result<json> {
        return service->check_update().to_json();
      }});
  app.dispatcher.add(Command{
      "update_install", Kind::Async, {}, [service](const Args&, const Caller&) -> Result<json> {
        if (auto r = service->install_update(); !r) return fail(r.error());
        return json(nullptr);
      }});
  app.dispatcher.add(
      Command{"update_show", Kind::Sync, {}, [&app](const Args&, const Caller&) -> Result<json> {
                core::show_settings_view(app);
                return json(nullptr);
              }});
  app.dispatcher.add(
      Command{"update_last", Kind::Sync, {}, [service](const Args&, const Caller&) -> Result<json> {
                return service->last_status().to_json();
              }});
  app.hooks.start_updater = [service](core::App&) { service->start_loop(); };
  return service;
}

}  // namespace tidemark::updater
