// The Dock's commands and the taskbar settings, called as the pages call them.
#include "dock_fixture.h"

namespace tidemark::dock::testing {
namespace {

using Pins = std::vector<std::string>;

// The tests compare error text in full, so a change to this wording in `dock_menu` has to be made
// here too.
Result<json> bad_key(const std::string& reason) {
  return fail("invalid args `key` for command `dock_menu`: " + reason);
}

// Pins "/k0" … "/k<n-1>".
Pins many(size_t n) {
  Pins out;
  for (size_t i = 0; i < n; ++i) out.push_back("/k" + std::to_string(i));
  return out;
}

// Works on its own copy of the list. std::erase compares whole strings, so "/k1" goes while "/k10"
// and "/k100" stay: many(300) comes back with 299 pins.
Pins without_k1(Pins pins) {
  std::erase(pins, "/k1");
  return pins;
}

// Each row puts the pins and the autohide mode in place, sends one menu action, then checks the
// answer, both settings and the number of announcements. A refused row repeats its starting values
// as the expected ones.
TEST_F(DockTest, MenuActions) {
  struct Case {
    std::string key, action;
    Pins before;
    std::string autohide_before;
    Result<json> answer;
    Pins after;
    std::string autohide_after;
  };
  // The English text is expected because nothing in this test switches the language, and the
  // fixture sets English again after each test.
  const std::string dock_only = "The Dock is only on Windows";
  // Unpinning removes all copies of a key, so {"/a", "/b", "/a"} leaves {"/b"}, and autohide steps
  // always, never, smart, never. Action names are case-sensitive. The length given with "/a\0b"
  // keeps the NUL inside the key; without it the string would end at "/a". The pin limit stops
  // growth and nothing else: a new key on 256 pins is refused, while a list already holding 300
  // still accepts pinning a kept key or unpinning one.
  std::vector<Case> cases = {
      {"/a", "pin", {}, "smart", json(nullptr), {"/a"}, "smart"},
      {"/a", "pin", {"/a", "/b"}, "smart", json(nullptr), {"/a", "/b"}, "smart"},
      {"/a", "unpin", {"/a", "/b", "/a"}, "smart", json(nullptr), {"/b"}, "smart"},
      {"/z", "unpin", {"/a"}, "smart", json(nullptr), {"/a"}, "smart"},
      {"", "autohide", {}, "always", json(nullptr), {}, "never"},
      {"", "autohide", {}, "never", json(nullptr), {}, "smart"},
      {"", "autohide", {}, "smart", json(nullptr), {}, "never"},
      {"/a", "reveal", {"/a"}, "smart", json(nullptr), {"/a"}, "smart"},
      {"::start", "winstart", {}, "smart", json(nullptr), {}, "smart"},
      {"/a", "new", {"/a"}, "smart", fail(dock_only), {"/a"}, "smart"},
      {"/a", "open", {"/a"}, "smart", fail("acción desconocida"), {"/a"}, "smart"},
      {"/a", "PIN", {}, "smart", fail("acción desconocida"), {}, "smart"},
      {"/a", "close", {"/a"}, "smart", json(nullptr), {"/a"}, "smart"},
      // What the next start could not use is refused with the argument error.
      {"", "pin", {"/a"}, "smart", bad_key("a pinned key cannot be empty"), {"/a"}, "smart"},
      {std::string("/a\0b", 4),
       "pin",
       {"/a"},
       "smart",
       bad_key("a pinned key cannot hold a NUL"),
       {"/a"},
       "smart"},
      {std::string(4096, 'p'),
       "pin",
       {},
       "smart",
       bad_key("a pinned key is at most 4095 bytes"),
       {},
       "smart"},
      {std::string(4095, 'p'),
       "pin",
       {},
       "smart",
       json(nullptr),
       {std::string(4095, 'p')},
       "smart"},
      {"/new", "pin", many(256), "smart", bad_key("the Dock holds at most 256 pins"), many(256),
       "smart"},
      {"/k1", "pin", many(300), "smart", json(nullptr), many(300), "smart"},
      {"/k1", "unpin", many(300), "smart", json(nullptr), without_k1(many(300)), "smart"},
  };
  for (const auto& c : cases) {
    // Writes the state directly instead of going through a command, which is how a list of 300
    // pins, more than pinning may reach, can be set up.
    with_config([&](core::Config& k) {
      k.dockPinned = c.before;
      k.dockAutohide = c.autohide_before;
    });
    // Drops what earlier rows recorded, so the count below belongs to this one call.
    events_.clear_recorded();
    auto r = call("dock_menu", {{"key", c.key}, {"action", c.action}});
    EXPECT_EQ(r, c.answer) << c.action;
    EXPECT_EQ(config().dockPinned, c.after) << c.action;
    EXPECT_EQ(config().dockAutohide, c.autohide_after) << c.action;
    // An accepted pin, unpin or autohide is announced even when the list stays as it was, as with
    // pinning "/a" twice or unpinning the absent "/z". Refused calls and the other actions in the
    // table announce nothing.
    bool changes = r && (c.action == "pin" || c.action == "unpin" || c.action == "autohide");
    EXPECT_EQ(events_named("farrow:config").size(), changes ? 1u : 0u) << c.action;
  }
  // The table sent "close" for "/a". Closing an ordinary item must not end the program; the next
  // test but one shows that "::tidemark" does.
  EXPECT_FALSE(shell_.exit_requested());
}

// Pinning a key that is already in the list still goes the whole way: the file is written, the
// settings are announced and the Dock window gets a new state.
TEST_F(DockTest, PinningAKeptKeySavesAndAnnouncesAll) {
  with_config([](core::Config& k) { k.dockPinned = {"/a"}; });
  ASSERT_TRUE(open_dock_window(*dock_));
  // Set again once the window is open, so the pin below meets a list that holds exactly this key.
  with_config([](core::Config& k) { k.dockPinned = {"/a"}; });
  // With the file gone, finding it after the call proves that this call wrote it.
  fs::remove(data_dir_ / "config.json");
  events_.clear_recorded();
  ASSERT_TRUE(call("dock_menu", {{"key", "/a"}, {"action", "pin"}}));
  EXPECT_TRUE(fs::exists(data_dir_ / "config.json"));
  EXPECT_EQ(events_named("farrow:config").size(), 1u);
  auto states = events_named("dock:state");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].target, "dock");
  // One pin but six items: the state sent to the window carries more than the pinned keys.
  EXPECT_EQ(states[0].payload["items"].size(), 6u);
}

