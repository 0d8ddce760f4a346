/*
 * Connects the now-playing code to the program: it registers three commands, fills the hooks and
 * starts the loop thread. One NowPlayingRuntime is shared by all of them through a shared_ptr held
 * in the closures, so it lives as long as any of them does. The loop writes the slot, and
 * media_now answers from it without asking a player.
 */
#include "nowplaying/install.h"

#include <chrono>
#include <exception>
#include <thread>

#include "core/runtime.h"
#include "core/state.h"
#include "isla/shared.h"
#include "nowplaying/artwork.h"
#include "nowplaying/controls.h"

namespace tidemark::nowplaying {
namespace {

double wall_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  double s = std::chrono::duration<double>(since).count();
  return s > 0 ? s : 0;
}

// Runs for the life of the process on a detached thread. The runtime is held by value because the
// loop's inputs point into it; app is a plain reference and must outlive the thread.
void run_loop(core::App& app, std::shared_ptr<NowPlayingRuntime> runtime) {
  (void)runtime->adapter.handle();  // the one-time set-up, whatever the Island setting
  NowPlayingLoop loop(program_loop_deps(app, *runtime));
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // An exception that left a detached thread would end the program, so a failed tick is reported
    // and the next one runs a second later.
    try {
      loop.tick();
    } catch (const std::exception& e) {
      core::report_task_exception("now playing", &e);
    } catch (...) {
      core::report_task_exception("now playing", nullptr);
    }
  }
}

}  // namespace

// The result holds references and raw pointers into both arguments and owns neither.
LoopDeps program_loop_deps(core::App& app, NowPlayingRuntime& runtime) {
  LoopDeps d;
  d.isla_on = [&app] {
    if (!app.state) return false;
    auto lock = app.state->lock();
    return app.state->config.isla;
  };
  d.isla_window = [] { return isla::isla_window_open(); };
  d.resend = &isla::isla_media_resend;
  d.usable_adapter = [&runtime] { return runtime.adapter.usable(); };
  d.wall_now = wall_seconds;
  d.battery = [] { return mac::battery_status(); };
  d.alert = [&app](const core::IslaAlert& a) {
    // Looked up at each alert, so a hook set after this point is still used.
    if (app.hooks.show_isla_alert) app.hooks.show_isla_alert(a);
  };
  d.events = &app.events;
  d.slot = &runtime.slot;
  d.convert = [](std::string_view b64) { return artwork_data_url(b64); };
  return d;
}

std::shared_ptr<NowPlayingRuntime> install_with(core::App& app, AdapterEnv env) {
  auto rt = std::make_shared<NowPlayingRuntime>(std::move(env));
  using core::ArgType;
  using core::Kind;
  auto& d = app.dispatcher;
  d.add({"media_now", Kind::Sync, {}, [rt](const core::Args&, const core::Caller&) -> Result<json> {
           return serialize_now_playing(rt->slot.get());
         }});
  d.add({"media_control",
         Kind::Async,
         {{"action", ArgType::Text}},
         [rt](const core::Args& a, const core::Caller&) -> Result<json> {
           return media_control(rt->adapter, a.text("action"));
         }});
  d.add({"open_music",
         Kind::Async,
         {{"app", ArgType::Text}},
         [](const core::Args& a, const core::Caller&) -> Result<json> {
           return open_music(a.text("app"));
         }});

  auto& h = app.hooks;
  h.media_adapter_status = [rt](core::App&) -> std::optional<core::MediaAdapterStatus> {
    auto adapter = rt->adapter.handle();
    if (!adapter) return std::nullopt;
    // The lock is held while the status is copied, so the three values belong together.
    std::lock_guard lock(adapter->shared->mutex);
    const auto& s = adapter->shared->state;
    return core::MediaAdapterStatus{s.failed, s.has_data, s.last_error};
  };
  h.stop_media_adapter = [rt](core::App&) { rt->adapter.stop(); };
  // The Island's threads start in the order now playing, wake check, hover: the loop starts
  // here, then the Island's own.
  h.start_isla_threads = [rt, island = h.start_isla_threads](core::App& a) {
    // The exchange lets only the first call start the loop; the chained hook still runs on each
    // call.
    if (!rt->started.exchange(true)) std::thread([&a, rt] { run_loop(a, rt); }).detach();
    if (island) island(a);
  };
  return rt;
}

void install(core::App& app) {
  install_with(app, AdapterEnv::system());
}

}  // namespace tidemark::nowplaying
