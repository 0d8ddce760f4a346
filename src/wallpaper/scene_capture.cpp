#include "wallpaper/scene_capture.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/log.h"
#include "wallpaper/base64.h"
#include "wallpaper/builtin_scenes.h"

namespace tidemark::wallpaper {

namespace {

// A 640 × 360 JPEG is tens of kilobytes; anything far larger is not a picture of a scene.
constexpr size_t kMaxPicture = 2 * 1024 * 1024;
constexpr std::string_view kJpeg = "data:image/jpeg;base64,";

struct Pending {
  std::mutex mutex;
  std::optional<core::Reply> reply;
  uint64_t generation = 0;
  std::string scene;  // of the capture running
  std::string asker;  // the label of the window whose page asked for it
};

// The scene's page name ("aurora" for "scenes/aurora.html") of a built-in scene, or none.
std::optional<std::string> scene_name(const std::string& id) {
  for (const auto& item : builtin_items()) {
    if (item.id != id || item.kind != "scene") continue;
    std::string_view src = item.src;
    if (!src.starts_with("scenes/") || !src.ends_with(".html")) return std::nullopt;
    src.remove_prefix(7);
    src.remove_suffix(5);
    return std::string(src);
  }
  return std::nullopt;
}

bool running(Pending& pending) {
  std::lock_guard lock(pending.mutex);
  return pending.reply.has_value();
}

// Closes the capture window once no capture runs. Posted from another thread, so that a window is
// never destroyed inside the handling of its own page's message.
void close_later(core::App& app, const std::weak_ptr<Pending>& weak) {
  core::App* a = &app;
  app.runtime.after(std::chrono::milliseconds(0), [a, weak] {
    a->shell.run_on_main([a, weak] {
      auto p = weak.lock();
      if (p && !running(*p) && a->shell.has_window(kCaptureLabel)) {
        (void)a->shell.close(kCaptureLabel);
      }
    });
  });
}

// Answers the capture of `generation`, if it still waits, and closes its window.
void finish(core::App& app, const std::shared_ptr<Pending>& pending, uint64_t generation,
            Result<json> picture) {
  std::optional<core::Reply> reply;
  std::string scene;
  {
    std::lock_guard lock(pending->mutex);
    if (!pending->reply || pending->generation != generation) return;
    reply.swap(pending->reply);
    scene = pending->scene;
  }
  if (!picture) log::debug("tidemark: no picture of the scene " + scene + ": " + picture.error());
  close_later(app, pending);
  (*reply)(std::move(picture));
}

// Whether `text` is a JPEG data URL: strict base64 whose bytes begin with the JPEG marker.
bool jpeg_data_url(std::string_view text) {
  if (!text.starts_with(kJpeg)) return false;
  auto bytes = decode_base64_strict(text.substr(kJpeg.size()));
  return bytes && bytes->starts_with("\xFF\xD8\xFF");
}

// The capture page's picture, or why it is none.
Result<json> read_picture(const std::string& picture) {
  if (picture.empty()) return fail("the scene drew no picture");
  if (picture.size() > kMaxPicture) {
    return fail("the picture is too large (" + std::to_string(picture.size()) + " bytes)");
  }
  if (!jpeg_data_url(picture)) return fail("the picture is not a JPEG");
  return json(picture);
}

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

void start(core::App& app, const std::shared_ptr<Pending>& pending, std::chrono::milliseconds limit,
           const std::string& id, const std::string& asker, core::Reply reply) {
  auto name = scene_name(id);
  if (!name) return reply(fail("`" + id + "` is not a built-in scene"));
  if (running(*pending)) return reply(fail("a scene capture is already running"));
  // The window of the last capture, if its closing has not come yet.
  if (app.shell.has_window(kCaptureLabel)) (void)app.shell.close(kCaptureLabel);
  uint64_t generation = 0;
  {
    std::lock_guard lock(pending->mutex);
    generation = ++pending->generation;
    pending->reply = reply;
    pending->scene = *name;
    pending->asker = asker;
  }
  platform::WindowSpec spec;
  spec.label = kCaptureLabel;
  spec.url = "capture.html?scene=" + *name;
  spec.title = "Tidemark";
  spec.width = 640;
  spec.height = 360;
  spec.visible = false;
  spec.focus = false;
  spec.decorations = false;
  spec.skip_taskbar = true;
  spec.drag_drop = false;
  spec.context_menu = false;
  spec.offscreen = true;
  if (auto made = app.shell.create_window(spec); !made) {
    std::lock_guard lock(pending->mutex);
    pending->reply.reset();
    return reply(fail(made.error()));
  }
  core::App* a = &app;
  app.runtime.after(limit, [a, weak = std::weak_ptr(pending), generation, limit] {
    a->shell.run_on_main([a, weak, generation, limit] {
      if (auto p = weak.lock()) {
        finish(*a, p, generation, fail("no picture came within " + duration_text(limit)));
      }
    });
  });
}

}  // namespace

void install_scene_capture(core::App& app, std::chrono::milliseconds limit) {
  using core::ArgType;
  using core::Kind;
  auto pending = std::make_shared<Pending>();
  core::App* a = &app;
  app.dispatcher.add({.name = "capture_scene",
                      .kind = Kind::Async,
                      .args = {{"id", ArgType::Text}},
                      .later = [a, pending, limit](const core::Args& args,
                                                   const core::Caller& caller, core::Reply reply) {
                        a->shell.run_on_main(
                            [a, pending, limit, id = args.text("id"), asker = caller.label, reply] {
                              start(*a, pending, limit, id, asker, reply);
                            });
                      }});
  app.dispatcher.add(
      {"scene_captured",
       Kind::Sync,
       {{"picture", ArgType::Text}},
       [a, pending](const core::Args& args, const core::Caller& caller) -> Result<json> {
         if (caller.label != kCaptureLabel) {
           return fail("only the capture window answers a capture");
         }
         uint64_t generation = 0;
         {
           std::lock_guard lock(pending->mutex);
           generation = pending->generation;
         }
         finish(*a, pending, generation, read_picture(args.text("picture")));
         return json(nullptr);
       }});
  // A page that asked for a picture and is gone (loaded again, its window closed) waits for
  // nothing: its capture ends now rather than keeping the next ones refused until its time is up.
  app.hooks.page_gone_handlers.push_back([pending](core::App& app, const std::string& label) {
    uint64_t generation = 0;
    {
      std::lock_guard lock(pending->mutex);
      if (!pending->reply || pending->asker != label) return;
      generation = pending->generation;
    }
    finish(app, pending, generation, fail("the page that asked for the picture is gone"));
  });
}

}  // namespace tidemark::wallpaper
