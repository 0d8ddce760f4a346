// The core's commands, called through the dispatcher as a page calls them.
#include <gtest/gtest.h>

#include <cfloat>
#include <thread>

#include "core/files.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "core_fixture.h"

namespace tidemark::core::testing {
namespace {

// A built-in scene table standing in for the wallpaper engine's.
json builtin_table() {
  // L picks the text for the language in use at the moment of the call. The table is therefore
  // built anew each time, and a call after a language change gives the new name.
  const char* name = L("Liquid silk", "Seda líquida", "Soie liquide");
  return json::array({Item{"builtin-seda", name, "scene", "scenes/seda.html", std::nullopt, true, 0,
                           "linear-gradient(#000,#fff)", 0}});
}

class Commands : public CoreTest {
 protected:
  // The hooks are set in the constructor because start() already fills the library from
  // builtin_items.
  Commands() {
    app_.hooks.builtin_items = builtin_table;
    // Only the name is replaced, inside the existing item, so its other members survive a change
    // of language.
    app_.hooks.refresh_builtin_items = [](App& app) {
      for (auto& item : app.state->library) {
        if (item.builtin && item.id == "builtin-seda") item.name = builtin_table()[0]["name"];
      }
    };
    app_.hooks.recompute_states = [this](App&) { ++recomputes_; };
  }
  // Tests start from the stored configuration and alter single members, so that those members are
  // the only difference set_config sees.
  json config_json() { return json(stored_config()); }
  Result<json> set_config(json config) {
    return call("set_config", json{{"config", std::move(config)}});
  }

  // Atomic because commands can run on several threads at once, as the concurrency test below
  // makes them do.
  std::atomic<int> recomputes_{0};
};

TEST_F(Commands, GetStateAnswersTheSnapshot) {
  start();
  auto r = call("get_state");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["library"].size(), 1u);
  EXPECT_EQ((*r)["library"][0]["id"], "builtin-seda");
  // Comparing the dumped text is stricter than comparing values, as the order of members and the
  // form of numbers count too.
  EXPECT_EQ((*r)["config"].dump(), serialize_config(default_config()));
  EXPECT_EQ((*r)["monitors"][0]["name"], "Display 1");
  EXPECT_EQ((*r)["monitors"][0]["primary"], true);
  EXPECT_EQ((*r)["statuses"].dump(), R"([{"playing":false,"reason":"empty","visible":100}])");
  EXPECT_EQ((*r)["platform"], "macos");
}

TEST_F(Commands, DispatcherEdgeCases) {
  start();
  // Names must match exactly: a capital letter, a trailing space or a missing last letter each
  // make a command unknown, and the error repeats the name as it was sent.
  for (const char* name : {"Get_state", "get_state ", "get_stat"}) {
    auto r = call(name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("Command ") + name + " not found");
  }
  // Extra members change nothing.
  EXPECT_TRUE(call("get_state", json{{"extra", 1}}));
  // A bad argument of an asynchronous command is rejected by its task.
  auto missing = call("set_config", json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `config` for command `set_config`: command set_config missing required "
            "key config");
  auto bytes = call("set_lang", Bytes{"es"});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(
      bytes.error(),
      "invalid args `lang` for command `set_lang`: command set_lang expected a value for key lang "
      "but the IPC call used a bytes payload");
  for (json bad : {json(nullptr), json(3), json::array({"es"})}) {
    auto r = call("set_lang", json{{"lang", bad}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("invalid args `lang` for command `set_lang`: ")) << r.error();
  }
  // None of the rejected calls above got as far as changing the language.
  EXPECT_EQ(call("get_lang").value(), "en");
}

TEST_F(Commands, TogglePauseTwice) {
  start();
  // The answer is the new state, not the old one. Each call saves, announces and recomputes once,
  // hence two events and two recomputations at the end.
  EXPECT_EQ(call("toggle_pause").value(), true);
  EXPECT_EQ(json::parse(read_file(data_dir_ / "config.json"))["pausedAll"], true);
  EXPECT_EQ(call("toggle_pause").value(), false);
  EXPECT_FALSE(stored_config().pausedAll);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"farrow:config", "farrow:config"}));
  EXPECT_EQ(events_.recorded()[0].payload["pausedAll"], true);
  EXPECT_EQ(recomputes_, 2);
}

