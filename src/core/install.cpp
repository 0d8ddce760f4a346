/*
 * Fills the application's dispatcher with the core's commands, each given as a name, a call kind,
 * its declared arguments and a handler answering JSON or an error. Handlers that work on the
 * application state go through one wrapper that refuses the call until that state exists. The
 * others run at any time.
 */
#include "core/install.h"

#include "core/language.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "core/state.h"

namespace tidemark::core {

namespace {

// Calls reach the dispatcher only after setup has made the state; this keeps an early call from
// reaching a missing state all the same.
Handler with_state(App* app, std::function<Result<json>(App&, const Args&)> body) {
  // The state is looked up at each call, not at registration, so a handler added before setup
  // starts working once the state is made.
  return [app, body = std::move(body)](const Args& args, const Caller&) -> Result<json> {
    if (!app->state) return fail("the application is still starting");
    return body(*app, args);
  };
}

}  // namespace

void install(App& app) {
  Dispatcher& d = app.dispatcher;
  App* a = &app;  // the application handle outlives the dispatcher's use of it

  d.add({"get_state", Kind::Sync, {}, with_state(a, [](App& app, const Args&) -> Result<json> {
           return json(state_snapshot(*app.state));
         })});
  // Not wrapped in with_state, so quitting works even while the state is missing; the caller gets
  // null.
  d.add({"app_quit", Kind::Sync, {}, [a](const Args&, const Caller&) -> Result<json> {
           quit_app(*a);
           return json(nullptr);
         }});
  d.add({"toggle_pause", Kind::Sync, {}, with_state(a, [](App& app, const Args&) -> Result<json> {
           return json(toggle_pause_all(app));
         })});
  d.add({"toggle_win_taskbar",
         Kind::Sync,
         {},
         with_state(a, [](App& app, const Args&) -> Result<json> {
           return json(toggle_hide_taskbar(app));
         })});
  d.add({"set_config",
         Kind::Async,
         {{"config", ArgType::Value}},
         with_state(a, [](App& app, const Args& args) -> Result<json> {
           return set_config(app, args.value("config"));
         })});
  d.add({"set_lang",
         Kind::Sync,
         {{"lang", ArgType::Text}},
         with_state(a, [](App& app, const Args& args) -> Result<json> {
           return json(set_lang(app, args.text("lang")));
         })});
  // Needs no App, since ui_language() takes none.
  d.add({"get_lang", Kind::Sync, {}, [](const Args&, const Caller&) -> Result<json> {
           return json(lang_code(ui_language()));
         }});
}

}  // namespace tidemark::core
