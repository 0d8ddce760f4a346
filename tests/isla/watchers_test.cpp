// The hover and wake passes driven pass by pass over a scripted environment: no thread, no sleep.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "isla/alerts.h"
#include "isla/watchers.h"
#include "isla_fixture.h"

namespace tidemark::isla::testing {
namespace {

using namespace std::chrono_literals;

class FakeHoverEnv : public HoverEnv {
 public:
  MonoInstant clock{};
  PassConfig cfg{};
  bool window = true;
  std::optional<PrimaryDisplay> disp = PrimaryDisplay{0, 0, 2560, 1600, 2.0};
  double gap = 6.0;
  std::optional<PixelPos> win_pos = PixelPos{860, 12};
  std::optional<std::pair<int32_t, int32_t>> ptr;
  bool button = false;
  bool covered = false;

  std::vector<PixelPos> moves;
  std::vector<bool> click_through;
  std::vector<bool> hovers;
  std::vector<bool> visibles;

  MonoInstant now() override { return clock; }
  PassConfig config() override { return cfg; }
  bool window_exists() override { return window; }
  std::optional<PrimaryDisplay> display() override { return disp; }
  double top_gap() override { return gap; }
  std::optional<PixelPos> window_position() override { return win_pos; }
  void move_window(PixelPos to, const PrimaryDisplay&) override {
    moves.push_back(to);
    win_pos = to;
  }
  std::optional<std::pair<int32_t, int32_t>> pointer(double) override { return ptr; }
  bool button_down() override { return button; }
  bool display_covered(const PrimaryDisplay&) override { return covered; }
  // These run with the Island record's lock held: taking it again here would deadlock, which is
  // what a call that waited for the main thread (where isla_peek takes that lock) would do.
  void set_click_through(bool on) override {
    EXPECT_TRUE(lock_held_elsewhere()) << "set_click_through ran without the Island record's lock";
    click_through.push_back(on);
  }
  // Whether some thread holds the Island record's lock, asked from another thread: a mutex may
  // not be tried by the thread that holds it.
  static bool lock_held_elsewhere() {
    bool taken = false;
    std::thread([&taken] {
      taken = isla_shared_mutex().try_lock();
      if (taken) isla_shared_mutex().unlock();
    }).join();
    return !taken;
  }
  void send_hover(bool on) override { hovers.push_back(on); }
  void send_visible(bool on) override { visibles.push_back(on); }
};

class HoverPassTest : public ::testing::Test {
 protected:
  HoverPassTest() { reset_island_globals(); }
  ~HoverPassTest() override { reset_island_globals(); }

  // One pass 50 ms after the previous one.
  void pass() {
    env.clock += 50ms;
    hover_pass(watch, env);
  }
  void passes(int n) {
    for (int i = 0; i < n; ++i) pass();
  }
  IslaShared shared() {
    std::lock_guard lock(isla_shared_mutex());
    return isla_shared();
  }

