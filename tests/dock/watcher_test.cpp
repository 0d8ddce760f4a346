// The Dock window and its watcher on the fake platform, pass by pass with a fake clock.
#include <thread>

#include "context/permissions.h"
#include "dock_fixture.h"
#include "shell/bridge.h"
#include "shell/page_scripts.h"

namespace tidemark::dock::testing {
namespace {

platform::OnscreenWindow other_window(double x, double y, double w, double h) {
  platform::OnscreenWindow win;
  win.bounds = {x, y, w, h};
  win.pid = 1;
  return win;
}

class DockWatchTest : public DockTest {
 protected:
  DockWatchTest() : watcher_(*dock_, [this] { return now_; }) {}

  // Opens the Dock (on, with `autohide`) and reports a 600 x 80 shelf at the window's bottom.
  void open(const std::string& autohide) {
    with_config([&](core::Config& k) {
      k.dock = true;
      k.dockAutohide = autohide;
    });
    ASSERT_TRUE(open_dock_window(*dock_));
    ASSERT_TRUE(call("dock_hit", {{"x", 660}, {"y", 300}, {"w", 600}, {"h", 80}}));
  }
  // Passes 50 ms apart for `d`.
  void run(std::chrono::milliseconds d) {
    for (auto t = 0ms; t < d; t += 50ms) {
      now_ += 50ms;
      watcher_.tick();
      shell_.pump();
    }
  }
  // The visibility values sent, repeats of the same value (the 2-second reminder) folded.
  std::vector<bool> visible_sent() {
    std::vector<bool> out;
    for (auto& e : events_named("dock:visible")) {
      bool v = e.payload.get<bool>();
      if (out.empty() || out.back() != v) out.push_back(v);
    }
    return out;
  }
  bool window_shown() { return shell_.window_info("dock")->visible; }
  bool click_through() { return shell_.window_info("dock")->click_through; }
  void pointer(double x, double y) { shell_.fake_probes().set_pointer(platform::Point{x, y}); }

