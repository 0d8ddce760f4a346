// Where a video lands under each CSS object-fit value, and the ease curve of the fades.
#include <gtest/gtest.h>

#include "platform/video.h"

namespace tidemark::platform {
namespace {

TEST(VideoFit, PlacesThePictureAsCssDoes) {
  struct Case {
    const char* fit;
    double w, h, bw, bh;
    Rect want;
  };
  const Case cases[] = {
      // 1080p onto 1080p: every fit fills the box.
      {"cover", 1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
      {"contain", 1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
      {"none", 1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
      // 4K onto 1080p.
      {"cover", 3840, 2160, 1920, 1080, {0, 0, 1920, 1080}},
      {"contain", 3840, 2160, 1920, 1080, {0, 0, 1920, 1080}},
      {"scale-down", 3840, 2160, 1920, 1080, {0, 0, 1920, 1080}},
      {"none", 3840, 2160, 1920, 1080, {-960, -540, 3840, 2160}},
      {"fill", 3840, 2160, 1920, 1080, {0, 0, 1920, 1080}},
      // A 4:3 source on a 16:9 display: cover crops top and bottom, contain leaves bars.
      {"cover", 640, 480, 1920, 1080, {0, -180, 1920, 1440}},
      {"contain", 640, 480, 1920, 1080, {240, 0, 1440, 1080}},
      {"fill", 640, 480, 1920, 1080, {0, 0, 1920, 1080}},
      {"none", 640, 480, 1920, 1080, {640, 300, 640, 480}},
      {"scale-down", 640, 480, 1920, 1080, {640, 300, 640, 480}},
      // A tall source larger than the display.
      {"cover", 1080, 1920, 1920, 1080, {0, -1166.6666666666667, 1920, 3413.3333333333335}},
      {"contain", 1080, 1920, 1920, 1080, {656.25, 0, 607.5, 1080}},
      {"scale-down", 1080, 1920, 1920, 1080, {656.25, 0, 607.5, 1080}},
      {"none", 1080, 1920, 1920, 1080, {420, -420, 1080, 1920}},
      // No picture: nothing to place.
      {"cover", 0, 0, 1920, 1080, {0, 0, 0, 0}},
      {"contain", 16, 0, 1920, 1080, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fit) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    auto fit = parse_video_fit(c.fit);
    ASSERT_TRUE(fit);
    Rect r = video_fit_rect(*fit, c.w, c.h, c.bw, c.bh);
    EXPECT_DOUBLE_EQ(r.x, c.want.x);
    EXPECT_DOUBLE_EQ(r.y, c.want.y);
    EXPECT_DOUBLE_EQ(r.w, c.want.w);
    EXPECT_DOUBLE_EQ(r.h, c.want.h);
  }
}

TEST(VideoFit, OnlyCssValuesParse) {
  for (const char* bad : {"", "Cover", "stretch", "scale_down", " cover"}) {
    EXPECT_FALSE(parse_video_fit(bad)) << bad;
  }
}

TEST(VideoFit, EaseFollowsTheCssCurve) {
  // Values of cubic-bezier(0.25, 0.1, 0.25, 1) as browsers compute them.
  struct Case {
    double t, want;
  };
  for (auto c : {Case{0, 0}, Case{0.25, 0.4094}, Case{0.5, 0.8024}, Case{0.75, 0.9604}, Case{1, 1},
                 Case{-1, 0}, Case{2, 1}}) {
    EXPECT_NEAR(css_ease(c.t), c.want, 0.001) << c.t;
  }
}

}  // namespace
}  // namespace tidemark::platform
