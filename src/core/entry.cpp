#include "core/entry.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/log.h"
#include "context/generated_context.h"
#include "core/app.h"
#include "core/command_line.h"
#include "core/disk_image.h"
#include "core/dispatcher.h"
#include "core/error_log.h"
#include "core/instance_lock.h"
#include "core/language.h"
#include "core/lifecycle.h"
#include "core/panic.h"
#include "core/reopen_channel.h"
#include "core/runtime.h"
#include "core/setup.h"
#include "core/stack_thread.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/page_scripts.h"

namespace tidemark::core {
namespace {

// Step 4: only one instance runs. Answers an exit status when this process must end;
// `holds_lock` tells whether this process is the instance.
std::optional<int> take_single_instance_lock(bool& holds_lock) {
  auto path = instance_lock_path();
  if (!path) {
    log::error(
        "tidemark: no data folder (HOME is not set); going on without the single-instance lock");
    return std::nullopt;
  }
  auto result = acquire_instance_lock(*path, lock_holder_path(platform::executable_path()),
                                      lock_options_from_env());
  switch (result.outcome) {
    case LockOutcome::Acquired:
      holds_lock = true;
      return std::nullopt;
    case LockOutcome::Skipped:
      log::error("tidemark: going on without the single-instance lock: " + result.detail);
      return std::nullopt;
    case LockOutcome::HeldByOther:
      log::debug("tidemark: another instance holds " + path->string() + "; handing over");
      if (ask_to_reopen(path->parent_path(), result.holder_pid)) {
        log::debug("tidemark: asked the running instance to reopen");
      } else {
        open_holder_bundle(result.holder_path);
      }
      return 0;
  }
  return std::nullopt;
}

// Until the loop takes them over, the termination signals end the process at once with status 0,
// as they do once it runs (nothing is half-written: files are replaced by rename).
extern "C" void exit_on_signal(int) {
  ::_exit(0);
}

// Runs before the program's own static initialisers and again first thing in app_main.
__attribute__((constructor(101))) void exit_cleanly_on_termination_signals() {
  platform::catch_exit_signals(exit_on_signal);
}

// Debug log of the start-up steps, with the time since app_main began.
void step(std::string_view what) {
  static const auto start = std::chrono::steady_clock::now();
  if (!log::debug_enabled()) return;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  log::debug("tidemark: " + std::string(what) + " at " + std::to_string(ms) + "ms");
}

platform::IconImage icon_image(const context::Icon& icon) {
  return {std::vector<uint8_t>(icon.rgba.begin(), icon.rgba.end()), static_cast<int>(icon.width),
          static_cast<int>(icon.height)};
}

}  // namespace

int app_main(int, char**, const std::function<void(App&)>& install_subsystems) {
  exit_cleanly_on_termination_signals();
  // 1. Crashes from here on end up in the error log.
  install_crash_handlers();
  step("start");

  // 2. An operation that exists only on another platform: its answer is discarded.
  const auto args = process_args();
  if (has_arg(args, "--mac-icons-public")) {
    (void)windows_only_text();
    return -1;
  }

  // 3. Moving out of an installer disk image.
  if (running_from_disk_image() && offer_move_to_applications()) return 0;

  // 4. Single instance.
  bool holds_lock = false;
  if (auto code = take_single_instance_lock(holds_lock)) return *code;

  // 6. The application context, built on its own thread with an 8 MiB stack.
  std::optional<context::GeneratedContext> ctx;
  bool context_failed = false;
  auto started = run_on_stack_thread(kContextStackBytes, [&] {
    auto built =
        context::generated_context(context::AssetTable::embedded(), shell::global_page_scripts());
    if (!built) {
      log_panic("called `Result::unwrap()` on an `Err` value: " + built.error() +
                " (building the generated application context in the program entry)");
      context_failed = true;
      return;
    }
    ctx.emplace(std::move(*built));
  });
  if (!started) panic(started.error());
  if (!*started || context_failed || !ctx) {
    std::fputs("tidemark: building the generated application context panicked\n", stderr);
    return 101;
  }

  step("context built");

  // 7. The shell, on the main thread.
  auto made = platform::make_gtk_shell();
  if (!made) panic("error al iniciar Tidemark: " + made.error());
  platform::Shell& shell = **made;

  shell::Events events(shell);
  Runtime runtime;
  Dispatcher dispatcher(runtime);
  App app{shell, events, runtime, dispatcher, {}, nullptr};
  app.tray_flag = has_tray_flag();

  step("shell built");
  // 5. The program's commands and the seams between subsystems.
  if (install_subsystems) install_subsystems(app);
  step("subsystems installed");

  // The page bridge: pages, their calls and events, local file addresses.
  shell::Bridge bridge(shell, events, ctx->access, ctx->asset_provider.get(), ctx->page_scripts);
  bridge.set_program_handler([&dispatcher](const std::string& label, const std::string& name,
                                           json args, std::function<void(Result<json>)> respond) {
    return dispatcher.invoke(name, std::move(args), Caller{label}, std::move(respond));
  });
  bridge.set_close_handler(
      [&app](const platform::WindowEvent& ev) { return core::on_window_event(app, ev); });
  bridge.set_page_gone_handler(
      [&app](const std::string& label) { core::on_page_gone(app, label); });
  shell.set_page_support(bridge.page_support());

  platform::ShellCallbacks callbacks;
  callbacks.on_window_event = [&app, &bridge](const platform::WindowEvent& ev) {
    bridge.on_window_event(ev);
    return core::on_window_event(app, ev);
  };
  callbacks.on_drag = [&bridge](const platform::DragEvent& ev) { bridge.on_drag(ev); };
  callbacks.on_exit = [&app](int code) { core::on_exit(app, code); };
  shell.set_callbacks(std::move(callbacks));
  if (ctx->default_window_icon) shell.set_window_icon(icon_image(*ctx->default_window_icon));

  // 8. The loop: the description's windows first, then the setup routine.
  std::unique_ptr<ReopenListener> reopen;
  int code = shell.run([&] {
    for (const auto& def : ctx->description.app.windows) {
      if (!def.create) continue;
      if (auto made_window = shell.create_window(def.to_spec()); !made_window) {
        panic("error al iniciar Tidemark: " + made_window.error());
      }
    }
    step("windows created");
    ctx->asset_provider->on_setup();
    if (auto set_up = setup_app(app); !set_up) panic("Failed to setup app: " + set_up.error());
    step("setup done");
    // Later starts ask this instance to reopen.
    if (auto dir = platform::app_data_dir(); holds_lock && dir) {
      auto listening = ReopenListener::start(
          *dir, [&app] { app.shell.run_on_main([&app] { on_reopen_request(app); }); });
      if (listening) {
        reopen = std::move(*listening);
      } else {
        log::error("tidemark: a second start cannot bring this one back: " + listening.error());
      }
    }
  });

  // The process ends with the loop; threads still busy are not waited for.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tidemark::core
