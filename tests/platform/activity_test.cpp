// The activity feed that wakes resting watchers: its waits (fake, no server), and the X listener
// on a real server (needs an X display: the smoke suite runs this under Xvfb; without DISPLAY it
// is skipped), woken by a window mapped on another connection and by the pointer moved.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fake/fake_shell.h"
#include "platform/gtk/x11_activity.h"

// Last: Xlib's macros (None, Status) would clash with the test framework's names.
#include <X11/Xlib.h>

extern char** environ;

namespace tidemark::platform {
namespace {

using namespace std::chrono_literals;
using Woken = ActivityFeed::Woken;

// Waits on `feed` from another thread; the answer comes through the future.
std::future<Woken> wait_elsewhere(ActivityFeed& feed, unsigned kinds, std::atomic<bool>& cancel,
                                  std::chrono::milliseconds limit = 60s) {
  auto since = feed.mark();
  return std::async(std::launch::async, [&feed, kinds, &cancel, since, limit] {
    return feed.wait(since, kinds, ActivityFeed::Clock::now() + limit, cancel);
  });
}

// Until `feed` has `n` waiters, 10 s at most.
bool waiters_reach(const ActivityFeed& feed, int n) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (feed.waiters() < n && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(1ms);
  }
  return feed.waiters() >= n;
}

TEST(ActivityFeed, APokeWakesAWaitingWatcher) {
  FakeActivity feed;
  std::atomic<bool> cancel{false};
  auto woken = wait_elsewhere(feed, kAnyActivity, cancel);
  ASSERT_TRUE(waiters_reach(feed, 1));
  feed.poke();
  ASSERT_EQ(woken.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(woken.get(), Woken::Activity);
  EXPECT_EQ(feed.waiters(), 0);
}

TEST(ActivityFeed, OnlyTheKindsAskedForEndAWait) {
  FakeActivity feed;
  std::atomic<bool> cancel{false};
  auto since = feed.mark();
  feed.notify(kPointerActivity);
  EXPECT_TRUE(feed.since(since, kPointerActivity));
  EXPECT_TRUE(feed.since(since, kAnyActivity));
  EXPECT_FALSE(feed.since(since, kWindowActivity | kDisplayActivity));
  // Pointer activity before the wait does not end a wait for windows; its deadline does.
  EXPECT_EQ(feed.wait(since, kWindowActivity, ActivityFeed::Clock::now() + 20ms, cancel),
            Woken::Timeout);
  // Activity that came after the mark ends the wait at once, even before it began.
  feed.notify(kWindowActivity | kDisplayActivity);
  EXPECT_EQ(feed.wait(since, kDisplayActivity, ActivityFeed::Clock::now() + 60s, cancel),
            Woken::Activity);
}

TEST(ActivityFeed, ACancelledWaitEndsWithoutActivity) {
  FakeActivity feed;
  std::atomic<bool> cancel{false};
  auto woken = wait_elsewhere(feed, kAnyActivity, cancel, std::chrono::hours(1));
  ASSERT_TRUE(waiters_reach(feed, 1));
  cancel = true;
  feed.interrupt();
  ASSERT_EQ(woken.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(woken.get(), Woken::Cancelled);
}

TEST(ActivityFeed, TheFakeShellsFeedIsNotLiveUntilATestSaysSo) {
  FakeShell shell;
  EXPECT_FALSE(shell.activity().live());
  shell.fake_activity().set_live(true);
  EXPECT_TRUE(shell.activity().live());
}

// The listener looks at a still pointer less and less often: a quarter of its stillness, from
// 250 ms right after a move to 2 s once it rests for 8 s or more.
TEST(X11Activity, LooksAtAStillPointerLessOften) {
  using std::chrono::milliseconds;
  const std::pair<milliseconds, milliseconds> cases[] = {
      {milliseconds(0), milliseconds(250)},        {milliseconds(900), milliseconds(250)},
      {milliseconds(1000), milliseconds(250)},     {milliseconds(2000), milliseconds(500)},
      {milliseconds(4000), milliseconds(1000)},    {milliseconds(8000), milliseconds(2000)},
      {std::chrono::hours(5), milliseconds(2000)},
  };
  for (const auto& [still, look] : cases) {
    EXPECT_EQ(pointer_look_after(still), look) << still.count() << " ms still";
  }
}

// ---- the X listener on a real server ----

class X11ActivityTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under Xvfb)";
    feed_ = std::make_unique<X11Activity>(nullptr);
    ASSERT_TRUE(feed_->live()) << "the server offers XInput 2";
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    if (other_) XCloseDisplay(other_);
  }

  // Waits (60 s at most) for activity of `kinds` after `since`.
  Woken wait_for(const ActivityFeed::Mark& since, unsigned kinds) {
    return feed_->wait(since, kinds, ActivityFeed::Clock::now() + 60s, cancel_);
  }

  std::unique_ptr<X11Activity> feed_;
  Display* other_ = nullptr;
  std::atomic<bool> cancel_{false};
};

TEST_F(X11ActivityTest, AWindowMappedByAnotherProgramWakesIt) {
  // Nothing of the listener's own start-up counts: let it settle, then mark.
  XSync(other_, False);
  auto since = feed_->mark();
  Window w = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 10, 10, 200, 100, 0, 0, 0);
  XMapWindow(other_, w);
  XSync(other_, False);
  EXPECT_EQ(wait_for(since, kWindowActivity), Woken::Activity);
  since = feed_->mark();
  XMoveWindow(other_, w, 300, 200);
  XSync(other_, False);
  EXPECT_EQ(wait_for(since, kWindowActivity), Woken::Activity);
  XDestroyWindow(other_, w);
  XSync(other_, False);
}

// Runs xdotool with `args`; false when it is missing.
bool xdotool(std::vector<const char*> args) {
  args.insert(args.begin(), "xdotool");
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(args.data()), environ) !=
      0) {
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return true;
}

TEST_F(X11ActivityTest, ThePointerMovedByAnotherProgramWakesIt) {
  auto since = feed_->mark();
  // xdotool warps the pointer: no device event, found by the listener's look at the pointer.
  if (!xdotool({"mousemove", "123", "77"})) GTEST_SKIP() << "no xdotool";
  EXPECT_EQ(wait_for(since, kPointerActivity), Woken::Activity);
  // Still for a while, the pointer is looked at seldom, but a warp is still found.
  std::this_thread::sleep_for(3s);
  since = feed_->mark();
  ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));
  EXPECT_EQ(wait_for(since, kPointerActivity), Woken::Activity);
}

TEST_F(X11ActivityTest, EndsWithoutWaitingForTheServer) {
  // The listener blocks on the server's socket; its end must not wait for an event.
  feed_.reset();
  SUCCEED();
}

}  // namespace
}  // namespace tidemark::platform
