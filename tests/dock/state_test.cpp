// What the Dock shows: items, settings and their exact JSON.
#include "dock_fixture.h"

namespace tidemark::dock::testing {
namespace {

// Reduces a state to its item keys in shelf order, so one comparison checks count, order and
// identity together.
std::vector<std::string> keys(const DockState& s) {
  std::vector<std::string> out;
  for (const auto& i : s.items) out.push_back(i.key);
  return out;
}

TEST_F(DockTest, DefaultsGiveFiveItemsAndExactJson) {
  auto s = build_dock_state(*dock_);
  EXPECT_EQ(keys(s),
            (std::vector<std::string>{"::start", "::search", "::tidemark", "sep", "trash:///"}));
  // Comparing text rather than parsed values also fixes the key order and the number format: size
  // is the integer 52, magLevel is 1.8.
  EXPECT_EQ(
      serialize_dock_state(s),
      R"({"items":[)"
      R"({"key":"::start","name":"Start","kind":"start","pinned":true,"fixed":true,"running":false,"active":false},)"
      R"({"key":"::search","name":"Search","kind":"search","pinned":true,"fixed":true,"running":false,"active":false},)"
      R"({"key":"::tidemark","name":"Tidemark","kind":"tidemark","pinned":true,"fixed":true,"running":true,"active":false},)"
      R"({"key":"sep","name":"","kind":"sep","pinned":true,"fixed":true,"running":false,"active":false},)"
      R"({"key":"trash:///","name":"trash:///","kind":"trash","pinned":true,"fixed":true,"running":false,"active":false}],)"
      R"("size":52,"magnify":true,"mac":true,"glassIcons":false,"autohide":"smart","position":"bottom",)"
      R"("magLevel":1.8,"tint":"auto","tintColor":""})");
  // The command answers the same record, even with the Dock off and no Dock window.
  auto answer = call("dock_state");
  // Stops the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), serialize_dock_state(s));
}

TEST_F(DockTest, SizeIsClampedAndFloatsKeepTheirShortestForm) {
  // Both bounds are inclusive: 0 rises to 24, 25 passes unchanged and 200 falls to 96. UINT32_MAX
  // catches a signed conversion before the clamp, which would turn it into -1 and give 24.
  struct Case {
    uint32_t in, out;
  } cases[] = {{0, 24}, {24, 24}, {25, 25}, {96, 96}, {200, 96}, {UINT32_MAX, 96}};
  for (auto c : cases) {
    with_config([&](core::Config& k) { k.dockSize = c.in; });
    EXPECT_EQ(build_dock_state(*dock_).size, c.out) << c.in;
  }
  // Widened to double, 2.2f would print as 2.200000047683716. The comma in the searched text rules
  // out such extra digits.
  with_config([](core::Config& k) { k.dockMag = 2.2f; });
  EXPECT_NE(serialize_dock_state(build_dock_state(*dock_)).find(R"("magLevel":2.2,)"),
            std::string::npos);
}

TEST_F(DockTest, PinsKeepTheirOrderKindsAndRepeats) {
  auto app_dir = home_.path() / "Safari.app";
  fs::create_directories(app_dir);
  fs::create_symlink(app_dir, home_.path() / "link");
  write_file(home_.path() / "notes.txt", "x");
  // The explicit length 6 keeps the zero byte and the x after it; without it the string would end
  // at "/tmp". One folder is listed twice to show that repeats are not merged.
  std::vector<std::string> pins = {app_dir.string(),
                                   (home_.path() / "missing").string(),
                                   "trash:///",
                                   app_dir.string(),
                                   (home_.path() / "link").string(),
                                   (home_.path() / "notes.txt").string(),
                                   std::string("/tmp\0x", 6)};
  with_config([&](core::Config& k) { k.dockPinned = pins; });
  auto s = build_dock_state(*dock_);
  ASSERT_EQ(s.items.size(), 5u + pins.size());
  std::vector<std::string> kinds;
  // Three fixed items come before the pins, and the separator and trash follow them. With seven
  // pins there are 12 items, and the pins fill indexes 3 to 9.
  for (size_t i = 3; i < 3 + pins.size(); ++i) {
    EXPECT_EQ(s.items[i].key, pins[i - 3]);
    EXPECT_EQ(s.items[i].name, pins[i - 3]);
    EXPECT_TRUE(s.items[i].pinned);
    EXPECT_FALSE(s.items[i].fixed);
    kinds.push_back(s.items[i].kind);
  }
  // A path with a zero byte is no path the system could open: never taken for "/tmp".
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"folder", "app", "trash", "folder", "folder", "app", "app"}));
  // Pinning the trash does not replace the fixed one: the pinned copy stays among the pins and
  // this one still ends the shelf.
  EXPECT_EQ(s.items.back().key, "trash:///");
  EXPECT_TRUE(s.items.back().fixed);
}

TEST_F(DockTest, TidemarkRunsWhileTheMainWindowIsVisibleAndNamesFollowTheLanguage) {
  (void)shell_.hide("main");
  // Index 2 is the "::tidemark" item.
  EXPECT_FALSE(build_dock_state(*dock_).items[2].running);
  (void)shell_.close("main");
  EXPECT_FALSE(build_dock_state(*dock_).items[2].running);
  core::set_ui_language(core::Lang::Fr);
  auto fr = build_dock_state(*dock_);
  EXPECT_EQ(fr.items[0].name, "Démarrer");
  // The size counts UTF-8 bytes: eight letters, of which é takes two. An e with a separate
  // combining accent would give 10.
  EXPECT_EQ(fr.items[0].name.size(), 9u);
  EXPECT_EQ(fr.items[1].name, "Rechercher");
  core::set_ui_language(core::Lang::Es);
  EXPECT_EQ(build_dock_state(*dock_).items[0].name, "Inicio");
}

TEST_F(DockTest, HugeAndOddPinsStillMakeValidJson) {
  std::vector<std::string> pins(10000, "/Applications/App.app");
  pins.push_back(std::string(1 << 20, 'a'));
  // The bytes 0xff and 0xfe never occur in valid UTF-8, so the serializer has to cope with them
  // for the parse below to succeed.
  pins.push_back("bad \xff\xfe utf-8");
  pins.push_back("<img src=x onerror=alert(1)>");
  with_config([&](core::Config& k) { k.dockPinned = pins; });
  auto text = serialize_dock_state(build_dock_state(*dock_));
  auto back = json::parse(text);
  EXPECT_EQ(back["items"].size(), 5u + pins.size());
  // Three fixed items plus 10002 earlier pins (10000 repeats, the long one, the bad bytes) lead to
  // the markup pin, which must come back unchanged.
  EXPECT_EQ(back["items"][3 + 10002]["key"], "<img src=x onerror=alert(1)>");
}

}  // namespace
}  // namespace tidemark::dock::testing