TEST_F(Commands, ToggleWinTaskbarFlipsSavesAndAnnounces) {
  int inits = 0;
  app_.hooks.dock_runtime_init = [&](App&) { ++inits; };
  start();
  // Counting begins again after start(), so only what the command itself triggers is checked.
  inits = 0;
  EXPECT_EQ(call("toggle_win_taskbar").value(), true);
  EXPECT_EQ(json::parse(read_file(data_dir_ / "config.json"))["hideTaskbar"], true);
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(event_names(), std::vector<std::string>{"farrow:config"});
}

// Settings that have commands of their own are ignored when they arrive inside a whole
// configuration. A page holding an outdated copy can therefore change "sound" without undoing the
// favorites, Dock pins or language set meanwhile.
TEST_F(Commands, SetConfigKeepsTheSingleKeySettings) {
  Config stored;
  stored.assignments = {{"0", "builtin-seda"}};
  stored.favorites = {"builtin-seda"};
  stored.taskbar = "dark";
  stored.taskbarColor = "#010203";
  stored.dockPinned = {"finder"};
  stored.dockSeeded = true;
  stored.desktopMacIcons = true;
  stored.widgetLayout = {WidgetItem{"w", "clock", 1, 2, "s", std::nullopt, std::nullopt}};
  stored.widgets = {"clock"};
  stored.widgetsGrid = false;
  stored.lang = "en";
  write_file(data_dir_ / "config.json", pretty_config(stored));
  start();

  json incoming = json(default_config());
  incoming["assignments"] = {{"0", "other"}, {"5", "x"}};
  incoming["favorites"] = json::array();
  incoming["taskbar"] = "color";
  incoming["taskbarColor"] = "#ffffff";
  incoming["dockPinned"] = json::array({"mail"});
  incoming["dockSeeded"] = false;
  incoming["desktopMacIcons"] = false;
  incoming["widgetLayout"] = json::array();
  incoming["widgets"] = json::array({"notes", "music"});
  incoming["widgetsGrid"] = true;
  incoming["lang"] = "es";
  incoming["sound"] = true;
  auto r = set_config(incoming);
  ASSERT_TRUE(r) << r.error();

  // Of all the members sent, only "sound" may get through. The same expectation is then held
  // against the memory, the reply and the file.
  Config expected = stored;
  expected.sound = true;
  EXPECT_EQ(stored_config(), expected);
  EXPECT_EQ(r->dump(), serialize_config(expected));
  EXPECT_EQ(*read_config(read_file(data_dir_ / "config.json")), expected);
  EXPECT_EQ(ui_language(), Lang::En);
}