TEST_F(DockTest, ClicksAndQuitting) {
  // The clicks on "::start" and "::search" reach the program through these two hooks, so counting
  // them shows that each click toggled its own target once.
  int starts = 0, spots = 0;
  app_.hooks.toggle_start = [&](core::App&) { ++starts; };
  app_.hooks.toggle_spot = [&](core::App&) { ++spots; };
  (void)shell_.hide("main");
  EXPECT_EQ(call("dock_click", {{"key", "::start"}}), json(false));
  EXPECT_EQ(call("dock_click", {{"key", "::search"}}), json(false));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(spots, 1);
  // The main window was hidden above, so finding it visible shows that the click on the program's
  // own item opened it.
  EXPECT_EQ(call("dock_click", {{"key", "::tidemark"}}), json(false));
  EXPECT_TRUE(shell_.window_info("main")->visible);
  // Keys without a built-in meaning here, among them a separator and the empty key, get the
  // platform error instead of being ignored.
  for (std::string key : {"trash:///", "/Applications/Mail.app", "sep", ""}) {
    EXPECT_EQ(call("dock_click", {{"key", key}}), fail(std::string("The Dock is only on Windows")));
  }
  // The message is picked when the call is made, so the same click answers in Spanish from here
  // on. The fixture's destructor puts English back.
  core::set_ui_language(core::Lang::Es);
  EXPECT_EQ(call("dock_click", {{"key", "trash:///"}}),
            fail(std::string("El Dock solo está en Windows")));

  (void)shell_.hide("main");
  // "settings" needs no key. It shows the hidden main window and tells it which page to open.
  ASSERT_TRUE(call("dock_menu", {{"key", ""}, {"action", "settings"}}));
  EXPECT_TRUE(shell_.window_info("main")->visible);
  auto goto_ = events_named("farrow:goto");
  ASSERT_EQ(goto_.size(), 1u);
  EXPECT_EQ(goto_[0].target, "main");
  EXPECT_EQ(goto_[0].payload, "dock");

  // On the program's own key "close" asks the shell to exit, unlike the "/a" row in MenuActions.
  ASSERT_TRUE(call("dock_menu", {{"key", "::tidemark"}, {"action", "close"}}));
  EXPECT_TRUE(shell_.exit_requested());
}

