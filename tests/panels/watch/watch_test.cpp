// The shared panel watcher's decision, driven pass by pass with a fake clock.
#include <gtest/gtest.h>

#include <limits>

#include "panels/watch/geometry.h"
#include "panels/watch/watch.h"

namespace tidemark::panels {
namespace {

using namespace std::chrono_literals;

// Runs passes 50 ms apart with the same readings; keeps the last actions and every hide.
class Watcher {
 public:
  // Takes the constants of one panel, so the same driver serves the Dock, the Control Center and
  // the menu bar.
  explicit Watcher(const PanelConstants& c) : c_(c) {}

  // Makes one pass the way a watcher would: begin_pass plans it, then step decides from the
  // readings. The clock moves before the decision, so the first pass happens at 50 ms and not at
  // 0; the times recorded in the lists below count from start_ on that scale.
  Actions pass(Inputs in) {
    now_ += 50ms;
    auto plan = begin_pass(s_, c_, true, true);
    // Covered and full screen are read only on probe passes. On the others they are emptied, so
    // step must go on with what the state remembers, and a change in `in` takes effect no sooner
    // than the next probe pass.
    if (!plan.probe) {
      in.covered.reset();
      in.full_screen.reset();
    }
    // Kept after the reset above, because at_rest is asked about the readings the pass really had.
    last_in_ = in;
    last_ = step(s_, c_, in, now_);
    if (last_.hide) hides_.push_back(elapsed());
    if (last_.show_on_top) shows_.push_back(elapsed());
    if (last_.visible) changes_.push_back({elapsed(), *last_.visible});
    return last_;
  }
  // Passes for `d` with the same readings.
  void run(Millis d, const Inputs& in) {
    // Makes one pass for each started 50 ms: 500 ms gives 10 passes. A stay that begins with the
    // first of them measures 0 there, so n passes measure a stay of (n - 1) * 50 ms.
    for (auto t = 0ms; t < d; t += 50ms) pass(in);
  }
  // Time of the latest pass since the start; before any pass it is 0.
  Millis elapsed() const { return std::chrono::duration_cast<Millis>(now_ - start_); }

