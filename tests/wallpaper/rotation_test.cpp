#include "wallpaper/rotation.h"

#include <gtest/gtest.h>

#include "wall_fixture.h"

namespace tidemark::wallpaper {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::WallTest;

using SysClock = std::chrono::system_clock;

// A wall clock reading `nanos` after the epoch.
WallClock at(int64_t nanos) {
  return [nanos] { return SysClock::time_point(std::chrono::nanoseconds(nanos)); };
}

class RotationTest : public WallTest {
 protected:
  RotationTest() {
    app_.hooks.show_isla_alert = [this](const core::IslaAlert& a) { alerts_.push_back(a); };
  }
  // Replaces the library with items named by single letters ("A", "B", ...).
  void library(const std::string& letters) {
    with_state([&](core::AppState& s) {
      s.library.clear();
      for (char c : letters) {
        core::Item item;
        item.id = std::string(1, c);
        item.name = "Item " + item.id;
        item.kind = "image";
        item.src = "/x/" + item.id + ".png";
        s.library.push_back(item);
      }
    });
  }
  void config(const std::function<void(core::Config&)>& fn) {
    with_state([&](core::AppState& s) { fn(s.config); });
  }
  std::map<std::string, std::string> assignments() {
    std::map<std::string, std::string> a;
    with_state([&](core::AppState& s) { a = s.config.assignments; });
    return a;
  }
  // "label=id" for each "farrow:load", in order.
  std::vector<std::string> loads() {
    std::vector<std::string> out;
    for (auto& e : events_named("farrow:load")) {
      EXPECT_EQ(e.target, e.payload["label"]);
      out.push_back(e.payload["label"].get<std::string>() + "=" +
                    e.payload["item"]["id"].get<std::string>());
    }
    return out;
  }
  bool saved() { return std::filesystem::exists(data_dir_ / "config.json"); }

  std::vector<core::IslaAlert> alerts_;
};

TEST_F(RotationTest, SequentialFollowsLibraryOrderAndWraps) {
  library("ABC");
  config([](core::Config& c) {
    c.rotateShuffle = false;
    c.assignments = {{"0", "C"}, {"1", "gone"}, {"2", "A"}, {"x1", "A"}};
  });
  set_displays({{0, 0, 800, 600, 1}, {800, 0, 800, 600, 1}, {1600, 0, 800, 600, 1}});
  rotate_wallpapers(app_, at(0));
  EXPECT_EQ(assignments(),
            (std::map<std::string, std::string>{{"0", "A"}, {"1", "A"}, {"2", "B"}, {"x1", "A"}}));
  EXPECT_EQ(loads(), (std::vector<std::string>{"wall-0=A", "wall-1=A", "wall-2=B"}));
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].icon, "image");
  EXPECT_EQ(alerts_[0].title, "New wallpaper");
  EXPECT_EQ(alerts_[0].text, "Item A");
  EXPECT_EQ(alerts_[0].ms, 3000u);
  auto configs = events_named("farrow:config");
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0].payload["assignments"]["2"], "B");
  EXPECT_EQ(json::parse(read_file(data_dir_ / "config.json"))["assignments"]["0"], "A");
  // A step does not recompute the display states.
  EXPECT_TRUE(events_named("farrow:state").empty());
}

TEST_F(RotationTest, ShuffleArithmeticAndTieBreak) {
  struct Row {
    const char* what;
    std::string letters;
    std::map<std::string, std::string> before;
    int64_t nanos;
    std::map<std::string, std::string> after;
  };
  const std::string thirteen = "ABCDEFGHIJKLM";
  for (const auto& row : {
           // t = 0: w = 31 mod 3 = 1, which is B's place: the next one.
           Row{"lands on the current item", "ABC", {{"0", "B"}}, 0, {{"0", "C"}}},
           // t = 1: w = 32 mod 3 = 2, C's place, wrapping to the first.
           Row{"tie-break wraps", "ABC", {{"0", "C"}}, 7, {{"0", "A"}}},
           Row{"before the epoch t is 1", "ABC", {{"0", "C"}}, -5, {{"0", "A"}}},
           Row{"no tie", "ABC", {{"0", "A"}}, 0, {{"0", "B"}}},
           // Keys of one length in a row are 13 apart: with 13 items the same place.
           Row{"thirteen", thirteen, {{"0", "?"}, {"1", "?"}}, 0, {{"0", "F"}, {"1", "F"}}},
           Row{"fourteen", thirteen + "N", {{"0", "?"}, {"1", "?"}}, 0, {{"0", "D"}, {"1", "C"}}},
           // A longer key adds 31 per byte (62 mod 7 = 6, then 75 mod 7 = 5); a key that does
           // not parse does not count in k; the new assignment is written in plain decimal.
           Row{"key length",
               "ABCDEFG",
               {{"+1", "?"}, {"bad", "?"}, {"10", "?"}},
               0,
               {{"+1", "?"}, {"1", "G"}, {"bad", "?"}, {"10", "F"}}},
       }) {
    library(row.letters);
    config([&](core::Config& c) {
      c.rotateShuffle = true;
      c.assignments = row.before;
    });
    rotate_wallpapers(app_, at(row.nanos));
    EXPECT_EQ(assignments(), row.after) << row.what;
  }
}

