/*
 * Binds the converter and the re-encoder to the app, as commands on its dispatcher and as hooks
 * for re-encoding and for the final exit. The handlers capture shared pointers, so both objects
 * live as long as the handlers that use them, even when the caller drops the returned parts. An
 * error from starting a conversion or installing ffmpeg becomes the command's error; commands with
 * nothing to report answer null.
 */
#include "convert/install.h"

#include "convert/formats.h"

namespace tidemark::convert {

Installed install_with(core::App& app, ConvertDeps convert_deps, ReencodeDeps reencode_deps) {
  Installed parts{std::make_shared<Converter>(app, std::move(convert_deps)),
                  std::make_shared<Reencoder>(app, std::move(reencode_deps))};
  using core::ArgType;
  using core::Kind;
  auto& d = app.dispatcher;
  auto converter = parts.converter;
  auto reencoder = parts.reencoder;

  d.add({"convert_options",
         Kind::Sync,
         {{"paths", ArgType::TextList}},
         [converter](const core::Args& a, const core::Caller&) -> Result<json> {
           return convert_options(a.texts("paths"), converter->deps().find_ffmpeg);
         }});
  d.add({"convert_start",
         Kind::Sync,
         {{"paths", ArgType::TextList}, {"format", ArgType::Text}},
         [converter](const core::Args& a, const core::Caller&) -> Result<json> {
           auto started = converter->start(a.texts("paths"), a.text("format"));
           if (!started) return fail(started.error());
           return json(nullptr);
         }});
  d.add({"convert_cancel",
         Kind::Sync,
         {},
         [converter](const core::Args&, const core::Caller&) -> Result<json> {
           converter->cancel();
           return json(nullptr);
         }});
  d.add({.name = "convert_pick",
         .kind = Kind::Async,
         .args = {},
         .later = [converter](const core::Args&, const core::Caller&, core::Reply reply) {
           // reply is copied into the callback, so the answer can still be given after this
           // handler has returned.
           converter->pick([reply](json chosen) { reply(std::move(chosen)); });
         }});
  d.add({"install_ffmpeg",
         Kind::Sync,
         {},
         [converter](const core::Args&, const core::Caller&) -> Result<json> {
           auto r = converter->install_ffmpeg();
           if (!r) return fail(r.error());
           return json(nullptr);
         }});
  d.add({"optimize_videos",
         Kind::Sync,
         {},
         [reencoder](const core::Args&, const core::Caller&) -> Result<json> {
           return json(reencoder->optimize_all());
         }});

  // This hook is assigned and so replaces an earlier one, whereas the exit handler below is
  // appended to those already there.
  app.hooks.request_reencode = [reencoder](core::App&, const std::string& id) {
    reencoder->spawn(id, false);
  };
  // At the final exit, running encoders and conversions stop instead of outliving the program.
  app.hooks.on_final_exit.push_back([converter, reencoder](core::App&) {
    converter->cancel();
    reencoder->stop();
  });
  return parts;
}

// The returned parts are dropped here; the copies held by the commands and hooks keep both objects
// alive.
void install(core::App& app) {
  install_with(app, ConvertDeps::real(), ReencodeDeps::real());
}

}  // namespace tidemark::convert
