// The Island window, its commands and its alerts, called as the page and the core call them.
#include <limits>
#include <string>

#include "isla/alerts.h"
#include "isla/geometry.h"
#include "isla_fixture.h"

namespace tidemark::isla::testing {
namespace {

using platform::WindowLevel;

// At scale 2 the 420 × 340 window becomes 840 × 680 pixels. Centred on 2560 it starts at (2560 -
// 840) / 2 = 860, and the top gap of 6 becomes 12.
TEST_F(IslaTest, CreatePlacesStylesAndMakesTheWindowClickThrough) {
  shell_.set_monitors({platform::Monitor{"A", 0, 0, 2560, 1600, 2.0, {}}});
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  // Serves the work queued for the main thread before the window's level, shadow and click-through
  // are read.
  shell_.pump();
  const auto* w = shell_.window("isla");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->spec.url, "isla.html");
  EXPECT_EQ(w->spec.title, "Tidemark Isla");
  EXPECT_FALSE(w->spec.decorations);
  EXPECT_TRUE(w->spec.transparent);
  EXPECT_TRUE(w->spec.always_on_top);
  EXPECT_FALSE(w->spec.focus);
  EXPECT_FALSE(w->spec.resizable);
  EXPECT_EQ(w->info.rect.x, 860);
  EXPECT_EQ(w->info.rect.y, 12);
  EXPECT_EQ(w->info.rect.w, 840);
  EXPECT_EQ(w->info.rect.h, 680);
  EXPECT_EQ(w->info.level, WindowLevel::StatusBar);
  EXPECT_FALSE(w->shadow);
  EXPECT_TRUE(w->info.click_through);
  EXPECT_TRUE(w->info.visible);
  EXPECT_TRUE(isla_window_open());
}

// Size and place follow one scale: a display reporting an unusable one gets the scale-1 window at
// the scale-1 place, whole and centred.
TEST_F(IslaTest, UnusableScaleSizesAndPlacesAsScaleOne) {
  // NaN needs its own round because it compares false with every number, so a plain "scale <= 0"
  // test would let it through. Expected in each round: x = (1920 - 420) / 2 = 750 and y = 6.
  for (double scale : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(scale);
    shell_.set_monitors({platform::Monitor{"A", 0, 0, 1920, 1080, scale, {}}});
    ASSERT_TRUE(app_.hooks.create_isla_window(app_));
    // From the second round on the window already exists and creating it leaves it alone, so this
    // call is what applies the new scale.
    ASSERT_TRUE(place_isla(app_));
    const auto r = shell_.window("isla")->info.rect;
    EXPECT_EQ(r.x, 750);
    EXPECT_EQ(r.y, 6);
    EXPECT_EQ(r.w, 420);
    EXPECT_EQ(r.h, 340);
  }
}

// The x of 5 is a marker: a second creation that placed the window again would put it back at the
// centre of the display.
TEST_F(IslaTest, CreatingAgainChangesNothing) {
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  ASSERT_TRUE(shell_.set_rect("isla", {5, 5, 840, 680}));
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  EXPECT_EQ(shell_.window("isla")->info.rect.x, 5);
}

TEST_F(IslaTest, NotchStyleHangsFromTheTopEdge) {
  // Set before the creation, which reads the style to place the window: y is 0 here instead of the
  // gap of 6.
  config([](core::Config& c) { c.islaStyle = "notch"; });
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  EXPECT_EQ(shell_.window("isla")->info.rect.y, 0);
}

// The shell's error comes back word for word, and the open flag must stay false, since the
// watchers would otherwise act on a window that is not there.
TEST_F(IslaTest, CreationFailureIsTheShellsText) {
  shell_.fail_next_create("no windows today");
  auto r = app_.hooks.create_isla_window(app_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no windows today");
  EXPECT_FALSE(isla_window_open());
}

// Without a display the window cannot be placed: the error is answered, but the window is styled
// and click-through all the same, so it never stands unstyled in the way of the pointer.
TEST_F(IslaTest, PlacementFailureStillLeavesAStyledClickThroughWindow) {
  shell_.set_monitors({}, std::nullopt);
  auto r = app_.hooks.create_isla_window(app_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No display");
  shell_.pump();
  const auto* w = shell_.window("isla");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->info.level, WindowLevel::StatusBar);
  EXPECT_TRUE(w->info.click_through);
  // Still far outside the display area, because no placement has moved the window.
  EXPECT_EQ(w->info.rect.x, -32000);
}

// The two errors are told apart by what is lacking: first the window, then, once it exists, the
// display. The text is chosen at the time of the call, so a language change shows in the next
// answer. The fixture's destructor puts English back for the tests that follow.
TEST_F(IslaTest, PlaceWithoutWindowIsOffInTheLanguage) {
  EXPECT_EQ(place_isla(app_).error(), "The Island is off");
  core::set_ui_language(core::Lang::Es);
  EXPECT_EQ(place_isla(app_).error(), "La Isla está apagada");
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  shell_.set_monitors({}, std::nullopt);
  core::set_ui_language(core::Lang::Fr);
  EXPECT_EQ(place_isla(app_).error(), "Aucun écran");
}

TEST_F(IslaTest, CloseDestroysTheWindowAndIsHarmlessWithoutOne) {
  app_.hooks.close_isla_window(app_);
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  app_.hooks.close_isla_window(app_);
  EXPECT_EQ(shell_.window("isla"), nullptr);
  EXPECT_FALSE(isla_window_open());
}

// A window that the shell refuses to destroy is still open, for the record as for the watchers.
TEST_F(IslaTest, CloseThatFailsLeavesTheWindowOpen) {
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  shell_.close_error = "busy";
  // Calls the function itself and not the hook, to read the Status it returns. The open flag may
  // be cleared only after the shell has destroyed the window.
  EXPECT_EQ(close_isla_window(app_).error(), "busy");
  EXPECT_NE(shell_.window("isla"), nullptr);
  EXPECT_TRUE(isla_window_open());
  // Creating it again finds it and changes nothing; closing once the shell allows it works.
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  // The scripted error stays in force for every close until it is reset here.
  shell_.close_error.reset();
  EXPECT_TRUE(close_isla_window(app_));
  EXPECT_EQ(shell_.window("isla"), nullptr);
  EXPECT_FALSE(isla_window_open());
}

TEST_F(IslaTest, StyleEventGoesOnlyToTheIslandAndOnlyWhenItExists) {
  app_.hooks.emit_isla_style(app_);
  EXPECT_TRUE(events_named("isla:style").empty());
  ASSERT_TRUE(app_.hooks.create_isla_window(app_));
  // Moves the window down to y 300, so that the 0 checked at the end can only come from a new
  // placement.
  ASSERT_TRUE(shell_.set_rect("isla", {0, 300, 420, 340}));
  config([](core::Config& c) { c.islaStyle = "notch"; });
  app_.hooks.emit_isla_style(app_);
  auto ev = events_named("isla:style");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].target, "isla");
  EXPECT_EQ(ev[0].payload["style"], "notch");
  // The width answered while no hardware notch is set; the fixture has reset the notch.
  EXPECT_EQ(ev[0].payload["notchW"], 150.0);
  EXPECT_EQ(shell_.window("isla")->info.rect.y, 0);  // placed again
}