// Numbers outside a range move to its nearer end: sceneFps 10 becomes 15 and 1000 becomes 144. A
// Dock position is matched exactly, so "Left" with a capital falls back to "bottom". 1e39 does not
// fit in a float, yet has to end at the upper limit like any other large number.
TEST_F(Commands, SetConfigClampsEachRangedValue) {
  start();
  const struct {
    const char* key;
    json sent;
    json stored;
  } cases[] = {
      {"sceneFps", 10, 15},
      {"sceneFps", 1000, 144},
      {"dockSize", 0, 24},
      {"dockSize", 500, 96},
      {"dockMag", 3, 2.4},
      {"dockMag", 1, 1.1},
      {"dockMag", 1e300, 2.4},
      {"volume", -1, 0.0},
      {"volume", 1e39, 1.0},
      {"glassLevel", -1e300, 0.0},
      {"glassLevel", 7, 1.0},
      {"rotateMinutes", 0, 1},
      {"rotateMinutes", 5000, 1440},
      {"dockPosition", "top", "bottom"},
      {"dockPosition", "Left", "bottom"},
      {"dockPosition", "right", "right"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.sent.dump());
    json incoming = config_json();
    incoming[c.key] = c.sent;
    auto r = set_config(incoming);
    ASSERT_TRUE(r) << r.error();
    // The dumps also tell 1 from 1.0, which an ordinary JSON comparison treats as equal.
    EXPECT_EQ((*r)[c.key].dump(), c.stored.dump());
    // The written file always reads back, with the same value.
    auto saved = read_config(read_file(data_dir_ / "config.json"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(json(*saved)[c.key].dump(), c.stored.dump());
  }
}

TEST_F(Commands, SetConfigRejectsBadValuesUnchanged) {
  start();
  std::string before = read_file(data_dir_ / "config.json");  // not written yet: empty
  // Wrong types are refused and not clamped. A dockSize of 0 would become 24, but -3 and 40.5 are
  // turned down, as is a widget whose x is text.
  for (json bad :
       {json(nullptr), json("{}"), json::array(), json{{"sound", nullptr}}, json{{"dockSize", -3}},
        json{{"dockSize", 40.5}}, json{{"widgetLayout", {{{"x", "1"}}}}}}) {
    SCOPED_TRACE(bad.dump());
    auto r = set_config(bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("invalid args `config` for command `set_config`: "))
        << r.error();
  }
  EXPECT_EQ(stored_config(), default_config());
  EXPECT_EQ(read_file(data_dir_ / "config.json"), before);
  EXPECT_TRUE(events_.recorded().empty());
}

TEST_F(Commands, SetConfigStoresNoSettingsLargerThanTheNextStartReads) {
  start();
  ASSERT_TRUE(set_config(config_json()));
  const std::string before = read_file(data_dir_ / "config.json");
  // A city name that brings config.json to exactly the size the start reads, and one byte more.
  const size_t room = kMaxConfigBytes - pretty_config(stored_config()).size();
  json incoming = config_json();
  incoming["weatherCity"] = std::string(room + 1, 'x');
  auto refused = set_config(incoming);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `config` for command `set_config`: "))
      << refused.error().substr(0, 200);
  // The message has to stay short, so it cannot quote the huge value it refuses.
  EXPECT_LT(refused.error().size(), 200u);
  EXPECT_EQ(stored_config().weatherCity, "");
  EXPECT_EQ(read_file(data_dir_ / "config.json"), before);

  incoming["weatherCity"] = std::string(room, 'x');
  ASSERT_TRUE(set_config(incoming));
  EXPECT_EQ(fs::file_size(data_dir_ / "config.json"), kMaxConfigBytes);
  // The same limit is used for reading, which shows that it includes the last byte: a file of
  // exactly kMaxConfigBytes still loads.
  auto text = read_text_file(data_dir_ / "config.json", kMaxConfigBytes);
  ASSERT_TRUE(text);
  EXPECT_EQ(read_config(*text).value().weatherCity.size(), room);
}

TEST_F(Commands, SetConfigUnchangedSavesAnnouncesAndRecomputesOnly) {
  std::vector<std::string> calls;
  app_.hooks.create_isla_window = [&](App&) {
    calls.push_back("isla");
    return ok();
  };
  app_.hooks.dock_runtime_init = [&](App&) { calls.push_back("dock_init"); };
  start();
  // start() may call these hooks itself, so its calls are dropped before the command is tried.
  calls.clear();
  auto state = call("get_state").value();
  auto r = set_config(state["config"]);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(fs::exists(data_dir_ / "config.json"));
  EXPECT_EQ(event_names(), std::vector<std::string>{"farrow:config"});
  EXPECT_EQ(recomputes_, 1);
}

// The hooks only note their names, so one list shows both which of them ran and in what order. It
// pins repeats as well: the isla style and the Dock's init each appear twice for this set of
// changes.
TEST_F(Commands, SetConfigAppliesChangesInOrder) {
  std::vector<std::string> calls;
  auto note = [&](const char* what) { return [&calls, what](App&) { calls.push_back(what); }; };
  auto note_ok = [&](const char* what) {
    return [&calls, what](App&) {
      calls.push_back(what);
      return ok();
    };
  };
  auto& h = app_.hooks;
  h.create_isla_window = note_ok("isla on");
  h.close_isla_window = note("isla off");
  h.set_launch_agent = [&](App&, bool on) {
    calls.push_back(on ? "agent on" : "agent off");
    return ok();
  };
  h.set_tray_autostart_check = [&](App&, bool on) {
    calls.push_back(on ? "check on" : "check off");
  };
  h.emit_isla_style = note("isla style");
  h.set_clip_history = [&](App&, bool on) { calls.push_back(on ? "clip on" : "clip off"); };
  h.open_dock_window = note_ok("dock on");
  h.close_dock_window = note("dock off");
  h.open_menubar_window = note_ok("menubar on");
  h.close_menubar_window = note("menubar off");
  h.open_control_window = note_ok("control on");
  h.close_control_window = note("control off");
  h.dock_runtime_init = note("dock init");
  h.place_dock_window = [&](App&) -> Status {
    // Placing the Dock fails on purpose. The command must still succeed and go on to the refresh,
    // which comes after it in the expected list.
    calls.push_back("dock place");
    return fail("no Dock window");
  };
  h.refresh_dock = note("dock refresh");
  start();
  calls.clear();

  json c = config_json();
  c["isla"] = false;
  c["autostart"] = true;
  c["islaSides"] = false;
  c["clipHistory"] = true;
  c["islaStyle"] = "pill";
  c["dock"] = true;
  c["menuBar"] = true;
  c["controlCenter"] = true;
  c["dockPosition"] = "left";
  ASSERT_TRUE(set_config(c));
  EXPECT_EQ(calls,
            (std::vector<std::string>{"isla off", "agent on", "check on", "isla style", "clip on",
                                      "isla style", "dock on", "menubar on", "control on",
                                      "dock init", "dock init", "dock place", "dock refresh"}));
  // `c` still holds everything stored by the first call, so only the two members changed next
  // differ, and one of them calls no hook.
  calls.clear();
  c["dockTint"] = "dark";
  c["islaFsHide"] = true;  // read by the watchers; nothing to call
  ASSERT_TRUE(set_config(c));
  EXPECT_EQ(calls, std::vector<std::string>{"dock refresh"});
}

// The login item is written before the setting is accepted. When that fails, the stored value
// stays false, the tray's check mark is not touched, and nothing is announced or recomputed.
TEST_F(Commands, SetConfigKeepsAutostartWhenTheLoginItemCannotBeWritten) {
  app_.hooks.set_launch_agent = [](App&, bool) -> Status {
    return fail("login item not writable");
  };
  bool checked = false;
  app_.hooks.set_tray_autostart_check = [&](App&, bool) { checked = true; };
  start();
  json c = config_json();
  c["autostart"] = true;
  auto r = set_config(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "login item not writable");
  EXPECT_FALSE(stored_config().autostart);
  EXPECT_EQ(json::parse(read_file(data_dir_ / "config.json"))["autostart"], false);
  EXPECT_FALSE(checked);
  EXPECT_TRUE(events_.recorded().empty());
  EXPECT_EQ(recomputes_, 0);
}

TEST_F(Commands, ConcurrentSetConfigCallsApplyOneAfterAnother) {
  // Each call sees the configuration the previous one stored, so every switch of the Dock opens
  // or closes exactly once and the announcements end with the stored configuration.
  std::atomic<int> opened{0}, closed{0};
  app_.hooks.open_dock_window = [&](App&) {
    // The pause keeps each opening under way for a while, so that calls not waiting for one
    // another would overlap and be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++opened;
    return ok();
  };
  app_.hooks.close_dock_window = [&](App&) { ++closed; };
  start();
  constexpr int kCalls = 40;
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([this, i] {
      json c = json(default_config());
      c["dock"] = i % 2 == 0;
      // The sizes run from 30 to 69, inside the allowed range of 24 to 96, so each call stores a
      // different value and the last one can be recognized.
      c["dockSize"] = 30 + i;
      ASSERT_TRUE(set_config(c));
    });
  }
  for (auto& t : threads) t.join();
  Config last = stored_config();
  auto recorded = events_.recorded();
  ASSERT_EQ(recorded.size(), static_cast<size_t>(kCalls));
  EXPECT_EQ(recorded.back().payload.dump(), serialize_config(last));
  EXPECT_EQ(*read_config(read_file(data_dir_ / "config.json")), last);
  // Opening and closing alternate with what was stored: opens - closes is the final state.
  EXPECT_EQ(opened - closed, last.dock ? 1 : 0);
}

TEST_F(Commands, SetLangStoresResolvesAndAnnounces) {
  start();
  auto r = call("set_lang", json{{"lang", "es"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "es");
  EXPECT_EQ(ui_language(), Lang::Es);
  EXPECT_EQ(call("get_lang").value(), "es");
  EXPECT_EQ(stored_config().lang, "es");
  // The library's built-in name has to change with the language, which happens through the refresh
  // hook set in the fixture.
  EXPECT_EQ(call("get_state").value()["library"][0]["name"], "Seda líquida");
  EXPECT_EQ(json::parse(read_file(data_dir_ / "config.json"))["lang"], "es");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"farrow:config", "farrow:lang"}));
  EXPECT_EQ(events_.recorded()[1].payload, "es");

  // Anything but the three codes is stored as the empty text and follows the system.
  ::setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(call("set_lang", json{{"lang", "ES"}}).value(), "fr");
  EXPECT_EQ(stored_config().lang, "");
  EXPECT_EQ(call("get_lang").value(), "fr");
}

