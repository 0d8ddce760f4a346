/*
 * Pins down which on-screen windows count and how points and rectangles are tested against them. A
 * raw platform list is filtered and turned from position and size into edges; the geometric checks
 * then work on those edges, with pixels divided by the display scale. The last test runs both
 * steps together over a fake platform source.
 */
#include "wallpaper/window_probes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fake/fake_shell.h"

namespace tidemark::wallpaper {
namespace {

// The default pid differs from the 4242 used as the own process below; layer and alpha keep their
// defaults, which pass as an ordinary window.
platform::OnscreenWindow win(double x, double y, double w, double h, long pid = 7) {
  platform::OnscreenWindow out;
  out.bounds = {x, y, w, h};
  out.pid = pid;
  return out;
}

TEST(WindowProbes, ListsOnlyOrdinaryWindowsOfOtherProcessesInOrder) {
  auto layer = win(0, 0, 100, 100);
  layer.layer = 25;
  auto faint = win(0, 0, 100, 100);
  faint.alpha = 0.04;
  auto just_visible = win(1, 2, 30, 40);
  just_visible.alpha = 0.05;
  std::vector<platform::OnscreenWindow> raw = {win(10, 10, 100, 50),
                                               layer,
                                               faint,
                                               win(0, 0, 100, 100, 4242),
                                               win(0, 0, 1, 100),
                                               win(0, 0, 100, 1),
                                               just_visible,
                                               win(5, 5, 2, 2)};
  // Three of the eight stay: the first, the one at alpha 0.05 and the 2 x 2 one. Alpha 0.04 or a
  // side of 1 is already too little.
  auto got = filter_screen_windows(raw, 4242);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].left, 10);
  EXPECT_EQ(got[0].right, 110);
  EXPECT_EQ(got[0].bottom, 60);
  EXPECT_EQ(got[1].top, 2);
  EXPECT_EQ(got[2].right, 7);
}

// Left and top edges are inside, right and bottom ones outside. At scale 2, pixel 300 is point
// 150, inside; pixel 400 is point 200, on the right edge and so outside.
TEST(WindowProbes, PointTestEdgesAndScale) {
  std::vector<WindowRect> windows = {{100, 100, 200, 200}};
  struct Row {
    PixelPoint p;
    double scale;
    bool inside;
  };
  for (auto [p, scale, inside] :
       {Row{{100, 100}, 1, true}, Row{{199, 199}, 1, true}, Row{{200, 150}, 1, false},
        Row{{150, 200}, 1, false}, Row{{99, 150}, 1, false}, Row{{300, 300}, 2, true},
        Row{{400, 300}, 2, false}}) {
    EXPECT_EQ(point_in_windows(windows, {p}, scale), inside) << p.x << "," << p.y << "@" << scale;
  }
  // One point inside is enough, even when others miss.
  EXPECT_TRUE(point_in_windows(windows, {{0, 0}, {500, 5}, {150, 150}}, 1));
  EXPECT_FALSE(point_in_windows({}, {{150, 150}}, 1));
}

// An edge 0.9 points short passes, 1.5 fails. A scale of zero or less counts as 1, so 960 x 540
// covers the display at scale 2 but not at scale 0.
TEST(WindowProbes, FullCoverHasOnePointOfSlack) {
  DisplayRect hd{0, 0, 1920, 1080};
  struct Row {
    WindowRect w;
    double scale;
    bool covers;
  };
  for (auto [w, scale, covers] : {
           Row{{0, 0, 1920, 1080}, 1, true},
           Row{{0.9, 0.9, 1919.1, 1079.1}, 1, true},
           Row{{0, 0, 1918.5, 1080}, 1, false},
           Row{{1.5, 0, 1920, 1080}, 1, false},
           Row{{0, 0, 960, 540}, 2, true},
           Row{{0, 0, 1920, 1080}, 0, true},
           Row{{0, 0, 1920, 1080}, -2, true},
           Row{{0, 0, 960, 540}, 0, false},
       }) {
    EXPECT_EQ(covers_rect({w}, hd, scale), covers)
        << w.left << "," << w.top << "," << w.right << "," << w.bottom << "@" << scale;
  }
  EXPECT_FALSE(covers_rect({}, hd, 1));
}

TEST(WindowProbes, AskThePlatformAfreshEachTime) {
  platform::FakeProbes probes;
  EXPECT_FALSE(point_in_any_window(probes, {{10, 10}}, 1));
  EXPECT_FALSE(rect_fully_covered(probes, {0, 0, 100, 100}, 1));
  probes.set_windows({win(0, 0, 100, 100), win(0, 0, 100, 100, ::getpid())});
  // The window with this process's own pid is dropped, which leaves one of two.
  EXPECT_EQ(list_screen_windows(probes).size(), 1u);
  EXPECT_TRUE(point_in_any_window(probes, {{10, 10}}, 1));
  EXPECT_TRUE(rect_fully_covered(probes, {0, 0, 100, 100}, 1));
}

}  // namespace
}  // namespace tidemark::wallpaper
