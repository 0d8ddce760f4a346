/*
 * Answers the page's Dock and taskbar commands. add_dock_commands registers handlers that unpack
 * the arguments and pass them to the functions above it. Pin changes and the auto-hide toggle go
 * through change_pins, which tries them on a copy of the configuration under the state lock,
 * saves, and only after releasing the lock announces the result and refreshes the Dock. The
 * taskbar settings take the same lock directly. Requests meant for another platform get an error
 * text or a null answer and leave the configuration as it was.
 */
#include "dock/commands.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>

#include "core/language.h"
#include "core/lifecycle.h"
#include "core/state.h"
#include "dock/icons.h"
#include "dock/state.h"
#include "dock/window.h"
#include "isla/window.h"

namespace tidemark::dock {

namespace {

std::unexpected<std::string> dock_only() {
  return std::unexpected<std::string>(dock_windows_only_text());
}

// Reading errors of page arguments, as the dispatcher words its own.
std::unexpected<std::string> invalid_arg(std::string_view command, std::string_view key,
                                         const std::string& reason) {
  return std::unexpected<std::string>("invalid args `" + std::string(key) + "` for command `" +
                                      std::string(command) + "`: " + reason);
}

// Changes the pins (or the auto-hide text) of a copy of the configuration under the lock; when
// the copy is one the next start reads back (no more pins than a Dock holds, config.json within
// its size), stores and saves it, then announces the new configuration and the Dock's new state.
// Otherwise the reason, and nothing changed.
template <typename F>
Status change_pins(Dock& dock, F change) {
  core::Config copy;
  {
    auto lock = dock.app.state->lock();
    auto& stored = dock.app.state->config;
    // The change is tried on a clone, so a refusal below returns with the stored configuration
    // untouched.
    core::Config next = core::clone_config(stored);
    change(next);
    // Only growth beyond the limit is refused. A stored list that is already too long can still be
    // reordered or shortened: three pins over the limit may become two over.
    if (next.dockPinned.size() > core::kMaxPinnedKeys &&
        next.dockPinned.size() > stored.dockPinned.size()) {
      return fail("the Dock holds at most " + std::to_string(core::kMaxPinnedKeys) + " pins");
    }
    if (auto fits = core::config_fits(next); !fits) return fits;
    stored = std::move(next);
    core::save_state(*dock.app.state);
    copy = core::clone_config(stored);
  }
  // The lock's scope has ended here. Events and window work must not run under it, as it is not
  // reentrant.
  core::emit_config(dock.app, copy);
  refresh_dock(dock);
  return ok();
}

// Turns a refused change into an argument error naming `key`, and success into a JSON null.
Result<json> null_or(std::string_view command, std::string_view key, const Status& done) {
  if (!done) return invalid_arg(command, key, done.error());
  return json(nullptr);
}

void show_main(core::App& app) {
  if (!app.shell.has_window("main")) return;
  (void)app.shell.unminimize("main");
  (void)app.shell.show("main");
  (void)app.shell.focus("main");
}

// An entry with an empty window list counts as no windows. The answer may be out of date once the
// runtime lock is released.
bool has_windows(Dock& dock, const std::string& key) {
  return dock.with_runtime([&](DockRuntime& r) {
    auto it = r.running_windows.find(key);
    return it != r.running_windows.end() && !it->second.empty();
  });
}

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The "::" keys are the Dock's own entries and answer false even when their hook is not set. Any
// other key answers false if it has windows on record and an error otherwise.
Result<json> dock_click(Dock& dock, const std::string& key) {
  auto& app = dock.app;
  if (key == "::start") {
    if (app.hooks.toggle_start) app.hooks.toggle_start(app);
    return json(false);
  }
  if (key == "::search") {
    if (app.hooks.toggle_spot) app.hooks.toggle_spot(app);
    return json(false);
  }
  if (key == "::tidemark") {
    show_main(app);
    return json(false);
  }
  if (has_windows(dock, key)) return json(false);
  return dock_only();
}

Result<json> dock_menu(Dock& dock, const std::string& key, const std::string& action) {
  auto& app = dock.app;
  if (action == "pin") {
    // Checked before the lock is taken, so an unusable key never reaches the configuration.
    if (auto usable = core::pinnable_key(key); !usable) {
      return invalid_arg("dock_menu", "key", usable.error());
    }
    // Pinning a key that is already there leaves the list as it is and still succeeds, with the
    // usual save and announcement.
    return null_or(
        "dock_menu", "key", change_pins(dock, [&](core::Config& c) {
          if (std::find(c.dockPinned.begin(), c.dockPinned.end(), key) == c.dockPinned.end())
            c.dockPinned.push_back(key);
        }));
  }
  if (action == "unpin") {
    // Unpinning a key that is not pinned erases nothing and also succeeds.
    return null_or("dock_menu", "key",
                   change_pins(dock, [&](core::Config& c) { std::erase(c.dockPinned, key); }));
  }
  if (action == "autohide") {
    // Any value other than "never" turns into "never", and "never" turns into "smart", so a
    // different earlier value does not come back after two toggles.
    return null_or("dock_menu", "action", change_pins(dock, [](core::Config& c) {
                     c.dockAutohide = c.dockAutohide == "never" ? "smart" : "never";
                   }));
  }
  if (action == "settings") {
    // The window is brought up first, then told to go to the Dock's page.
    show_main(app);
    app.events.emit_to("main", "farrow:goto", "dock");
    return json(nullptr);
  }
  if (action == "close") {
    if (key == "::tidemark") {
      core::quit_app(app);
    } else {
      (void)has_windows(dock, key);  // other programs' windows are out of reach here
    }
    return json(nullptr);
  }
  if (action == "reveal" || action == "winstart") return json(nullptr);
  if (action == "new") return dock_only();
  return std::unexpected<std::string>("acción desconocida");
}

// A drop on the Dock's own entry hands the files to the isla window code. A drop on a program is
// refused, and one with another target or none pins the paths.
Result<json> dock_drop(Dock& dock, const std::vector<std::string>& paths,
                       const std::optional<std::string>& target) {
  if (target && *target == "::tidemark") {
    (void)isla::emit_isla_files(dock.app, paths);
    return json(nullptr);
  }
  if (target) {
    // Lower-casing a copy lets "Setup.EXE" match ".exe". The shell:AppsFolder prefix is compared
    // with the original text and so is case-sensitive.
    std::string lower = *target;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool program = lower.size() >= 4 && (ends_with(lower, ".exe") || ends_with(lower, ".lnk"));
    if (program || target->starts_with("shell:AppsFolder")) return dock_only();
  }
  // Every path is checked before anything changes, so one unusable path rejects the whole drop.
  for (const auto& p : paths) {
    if (auto usable = core::pinnable_key(p); !usable) {
      return invalid_arg("dock_drop", "paths", usable.error());
    }
  }
  return null_or("dock_drop", "paths", change_pins(dock, [&](core::Config& c) {
                   // Room first: the set looks into the pins' own texts.
                   c.dockPinned.reserve(c.dockPinned.size() + paths.size());
                   // The set holds views, not copies. If push_back moved the strings to new
                   // storage, views of short texts kept inside the string objects would dangle.
                   std::unordered_set<std::string_view> pinned(c.dockPinned.begin(),
                                                               c.dockPinned.end());
                   // Paths that are already pinned or repeated are skipped: pins a, b with a drop
                   // of b, c, c give a, b, c.
                   for (const auto& p : paths) {
                     if (pinned.insert(p).second) c.dockPinned.push_back(p);
                   }
                 }));
}

// The given keys come first, in their order, followed by the pins they leave out, in their old
// order. With pins A B C D, the keys C X A C give C A B D: X is not pinned, and the second C is
// ignored. A page working from an outdated list therefore can't lose or add a pin.
Result<json> dock_reorder(Dock& dock, const std::vector<std::string>& keys) {
  auto done = change_pins(dock, [&](core::Config& c) {
    const auto& old = c.dockPinned;
    const std::unordered_set<std::string_view> pinned(old.begin(), old.end());
    // Views into `keys` and the old pins, which is why the result is built in a separate list and
    // moved in only at the end.
    std::unordered_set<std::string_view> taken;
    std::vector<std::string> next;
    // A key given twice counts once: pins are kept one of each, as pinning and dropping keep
    // them.
    for (const auto& k : keys) {
      if (pinned.contains(k) && taken.insert(k).second) next.push_back(k);
    }
    for (const auto& k : old) {
      if (taken.insert(k).second) next.push_back(k);
    }
    c.dockPinned = std::move(next);
  });
  return null_or("dock_reorder", "keys", done);
}

// "#1a2B3c" passes, while "#fff" fails on its length. The cast matters because isxdigit is
// undefined for negative char values.
bool valid_taskbar_color(const std::string& color) {
  if (color.size() != 7 || color[0] != '#') return false;
  return std::all_of(color.begin() + 1, color.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

Result<json> taskbar_set(Dock& dock, const std::string& mode) {
  // The taskbar styles the settings offer; any other text would be stored for nothing to read.
  if (mode != "off" && mode != "dark" && mode != "color") {
    return invalid_arg("taskbar_set", "mode", "expected one of `off`, `dark`, `color`");
  }
  core::Config copy;
  {
    auto lock = dock.app.state->lock();
    dock.app.state->config.taskbar = mode;
    core::save_state(*dock.app.state);
    copy = core::clone_config(dock.app.state->config);
  }
  // Emitted from a copy after the lock is released. The caller gets the same configuration as its
  // answer.
  core::emit_config(dock.app, copy);
  return json(copy);
}

// Unlike taskbar_set, this emits no event and answers null. An unchanged colour is not written to
// disk again, so repeated calls with one value cost no file write.
Result<json> taskbar_color(Dock& dock, const std::string& color) {
  if (!valid_taskbar_color(color)) {
    return std::unexpected<std::string>(
        core::L("invalid color", "color no válido", "couleur non valide"));
  }
  auto lock = dock.app.state->lock();
  auto& stored = dock.app.state->config.taskbarColor;
  if (stored != color) {
    stored = color;
    core::save_state(*dock.app.state);
  }
  return json(nullptr);
}

// The handlers work on `keep`, and `dock` only supplies the dispatcher, so both must name the same
// Dock. Each handler holds a copy of the shared pointer, which keeps the Dock alive as long as the
// handler exists.
void add_dock_commands(Dock& dock, std::shared_ptr<Dock> keep) {
  using core::ArgType;
  using core::Kind;
  auto& d = dock.app.dispatcher;
  auto cmd = [&](std::string name, Kind kind, std::vector<core::ArgDecl> args, auto fn) {
    d.add({std::move(name), kind, std::move(args),
           [keep, fn](const core::Args& a, const core::Caller&) -> Result<json> {
             return fn(*keep, a);
           }});
  };
  // Commands whose work waits on something else (the system's icon source): answered from the
  // blocking pool, so no worker waits with them.
  auto blocking_cmd = [&](std::string name, std::vector<core::ArgDecl> args, auto fn) {
    d.add({.name = std::move(name),
           .kind = Kind::Async,
           .args = std::move(args),
           .later = [keep, fn](const core::Args& a, const core::Caller&, core::Reply reply) {
             // The arguments and the reply are copied into the job, since it may run after this
             // handler has returned.
             keep->app.runtime.spawn_blocking(
                 [keep, fn, a, reply] { reply.with([&] { return fn(*keep, a); }); });
           }});
  };
  cmd("dock_state", Kind::Sync, {}, [](Dock& k, const core::Args&) -> Result<json> {
    return to_json_value(build_dock_state(k));
  });
  cmd("dock_hit", Kind::Sync,
      {{"x", ArgType::Number},
       {"y", ArgType::Number},
       {"w", ArgType::Number},
       {"h", ArgType::Number}},
      [](Dock& k, const core::Args& a) -> Result<json> {
        // The rectangle is stored before the poke, so a watcher woken by it reads the new shelf.
        set_dock_hit_rect(k, {a.screen_pixels("x"), a.screen_pixels("y"), a.screen_pixels("w"),
                              a.screen_pixels("h")});
        k.app.shell.activity().poke();  // the watcher looks at the new shelf at once
        return json(nullptr);
      });
  cmd("dock_click", Kind::Sync, {{"key", ArgType::Text}},
      [](Dock& k, const core::Args& a) { return dock_click(k, a.text("key")); });
  cmd("dock_menu", Kind::Sync, {{"key", ArgType::Text}, {"action", ArgType::Text}},
      [](Dock& k, const core::Args& a) { return dock_menu(k, a.text("key"), a.text("action")); });
  // `target` is declared as a plain Value, so its type is checked here before it is read as text.
  cmd("dock_drop", Kind::Sync, {{"paths", ArgType::TextList}, {"target", ArgType::Value, true}},
      [](Dock& k, const core::Args& a) -> Result<json> {
        std::optional<std::string> target;
        if (a.has("target")) {
          if (!a.value("target").is_string()) {
            return std::unexpected<std::string>(
                "invalid args `target` for command `dock_drop`: expected a string or null");
          }
          target = a.text("target");
        }
        return dock_drop(k, a.texts("paths"), target);
      });
  cmd("dock_reorder", Kind::Sync, {{"keys", ArgType::TextList}},
      [](Dock& k, const core::Args& a) { return dock_reorder(k, a.texts("keys")); });
  cmd("dock_apps", Kind::Async, {},
      [](Dock&, const core::Args&) -> Result<json> { return json::array(); });
  // Reading and drawing an icon can take a while, so it runs on the blocking pool.
  blocking_cmd(
      "dock_icon", {{"key", ArgType::Text}, {"mac", ArgType::Bool}},
      [](Dock& k, const core::Args& a) { return dock_icon(k, a.text("key"), a.boolean("mac")); });
  cmd("taskbar_set", Kind::Async, {{"mode", ArgType::Text}},
      [](Dock& k, const core::Args& a) { return taskbar_set(k, a.text("mode")); });
  cmd("taskbar_color", Kind::Async, {{"color", ArgType::Text}},
      [](Dock& k, const core::Args& a) { return taskbar_color(k, a.text("color")); });
  cmd("taskbar_settings", Kind::Sync, {},
      [](Dock&, const core::Args&) -> Result<json> { return json(nullptr); });
  blocking_cmd("desktop_icons", {{"on", ArgType::Bool}},
               [](Dock&, const core::Args&) -> Result<json> {
                 // The desktop's own icons belong to the Windows desktop shell: nothing to change.
                 return std::unexpected<std::string>(core::windows_only_text());
               });
}

}  // namespace tidemark::dock