// What a drop does depends on its target: an application refuses it on this platform, the
// program's own item passes the files on, and anything else pins the paths.
TEST_F(DockTest, Drops) {
  struct Case {
    Pins paths;
    // Kept as JSON so that a row can pass null, which means a drop on no item.
    json target;
    bool dock_only;
    Pins after;
  };
  // A target counts as an application when it ends in ".exe" or ".lnk" in any case, or starts with
  // "shell:AppsFolder" in exactly that case. So "link.Lnk" and a bare ".exe" match, while "exe"
  // and "Shell:AppsFolder\\Mail" do not and the path is pinned. New pins follow the old ones in
  // drop order, repeats left out: "/x", "/y", "/x" after "/a" gives "/a", "/x", "/y".
  std::vector<Case> cases = {
      {{"/x", "/y", "/x"}, nullptr, false, {"/a", "/x", "/y"}},
      {{"/a"}, nullptr, false, {"/a"}},
      {{}, nullptr, false, {"/a"}},
      {{"/x"}, "/a", false, {"/a", "/x"}},
      {{"/x"}, "C:\\Apps\\TOOL.EXE", true, {"/a"}},
      {{"/x"}, "link.Lnk", true, {"/a"}},
      {{"/x"}, ".exe", true, {"/a"}},
      {{"/x"}, "exe", false, {"/a", "/x"}},
      {{"/x"}, "shell:AppsFolder\\Mail", true, {"/a"}},
      {{"/x"}, "Shell:AppsFolder\\Mail", false, {"/a", "/x"}},
  };
  for (const auto& c : cases) {
    with_config([](core::Config& k) { k.dockPinned = {"/a"}; });
    events_.clear_recorded();
    auto r = call("dock_drop", {{"paths", c.paths}, {"target", c.target}});
    if (c.dock_only) {
      EXPECT_EQ(r, fail(std::string("The Dock is only on Windows"))) << c.target;
      EXPECT_TRUE(events_named("farrow:config").empty());
    } else {
      EXPECT_EQ(r, json(nullptr)) << c.target;
      // Holds for the empty drop and for the already pinned "/a" too: an accepted drop is
      // announced even if it adds nothing.
      EXPECT_EQ(events_named("farrow:config").size(), 1u);
    }
    EXPECT_EQ(config().dockPinned, c.after) << c.target;
  }
  // Files dropped on the program's own item go to the Island, and nothing is pinned.
  with_config([](core::Config& k) { k.dockPinned = {"/a"}; });
  events_.clear_recorded();
  EXPECT_EQ(call("dock_drop", {{"paths", {"/v.mov", "/w.png"}}, {"target", "::tidemark"}}),
            json(nullptr));
  auto files = events_named("isla:files");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].target, "isla");
  EXPECT_EQ(files[0].payload, json({"/v.mov", "/w.png"}));
  EXPECT_EQ(config().dockPinned, Pins{"/a"});
  // A target of the wrong type is the shell's argument error and changes nothing.
  auto bad = call("dock_drop", {{"paths", {"/x"}}, {"target", 3}});
  // Stops here if the call succeeded, since the next line reads the error.
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("target"), std::string::npos);
  EXPECT_EQ(config().dockPinned, Pins{"/a"});
  // Null is accepted as a target, so it is the absent `paths` that makes this call fail.
  EXPECT_FALSE(call("dock_drop", {{"target", nullptr}}));
}

