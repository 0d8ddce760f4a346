// The widget layout's commands, the zones and the click watcher's pass.
#include "core/state.h"
#include "panels/panel_fixture.h"
#include "panels/widgets/editor.h"

namespace tidemark::widgets {
namespace {

using namespace std::chrono_literals;
using panels::testing::PanelTest;

// Installs the widgets on the fixture's app, so that call() reaches their commands, and keeps the
// object for its zones, editor and watcher.
class WidgetsTest : public PanelTest {
 protected:
  WidgetsTest() { widgets_ = install_widgets(app_); }
  // Answers a copy taken under the lock, so a test can look at it without holding the state.
  core::Config config() {
    auto lock = app_.state->lock();
    return app_.state->config;
  }
  // Reads what is on disk, which the tests compare with the configuration in memory: a refused
  // save must change neither.
  std::string config_file() { return test_support::read_file(data_dir_ / "config.json"); }
  // One clock stored, the editor open, no events recorded yet: answers the stored file's text.
  std::string editor_over_a_stored_layout() {
    // Saves before the editor is open and clears the events last, so whatever a test then finds in
    // the file or among the events comes from its own calls.
    EXPECT_TRUE(call("widgets_save",
                     {{"layout", json::array({{{"kind", "clock"}, {"x", 0.5}}})}, {"grid", true}})
                    .has_value());
    std::string stored = config_file();
    EXPECT_TRUE(call("widgets_edit").has_value());
    events_.clear_recorded();
    return stored;
  }
  std::shared_ptr<Widgets> widgets_;
};

// The primary display is the second one, so an editor that simply took the first would fail. Its
// 3840 x 2160 pixels at scale 2 become 1920 x 1080, while x stays at the display's own 1280 and is
// not divided.
TEST_F(WidgetsTest, EditOpensOneEditorOverThePrimaryDisplay) {
  set_monitors({{"", 0, 0, 1280, 800, 1.0, {}}, {"", 1280, 0, 3840, 2160, 2.0, {}}}, 1);
  core::set_ui_language(core::Lang::Es);
  ASSERT_TRUE(call("widgets_edit").has_value());
  // The second call must succeed as well and not fail because the window is already there.
  ASSERT_TRUE(call("widgets_edit").has_value());
  auto w = shell_.window("wedit");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->spec.url, "widgets_edit.html");
  EXPECT_EQ(w->spec.title, "Editar widgets");
  EXPECT_EQ(w->spec.width, 1920);
  EXPECT_EQ(w->spec.height, 1080);
  EXPECT_EQ(w->spec.x, 1280);
  EXPECT_TRUE(w->spec.transparent && w->spec.always_on_top && !w->spec.decorations);
  EXPECT_TRUE(w->info.focused);
  EXPECT_TRUE(widgets_->editor_open());
}

// The error text follows the language set just before, and no window is left behind by the failed
// call.
TEST_F(WidgetsTest, EditWithoutADisplayAnswersInTheLanguage) {
  set_monitors({}, 0);
  core::set_ui_language(core::Lang::Fr);
  EXPECT_EQ(call("widgets_edit").error(), "Aucun écran");
  EXPECT_FALSE(shell_.has_window("wedit"));
}

// The key goes to the shell's window and no page takes part, so a page that failed to load cannot
// leave the user under a full-screen editor.
TEST_F(WidgetsTest, EscapeClosesTheEditorEvenWithoutItsPage) {
  ASSERT_TRUE(call("widgets_edit").has_value());
  shell_.press_escape("wedit");
  EXPECT_FALSE(shell_.has_window("wedit"));
  EXPECT_FALSE(widgets_->editor_open());
}

// A null layout means leaving without saving. The grid sent along is ignored too: it asks for
// false and the default true stays, with no event and no file written.
TEST_F(WidgetsTest, SaveNullOnlyClosesTheEditor) {
  ASSERT_TRUE(call("widgets_edit").has_value());
  ASSERT_TRUE(call("widgets_save", {{"layout", nullptr}, {"grid", false}}).has_value());
  EXPECT_FALSE(shell_.has_window("wedit"));
  EXPECT_TRUE(config().widgetsGrid);
  EXPECT_TRUE(events_named("farrow:config").empty());
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "config.json"));
}

