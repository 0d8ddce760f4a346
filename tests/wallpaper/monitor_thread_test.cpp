/*
 * Tests the background watcher and the rotation timing that hangs on it. MonitorThread runs a pass
 * again and again at a fixed period; with a live activity feed it rests after a few quiet passes
 * until something happens, the longest rest is over or it is stopped. The early tests drive it
 * with counting lambdas and a fake feed, RotationTimer gets made-up times, and the last ones go
 * through the engine, mostly by calling a pass directly with a chosen time. Counters are atomic
 * because the watcher writes them while the test reads.
 */
#include "wallpaper/monitor_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/fake/fake_activity.h"
#include "wall_fixture.h"

namespace tidemark::wallpaper {
namespace {

using namespace std::chrono_literals;

TEST(MonitorThread, RepeatsAfterEachPassAndStops) {
  std::atomic<int> runs{0};
  MonitorThread thread([&] { ++runs; }, 5ms);
  thread.start();
  thread.start();  // a second start changes nothing
  // Waiting ends after three passes or 5 s, so a watcher that does not run fails the check and
  // does not hang the test.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (runs < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  thread.stop();
  EXPECT_GE(runs.load(), 3);
  // The 30 ms below are six periods of 5 ms, long enough for a thread that was still alive to add
  // a pass.
  int after_stop = runs;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(runs.load(), after_stop);
  EXPECT_FALSE(thread.running());
}

TEST(MonitorThread, StoppingDoesNotWaitOutTheWaitForTheNextPass) {
  std::atomic<int> runs{0};
  MonitorThread thread([&] { ++runs; }, 10s);
  thread.start();
  const auto before = std::chrono::steady_clock::now();
  thread.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "the stop slept out the period";
  // No pass has run because the thread waits one period before its first, and the stop came within
  // those 10 s.
  EXPECT_EQ(runs.load(), 0);
  EXPECT_FALSE(thread.running());
}

TEST(MonitorThread, AFailingPassDoesNotEndTheWatcher) {
  std::atomic<int> runs{0};
  MonitorThread thread(
      [&] {
        // Only the first pass throws; reaching three shows that the exception was caught inside
        // the loop and the cadence went on.
        if (++runs == 1) throw std::runtime_error("window server went away");
      },
      2ms);
  thread.start();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (runs < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_GE(runs.load(), 3);
  EXPECT_TRUE(thread.running());
}

// Until `done` holds, 10 s at most.
template <typename F>
bool within_10s(F done) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  // Asks once more after the loop, so a condition that came true right at the deadline still
  // counts.
  return done();
}

RestPolicy resting_on(platform::ActivityFeed& feed, unsigned linger = 2) {
  RestPolicy rest;
  // The policy keeps a pointer, so the feed must outlive the thread; the tests declare it first,
  // and it is therefore destroyed last.
  rest.feed = &feed;
  rest.linger = linger;
  // An hour is far beyond any wait here, so unless a test shortens it, a rest that ends was ended
  // by activity or a stop.
  rest.longest = std::chrono::hours(1);
  return rest;
}

TEST(MonitorThread, WithALiveFeedItRestsUntilActivityAndStopsWhileResting) {
  platform::FakeActivity feed;
  feed.set_live(true);
  std::atomic<int> runs{0};
  MonitorThread thread([&] { ++runs; }, 1ms, "t", resting_on(feed, 3));
  thread.start();
  // One waiter means the thread is resting. The count then stands still, which is why exact
  // numbers can be compared below.
  ASSERT_TRUE(within_10s([&] { return feed.waiters() == 1; }));
  EXPECT_EQ(runs.load(), 4) << "the linger's passes, and the one after which it found no more";
  EXPECT_EQ(thread.rests(), 1u);
  // A poke ends the rest: the linger's passes again, then the next rest.
  feed.poke();
  // Both conditions are needed: just after the poke the waiter may still be the one from the first
  // rest, and the count of rests tells them apart. Four passes for each round make 8.
  ASSERT_TRUE(within_10s([&] { return thread.rests() == 2 && feed.waiters() == 1; }));
  EXPECT_EQ(runs.load(), 8);
  // The rest would last an hour: stopping must not wait for it.
  thread.stop();
  EXPECT_FALSE(thread.running());
  EXPECT_EQ(feed.waiters(), 0);
}

TEST(MonitorThread, KeepsItsCadenceWhileThePassHasSomethingInProgress) {
  platform::FakeActivity feed;
  feed.set_live(true);
  std::atomic<int> runs{0};
  auto rest = resting_on(feed, 0);
  // An empty answer forbids the rest. With a linger of 0 the thread would rest after one pass, but
  // here the first answer with a value comes after pass 20.
  rest.may_rest = [&]() -> std::optional<std::chrono::milliseconds> {
    if (runs < 20) return std::nullopt;  // in progress for twenty passes
    return std::chrono::hours(1);
  };
  MonitorThread thread([&] { ++runs; }, 1ms, "t", rest);
  thread.start();
  ASSERT_TRUE(within_10s([&] { return feed.waiters() == 1; }));
  EXPECT_EQ(runs.load(), 20);
  EXPECT_EQ(thread.rests(), 1u);
}

TEST(MonitorThread, ARestEndsOnItsOwnAfterTheLongestAndAfterWhatThePassAllows) {
  platform::FakeActivity feed;
  feed.set_live(true);
  std::atomic<int> runs{0}, woke{0};
  auto rest = resting_on(feed, 0);
  rest.longest = 2ms;
  rest.safety_linger = 1;
  rest.woke = [&] { ++woke; };
  MonitorThread thread([&] { ++runs; }, 1ms, "t", rest);
  thread.start();
  ASSERT_TRUE(within_10s([&] { return thread.rests() >= 3; }));
  thread.stop();
  // Three rests begun means that at least two have ended, and each ending calls woke.
  EXPECT_GE(woke.load(), 2);
  // Each rest that ended on its own was followed by the safety linger's pass and the one that
  // found nothing more, before the next rest.
  EXPECT_GE(runs.load(), 1 + 2 * (static_cast<int>(thread.rests()) - 1));

  // What the pass allows is shorter still: the longest does not matter then.
  platform::FakeActivity other;
  other.set_live(true);
  auto brief = resting_on(other, 0);
  // The longest is still an hour for this thread, so reaching three rests proves that the 1 ms
  // allowed by the pass is what ends them.
  brief.may_rest = [] { return std::optional(std::chrono::milliseconds(1)); };
  std::atomic<int> brief_runs{0};
  MonitorThread second([&] { ++brief_runs; }, 1ms, "t", brief);
  second.start();
  ASSERT_TRUE(within_10s([&] { return second.rests() >= 3; }));
}

TEST(MonitorThread, WithoutALiveFeedTheCadenceIsFixed) {
  platform::FakeActivity feed;  // not live: no notifications come
  std::atomic<int> runs{0};
  // A linger of 0 would bring a rest after the first pass if the feed were live; thirty passes
  // without one show that it is not used.
  MonitorThread thread([&] { ++runs; }, 1ms, "t", resting_on(feed, 0));
  thread.start();
  ASSERT_TRUE(within_10s([&] { return runs >= 30; }));
  EXPECT_EQ(thread.rests(), 0u);
  EXPECT_EQ(feed.waiters(), 0);
}

TEST(MonitorThread, ActivityDuringAPassStartsTheLingerAgain) {
  platform::FakeActivity feed;
  feed.set_live(true);
  std::atomic<int> runs{0};
  // Every pass of the first five reports activity of its own (a window it moved).
  MonitorThread thread(
      [&] {
        // The fifth pass is the last to report activity, so the quiet count begins anew after it.
        if (++runs <= 5) feed.notify(platform::kWindowActivity);
      },
      1ms, "t", resting_on(feed, 2));
  thread.start();
  ASSERT_TRUE(within_10s([&] { return feed.waiters() == 1; }));
  EXPECT_EQ(runs.load(), 8);  // five passes, then the linger's two and the one that found nothing
}

TEST(RotationTimer, DueAfterTheIntervalAndRestartedWhenOffOrPaused) {
  // The times are invented, so no test time is spent waiting; the offset just keeps t0 away from
  // the clock's zero.
  auto t0 = RotationTimer::Clock::time_point{} + 1000s;
  RotationTimer timer(t0);
  EXPECT_FALSE(timer.check(t0 + 59s, true, false, 1));
  EXPECT_TRUE(timer.check(t0 + 60s, true, false, 1));
  EXPECT_FALSE(timer.check(t0 + 100s, true, false, 1));  // restarted at 60 s
  // 0 minutes means 1.
  EXPECT_TRUE(timer.check(t0 + 120s, true, false, 0));
  // Off or paused restarts the count.
  EXPECT_FALSE(timer.check(t0 + 170s, false, false, 1));
  // Without the restart at 170 s this would be due, as 80 s have passed since the last rotation at
  // 120 s; now it is 30 s in.
  EXPECT_FALSE(timer.check(t0 + 200s, true, false, 1));
  EXPECT_FALSE(timer.check(t0 + 220s, true, true, 1));
  // The pause at 220 s restarts the count too: 279 s is 59 s later and not yet due, 280 s is
  // exactly 60 s and is.
  EXPECT_FALSE(timer.check(t0 + 279s, true, false, 1));
  EXPECT_TRUE(timer.check(t0 + 280s, true, false, 1));
}

using testing::WallTest;

class MonitorPassTest : public WallTest {};

TEST_F(MonitorPassTest, PassRecomputesAndRunsTheRotationStepWhenDue) {
  int rotations = 0;
  // Replaces the rotation with a counter, so the test sees when the step is called without
  // changing any wallpaper.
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
  // The pass takes the time as an argument, so a minute goes by without waiting. The extra second
  // leaves room for the timer having started at a slightly different moment than now.
  engine_->monitor_pass(now + 61s);
  EXPECT_EQ(rotations, 1);
}

TEST_F(MonitorPassTest, TheMonitorRestsUntilTheNextRotationIsDue) {
  auto t0 = std::chrono::steady_clock::now();
  with_state([](core::AppState& s) {
    s.config.rotateEnabled = false;
    s.config.rotateMinutes = 1;
  });
  engine_->monitor_pass(t0);  // rotation off: the timer restarts at t0
  EXPECT_EQ(engine_->until_rotation(t0 + 55s), 10s) << "off: the longest rest";
  with_state([](core::AppState& s) { s.config.rotateEnabled = true; });
  // 40 s are left, but a rest is capped at 10 s. At 55 s the 5 s left are below the cap and are
  // returned as they are, and past the minute the answer is 0, not a negative time.
  EXPECT_EQ(engine_->until_rotation(t0 + 20s), 10s);
  EXPECT_EQ(engine_->until_rotation(t0 + 55s), 5s);
  EXPECT_EQ(engine_->until_rotation(t0 + 59500ms), 500ms);
  EXPECT_EQ(engine_->until_rotation(t0 + 61s), 0ms);
  with_state([](core::AppState& s) { s.config.pausedAll = true; });
  EXPECT_EQ(engine_->until_rotation(t0 + 55s), 10s) << "paused: the longest rest";
}

TEST_F(MonitorPassTest, TheThreadPicksUpANewCoveringWindow) {
  with_state([](core::AppState& s) { s.config.assignments = {{"0", "builtin-aurora"}}; });
  engine_->start_monitor();
  EXPECT_TRUE(engine_->monitor_running());
  // The window has the size of a whole 1920 by 1080 display at the origin. No pass is called by
  // hand, so the change of reason has to come from the running thread.
  shell_.fake_probes().set_windows({testing::window_at(0, 0, 1920, 1080)});
  bool covered = shell_.pump_until([&] { return statuses()[0].reason == "fullscreen"; }, 5s);
  EXPECT_TRUE(covered);
  engine_->stop_monitor();
  EXPECT_FALSE(engine_->monitor_running());
}

}  // namespace
}  // namespace tidemark::wallpaper
