#include "wallpaper/scene_capture.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/log.h"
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
            json picture) {
  std::optional<core::Reply> reply;
  {
    std::lock_guard lock(pending->mutex);
    if (!pending->reply || pending->generation != generation) return;
    reply.swap(pending->reply);
  }
  close_later(app, pending);
  (*reply)(std::move(picture));
}

void start(core::App& app, const std::shared_ptr<Pending>& pending, std::chrono::milliseconds limit,
           const std::string& id, core::Reply reply) {
  auto name = scene_name(id);
  if (!name) return reply(fail("`" + id + "` is not a built-in scene"));
  uint64_t generation = 0;
  {
    std::lock_guard lock(pending->mutex);
    if (pending->reply) return reply(fail("a scene capture is already running"));
    generation = ++pending->generation;
    pending->reply = reply;
  }
  // The window of the last capture, if its closing has not come yet.
  if (app.shell.has_window(kCaptureLabel)) (void)app.shell.close(kCaptureLabel);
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
  app.runtime.after(limit, [a, weak = std::weak_ptr(pending), generation] {
    a->shell.run_on_main([a, weak, generation] {
      if (auto p = weak.lock()) finish(*a, p, generation, nullptr);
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
                      .later = [a, pending, limit](const core::Args& args, const core::Caller&,
                                                   core::Reply reply) {
                        a->shell.run_on_main([a, pending, limit, id = args.text("id"), reply] {
                          start(*a, pending, limit, id, reply);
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
         const std::string& picture = args.text("picture");
         json answer = nullptr;
         if (picture.starts_with(kJpeg) && picture.size() <= kMaxPicture) {
           answer = picture;
         } else if (!picture.empty()) {
           log::debug("tidemark: a scene capture that is no JPEG picture dropped");
         }
         uint64_t generation = 0;
         {
           std::lock_guard lock(pending->mutex);
           generation = pending->generation;
         }
         finish(*a, pending, generation, std::move(answer));
         return json(nullptr);
       }});
}

}  // namespace tidemark::wallpaper
