/*
 * Builds the one engine that the wallpaper commands and the core's hooks share, and registers both
 * with the app. Handlers that need the engine capture its shared pointer, so it lives as long as
 * they stay registered. Setting, clearing and readiness calls return their result directly, while
 * the file dialog and the copying import answer later through a reply. Nothing starts the display
 * monitor here: one hook starts it and another stops it at the final exit.
 */
#include "wallpaper/install.h"

#include <memory>

#include "mac/probes.h"
#include "wallpaper/builtin_scenes.h"
#include "wallpaper/edits.h"
#include "wallpaper/engine.h"
#include "wallpaper/import.h"
#include "wallpaper/rotation.h"
#include "wallpaper/scene_capture.h"
#include "wallpaper/thumbnails.h"
#include "wallpaper/wall_windows.h"

namespace tidemark::wallpaper {

namespace {

// Any state other than the two known ones becomes Unknown, which decide_statuses does not count as
// battery, so a reading without a clear answer pauses nothing.
Power read_battery() {
  switch (mac::battery_status().state) {
    case mac::PowerSource::Battery:
      return Power::Battery;
    case mac::PowerSource::Mains:
      return Power::Mains;
    default:
      return Power::Unknown;
  }
}

}  // namespace

std::shared_ptr<Engine> install_engine(core::App& app, BatteryReader battery) {
  auto engine = std::make_shared<Engine>(app, std::move(battery));
  using core::ArgType;
  using core::Kind;
  auto& d = app.dispatcher;

  d.add({"set_wallpaper",
         Kind::Async,
         {{"monitor", ArgType::UInt}, {"id", ArgType::Text}},
         [engine](const core::Args& a, const core::Caller&) -> Result<json> {
           return set_wallpaper(*engine, a.uint("monitor"), a.text("id"));
         }});
  d.add({"clear_wallpaper",
         Kind::Async,
         {{"monitor", ArgType::UInt}},
         [engine](const core::Args& a, const core::Caller&) -> Result<json> {
           return clear_wallpaper(*engine, a.uint("monitor"));
         }});
  d.add({"wall_ready",
         Kind::Sync,
         {{"label", ArgType::Text}},
         [engine](const core::Args& a, const core::Caller&) -> Result<json> {
           return wall_init(engine->app(), a.text("label"));
         }});
  d.add({.name = "pick_files",
         .kind = Kind::Async,
         .args = {{"folder", ArgType::Bool}},
         .later = [engine](const core::Args& a, const core::Caller&, core::Reply reply) {
           pick_files(engine->app(), a.boolean("folder"), std::move(reply));
         }});
  // Copies of large files take as long as the disk does: on the blocking pool.
  d.add({.name = "import_paths",
         .kind = Kind::Async,
         .args = {{"paths", ArgType::TextList}},
         .later = [engine](const core::Args& a, const core::Caller&, core::Reply reply) {
           // The paths are taken out of the arguments before the job is queued: `a` is only a
           // reference, and the job may run after this handler has returned.
           engine->app().runtime.spawn_blocking([engine, paths = a.texts("paths"), reply] {
             reply.with([&] { return import_paths(engine->app(), paths); });
           });
         }});

  install_edits(app, engine);
  install_thumbnails(app);
  install_scene_capture(app);
  // The clock is passed in as a function so that each rotation step reads the time anew.
  install_rotation(app, engine, [] { return std::chrono::system_clock::now(); });

  auto& h = app.hooks;
  h.builtin_items = [] { return json(builtin_items()); };
  h.refresh_builtin_items = [](core::App& a) { refresh_builtin_items(a.state->library); };
  h.open_wallpaper_window = [](core::App& a, unsigned index) {
    return open_wallpaper_window(a, index);
  };
  h.recompute_states = [engine](core::App&) { engine->recompute(); };
  h.start_monitor = [engine](core::App& a) {
    // The last step of start, before any page can ask for a thumbnail.
    sweep_thumb_work_folders(a.state->data_dir);
    engine->start_monitor();
  };
  h.close_wallpaper_windows = [](core::App& a) { close_wallpaper_windows(a); };
  // The monitor thread ends before the program's records go away.
  h.on_final_exit.push_back([engine](core::App&) { engine->stop_monitor(); });
  return engine;
}

void install(core::App& app) {
  // The returned pointer can be dropped, because the registered handlers hold their own copies.
  install_engine(app, read_battery);
}

}  // namespace tidemark::wallpaper
