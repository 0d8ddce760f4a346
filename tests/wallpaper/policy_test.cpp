/*
 * Checks how each display's wallpaper gets its play-or-pause decision, first through plain
 * functions on literal data, then through an engine over a fake shell. A display is sampled at the
 * centres of a 48 x 27 grid, 1296 points; the uncovered share gives a percentage in steps of 5
 * and, together with settings and power, a reason. Comparing two status lists then tells what to
 * send: the list itself to the main window, and a play flag to the wallpaper windows it concerns.
 * The engine tests set state or windows, call recompute(), then read the statuses or the recorded
 * events.
 */
#include "wallpaper/policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "wall_fixture.h"

namespace tidemark::wallpaper {
namespace {

// NaN compares false with every number, so a covering test written in negated form would let a
// window with a NaN edge hide the display; the odd-windows case checks that it does not.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

WindowRect rect(double l, double t, double r, double b) {
  return {l, t, r, b};
}

// A 1920 x 1080 display whose top sample row (y = 20) has exactly `n` uncovered samples: one
// window covers every other row, another covers the top row from column n on.
std::vector<WindowRect> leave_top_samples(int n) {
  // Samples sit 40 apart, starting at 20. The first window starts at y = 21, just below the top
  // row and above the next one at y = 60. The second starts at x = 40n, between the centres of
  // columns n - 1 and n: for n = 5 it starts at 200 and leaves 20 to 180 uncovered.
  return {rect(0, 21, 1920, 1080), rect(40.0 * n, 0, 1920, 21)};
}

struct Case {
  const char* what;
  PolicySettings settings;
  // Displays are in pixels, windows in points: at scale 2 a 1920 x 1080 window fills a 3840 x 2160
  // display.
  std::vector<DisplayGeometry> displays;
  std::vector<WindowRect> windows;
  Power power;
  // One status per display, in display order: reason, uncovered percentage, whether the wallpaper
  // plays.
  std::vector<DisplayStatus> expected;
};

const DisplayGeometry kHd{0, 0, 1920, 1080, 1.0};
// Cells here are 33.3 points high, so the top row of samples lies at y = 16.7. A window starting
// at 16 hides it; one starting at 25 leaves 48 samples, and 48 / 1296 = 3.7 % is reported as 5.
const DisplayGeometry k900{0, 0, 1600, 900, 1.0};
// One display with an assignment, not paused by hand, pausing on battery. The first member holds
// one flag per display, so the cases with two displays pass two.
const PolicySettings kOne{{true}, false, true};

// Fullscreen needs a single window over the whole display, with a little slack; Covered means that
// the windows together leave too few samples. Play stops at 6 uncovered samples (0.46 %) and goes
// on at 7 (0.54 %). Both are reported as 0 %, so the percentage alone does not tell whether a
// display plays.
TEST(PausePolicy, DecidesEachReason) {
  const std::vector<Case> cases = {
      {"nothing on screen", kOne, {kHd}, {}, Power::Mains, {{Reason::Visible, 100, true}}},
      {"no assignment wins over pause and battery",
       {{false}, true, true},
       {kHd},
       {rect(0, 0, 960, 1080)},
       Power::Battery,
       {{Reason::Empty, 50, false}}},
      {"paused by hand",
       {{true}, true, true},
       {kHd},
       {},
       Power::Mains,
       {{Reason::Paused, 100, false}}},
      {"on battery", kOne, {kHd}, {}, Power::Battery, {{Reason::Battery, 100, false}}},
      {"battery ignored when the setting is off",
       {{true}, false, false},
       {kHd},
       {},
       Power::Battery,
       {{Reason::Visible, 100, true}}},
      {"unknown power source counts as mains",
       kOne,
       {kHd},
       {},
       Power::Unknown,
       {{Reason::Visible, 100, true}}},
      {"one window over the whole display",
       kOne,
       {kHd},
       {rect(0, 0, 1920, 1080)},
       Power::Mains,
       {{Reason::Fullscreen, 0, false}}},
      {"bigger than the display",
       kOne,
       {kHd},
       {rect(-50, -50, 2500, 1300)},
       Power::Mains,
       {{Reason::Fullscreen, 0, false}}},
      {"0.9 points short of the right edge still covers",
       kOne,
       {kHd},
       {rect(0, 0, 1919.1, 1080)},
       Power::Mains,
       {{Reason::Fullscreen, 0, false}}},
      {"1.5 points short is only covered",
       kOne,
       {kHd},
       {rect(0, 0, 1918.5, 1080)},
       Power::Mains,
       {{Reason::Covered, 0, false}}},
      {"two halves",
       kOne,
       {kHd},
       {rect(0, 0, 960, 1080), rect(960, 0, 1920, 1080)},
       Power::Mains,
       {{Reason::Covered, 0, false}}},
      {"25-point strip at the top stays visible",
       kOne,
       {k900},
       {rect(0, 25, 1600, 900)},
       Power::Mains,
       {{Reason::Visible, 5, true}}},
      {"16-point strip hides every sample",
       kOne,
       {k900},
       {rect(0, 16, 1600, 900)},
       Power::Mains,
       {{Reason::Covered, 0, false}}},
      {"5 uncovered samples pause",
       kOne,
       {kHd},
       leave_top_samples(5),
       Power::Mains,
       {{Reason::Covered, 0, false}}},
      {"6 uncovered samples pause",
       kOne,
       {kHd},
       leave_top_samples(6),
       Power::Mains,
       {{Reason::Covered, 0, false}}},
      {"7 uncovered samples play at 0 %",
       kOne,
       {kHd},
       leave_top_samples(7),
       Power::Mains,
       {{Reason::Visible, 0, true}}},
      {"window across two displays",
       {{true, true}, false, true},
       {kHd, {1920, 0, 1920, 1080, 1.0}},
       {rect(960, 0, 2880, 1080)},
       Power::Mains,
       {{Reason::Visible, 50, true}, {Reason::Visible, 50, true}}},
      {"scaled display in points",
       kOne,
       {{0, 0, 3840, 2160, 2.0}},
       {rect(0, 0, 1920, 1080)},
       Power::Mains,
       {{Reason::Fullscreen, 0, false}}},
      {"zero scale counts as 1",
       kOne,
       {{0, 0, 1920, 1080, 0.0}},
       {rect(0, 0, 960, 1080)},
       Power::Mains,
       {{Reason::Visible, 50, true}}},
      {"second display only covered",
       {{true, true}, false, true},
       {kHd, {1920, 0, 1920, 1080, 1.0}},
       {rect(1920, 0, 3840, 1080)},
       Power::Mains,
       {{Reason::Visible, 100, true}, {Reason::Fullscreen, 0, false}}},
      {"odd windows: empty, inverted, off-screen, NaN",
       kOne,
       {kHd},
       {rect(100, 100, 100, 100), rect(500, 500, 200, 200), rect(-5000, -5000, -4000, -4000),
        rect(kNaN, 0, 1920, 1080), rect(0, 0, kNaN, kNaN)},
       Power::Mains,
       {{Reason::Visible, 100, true}}},
      {"zero-sized display",
       kOne,
       {{0, 0, 0, 0, 1.0}},
       {rect(-10, -10, 10, 10)},
       Power::Mains,
       {{Reason::Fullscreen, 0, false}}},
      {"no displays", kOne, {}, {rect(0, 0, 10, 10)}, Power::Mains, {}},
  };
  for (const auto& c : cases) {
    // Power is passed as a callable, not a value, so the decision can leave it unread when the
    // settings make it irrelevant.
    auto got = decide_statuses(c.settings, c.displays, c.windows, [&] { return c.power; });
    // A length mismatch has to end the test here, because the loop below indexes both lists with
    // the same i.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(reason_word(got[i].reason), reason_word(c.expected[i].reason)) << c.what;
      EXPECT_EQ(got[i].visible, c.expected[i].visible) << c.what;
      EXPECT_EQ(got[i].playing, c.expected[i].playing) << c.what;
    }
  }
}

// Raw counts expose grid errors that the rounded percentages hide: 5 and 7 samples both read as 0
// %.
TEST(PausePolicy, CountsSamplesAtCellCentres) {
  EXPECT_EQ(sample_display(k900, {rect(0, 25, 1600, 900)}).uncovered, 48u);
  EXPECT_EQ(sample_display(kHd, leave_top_samples(5)).uncovered, 5u);
  EXPECT_EQ(sample_display(kHd, leave_top_samples(7)).uncovered, 7u);
  // Left and top edges belong to a window: a window starting exactly on the first column's
  // centre (x = 20) covers it; one ending there does not.
  EXPECT_EQ(sample_display(kHd, {rect(20, 0, 1920, 1080)}).uncovered, 0u);
  // With the right edge exclusive, the column at x = 20 stays uncovered and all 1296 samples
  // remain. Windows that share an edge therefore leave no gap between them.
  EXPECT_EQ(sample_display(kHd, {rect(0, 0, 20, 1080)}).uncovered, 1296u);
}

// The rows sit on both sides of a rounding step: 32 samples are 2.47 % and give 0, 33 are 2.55 %
// and give 5; 1263 are 97.45 % and give 95, 1264 are 97.53 % and give 100. A display reported as
// 100 can thus have up to 32 samples hidden.
TEST(PausePolicy, VisiblePercentRoundsShareOfSamples) {
  struct Row {
    int uncovered;
    uint32_t percent;
  };
  for (auto [n, pct] : {Row{0, 0}, Row{32, 0}, Row{33, 5}, Row{48, 5}, Row{648, 50}, Row{1263, 95},
                        Row{1264, 100}, Row{1296, 100}}) {
    EXPECT_EQ(visible_percent(static_cast<float>(n) / 1296.0f), pct) << n;
  }
  // Converting NaN, or a float of -1 or below, to an unsigned integer is undefined in C++, so
  // negative and NaN shares have to be settled as 0 before any such conversion.
  EXPECT_EQ(visible_percent(-0.3f), 0u);
  EXPECT_EQ(visible_percent(std::nanf("")), 0u);
}

// One reading serves both displays of a decision, and switching the setting off adds none, so the
// counter stays at 1.
TEST(PausePolicy, AsksThePowerSourceOnlyWhenPausingOnBattery) {
  int asked = 0;
  auto power = [&] {
    ++asked;
    return Power::Battery;
  };
  PolicySettings two{{true, true}, false, true};
  decide_statuses(two, {kHd, kHd}, {}, power);
  EXPECT_EQ(asked, 1);
  two.pause_on_battery = false;
  decide_statuses(two, {kHd, kHd}, {}, power);
  EXPECT_EQ(asked, 1);
}

TEST(PausePolicy, ComparisonAnnouncesOnlyChanges) {
  DisplayStatus playing{Reason::Visible, 100, true};
  DisplayStatus covered{Reason::Covered, 0, false};
  DisplayStatus ninety{Reason::Visible, 90, true};
  struct Row {
    const char* what;
    std::vector<DisplayStatus> before, after;
    // True when the lists differ in anything, even if only the percentage moved.
    bool announce;
    // Pairs of display index and new play flag. A display that was not in the old list gets one
    // too; a display that is gone gets none, though its loss is still announced.
    std::vector<std::pair<size_t, bool>> events;
  };
  const std::vector<Row> rows = {
      {"same list", {playing, covered}, {playing, covered}, false, {}},
      {"both empty", {}, {}, false, {}},
      {"visible 100 to 90", {playing}, {ninety}, true, {}},
      {"covered", {playing, playing}, {playing, covered}, true, {{1, false}}},
      {"new display", {playing}, {playing, covered}, true, {{1, false}}},
      {"display gone", {playing, covered}, {playing}, true, {}},
  };
  for (const auto& r : rows) {
    auto c = compare_statuses(r.before, r.after);
    EXPECT_EQ(c.announce, r.announce) << r.what;
    EXPECT_EQ(c.state_events, r.events) << r.what;
  }
}

TEST(PausePolicy, StatusListJson) {
  // The text is compared as a whole, so key order matters: keys come out alphabetically, not in
  // the member order of DisplayStatus.
  auto j = statuses_json({{Reason::Fullscreen, 0, false}, {Reason::Visible, 95, true}});
  EXPECT_EQ(j.dump(), R"([{"playing":false,"reason":"fullscreen","visible":0},)"
                      R"({"playing":true,"reason":"visible","visible":95}])");
}

// ---- the engine over the fake shell ----

using testing::WallTest;
using testing::window_at;

class EngineTest : public WallTest {};

// The second display is already covered, so its play flag is false before and after the pause.
// Only wall-0 gets a state event, while the main window gets one list with both displays.
TEST_F(EngineTest, PausingAllTellsOnlyTheWindowsThatWerePlaying) {
  set_displays({{0, 0, 1920, 1080, 1.0}, {1920, 0, 1920, 1080, 1.0}});
  with_state([](core::AppState& s) {
    s.config.assignments = {{"0", "builtin-aurora"}, {"1", "builtin-seda"}};
  });
  shell_.fake_probes().set_windows({window_at(1920, 0, 1920, 1080)});
  engine_->recompute();
  auto first = statuses();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].reason, "visible");
  EXPECT_EQ(first[1].reason, "fullscreen");

  events_.clear_recorded();
  with_state([](core::AppState& s) { s.config.pausedAll = true; });
  engine_->recompute();
  auto recorded = events_.recorded();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].name, "farrow:state");
  EXPECT_EQ(recorded[0].target, "wall-0");
  EXPECT_EQ(recorded[0].payload.dump(), R"({"label":"wall-0","playing":false})");
  EXPECT_EQ(recorded[1].name, "farrow:status");
  EXPECT_EQ(recorded[1].target, "main");
  // The reason changes but the shares stay at 100 and 0: coverage is still reported for a paused
  // display.
  EXPECT_EQ(recorded[1].payload.dump(), R"([{"playing":false,"reason":"paused","visible":100},)"
                                        R"({"playing":false,"reason":"paused","visible":0}])");

  // Nothing changed: nothing is sent.
  events_.clear_recorded();
  engine_->recompute();
  EXPECT_TRUE(events_.recorded().empty());
}

