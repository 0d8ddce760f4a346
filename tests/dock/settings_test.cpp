// The Dock following the settings: set_config (an asynchronous command whose reactions reach the
// Dock from a worker thread) opens and closes its window, re-places it and refreshes its page.
#include "core/install.h"
#include "dock_fixture.h"

namespace tidemark::dock::testing {
namespace {

class DockSettingsTest : public DockTest {
 protected:
  DockSettingsTest() { core::install(app_); }

  Result<json> set(const std::function<void(core::Config&)>& change) {
    auto next = config();
    change(next);
    return call("set_config", {{"config", json(next)}});
  }
};

TEST_F(DockSettingsTest, TurningTheDockOnAndOffOpensAndClosesItsWindow) {
  ASSERT_TRUE(set([](core::Config& c) { c.dock = true; }));
  ASSERT_TRUE(shell_.has_window("dock"));
  EXPECT_TRUE(dock_->window_open());
  EXPECT_EQ(shell_.window_info("dock")->rect.y, 660);
  EXPECT_TRUE(config().dockSeeded);

  events_.clear_recorded();
  ASSERT_TRUE(set([](core::Config& c) { c.dockSize = 200; }));
  auto states = events_named("dock:state");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].payload["size"], 96);

  ASSERT_TRUE(set([](core::Config& c) { c.dockPosition = "left"; }));
  auto r = shell_.window_info("dock")->rect;
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.w, 380);
  EXPECT_EQ(r.h, 1040);

  // Hiding the system taskbar while the Dock is on takes the whole display.
  ASSERT_TRUE(set([](core::Config& c) {
    c.dockPosition = "bottom";
    c.hideTaskbar = true;
  }));
  ASSERT_TRUE(place_dock_window(*dock_));
  EXPECT_EQ(shell_.window_info("dock")->rect.y, 1080 - 380);

  ASSERT_TRUE(set([](core::Config& c) { c.dock = false; }));
  EXPECT_FALSE(shell_.has_window("dock"));
  EXPECT_FALSE(dock_->window_open());
  events_.clear_recorded();
  ASSERT_TRUE(set([](core::Config& c) { c.dockMag = 2.0f; }));
  EXPECT_TRUE(events_named("dock:state").empty());  // no window, nothing sent
}

TEST_F(DockSettingsTest, AFailingWindowIsTheAnswerOfSetConfig) {
  shell_.fail_next_create("no room for windows");
  auto r = set([](core::Config& c) { c.dock = true; });
  EXPECT_EQ(r, fail(std::string("no room for windows")));
  EXPECT_FALSE(dock_->window_open());
}

}  // namespace
}  // namespace tidemark::dock::testing