TEST_F(RotationTest, ThePool) {
  library("ABCD");
  struct Row {
    const char* what;
    bool favourites_only;
    std::vector<std::string> favorites;
    std::string pool;
  };
  for (const auto& [what, only, favorites, pool] : {
           Row{"whole library", false, {"B", "D"}, "ABCD"},
           Row{"favourites in library order", true, {"D", "ghost", "B"}, "BD"},
           Row{"one favourite: the whole library", true, {"C", "ghost"}, "ABCD"},
       }) {
    core::Config c;
    c.rotateFavorites = only;
    c.favorites = favorites;
    std::vector<core::Item> lib;
    with_state([&](core::AppState& s) { lib = s.library; });
    std::string ids;
    for (auto& i : rotation_pool(lib, c)) ids += i.id;
    EXPECT_EQ(ids, pool) << what;
  }
}

TEST_F(RotationTest, NothingToRotate) {
  // One item, or none: nothing saved, nothing sent.
  for (const char* letters : {"A", ""}) {
    library(letters);
    config([](core::Config& c) { c.assignments = {{"0", "A"}}; });
    rotate_wallpapers(app_, at(0));
    EXPECT_FALSE(saved());
    EXPECT_TRUE(events_.recorded().empty());
  }
  // No assignment: saved and announced, but nothing loaded and no alert.
  library("AB");
  config([](core::Config& c) { c.assignments.clear(); });
  rotate_wallpapers(app_, at(0));
  EXPECT_TRUE(saved());
  EXPECT_EQ(events_named("farrow:config").size(), 1u);
  EXPECT_TRUE(loads().empty());
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(RotationTest, RotateNowRunsWhilePausedAndWithoutAnIsland) {
  app_.hooks.show_isla_alert = nullptr;
  core::set_ui_language(core::Lang::Es);
  library("AB");
  config([](core::Config& c) {
    c.pausedAll = true;
    c.rotateEnabled = false;
    c.assignments = {{"0", "A"}};
  });
  auto r = call("rotate_now");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(assignments().at("0"), "B");  // two items: always the other one
  EXPECT_EQ(loads(), std::vector<std::string>{"wall-0=B"});
}

// "Next" pressed between a timer step's save and its loads: the windows get the loads in the
// order of the saves, so each display ends up showing what is saved for it.
TEST_F(RotationTest, AStepOvertakenByAnotherSendsNothingStale) {
  library("ABC");
  config([](core::Config& c) {
    c.rotateShuffle = false;
    c.assignments = {{"0", "A"}, {"1", "B"}};
  });
  set_displays({{0, 0, 800, 600, 1}, {800, 0, 800, 600, 1}});
  rotate_wallpapers(app_, at(0), [this] {
    EXPECT_EQ(assignments(), (std::map<std::string, std::string>{{"0", "B"}, {"1", "C"}}));
    auto r = call("rotate_now");
    ASSERT_TRUE(r) << r.error();
  });
  EXPECT_EQ(assignments(), (std::map<std::string, std::string>{{"0", "C"}, {"1", "A"}}));
  EXPECT_EQ(loads(), (std::vector<std::string>{"wall-0=C", "wall-1=A"}));
  // Both steps still announce themselves.
  EXPECT_EQ(alerts_.size(), 2u);
  EXPECT_EQ(events_named("farrow:config").size(), 2u);
}

TEST_F(RotationTest, TheMonitorTimerRunsTheStep) {
  library("AB");
  config([](core::Config& c) {
    c.rotateEnabled = true;
    c.rotateMinutes = 0;  // a minute at least
    c.assignments = {{"0", "A"}};
  });
  auto now = std::chrono::steady_clock::now();
  engine_->monitor_pass(now + 59s);
  EXPECT_EQ(assignments().at("0"), "A");
  engine_->monitor_pass(now + 61s);
  EXPECT_EQ(assignments().at("0"), "B");
  ASSERT_EQ(alerts_.size(), 1u);
  // Paused: the timer restarts and waits a whole interval after the pause ends.
  config([](core::Config& c) { c.pausedAll = true; });
  engine_->monitor_pass(now + 200s);
  config([](core::Config& c) { c.pausedAll = false; });
  engine_->monitor_pass(now + 230s);
  EXPECT_EQ(assignments().at("0"), "B");
  engine_->monitor_pass(now + 261s);
  EXPECT_EQ(assignments().at("0"), "A");
}

}  // namespace
}  // namespace tidemark::wallpaper