TEST_F(EngineTest, VisibleShareChangeAnnouncesStatusWithoutStateEvent) {
  with_state([](core::AppState& s) { s.config.assignments = {{"0", "builtin-aurora"}}; });
  engine_->recompute();
  events_.clear_recorded();
  // 4 of 48 columns hidden: 92 % uncovered → 90.
  shell_.fake_probes().set_windows({window_at(0, 0, 160, 1080)});
  engine_->recompute();
  EXPECT_TRUE(events_named("farrow:state").empty());
  auto status = events_named("farrow:status");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].payload[0]["visible"], 90);
}

// Each of these windows alone would fill the display and turn the reason to fullscreen, so one
// that slips through is enough to fail the test.
TEST_F(EngineTest, OwnAndFloatingWindowsNeverCover) {
  with_state([](core::AppState& s) { s.config.assignments = {{"0", "builtin-aurora"}}; });
  auto own = window_at(0, 0, 1920, 1080);
  own.pid = ::getpid();
  auto floating = window_at(0, 0, 1920, 1080);
  floating.layer = 3;
  auto clear = window_at(0, 0, 1920, 1080);
  clear.alpha = 0.04;
  shell_.fake_probes().set_windows({own, floating, clear});
  engine_->recompute();
  EXPECT_EQ(statuses()[0].reason, "visible");
}