  panels::Instant now_ = panels::Instant{} + 1h;
  DockWatcher watcher_;
};

TEST_F(DockWatchTest, OpensAtTheBottomOfTheWorkAreaClickThroughAndOnTop) {
  with_config([](core::Config& k) { k.dockPinned = {"/kept"}; });
  ASSERT_TRUE(open_dock_window(*dock_));
  const auto* w = shell_.window("dock");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->spec.url, "dock.html");
  EXPECT_EQ(w->spec.title, "Tidemark Dock");
  EXPECT_TRUE(w->spec.always_on_top);
  EXPECT_TRUE(w->spec.transparent);
  EXPECT_FALSE(w->spec.decorations);
  EXPECT_FALSE(w->spec.focus);
  EXPECT_FALSE(w->spec.context_menu);
  EXPECT_EQ(w->info.rect.x, 0);
  EXPECT_EQ(w->info.rect.y, 1040 - 380);
  EXPECT_EQ(w->info.rect.w, 1920);
  EXPECT_EQ(w->info.rect.h, 380);
  EXPECT_TRUE(w->info.click_through);
  EXPECT_TRUE(w->info.visible);
  // The first opening for this configuration starts from an empty shelf, and says so on disk.
  EXPECT_TRUE(config().dockPinned.empty());
  EXPECT_TRUE(config().dockSeeded);
  EXPECT_NE(read_file(data_dir_ / "config.json").find("\"dockSeeded\": true"), std::string::npos);
  // Opening again changes nothing; pins made later stay over a reopening.
  with_config([](core::Config& k) { k.dockPinned = {"/later"}; });
  close_dock_window(*dock_);
  EXPECT_FALSE(shell_.has_window("dock"));
  ASSERT_TRUE(open_dock_window(*dock_));
  EXPECT_EQ(config().dockPinned, std::vector<std::string>{"/later"});
}

TEST_F(DockWatchTest, PlacementByPositionScaleAndTaskbar) {
  platform::Monitor d;
  d.x = 100, d.y = 0, d.w = 3840, d.h = 2160, d.scale = 2.0, d.work_area = {100, 50, 3840, 2000};
  struct Case {
    std::string position;
    bool whole;
    Placement want;
  } cases[] = {
      {"bottom", false, {100, 50 + 2000 - 760, 1920, 380, 2.0}},
      {"top", false, {100, 50 + 2000 - 760, 1920, 380, 2.0}},
      {"", false, {100, 50 + 2000 - 760, 1920, 380, 2.0}},
      {"left", false, {100, 50, 380, 1000, 2.0}},
      {"right", false, {100 + 3840 - 760, 50, 380, 1000, 2.0}},
      {"bottom", true, {100, 2160 - 760, 1920, 380, 2.0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dock_placement(d, c.whole, c.position), c.want) << c.position;
}

TEST_F(DockWatchTest, PlacementIsAppliedWhenItChangedWasResetOrDidNotHold) {
  open("smart");
  const platform::Rect placed{0, 660, 1920, 380};
  EXPECT_EQ(shell_.window_info("dock")->rect, placed);
  // Where it should be: the window is left alone.
  const auto runtime = dock_->with_runtime([](DockRuntime& r) { return r.placed_x; });
  ASSERT_TRUE(place_dock_window(*dock_));
  EXPECT_EQ(dock_->with_runtime([](DockRuntime& r) { return r.placed_x; }), runtime);
  // The window manager kept the window's former size, or moved it: placed again.
  for (platform::Rect elsewhere : {platform::Rect{0, 660, 800, 380}, platform::Rect{5, 5, 10, 10},
                                   platform::Rect{0, 663, 1920, 380}}) {
    ASSERT_TRUE(shell_.set_rect("dock", elsewhere));
    ASSERT_TRUE(place_dock_window(*dock_));
    EXPECT_EQ(shell_.window_info("dock")->rect, placed) << elsewhere.x << "," << elsewhere.y;
  }
  // Within 2 px it stands where it was put.
  ASSERT_TRUE(shell_.set_rect("dock", {1, 662, 1918, 381}));
  ASSERT_TRUE(place_dock_window(*dock_));
  EXPECT_EQ(shell_.window_info("dock")->rect, (platform::Rect{1, 662, 1918, 381}));
  dock_runtime_init(*dock_);
  ASSERT_TRUE(place_dock_window(*dock_));
  EXPECT_EQ(shell_.window_info("dock")->rect, placed);
  // No display: a clear error, and the watcher goes on.
  dock_runtime_init(*dock_);
  shell_.set_monitors({});
  EXPECT_EQ(place_dock_window(*dock_), fail(std::string("No display")));
  run(3000ms);
  close_dock_window(*dock_);
  core::set_ui_language(core::Lang::Es);
  EXPECT_EQ(place_dock_window(*dock_), fail(std::string("Dock apagado")));
}

// A display or work area that only grows or shrinks keeps the Dock's corner where it was: the
// window must still take the new length.
TEST_F(DockWatchTest, ASizeChangeAloneIsPlacedAgain) {
  struct Case {
    std::string position;
    bool hide_taskbar;
    int w, h;             // the display after the change (origin unchanged)
    platform::Rect work;  // its work area after the change (origin unchanged)
    platform::Rect want;  // the window, physical pixels
  } cases[] = {
      {"bottom", false, 1920, 1080, {0, 0, 1600, 1040}, {0, 660, 1600, 380}},
      {"bottom", true, 2560, 1080, {0, 0, 2560, 1040}, {0, 700, 2560, 380}},
      {"left", false, 1920, 1080, {0, 0, 1920, 900}, {0, 0, 380, 900}},
      {"right", false, 1920, 1200, {0, 0, 1920, 1160}, {1540, 0, 380, 1160}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position + (c.hide_taskbar ? " over the whole display" : ""));
    close_dock_window(*dock_);
    set_display(0, 0, 1920, 1080, 1.0, {0, 0, 1920, 1040});
    with_config([&](core::Config& k) {
      k.dock = true;
      k.hideTaskbar = c.hide_taskbar;
      k.dockPosition = c.position;
    });
    ASSERT_TRUE(open_dock_window(*dock_));
    set_display(0, 0, c.w, c.h, 1.0, c.work);
    ASSERT_TRUE(place_dock_window(*dock_));
    auto rect = shell_.window_info("dock")->rect;
    EXPECT_EQ(rect.x, c.want.x);
    EXPECT_EQ(rect.y, c.want.y);
    EXPECT_EQ(rect.w, c.want.w);
    EXPECT_EQ(rect.h, c.want.h);
  }
}

TEST_F(DockWatchTest, NeverHidesInFullScreenAndTheEdgeBringsItBack) {
  open("never");
  pointer(960, 300);
  run(600ms);
  EXPECT_EQ(visible_sent(), std::vector<bool>{true});
  shell_.fake_probes().set_windows({other_window(0, 0, 1920, 1080)});
  run(500ms);
  ASSERT_EQ(visible_sent(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(window_shown());
  run(450ms);
  EXPECT_FALSE(window_shown());
  pointer(960, 1079);  // the display's last row, below the work area
  run(350ms);
  EXPECT_FALSE(window_shown());
  run(100ms);
  EXPECT_TRUE(window_shown());
  EXPECT_EQ(visible_sent().back(), true);
  EXPECT_FALSE(click_through());  // the edge takes the pointer
}

// Switched off and on while another window fills the display: the new window is hidden like the
// first one, whether the watcher saw the Dock off for a while or not at all.
TEST_F(DockWatchTest, ANewWindowInFullScreenIsHiddenAgain) {
  for (auto off_for : {200ms, 0ms}) {
    SCOPED_TRACE("off for " + std::to_string(off_for.count()) + " ms");
    shell_.fake_probes().set_windows({});
    open("never");
    pointer(960, 300);
    run(600ms);
    shell_.fake_probes().set_windows({other_window(0, 0, 1920, 1080)});
    run(1000ms);
    ASSERT_FALSE(window_shown());
    with_config([](core::Config& k) { k.dock = false; });
    close_dock_window(*dock_);
    run(off_for);
    open("never");
    ASSERT_TRUE(window_shown());
    run(1000ms);
    EXPECT_FALSE(window_shown());
    close_dock_window(*dock_);
  }
}

TEST_F(DockWatchTest, SmartGivesWayToAWindowOverItsShelf) {
  open("smart");
  pointer(100, 100);
  run(300ms);
  shell_.fake_probes().set_windows({other_window(0, 940, 1920, 60)});  // over the shelf's probe row
  run(500ms);
  EXPECT_EQ(visible_sent(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(window_shown());  // only slid away by the page
  EXPECT_TRUE(click_through());
  pointer(960, 1038);
  run(200ms);
  EXPECT_EQ(visible_sent().back(), true);
  // Over the shelf: hover, and the window takes the pointer.
  pointer(960, 1000);
  events_.clear_recorded();
  run(100ms);
  auto hover = events_named("dock:hover");
  ASSERT_EQ(hover.size(), 1u);
  EXPECT_EQ(hover[0].payload, true);
  EXPECT_EQ(hover[0].target, "dock");
  EXPECT_TRUE(dock_->runtime_copy().hover);
  EXPECT_FALSE(click_through());
}

TEST_F(DockWatchTest, AlwaysNeedsActivityAndANeighbourDisplayIsNotTheEdge) {
  open("always");
  pointer(960, 1200);  // on a display below the primary one
  run(1000ms);
  EXPECT_EQ(visible_sent(), std::vector<bool>{false});
  pointer(960, 1079);
  run(200ms);
  EXPECT_EQ(visible_sent().back(), true);
}

TEST_F(DockWatchTest, WithoutAReportedShelfThePointerNeverShowsIt) {
  open("always");
  ASSERT_TRUE(call("dock_hit", {{"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}}));
  pointer(960, 1079);
  run(2000ms);
  EXPECT_TRUE(visible_sent().empty());
  // Odd rectangles from the page are held within ±32768 logical pixels before the watcher does
  // any arithmetic with them; the watcher goes on.
  struct Case {
    json x, y, w, h;
    panels::HitRect stored;
  } cases[] = {
      {-1e308, 1e308, 1e308, -5, {-32768, 32768, 32768, -5}},
      {2147483647, -2147483648.0, 5e9, 0.5, {32768, -32768, 32768, 0.5}},
      {660, 300, 600, 80, {660, 300, 600, 80}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(call("dock_hit", {{"x", c.x}, {"y", c.y}, {"w", c.w}, {"h", c.h}}));
    EXPECT_EQ(dock_->with_runtime([](DockRuntime& r) { return r.hit; }), c.stored) << c.x;
    run(600ms);
  }
  EXPECT_FALSE(call("dock_hit", {{"x", "1"}, {"y", 0}, {"w", 0}, {"h", 0}}));
  EXPECT_FALSE(call("dock_hit", {{"x", 1}, {"y", 0}, {"w", 0}}));
}

TEST_F(DockWatchTest, SendsItsStateOnceAndAgainAfterTheWindowCameBack) {
  open("smart");
  run(2000ms);
  EXPECT_EQ(events_named("dock:state").size(), 1u);
  ASSERT_TRUE(call("taskbar_color", {{"color", "#123456"}}));
  run(500ms);
  auto states = events_named("dock:state");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].payload["tintColor"], "#123456");
  close_dock_window(*dock_);
  run(100ms);
  ASSERT_TRUE(open_dock_window(*dock_));
  events_.clear_recorded();
  run(600ms);
  EXPECT_EQ(events_named("dock:state").size(), 1u);
  EXPECT_FALSE(visible_sent().empty());
}

// The opener runs on a worker while the main loop is not pumped, so its wait for the main thread
// runs out; the loop catches up afterwards and makes the window then.
TEST_F(DockWatchTest, AWindowMadeAfterTheOpenerGaveUpIsTakenOnAndPlaced) {
  with_config([](core::Config& k) {
    k.dock = true;
    k.dockAutohide = "never";
  });
  auto opening = std::async(std::launch::async, [this] { return open_dock_window(*dock_); });
  EXPECT_EQ(opening.get(), fail(std::string("The window system did not answer")));
  EXPECT_FALSE(shell_.has_window("dock"));
  shell_.pump();
  ASSERT_TRUE(shell_.has_window("dock"));
  EXPECT_TRUE(dock_->window_open());
  EXPECT_EQ(shell_.window_info("dock")->rect.y, -32000);
  ASSERT_TRUE(call("dock_hit", {{"x", 660}, {"y", 300}, {"w", 600}, {"h", 80}}));
  run(2100ms);
  EXPECT_EQ(shell_.window_info("dock")->rect.y, 1040 - 380);
  EXPECT_EQ(visible_sent(), std::vector<bool>{true});
  EXPECT_TRUE(window_shown());
}

TEST_F(DockWatchTest, AWindowMadeLateAfterTheDockWasSwitchedOffIsClosed) {
  with_config([](core::Config& k) { k.dock = true; });
  auto opening = std::async(std::launch::async, [this] { return open_dock_window(*dock_); });
  EXPECT_FALSE(opening.get());
  with_config([](core::Config& k) { k.dock = false; });
  std::async(std::launch::async, [this] { close_dock_window(*dock_); }).get();
  shell_.pump();
  EXPECT_FALSE(shell_.has_window("dock"));
  EXPECT_FALSE(dock_->window_open());
  run(2100ms);
  EXPECT_TRUE(events_named("dock:visible").empty());
}

TEST_F(DockWatchTest, GeometryOnADoubleScaleDisplay) {
  auto f = dock_frame("bottom", 2.0, 0, 2160 - 760, {660, 300, 600, 80}, 0, 0, 3840, 2160);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->band, 760);
  EXPECT_EQ(f->depth, 160);
  EXPECT_EQ(f->lo, 1320);
  EXPECT_EQ(f->hi, 2520);
  EXPECT_TRUE(dock_zones(*f, 1900, 2160 - 6).edge);
  EXPECT_FALSE(dock_zones(*f, 1900, 2160 - 7).edge);
  auto points = dock_probe_points(*f);
  ASSERT_EQ(points.size(), 7u);
  EXPECT_EQ(points[0].x, 1320 + 1200 / 14);
  EXPECT_EQ(points[0].y, 2160 - 160 + 12);
  // A left Dock: the edge is the display's left side; a pointer left of it is elsewhere.
  auto l = dock_frame("left", 1.0, 1920, 0, {0, 200, 80, 600}, 1920, 0, 1920, 1080);
  ASSERT_TRUE(l);
  EXPECT_TRUE(dock_zones(*l, 1920, 500).edge);
  EXPECT_FALSE(dock_zones(*l, 1910, 500).edge);
  EXPECT_FALSE(dock_zones(*l, 1910, 500).near);
  EXPECT_FALSE(dock_frame("bottom", 1.0, kUnplaced, 0, {0, 0, 10, 10}, 0, 0, 10, 10));
}

}  // namespace
}  // namespace tidemark::dock::testing

namespace tidemark::dock::testing {
namespace {

TEST_F(DockTest, TheWatcherThreadPlacesAndSendsFromItsOwnThread) {
  with_config([](core::Config& k) { k.dock = true; });
  ASSERT_TRUE(open_dock_window(*dock_));
  dock_runtime_init(*dock_);
  ASSERT_TRUE(shell_.set_rect("dock", {1, 1, 1, 1}));
  dock_->watcher().start();
  // Readings that go through the main thread are answered while the fake loop is pumped.
  EXPECT_TRUE(shell_.pump_until([&] { return !events_named("dock:state").empty(); }));
  EXPECT_TRUE(shell_.pump_until([&] { return shell_.window_info("dock")->rect.y == 660; }));
  dock_->watcher().stop();
  // A stopped watcher with an idle main loop never hangs the program's end.
  close_dock_window(*dock_);
  EXPECT_FALSE(dock_->window_open());
}

TEST_F(DockTest, AtRestTheWatcherWaitsForActivityAndWakesOnIt) {
  shell_.fake_activity().set_live(true);
  with_config([](core::Config& k) {
    k.dock = true;
    k.dockAutohide = "never";
  });
  ASSERT_TRUE(open_dock_window(*dock_));
  ASSERT_TRUE(call("dock_hit", {{"x", 660}, {"y", 300}, {"w", 600}, {"h", 80}}));
  shell_.fake_probes().set_pointer(platform::Point{960, 300});
  dock_->watcher().start();
  // After its first passes nothing is in progress: it rests.
  ASSERT_TRUE(shell_.pump_until([&] { return shell_.activity().waiters() == 1; }, 20s));
  EXPECT_TRUE(events_named("dock:hover").empty());
  // The pointer onto the shelf, and the server says it moved: the watcher wakes and hovers
  // (a rest not ended by the notification would last 10 s).
  shell_.fake_probes().set_pointer(platform::Point{960, 1000});
  shell_.fake_activity().notify(platform::kPointerActivity);
  EXPECT_TRUE(shell_.pump_until([&] { return !events_named("dock:hover").empty(); }, 5s));
  ASSERT_FALSE(events_named("dock:hover").empty());
  EXPECT_EQ(events_named("dock:hover").back().payload, true);
  dock_->watcher().stop();
}

// The placement went unanswered (the main loop was busy) while the pointer already rested at the
// edge: the watcher does not rest on a window it could not place, so the Dock comes out once the
// loop answers, with no further move of the pointer.
TEST_F(DockTest, AnUnansweredPlacementIsTriedAgainWithoutWaitingForThePointer) {
  shell_.fake_activity().set_live(true);
  with_config([](core::Config& k) {
    k.dock = true;
    k.dockAutohide = "always";
  });
  ASSERT_TRUE(open_dock_window(*dock_));
  ASSERT_TRUE(call("dock_hit", {{"x", 660}, {"y", 300}, {"w", 600}, {"h", 80}}));
  dock_runtime_init(*dock_);  // as after an opening whose placement went unanswered
  shell_.fake_probes().set_pointer(platform::Point{960, 1079});
  dock_->watcher().start();
  // The main loop is not pumped for longer than the watcher's passes after a start take (40
  // passes, six of which wait 1 s for the main thread): every placement goes unanswered.
  std::this_thread::sleep_for(10s);
  EXPECT_TRUE(shell_.pump_until(
      [&] {
        auto v = events_named("dock:visible");
        return !v.empty() && v.back().payload == true;
      },
      10s))
      << "the Dock stayed hidden with the pointer at the edge";
  dock_->watcher().stop();
}

// The Dock's page loaded again (its web process ended) while the watcher rests: nothing wakes the
// watcher, yet the page learns at once whether the Dock is shown.
TEST_F(DockTest, APageLoadedAgainWhileTheWatcherRestsIsGivenItsStateAtOnce) {
  auto access = context::build_access_authority();
  ASSERT_TRUE(access);
  shell::BridgeOptions options;
  options.asset_server = false;
  shell::Bridge bridge(shell_, events_,
                       std::make_shared<const context::AccessAuthority>(std::move(*access)),
                       nullptr, shell::global_page_scripts(), options);
  shell_.set_page_support(bridge.page_support());
  // The page subscribes as dock.js does; answers what it received after that.
  uint64_t call_id = 1;
  auto load_and_listen = [&] {
    bridge.start_scripts("dock");
    const size_t before = shell_.delivered("dock").size();
    for (const char* event : {"dock:visible", "dock:hover"}) {
      shell_.page_message("dock", json{{"secret", bridge.secret_for("dock")},
                                       {"kind", "call"},
                                       {"id", call_id++},
                                       {"cmd", "plugin:event|listen"},
                                       {"args", {{"event", event}, {"target", nullptr}}}}
                                      .dump());
    }
    shell_.pump();
    std::vector<std::pair<std::string, json>> got;
    auto all = shell_.delivered("dock");
    for (size_t i = before; i < all.size(); ++i) {
      auto m = json::parse(all[i]);
      if (m["kind"] == "event") got.emplace_back(m["event"], m["payload"]);
    }
    return got;
  };

  shell_.fake_activity().set_live(true);
  with_config([](core::Config& k) {
    k.dock = true;
    k.dockAutohide = "never";
  });
  ASSERT_TRUE(open_dock_window(*dock_));
  load_and_listen();
  ASSERT_TRUE(call("dock_hit", {{"x", 660}, {"y", 300}, {"w", 600}, {"h", 80}}));
  shell_.fake_probes().set_pointer(platform::Point{960, 300});
  dock_->watcher().start();
  ASSERT_TRUE(shell_.pump_until(
      [&] { return shell_.activity().waiters() == 1 && !events_named("dock:visible").empty(); },
      20s));
  ASSERT_EQ(events_named("dock:visible").back().payload, true);

  using Got = std::vector<std::pair<std::string, json>>;
  EXPECT_EQ(load_and_listen(), (Got{{"dock:visible", true}}));  // no hover was ever sent
  EXPECT_EQ(shell_.activity().waiters(), 1);  // still resting: the page asked nothing of it
  dock_->watcher().stop();
}

}  // namespace
}  // namespace tidemark::dock::testing
