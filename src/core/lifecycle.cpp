#include "core/lifecycle.h"

#include <unistd.h>

#include <chrono>
#include <exception>
#include <thread>

#include "core/panic.h"
#include "core/runtime.h"

namespace tidemark::core {
namespace {

constexpr auto kQuitWatchdog = std::chrono::seconds(3);

// Runs one clean-up step; whatever it throws never stops the next one.
template <typename F>
void step(const char* what, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    report_task_exception(what, &e);
  } catch (...) {
    report_task_exception(what, nullptr);
  }
}

}  // namespace

bool on_window_event(App& app, const platform::WindowEvent& event) {
  for (const auto& handler : app.hooks.window_event_handlers) {
    step("window event", [&] { handler(app, event); });
  }
  if (event.kind == platform::WindowEventKind::CloseRequested && event.label == "main") {
    (void)app.shell.hide("main");
    return true;
  }
  return false;
}

void on_page_gone(App& app, const std::string& label) {
  for (const auto& handler : app.hooks.page_gone_handlers) {
    step("page gone", [&] { handler(app, label); });
  }
}

void on_reopen(App& app, bool any_window_visible) {
  if (!any_window_visible) show_main_window(app);
}

void on_reopen_request(App& app) {
  auto info = app.shell.window_info("main");
  bool visible = info && info->visible;
  on_reopen(app, visible);
  if (visible) (void)app.shell.focus("main");
}

void on_exit(App& app, int) {
  // Desktop icons and keep-awake (Mac tools), in their order of registration.
  for (const auto& fn : app.hooks.on_final_exit) {
    step("exit clean-up", [&] { fn(app); });
  }
  if (app.hooks.stop_media_adapter) {
    step("stopping the media adapter", [&] { app.hooks.stop_media_adapter(app); });
  }
  step("closing wallpaper windows", [&] {
    for (const auto& label : app.shell.window_labels()) {
      if (label.starts_with("wall-")) (void)app.shell.close(label);
    }
  });
}

void quit_app(App& app) {
  try {
    // Ends the process however far the orderly exit has come. _exit skips static destructors,
    // which the detached watcher threads may still be using.
    std::thread([] {
      std::this_thread::sleep_for(kQuitWatchdog);
      ::_exit(0);
    }).detach();
  } catch (const std::system_error&) {
    panic("failed to spawn thread");
  }
  app.shell.exit(0);
}

void show_main_window(App& app) {
  if (!app.shell.has_window("main")) return;
  (void)app.shell.unminimize("main");
  (void)app.shell.show("main");
  (void)app.shell.focus("main");
}

void show_settings_view(App& app) {
  show_main_window(app);
  app.events.emit_to("main", "farrow:goto", json("settings"));
}

}  // namespace tidemark::core