// Covers an item with only a kind, a full one, and one with a null tz and an unknown key, which is
// accepted.
TEST_F(WidgetsTest, SaveStoresTheLayoutWithDefaultsAndAnnounces) {
  ASSERT_TRUE(call("widgets_edit").has_value());
  json layout = json::array({{{"kind", "clock"}},
                             {{"id", "n1"},
                              {"kind", "notes"},
                              {"x", 0.25},
                              {"y", 0.5},
                              {"size", "m"},
                              {"text", "<b>hi</b>"}},
                             {{"id", "n2"}, {"kind", "notes"}, {"tz", nullptr}, {"other", 1}}});
  ASSERT_TRUE(call("widgets_save", {{"layout", layout}, {"grid", false}}).has_value());
  auto c = config();
  ASSERT_EQ(c.widgetLayout.size(), 3u);
  // The list of kinds is made from the layout, in its order and with duplicates kept: two notes
  // give two entries.
  EXPECT_EQ(c.widgets, (std::vector<std::string>{"clock", "notes", "notes"}));
  EXPECT_FALSE(c.widgetsGrid);
  EXPECT_FALSE(shell_.has_window("wedit"));
  ASSERT_EQ(events_named("farrow:config").size(), 1u);
  // Written back with all seven keys, in order.
  auto saved = json::parse(config_file());
  // Compared as text to fix the order of the keys too. Fields that were left out come back as
  // empty strings, zeros and nulls.
  EXPECT_EQ(saved["widgetLayout"][0].dump(),
            R"({"id":"","kind":"clock","x":0.0,"y":0.0,"size":"","text":null,"tz":null})");
  EXPECT_EQ(saved["widgetLayout"][1]["text"], "<b>hi</b>");
}

// An empty array is a real layout, unlike null: it is stored and announced. Both lists start
// filled, so leaving the old kinds behind would show.
TEST_F(WidgetsTest, AnEmptyLayoutEmptiesBothLists) {
  {
    auto lock = app_.state->lock();
    app_.state->config.widgets = {"clock"};
    app_.state->config.widgetLayout = {core::WidgetItem{.kind = "clock"}};
  }
  ASSERT_TRUE(call("widgets_save", {{"layout", json::array()}, {"grid", nullptr}}).has_value());
  EXPECT_TRUE(config().widgets.empty());
  EXPECT_TRUE(config().widgetLayout.empty());
  EXPECT_EQ(events_named("farrow:config").size(), 1u);
}

// Each of these must be refused before anything is touched, so the editor stays open and the
// user's work in it is kept.
TEST_F(WidgetsTest, BadLayoutsAreArgumentErrorsAndChangeNothing) {
  ASSERT_TRUE(call("widgets_edit").has_value());
  const std::vector<json> bad = {
      json("clock"),
      json::array({1}),
      json::array({{{"kind", 3}}}),
      json::array({{{"x", "left"}}}),
      json::array({{{"x", std::numeric_limits<double>::infinity()}}}),
      json::array({{{"y", -std::numeric_limits<double>::infinity()}}}),
  };
  for (const auto& layout : bad) {
    SCOPED_TRACE(layout.dump());
    auto r = call("widgets_save", {{"layout", layout}, {"grid", true}});
    ASSERT_FALSE(r.has_value());
    // The message has to name the argument, so that the page's author can tell which one was
    // wrong.
    EXPECT_NE(r.error().find("`layout`"), std::string::npos) << r.error();
  }
  // A good layout with a bad grid is refused as a whole; the empty layout must not be stored
  // first.
  EXPECT_FALSE(call("widgets_save", {{"layout", json::array()}, {"grid", "yes"}}).has_value());
  EXPECT_TRUE(shell_.has_window("wedit"));
  EXPECT_TRUE(config().widgetLayout.empty());
  EXPECT_TRUE(events_named("farrow:config").empty());
}

// The largest magnitudes are finite and therefore allowed. They must come back from the file as
// exactly the same doubles, without overflowing to infinity on the way.
TEST_F(WidgetsTest, HugeFiniteCoordinatesRoundTripThroughConfigJson) {
  json layout = json::array({{{"kind", "clock"}, {"x", 1e308}, {"y", -1e308}}});
  ASSERT_TRUE(call("widgets_save", {{"layout", layout}, {"grid", nullptr}}).has_value());
  auto read = core::read_config(config_file());
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->widgetLayout[0].x, 1e308);
  EXPECT_EQ(read->widgetLayout[0].y, -1e308);
}