TEST_F(DockTest, DropsThatTheNextStartCouldNotUseAreRefusedWhole) {
  with_config([](core::Config& k) { k.dockPinned = {"/a"}; });
  // A good drop first, so that config.json exists and its exact bytes can be compared after the
  // refusals.
  ASSERT_TRUE(call("dock_drop", {{"paths", {"/b"}}, {"target", nullptr}}));
  const std::string saved = read_file(data_dir_ / "config.json");
  events_.clear_recorded();
  struct Case {
    Pins paths;
    std::string reason;
  };
  // One bad path refuses the whole drop: "/x" comes before the empty key and is still not pinned.
  // The limit applies to the merged list, so 255 new paths on top of "/a" and "/b" would make 257
  // and are refused, though 255 alone would fit.
  const std::vector<Case> cases = {
      {{"/x", ""}, "a pinned key cannot be empty"},
      {{std::string("/x\0/etc", 8)}, "a pinned key cannot hold a NUL"},
      {{"/x", std::string(4096, 'p')}, "a pinned key is at most 4095 bytes"},
      {{std::string(10 << 20, 'p')}, "a pinned key is at most 4095 bytes"},
      {many(255), "the Dock holds at most 256 pins"},
  };
  for (const auto& c : cases) {
    auto r = call("dock_drop", {{"paths", c.paths}, {"target", nullptr}});
    ASSERT_FALSE(r) << c.reason;
    EXPECT_EQ(r.error(), "invalid args `paths` for command `dock_drop`: " + c.reason);
  }
  EXPECT_EQ(config().dockPinned, (Pins{"/a", "/b"}));
  EXPECT_EQ(read_file(data_dir_ / "config.json"), saved);
  EXPECT_TRUE(events_named("farrow:config").empty());
  // Up to the bound, repeated paths counting once, every pin is stored and read back.
  Pins fill = many(254);
  // The drop now has 255 entries but 254 different ones. With "/a" and "/b" that makes exactly
  // 256, which is still allowed; counting the repeat would give 257.
  fill.push_back("/k0");
  ASSERT_TRUE(call("dock_drop", {{"paths", fill}, {"target", nullptr}}));
  EXPECT_EQ(config().dockPinned.size(), 256u);
  EXPECT_EQ(core::read_config(read_file(data_dir_ / "config.json"))->dockPinned,
            config().dockPinned);
}

