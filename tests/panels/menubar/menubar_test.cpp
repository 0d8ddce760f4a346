// The menu bar: placement and edge zone, its hit test, and the commands' fixed answers.
#include <fstream>

#include "core/state.h"
#include "panels/menubar/menubar.h"
#include "panels/panel_fixture.h"

namespace tidemark::menubar {
namespace {

using namespace std::chrono_literals;
using panels::testing::PanelTest;

class MenubarTest : public PanelTest {
 protected:
  MenubarTest() {
    panel_ = install_menubar(app_, [this] { return now_; });
  }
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
  EXPECT_TRUE(panels::top_edge_zone(spec, d, 0, 6));
  EXPECT_TRUE(panels::top_edge_zone(spec, d, 1052, 0));
  EXPECT_FALSE(panels::top_edge_zone(spec, d, 1053, 0));
  EXPECT_FALSE(panels::top_edge_zone(spec, d, 10, 7));
  EXPECT_FALSE(panels::top_edge_zone(spec, d, 10, -3));  // on a display above
}

TEST_F(MenubarTest, TwoPixelsAboveTheBarStillCount) {
  ASSERT_TRUE(call("menubar_hit", {{"bar", {8, 6, 400, 30}}, {"drop", nullptr}}).has_value());
  const panels::PanelOrigin o{0, 0, 1.0};
  // Top: (6 - 4)·1 - 2 = 0.
  EXPECT_TRUE(panel_->over(100, 0, o));
  EXPECT_FALSE(panel_->over(100, -1, o));
  EXPECT_FALSE(panel_->over(100, 100, o));
  ASSERT_TRUE(
      call("menubar_hit", {{"bar", {8, 6, 400, 30}}, {"drop", {8, 40, 240, 300}}}).has_value());
  EXPECT_TRUE(panel_->over(100, 100, o));
}

TEST_F(MenubarTest, AppIsTheFileManagerWordInTheLanguage) {
  core::set_ui_language(core::Lang::Fr);
  EXPECT_EQ(call("menubar_app")->dump(), R"({"name":"Explorateur","explorer":true})");
  EXPECT_EQ(call("menubar_apps").value(), json::array());
}

TEST_F(MenubarTest, KillNeverSignalsAProcess) {
  EXPECT_TRUE(call("menubar_kill", {{"pids", json::array()}})->is_null());
  EXPECT_EQ(call("menubar_kill", {{"pids", {1, 2}}}).error(), "Windows only");
  EXPECT_EQ(call("menubar_kill", {{"pids", {::getpid()}}}).error(), "Windows only");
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
  EXPECT_EQ(events_named("farrow:config").size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(data_dir_ / "config.json"));
}

TEST_F(MenubarTest, TidemarkShowsTheMainWindow) {
  (void)shell_.hide("main");
  ASSERT_TRUE(call("menubar_do", {{"action", "tidemark"}}).has_value());
  EXPECT_TRUE(visible("main"));
}

}  // namespace
}  // namespace tidemark::menubar
