// The dispatcher's table after every subsystem has installed its commands: names, kinds and
// argument lists of the commands present, held against the full table of 88 commands.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "platform/fake/fake_shell.h"
#include "subsystems.h"

namespace tidemark::core {
namespace {

struct Arg {
  std::string key;
  std::optional<ArgType> type;  // none where the owning subsystem decides the type
  bool optional = false;
};
struct Expected {
  std::string name;
  Kind kind;
  std::vector<Arg> args;
};

constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;
constexpr auto Text = ArgType::Text;
constexpr auto Num = ArgType::Number;
constexpr auto UInt = ArgType::UInt;
constexpr auto Bool = ArgType::Bool;
constexpr auto Texts = ArgType::TextList;
constexpr auto Value = ArgType::Value;
constexpr std::nullopt_t Any = std::nullopt;

const std::vector<Expected>& expected_table() {
  static const std::vector<Expected> table = {
      // Application core
      {"get_state", S, {}},
      {"app_quit", S, {}},
      {"toggle_pause", S, {}},
      {"toggle_win_taskbar", S, {}},
      {"set_config", A, {{"config", Value}}},
      {"set_lang", S, {{"lang", Text}}},
      {"get_lang", S, {}},
      {"update_check", A, {}},
      {"update_install", A, {}},
      {"update_show", S, {}},
      {"update_last", S, {}},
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
      // Wallpaper engine
      {"pick_files", A, {{"folder", Bool}}},
      {"import_paths", A, {{"paths", Texts}}},
      {"native_thumb", A, {{"id", Text}}},
      {"save_thumb", S, {{"id", Text}, {"data", Text}}},
      {"set_wallpaper", A, {{"monitor", UInt}, {"id", Text}}},
      {"clear_wallpaper", A, {{"monitor", UInt}}},
      {"remove_item", A, {{"id", Text}}},
      {"rename_item", S, {{"id", Text}, {"name", Text}}},
      {"wall_ready", S, {{"label", Text}}},
      {"toggle_favorite", S, {{"id", Text}}},
      {"rotate_now", S, {}},
      {"optimize_videos", S, {}},
      // Island, now playing and media conversion
      {"isla_info", S, {}},
      {"isla_resize", S, {{"w", Num}, {"h", Num}}},
      {"isla_alert", S, {{"icon", Text}, {"title", Text}, {"text", Text}}},
      {"isla_peek", S, {{"ms", Any}, {"important", Any}}},
      {"isla_convert_files", S, {{"paths", Texts}}},
      {"media_now", S, {}},
      {"media_control", A, {{"action", Text}}},
      {"open_music", A, {{"app", Text}}},
      {"convert_options", S, {{"paths", Texts}}},
      {"convert_start", S, {{"paths", Texts}, {"format", Text}}},
      {"convert_pick", A, {}},
      {"convert_cancel", S, {}},
      {"install_ffmpeg", S, {}},
      // Dock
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
      // Desktop panels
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
      {"menubar_hit", S, {{"bar", Any}, {"drop", Any}}},
      {"menubar_app", S, {}},
      {"menubar_apps", S, {}},
      {"menubar_kill", S, {{"pids", Any}}},
      {"menubar_do", S, {{"action", Text}}},
      {"spot_apps", A, {}},
      {"spot_files", A, {{"q", Text}}},
      {"spot_open", S, {{"key", Text}}},
      {"spot_hide", S, {}},
      {"spot_toggle", S, {}},
      {"spot_hotkey", S, {}},
      {"start_open", S, {{"key", Text}}},
      {"start_hide", S, {}},
      {"start_toggle", S, {}},
      {"start_do", S, {{"action", Text}}},
      {"widgets_edit", A, {}},
      {"widgets_save", S, {{"layout", Any}, {"grid", Any}}},
      {"widgets_hit", S, {{"items", Any}}},
  };
  return table;
}

TEST(CommandTable, TheFullTableHas88Commands) {
  const auto& table = expected_table();
  std::set<std::string> names;
  int async = 0;
  for (const auto& e : table) {
    names.insert(e.name);
    async += e.kind == A;
  }
  EXPECT_EQ(names.size(), 88u);
  EXPECT_EQ(async, 29);
}

TEST(CommandTable, InstalledCommandsMatchTheTable) {
  platform::FakeShell shell;
  shell::Events events(shell);
  Runtime runtime;
  Dispatcher dispatcher(runtime);
  App app{shell, events, runtime, dispatcher, {}, nullptr};
  install_subsystems(app);

  std::set<std::string> known;
  for (const auto& e : expected_table()) known.insert(e.name);
  for (const Command* c : dispatcher.commands()) {
    EXPECT_TRUE(known.contains(c->name)) << "not a command of the program: " << c->name;
  }
  size_t present = 0;
  for (const auto& e : expected_table()) {
    const Command* c = dispatcher.find(e.name);
    if (c == nullptr) continue;
    ++present;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(c->kind, e.kind);
    ASSERT_EQ(c->args.size(), e.args.size());
    for (size_t i = 0; i < e.args.size(); ++i) {
      EXPECT_EQ(c->args[i].key, e.args[i].key);
      // Where the owning subsystem decides the type, it also decides whether the key may be absent.
      if (e.args[i].type) {
        EXPECT_EQ(c->args[i].type, *e.args[i].type) << e.args[i].key;
        EXPECT_EQ(c->args[i].optional, e.args[i].optional) << e.args[i].key;
      }
    }
  }
  std::cout << present << " of " << expected_table().size() << " commands installed\n";
  EXPECT_GE(present, 7u);  // the core's own
}

}  // namespace
}  // namespace tidemark::core