// Unlike text and tz, a coordinate may not be null. Taking null as 0 would silently move the
// widget to the corner.
TEST_F(WidgetsTest, AnOutOfRangeNumberFromAPageIsRefusedAndTheFileKept) {
  const std::string before = editor_over_a_stored_layout();
  // A page's JSON.stringify writes 1e400 (Infinity to the page) as null.
  for (const char* text : {R"([{"kind":"clock","x":null}])", R"([{"kind":"note","y":null}])"}) {
    SCOPED_TRACE(text);
    auto r = call("widgets_save", {{"layout", json::parse(text)}, {"grid", false}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              "invalid args `layout` for command `widgets_save`: invalid type: null, expected f64");
  }
  // Written as text, the number cannot be read at all.
  for (const char* text : {R"([{"kind":"clock","x":1e400}])", R"([{"kind":"clock","y":-1e400}])"}) {
    // 1e400 lies beyond the range of a double, so the reader must fail instead of handing on an
    // infinity.
    auto read = core::read_widget_layout(text);
    EXPECT_FALSE(read.has_value()) << text;
  }
  // The refused calls asked for grid false; the file's text and the stored true show that neither
  // argument got through.
  EXPECT_EQ(config_file(), before);
  EXPECT_TRUE(config().widgetsGrid);
  EXPECT_TRUE(shell_.has_window("wedit"));
  EXPECT_TRUE(events_named("farrow:config").empty());
}

// Checks the exact wording for each wrong type, and that the position of the bad item makes no
// difference.
TEST_F(WidgetsTest, WrongTypesAreNamedAndNothingIsStored) {
  // Many good items before the bad one: the whole layout is refused, not its first part stored.
  json many = json::array();
  // With the bad item this makes 10,000 items, far beyond the bound on widgets. The error expected
  // below is still the one about the type, so types must be checked before the count.
  for (int i = 0; i < 9999; ++i) many.push_back({{"kind", "clock"}, {"x", i}});
  struct Case {
    json layout;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {json::object(), "invalid type: map, expected a sequence"},
      {json(3), "invalid type: integer `3`, expected a sequence"},
      {json::array({nullptr}), "invalid type: null, expected struct WidgetItem"},
      {json::array({"clock"}), "invalid type: string \"clock\", expected struct WidgetItem"},
      {json::array({{{"id", 7}}}), "invalid type: integer `7`, expected a string"},
      {json::array({{{"kind", nullptr}}}), "invalid type: null, expected a string"},
      {json::array({{{"size", json::array()}}}), "invalid type: sequence, expected a string"},
      {json::array({{{"text", 5}}}), "invalid type: integer `5`, expected a string"},
      {json::array({{{"tz", json::object()}}}), "invalid type: map, expected a string"},
      {json::array({{{"x", "1"}}}), "invalid type: string \"1\", expected f64"},
      {json::array({{{"y", true}}}), "invalid type: boolean `true`, expected f64"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.layout.dump());
    // Runs each case alone and then behind the many good items. A layout that is no array has no
    // item to append and is simply sent twice.
    for (bool after_many : {false, true}) {
      json layout = c.layout;
      if (after_many && layout.is_array()) {
        layout = many;
        layout.push_back(c.layout[0]);
      }
      auto r = call("widgets_save", {{"layout", layout}, {"grid", nullptr}});
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(),
                std::string("invalid args `layout` for command `widgets_save`: ") + c.reason);
    }
  }
  EXPECT_TRUE(config().widgetLayout.empty());
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "config.json"));
  EXPECT_TRUE(events_named("farrow:config").empty());
}