  FakeHoverEnv env;
  HoverWatch watch;
};

// Display 2560 px wide at scale 2: centre 1280; default pill 100 × 26 → down to 12 + 52 + 2 = 66,
// sideways 100 + 2 = 102.
TEST_F(HoverPassTest, HoverBoxAtScaleTwo) {
  struct Case {
    int32_t x, y;
    bool over;
  };
  const Case cases[] = {
      {1280, 0, true},         {1280, 66, true},       {1280, 67, false},
      {1280 + 102, 30, true},  {1280 - 102, 30, true}, {1280 + 103, 30, false},
      {1280 - 103, 30, false}, {1280, -1, false},
  };
  pass();  // announces the window
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    env.ptr = {{c.x, c.y}};
    pass();
    EXPECT_EQ(shared().hover, c.over);
    EXPECT_EQ(env.click_through.back(), !c.over);
  }
}

TEST_F(HoverPassTest, HoverBoxFollowsTheReportedSize) {
  {
    std::lock_guard lock(isla_shared_mutex());
    isla_shared().pill_w = 330;
    isla_shared().pill_h = 200;
  }
  pass();
  env.ptr = {{1280 + 330, 12 + 400 + 2}};
  pass();
  EXPECT_TRUE(shared().hover);
}

TEST_F(HoverPassTest, FirstPassAnnouncesButNeverHovers) {
  env.ptr = {{1280, 10}};
  pass();
  EXPECT_EQ(env.visibles, std::vector<bool>{true});
  EXPECT_TRUE(env.hovers.empty());
  EXPECT_EQ(env.click_through, std::vector<bool>{true});
  pass();
  EXPECT_EQ(env.hovers, std::vector<bool>{true});
  EXPECT_EQ(env.click_through, (std::vector<bool>{true, false}));
  passes(5);  // nothing changes, nothing is sent again
  EXPECT_EQ(env.hovers.size(), 1u);
  EXPECT_EQ(env.visibles.size(), 1u);
  EXPECT_EQ(env.click_through.size(), 2u);
  env.ptr = {{0, 800}};
  pass();
  EXPECT_EQ(env.hovers, (std::vector<bool>{true, false}));
  EXPECT_EQ(env.click_through.back(), true);
}

TEST_F(HoverPassTest, ButtonHeldNearTheTopTakesInputAfter200ms) {
  pass();
  env.ptr = {{1280 + 500, 200}};  // below the shape, inside the press zone (330·2, 170·2)
  env.button = true;
  pass();     // the hold starts
  passes(3);  // 150 ms
  EXPECT_EQ(env.click_through.back(), true);
  pass();  // 200 ms
  EXPECT_EQ(env.click_through.back(), false);
  EXPECT_TRUE(shared().shown);
  env.button = false;
  pass();
  EXPECT_EQ(env.click_through.back(), true);
}

TEST_F(HoverPassTest, ButtonOutsideThePressZoneDoesNothing) {
  pass();
  env.button = true;
  for (auto p : {std::pair{1280 + 661, 100}, std::pair{1280, 341}}) {
    env.ptr = p;
    passes(10);
    EXPECT_EQ(env.click_through.back(), true);
  }
  env.ptr.reset();  // a pointer that cannot be read
  passes(10);
  EXPECT_EQ(env.click_through.back(), true);
}

TEST_F(HoverPassTest, PlacementCheckMovesBackOnlyBeyondTwoPixels) {
  env.win_pos = PixelPos{862, 10};  // 2 px off
  passes(30);
  EXPECT_TRUE(env.moves.empty());
  env.win_pos = PixelPos{863, 12};  // 3 px off
  passes(30);
  ASSERT_EQ(env.moves.size(), 1u);
  EXPECT_EQ(env.moves[0], (PixelPos{860, 12}));
  env.win_pos.reset();  // unreadable: left alone
  passes(30);
  EXPECT_EQ(env.moves.size(), 1u);
}

TEST_F(HoverPassTest, NoWindowRestartsTheAnnouncement) {
  pass();
  env.window = false;
  pass();
  env.window = true;
  env.ptr = {{1280, 10}};
  pass();
  EXPECT_EQ(env.visibles, (std::vector<bool>{true, true}));
  EXPECT_TRUE(env.hovers.empty());
}

// A window handed files while "isla" is off stays clickable.
TEST_F(HoverPassTest, RunsForAWindowThatExistsWhileTheSettingIsOff) {
  env.cfg.isla = false;
  env.ptr = {{1280, 10}};
  passes(2);
  EXPECT_EQ(env.hovers, std::vector<bool>{true});
  EXPECT_EQ(env.click_through.back(), false);
}

TEST_F(HoverPassTest, MissingDisplaySkipsAndResumes) {
  env.disp.reset();
  passes(40);
  EXPECT_TRUE(env.visibles.empty());
  EXPECT_TRUE(env.click_through.empty());
  env.disp = PrimaryDisplay{0, 0, 800, 600, 2.0};
  env.ptr = {{400, 10}};
  passes(2);
  EXPECT_EQ(env.visibles, std::vector<bool>{true});
  EXPECT_EQ(env.hovers, std::vector<bool>{true});
}

// The display goes while the pointer is over the Island: the next pass ends the hover and gives
// input back to the windows below; nothing more is sent while it stays away.
TEST_F(HoverPassTest, DisplayGoingWhileHoveredDropsInput) {
  env.ptr = {{1280, 10}};
  passes(2);
  ASSERT_EQ(env.hovers, std::vector<bool>{true});
  ASSERT_EQ(env.click_through.back(), false);
  env.disp.reset();
  pass();
  EXPECT_EQ(env.hovers, (std::vector<bool>{true, false}));
  EXPECT_EQ(env.click_through, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(shared().hover);
  passes(40);
  EXPECT_EQ(env.hovers.size(), 2u);
  EXPECT_EQ(env.click_through.size(), 3u);
  // Back again with the pointer still there: hovered and clickable once more.
  env.disp = PrimaryDisplay{0, 0, 2560, 1600, 2.0};
  pass();
  EXPECT_EQ(env.hovers, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(env.click_through.back(), false);
}

// A press held near the top is taking input too; the display going ends it, and the hold starts
// over once the display is back.
TEST_F(HoverPassTest, DisplayGoingDuringAPressDropsInputAndRestartsTheHold) {
  pass();
  env.ptr = {{1280 + 500, 200}};
  env.button = true;
  passes(5);
  ASSERT_EQ(env.click_through.back(), false);
  env.disp.reset();
  pass();
  EXPECT_EQ(env.click_through.back(), true);
  EXPECT_TRUE(env.hovers.empty());
  env.disp = PrimaryDisplay{0, 0, 2560, 1600, 2.0};
  passes(4);  // 150 ms of the new hold
  EXPECT_EQ(env.click_through.back(), true);
  pass();
  EXPECT_EQ(env.click_through.back(), false);
}

// A display reporting an unusable scale is hovered as a scale-1 display: centre 960, pill 100 × 26
// → down to 6 + 26 + 2 = 34, sideways 50 + 2 = 52.
TEST_F(HoverPassTest, UnusableScaleHoversAsScaleOne) {
  env.disp = PrimaryDisplay{0, 0, 1920, 1080, 0.0};
  pass();
  env.ptr = {{960 + 52, 34}};
  pass();
  EXPECT_TRUE(shared().hover);
  env.ptr = {{960 + 53, 34}};
  pass();
  EXPECT_FALSE(shared().hover);
}

TEST_F(HoverPassTest, ResetFlagForgetsHoverAndAnnouncesAgain) {
  env.ptr = {{1280, 10}};
  passes(2);
  ASSERT_TRUE(shared().hover);
  {
    std::lock_guard lock(isla_shared_mutex());
    isla_shared().peek_until = env.clock + 10s;
  }
  isla_watch_reset.store(true);
  pass();
  EXPECT_FALSE(isla_watch_reset.load());
  EXPECT_FALSE(shared().peek_until.has_value());
  EXPECT_EQ(env.visibles, (std::vector<bool>{true, true}));
  EXPECT_EQ(env.hovers, std::vector<bool>{true});  // hover is false again without an event
  pass();
  EXPECT_EQ(env.hovers, (std::vector<bool>{true, true}));
}

TEST_F(HoverPassTest, PeekEndsOnTheFirstPassAfterIt) {
  {
    std::lock_guard lock(isla_shared_mutex());
    isla_shared().peek_until = env.clock + 120ms;
  }
  passes(2);  // 100 ms
  EXPECT_TRUE(shared().peek_until.has_value());
  pass();  // 150 ms
  EXPECT_FALSE(shared().peek_until.has_value());
}

// Full screen with "islaFsHide": tucked away unless shown, hovered or an important alert peeks.
TEST_F(HoverPassTest, FullScreenTucksTheIslandAwayAndBringsItBack) {
  env.cfg.fs_hide = true;
  env.covered = true;
  env.ptr = {{0, 800}};
  pass();  // announces true, then the rule applies
  pass();
  EXPECT_EQ(env.visibles, (std::vector<bool>{true, false}));

  // A non-important peek does not bring it back; an important one does, until it ends.
  isla_peek(3000, false, env.clock);
  passes(5);
  EXPECT_EQ(env.visibles.back(), false);
  isla_peek(1000, true, env.clock);
  pass();
  EXPECT_EQ(env.visibles.back(), true);
  passes(20);
  EXPECT_EQ(env.visibles.back(), false);

  // Resting at the top edge for 350 ms shows it (120 ms is not enough in full screen).
  env.ptr = {{1280, 0}};
  passes(7);  // entry + 300 ms
  EXPECT_EQ(env.visibles.back(), false);
  pass();  // 350 ms
  EXPECT_EQ(env.visibles.back(), true);
  pass();  // now the pointer can hover the shape
  EXPECT_EQ(env.hovers.back(), true);

  // Leaving the near zone hides it again.
  env.ptr = {{1280, 800}};
  pass();
  EXPECT_EQ(env.visibles.back(), false);
  EXPECT_FALSE(shared().shown);

  // The full-screen window goes: back at the next display-wide check (every 10 passes).
  env.covered = false;
  passes(10);
  EXPECT_EQ(env.visibles.back(), true);
}

TEST_F(HoverPassTest, WithoutTheSettingFullScreenChangesNothing) {
  env.covered = true;
  passes(30);
  EXPECT_EQ(env.visibles, std::vector<bool>{true});
}

TEST_F(HoverPassTest, EdgeRestShowsAfter120msOutsideFullScreen) {
  pass();
  env.ptr = {{1280 + 400, 1}};  // edge zone (230·2) but not over the shape
  passes(2);                    // entry + 50 ms
  EXPECT_FALSE(shared().shown);
  passes(2);  // entry + 150 ms
  EXPECT_TRUE(shared().shown);
}

// The hover watcher's rest: when the last pass changed nothing and hover_at_rest holds, passes
// with the same readings would change nothing either, for as long as the readings stay.
TEST_F(HoverPassTest, RestsOnlyWhenFurtherPassesWouldChangeNothing) {
  using Ptr = std::optional<std::pair<int32_t, int32_t>>;
  struct Phase {
    int passes;
    Ptr ptr;
    bool button = false;
    bool covered = false;
    int peek_ms = 0;  // an important peek begins with the phase
  };
  struct Case {
    const char* name;
    bool fs_hide;
    std::vector<Phase> phases;
    bool rests_at_end;
  };
  const Ptr far = {{0, 800}};
  const Ptr over = {{1280, 20}};
  const Ptr edge = {{1280 + 400, 1}};
  const Ptr press_zone = {{1280 + 400, 100}};
  const std::vector<Case> cases = {
      {"pointer far", false, {{40, far}}, true},
      {"pointer unknown", false, {{40, std::nullopt}}, true},
      {"hovering", false, {{10, far}, {40, over}}, false},
      {"hovering, then far", false, {{20, over}, {40, far}}, true},
      {"button held near the top, then released far",
       false,
       {{20, press_zone, true}, {40, far}},
       true},
      {"resting at the top edge, then far", false, {{20, edge}, {40, far}}, true},
      {"full screen", true, {{40, far, false, true}}, true},
      {"full screen, an important peek",
       true,
       {{10, far, false, true}, {60, far, false, true, 1000}},
       true},
      {"full screen, the edge, then far",
       true,
       {{10, far, false, true}, {20, edge, false, true}, {40, far, false, true}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_island_globals();
    env = FakeHoverEnv{};
    env.cfg.fs_hide = c.fs_hide;
    watch = HoverWatch{};
    int rests = 0;
    bool rest = false;
    for (const auto& phase : c.phases) {
      env.ptr = phase.ptr;
      env.button = phase.button;
      env.covered = phase.covered;
      if (phase.peek_ms) isla_peek(phase.peek_ms, true, env.clock);
      for (int i = 0; i < phase.passes; ++i) {
        const size_t acts_before =
            env.moves.size() + env.click_through.size() + env.hovers.size() + env.visibles.size();
        pass();
        const size_t acts =
            env.moves.size() + env.click_through.size() + env.hovers.size() + env.visibles.size();
        {
          std::lock_guard lock(isla_shared_mutex());
          rest = acts == acts_before && hover_at_rest(watch, isla_shared());
        }
        if (!rest) continue;
        ++rests;
        // The same readings as the watcher knows them (the display-wide check reads the cover
        // only every 10 passes), on copies; the Island record is put back afterwards.
        const IslaShared saved = shared();
        FakeHoverEnv later = env;
        later.covered = watch.full_screen;
        HoverWatch next = watch;
        for (int k = 0; k < 60; ++k) {
          later.clock += 50ms;
          hover_pass(next, later);
        }
        EXPECT_EQ(later.moves.size() + later.click_through.size() + later.hovers.size() +
                      later.visibles.size(),
                  acts)
            << "a rest after pass " << watch.tick << " missed a change";
        std::lock_guard lock(isla_shared_mutex());
        isla_shared() = saved;
      }
    }
    EXPECT_EQ(rest, c.rests_at_end);
    EXPECT_GT(rests, 0);
  }
}

class FakeWakeEnv : public WakeEnv {
 public:
  WallInstant clock{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
  std::vector<std::chrono::milliseconds> jumps;  // extra wall time added before each sleep ends
  bool on = true;
  bool window = true;
  std::optional<Status> create_answer = Status{};
  int closes = 0;
  int creates = 0;
  std::vector<std::string> lines;

  WallInstant wall_now() override { return clock; }
  void sleep(std::chrono::milliseconds d) override {
    clock += d;
    if (!jumps.empty()) {
      clock += jumps.front();
      jumps.erase(jumps.begin());
    }
  }
  bool isla_on() override { return on; }
  bool window_exists() override { return window; }
  void close_window(std::chrono::milliseconds) override {
    ++closes;
    window = false;
  }
  std::optional<Status> create_window(std::chrono::milliseconds) override {
    ++creates;
    EXPECT_TRUE(isla_watch_reset.load());  // set before the window comes back
    window = true;
    return create_answer;
  }
  void print(const std::string& line) override { lines.push_back(line); }
};

class WakePassTest : public ::testing::Test {
 protected:
  WakePassTest() { reset_island_globals(); }
  ~WakePassTest() override { reset_island_globals(); }
};

TEST_F(WakePassTest, NineteenSecondsIsNoSleepTwentyIs) {
  FakeWakeEnv env;
  auto watch = start_wake_watch(env);
  env.jumps = {17s};  // 2 s sleep + 17 s = a 19 s step
  EXPECT_FALSE(wake_pass(watch, env));
  EXPECT_EQ(env.closes, 0);
  env.jumps = {18s};  // 20 s step
  const auto before = env.clock;
  EXPECT_TRUE(wake_pass(watch, env));
  EXPECT_EQ(env.closes, 1);
  EXPECT_EQ(env.creates, 1);
  EXPECT_TRUE(isla_media_resend.load());
  // 2 s check + 18 s jump + 4 s wait + 2 s before the resend flag.
  EXPECT_EQ(env.clock - before, 26s);
  EXPECT_TRUE(env.lines.empty());
}

TEST_F(WakePassTest, ClockGoingBackwardsIsNoSleep) {
  FakeWakeEnv env;
  auto watch = start_wake_watch(env);
  env.jumps = {-3600s};
  EXPECT_FALSE(wake_pass(watch, env));
  EXPECT_EQ(env.closes, 0);
}

TEST_F(WakePassTest, OffOrWithoutWindowNothingIsRecreatedButTimeMovesOn) {
  FakeWakeEnv env;
  env.on = false;
  auto watch = start_wake_watch(env);
  env.jumps = {60s};
  EXPECT_FALSE(wake_pass(watch, env));
  env.on = true;
  EXPECT_FALSE(wake_pass(watch, env));  // turning it on later triggers nothing
  env.window = false;
  env.jumps = {60s};
  EXPECT_FALSE(wake_pass(watch, env));
  EXPECT_EQ(env.closes, 0);
}

TEST_F(WakePassTest, FailedRecreationPrintsOneLineAndWaitsForTheNextSleep) {
  FakeWakeEnv env;
  env.create_answer = Status{fail("No display")};
  auto watch = start_wake_watch(env);
  env.jumps = {30s};
  EXPECT_TRUE(wake_pass(watch, env));
  EXPECT_EQ(env.lines, std::vector<std::string>{"Isla tras la suspensión: No display"});
  EXPECT_FALSE(isla_media_resend.load());
  EXPECT_FALSE(wake_pass(watch, env));
  EXPECT_EQ(env.creates, 1);
}

TEST_F(WakePassTest, NoAnswerFromTheMainThreadStillAsksForTheMediaAgain) {
  FakeWakeEnv env;
  env.create_answer.reset();
  auto watch = start_wake_watch(env);
  env.jumps = {30s};
  EXPECT_TRUE(wake_pass(watch, env));
  EXPECT_TRUE(isla_media_resend.load());
}

}  // namespace
}  // namespace tidemark::isla::testing

namespace tidemark::isla::testing {
namespace {

// The real watcher threads over the fake shell. The main thread stops serving its queue: the hover
// watcher still announces the window, follows the pointer and changes nothing while it waits, and
// isla_peek on the main thread gets the record's lock meanwhile.
TEST_F(IslaTest, WatcherNeverWaitsForTheMainThread) {
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  app_.hooks.start_isla_threads(app_);
  // The watcher asks the main thread for its view of the display once; serve that.
  ASSERT_TRUE(shell_.pump_until([&] { return !events_named("isla:visible").empty(); }));
  // From now on nothing is served on the main thread.
  shell_.fake_probes().set_pointer(platform::Point{960, 10});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (events_named("isla:hover").empty() && std::chrono::steady_clock::now() < until) {
    isla_peek(100, false, MonoClock::now());  // takes the record's lock on this thread
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto hovers = events_named("isla:hover");
  ASSERT_FALSE(hovers.empty());
  EXPECT_EQ(hovers[0].payload, json(true));
  // The click-through change was posted, not awaited: it lands once the main thread serves it
  // (the watcher posts it just after the hover, so it may not be queued yet).
  EXPECT_TRUE(shell_.pump_until([&] { return !shell_.window("isla")->info.click_through; }));
  for (auto& stop : app_.hooks.on_final_exit) stop(app_);
}

// The main thread has not yet said where the display is when the watcher starts, and the pointer
// already rests on the Island: the watcher does not rest before it knows (nothing would wake it
// when the answer comes), so the Island is announced and hovered once the main thread answers.
TEST_F(IslaTest, TheWatcherDoesNotRestBeforeItKnowsTheDisplay) {
  shell_.fake_activity().set_live(true);
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  shell_.fake_probes().set_pointer(platform::Point{960, 10});
  app_.hooks.start_isla_threads(app_);
  // Longer than the watcher's passes after a start (30 of 50 ms): the main thread serves nothing.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(shell_.pump_until(
      [&] {
        auto hovers = events_named("isla:hover");
        return !hovers.empty() && hovers.back().payload == json(true);
      },
      std::chrono::seconds(10)))
      << "the Island was not hovered with the pointer on it";
  for (auto& stop : app_.hooks.on_final_exit) stop(app_);
}

}  // namespace
}  // namespace tidemark::isla::testing