// The style setting is left at its default, yet the answer is "notch": a hardware notch decides
// the style, and its own 200 × 32 is reported. Comparing the dumped text also fixes the order of
// the keys and the form of the numbers, 200.0 and not 200.
TEST_F(IslaTest, InfoAnswersTheGeometryOfTheSettings) {
  mac::init_notch(platform::NotchGeometry{200, 32});
  config([](core::Config& c) { c.islaSides = false; });
  auto r = call("isla_info");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(
      r->dump(),
      R"({"style":"notch","notchW":200.0,"notchH":32.0,"hardware":true,"sides":false,"mac":true})");
}

// The icon name is matched exactly, capitals included: "bell" is important and "Bell" is not.
TEST_F(IslaTest, AlertsAreImportantOnlyForBellAndLowBattery) {
  struct Case {
    const char* icon;
    bool important;
  };
  for (auto c : {Case{"bell", true}, Case{"battery-low", true}, Case{"Bell", false},
                 Case{"check", false}, Case{"", false}}) {
    EXPECT_EQ(alert_payload(c.icon, "t", "x", 10)["important"], c.important) << c.icon;
  }
  EXPECT_EQ(alert_payload("bell", "T", "X", 3500).dump(),
            R"({"icon":"bell","title":"T","text":"X","ms":3500,"important":true})");
}

// No window is created here, and the event is sent all the same. Markup and a text of 10000
// characters arrive unchanged, and the command, which takes no duration, uses 3500 ms.
TEST_F(IslaTest, AlertCommandSendsToTheIslandEvenWhenItIsOff) {
  const std::string long_text(10000, 'x');
  auto r = call("isla_alert", {{"icon", "bell"}, {"title", "<b>Hi</b>"}, {"text", long_text}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  auto ev = events_named("isla:alert");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].target, "isla");
  EXPECT_EQ(ev[0].payload["title"], "<b>Hi</b>");
  EXPECT_EQ(ev[0].payload["text"], long_text);
  EXPECT_EQ(ev[0].payload["ms"], 3500);
  // An argument of the wrong type and a missing one are both refused.
  EXPECT_FALSE(call("isla_alert", {{"icon", "bell"}, {"title", 3}, {"text", "x"}}));
  EXPECT_FALSE(call("isla_alert", {{"icon", "bell"}, {"title", "x"}}));
}

