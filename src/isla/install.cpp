#include "isla/install.h"

#include "isla/alerts.h"
#include "isla/geometry.h"
#include "isla/watchers.h"
#include "isla/window.h"

namespace tidemark::isla {

void install(core::App& app) {
  using core::ArgType;
  using core::Kind;
  auto& d = app.dispatcher;
  core::App* a = &app;

  d.add({"isla_info", Kind::Sync, {}, [a](const core::Args&, const core::Caller&) -> Result<json> {
           return to_json_value(isla_geometry(*a));
         }});
  d.add({"isla_alert",
         Kind::Sync,
         {{"icon", ArgType::Text}, {"title", ArgType::Text}, {"text", ArgType::Text}},
         [a](const core::Args& args, const core::Caller&) -> Result<json> {
           show_isla_alert(*a, args.text("icon"), args.text("title"), args.text("text"),
                           kAlertCommandMs);
           return json(nullptr);
         }});
  d.add({"isla_peek",
         Kind::Sync,
         {{"ms", ArgType::UInt}, {"important", ArgType::Bool}},
         [a](const core::Args& args, const core::Caller&) -> Result<json> {
           isla_peek(args.uint("ms"), args.boolean("important"), MonoClock::now());
           a->shell.activity().poke();  // the hover watcher times the peek from now
           return json(nullptr);
         }});
  d.add({"isla_resize",
         Kind::Sync,
         {{"w", ArgType::Number}, {"h", ArgType::Number}},
         [a](const core::Args& args, const core::Caller&) -> Result<json> {
           isla_resize(args.number("w"), args.number("h"));
           a->shell.activity().poke();  // a shape grown under a resting pointer is hovered
           return json(nullptr);
         }});
  d.add({"isla_convert_files",
         Kind::Sync,
         {{"paths", ArgType::TextList}},
         [a](const core::Args& args, const core::Caller&) -> Result<json> {
           // Whatever the "isla" setting says: the files are handed to a window that exists.
           // A window that was created but could not be placed still takes the files; the
           // watcher places it.
           if (auto made = create_isla_window(*a); !made && !isla_window_open()) {
             return std::unexpected(made.error());
           }
           (void)emit_isla_files(*a, args.texts("paths"));
           return json(nullptr);
         }});

  // What the hover watcher last said of the window: a page loaded again is given it at once.
  app.events.keep_latest(kLabel, "isla:visible");
  app.events.keep_latest(kLabel, "isla:hover");

  auto& h = app.hooks;
  h.show_isla_alert = [a](const core::IslaAlert& al) {
    show_isla_alert(*a, al.icon, al.title, al.text, al.ms);
  };
  h.create_isla_window = [](core::App& x) { return create_isla_window(x); };
  h.close_isla_window = [](core::App& x) { (void)close_isla_window(x); };
  h.emit_isla_style = [](core::App& x) { emit_isla_style(x); };
  // A window destroyed from outside (e.g. by the window manager) is no longer open.
  h.window_event_handlers.push_back([](core::App& x, const platform::WindowEvent& e) {
    if (e.kind == platform::WindowEventKind::Destroyed && e.label == kLabel) {
      set_isla_window_open(x.shell.has_window(kLabel));
    }
  });
  // The now-playing subsystem, installed after this one, wraps this hook to start its loop first.
  h.start_isla_threads = [](core::App& x) { start_isla_watchers(x); };
}

}  // namespace tidemark::isla