// Fills every bound at once: 256 widgets with 16384 bytes of text each are 4 MiB, which still fits
// the 8 MiB allowed for the file. The bounds must agree with each other, or a layout within all of
// them could be saved and not read again.
TEST_F(WidgetsTest, AsManyWidgetsAsTheBoundAreStoredAndReadBack) {
  const size_t n = core::kMaxWidgets;
  json layout = json::array();
  for (size_t i = 0; i < n; ++i) {
    layout.push_back({{"id", "w" + std::to_string(i)},
                      {"kind", i % 2 ? "notes" : "clock"},
                      {"x", i * 0.0001},
                      {"y", -static_cast<double>(i)},
                      {"text", std::string(core::kMaxWidgetTextBytes, 'n')},
                      {"tz", std::string(core::kMaxWidgetWordBytes, 'z')}});
  }
  ASSERT_TRUE(call("widgets_save", {{"layout", layout}, {"grid", nullptr}}).has_value());
  EXPECT_EQ(config().widgets.size(), n);
  EXPECT_EQ(events_named("farrow:config").size(), 1u);
  auto read = core::read_config(config_file());
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->widgetLayout.size(), n);
  // Compares every item after the trip through the file, not just the count.
  EXPECT_EQ(read->widgetLayout, config().widgetLayout);
  EXPECT_EQ(read->widgetLayout[n - 1].id, "w" + std::to_string(n - 1));

  // As many zones are taken as they come, each place held within the screen.
  json zones = json::array();
  for (int i = 0; i < 10000; ++i) zones.push_back(json::array({"clock", i, i, 170, 170}));
  // Values far outside the screen are held at -32768 and 32768 instead of being refused, and the
  // conversion to integers must not overflow: 5e9 and 2147483648 are already too large for an
  // int32_t.
  zones.push_back(json::array({"clock", -1e308, 5e9, 1e308, 2147483648.0}));
  ASSERT_TRUE(call("widgets_hit", {{"items", zones}}).has_value());
  auto stored = widgets_->zones().copy();
  // The bound on widgets does not apply to zones: all 10,001 are kept.
  ASSERT_EQ(stored.size(), 10001u);
  EXPECT_EQ(stored.back(), (Zone{"clock", -32768, 32768, 32768, 32768}));
}

// Every limit is passed by the smallest step, 257 widgets or 65 bytes in a word, besides one case
// that is far beyond. A save has to fail here, because a file the next start cannot read would
// lose the whole configuration.
TEST_F(WidgetsTest, LayoutsTheNextStartWouldNotReadAreRefusedWhole) {
  // 200,000 widgets once made config.json too large to be read back: the editor's save is
  // refused with the argument error, the stored layout and the open editor are kept.
  const std::string before = editor_over_a_stored_layout();
  // A small valid widget that `extra` adds to or overrides, so each case breaks one bound only.
  auto item = [](json extra) {
    json w = {{"id", "a1b2c3d"}, {"kind", "notes"}, {"size", "s"}};
    w.update(extra);
    return w;
  };
  json too_many = json::array();
  // The loop includes the bound itself, which makes 257 items.
  for (size_t i = 0; i <= core::kMaxWidgets; ++i) too_many.push_back(item(json::object()));
  json huge_many = json::array();
  for (int i = 0; i < 200000; ++i) huge_many.push_back(item(json::object()));
  const std::string long_word(core::kMaxWidgetWordBytes + 1, 'k');
  struct Case {
    json layout;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {too_many, "at most 256 widgets, not 257"},
      {huge_many, "at most 256 widgets, not 200000"},
      {json::array({item({{"id", long_word}})}), "`id` is at most 64 bytes"},
      {json::array({item({{"kind", long_word}})}), "`kind` is at most 64 bytes"},
      {json::array({item({{"size", long_word}})}), "`size` is at most 64 bytes"},
      {json::array({item({{"tz", long_word}})}), "`tz` is at most 64 bytes"},
      {json::array({item({{"text", std::string(core::kMaxWidgetTextBytes + 1, 't')}})}),
       "`text` is at most 16384 bytes"},
      // Within every bound but written as escapes (six bytes a character) beyond the file's size.
      {[] {
         json many = json::array();
         for (size_t i = 0; i < core::kMaxWidgets; ++i) {
           many.push_back(
               {{"kind", "notes"}, {"text", std::string(core::kMaxWidgetTextBytes, '\x01')}});
         }
         return many;
       }(),
       "beyond 8 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    auto r = call("widgets_save", {{"layout", c.layout}, {"grid", false}});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("invalid args `layout` for command `widgets_save`: "))
        << r.error().substr(0, 200);
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error().substr(0, 200);
    // The message may not repeat the value it refuses, which can be megabytes long.
    EXPECT_LT(r.error().size(), 200u);
  }
  // File, memory, editor and events are all checked, since a partly applied save could show in any
  // one of them.
  EXPECT_EQ(config_file(), before);
  EXPECT_TRUE(config().widgetsGrid);
  EXPECT_EQ(config().widgets, std::vector<std::string>{"clock"});
  EXPECT_TRUE(shell_.has_window("wedit"));
  EXPECT_TRUE(events_named("farrow:config").empty());
}

// The array form lists kind, x, y, w and h in that order. The unknown key z in the object is
// ignored, so both forms give equal zones.
TEST_F(WidgetsTest, ZonesAsObjectsOrArraysAreStoredAlike) {
  json items =
      json::array({{{"kind", "clock"}, {"x", 10}, {"y", 20}, {"w", 170}, {"h", 170}, {"z", 1}},
                   json::array({"clock", 10, 20, 170, 170})});
  ASSERT_TRUE(call("widgets_hit", {{"items", items}}).has_value());
  auto zones = widgets_->zones().copy();
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0], zones[1]);
  // An empty list is valid and clears the zones; a malformed one, by contrast, leaves them alone.
  ASSERT_TRUE(call("widgets_hit", {{"items", json::array()}}).has_value());
  EXPECT_TRUE(widgets_->zones().copy().empty());
}

