#include "core/install.h"

#include "core/language.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "core/state.h"

namespace tidemark::core {

void install(App& app) {
  Dispatcher& d = app.dispatcher;
  App* a = &app;  // the application handle outlives the dispatcher's use of it

  d.add({"get_state", Kind::Sync, {}, [a](const Args&, const Caller&) -> Result<json> {
           return json(state_snapshot(*a->state));
         }});
  d.add({"app_quit", Kind::Sync, {}, [a](const Args&, const Caller&) -> Result<json> {
           quit_app(*a);
           return json(nullptr);
         }});
  d.add({"toggle_pause", Kind::Sync, {}, [a](const Args&, const Caller&) -> Result<json> {
           return json(toggle_pause_all(*a));
         }});
  d.add({"toggle_win_taskbar", Kind::Sync, {}, [a](const Args&, const Caller&) -> Result<json> {
           return json(toggle_hide_taskbar(*a));
         }});
  d.add({"set_config",
         Kind::Async,
         {{"config", ArgType::Value}},
         [a](const Args& args, const Caller&) -> Result<json> {
           return set_config(*a, args.value("config"));
         }});
  d.add({"set_lang",
         Kind::Sync,
         {{"lang", ArgType::Text}},
         [a](const Args& args, const Caller&) -> Result<json> {
           return json(set_lang(*a, args.text("lang")));
         }});
  d.add({"get_lang", Kind::Sync, {}, [](const Args&, const Caller&) -> Result<json> {
           return json(lang_code(ui_language()));
         }});
}

}  // namespace tidemark::core
