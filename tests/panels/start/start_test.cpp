// The Start window: placement, the focus rule, toggling and the footer's actions.
#include "panels/panel_fixture.h"
#include "panels/spot/install.h"
#include "panels/start/start_window.h"

namespace tidemark::start {
namespace {

using namespace std::chrono_literals;
using panels::testing::PanelTest;

// Checks the Start window: where it opens, when it hides and what its footer actions answer. Tests
// open it with toggle() or the start_toggle command, run a command or take the focus away, and
// then look at the fake window and the recorded events. The search launcher is installed as well,
// with an empty index, because the "search" action opens it. An action hides the window, so a test
// toggles it again before the next one.
class StartTest : public PanelTest {
 protected:
  StartTest() {
    spot::install_launcher(app_, clock(), scheduler(),
                           [] { return std::vector<spot::SpotFile>{}; });
    start_ = install_start(app_, clock(), scheduler());
  }
  std::shared_ptr<StartWindow> start_;
};

struct Placement {
  platform::Monitor monitor;
  double left, top;
};

TEST_F(StartTest, PlacedAtTheBottomCentreOfThePointersDisplay) {
  // The numbers fit a window 800 wide: (1920 - 800) / 2 = 560, doubled to 1120 at scale 2. From
  // the bottom, 1080 - 750 = 330. On a display 600 high that would be -150, so the window stops at
  // the display's top: 0, or 200 where the display starts there.
  const std::vector<Placement> cases = {
      {{"", 0, 0, 1920, 1080, 1.0, {}}, 560, 330},
      {{"", 0, 0, 1920, 600, 1.0, {}}, 560, 0},
      {{"", 0, 0, 3840, 2160, 2.0, {}}, 1120, 660},
      {{"", 100, 200, 1920, 600, 1.0, {}}, 660, 200},
  };
  for (const auto& c : cases) {
    set_monitors({c.monitor});
    // A point ten pixels inside the display, divided by its scale: for the third case 10 / 2 = 5.
    shell_.fake_probes().set_pointer(platform::Point{(c.monitor.x + 10) / c.monitor.scale,
                                                     (c.monitor.y + 10) / c.monitor.scale});
    start_->toggle();
    ASSERT_TRUE(visible("start"));
    auto w = shell_.window("start");
    EXPECT_EQ(w->info.rect.x, c.left) << c.monitor.h;
    EXPECT_EQ(w->info.rect.y, c.top) << c.monitor.h;
    // Closed again, so the next case opens the window anew and has its place worked out for its
    // own display.
    start_->toggle();
    EXPECT_FALSE(visible("start"));
  }
  EXPECT_EQ(shell_.window("start")->spec.title, "Tidemark Inicio");
  EXPECT_EQ(shell_.window("start")->spec.url, "start.html");
}

TEST_F(StartTest, ToggleTwiceShowsThenHidesWithOneEvent) {
  ASSERT_TRUE(call("start_toggle").has_value());
  ASSERT_TRUE(call("start_toggle").has_value());
  EXPECT_FALSE(visible("start"));
  auto opened = events_named("start:open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].target, "start");
  EXPECT_TRUE(opened[0].payload.is_null());
}

TEST_F(StartTest, FooterActions) {
  struct Case {
    std::string action;
    std::optional<std::string> error;  // none: null answer
  };
  const std::vector<Case> cases = {
      {"search", std::nullopt},
      {"pc", "The Dock is only on Windows"},
      {"settings", "The Dock is only on Windows"},
      {"docs", "The Dock is only on Windows"},
      {"sleep", "Windows only"},
      {"lock", "Windows only"},
      {"shutdown", "Windows only"},
      {"Search", "acción desconocida"},
      {"", "acción desconocida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    start_->toggle();
    ASSERT_TRUE(visible("start"));
    auto r = call("start_do", {{"action", c.action}});
    // Hidden whatever the answer, even for an action that is refused or unknown.
    EXPECT_FALSE(visible("start"));
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_TRUE(r->is_null());
    }
  }
  // Only "search" opened the search launcher.
  EXPECT_TRUE(visible("spot"));
  // One event over all the cases, and "search" is the one action that succeeds. "Search" with a
  // capital is unknown and opens nothing.
  EXPECT_EQ(events_named("spot:open").size(), 1u);
}

TEST_F(StartTest, ErrorsFollowTheLanguageAndBadArgumentsLeaveTheWindow) {
  core::set_ui_language(core::Lang::Es);
  start_->toggle();
  EXPECT_EQ(call("start_do", {{"action", "restart"}}).error(), "Solo en Windows");
  // The action before hid the window, so this toggle shows it again.
  start_->toggle();
  EXPECT_EQ(call("start_open", {{"key", "x"}}).error(), "El Dock solo está en Windows");
  EXPECT_FALSE(visible("start"));
  start_->toggle();
  // A number is not an action name. It is refused before the window is touched, unlike an unknown
  // name, which hides it.
  EXPECT_FALSE(call("start_do", {{"action", 3}}).has_value());
  EXPECT_TRUE(visible("start"));
}

TEST_F(StartTest, FocusLossAfterTheGraceHides) {
  start_->toggle();
  advance(300ms);
  lose_focus("start");
  EXPECT_TRUE(visible("start"));
  // 300 + 400 = 700 ms since the window was shown, now past the grace.
  advance(400ms);
  lose_focus("start");
  EXPECT_FALSE(visible("start"));
  // Events of other windows are not this window's.
  start_->toggle();
  // A full second is past the grace, so only the other window's label in the event keeps this one
  // open.
  advance(1s);
  lose_focus("spot");
  EXPECT_TRUE(visible("start"));
}

}  // namespace
}  // namespace tidemark::start