// The bad lists are an object in place of the list, an array one number short, an object without
// h, a number written as text, and a null item. None may replace the one good zone, or clicks
// would stop reaching the widgets until the next report.
TEST_F(WidgetsTest, MalformedZonesKeepTheStoredList) {
  ASSERT_TRUE(
      call("widgets_hit", {{"items", json::array({json::array({"a", 1, 2, 3, 4})})}}).has_value());
  const std::vector<json> bad = {
      json::object(),
      json::array({json::array({"a", 1, 2, 3})}),
      json::array({{{"kind", "a"}, {"x", 1}, {"y", 2}, {"w", 3}}}),
      json::array({{{"kind", "a"}, {"x", "1"}, {"y", 2}, {"w", 3}, {"h", 4}}}),
      json::array({nullptr}),
  };
  for (const auto& items : bad) {
    EXPECT_FALSE(call("widgets_hit", {{"items", items}}).has_value()) << items.dump();
  }
  EXPECT_EQ(widgets_->zones().copy().size(), 1u);
}

// Calls click_step with made-up times and no thread. It answers only on the pass that sees the
// button released, with the length of the press.
TEST(ClickStep, FollowsTheButtonAndForgetsWhileEditingOrEmpty) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0{std::chrono::seconds(5)};
  ClickState s;
  // Everything a pass needs is present; each part of the test then takes one thing away.
  ClickInputs in{.has_layout = true,
                 .editor_open = false,
                 .has_primary = true,
                 .button_down = true,
                 .has_pointer = true};
  EXPECT_FALSE(click_step(s, in, t0));
  EXPECT_FALSE(click_step(s, in, t0 + 40ms));  // still down: the press keeps its start
  in.button_down = false;
  // Measured from the first pass with the button down: 120 ms, and not the 80 ms since the second
  // one.
  EXPECT_EQ(click_step(s, in, t0 + 120ms), std::optional<std::chrono::nanoseconds>(120ms));
  EXPECT_FALSE(s.press_started);

  in.button_down = true;
  (void)click_step(s, in, t0);
  // Opening the editor during a press drops it, so the release that follows is not taken for a
  // click on a widget.
  in.editor_open = true;
  (void)click_step(s, in, t0);
  EXPECT_FALSE(s.press_started);

  in.editor_open = false;
  (void)click_step(s, in, t0);
  // The same holds when the layout becomes empty while the button is down.
  in.has_layout = false;
  (void)click_step(s, in, t0);
  EXPECT_FALSE(s.press_started);

  // No pointer: the pass ends and keeps what it had.
  in.has_layout = true;
  (void)click_step(s, in, t0);
  in.has_pointer = false;
  in.button_down = false;
  // The button is up, but without a pointer there is no place for the click, so no length is
  // answered. The press is kept for a later pass.
  EXPECT_FALSE(click_step(s, in, t0 + 1s));
  EXPECT_TRUE(s.press_started);
}

// Calls read_inputs directly, without starting the thread, to show that the layout, the display
// and the editor's state come from the program and the pointer and button from the probes.
TEST_F(WidgetsTest, TheWatcherReadsTheProgramWithoutItsWindows) {
  {
    auto lock = app_.state->lock();
    app_.state->config.widgetLayout = {core::WidgetItem{.kind = "clock"}};
    app_.state->monitors = {core::MonitorInfo{.index = 0,
                                              .name = "",
                                              .x = 0,
                                              .y = 0,
                                              .w = 1920,
                                              .h = 1080,
                                              .scale = 1.0,
                                              .primary = true}};
  }
  shell_.fake_probes().set_pointer(platform::Point{10, 10});
  shell_.fake_probes().set_button(true);
  auto in = widgets_->watcher().read_inputs();
  EXPECT_TRUE(in.has_layout && in.has_primary && in.has_pointer && in.button_down);
  EXPECT_FALSE(in.editor_open);
  ASSERT_TRUE(call("widgets_edit").has_value());
  // The editor's state is read anew each time, so opening it shows in the very next reading.
  EXPECT_TRUE(widgets_->watcher().read_inputs().editor_open);
}

