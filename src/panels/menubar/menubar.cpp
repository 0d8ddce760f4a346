/*
 * Registers the menu bar's commands and fills its window hooks around two shared objects: the
 * panel and a mutex-guarded record of the front application. Nothing writes that record, so its
 * copies come out empty and the commands that read it take their fallback path. Showing the main
 * window, quitting and the taskbar switch are carried out through the core; the remaining actions
 * answer null or an error.
 */
#include "panels/menubar/menubar.h"

#include <unistd.h>

#include <array>
#include <string_view>

#include "core/language.h"
#include "core/lifecycle.h"
#include "core/settings.h"

namespace tidemark::menubar {

// Returns a copy made under the lock, so callers can read the fields without holding it. An empty
// record gives a default FrontApp with empty names and pid 0.
FrontApp FrontAppRecord::copy() const {
  std::lock_guard lock(mutex_);
  return app_.value_or(FrontApp{});
}

void FrontAppRecord::touch() const {
  std::lock_guard lock(mutex_);
}

// The spec's pass callback shares ownership of `front`, so the record lives at least as long as
// the spec or a copy of it.
panels::TopPanelSpec menubar_spec(std::shared_ptr<FrontAppRecord> front) {
  panels::TopPanelSpec s;
  s.label = "menubar";
  s.page = "menubar.html";
  s.title = "Tidemark Menu";
  s.width = 820;
  s.height = 640;
  s.constants = &panels::kMenubarConstants;
  s.hover_event = "menubar:hover";
  s.visible_event = "menubar:visible";
  s.main_key = "bar";
  s.second_key = "drop";
  s.probe_at = {0.15, 0.5, 0.85};
  s.right = false;
  s.enabled = [](const core::Config& c) { return c.menuBar; };
  // A fixed slack: unlike the Control Center's, it ignores both arguments and does not grow with
  // the scale.
  s.top_slack = [](double, double) { return 2.0; };
  s.on_pass = [front](uint64_t tick) {
    // Touches the record on ticks 0, 6, 12 and so on, not on each pass.
    if (tick % 6 == 0) front->touch();
  };
  return s;
}

namespace {

// The match is exact and case-sensitive: "Save" does not match "save".
bool one_of(std::string_view v, std::initializer_list<std::string_view> list) {
  for (auto x : list) {
    if (v == x) return true;
  }
  return false;
}

void show_main(core::App& app) {
  core::show_main_window(app);
}

}  // namespace

std::shared_ptr<panels::TopPanel> install_menubar(core::App& app, panels::TopPanel::NowFn now) {
  auto front = std::make_shared<FrontAppRecord>();
  auto panel = std::make_shared<panels::TopPanel>(app, menubar_spec(front), std::move(now));
  using core::ArgType;
  using core::Kind;
  auto& d = app.dispatcher;

  d.add({"menubar_hit",
         Kind::Sync,
         {{"bar", ArgType::Value, true}, {"drop", ArgType::Value, true}},
         [panel](const core::Args& a, const core::Caller&) -> Result<json> {
           return panel->hit(a.value("bar"), a.value("drop"));
         }});
  d.add({"menubar_app",
         Kind::Sync,
         {},
         [front](const core::Args&, const core::Caller&) -> Result<json> {
           auto f = front->copy();
           json out = json::object();
           // Both fields must be empty for the fallback, so a record with only an executable would
           // still report its own, empty name. With nothing recorded the reply is the localised
           // Explorer name with "explorer" true.
           if (f.name.empty() && f.exe.empty()) {
             out["name"] = core::L("Explorer", "Explorador", "Explorateur");
             out["explorer"] = true;
           } else {
             out["name"] = f.name;
             out["explorer"] = f.explorer;
           }
           return out;
         }});
  d.add(
      {"menubar_apps", Kind::Sync, {}, [](const core::Args&, const core::Caller&) -> Result<json> {
         // An empty list, not an error, so the caller has nothing to show and nothing to handle.
         return json::array();
       }});
  d.add(
      {"menubar_kill",
       Kind::Sync,
       {{"pids", ArgType::Value, true}},
       [](const core::Args& a, const core::Caller&) -> Result<json> {
         const json& pids = a.value("pids");
         auto bad = [] {
           return fail(std::string(
               "invalid args `pids` for command `menubar_kill`: expected an array of process ids"));
         };
         if (!pids.is_array()) return bad();
         // The whole list is checked before any answer is chosen, so one bad entry refuses the
         // call however many good ones precede it.
         for (const auto& p : pids) {
           // Accepts a whole number stored as unsigned, or as signed and not negative. A
           // floating-point 3.0 is refused.
           const bool whole =
               p.is_number_unsigned() || (p.is_number_integer() && p.get<int64_t>() >= 0);
           // The sign is settled first, so reading as uint64_t cannot turn a negative into a large
           // number. 4294967295 passes, 4294967296 does not.
           if (!whole || p.get<uint64_t>() > UINT32_MAX) return bad();
         }
         // Ending no processes succeeds trivially; only a list with entries gets the platform
         // error.
         if (pids.empty()) return nullptr;
         // No process is ever signalled here: each attempt fails as on this platform.
         return core::windows_only_error();
       }});
  d.add({"menubar_do",
         Kind::Sync,
         {{"action", ArgType::Text}},
         [front, &app](const core::Args& a, const core::Caller&) -> Result<json> {
           const std::string action = a.text("action");
           // Copied once up front, so an action sees one consistent record throughout.
           const FrontApp f = front->copy();
           if (action == "tidemark") {
             show_main(app);
             return nullptr;
           }
           if (action == "quittidemark") {
             core::quit_app(app);
             return nullptr;
           }
           if (action == "tbtoggle") {
             (void)core::toggle_hide_taskbar(app);
             return nullptr;
           }
           if (action == "quitapp") {
             // Quits only when the front application is this very process. Pid 0 means nothing is
             // recorded, and then the action answers null without effect.
             if (f.pid != 0 && f.pid == static_cast<uint32_t>(::getpid())) core::quit_app(app);
             return nullptr;
           }
           if (action == "forcequit") return core::windows_only_error();
           // These names are accepted and answered with null though nothing is done, so the caller
           // sees no error.
           if (one_of(action,
                      {"tasks",  "minimize", "maximize",  "closewin", "new",        "newtab",
                       "open",   "save",     "saveas",    "print",    "closetab",   "undo",
                       "redo",   "cut",      "copy",      "paste",    "selectall",  "find",
                       "zoomin", "zoomout",  "zoomreset", "reload",   "fullscreen", "help"})) {
             return nullptr;
           }
           // These, in contrast, are refused with the platform error, so the caller can tell the
           // user.
           if (one_of(action, {"about", "settings", "store", "sleep", "restart", "shutdown", "lock",
                               "f_docs", "f_down", "f_desk", "f_pics", "f_music", "f_videos",
                               "f_apps", "f_new", "f_trash"})) {
             return core::windows_only_error();
           }
           // Reached only by names matched nowhere above; a new action has to be added to a branch
           // or list before this point.
           return fail("acción desconocida");
         }});

  // Each hook shares ownership of the panel, which keeps it alive after the installer's caller
  // drops its pointer.
  app.hooks.open_menubar_window = [panel](core::App&) { return panel->open(); };
  app.hooks.close_menubar_window = [panel](core::App&) { panel->close(); };
  app.hooks.start_menubar_watcher = [panel](core::App&) { panel->start(); };
  // The watcher ends with the program's orderly exit, before the records it reads go away.
  app.hooks.on_final_exit.push_back([panel](core::App&) { panel->stop(); });
  return panel;
}

}  // namespace tidemark::menubar
