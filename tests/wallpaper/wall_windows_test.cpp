/*
 * Runs the wallpaper commands as a page would and checks that three things agree afterwards: the
 * assignments saved in config.json, the wall-N windows of the fake shell, and the farrow events. A
 * display's index is both its key in the assignments and the number in its window's label. A
 * change is saved first and the window acted on second, so some tests place a failure or a second
 * change between the two steps. The last test covers the parsing of display keys without an
 * engine.
 */
#include "wallpaper/wall_windows.h"

#include <gtest/gtest.h>

#include "wall_fixture.h"
#include "wallpaper/edits.h"

namespace tidemark::wallpaper {
namespace {

using testing::read_file;
using testing::WallTest;

class WallWindowsTest : public WallTest {
 protected:
  // Parses what is on disk and not the state in memory, so a change that was applied but not saved
  // shows up.
  json stored_config() { return json::parse(read_file(data_dir_ / "config.json")); }
};

TEST_F(WallWindowsTest, SetWallpaperOpensADesktopWindowAndLoadsTheItem) {
  // The second display lies 200 above the first and has scale 2, so a lost sign, or a scale
  // applied to the rectangle (5120 or 1280 wide), would show in the checks below.
  set_displays({{0, 0, 1920, 1080, 1.0}, {1920, -200, 2560, 1440, 2.0}});
  auto r = call("set_wallpaper", {{"monitor", 1}, {"id", "builtin-seda"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());

  const auto* w = shell_.window("wall-1");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->spec.url, "wall.html");
  EXPECT_EQ(w->spec.title, "Tidemark fondo");
  EXPECT_FALSE(w->spec.decorations);
  // A wallpaper must not take the focus or the clicks meant for the desktop, hence this flag and
  // the click-through check below.
  EXPECT_FALSE(w->spec.focus);
  EXPECT_FALSE(w->spec.resizable);
  EXPECT_EQ(w->info.level, platform::WindowLevel::Desktop);
  EXPECT_TRUE(w->info.click_through);
  EXPECT_TRUE(w->info.visible);
  EXPECT_FALSE(w->info.focused);
  EXPECT_FALSE(w->shadow);
  EXPECT_EQ(w->info.rect.x, 1920);
  EXPECT_EQ(w->info.rect.y, -200);
  EXPECT_EQ(w->info.rect.w, 2560);
  EXPECT_EQ(w->info.rect.h, 1440);
  EXPECT_FALSE(shell_.has_window("wall-0"));

  auto loads = events_named("farrow:load");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].target, "wall-1");
  EXPECT_EQ(loads[0].payload["label"], "wall-1");
  EXPECT_EQ(loads[0].payload["item"]["id"], "builtin-seda");
  EXPECT_EQ(loads[0].payload["item"]["src"], "scenes/seda.html");

