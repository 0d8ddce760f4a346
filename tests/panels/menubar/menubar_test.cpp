// The menu bar: placement and edge zone, its hit test, and the commands' fixed answers.
#include <fstream>

#include "core/state.h"
#include "panels/menubar/menubar.h"
#include "panels/panel_fixture.h"

namespace tidemark::menubar {
namespace {

using namespace std::chrono_literals;
using panels::testing::PanelTest;

// Runs the menu bar panel against a fake shell and checks its window, its events and its command
// answers. Tests set the displays, the pointer and the windows on screen, then step the panel with
// passes(), and read what it decided from the recorded events and the fake window. The panel reads
// the same now_ that passes() moves, so a delay is an exact count of 50 ms steps. Tests that need
// the window open it first with turn_on() or open(); the others get by with commands or over().
class MenubarTest : public PanelTest {
 protected:
  MenubarTest() {
    // The lambda reads now_ at each call, so the panel sees every later advance() without being
    // installed again.
    panel_ = install_menubar(app_, [this] { return now_; });
  }
  void turn_on() {
    {
      // The lock lives only in this inner block, so it is released before open() runs.
      auto lock = app_.state->lock();
      app_.state->config.menuBar = true;
    }
    ASSERT_TRUE(panel_->open().has_value());
  }
  // One pass is 50 ms, so passes(8) covers 400 ms in eight looks. The clock moves before tick(),
  // so the first look already comes 50 ms after the call.
  void passes(int n) {
    for (int i = 0; i < n; ++i) {
      advance(50ms);
      panel_->tick();
      shell_.pump();
    }
  }
  // Keeps the whole history in the order sent, so a test can check the latest state and also that
  // a state was not sent twice.
  std::vector<bool> sent_visible() {
    std::vector<bool> out;
    for (auto& e : events_named("menubar:visible")) out.push_back(e.payload.get<bool>());
    return out;
  }
  void pointer(double x, double y) { shell_.fake_probes().set_pointer(platform::Point{x, y}); }
  // The flag is copied out under the lock, and the lock is gone on return, so callers hold nothing
  // when they run the next command.
  bool hide_taskbar() {
    auto lock = app_.state->lock();
    return app_.state->config.hideTaskbar;
  }
  std::shared_ptr<panels::TopPanel> panel_;
};

TEST_F(MenubarTest, PlacedAtTheTopLeftWithItsEdgeZone) {
  set_monitors({{"", 0, 0, 3024, 1964, 2.0, {}}});
  {
    auto lock = app_.state->lock();
    app_.state->config.menuBar = true;
  }
  ASSERT_TRUE(panel_->open().has_value());
  auto w = shell_.window("menubar");
  EXPECT_EQ(w->info.rect.x, 0);
  EXPECT_EQ(w->info.rect.y, 0);
  EXPECT_EQ(w->info.rect.w, 1640);
  EXPECT_EQ(w->spec.title, "Tidemark Menu");
  const auto spec = panel_->spec();
  const panels::Display d{0, 0, 3024, 1964, 2.0};
  // These points pin both limits of the zone: x 1052 is in and 1053 is out, y 6 is in and 7 is
  // out. A negative y is rejected as well, so "near the top" has a lower bound too.
  EXPECT_TRUE(panels::top_edge_zone(spec, d, 0, 6));
  EXPECT_TRUE(panels::top_edge_zone(spec, d, 1052, 0));
  EXPECT_FALSE(panels::top_edge_zone(spec, d, 1053, 0));
  EXPECT_FALSE(panels::top_edge_zone(spec, d, 10, 7));
  EXPECT_FALSE(panels::top_edge_zone(spec, d, 10, -3));  // on a display above
}

TEST_F(MenubarTest, FullScreenHidesAndADwellAtTheTopEdgeBringsItBack) {
  // The primary display with one display above it and one to its left.
  set_monitors({{"", 0, 0, 1920, 1080, 1.0, {}},
                {"", 0, -1080, 1920, 1080, 1.0, {}},
                {"", -1920, 0, 1920, 1080, 1.0, {}}});
  turn_on();
  ASSERT_TRUE(call("menubar_hit", {{"bar", {8, 6, 400, 30}}, {"drop", nullptr}}).has_value());
  pointer(900, 500);
  passes(2);
  // Two passes but one event: the state is sent when it changes, not on each look.
  EXPECT_EQ(sent_visible(), std::vector<bool>{true});
  // A window over the whole display: decided at the next probe pass, hidden at once.
  platform::OnscreenWindow full;
  full.bounds = {0, 0, 1920, 1080};
  full.pid = 1;
  shell_.fake_probes().set_windows({full});
  // Ten passes are 500 ms, enough to include the probe pass that notices the window.
  passes(10);
  EXPECT_EQ(sent_visible().back(), false);
  EXPECT_FALSE(visible("menubar"));
  // Resting on a neighbouring display next to this one's top edge opens nothing.
  for (auto [x, y] : {std::pair{100.0, -1.0}, {100.0, -1080.0}, {-1800.0, 0.0}, {-1.0, 0.0}}) {
    // Twenty passes are a full second, well over the 400 ms dwell, so a point wrongly taken as
    // this display's edge would show the bar. The last two points have y 0 and can be told apart
    // only by their x.
    pointer(x, y);
    passes(20);
    EXPECT_FALSE(visible("menubar")) << x << "," << y;
  }
  EXPECT_EQ(sent_visible().back(), false);
  // 400 ms at the top edge left of centre: shown and on top again.
  pointer(100, 0);
  // The first pass finds the pointer at the edge and starts the dwell. The eighth is 350 ms after
  // it and still too early; the ninth makes it 400 ms.
  passes(8);
  EXPECT_FALSE(visible("menubar"));
  passes(1);
  EXPECT_TRUE(visible("menubar"));
  EXPECT_EQ(sent_visible().back(), true);
  // 800 ms after the pointer left the edge it is hidden again.
  pointer(900, 500);
  // The time away counts from the last pass that saw the pointer at the edge: 15 passes make 750
  // ms, the sixteenth makes 800 ms.
  passes(15);
  EXPECT_TRUE(visible("menubar"));
  passes(1);
  EXPECT_FALSE(visible("menubar"));
  EXPECT_EQ(sent_visible().back(), false);
}

TEST_F(MenubarTest, BadInputGetsAShortErrorNamingTheKeyAndTheWatcherGoesOn) {
  turn_on();
  ASSERT_TRUE(call("menubar_hit", {{"bar", {8, 6, 400, 30}}, {"drop", nullptr}}).has_value());
  pointer(900, 500);
  passes(2);
  // The single "x" shifts the two-byte letters by one, so cutting this text after an even number
  // of bytes, such as 24, splits a letter.
  std::string big = "x";  // 1 MiB, its 25th byte inside a two-byte character
  while (big.size() < (1u << 20)) big += "é";
  json many = json::array(), many_bad = json::array();
  for (int i = 1; i <= 100000; ++i) many.push_back(i);
  // The one bad entry comes last, after 100000 good ones, so `pids` is named only if the list is
  // checked to its end, and before the "Windows only" answer.
  many_bad = many;
  many_bad.push_back(-1);
  struct Case {
    std::string command;
    json args;
    std::string want;  // "null": accepted with null; else a part of the error
  };
  // The first two rows are odd but well-formed: negative sizes, and numbers whose sums overflow to
  // infinity. They are accepted, so the watcher has to live with such a bar on the pass that
  // follows.
  const std::vector<Case> cases = {
      {"menubar_hit", {{"bar", {-8, -6, -400, -30}}, {"drop", nullptr}}, "null"},
      {"menubar_hit", {{"bar", {1e308, -1e308, 1e308, 1e308}}, {"drop", {0, 0, 1e308, 1}}}, "null"},
      {"menubar_hit", {{"drop", nullptr}}, "`bar`"},
      {"menubar_hit", {{"bar", {1, 2, 3}}, {"drop", nullptr}}, "`bar`"},
      {"menubar_hit", {{"bar", {1, 2, 3, 4, 5}}, {"drop", nullptr}}, "`bar`"},
      {"menubar_hit", {{"bar", {1, "2", 3, 4}}, {"drop", nullptr}}, "`bar`"},
      {"menubar_hit", {{"bar", {big, 2, 3, 4}}, {"drop", nullptr}}, "`bar`"},
      {"menubar_hit", {{"bar", big}, {"drop", nullptr}}, "`bar`"},
      {"menubar_hit", {{"bar", {1, 2, 3, 4}}, {"drop", {1, 2}}}, "`drop`"},
      {"menubar_hit", {{"bar", {1, 2, 3, 4}}, {"drop", big}}, "`drop`"},
      {"menubar_kill", json::object(), "`pids`"},
      {"menubar_kill", {{"pids", {-1}}}, "`pids`"},
      {"menubar_kill", {{"pids", {1, 2.5}}}, "`pids`"},
      {"menubar_kill", {{"pids", {1, big}}}, "`pids`"},
      {"menubar_kill", {{"pids", big}}, "`pids`"},
      {"menubar_kill", {{"pids", many}}, "Windows only"},
      {"menubar_kill", {{"pids", many_bad}}, "`pids`"},
      {"menubar_do", {{"action", big}}, "acción desconocida"},
      {"menubar_do", {{"action", -1}}, "`action`"},
      {"menubar_do", json::object(), "`action`"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto r = call(c.command, c.args);
    // One look after each call, so the watcher runs with whatever that call left behind.
    passes(1);
    if (c.want == "null") {
      EXPECT_TRUE(r.has_value() && r->is_null()) << i;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << i;
    EXPECT_NE(r.error().find(c.want), std::string::npos) << i << ": " << r.error().substr(0, 200);
    EXPECT_LT(r.error().size(), 200u) << i;
    // dump() throws on text that is not valid UTF-8, which is how a letter split by shortening
    // would show up.
    EXPECT_NO_THROW((void)json(r.error()).dump()) << i;  // never a cut character
  }
  // The watcher went on through all of it: a good bar is hovered again.
  ASSERT_TRUE(call("menubar_hit", {{"bar", {8, 6, 400, 30}}, {"drop", nullptr}}).has_value());
  // The pointer stood at 900,500 through the whole table, so the single hover event expected below
  // must come from this move.
  pointer(100, 20);
  passes(1);
  std::vector<bool> hovers;
  for (auto& e : events_named("menubar:hover")) hovers.push_back(e.payload.get<bool>());
  EXPECT_EQ(hovers, std::vector<bool>{true});
  EXPECT_FALSE(shell_.window("menubar")->info.click_through);
}

TEST_F(MenubarTest, TwoPixelsAboveTheBarStillCount) {
  // The window is never opened here: over() answers from the last reported rectangles and the
  // origin passed in.
  ASSERT_TRUE(call("menubar_hit", {{"bar", {8, 6, 400, 30}}, {"drop", nullptr}}).has_value());
  const panels::PanelOrigin o{0, 0, 1.0};
  // Top: (6 - 4)·1 - 2 = 0.
  EXPECT_TRUE(panel_->over(100, 0, o));
  EXPECT_FALSE(panel_->over(100, -1, o));
  // The bar ends at y 6 + 30 = 36, so 100 is well below it. The same point counts once a drop from
  // y 40 to 340 is reported.
  EXPECT_FALSE(panel_->over(100, 100, o));
  ASSERT_TRUE(
      call("menubar_hit", {{"bar", {8, 6, 400, 30}}, {"drop", {8, 40, 240, 300}}}).has_value());
  EXPECT_TRUE(panel_->over(100, 100, o));
}

TEST_F(MenubarTest, AppIsTheFileManagerWordInTheLanguage) {
  core::set_ui_language(core::Lang::Fr);
  // The exact text also fixes the key order; sorted keys would put "explorer" before "name".
  EXPECT_EQ(call("menubar_app")->dump(), R"({"name":"Explorateur","explorer":true})");
  EXPECT_EQ(call("menubar_apps").value(), json::array());
}

TEST_F(MenubarTest, KillNeverSignalsAProcess) {
  EXPECT_TRUE(call("menubar_kill", {{"pids", json::array()}})->is_null());
  EXPECT_EQ(call("menubar_kill", {{"pids", {1, 2}}}).error(), "Windows only");
  // The test's own process is a valid target, yet it gets the same refusal as any other number.
  EXPECT_EQ(call("menubar_kill", {{"pids", {::getpid()}}}).error(), "Windows only");
  // The last value does not fit in 32 bits (the limit is 4294967295) and must be refused, not
  // wrapped to some other number.
  for (const json& bad : {json::array({-1}), json::array({1.5}), json::array({"1"}), json(7),
                          json::array({5000000000})}) {
    auto r = call("menubar_kill", {{"pids", bad}});
    ASSERT_FALSE(r.has_value()) << bad.dump();
    EXPECT_NE(r.error().find("`pids`"), std::string::npos);
  }
}

TEST_F(MenubarTest, ActionMatrix) {
  struct Case {
    std::string action;
    std::string error;  // empty: null answer
  };
  // Names match whole and by case: "Copy" and "quit" are unknown, although "quitapp" is accepted.
  const std::vector<Case> cases = {
      {"saveas", ""},
      {"help", ""},
      {"closewin", ""},
      {"quitapp", ""},
      {"tasks", ""},
      {"f_trash", "Windows only"},
      {"lock", "Windows only"},
      {"forcequit", "Windows only"},
      {"about", "Windows only"},
      {"Copy", "acción desconocida"},
      {"", "acción desconocida"},
      {"quit", "acción desconocida"},
  };
  for (const auto& c : cases) {
    auto r = call("menubar_do", {{"action", c.action}});
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value() && r->is_null()) << c.action;
    } else {
      EXPECT_EQ(r.error(), c.error) << c.action;
    }
  }
  EXPECT_FALSE(shell_.exit_requested());  // "quitapp" does not quit the program
}

TEST_F(MenubarTest, TaskbarToggleTwiceRestoresWithTwoSaves) {
  const bool before = hide_taskbar();
  ASSERT_TRUE(call("menubar_do", {{"action", "tbtoggle"}}).has_value());
  EXPECT_NE(hide_taskbar(), before);
  ASSERT_TRUE(call("menubar_do", {{"action", "tbtoggle"}}).has_value());
  EXPECT_EQ(hide_taskbar(), before);
  // One config event for each toggle, so going back to the old value is announced too.
  EXPECT_EQ(events_named("farrow:config").size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(data_dir_ / "config.json"));
}

TEST_F(MenubarTest, TidemarkShowsTheMainWindow) {
  (void)shell_.hide("main");
  // The main window was hidden just before, so its being visible afterwards is due to this
  // command.
  ASSERT_TRUE(call("menubar_do", {{"action", "tidemark"}}).has_value());
  EXPECT_TRUE(visible("main"));
}

}  // namespace
}  // namespace tidemark::menubar
