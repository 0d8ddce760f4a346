// The Island's shape for each style setting and notch, and its place on the primary display.
#include <gtest/gtest.h>

#include <limits>

#include "isla/geometry.h"

namespace tidemark::isla {
namespace {

TEST(IslaGeometryTest, ShapeForEveryStyleAndNotch) {
  const mac::NotchInfo none{};
  const mac::NotchInfo hw{true, 185, 32};
  struct Case {
    std::string style;
    mac::NotchInfo notch;
    bool sides_setting;
    IslaGeometry want;
  };
  // An exact "pill" ignores the notch. An exact "notch" takes the hardware size, or 150 x 30 when
  // there is none. Any other text here, including the empty string and the capitalised "Notch",
  // acts like "auto": a notch if the hardware has one, otherwise a pill. Sides need both the
  // setting and a hardware notch.
  const Case cases[] = {
      {"pill", hw, true, {"pill", 0, 0, false, false, true}},
      {"pill", none, true, {"pill", 0, 0, false, false, true}},
      {"notch", hw, true, {"notch", 185, 32, true, true, true}},
      {"notch", hw, false, {"notch", 185, 32, true, false, true}},
      {"notch", none, true, {"notch", 150, 30, false, false, true}},
      {"auto", hw, true, {"notch", 185, 32, true, true, true}},
      {"auto", none, true, {"pill", 0, 0, false, false, true}},
      {"", hw, false, {"notch", 185, 32, true, false, true}},
      {"", none, true, {"pill", 0, 0, false, false, true}},
      {"Notch", none, true, {"pill", 0, 0, false, false, true}},
      {"whatever", hw, true, {"notch", 185, 32, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style + (c.notch.known ? " with notch" : " without notch"));
    const auto g = decide_geometry(c.style, c.notch, c.sides_setting);
    EXPECT_EQ(g, c.want);
    // A notch shape sits flush with the top edge, while a pill hangs 6 logical pixels below it.
    EXPECT_EQ(top_gap_of(g), g.style == "notch" ? 0.0 : 6.0);
  }
}

TEST(IslaGeometryTest, JsonKeepsKeyOrderAndDecimalPoints) {
  // Whole numbers must keep their ".0", so 185 is written as 185.0.
  EXPECT_EQ(
      serialize_isla_geometry({"notch", 185, 32, true, true, true}),
      R"({"style":"notch","notchW":185.0,"notchH":32.0,"hardware":true,"sides":true,"mac":true})");
  // A default-constructed geometry is a pill without sides, yet with mac already true.
  EXPECT_EQ(
      serialize_isla_geometry({}),
      R"({"style":"pill","notchW":0.0,"notchH":0.0,"hardware":false,"sides":false,"mac":true})");
}

TEST(IslaGeometryTest, PositionOnTheDisplay) {
  struct Case {
    PrimaryDisplay d;
    double gap;
    PixelPos want;
  };
  // The expected x is the display's x plus half of what remains after a width of 420 times the
  // scale; y adds the scaled gap. At scale 2, (2560 - 840) / 2 = 860 and 6 * 2 = 12. An 800-pixel
  // display gives -20: the overhang is split between both sides, not clamped to the edge. In the
  // far-corner case x is 4294967084, beyond 32 bits, so the sum has to be made in 64 bits.
  const Case cases[] = {
      {{0, 0, 2560, 1440, 2.0}, 6.0, {860, 12}},
      {{0, 0, 800, 600, 2.0}, 6.0, {-20, 12}},
      {{0, 0, 1920, 1080, 1.0}, 6.0, {750, 6}},
      {{0, 0, 1920, 1080, 1.0}, 0.0, {750, 0}},
      {{-1920, 100, 1920, 1080, 1.0}, 6.0, {-1170, 106}},
      // Odd remainders divide toward zero.
      {{0, 0, 1001, 600, 1.0}, 6.0, {290, 6}},
      {{0, 0, 1000, 600, 1.5}, 6.0, {185, 9}},
      // A scale that is not usable counts as 1, as it does for the window's size.
      {{0, 0, 1920, 1080, 0.0}, 6.0, {750, 6}},
      {{0, 0, 1920, 1080, -2.0}, 6.0, {750, 6}},
      {{0, 0, 1920, 1080, std::numeric_limits<double>::quiet_NaN()}, 6.0, {750, 6}},
      {{0, 0, 1920, 1080, std::numeric_limits<double>::infinity()}, 6.0, {750, 6}},
      {{0, 0, 1920, 1080, -std::numeric_limits<double>::infinity()}, 0.0, {750, 0}},
      // Far corners of the 32-bit desktop do not overflow.
      {{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
        std::numeric_limits<uint32_t>::max(), 1, 1.0},
       6.0,
       {int64_t{std::numeric_limits<int32_t>::max()} + (int64_t{4294967295} - 420) / 2,
        int64_t{std::numeric_limits<int32_t>::max()} + 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.d.w) + " at scale " + std::to_string(c.d.scale));
    EXPECT_EQ(isla_position(c.d, c.gap), c.want);
  }
}

TEST(IslaGeometryTest, UnusableScalesCountAsOne) {
  // Only positive, finite scales are kept, and 0.5 shows that values below 1 are not raised. NaN
  // needs its own row because every ordered comparison with it is false, so a plain "<= 0" test
  // would let it through.
  const double cases[][2] = {
      {2.0, 2.0},
      {0.5, 0.5},
      {0.0, 1.0},
      {-0.0, 1.0},
      {-1.5, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
      {std::numeric_limits<double>::infinity(), 1.0},
      {-std::numeric_limits<double>::infinity(), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(usable_scale(c[0]), c[1]);
  }
}

TEST(IslaGeometryTest, RoundingClampsAndHalvesAwayFromZero) {
  // Halves go away from zero in both directions; rounding to even would give 2 and -2 here.
  EXPECT_EQ(rnd(2.5), 3);
  EXPECT_EQ(rnd(-2.5), -3);
  EXPECT_EQ(tr(-2.7), -2);
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so the helpers
  // must settle these inputs first: NaN becomes 0 and huge values stop at the 32-bit limits.
  EXPECT_EQ(rnd(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(tr(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(rnd(-1e300), std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace tidemark::isla
