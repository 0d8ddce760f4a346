// The dispatcher's table after every subsystem has installed its commands, held against the full
// table of 90 commands, grouped by the subsystem (or part of one) that registers them.
//
// The rule, per group:
//   - a group that registers any of its commands registers all of them, each with the kind and
//     arguments of the table (a half-registered group is a lost command);
//   - a group marked `landed` must be registered whole: once a subsystem has landed, losing all of
//     its commands is caught too. A group being built is not marked yet; whoever lands it marks it.
//   - nothing outside the table is registered.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/fake/fake_shell.h"
#include "subsystems.h"

namespace tidemark::core {
namespace {

// Compares the commands in the dispatcher, after the subsystems have been installed on a fake
// shell, with a handwritten table grouped by owner. The comparison returns its findings as texts
// instead of asserting. One test can therefore report each fault of the real program, and another
// can pass in tables altered on purpose and look for the text that each change should cause. The
// expected table is shared and constant, so a test that wants to alter it works on a copy.
struct Arg {
  std::string key;
  std::optional<ArgType> type;  // none where the owning subsystem decides the type
  bool optional = false;
};
struct Expected {
  std::string name;
  Kind kind;
  // Compared position by position, so the order matters as well as the names.
  std::vector<Arg> args;
};
struct Group {
  std::string owner;
  bool landed;  // registered in full by the program as it is now
  std::vector<Expected> commands;
};

// Short names so that a row of the table fits on one line.
constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;
constexpr auto Text = ArgType::Text;
constexpr auto Num = ArgType::Number;
constexpr auto UInt = ArgType::UInt;
constexpr auto Bool = ArgType::Bool;
constexpr auto Texts = ArgType::TextList;
constexpr auto Value = ArgType::Value;
// Leaves the type empty. For such an argument only the key and its position are compared.
constexpr std::nullopt_t Any = std::nullopt;

const std::vector<Group>& expected_groups() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid for
  // all callers.
  static const std::vector<Group> groups = {
      {"core",
       true,
       {
           {"get_state", S, {}},
           {"app_quit", S, {}},
           {"toggle_pause", S, {}},
           {"toggle_win_taskbar", S, {}},
           {"set_config", A, {{"config", Value}}},
           {"set_lang", S, {{"lang", Text}}},
           {"get_lang", S, {}},
       }},
      {"updater",
       true,
       {
           {"update_check", A, {}},
           {"update_install", A, {}},
           {"update_show", S, {}},
           {"update_last", S, {}},
       }},
      {"mac",
       true,
       {
           {"mac_do", S, {{"action", Text}, {"arg", Num, true}}},
           {"mac_open_pref", S, {{"pane", Text}}},
           {"mac_state", S, {}},
           {"mac_info", S, {}},
           {"mac_install", S, {}},
           {"reveal_file", S, {{"path", Text}}},
           {"mac_clip_list", S, {}},
           {"mac_clip_clear", S, {}},
           {"mac_clip_copy", S, {{"i", UInt}}},
           {"battery_state", S, {}},
       }},
      {"wallpaper",
       true,
       {
           {"pick_files", A, {{"folder", Bool}}},
           {"import_paths", A, {{"paths", Texts}}},
           {"set_wallpaper", A, {{"monitor", UInt}, {"id", Text}}},
           {"clear_wallpaper", A, {{"monitor", UInt}}},
           {"wall_ready", S, {{"label", Text}}},
       }},
      {"wallpaper library (thumbnails, edits, rotation)",
       true,
       {
           {"native_thumb", A, {{"id", Text}}},
           {"save_thumb", S, {{"id", Text}, {"data", Text}}},
           {"remove_item", A, {{"id", Text}}},
           {"rename_item", S, {{"id", Text}, {"name", Text}}},
           {"toggle_favorite", S, {{"id", Text}}},
           {"rotate_now", S, {}},
       }},
      {"wallpaper: pictures of the built-in scenes, drawn off screen",
       true,
       {
           {"capture_scene", A, {{"id", Text}}},
           {"scene_captured", S, {{"picture", Text}}},
       }},
      {"isla",
       true,
       {
           {"isla_info", S, {}},
           {"isla_resize", S, {{"w", Num}, {"h", Num}}},
           {"isla_alert", S, {{"icon", Text}, {"title", Text}, {"text", Text}}},
           {"isla_peek", S, {{"ms", Any}, {"important", Any}}},
           {"isla_convert_files", S, {{"paths", Texts}}},
       }},
      {"nowplaying",
       true,
       {
           {"media_now", S, {}},
           {"media_control", A, {{"action", Text}}},
           {"open_music", A, {{"app", Text}}},
       }},
      {"convert",
       true,
       {
           {"optimize_videos", S, {}},
           {"convert_options", S, {{"paths", Texts}}},
           {"convert_start", S, {{"paths", Texts}, {"format", Text}}},
           {"convert_pick", A, {}},
           {"convert_cancel", S, {}},
           {"install_ffmpeg", S, {}},
       }},
      {"dock",
       true,
       {
           {"dock_state", S, {}},
           {"dock_hit", S, {{"x", Num}, {"y", Num}, {"w", Num}, {"h", Num}}},
           {"dock_reorder", S, {{"keys", Texts}}},
           {"dock_menu", S, {{"key", Text}, {"action", Text}}},
           {"dock_click", S, {{"key", Text}}},
           {"dock_drop", S, {{"paths", Texts}, {"target", Any}}},
           {"dock_icon", A, {{"key", Text}, {"mac", Bool}}},
           {"dock_apps", A, {}},
           {"desktop_icons", A, {{"on", Bool}}},
           {"taskbar_set", A, {{"mode", Text}}},
           {"taskbar_color", A, {{"color", Text}}},
           {"taskbar_settings", S, {}},
       }},
      {"control",
       true,
       {
           {"control_state", A, {{"brightness", Any}}},
           {"control_battery", A, {}},
           {"control_set", A, {{"what", Any}, {"value", Any}}},
           {"control_wifi_list", A, {{"scan", Any}}},
           {"control_wifi_connect",
            A,
            {{"ssid", Any}, {"profile", Any}, {"password", Any}, {"auth", Any}, {"secure", Any}}},
           {"control_wifi_disconnect", A, {}},
           {"control_audio_list", A, {}},
           {"control_bt_list", A, {}},
           {"control_audio_default", A, {{"id", Any}}},
           {"control_action", S, {{"name", Text}}},
           {"control_focus", S, {{"on", Bool}}},
           {"control_hit", S, {{"pill", Any}, {"panel", Any}}},
       }},
      {"menubar",
       true,
       {
           {"menubar_hit", S, {{"bar", Any}, {"drop", Any}}},
           {"menubar_app", S, {}},
           {"menubar_apps", S, {}},
           {"menubar_kill", S, {{"pids", Any}}},
           {"menubar_do", S, {{"action", Text}}},
       }},
      {"spot",
       true,
       {
           {"spot_apps", A, {}},
           {"spot_files", A, {{"q", Text}}},
           {"spot_open", S, {{"key", Text}}},
           {"spot_hide", S, {}},
           {"spot_toggle", S, {}},
           {"spot_hotkey", S, {}},
       }},
      {"start",
       true,
       {
           {"start_open", S, {{"key", Text}}},
           {"start_hide", S, {}},
           {"start_toggle", S, {}},
           {"start_do", S, {{"action", Text}}},
       }},
      {"widgets",
       true,
       {
           {"widgets_edit", A, {}},
           {"widgets_save", S, {{"layout", Any}, {"grid", Any}}},
           {"widgets_hit", S, {{"items", Any}}},
       }},
  };
  return groups;
}

// Joins the groups into one list of copies, for checks that do not care who owns a command.
std::vector<Expected> expected_table() {
  std::vector<Expected> all;
  for (const auto& g : expected_groups())
    all.insert(all.end(), g.commands.begin(), g.commands.end());
  return all;
}

TEST(CommandTable, TheFullTableHas90Commands) {
  // The function returns a temporary; binding it to a const reference keeps it alive to the end of
  // the test.
  const auto& table = expected_table();
  std::set<std::string> names;
  int async = 0;
  for (const auto& e : table) {
    // A name entered twice, even under two owners, is held once here and leaves the set below 90.
    names.insert(e.name);
    // The comparison adds 1 for an asynchronous command and 0 for the others.
    async += e.kind == A;
  }
  EXPECT_EQ(names.size(), 90u);
  // The other 60 are synchronous. Adding, removing or changing the kind of a command in the table
  // means updating these numbers too.
  EXPECT_EQ(async, 30);
}

// What differs between the dispatcher and `groups`, one text per fault.
std::vector<std::string> table_faults(const Dispatcher& dispatcher,
                                      const std::vector<Group>& groups) {
  std::vector<std::string> faults;
  // Collected from all groups, whether landed or not, so a command of a group still being built
  // does not count as unknown.
  std::set<std::string> known;
  for (const auto& g : groups) {
    for (const auto& e : g.commands) known.insert(e.name);
  }
  // This direction finds commands that are installed but not listed; the loop over the groups
  // below finds the opposite.
  for (const Command* c : dispatcher.commands()) {
    if (!known.contains(c->name)) faults.push_back("not a command of the program: " + c->name);
  }
  auto names = [](const std::vector<std::string>& v) {
    std::string out;
    // The separator goes before each name but the first: two names a and b give "a, b".
    for (const auto& n : v) out += (out.empty() ? "" : ", ") + n;
    return out;
  };
  for (const auto& group : groups) {
    std::vector<std::string> registered, missing;
    for (const auto& e : group.commands) {
      const Command* c = dispatcher.find(e.name);
      if (c == nullptr) {
        // Only noted for now. Whether a missing command is a fault depends on the rest of its
        // group, which is known after this loop.
        missing.push_back(e.name);
        continue;
      }
      registered.push_back(e.name);
      std::string where = group.owner + ": " + e.name;
      // The check goes on after this fault, so one command can yield several texts.
      if (c->kind != e.kind) faults.push_back(where + ": other kind");
      if (c->args.size() != e.args.size()) {
        // With different counts the arguments cannot be paired, and the index loop below could run
        // past the shorter list, so the comparison of this command ends here.
        faults.push_back(where + ": " + std::to_string(c->args.size()) + " arguments, not " +
                         std::to_string(e.args.size()));
        continue;
      }
      for (size_t i = 0; i < e.args.size(); ++i) {
        const auto& got = c->args[i];
        const auto& want = e.args[i];
        // Swapped arguments give two faults: h, w installed for isla_resize, where the table has
        // w, h, is wrong at both positions.
        if (got.key != want.key)
          faults.push_back(where + ": argument " + got.key + ", not " + want.key);
        // Where the owning subsystem decides the type, it also decides whether the key may be
        // absent.
        if (want.type && (got.type != *want.type || got.optional != want.optional)) {
          faults.push_back(where + ": argument " + want.key + " of another type or optionality");
        }
      }
    }
    // A complete group needs no further check, landed or not.
    if (missing.empty()) continue;
    // For a landed group one missing command is enough, and so is losing all of them. The single
    // text lists every missing name.
    if (group.landed) {
      // The text starts with the owner and ends with the names, and the cases in the last test
      // match parts of it, so rewording it means changing them too.
      faults.push_back(group.owner + ": commands lost from a landed subsystem: " + names(missing));
    } else if (!registered.empty()) {
      // Reached only by a group that is partly registered. One that is not landed and has nothing
      // registered passes without a fault.
      faults.push_back(group.owner + ": registers " + names(registered) +
                       " but not the rest of its commands: " + names(missing) +
                       " (register all of them, then mark the group landed)");
    }
  }
  return faults;
}

struct Installed {
  // The order of the members matters: events refers to shell, dispatcher to runtime, and app to
  // all four. They are built in this order and destroyed in reverse, so each reference has its
  // target for as long as it is used.
  platform::FakeShell shell;
  shell::Events events{shell};
  Runtime runtime;
  Dispatcher dispatcher{runtime};
  App app{shell, events, runtime, dispatcher, {}, nullptr};
  // Runs after all members exist, so the subsystems register their commands with a complete app.
  Installed() { install_subsystems(app); }
};

TEST(CommandTable, InstalledCommandsMatchTheTable) {
  Installed installed;
  auto faults = table_faults(installed.dispatcher, expected_groups());
  // Each fault becomes a failure of its own, so one run shows them all and not just the first.
  for (const auto& f : faults) ADD_FAILURE() << f;
  size_t present = 0;
  // Adds 1 for a command that is found and 0 for one that is not.
  for (const auto& e : expected_table()) present += installed.dispatcher.find(e.name) != nullptr;
  // Only information for the log; the result of the test does not depend on it.
  std::cout << present << " of " << expected_table().size() << " commands installed\n";
}

// The check itself, against tables that differ from the program in one way each.
TEST(CommandTable, TheCheckCatchesLostAndChangedCommands) {
  // One installed program serves all cases, since only the expected table is altered and the
  // dispatcher stays as it is.
  Installed installed;
  const auto& real = expected_groups();
  auto changed = [&](const std::function<void(std::vector<Group>&)>& change) {
    // A full copy, so the changes of one case reach neither the shared table nor the next case.
    auto groups = real;
    change(groups);
    return table_faults(installed.dispatcher, groups);
  };
  // The reference in the return type is needed: without it the lambda would return a copy and the
  // change would be lost.
  auto group = [](std::vector<Group>& gs, const std::string& owner) -> Group& {
    for (auto& g : gs) {
      if (g.owner == owner) return g;
    }
    // If an owner is renamed in the table, the case stops here with a clear message instead of
    // changing nothing.
    throw std::runtime_error("no group " + owner);
  };
  // Each expected fault is only a part of the full text. "core: registers get_state", for example,
  // matches however many names follow.
  const struct {
    const char* what;
    std::function<void(std::vector<Group>&)> change;
    const char* fault;
  } cases[] = {
      {"a landed command is not registered",
       [&](auto& gs) {
         // The program does not register this name, so the table now asks for one command too many
         // from a landed group.
         group(gs, "core").commands.push_back({"get_weather", S, {}});
       },
       "core: commands lost from a landed subsystem: get_weather"},
      {"a group being built registers only part",
       [&](auto& gs) {
         auto& g = group(gs, "core");
         // With the mark removed, the same extra command has to be reported as a partly registered
         // group.
         g.landed = false;
         g.commands.push_back({"get_weather", S, {}});
       },
       "core: registers get_state"},
      {"another kind", [&](auto& gs) { group(gs, "core").commands[0].kind = A; },
       "core: get_state: other kind"},
      {"another argument type", [&](auto& gs) { group(gs, "core").commands[5].args[0].type = Num; },
       "core: set_lang: argument lang of another type"},
      {"an argument more", [&](auto& gs) { group(gs, "core").commands[0].args.push_back({"x"}); },
       "core: get_state: 0 arguments, not 1"},
      {"a command outside the table",
       [&](auto& gs) { std::erase_if(gs, [](const Group& g) { return g.owner == "updater"; }); },
       "not a command of the program: update_"},
  };
  for (const auto& c : cases) {
    auto faults = changed(c.change);
    bool found = false;
    // Other faults may appear beside the expected one: leaving out the updater group makes each of
    // its four commands unknown, and one match is enough.
    for (const auto& f : faults) found = found || f.find(c.fault) != std::string::npos;
    EXPECT_TRUE(found) << c.what << "; faults: " << (faults.empty() ? "none" : faults[0]);
  }
}

}  // namespace
}  // namespace tidemark::core