// The reads go 1, 2, 2. In the last pass power_ is still Battery, but with the setting off it is
// not asked and the wallpaper plays.
TEST_F(EngineTest, BatteryReadingOnlyWhenPausingOnBatteryAndUnknownPlays) {
  with_state([](core::AppState& s) { s.config.assignments = {{"0", "builtin-aurora"}}; });
  power_ = Power::Unknown;
  engine_->recompute();
  EXPECT_EQ(statuses()[0].reason, "visible");
  EXPECT_EQ(battery_reads_, 1);
  power_ = Power::Battery;
  engine_->recompute();
  EXPECT_EQ(statuses()[0].reason, "battery");
  with_state([](core::AppState& s) { s.config.pauseOnBattery = false; });
  engine_->recompute();
  EXPECT_EQ(statuses()[0].reason, "visible");
  EXPECT_EQ(battery_reads_, 2);
}

// A recomputation that read the state before a change must not store or announce its older
// result after a later one: the window would keep a stale play flag until the next pass.
TEST_F(EngineTest, ConcurrentRecomputationsKeepTheLatestResult) {
  with_state([](core::AppState& s) { s.config.assignments = {{"0", "builtin-aurora"}}; });
  engine_->recompute();
  ASSERT_TRUE(statuses()[0].playing);

  // The first computation stops in its power reading, after it copied the settings.
  std::promise<void> reading, release;
  auto released = release.get_future().share();
  std::atomic<int> reads{0};
  // Only the first call may stop here. A second set_value() on the same promise would throw, and
  // the later computation must be free to run ahead if nothing else holds it back.
  Engine engine(app_, [&] {
    if (reads.fetch_add(1) == 0) {
      reading.set_value();
      released.wait();
    }
    return Power::Mains;
  });
  events_.clear_recorded();
  // A real thread is required: a deferred task would not start before get(), and the wait on the
  // next line would never end.
  auto older = std::async(std::launch::async, [&] { engine.recompute(); });
  reading.get_future().wait();
  // The change falls after the older computation copied its settings, so that one still decides
  // without the pause and only the newer one sees it.
  with_state([](core::AppState& s) { s.config.pausedAll = true; });
  auto newer = std::async(std::launch::async, [&] { engine.recompute(); });
  // Give the later one every chance to finish first (it must not, or must not win).
  newer.wait_for(std::chrono::milliseconds(500));
  // This has to come before both get() calls: the older computation waits for it, and the newer
  // one may be waiting for the older.
  release.set_value();
  older.get();
  newer.get();

  EXPECT_FALSE(statuses()[0].playing);
  EXPECT_EQ(statuses()[0].reason, "paused");
  auto states = events_named("farrow:state");
  ASSERT_FALSE(states.empty());
  // Earlier events are left open, since the older result may be sent first; only the last one
  // decides what the window does.
  EXPECT_EQ(states.back().payload["playing"], false) << "the last word the window got";
}

// Lenient number parsing would take "+1" for display 1. The rotation step does read it that way,
// but it writes its pick under "1", as the key length row in rotation_test.cpp shows.
TEST_F(EngineTest, AssignmentKeyMustBeThePlainIndex) {
  set_displays({{0, 0, 1920, 1080, 1.0}, {1920, 0, 1920, 1080, 1.0}});
  with_state([](core::AppState& s) { s.config.assignments = {{"+1", "builtin-aurora"}}; });
  engine_->recompute();
  EXPECT_EQ(statuses()[1].reason, "empty");
}

}  // namespace
}  // namespace tidemark::wallpaper
