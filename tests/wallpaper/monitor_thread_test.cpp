#include "wallpaper/monitor_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "wall_fixture.h"

namespace tidemark::wallpaper {
namespace {

using namespace std::chrono_literals;

TEST(MonitorThread, RepeatsAfterEachPassAndStops) {
  std::atomic<int> runs{0};
  MonitorThread thread([&] { ++runs; }, 5ms);
  thread.start();
  thread.start();  // a second start changes nothing
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (runs < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  thread.stop();
  EXPECT_GE(runs.load(), 3);
  int after_stop = runs;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(runs.load(), after_stop);
  EXPECT_FALSE(thread.running());
}

TEST(MonitorThread, AFailingPassDoesNotEndTheWatcher) {
  std::atomic<int> runs{0};
  MonitorThread thread(
      [&] {
        if (++runs == 1) throw std::runtime_error("window server went away");
      },
      2ms);
  thread.start();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (runs < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_GE(runs.load(), 3);
  EXPECT_TRUE(thread.running());
}

TEST(RotationTimer, DueAfterTheIntervalAndRestartedWhenOffOrPaused) {
  auto t0 = RotationTimer::Clock::time_point{} + 1000s;
  RotationTimer timer(t0);
  EXPECT_FALSE(timer.check(t0 + 59s, true, false, 1));
  EXPECT_TRUE(timer.check(t0 + 60s, true, false, 1));
  EXPECT_FALSE(timer.check(t0 + 100s, true, false, 1));  // restarted at 60 s
  // 0 minutes means 1.
  EXPECT_TRUE(timer.check(t0 + 120s, true, false, 0));
  // Off or paused restarts the count.
  EXPECT_FALSE(timer.check(t0 + 170s, false, false, 1));
  EXPECT_FALSE(timer.check(t0 + 200s, true, false, 1));
  EXPECT_FALSE(timer.check(t0 + 220s, true, true, 1));
  EXPECT_FALSE(timer.check(t0 + 279s, true, false, 1));
  EXPECT_TRUE(timer.check(t0 + 280s, true, false, 1));
}

using testing::WallTest;

class MonitorPassTest : public WallTest {};

TEST_F(MonitorPassTest, PassRecomputesAndRunsTheRotationStepWhenDue) {
  int rotations = 0;
  engine_->set_rotation_step([&](core::App&) { ++rotations; });
  with_state([](core::AppState& s) {
    s.config.assignments = {{"0", "builtin-aurora"}};
    s.config.rotateEnabled = true;
    s.config.rotateMinutes = 1;
  });
  auto now = std::chrono::steady_clock::now();
  engine_->monitor_pass(now);
  EXPECT_EQ(statuses()[0].reason, "visible");
  EXPECT_EQ(rotations, 0);
  engine_->monitor_pass(now + 61s);
  EXPECT_EQ(rotations, 1);
}

TEST_F(MonitorPassTest, TheThreadPicksUpANewCoveringWindow) {
  with_state([](core::AppState& s) { s.config.assignments = {{"0", "builtin-aurora"}}; });
  engine_->start_monitor();
  EXPECT_TRUE(engine_->monitor_running());
  shell_.fake_probes().set_windows({testing::window_at(0, 0, 1920, 1080)});
  bool covered = shell_.pump_until([&] { return statuses()[0].reason == "fullscreen"; }, 5s);
  EXPECT_TRUE(covered);
  engine_->stop_monitor();
  EXPECT_FALSE(engine_->monitor_running());
}

}  // namespace
}  // namespace tidemark::wallpaper