// Pinned keys named in the call move to the front in the order first named, the rest keep their
// old order behind them, and unknown or repeated keys are skipped. For "b", "a", "b", "a", "z"
// that gives b, a, then the unnamed c.
TEST_F(DockTest, Reorder) {
  struct Case {
    Pins keys, after;
  } cases[] = {
      {{"b", "a"}, {"b", "a", "c"}}, {{"z"}, {"a", "b", "c"}},
      {{"c", "c"}, {"c", "a", "b"}}, {{"b", "a", "b", "a", "z"}, {"b", "a", "c"}},
      {{}, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    with_config([](core::Config& k) { k.dockPinned = {"a", "b", "c"}; });
    EXPECT_EQ(call("dock_reorder", {{"keys", c.keys}}), json(nullptr));
    EXPECT_EQ(config().dockPinned, c.after);
  }
  EXPECT_EQ(call("dock_apps"), json::array());
}

TEST_F(DockTest, TaskbarColourIsCheckedAndSavedOnlyWhenItChanges) {
  // A colour is "#" and six ASCII hex digits in either case. The full-width digits look right but
  // take three bytes each. The last literal is split because "\0456" would be read as the octal
  // escape \045 followed by "6"; its length of 7 makes it as long as a good colour, with a NUL
  // inside.
  struct Case {
    std::string colour;
    bool valid;
  } cases[] = {
      {"#1a2B3c", true},
      {"#FFFFFF", true},
      {"#12345", false},
      {"123456", false},
      {"#12345G", false},
      {"#１２３４５６", false},
      {"#1234567", false},
      {"", false},
      {std::string("#12\0"
                   "456",
                   7),
       false},
  };
  for (const auto& c : cases) {
    auto r = call("taskbar_color", {{"color", c.colour}});
    if (c.valid) {
      EXPECT_EQ(r, json(nullptr)) << c.colour;
      // Stored as it was sent, with the case of the letters kept.
      EXPECT_EQ(config().taskbarColor, c.colour);
    } else {
      EXPECT_EQ(r, fail(std::string("invalid color"))) << c.colour;
    }
  }
  // The refused colours came after this one and left it in place.
  EXPECT_EQ(config().taskbarColor, "#FFFFFF");
  core::set_ui_language(core::Lang::Fr);
  EXPECT_EQ(call("taskbar_color", {{"color", "#GGGGGG"}}), fail(std::string("couleur non valide")));
  // The same colour again: config.json is not written.
  fs::remove(data_dir_ / "config.json");
  EXPECT_EQ(call("taskbar_color", {{"color", "#FFFFFF"}}), json(nullptr));
  EXPECT_FALSE(fs::exists(data_dir_ / "config.json"));
  // The record has not been cleared in this test, so this also shows that the accepted colours
  // above were not announced under this name.
  EXPECT_TRUE(events_named("farrow:config").empty());
  // The comparison with the stored colour is by exact text: lower case counts as a change and
  // writes the file again.
  EXPECT_TRUE(call("taskbar_color", {{"color", "#ffffff"}}));
  EXPECT_TRUE(fs::exists(data_dir_ / "config.json"));
}

TEST_F(DockTest, TaskbarModeDesktopIconsAndSettings) {
  for (const char* mode : {"dark", "color", "off"}) {
    auto r = call("taskbar_set", {{"mode", mode}});
    ASSERT_TRUE(r) << mode;
    EXPECT_EQ((*r)["taskbar"], mode);
    EXPECT_EQ(config().taskbar, mode);
  }
  // One announcement for each of the three modes, counted from the start of the test.
  EXPECT_EQ(events_named("farrow:config").size(), 3u);
  ASSERT_TRUE(call("taskbar_set", {{"mode", "dark"}}));
  EXPECT_NE(read_file(data_dir_ / "config.json").find("\"dark\""), std::string::npos);
  // A style the settings do not offer is stored for nothing to read: refused, nothing changes.
  const std::string saved = read_file(data_dir_ / "config.json");
  events_.clear_recorded();
  // Mode names are matched exactly, so "Dark" and the empty string are refused like any unknown
  // word.
  for (const std::string& mode :
       {std::string("sideways"), std::string(), std::string("Dark"), std::string(10 << 20, 'x')}) {
    auto r = call("taskbar_set", {{"mode", mode}});
    // Cuts the failure message short, as one of the modes is ten mebibytes long.
    ASSERT_FALSE(r) << mode.substr(0, 20);
    EXPECT_EQ(r.error(),
              "invalid args `mode` for command `taskbar_set`: expected one of `off`, `dark`, "
              "`color`");
  }
  EXPECT_EQ(config().taskbar, "dark");
  EXPECT_EQ(read_file(data_dir_ / "config.json"), saved);
  EXPECT_TRUE(events_named("farrow:config").empty());

  EXPECT_EQ(call("taskbar_settings"), json(nullptr));
  core::set_ui_language(core::Lang::Es);
  events_.clear_recorded();
  EXPECT_EQ(call("desktop_icons", {{"on", true}}), fail(std::string("Solo en Windows")));
  EXPECT_FALSE(config().desktopMacIcons);
  // Looks at events of all names, so a refused switch must stay completely silent.
  EXPECT_TRUE(events_.recorded().empty());
  // `on` has to be a JSON boolean; the string "yes" is not converted.
  EXPECT_FALSE(call("desktop_icons", {{"on", "yes"}}));
}

}  // namespace
}  // namespace tidemark::dock::testing
