/*
 * Checks the battery, pointer, notch, ffmpeg and time readings against known inputs, mostly
 * through tables of input and expected result. The battery parser gets its text directly, while
 * the cached reading goes through a stub pmset and a clock moved by hand. The ffmpeg search runs
 * on real files in the stubs' folder. The battery cache and clock, the notch size and the working
 * folder outlive a test, so tests that change them put them back.
 */
#include "mac/probes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mac/stubs.h"
#include "platform/fake/fake_shell.h"

namespace tidemark::mac {
namespace {

using tidemark::testing::Stubs;
namespace fs = std::filesystem;

// Outputs of `pmset -g batt` as the system prints them.
constexpr const char* kCharging =
    "Now drawing from 'AC Power'\n"
    " -InternalBattery-0 (id=4653155)\t62%; charging; 1:02 remaining present: true\n";
constexpr const char* kDischarging =
    "Now drawing from 'Battery Power'\n"
    " -InternalBattery-0 (id=4653155)\t85%; discharging; 5:12 remaining present: true\n";
constexpr const char* kAcAttached =
    "Now drawing from 'AC Power'\n"
    " -InternalBattery-0 (id=4653155)\t80%; AC attached; not charging present: true\n";
constexpr const char* kFull =
    "Now drawing from 'AC Power'\n"
    " -InternalBattery-0 (id=4653155)\t100%; charged; 0:00 remaining present: true\n";

// Digits count when a percent sign or the end of the text follows them: in kCharging, 4653155
// stands before a bracket and is passed over, and 62 is taken. With no usable number the reading
// is Unknown with 0, whatever source the text names. 0255 still gives 255, while 300 is out of
// range.
TEST(Battery, ParsesTheSystemsOutputs) {
  struct Case {
    std::string text;
    BatteryReading want;
  } cases[] = {
      {kCharging, {PowerSource::Mains, 62}},
      {kDischarging, {PowerSource::Battery, 85}},
      {kAcAttached, {PowerSource::Mains, 80}},
      {kFull, {PowerSource::Mains, 100}},
      // A desktop without a battery names only the source: no number, unknown.
      {"Now drawing from 'AC Power'\n", {PowerSource::Unknown, 0}},
      {"ends in digits 42", {PowerSource::Battery, 42}},
      {"ends in a letter 42x", {PowerSource::Unknown, 0}},
      {"Battery 300%", {PowerSource::Unknown, 0}},
      {"Battery 0255%", {PowerSource::Battery, 255}},
      {"Battery 99999999999999999999%", {PowerSource::Unknown, 0}},
      {"", {PowerSource::Unknown, 0}},
      {"\xff\xfe garbage %", {PowerSource::Unknown, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_battery(c.text), c.want) << c.text;
  }
}

class BatteryCacheTest : public ::testing::Test {
 protected:
  BatteryCacheTest() {
    set_battery_clock([this] { return now_; });
    reset_battery_cache();
  }
  // The clock callback holds `this`, so it must be replaced before now_ is gone. Emptying the
  // cache keeps a stub's reading from reaching later tests.
  ~BatteryCacheTest() override {
    set_battery_clock([] { return std::chrono::steady_clock::now(); });
    reset_battery_cache();
  }
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  Stubs stubs_;
};

// Reads from the cache do not extend its life, which counts from the pmset run: 10 s and 14.999 s
// still give the old state, 15 s runs pmset again.
TEST_F(BatteryCacheTest, RunsPmsetAtMostOncePer15Seconds) {
  stubs_.answer("pmset", kDischarging);
  EXPECT_EQ(battery_status(), (BatteryReading{PowerSource::Battery, 85}));
  EXPECT_EQ(stubs_.calls("pmset"), (std::vector<testing::Call>{{"pmset", "-g", "batt"}}));

  stubs_.answer("pmset", kCharging);  // the next run would read mains power
  now_ += std::chrono::seconds(10);
  EXPECT_EQ(battery_status().state, PowerSource::Battery);
  now_ += std::chrono::milliseconds(4999);  // 14.999 s: still fresh
  EXPECT_EQ(battery_status().state, PowerSource::Battery);
  EXPECT_EQ(stubs_.calls("pmset").size(), 1u);

  now_ += std::chrono::milliseconds(1);  // 15 s after the reading
  EXPECT_EQ(battery_status(), (BatteryReading{PowerSource::Mains, 62}));
  EXPECT_EQ(stubs_.calls("pmset").size(), 2u);
}

// The clock stands still here, so the reset between the halves makes sure the second reading comes
// from the new stub.
TEST_F(BatteryCacheTest, MissingOrFailingPmset) {
  stubs_.missing("pmset");
  EXPECT_EQ(battery_status().state, PowerSource::Unknown);
  // The exit status is not looked at: the output is read all the same.
  reset_battery_cache();
  stubs_.answer("pmset", kFull, 1);
  EXPECT_EQ(battery_status(), (BatteryReading{PowerSource::Mains, 100}));
}

// The product is cut, not floored: -3.6 x 2 = -7.2 gives -7, not -8. NaN becomes 0 and values
// beyond int32_t stop at its limits, cases that a bare C++ cast leaves undefined.
TEST(Pointer, PointsTimesScaleCutTowardZero) {
  platform::FakeProbes probes;
  EXPECT_FALSE(pointer_position(probes, 2.0));
  struct Case {
    platform::Point p;
    double scale;
    std::pair<int32_t, int32_t> want;
  } cases[] = {
      {{10.75, -3.6}, 2.0, {21, -7}},
      {{100.4, 50.9}, 1.0, {100, 50}},
      {{std::nan(""), 5}, 2.0, {0, 10}},
      {{1e12, -1e12},
       1.0,
       {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}},
      {{std::numeric_limits<double>::infinity(), 1}, 1.0, {std::numeric_limits<int32_t>::max(), 1}},
  };
  for (const auto& c : cases) {
    probes.set_pointer(c.p);
    EXPECT_EQ(pointer_position(probes, c.scale), c.want);
  }
}

// No geometry or a height of 0 means no notch. Widths of 80 and 400 are already outside the
// accepted range and become 185, while 80.5 is kept; the height passes unchanged.
TEST(Notch, WidthRuleAndSingleFill) {
  struct Case {
    std::optional<platform::NotchGeometry> geometry;
    NotchInfo want;
  } cases[] = {
      {std::nullopt, {false, 0, 0}},
      {platform::NotchGeometry{200, 0}, {false, 0, 0}},
      {platform::NotchGeometry{200, 32}, {true, 200, 32}},
      {platform::NotchGeometry{80, 32}, {true, 185, 32}},
      {platform::NotchGeometry{400, 32}, {true, 185, 32}},
      {platform::NotchGeometry{80.5, 37}, {true, 80.5, 37}},
  };
  for (const auto& c : cases) {
    reset_notch_for_tests();
    init_notch(c.geometry);
    EXPECT_EQ(notch_size(), c.want);
  }
  // This rests on the table's last row: 80.5 by 37 is still stored because no reset came in
  // between.
  init_notch(platform::NotchGeometry{300, 10});  // only the first reading counts
  EXPECT_EQ(notch_size(), (NotchInfo{true, 80.5, 37}));
  reset_notch_for_tests();
}

TEST(Ffmpeg, SkipsEmptyEntriesAndFilesThatCannotRun) {
  Stubs stubs;
  fs::path plain = stubs.dir() / "plain", runnable = stubs.dir() / "runnable",
           folder = stubs.dir() / "folder", fixed = stubs.dir() / "fixed";
  for (const auto& d : {plain, runnable, folder, fixed}) fs::create_directories(d);
  std::ofstream(plain / "ffmpeg") << "not a program";
  fs::permissions(plain / "ffmpeg", fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(runnable / "ffmpeg") << "#!/bin/sh\n";
  fs::permissions(runnable / "ffmpeg", fs::perms::owner_all);
  fs::create_directories(folder / "ffmpeg");  // a folder, not a file
  std::ofstream(fixed / "ffmpeg") << "#!/bin/sh\n";
  fs::permissions(fixed / "ffmpeg", fs::perms::owner_all);

  // A relative "ffmpeg" in the current folder must never be picked through an empty entry.
  auto cwd = fs::current_path();
  // This folder holds a runnable ffmpeg, so a search that took an empty entry for the current
  // folder would find it.
  fs::current_path(runnable);
  EXPECT_EQ(find_ffmpeg_in("::" + plain.string() + "::", {}), std::nullopt);
  fs::current_path(cwd);

  // The search passes plain (no execute bit), the empty entry and folder (a directory of that
  // name), then stops at runnable, ahead of the fixed list.
  std::string path = plain.string() + "::" + folder.string() + ":" + runnable.string();
  EXPECT_EQ(find_ffmpeg_in(path, {fixed}), runnable / "ffmpeg");
  EXPECT_EQ(find_ffmpeg_in(plain.string(), {fixed}), fixed / "ffmpeg");
  // Without PATH only the fixed folders are looked at.
  EXPECT_EQ(find_ffmpeg_in(std::nullopt, {fixed}), fixed / "ffmpeg");
  EXPECT_EQ(find_ffmpeg_in(std::nullopt, {plain, folder}), std::nullopt);
  // A symbolic link to a program counts.
  fs::create_directories(stubs.dir() / "linked");
  // The answer is the path of the link itself, not of its target.
  fs::create_symlink(runnable / "ffmpeg", stubs.dir() / "linked" / "ffmpeg");
  EXPECT_EQ(find_ffmpeg_in((stubs.dir() / "linked").string(), {}),
            stubs.dir() / "linked" / "ffmpeg");
}

TEST(Time, UnixSeconds) {
  uint64_t t = unix_time_secs();
  EXPECT_GT(t, 1700000000u);  // after November 2023
}

}  // namespace
}  // namespace tidemark::mac