  // The new window learns at once that it plays.
  auto states = events_named("farrow:state");
  ASSERT_EQ(states.size(), 1u);
  // Comparing the dumped text also fixes the order of the keys.
  EXPECT_EQ(states[0].payload.dump(), R"({"label":"wall-1","playing":true})");
  EXPECT_EQ(stored_config()["assignments"], json({{"1", "builtin-seda"}}));
}

TEST_F(WallWindowsTest, ReassigningKeepsOneWindowAndSendsTwoLoads) {
  ASSERT_TRUE(call("set_wallpaper", {{"monitor", 0}, {"id", "builtin-seda"}}));
  ASSERT_TRUE(call("set_wallpaper", {{"monitor", 0}, {"id", "builtin-aurora"}}));
  int walls = 0;
  for (const auto& label : shell_.window_labels()) walls += label.starts_with("wall-");
  EXPECT_EQ(walls, 1);
  auto loads = events_named("farrow:load");
  ASSERT_EQ(loads.size(), 2u);
  // Events were not cleared between the calls, so entry 0 is the first load and entry 1 the
  // reassignment.
  EXPECT_EQ(loads[1].payload["item"]["id"], "builtin-aurora");
  EXPECT_EQ(stored_config()["assignments"]["0"], "builtin-aurora");
  // Still playing: no second state event.
  EXPECT_EQ(events_named("farrow:state").size(), 1u);
}

TEST_F(WallWindowsTest, UnknownItemChangesNothing) {
  core::set_ui_language(core::Lang::Es);
  // Ids match by exact case, so this one is unknown although builtin-seda exists.
  auto r = call("set_wallpaper", {{"monitor", 0}, {"id", "BUILTIN-SEDA"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Ese fondo ya no existe");
  EXPECT_FALSE(shell_.has_window("wall-0"));
  // Nothing was saved before, so the absent file shows that the id is refused ahead of the save.
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "config.json"));
  EXPECT_TRUE(events_.recorded().empty());
}

TEST_F(WallWindowsTest, DisplayBeyondTheListStoresNothing) {
  ASSERT_TRUE(call("set_wallpaper", {{"monitor", 0}, {"id", "builtin-seda"}}));
  const std::string saved = read_file(data_dir_ / "config.json");
  events_.clear_recorded();
  core::set_ui_language(core::Lang::Fr);
  // With one display, 0 is the only valid index. UINT64_MAX fits the unsigned argument and must
  // get the same answer, not wrap round to a small index.
  for (json monitor : {json(3), json(7), json(32767), json(UINT64_MAX)}) {
    auto r = call("set_wallpaper", {{"monitor", monitor}, {"id", "builtin-aurora"}});
    ASSERT_FALSE(r) << monitor;
    EXPECT_EQ(r.error(), "Écran introuvable");
  }
  EXPECT_EQ(read_file(data_dir_ / "config.json"), saved);
  EXPECT_EQ(stored_config()["assignments"], json({{"0", "builtin-seda"}}));
  EXPECT_TRUE(events_named("farrow:load").empty());
  EXPECT_FALSE(shell_.has_window("wall-3"));
  EXPECT_FALSE(shell_.has_window("wall-7"));
}

TEST_F(WallWindowsTest, WindowBuildFailureIsTheAnswer) {
  // The failure strikes at the window step, after the save, so the error is answered while the
  // assignment stays stored.
  shell_.fail_next_create("no web view");
  auto r = call("set_wallpaper", {{"monitor", 0}, {"id", "builtin-seda"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no web view");
  EXPECT_EQ(stored_config()["assignments"]["0"], "builtin-seda");
}

TEST_F(WallWindowsTest, ClearClosesTheWindowAndRecomputes) {
  ASSERT_TRUE(call("set_wallpaper", {{"monitor", 0}, {"id", "builtin-seda"}}));
  events_.clear_recorded();
  auto r = call("clear_wallpaper", {{"monitor", 0}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_FALSE(shell_.has_window("wall-0"));
  EXPECT_EQ(stored_config()["assignments"], json::object());
  EXPECT_EQ(statuses()[0].reason, "empty");
  EXPECT_EQ(events_named("farrow:status").size(), 1u);

  // Without an assignment: still null, still saved.
  std::filesystem::remove(data_dir_ / "config.json");
  // Display 5 is not in the list. Clearing accepts it and writes the file again, where
  // set_wallpaper would refuse the index.
  r = call("clear_wallpaper", {{"monitor", 5}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::filesystem::exists(data_dir_ / "config.json"));
}

// A second change of display 0 made between a first change's save and its window action: the
// display ends up showing what is saved, whichever action ran last.
TEST_F(WallWindowsTest, TheWindowFollowsTheLastSaveWhateverCameInBetween) {
  using Step = std::function<void(const std::function<void()>&)>;
  // A Step passes `gap` on to the engine call, which runs it between its save and its window
  // action. The id is captured by value because the lambda runs after set() has returned.
  auto set = [this](std::string id) -> Step {
    return [this, id](const std::function<void()>& gap) {
      ASSERT_TRUE(set_wallpaper(*engine_, 0, id, gap));
    };
  };
  Step clear = [this](const std::function<void()>& gap) { clear_wallpaper(*engine_, 0, gap); };
  Step remove = [this](const std::function<void()>& gap) {
    ASSERT_TRUE(remove_item(*engine_, "w1", gap));
  };
  struct Case {
    const char* what;
    Step first;
    Step between;
    // nullopt means that no assignment, and so no window, may remain.
    std::optional<std::string> saved;
  } cases[] = {
      {"removal, then a new wallpaper", remove, set("builtin-seda"), "builtin-seda"},
      {"clearing, then a new wallpaper", clear, set("builtin-seda"), "builtin-seda"},
      {"a new wallpaper, then clearing", set("builtin-seda"), clear, std::nullopt},
      {"two new wallpapers", set("builtin-seda"), set("builtin-aurora"), "builtin-aurora"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Display 0 shows an imported item.
    auto file = data_dir_ / "library" / "w1.png";
    testing::write_file(file, "png");
    with_state([&](core::AppState& s) {
      // A removal case takes w1 out of the library, so it is added again only when absent, which
      // avoids a duplicate.
      if (core::find_item(s.library, "w1")) return;
      core::Item item;
      item.id = "w1";
      item.name = "Item w1";
      item.kind = "image";
      // emplace returns a reference to the new string, so src and thumb get the same path.
      item.src = item.thumb.emplace(file.string());
      s.library.push_back(item);
    });
    ASSERT_TRUE(call("set_wallpaper", {{"monitor", 0}, {"id", "w1"}}));
    events_.clear_recorded();

    // The second change runs whole inside the first one's gap. For "clearing, then a new
    // wallpaper" the clearing is saved, builtin-seda is saved and shown, and then the clearing's
    // own window action runs last and must leave the window open.
    c.first([&] { c.between({}); });
    // Runs what is still queued on the fake main loop, so the checks see the settled state.
    shell_.pump();

    EXPECT_EQ(saved_assignment(app_, 0), c.saved);
    EXPECT_EQ(shell_.has_window("wall-0"), c.saved.has_value());
    auto loads = events_named("farrow:load");
    if (c.saved) {
      ASSERT_FALSE(loads.empty());
      EXPECT_EQ(loads.back().target, "wall-0");
      EXPECT_EQ(loads.back().payload["item"]["id"], *c.saved);
    } else {
      // The first change reaches its window action after the clearing was saved, so it must find
      // no assignment and load nothing.
      EXPECT_TRUE(loads.empty());
    }
  }
}

TEST_F(WallWindowsTest, ArgumentsAreCheckedBeforeTheCommandRuns) {
  // A negative index, a missing id, a number sent as text and a missing label are each refused;
  // text is not converted to a number.
  EXPECT_FALSE(call("set_wallpaper", {{"monitor", -1}, {"id", "builtin-seda"}}));
  EXPECT_FALSE(call("set_wallpaper", {{"monitor", 0}}));
  EXPECT_FALSE(call("clear_wallpaper", {{"monitor", "0"}}));
  EXPECT_FALSE(call("wall_ready", json::object()));
  EXPECT_FALSE(shell_.has_window("wall-0"));
}

TEST_F(WallWindowsTest, WallReadyAnswersTheDisplaysInitialState) {
  with_state([](core::AppState& s) {
    // Display 2 has an assignment but is not in the display list, which separates the two sources
    // that wall_ready draws on.
    s.config.assignments = {{"0", "builtin-aurora"}, {"2", "builtin-ciudad"}};
    s.config.volume = 0.25f;
  });
  // The assignments were written straight into the state, so the statuses have to be brought up to
  // date before `playing` is asked for.
  engine_->recompute();

  auto r = call("wall_ready", {{"label", "wall-0"}}, "wall-0");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("item")["id"], "builtin-aurora");
  EXPECT_EQ(r->at("playing"), true);
  // 0.25 is exact both as float and as double, so the comparison holds after conversion; 0.3f
  // would differ.
  EXPECT_EQ(r->at("config")["volume"], 0.25);
  EXPECT_EQ(r->at("primary"), true);
  std::vector<std::string> keys;
  for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"item", "playing", "config", "primary"}));

  struct Row {
    const char* label;
    const char* item;  // nullptr: none
    bool primary;
  };
  // "main" has no display number and is answered as display 0. A repeated wall- prefix is dropped,
  // so wall-wall-2 means display 2, and wall-7 has no assignment and gets a null item.
  for (auto [label, item, primary] :
       {Row{"wall-2", "builtin-ciudad", false}, Row{"main", "builtin-aurora", true},
        Row{"wall-wall-2", "builtin-ciudad", false}, Row{"wall-7", nullptr, false}}) {
    auto a = call("wall_ready", {{"label", label}});
    ASSERT_TRUE(a) << label;
    if (item) {
      EXPECT_EQ(a->at("item")["id"], item) << label;
    } else {
      EXPECT_TRUE(a->at("item").is_null()) << label;
    }
    EXPECT_EQ(a->at("primary"), primary) << label;
    if (std::string(label) != "main") {
      EXPECT_EQ(a->at("playing"), false) << label;
    }
  }
}

TEST(DisplayKeys, ParseAsUnsignedDecimal) {
  struct Row {
    const char* key;
    std::optional<uint64_t> index;
  };
  // One leading plus and leading zeros are accepted. Twenty nines exceed the 64-bit maximum,
  // 18446744073709551615, and give no index instead of a wrapped one.
  for (auto [key, index] :
       {Row{"0", 0}, Row{"12", 12}, Row{"+1", 1}, Row{"007", 7}, Row{"", std::nullopt},
        Row{"+", std::nullopt}, Row{"-", std::nullopt}, Row{"-1", std::nullopt},
        Row{"x1", std::nullopt}, Row{"1 ", std::nullopt}, Row{"++1", std::nullopt},
        Row{"99999999999999999999", std::nullopt}}) {
    EXPECT_EQ(parse_display_key(key), index) << key;
  }
  std::map<std::string, std::string> assignments = {
      {"0", "a"}, {"+1", "a"}, {"x1", "a"}, {"2", "b"}, {"3", "a"}};
  // The map sorts its keys as text and '+' comes before the digits, so "+1" yields 1 ahead of 0
  // and 3. "x1" also shows "a" but is no number and is skipped.
  EXPECT_EQ(displays_showing(assignments, "a"), (std::vector<uint64_t>{1, 0, 3}));
}

}  // namespace
}  // namespace tidemark::wallpaper