  WatchState s_;
  PanelConstants c_;
  // Starts an hour past the clock's zero, so that times reckoned backwards from now stay positive.
  Instant start_ = Instant{} + 1h;
  Instant now_ = start_;
  Actions last_;
  Inputs last_in_;
  // Times of the passes that hid the window or showed it on top. They are separate from changes_,
  // since a panel can turn invisible some time before its window is hidden.
  std::vector<Millis> hides_, shows_;
  // Only decided changes of visibility enter here, each with its new value; a periodic resend
  // alone adds nothing.
  std::vector<std::pair<Millis, bool>> changes_;
};

// Readings of a known pointer that touches no zone of the panel, with no button held. The tests
// start from these and switch on the one reading they are about.
Inputs far(Autohide mode, bool full = false, bool covered = false) {
  Inputs in;
  in.mode = mode;
  in.pointer = true;
  in.full_screen = full;
  in.covered = covered;
  return in;
}

// The pointer at the screen edge counts as near too; tests about the edge dwell alone clear near
// again.
Inputs at_edge(Inputs in) {
  in.edge = true;
  in.near = true;
  return in;
}

// The tick goes up before the plan is made, so the first pass is tick 1. The Dock's place comes at
// 1 and 41, which is every 40 passes or 2 s, and its state 8 times in 80 passes. Its first probe
// waits until tick 5.
TEST(PanelWatch, PlanFollowsThePhasesOfEachPanel) {
  WatchState s;
  std::vector<uint64_t> place, state, probe;
  for (int i = 0; i < 80; ++i) {
    auto p = begin_pass(s, kDockConstants, true, true);
    if (p.place) place.push_back(s.tick);
    if (p.state) state.push_back(s.tick);
    if (p.probe) probe.push_back(s.tick);
  }
  EXPECT_EQ(place, (std::vector<uint64_t>{1, 41}));
  EXPECT_EQ(state.front(), 1u);
  EXPECT_EQ(state.size(), 8u);
  EXPECT_EQ(probe.front(), 5u);

  WatchState c;
  // The Control Center probes earlier than the Dock, on its third pass.
  auto p3 = begin_pass(c, kControlConstants, true, true);
  EXPECT_FALSE(p3.state);  // the Control Center has no state of its own to send
  p3 = begin_pass(c, kControlConstants, true, true);
  p3 = begin_pass(c, kControlConstants, true, true);
  EXPECT_TRUE(p3.probe);
}

// Forgetting both values makes the next pass with a window decide and send them afresh; kept, they
// would look unchanged and a new window would never be told. The tick counts even for a pass that
// does not go on.
TEST(PanelWatch, MissingWindowMakesVisibilityAndClickThroughUndecided) {
  WatchState s;
  s.visible_state = true;
  s.click_through_state = false;
  s.hover_state = true;
  auto plan = begin_pass(s, kDockConstants, false, true);
  EXPECT_FALSE(plan.go);
  EXPECT_TRUE(plan.window_gone);
  EXPECT_FALSE(s.visible_state.has_value());
  EXPECT_FALSE(s.click_through_state.has_value());
  EXPECT_TRUE(s.hover_state);  // kept
  EXPECT_EQ(s.tick, 1u);

  // With the window there but the last argument false, the pass also stops, yet the window is not
  // reported as gone.
  auto off = begin_pass(s, kDockConstants, true, false);
  EXPECT_FALSE(off.go);
  EXPECT_FALSE(off.window_gone);
}

// Never means always shown outside full screen, so the first stretch brings a single change to
// visible.
TEST(PanelWatch, NeverHidesInFullScreenAfter450msAndEdgeDwellOf400msBringsItBack) {
  Watcher w(kDockConstants);
  w.run(500ms, far(Autohide::Never));
  ASSERT_EQ(w.changes_.size(), 1u);
  EXPECT_TRUE(w.changes_[0].second);

  w.changes_.clear();
  // The panel turns invisible on the probe pass that sees full screen. The hide is therefore
  // measured from that change, which keeps the probe's phase out of the 450 ms.
  w.run(1000ms, far(Autohide::Never, true));
  ASSERT_EQ(w.changes_.size(), 1u);
  EXPECT_FALSE(w.changes_[0].second);
  auto off_at = w.changes_[0].first;
  ASSERT_EQ(w.hides_.size(), 1u);
  EXPECT_EQ(w.hides_[0] - off_at, 450ms);

  // 350 ms at the edge is not enough in full screen; 400 ms is.
  w.changes_.clear();
  // With near cleared, the stay at the edge is the only thing that can bring the panel back.
  auto edge = at_edge(far(Autohide::Never, true));
  edge.near = false;
  // Seven passes measure stays of 0 to 300 ms; the two after them measure 350 and 400 ms, and the
  // last reaches the dwell.
  w.run(350ms, edge);
  EXPECT_TRUE(w.changes_.empty());
  w.run(100ms, edge);
  ASSERT_EQ(w.changes_.size(), 1u);
  EXPECT_TRUE(w.changes_[0].second);
  ASSERT_EQ(w.shows_.size(), 1u);
  // Showing the window on top must also clear the mark of the watcher's own hide, or the state
  // would disagree with the screen.
  EXPECT_FALSE(w.s_.hidden_by_watch);
}

// A Smart panel gives way to a covering window by turning invisible, while its window stays.
// Activity overrides the covering until it runs out.
TEST(PanelWatch, SmartSlidesAwayWhenCoveredAndComesBackWithActivity) {
  Watcher w(kDockConstants);
  w.run(500ms, far(Autohide::Smart, false, true));
  ASSERT_FALSE(w.changes_.empty());
  EXPECT_FALSE(w.changes_.back().second);
  EXPECT_TRUE(w.hides_.empty());  // covered alone never hides the window

  w.changes_.clear();
  auto edge = at_edge(far(Autohide::Smart, false, true));
  w.run(150ms, edge);  // passes at 0, 50 and 100 ms of the stay
  EXPECT_TRUE(w.changes_.empty());
  w.run(50ms, edge);  // 150 ms: the 120 ms dwell is reached
  ASSERT_EQ(w.changes_.size(), 1u);
  EXPECT_TRUE(w.changes_[0].second);

  // On the shelf and near it, it stays; it goes 700 ms after the pointer left.
  auto near = far(Autohide::Smart, false, true);
  near.near = true;
  near.over = true;
  // Two seconds is well beyond the 700 ms of activity, so a panel that counted only from the dwell
  // would have gone by now.
  w.run(2000ms, near);
  EXPECT_EQ(w.changes_.size(), 1u);
  // The time of the last pass that still had the pointer near; the activity runs from there, so
  // the change comes on the 14th pass after it.
  auto left_at = w.elapsed();
  w.run(1000ms, far(Autohide::Smart, false, true));
  ASSERT_EQ(w.changes_.size(), 2u);
  EXPECT_FALSE(w.changes_[1].second);
  EXPECT_EQ(w.changes_[1].first - left_at, 700ms);
}

// With no activity the first decision is already invisible, although nothing covers the panel and
// no full screen is on.
TEST(PanelWatch, AlwaysShowsOnlyOnActivity) {
  Watcher w(kDockConstants);
  w.run(300ms, far(Autohide::Always));
  ASSERT_EQ(w.changes_.size(), 1u);
  EXPECT_FALSE(w.changes_[0].second);
  auto drag = far(Autohide::Always);
  drag.drag_zone = true;
  drag.button = true;
  // The stay in the drag zone measures 0, 50 and 100 ms here; the next two passes measure 150 and
  // 200 ms.
  w.run(150ms, drag);
  EXPECT_EQ(w.changes_.size(), 1u);
  w.run(100ms, drag);  // held 200 ms in the drag zone
  ASSERT_EQ(w.changes_.size(), 2u);
  EXPECT_TRUE(w.changes_[1].second);
}

// No change of visibility happens when full screen begins, since the panel is invisible already.
// The hide must therefore be timed from seeing full screen and not from a change to invisible.
TEST(PanelWatch, InvisibleWhenFullScreenBeginsIsHiddenToo) {
  Watcher w(kDockConstants);
  w.run(300ms, far(Autohide::Always));
  EXPECT_TRUE(w.hides_.empty());
  auto began = w.elapsed();
  w.run(1000ms, far(Autohide::Always, true));
  ASSERT_EQ(w.hides_.size(), 1u);
  EXPECT_LE(w.hides_[0] - began, 450ms + 500ms);  // the next probe pass plus the delay
  EXPECT_GE(w.hides_[0] - began, 450ms);
}

// Drives step directly and hands it the full screen reading on every pass, so the end of full
// screen is seen at once instead of at the next probe.
TEST(PanelWatch, FullScreenEndingBeforeTheDelayKeepsTheWindow) {
  WatchState s;
  auto now = Instant{} + 1h;
  auto pass = [&](bool full) {
    now += 50ms;
    begin_pass(s, kDockConstants, true, true);
    auto in = far(Autohide::Never, full);
    return step(s, kDockConstants, in, now);
  };
  pass(false);
  // Invisible on the very pass that sees full screen; only hiding the window has a delay.
  EXPECT_EQ(pass(true).visible, false);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(pass(true).hide);  // 200 ms of the 450
  pass(false);                                                // full screen over
  // Twenty passes are 1 s, more than twice the delay: a deadline left over from the full screen
  // would fire in here.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(pass(false).hide);
  EXPECT_EQ(s.visible_state, true);
}

// An invisible panel lets clicks through even with the pointer on it, so it cannot block what lies
// below. The first pass still sends click-through, because nothing had been decided before it.
TEST(PanelWatch, HoverCountsOnlyWhileShownAndTakesThePointer) {
  Watcher w(kDockConstants);
  auto over = far(Autohide::Always);
  over.over = true;
  auto a = w.pass(over);  // invisible yet: no hover
  EXPECT_FALSE(a.hover.has_value());
  EXPECT_EQ(a.click_through, true);

  Watcher v(kDockConstants);
  // One pass to make the panel visible, as hover counts only from then on.
  v.pass(far(Autohide::Never));
  a = v.pass(over);
  EXPECT_EQ(a.hover, true);
  EXPECT_EQ(a.click_through, false);
  a = v.pass(over);
  EXPECT_FALSE(a.hover.has_value());  // sent only on change
  EXPECT_FALSE(a.click_through.has_value());
  // Default readings have no pointer. Hover must end and clicks must pass again, or the panel
  // would hold on to a pointer it can no longer see.
  Inputs gone;
  gone.mode = Autohide::Never;
  a = v.pass(gone);  // pointer unknown
  EXPECT_EQ(a.hover, false);
  EXPECT_EQ(a.click_through, true);
}

// The same readings give opposite answers: at the edge the Dock takes the pointer, while the
// Control Center leaves it to what is below.
TEST(PanelWatch, EdgeTakesThePointerOnlyForTheDock) {
  Watcher dock(kDockConstants), control(kControlConstants);
  auto edge = at_edge(far(Autohide::Smart));
  EXPECT_EQ(dock.pass(edge).click_through, false);
  EXPECT_EQ(control.pass(edge).click_through, true);
}

// This panel has no delay before the first hide: the pass that sees full screen both turns it
// invisible and hides its window.
TEST(PanelWatch, ControlCenterHidesAtOnceInFullScreenAndAgain800msAfterActivity) {
  Watcher w(kControlConstants);
  w.run(100ms, far(Autohide::Smart));
  w.run(500ms, far(Autohide::Smart, true));
  ASSERT_EQ(w.hides_.size(), 1u);
  ASSERT_FALSE(w.changes_.empty());
  EXPECT_EQ(w.hides_[0], w.changes_.back().first);  // the same pass

  auto edge = at_edge(far(Autohide::Smart, true));
  edge.near = false;
  // Nine passes measure stays of 0 to 400 ms, so the dwell is reached on the last one and the
  // activity begins exactly there.
  w.run(450ms, edge);
  ASSERT_EQ(w.shows_.size(), 1u);
  auto shown = w.changes_.back().first;
  w.run(1000ms, far(Autohide::Smart, true));
  ASSERT_EQ(w.hides_.size(), 2u);
  EXPECT_EQ(w.hides_[1] - shown, 800ms);  // the dwell was reached on the last pass at the edge
}

// The repeats fall on ticks 9 and 49, which are 40 passes of 50 ms apart, so 80 passes hold two of
// them.
TEST(PanelWatch, VisibilityIsRepeatedEveryTwoSeconds) {
  Watcher w(kMenubarConstants);
  int repeats = 0;
  for (int i = 0; i < 80; ++i) {
    if (w.pass(far(Autohide::Smart)).resend) {
      ++repeats;
      EXPECT_EQ(w.s_.tick % 40, 9u);
    }
  }
  EXPECT_EQ(repeats, 2);
}

// Whether the watcher may rest after its last pass.
bool resting(const Watcher& w) {
  // Uses the readings and actions of the very last pass, so it must be asked after a pass and
  // before the next.
  return at_rest(w.s_, w.c_, w.last_in_, w.last_, w.now_);
}

// The promise of at_rest: when it says the watcher may rest, passes with the same readings would
// change nothing (the periodic repeat of the visibility apart) for as long as the readings stay;
// and a watcher whose readings stay comes to rest unless the pointer is on a panel without a near
// zone (a top panel's hover keeps its activity running).
TEST(PanelWatch, AtRestOnlyWhenFurtherPassesWouldChangeNothing) {
  struct Phase {
    Millis lasts;
    Inputs in;
  };
  auto with = [](Inputs in, auto change) {
    change(in);
    return in;
  };
  auto over = [](Inputs in) {
    in.over = true;
    in.near = true;
    return in;
  };
  auto held = [](Inputs in) {
    in.drag_zone = true;
    in.button = true;
    return in;
  };
  auto lone_edge = [](Inputs in) {
    in.edge = true;
    return in;
  };
  // One panel taken through phases of constant readings; rests_at_end is the answer expected after
  // the last pass of the last phase.
  struct Case {
    const char* name;
    const PanelConstants* c;
    std::vector<Phase> phases;
    bool rests_at_end;
  };
  const std::vector<Case> cases = {
      {"far, smart", &kDockConstants, {{3000ms, far(Autohide::Smart)}}, true},
      {"full screen hides the window, then rest",
       &kDockConstants,
       {{500ms, far(Autohide::Never)}, {3000ms, far(Autohide::Never, true)}},
       true},
      {"edge dwell in full screen, pointer stays at the edge",
       &kDockConstants,
       {{1000ms, far(Autohide::Never, true)}, {3000ms, at_edge(far(Autohide::Never, true))}},
       true},
      {"edge dwell, then the pointer leaves",
       &kDockConstants,
       {{300ms, at_edge(far(Autohide::Always))}, {3000ms, far(Autohide::Always)}},
       true},
      {"hover over the Dock", &kDockConstants, {{3000ms, over(far(Autohide::Never))}}, true},
      {"a held button in the drag zone",
       &kDockConstants,
       {{3000ms, held(far(Autohide::Always))}, {3000ms, far(Autohide::Always)}},
       true},
      {"a held button near the shelf",
       &kDockConstants,
       {{3000ms, with(held(far(Autohide::Always)), [](Inputs& i) { i.near = true; })}},
       true},
      {"covered, then uncovered",
       &kDockConstants,
       {{1000ms, far(Autohide::Smart, false, true)}, {3000ms, far(Autohide::Smart)}},
       true},
      {"top panel: the pointer rests on the pill",
       &kControlConstants,
       {{500ms, far(Autohide::Smart)},
        {3000ms, with(far(Autohide::Smart), [](Inputs& i) { i.over = true; })}},
       false},
      {"top panel: edge dwell and away",
       &kMenubarConstants,
       {{600ms, lone_edge(far(Autohide::Smart, true))}, {3000ms, far(Autohide::Smart, true)}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Watcher w(*c.c);
    int rests = 0;
    for (const auto& phase : c.phases) {
      for (auto t = 0ms; t < phase.lasts; t += 50ms) {
        w.pass(phase.in);
        if (!resting(w)) continue;
        ++rests;
        // The same readings as the watcher knows them: what a probe pass has not read yet is
        // news that comes with activity (a window moved), not a reading that stays.
        Inputs same = phase.in;
        same.covered = w.s_.covered;
        same.full_screen = w.s_.full_screen;
        // A copy looks ahead, so the further passes leave the watcher under test and its clock
        // where they were.
        Watcher next = w;
        // Sixty passes are 3 s, longer than any delay or dwell these tests measure, so a timer
        // still running at the claimed rest would show itself.
        for (int i = 0; i < 60; ++i) {
          auto a = next.pass(same);
          // The resend is left out on purpose, being the one action allowed during a rest.
          ASSERT_FALSE(a.hover || a.click_through || a.show_on_top || a.visible || a.hide)
              << "a pass " << (i + 1) * 50 << " ms after a rest at " << w.elapsed().count()
              << " ms changed something";
        }
      }
    }
    EXPECT_EQ(resting(w), c.rests_at_end);
    // Without at least one rest the look-ahead above would never have run and the case would prove
    // nothing.
    EXPECT_GT(rests, 0);
  }
}

// Asks at_rest about states put together by hand, each with a single reason to stay awake or a
// timer that has just run out, so a failure names the timer at fault.
TEST(PanelWatch, AtRestWaitsForEveryTimerAndEveryChange) {
  const Instant now = Instant{} + 1h;
  Inputs away;
  away.pointer = true;
  Inputs near = away;
  near.near = true;
  struct Case {
    const char* name;
    WatchState s;
    Inputs in;
    Actions a;
    bool rest;
  };
  // Starts from a state with visibility and click-through decided, then applies the one change the
  // case is about.
  auto state = [](auto change) {
    WatchState s;
    s.visible_state = true;
    s.click_through_state = true;
    change(s);
    return s;
  };
  auto nothing = [](WatchState&) {};
  auto acted = [](auto change) {
    Actions a;
    change(a);
    return a;
  };
  const std::vector<Case> cases = {
      {"nothing", state(nothing), away, {}, true},
      {"only the periodic repeat", state(nothing), away, acted([](Actions& a) { a.resend = true; }),
       true},
      {"hover sent", state(nothing), near, acted([](Actions& a) { a.hover = true; }), false},
      {"visibility sent", state(nothing), away, acted([](Actions& a) { a.visible = false; }),
       false},
      {"click-through set", state(nothing), away,
       acted([](Actions& a) { a.click_through = false; }), false},
      {"window shown", state(nothing), away, acted([](Actions& a) { a.show_on_top = true; }),
       false},
      {"window hidden", state(nothing), away, acted([](Actions& a) { a.hide = true; }), false},
      {"hiding pending",
       state([&](WatchState& s) { s.hide_deadline = now + 100ms; }),
       away,
       {},
       false},
      {"button held 150 ms",
       state([&](WatchState& s) { s.drag_since = now - 150ms; }),
       away,
       {},
       false},
      {"button held 200 ms, near",
       state([&](WatchState& s) {
         // The hold has reached its 200 ms, so waiting brings nothing new. The activity it stands
         // for is held up by the near pointer and has no end to wait for.
         s.drag_since = now - 200ms;
         s.last_activity = now;
       }),
       near,
       {},
       true},
      {"at the edge 100 ms",
       state([&](WatchState& s) { s.edge_since = now - 100ms; }),
       near,
       {},
       false},
      {"at the edge 120 ms",
       state([&](WatchState& s) {
         // Exactly 120 ms counts as reached; at 100 ms, in the case before, the dwell is still to
         // come.
         s.edge_since = now - 120ms;
         s.last_activity = now;
       }),
       near,
       {},
       true},
      {"at the edge 120 ms in full screen",
       state([&](WatchState& s) {
         // The same 120 ms is not enough in full screen, where the dwell is 400 ms, so the watcher
         // has to stay for the remaining 280 ms.
         s.edge_since = now - 120ms;
         s.full_screen = true;
       }),
       near,
       {},
       false},
      {"activity, pointer near",
       state([&](WatchState& s) { s.last_activity = now - 5s; }),
       near,
       {},
       true},
      {"activity, pointer away",
       state([&](WatchState& s) { s.last_activity = now - 100ms; }),
       away,
       {},
       false},
      {"activity, pointer unknown",
       state([&](WatchState& s) { s.last_activity = now; }),
       Inputs{},
       {},
       false},
  };
  for (const auto& c : cases) {
    // Compares at exactly `now`, so the cases on a limit show that reaching it is enough.
    EXPECT_EQ(at_rest(c.s, kDockConstants, c.in, c.a, now), c.rest) << c.name;
  }
}

TEST(PanelGeometry, RoundingHalvesAwayFromZeroAndClamps) {
  struct Case {
    double v;
    int32_t rnd, tr;
  } cases[] = {
      {2.5, 3, 2},
      {-2.5, -3, -2},
      {1.49, 1, 1},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {1e300, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::min(),
       std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rnd(c.v), c.rnd) << c.v;
    EXPECT_EQ(tr(c.v), c.tr) << c.v;
  }
}

// The pill is in the panel's own units, the pointer in physical pixels. With origin 1000 and scale
// 2, x = 1100 is 50 in the panel, inside the pill's 10 to 110. Its top widened by the margin is
// (10 - 4) * 2 = 12 pixels.
TEST(PanelGeometry, HitTestWidensByTheMarginAndTheTopSlack) {
  HitRect pill{10, 10, 100, 30};
  PanelOrigin o{1000, 0, 2.0};
  double top = o.y + (10 - 4) * 2.0;
  // The Control Center's top slack is another margin: 2·m·s above the pill's top counts.
  EXPECT_TRUE(panel_hit_test(pill, 1100, top - 4 * 2.0, o, 4, 4 * 2.0));
  // The slack of 8 pixels moves the limit from 12 up to 4: y = 4 still hits and y = 3 misses.
  EXPECT_FALSE(panel_hit_test(pill, 1100, top - 4 * 2.0 - 1, o, 4, 4 * 2.0));
  // The menu bar's slack is 2 physical pixels.
  EXPECT_TRUE(panel_hit_test(pill, 1100, top - 2, o, 4, 2));
  // With a slack of 2 the limit is 10, so y = 9 misses.
  EXPECT_FALSE(panel_hit_test(pill, 1100, top - 3, o, 4, 2));
  EXPECT_FALSE(panel_hit_test({10, 10, 0, 30}, 1100, 30, o, 4, 8));
}

}  // namespace
}  // namespace tidemark::panels