TEST_F(Commands, ClosingTheSettingsWindowHidesIt) {
  start();
  // True means that the request was dealt with here and the window must not be destroyed. It is
  // hidden instead, so it can be shown again later; for other windows the answer is false and they
  // close as usual.
  EXPECT_TRUE(on_window_event(app_, {platform::WindowEventKind::CloseRequested, "main", {}}));
  ASSERT_TRUE(shell_.has_window("main"));
  EXPECT_FALSE(shell_.window_info("main")->visible);
  EXPECT_FALSE(on_window_event(app_, {platform::WindowEventKind::CloseRequested, "isla", {}}));
  // Reopening brings the settings window back only when no window is visible, which is why the
  // first call leaves it hidden.
  on_reopen(app_, /*any_window_visible=*/true);
  EXPECT_FALSE(shell_.window_info("main")->visible);
  on_reopen(app_, false);
  EXPECT_TRUE(shell_.window_info("main")->visible);
  show_settings_view(app_);
  ASSERT_FALSE(events_.recorded().empty());
  EXPECT_EQ(events_.recorded().back().target, "main");
  EXPECT_EQ(events_.recorded().back().name, "farrow:goto");
  EXPECT_EQ(events_.recorded().back().payload, "settings");
}

TEST_F(Commands, ExitCleanUpClosesWallpaperWindowsAfterTheHooks) {
  std::vector<std::string> order;
  app_.hooks.on_final_exit.push_back([&](App&) { order.push_back("icons"); });
  // A hook that throws must not keep the later steps from running: "adapter" still follows
  // "icons".
  app_.hooks.on_final_exit.push_back([&](App&) { throw std::runtime_error("keep-awake failed"); });
  app_.hooks.stop_media_adapter = [&](App&) { order.push_back("adapter"); };
  start();
  ASSERT_TRUE(shell_.create_window({.label = "wall-0"}));
  ASSERT_TRUE(shell_.create_window({.label = "wall-1"}));
  ASSERT_TRUE(shell_.create_window({.label = "isla"}));
  on_exit(app_, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"icons", "adapter"}));
  // Only the windows labelled "wall-" are closed here; the other two are still there after the
  // clean-up.
  EXPECT_EQ(shell_.window_labels(), (std::vector<std::string>{"isla", "main"}));
}

}  // namespace
}  // namespace tidemark::core::testing
