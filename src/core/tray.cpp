/*
 * Builds the tray menu, acts on its items and keeps its texts and check mark current. Clicks
 * arrive by item id in on_tray_menu, which hands them to the lifecycle and settings code or to the
 * two helpers here. State is read under the lock and the lock is released before the shell is
 * called. Later changes to the tray go through on_main, so they can be asked for from any thread.
 */
#include "core/tray.h"

#include <functional>
#include <iostream>

#include "core/language.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "core/state.h"

namespace tidemark::core {
namespace {

constexpr const char* kTooltip = "Quenby OS Tidemark";
// Same order as tray_labels, since build_tray and retitle_tray pair ids and texts by index.
constexpr std::array<const char*, 4> kIds = {"open", "pause", "update", "quit"};

// The start-at-login item: writes or removes the login item first, and changes the setting only
// when that worked, so that the saved value, the check mark and the login item always agree.
void toggle_autostart(App& app) {
  bool current = false;
  {
    auto lock = app.state->lock();
    current = app.state->config.autostart;
  }
  bool wanted = !current;
  // Runs without the state lock held. With no hook installed, only the setting changes.
  if (app.hooks.set_launch_agent) {
    if (auto s = app.hooks.set_launch_agent(app, wanted); !s) {
      std::cerr << "Inicio con Windows: " << s.error() << "\n";
      set_tray_autostart_check(app, current);
      return;
    }
  }
  Config copy;
  {
    // The lock was released in between, so only this field is written and other changes made
    // meanwhile survive.
    auto lock = app.state->lock();
    app.state->config.autostart = wanted;
    save_state(*app.state);
    copy = clone_config(app.state->config);
  }
  set_tray_autostart_check(app, wanted);
  emit_config(app, copy);
}

// Starts an update check on the runtime; its status is stored and announced by the updater.
void start_update_check(App& app) {
  if (app.dispatcher.find("update_check") == nullptr) return;
  app.dispatcher.invoke("update_check", json::object(), Caller{"main"}, [](Result<json>) {});
}

}  // namespace

std::array<std::string, 4> tray_labels() {
  return {L("Open Tidemark", "Abrir Tidemark", "Ouvrir Tidemark"),
          L("Pause / resume all", "Pausar / reanudar todo", "Mettre en pause / reprendre tout"),
          L("Check for updates", "Buscar actualizaciones", "Rechercher des mises \u00E0 jour"),
          L("Quit", "Salir", "Quitter")};
}

std::string tray_autostart_label() {
  return L("Start with the computer", "Iniciar con el ordenador", "Lancer au d\u00E9marrage");
}

Status build_tray(App& app) {
  auto labels = tray_labels();
  bool autostart = false;
  {
    auto lock = app.state->lock();
    autostart = app.state->config.autostart;
  }
  std::vector<platform::TrayItem> items;
  // Quit is left out of this loop because it goes last, below the separator.
  for (size_t i = 0; i < 3; ++i) items.push_back({.id = kIds[i], .text = labels[i]});
  items.push_back(
      {.id = "autostart", .text = tray_autostart_label(), .check = true, .checked = autostart});
  items.push_back({.separator = true});
  items.push_back({.id = kIds[3], .text = labels[3]});
  // Both callbacks hold `app` by reference, so it must outlive the tray.
  return app.shell.set_tray(
      kTooltip, std::move(items), [&app](const std::string& id) { on_tray_menu(app, id); },
      [&app] { on_tray_click(app); });
}

void on_tray_menu(App& app, const std::string& id) {
  if (id == "open") {
    show_main_window(app);
  } else if (id == "pause") {
    (void)toggle_pause_all(app);
  } else if (id == "update") {
    show_settings_view(app);
    start_update_check(app);
  } else if (id == "autostart") {
    toggle_autostart(app);
  } else if (id == "quit") {
    quit_app(app);
  }
}

void on_tray_click(App& app) {
  show_main_window(app);
}

// The tray belongs to the main thread; set_config and set_lang may call in from a worker.
static void on_main(App& app, std::function<void()> fn) {
  if (app.shell.on_main_thread()) {
    fn();
  } else {
    app.shell.run_on_main(std::move(fn));
  }
}

void set_tray_autostart_check(App& app, bool on) {
  // `on` is captured by value because the function may run after this call has returned.
  on_main(app, [&shell = app.shell, on] { (void)shell.set_tray_item_checked("autostart", on); });
}

void retitle_tray(App& app) {
  // The texts are fetched on the calling thread and copied into the function, so the main thread
  // only applies them.
  auto labels = tray_labels();
  auto autostart = tray_autostart_label();
  on_main(app, [&shell = app.shell, labels, autostart] {
    for (size_t i = 0; i < kIds.size(); ++i) (void)shell.set_tray_item_text(kIds[i], labels[i]);
    (void)shell.set_tray_item_text("autostart", autostart);
  });
}

}  // namespace tidemark::core