TEST_F(IslaTest, AlertHookCarriesItsDuration) {
  app_.hooks.show_isla_alert(core::IslaAlert{"download", "Update", "1.2.0", 8000});
  auto ev = events_named("isla:alert");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].payload["ms"], 8000);
  EXPECT_FALSE(ev[0].payload["important"]);
}

// The command reads the clock somewhere between before and after, so the end of the peek must lie
// between those two instants plus 15 s, although 60 s were asked for.
TEST_F(IslaTest, PeekIsCappedAtFifteenSeconds) {
  const auto before = MonoClock::now();
  ASSERT_TRUE(call("isla_peek", {{"ms", 60000}, {"important", true}}));
  const auto after = MonoClock::now();
  // Taken only after the call has returned: the peek takes this lock itself, so holding it across
  // the call would deadlock.
  std::lock_guard lock(isla_shared_mutex());
  const auto& s = isla_shared();
  ASSERT_TRUE(s.peek_until);
  EXPECT_GE(*s.peek_until, before + std::chrono::seconds(15));
  EXPECT_LE(*s.peek_until, after + std::chrono::seconds(15));
  EXPECT_TRUE(s.important);
}

TEST_F(IslaTest, PeekRefusesValuesThatAreNoDuration) {
  for (const json& bad : {json(-5), json(1.5), json(1e30), json("10"), json(nullptr)}) {
    auto r = call("isla_peek", {{"ms", bad}, {"important", false}});
    EXPECT_FALSE(r) << bad.dump();
  }
  EXPECT_FALSE(call("isla_peek", {{"ms", 10}, {"important", "yes"}}));
  // The largest unsigned 64-bit integer is still a whole number of milliseconds, so it is accepted
  // and cut to 15 s. It has to be capped before it is converted or added to the clock, where it
  // would overflow.
  ASSERT_TRUE(call("isla_peek", {{"ms", 18446744073709551615ull}, {"important", false}}));
  std::lock_guard lock(isla_shared_mutex());
  EXPECT_LE(*isla_shared().peek_until, MonoClock::now() + std::chrono::seconds(15));
}

TEST_F(IslaTest, ResizeIsClampedToTheWindow) {
  struct Case {
    double w, h, want_w, want_h;
  };
  for (auto c : {Case{1000, 5, 420, 20}, Case{10, 400, 40, 340}, Case{168.5, 28, 168.5, 28},
                 Case{-1e300, 1e300, 40, 340}}) {
    ASSERT_TRUE(call("isla_resize", {{"w", c.w}, {"h", c.h}}));
    // Released at the end of each round, before the next call writes the record.
    std::lock_guard lock(isla_shared_mutex());
    EXPECT_EQ(isla_shared().pill_w, c.want_w);
    EXPECT_EQ(isla_shared().pill_h, c.want_h);
  }
  EXPECT_FALSE(call("isla_resize", {{"w", "wide"}, {"h", 20}}));
}

// The settings page hands files to the Island even while the "isla" setting is off.
TEST_F(IslaTest, ConvertFilesCreatesTheWindowAndHandsThePathsOver) {
  config([](core::Config& c) { c.isla = false; });
  // Called under the label "main", the caller's window, while the event still goes to "isla". The
  // paths arrive in order and unchanged, with their spaces and angle brackets.
  auto r = call("isla_convert_files", {{"paths", {"/tmp/a b.png", "/tmp/<c>.mov"}}}, "main");
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(shell_.window("isla"), nullptr);
  auto ev = events_named("isla:files");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].target, "isla");
  EXPECT_EQ(ev[0].payload, json({"/tmp/a b.png", "/tmp/<c>.mov"}));
}

// The window comes first: when it cannot be created, the caller gets the shell's error and no
// files event is sent. Paths that are not strings, or no paths at all, are refused too.
TEST_F(IslaTest, ConvertFilesAnswersTheCreationErrorAndSendsNothing) {
  shell_.fail_next_create("cannot");
  auto r = call("isla_convert_files", {{"paths", {"/x"}}}, "main");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot");
  EXPECT_TRUE(events_named("isla:files").empty());
  EXPECT_FALSE(call("isla_convert_files", {{"paths", {1, 2}}}, "main"));
  EXPECT_FALSE(call("isla_convert_files", json::object(), "main"));
}

}  // namespace
}  // namespace tidemark::isla::testing
