// The Control Center: placement and edge zone, the watcher's passes on a fake clock, the hit
// command and the commands' fixed answers on this platform.
#include "panels/control/control.h"

#include <future>

#include "common/log.h"
#include "panels/panel_fixture.h"

namespace tidemark::control {
namespace {

using namespace std::chrono_literals;
using panels::Display;

// The debug log (every command call) is on for this suite, as with TIDEMARK_LOG=debug.
const bool kDebugLog = (setenv("TIDEMARK_LOG", "debug", 1), true);
using panels::testing::PanelTest;

// Drives the panel by hand: time moves when a test advances now_, and the watcher looks at the
// pointer and the windows when a test calls tick().
class ControlTest : public PanelTest {
 protected:
  ControlTest() {
    // The panel reads its clock through this lambda, so it sees the fixture's current time at each
    // call.
    panel_ = install_control(app_, [this] { return now_; });
  }
  void turn_on() {
    {
      // The lock ends with the inner block, so open() runs without the state being held.
      auto lock = app_.state->lock();
      app_.state->config.controlCenter = true;
    }
    ASSERT_TRUE(panel_->open().has_value());
  }
  // The order matters: time moves first, the watcher then decides by the new time, and the pump
  // carries out what it queued for the main loop. With the default step, 10 passes are 500 ms.
  void passes(int n, std::chrono::milliseconds each = 50ms) {
    for (int i = 0; i < n; ++i) {
      advance(each);
      panel_->tick();
      shell_.pump();
    }
  }
  // Returns the values sent under this name in order, so a test can check both the last value and
  // that nothing was sent twice.
  std::vector<bool> sent(const std::string& name) {
    std::vector<bool> out;
    for (auto& e : events_named(name)) out.push_back(e.payload.get<bool>());
    return out;
  }
  std::shared_ptr<panels::TopPanel> panel_;
};

TEST_F(ControlTest, PlacedAtTheTopRightWithItsEdgeZone) {
  set_monitors({{"", 0, 0, 3024, 1964, 2.0, {}}});
  turn_on();
  auto w = shell_.window("control");
  // In physical pixels: 3024 - 2264 = 760, which is 380 logical pixels at scale 2.
  EXPECT_EQ(w->info.rect.x, 2264);
  EXPECT_EQ(w->info.rect.y, 0);
  EXPECT_EQ(w->spec.title, "Tidemark Centro de control");
  EXPECT_FALSE(w->spec.focus);
  EXPECT_TRUE(w->info.click_through);
  const auto spec = control_spec();
  const Display d{0, 0, 3024, 1964, 2.0};
  struct Case {
    int64_t x, y;
    bool in;
  };
  // The zone includes both its ends, x from 1972 to 2920 and y from 0 to 6. Each refused row lies
  // one pixel outside on one side.
  for (const Case& c : std::vector<Case>{{1972, 0, true},
                                         {1971, 0, false},
                                         {2920, 6, true},
                                         {2921, 0, false},
                                         {2000, 7, false},
                                         {2000, -1, false}}) {
    EXPECT_EQ(panels::top_edge_zone(spec, d, c.x, c.y), c.in) << c.x << "," << c.y;
  }
}

TEST_F(ControlTest, OpeningTwiceKeepsOneWindowAndClosingRemovesIt) {
  turn_on();
  ASSERT_TRUE(panel_->open().has_value());
  // The two are the main window and the panel; the second open() added none.
  EXPECT_EQ(shell_.window_labels().size(), 2u);
  panel_->close();
  EXPECT_FALSE(shell_.has_window("control"));
  EXPECT_EQ(panel_->place().error(), "apagado");
}

TEST_F(ControlTest, NoDisplayIsTheOpeningError) {
  set_monitors({}, 0);
  core::set_ui_language(core::Lang::Es);
  {
    auto lock = app_.state->lock();
    app_.state->config.controlCenter = true;
  }
  // The failure comes back as the answer of open(), in the interface language set above.
  EXPECT_EQ(panel_->open().error(), "Sin pantalla");
}

// The opener runs on a worker while the main loop is not pumped: its wait for the window runs
// out, and the answer says so in the interface language.
TEST_F(ControlTest, AMainLoopThatDoesNotAnswerIsTheOpeningErrorInEachLanguage) {
  {
    auto lock = app_.state->lock();
    app_.state->config.controlCenter = true;
  }
  struct Case {
    core::Lang lang;
    std::string text;
  } cases[] = {
      {core::Lang::Es, "El sistema de ventanas no respondió"},
      {core::Lang::En, "The window system did not answer"},
      {core::Lang::Fr, "Le système de fenêtres n'a pas répondu"},
  };
  for (const auto& c : cases) {
    core::set_ui_language(c.lang);
    // The policy is explicit, because a deferred task would run open() on this thread inside
    // get(). Blocking in get() is also what keeps the main loop from being pumped.
    auto opening = std::async(std::launch::async, [this] { return panel_->open(); });
    auto answer = opening.get();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.text);
    shell_.pump();  // the late window is made now; close it for the next row
    panel_->close();
    // Carries out the close, so that the next language starts without a window and has to wait
    // again.
    shell_.pump();
    EXPECT_FALSE(shell_.has_window("control"));
  }
  // The language is global to the process, so it is put back for the tests that follow.
  core::set_ui_language(core::Lang::En);
}

TEST_F(ControlTest, HoverCountsTwiceTheMarginAboveThePill) {
  turn_on();
  // Areas are x, y, width and height in logical pixels from the window's corner. With the origin
  // at 1000 and scale 2 the pill spans x 1200 to 1560, so 1300 is well inside and just y decides.
  ASSERT_TRUE(call("control_hit", {{"pill", {100, 20, 180, 36}}, {"panel", nullptr}}).has_value());
  const panels::PanelOrigin o{1000, 0, 2.0};
  // Top of the pill: 0 + (20 - 4)·2 - 4·2 = 24.
  EXPECT_TRUE(panel_->over(1300, 24, o));
  EXPECT_FALSE(panel_->over(1300, 23, o));
  ASSERT_TRUE(
      call("control_hit", {{"pill", {100, 20, 0, 36}}, {"panel", {0, 80, 380, 400}}}).has_value());
  EXPECT_FALSE(panel_->over(1300, 60, o));  // a pill of no width is never hit
  // The panel runs from y 80 to 480 logical, which is 160 to 960 here, so 400 is inside it.
  EXPECT_TRUE(panel_->over(1300, 400, o));
  // A null panel removes the area stored before: a call replaces both areas, not just the one it
  // gives.
  ASSERT_TRUE(call("control_hit", {{"pill", {100, 20, 0, 36}}, {"panel", nullptr}}).has_value());
  EXPECT_FALSE(panel_->over(1300, 400, o));
}

TEST_F(ControlTest, MalformedAreasAreRefusedAndKeepTheLastOnes) {
  ASSERT_TRUE(call("control_hit", {{"pill", {1, 2, 3, 4}}, {"panel", nullptr}}).has_value());
  // Too few numbers, no list at all, a text among the numbers, and null. Null is allowed for the
  // panel but not for the pill.
  for (const json& bad :
       {json::array({1, 2, 3}), json("x"), json::array({1, 2, 3, "4"}), json(nullptr)}) {
    EXPECT_FALSE(call("control_hit", {{"pill", bad}, {"panel", nullptr}}).has_value())
        << bad.dump();
  }
  EXPECT_FALSE(call("control_hit", {{"pill", {1, 2, 3, 4}}, {"panel", {1, 2}}}).has_value());
  // The point is inside the pill of the first call, which therefore survived all the refused ones.
  EXPECT_TRUE(panel_->over(2, 3, {0, 0, 1.0}));
}

TEST_F(ControlTest, AreasAreBroughtWithinTheScreenBeforeAnyArithmetic) {
  // The panels' watchers add these, scaled, to the window's place in 32-bit pixels: a page's
  // number beyond any screen is held at ±32768 logical pixels when it is read.
  struct Case {
    json area;
    panels::HitRect stored;
  } cases[] = {
      {{150, 8, 200, 30}, {150, 8, 200, 30}},
      {{-5.5, 0.25, -10, 0}, {-5.5, 0.25, -10, 0}},
      {{1e308, -1e308, 1e308, 1e308}, {32768, -32768, 32768, 32768}},
      {{0, 0, 5e9, 5e9}, {0, 0, 32768, 32768}},
      {{32768, -32768, 2147483647, -2147483648.0}, {32768, -32768, 32768, -32768}},
  };
  // Each of the four numbers is limited on its own. Fractions and negative sizes within the range
  // are kept as they are, so a stored size may be below zero.
  for (const auto& c : cases) {
    auto read = panels::hit_rect_from(c.area);
    ASSERT_TRUE(read.has_value()) << c.area.dump();
    EXPECT_EQ(*read, c.stored) << c.area.dump();
  }
  // Over a display at the far right, the far end of the largest area stays a pixel of it.
  turn_on();
  ASSERT_TRUE(call("control_hit", {{"pill", {0, 0, 1e308, 1e308}}, {"panel", nullptr}}));
  // At scale 1 the area ends 32768 pixels to the right of the window's edge; five pixels further
  // on is outside even with the hover margin.
  EXPECT_TRUE(panel_->over(1540 + 32768, 30, {1540, 0, 1.0}));
  EXPECT_FALSE(panel_->over(1540 + 32768 + 5, 30, {1540, 0, 1.0}));
}

// A text of 1 MiB whose 25th byte lies inside a two-byte character.
std::string huge_text() {
  // The single byte in front puts the first byte of each é at an odd offset, so a cut after any
  // even number of bytes, such as 24, splits a character.
  std::string t = "x";
  while (t.size() < (1u << 20)) t += "é";
  return t;
}

TEST_F(ControlTest, BadInputGetsAShortErrorNamingTheKeyAndTheWatcherGoesOn) {
  turn_on();
  ASSERT_TRUE(call("control_hit", {{"pill", {150, 8, 200, 30}}, {"panel", nullptr}}).has_value());
  // The pointer waits far to the left of the panel, so the areas accepted below do not send a
  // hover before the final check.
  shell_.fake_probes().set_pointer(platform::Point{10, 500});
  passes(2);
  const std::string big = huge_text();
  // The prefix tells the password apart from the same long text given as a network name, so a leak
  // can be recognised by its first 8 bytes.
  const std::string password = "pw-" + big;
  struct Case {
    std::string command;
    json args;
    std::string want;  // empty: accepted; else a part of the error
  };
  // "Windows only" means that the arguments were read and the platform gave its answer; a key in
  // backquotes means that reading stopped at that argument. An auth of -1 is accepted while 5e9 is
  // out of range. An unknown `what` gets its own answer, and its long text is not repeated.
  const std::vector<Case> cases = {
      {"control_hit", {{"pill", {-5, -5, -10, -10}}, {"panel", nullptr}}, ""},
      {"control_hit", {{"pill", {1e308, -1e308, 1e308, 1e308}}, {"panel", {0, 0, 1e308, 1}}}, ""},
      {"control_hit", {{"pill", {0, 0, 5e9, 5e9}}, {"panel", nullptr}}, ""},
      {"control_hit", {{"panel", nullptr}}, "`pill`"},
      {"control_hit", {{"pill", json::array()}, {"panel", nullptr}}, "`pill`"},
      {"control_hit", {{"pill", {1, 2, 3}}, {"panel", nullptr}}, "`pill`"},
      {"control_hit", {{"pill", {1, 2, 3, 4, 5}}, {"panel", nullptr}}, "`pill`"},
      {"control_hit", {{"pill", {1, 2, nullptr, 4}}, {"panel", nullptr}}, "`pill`"},
      {"control_hit", {{"pill", {1, 2, 3, big}}, {"panel", nullptr}}, "`pill`"},
      {"control_hit", {{"pill", big}, {"panel", nullptr}}, "`pill`"},
      {"control_hit", {{"pill", {1, 2, 3, 4}}, {"panel", big}}, "`panel`"},
      {"control_hit", {{"pill", {1, 2, 3, 4}}, {"panel", {{"x", 1}}}}, "`panel`"},
      {"control_set", {{"what", "volume"}, {"value", -1e308}}, "Windows only"},
      {"control_set", {{"what", "volume"}, {"value", big}}, "`value`"},
      {"control_set", {{"value", 1}}, "`what`"},
      {"control_set", {{"what", big}, {"value", 1}}, "unknown"},
      {"control_state", {{"brightness", big}}, "`brightness`"},
      {"control_wifi_list", {{"scan", 1}}, "`scan`"},
      {"control_wifi_connect",
       {{"ssid", big}, {"profile", ""}, {"password", password}, {"auth", -1}, {"secure", true}},
       "Windows only"},
      {"control_wifi_connect",
       {{"ssid", "a"}, {"profile", ""}, {"password", password}, {"auth", 5e9}, {"secure", true}},
       "`auth`"},
      {"control_wifi_connect",
       {{"ssid", "a"}, {"profile", ""}, {"password", password}, {"auth", 3}},
       "`secure`"},
      {"control_audio_default", {{"id", big}}, "Windows only"},
      {"control_action", {{"name", big}}, "Windows only"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto r = call(c.command, c.args);
    // The watcher runs once after each call, so it has to work with whatever area that call has
    // stored.
    passes(1);
    if (c.want.empty()) {
      EXPECT_TRUE(r.has_value()) << i << ": " << r.error().substr(0, 200);
      continue;
    }
    ASSERT_FALSE(r.has_value()) << i;
    // Failures print the row's number and a cut error, because the arguments can be a megabyte
    // long.
    EXPECT_NE(r.error().find(c.want), std::string::npos) << i << ": " << r.error().substr(0, 200);
    EXPECT_LT(r.error().size(), 200u) << i;
    EXPECT_EQ(r.error().find(password.substr(0, 8)), std::string::npos) << i;
    // dump() throws on text that is not valid UTF-8, which is how a character cut in half would
    // show.
    EXPECT_NO_THROW((void)json(r.error()).dump()) << i;  // never a cut character
  }
  // The watcher went on through all of it: a good area is hovered again.
  ASSERT_TRUE(call("control_hit", {{"pill", {150, 8, 200, 30}}, {"panel", nullptr}}).has_value());
  // The window starts at 1920 - 380 = 1540 and the pill covers 150 to 350 from there, so 200 is
  // inside it.
  shell_.fake_probes().set_pointer(platform::Point{1540 + 200, 20});
  passes(1);
  // Exactly one value: the watcher sends changes, and during the calls above there was none to
  // send.
  EXPECT_EQ(sent("control:hover"), std::vector<bool>{true});
  EXPECT_FALSE(shell_.window("control")->info.click_through);
}

TEST_F(ControlTest, FullScreenHidesAndTheEdgeBringsItBack) {
  turn_on();
  ASSERT_TRUE(call("control_hit", {{"pill", {150, 8, 200, 30}}, {"panel", nullptr}}).has_value());
  shell_.fake_probes().set_pointer(platform::Point{100, 500});
  passes(2);
  // Two passes but one event, since the second pass changed nothing.
  EXPECT_EQ(sent("control:visible"), std::vector<bool>{true});
  // A window over the whole display: decided at the next probe pass, hidden at once.
  platform::OnscreenWindow full;
  full.bounds = {0, 0, 1920, 1080};
  full.pid = 1;
  shell_.fake_probes().set_windows({full});
  // 500 ms, enough to reach the next look at the windows, which does not happen on each pass.
  passes(10);
  EXPECT_EQ(sent("control:visible").back(), false);
  EXPECT_FALSE(visible("control"));
  // The pointer stays at the top edge right of centre for 400 ms: shown and on top again.
  shell_.fake_probes().set_pointer(platform::Point{1500, 0});
  // 7 passes are 350 ms, short of the 400 needed; the two after them bring it to 450.
  passes(7);
  EXPECT_FALSE(visible("control"));
  passes(2);
  EXPECT_TRUE(visible("control"));
  EXPECT_EQ(sent("control:visible").back(), true);
  // 800 ms after the pointer leaves it is hidden again.
  shell_.fake_probes().set_pointer(platform::Point{100, 500});
  // 15 passes are 750 ms and the panel still shows; two more reach 850, beyond the 800 ms.
  passes(15);
  EXPECT_TRUE(visible("control"));
  passes(2);
  EXPECT_FALSE(visible("control"));
}

TEST_F(ControlTest, HoverOnlyWhileShownAndClicksPassElsewhere) {
  turn_on();
  ASSERT_TRUE(call("control_hit", {{"pill", {150, 8, 200, 30}}, {"panel", nullptr}}).has_value());
  shell_.fake_probes().set_pointer(platform::Point{1540 + 200, 20});
  passes(1);  // the first pass sends "visible", not yet "hover"
  EXPECT_TRUE(sent("control:hover").empty());
  passes(1);
  EXPECT_EQ(sent("control:hover"), std::vector<bool>{true});
  EXPECT_FALSE(shell_.window("control")->info.click_through);
  shell_.fake_probes().set_pointer(platform::Point{10, 500});
  // Leaving takes effect on the very next pass, without the delay that hiding has.
  passes(1);
  EXPECT_EQ(sent("control:hover"), (std::vector<bool>{true, false}));
  // Click-through comes back with the end of the hover, so that clicks beside the pill reach what
  // is below the window.
  EXPECT_TRUE(shell_.window("control")->info.click_through);
}

TEST_F(ControlTest, AWindowMadeAgainStartsFromACleanWatcher) {
  turn_on();
  platform::OnscreenWindow full;
  full.bounds = {0, 0, 1920, 1080};
  full.pid = 1;
  shell_.fake_probes().set_windows({full});
  passes(10);
  EXPECT_TRUE(panel_->state().hidden_by_watch);
  panel_->close();
  // The watcher needs one pass to notice that the window is gone; that is when it forgets that it
  // had hidden it.
  passes(1);
  EXPECT_FALSE(panel_->state().hidden_by_watch);
  // The full-screen window goes before the panel is opened again, so being hidden now could come
  // just from remembered state.
  shell_.fake_probes().set_windows({});
  ASSERT_TRUE(panel_->open().has_value());
  passes(1);
  EXPECT_TRUE(visible("control"));
  EXPECT_EQ(sent("control:visible").back(), true);
}

TEST_F(ControlTest, StateIsAllAbsentInItsKeyOrder) {
  // The flag makes no difference to the answer here. The text is compared, so the order of the
  // keys counts as well.
  for (bool b : {true, false}) {
    auto r = call("control_state", {{"brightness", b}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(
        r->dump(),
        R"({"volume":null,"muted":false,"wifi":null,"wifiName":null,"bluetooth":null,"brightness":null,"battery":null})");
  }
  EXPECT_TRUE(call("control_battery")->is_null());
}

TEST_F(ControlTest, CommandAnswers) {
  struct Case {
    std::string name;
    json args;
    std::string error;  // empty: success
  };
  // Names are case-sensitive: "Mute" is unknown, while "mute" further down gets as far as its
  // value. Focus succeeds even though no panel is open.
  const std::vector<Case> cases = {
      {"control_set", {{"what", "bluetooth"}, {"value", 1}}, "Windows only"},
      {"control_set", {{"what", "brightness"}, {"value", 0.5}}, "Windows only"},
      {"control_set", {{"what", "Mute"}, {"value", 1}}, "unknown"},
      {"control_set", {{"what", ""}, {"value", 1}}, "unknown"},
      {"control_wifi_list", {{"scan", true}}, "Windows only"},
      {"control_wifi_disconnect", json::object(), "Windows only"},
      {"control_bt_list", json::object(), "Windows only"},
      {"control_audio_list", json::object(), "Windows only"},
      {"control_audio_default", {{"id", "x"}}, "Windows only"},
      {"control_action", {{"name", "cast"}}, "Windows only"},
      {"control_focus", {{"on", true}}, ""},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name << " " << c.args.dump();
    }
  }
  // The text "1" is not taken for a number, and the argument error comes before the platform's
  // answer.
  auto bad = call("control_set", {{"what", "mute"}, {"value", "1"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("`value`"), std::string::npos);
  // The fixed answers follow the language at the time of the call.
  core::set_ui_language(core::Lang::Fr);
  EXPECT_EQ(call("control_wifi_list", {{"scan", false}}).error(), "Windows uniquement");
  EXPECT_EQ(call("control_set", {{"what", "x"}, {"value", 1}}).error(), "inconnu");
}

TEST_F(ControlTest, SettingsActionShowsTheMainWindowOnTheDesktopView) {
  (void)shell_.close("main");
  // Unlike "cast", this action works on this platform, and it needs neither an open panel nor the
  // main window, which was closed just above.
  ASSERT_TRUE(call("control_action", {{"name", "settings"}}).has_value());
  auto goto_events = events_named("farrow:goto");
  ASSERT_EQ(goto_events.size(), 1u);
  // The event is addressed to the main window alone.
  EXPECT_EQ(goto_events[0].target, "main");
  EXPECT_EQ(goto_events[0].payload, "dock");
}

TEST_F(ControlTest, FocusSwitchesTheWindowsKeyboard) {
  turn_on();
  ASSERT_TRUE(call("control_focus", {{"on", true}}).has_value());
  // Both the window's setting and its actual state are checked: it may take the keyboard, and it
  // has it.
  EXPECT_TRUE(shell_.window("control")->spec.focus);
  EXPECT_TRUE(shell_.window("control")->info.focused);
  ASSERT_TRUE(call("control_focus", {{"on", false}}).has_value());
  EXPECT_FALSE(shell_.window("control")->spec.focus);
}

TEST_F(ControlTest, TheWifiPasswordIsNeverLoggedNorEchoed) {
  const std::string secret = "hunter2-very-secret";
  // Without the debug log the search for the secret would pass on an empty text and prove nothing.
  // The last check, that the command's name was logged, guards the same point.
  ASSERT_TRUE(kDebugLog && log::debug_enabled());
  ::testing::internal::CaptureStderr();
  // Three ways through the command: all arguments good, a bad one next to a good password, and a
  // password of the wrong type.
  auto ok_call = call(
      "control_wifi_connect",
      {{"ssid", "Home"}, {"profile", ""}, {"password", secret}, {"auth", 3}, {"secure", true}});
  // auth has to be a whole number, so 1.5 stops the reading after a valid password was passed in.
  auto bad_auth = call(
      "control_wifi_connect",
      {{"ssid", "Home"}, {"profile", ""}, {"password", secret}, {"auth", 1.5}, {"secure", true}});
  auto bad_password =
      call("control_wifi_connect",
           {{"ssid", "Home"}, {"profile", ""}, {"password", 12345}, {"auth", 3}, {"secure", true}});
  // Taken after all three calls, so the log of the refused ones is searched too.
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok_call.error(), "Windows only");
  ASSERT_FALSE(bad_auth.has_value());
  EXPECT_NE(bad_auth.error().find("`auth`"), std::string::npos);
  ASSERT_FALSE(bad_password.has_value());
  EXPECT_NE(bad_password.error().find("`password`"), std::string::npos);
  // The error names the key and must not quote the value it refused.
  EXPECT_EQ(bad_password.error().find("12345"), std::string::npos);
  for (const auto& text : {bad_auth.error(), logged}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
  EXPECT_NE(logged.find("control_wifi_connect"), std::string::npos);
}

}  // namespace
}  // namespace tidemark::control