// Waits (bounded) until `cond` holds.
template <class F>
bool eventually(F cond, std::chrono::milliseconds timeout = 20s) {
  // The condition is tested before the time, so it is tried at least once and a result that
  // arrives during the last sleep still counts.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Counts passes by the reads of the button. A layout and a primary display are set up first, so
// the thread finds something to watch.
TEST_F(WidgetsTest, TheWatcherThreadMakesPassesUntilStopped) {
  {
    auto lock = app_.state->lock();
    app_.state->config.widgetLayout = {core::WidgetItem{.kind = "clock"}};
    app_.state->monitors = {core::MonitorInfo{.index = 0, .w = 1920, .h = 1080, .primary = true}};
  }
  auto& probes = shell_.fake_probes();
  auto& watcher = widgets_->watcher();
  // Installing the widgets does not start the watcher by itself.
  ASSERT_EQ(probes.button_reads(), 0);
  watcher.start();
  watcher.start();  // a second start keeps the one thread
  EXPECT_TRUE(eventually([&] { return probes.button_reads() >= 3; }))
      << "the watcher made " << probes.button_reads() << " passes";
  watcher.stop();
  // Stopped: no pass comes any more, over many periods.
  const int after_stop = probes.button_reads();
  // Eight periods without a read show that stop() really ended the thread; a pass still under way
  // would change the count.
  std::this_thread::sleep_for(kClickPeriod * 8);
  EXPECT_EQ(probes.button_reads(), after_stop);
  watcher.stop();  // a second stop is harmless
}

// With the window server's notifications, the watcher rests while no button is held: a press
// wakes it, and it keeps its cadence for as long as the press lasts, well past its few passes
// after activity; once the button is up it rests again, and stopping it then is prompt.
TEST_F(WidgetsTest, TheWatcherRestsUntilAPressAndFollowsItToTheEnd) {
  {
    auto lock = app_.state->lock();
    app_.state->config.widgetLayout = {core::WidgetItem{.kind = "clock"}};
    app_.state->monitors = {core::MonitorInfo{.index = 0, .w = 1920, .h = 1080, .primary = true}};
  }
  auto& feed = shell_.fake_activity();
  // Set before the start, so the watcher can rest on the feed from its first passes on.
  feed.set_live(true);
  auto& probes = shell_.fake_probes();
  // A pass without a pointer ends before it follows the button, so a press could not be timed
  // without this.
  probes.set_pointer(platform::Point{500, 500});
  auto& watcher = widgets_->watcher();
  watcher.start();
  // A waiter on the feed is the sign that the watcher rests, and from then on the count of reads
  // stands still.
  ASSERT_TRUE(eventually([&] { return feed.waiters() == 1; })) << "the watcher never rested";
  const int resting = probes.button_reads();
  // The number of passes before a rest is fixed: kClickLinger of them and one more.
  EXPECT_EQ(resting, static_cast<int>(kClickLinger) + 1);
  std::this_thread::sleep_for(kClickPeriod * 5);
  EXPECT_EQ(probes.button_reads(), resting) << "a resting watcher read the button";

  // The button goes down: the press is timed on every pass until it is up again.
  probes.set_button(true);
  // Notified after the button is set, so the pass that wakes up already finds it down. The other
  // way round it could miss the press and go back to rest.
  feed.notify(platform::kPointerActivity);
  // Three times the linger beyond the rest: a watcher kept awake only by the notification would
  // have stopped well before that, so the held button itself must keep it going.
  const int held_past = resting + 3 * static_cast<int>(kClickLinger);
  ASSERT_TRUE(eventually([&] { return probes.button_reads() > held_past; }))
      << "the watcher stopped following a held button after " << probes.button_reads();
  // Still no waiter while the button is down, since a rest now would delay noticing the release
  // and spoil the measured length.
  EXPECT_EQ(feed.waiters(), 0);
  probes.set_button(false);
  ASSERT_TRUE(eventually([&] { return feed.waiters() == 1; })) << "no rest after the release";

  // Stopping a resting watcher (its rest would last 30 s) does not wait for the rest to end.
  const auto before = std::chrono::steady_clock::now();
  watcher.stop();
  // The limit leaves room for a slow machine and is still far below the 30 s of the rest, so
  // stop() must have woken the thread.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_EQ(feed.waiters(), 0);
}

}  // namespace
}  // namespace tidemark::widgets
