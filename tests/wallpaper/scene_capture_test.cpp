// The built-in scenes' pictures: drawn in an off-screen window with a web process of its own,
// answered by that window's page only, one at a time, and given up on after a while.
#include "wallpaper/scene_capture.h"

#include <memory>
#include <optional>

#include "core/lifecycle.h"
#include "wall_fixture.h"

namespace tidemark::wallpaper {
namespace {

class SceneCaptureTest : public testing::WallTest {
 protected:
  // Starts "capture_scene" without waiting for its answer.
  std::shared_ptr<std::optional<Result<json>>> start(const std::string& id) {
    auto out = std::make_shared<std::optional<Result<json>>>();
    EXPECT_TRUE(dispatcher_.invoke("capture_scene", json{{"id", id}}, {"main"},
                                   [out](Result<json> r) { *out = std::move(r); }));
    shell_.pump();
    return out;
  }
  Result<json> wait(const std::shared_ptr<std::optional<Result<json>>>& out) {
    if (!shell_.pump_until([&] { return out->has_value(); })) return fail("no answer");
    shell_.pump();
    return **out;
  }
  bool capture_window_closes() {
    return shell_.pump_until([&] { return !shell_.has_window(kCaptureLabel); });
  }
};

const std::string kPicture = "data:image/jpeg;base64,/9j/4AAQSkZJRg==";

TEST_F(SceneCaptureTest, TheSceneIsDrawnOffScreenAndItsPictureAnswered) {
  auto out = start("builtin-aurora");
  const platform::FakeWindow* w = shell_.window(kCaptureLabel);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->spec.url, "capture.html?scene=aurora");
  EXPECT_TRUE(w->spec.offscreen);
  EXPECT_EQ(w->spec.width, 640);
  EXPECT_EQ(w->spec.height, 360);
  EXPECT_FALSE(out->has_value());

  auto r = call("scene_captured", {{"picture", kPicture}}, kCaptureLabel);
  ASSERT_TRUE(r) << r.error();
  auto answer = wait(out);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, kPicture);
  EXPECT_TRUE(capture_window_closes());

  // The next scene gets a window of its own.
  out = start("builtin-seda");
  ASSERT_NE(shell_.window(kCaptureLabel), nullptr);
  EXPECT_EQ(shell_.window(kCaptureLabel)->spec.url, "capture.html?scene=seda");
  ASSERT_TRUE(call("scene_captured", {{"picture", ""}}, kCaptureLabel));
  answer = wait(out);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the scene drew no picture");
  EXPECT_TRUE(capture_window_closes());
}

TEST_F(SceneCaptureTest, OnlyTheCaptureWindowAnswersAndOnlyWithAPicture) {
  auto out = start("builtin-sakura");
  for (const char* label : {"main", "wall-0", "isla"}) {
    auto r = call("scene_captured", {{"picture", kPicture}}, label);
    ASSERT_FALSE(r) << label;
    EXPECT_EQ(r.error(), "only the capture window answers a capture");
  }
  EXPECT_FALSE(out->has_value());
  EXPECT_TRUE(shell_.has_window(kCaptureLabel));

  // Anything but a JPEG data URL of a bounded size is no picture, and the answer says why.
  struct Bad {
    std::string picture;
    std::string error;
  };
  for (const auto& bad : std::vector<Bad>{
           {"javascript:alert(1)", "the picture is not a JPEG"},
           {"data:,", "the picture is not a JPEG"},
           {"data:image/png;base64,iVBORw0KGgo=", "the picture is not a JPEG"},
           {"data:image/jpeg;base64,iVBORw0KGgo=", "the picture is not a JPEG"},  // PNG bytes
           {kPicture + "\"><script>", "the picture is not a JPEG"},
           {kPicture + std::string(3 * 1024 * 1024, 'A'),
            "the picture is too large (3145767 bytes)"},
       }) {
    SCOPED_TRACE(bad.picture.substr(0, 40));
    if (!out) out = start("builtin-sakura");
    ASSERT_TRUE(call("scene_captured", {{"picture", bad.picture}}, kCaptureLabel));
    auto answer = wait(out);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), bad.error);
    out = nullptr;
  }

  // An answer with no capture running changes nothing.
  EXPECT_TRUE(call("scene_captured", {{"picture", kPicture}}, kCaptureLabel));
}

TEST_F(SceneCaptureTest, RefusalsAreClear) {
  struct Case {
    std::string id;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"nope", "`nope` is not a built-in scene"},
           {"../../etc/passwd", "`../../etc/passwd` is not a built-in scene"},
           {"", "`` is not a built-in scene"},
       }) {
    auto out = start(c.id);
    auto r = wait(out);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(shell_.has_window(kCaptureLabel));
  }

  auto first = start("builtin-ciudad");
  auto second = wait(start("builtin-espada"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "a scene capture is already running");
  EXPECT_EQ(shell_.window(kCaptureLabel)->spec.url, "capture.html?scene=ciudad");
  ASSERT_TRUE(call("scene_captured", {{"picture", kPicture}}, kCaptureLabel));
  ASSERT_TRUE(wait(first));

  shell_.fail_next_create("no display");
  auto failed = wait(start("builtin-ciudad"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no display");
  // A failed start leaves nothing running.
  auto again = start("builtin-ciudad");
  ASSERT_TRUE(call("scene_captured", {{"picture", kPicture}}, kCaptureLabel));
  EXPECT_TRUE(wait(again));
}

class SilentSceneTest : public SceneCaptureTest {
 protected:
  SilentSceneTest() { install_scene_capture(app_, std::chrono::milliseconds(200)); }
};

TEST_F(SilentSceneTest, ACaptureThatNeverAnswersEndsWithAnErrorAndItsWindowCloses) {
  auto out = start("builtin-estrellas");
  auto answer = wait(out);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "no picture came within 200 ms");
  EXPECT_TRUE(capture_window_closes());
  // A late answer from a page that came after the end is dropped, and the next capture runs.
  EXPECT_TRUE(call("scene_captured", {{"picture", kPicture}}, kCaptureLabel));
  out = start("builtin-estrellas");
  ASSERT_TRUE(call("scene_captured", {{"picture", kPicture}}, kCaptureLabel));
  answer = wait(out);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, kPicture);
}

// The settings page loaded again (or closed) while its capture ran: the capture ends at once, and
// the new page's first scene is drawn rather than refused for the rest of the old one's time.
TEST_F(SceneCaptureTest, ACaptureEndsWithThePageThatAskedForIt) {
  auto out = start("builtin-aurora");
  core::on_page_gone(app_, "isla");  // another page: nothing changes
  shell_.pump();
  EXPECT_FALSE(out->has_value());
  core::on_page_gone(app_, "main");
  auto answer = wait(out);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the page that asked for the picture is gone");
  EXPECT_TRUE(capture_window_closes());

  out = start("builtin-aurora");
  ASSERT_NE(shell_.window(kCaptureLabel), nullptr);
  ASSERT_TRUE(call("scene_captured", {{"picture", kPicture}}, kCaptureLabel));
  answer = wait(out);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, kPicture);
}

}  // namespace
}  // namespace tidemark::wallpaper
