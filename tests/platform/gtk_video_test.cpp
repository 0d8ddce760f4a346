// The native video layer of the GTK shell with real GStreamer players (needs an X display: the
// video smoke test runs these under Xvfb; without DISPLAY, gtksink or ffmpeg they are skipped).
#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "common/json.h"
#include "common/log.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/gtk_video.h"
#include "support/files.h"

using namespace tidemark;
using platform::PageResponse;
using platform::VideoChange;
using platform::VideoEvent;
using platform::VideoEventKind;
namespace fs = std::filesystem;

namespace {

// A transparent page with an opaque "widget" box over the video.
constexpr const char* kWall = R"HTML(<!doctype html><html><head><style>
html, body { margin: 0; background: transparent; }
#box { position: fixed; left: 20px; top: 20px; width: 120px; height: 80px; background: #ff0000; }
</style></head><body><div id="box"></div></body></html>)HTML";

bool run_ffmpeg(const std::vector<std::string>& args) {
  std::string cmd = "ffmpeg -nostdin -loglevel error -y";
  for (const auto& a : args) cmd += " '" + a + "'";
  return std::system(cmd.c_str()) == 0;
}

// Runs `fn` on the main loop after `ms` milliseconds.
void after(int ms, std::function<void()> fn) {
  auto* f = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// On the main loop every `every_ms`: `check` until it holds or `limit_ms` have passed, then `done`.
void poll_until(int every_ms, int limit_ms, std::function<bool()> check,
                std::function<void()> done) {
  if (check() || limit_ms <= 0) {
    done();
    return;
  }
  after(every_ms, [=] { poll_until(every_ms, limit_ms - every_ms, check, done); });
}

// A VP9 clip whose headers (the IVF file's and the key frame's) claim 16384 x 16384 while the
// picture data is that of a small one: what the player reads before decoding is a frame of
// 1 GiB. Empty when ffmpeg cannot make the small clip.
std::string huge_vp9(const fs::path& dir) {
  fs::path small = dir / "small.ivf";
  if (!run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=64x64:rate=5", "-frames:v", "1", "-c:v",
                   "libvpx-vp9", "-f", "ivf", small.string()})) {
    return {};
  }
  std::string d = test_support::read_file(small);
  // File header (32 bytes, sizes at 12 and 14, little-endian), frame header (12 bytes), then a
  // key frame of profile 0: marker and flags (1 byte), sync code 49 83 42, colour space and
  // range (4 bits), then width - 1 and height - 1 (16 bits each, most significant first).
  constexpr size_t kFrame = 44;
  if (d.size() < kFrame + 9 || d.compare(0, 4, "DKIF") != 0 ||
      static_cast<unsigned char>(d[kFrame]) != 0x82 ||
      d.compare(kFrame + 1, 3, "\x49\x83\x42") != 0) {
    return {};
  }
  d[12] = d[14] = 0x00;
  d[13] = d[15] = 0x40;
  auto put_bits = [&](size_t bit, int count, unsigned value) {
    for (int i = 0; i < count; ++i, ++bit) {
      auto& byte = reinterpret_cast<unsigned char&>(d[kFrame + bit / 8]);
      unsigned mask = 0x80u >> (bit % 8);
      byte = (value >> (count - 1 - i)) & 1u ? (byte | mask) : (byte & ~mask);
    }
  };
  put_bits(36, 16, 16383);
  put_bits(52, 16, 16383);
  return d;
}

// Motion JPEG in AVI, one 64 x 64 frame whose own header (SOF) claims 16384 x 16384; with
// `container` the AVI headers claim it too. Decoding it would make a frame of 384 MiB. Empty when
// ffmpeg cannot make the small clip.
std::string huge_mjpeg(const fs::path& dir, bool container) {
  fs::path small = dir / "small_mjpeg.avi";
  if (!run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=64x64:rate=5", "-frames:v", "1", "-c:v",
                   "mjpeg", "-f", "avi", small.string()})) {
    return {};
  }
  std::string d = test_support::read_file(small);
  auto put = [&](size_t at, unsigned value, int bytes, bool big_endian) {
    for (int i = 0; i < bytes; ++i) {
      int shift = 8 * (big_endian ? bytes - 1 - i : i);
      d[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
  };
  // The JPEG frame header: FF C0, length (2), precision (1), height and width (2 each).
  size_t sof = d.find("\xFF\xC0", d.find("\xFF\xD8"));
  if (sof == std::string::npos || sof + 9 > d.size()) return {};
  put(sof + 5, 16384, 2, true);
  put(sof + 7, 16384, 2, true);
  if (container) {
    // The main header's width and height (32 and 36 bytes into "avih"), the stream's frame
    // rectangle (48 bytes into "strh": left, top, right, bottom of 16 bits) and its bitmap
    // header (width and height 4 and 8 bytes into "strf").
    size_t avih = d.find("avih"), strh = d.find("strh"), strf = d.find("strf");
    if (avih == std::string::npos || strh == std::string::npos || strf == std::string::npos) {
      return {};
    }
    put(avih + 8 + 32, 16384, 4, false);
    put(avih + 8 + 36, 16384, 4, false);
    put(strh + 8 + 52, 16384, 2, false);
    put(strh + 8 + 54, 16384, 2, false);
    put(strf + 8 + 4, 16384, 4, false);
    put(strf + 8 + 8, 16384, 4, false);
  }
  return d;
}

// Resets the process's peak memory figure; false where the system does not allow it.
bool reset_peak_memory() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// A memory figure of this process in KiB: "VmHWM" (the peak since the last reset) or "VmRSS".
long memory_kib(const std::string& key) {
  std::string status = test_support::read_file("/proc/self/status");
  size_t at = status.find(key + ":");
  return at == std::string::npos ? -1
                                 : std::strtol(status.c_str() + at + key.size() + 1, nullptr, 10);
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class GtkVideoTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr || std::system("command -v ffmpeg >/dev/null") != 0) {
      return;
    }
    clips_ = new test_support::TempDir("tidemark-gtkvideo");
    const fs::path d = clips_->path();
    ok_ = run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-t", "2", "-c:v",
                      "libx264", "-pix_fmt", "yuv420p", (d / "a.mp4").string()}) &&
          run_ffmpeg({"-f", "lavfi", "-i", "color=c=0x00ff00:size=320x180:rate=30", "-t", "2",
                      "-c:v", "libx264", "-pix_fmt", "yuv420p", (d / "green.mp4").string()}) &&
          run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1", "-c:a", "aac",
                      (d / "audio.m4a").string()}) &&
          run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=8200x16:rate=5", "-t", "1", "-c:v",
                      "libx264", "-pix_fmt", "yuv420p", (d / "wide.mp4").string()});
    if (!ok_) return;
    // A file cut in half, and one of noise with a video name.
    std::string whole = test_support::read_file(d / "a.mp4");
    test_support::write_file(d / "cut.mp4", whole.substr(0, whole.size() / 2));
    std::string noise(200000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919u) >> 3);
    test_support::write_file(d / "noise.mp4", noise);
    test_support::write_file(d / "empty.mp4", "");
    if (std::string huge = huge_vp9(d); !huge.empty()) {
      test_support::write_file(d / "huge.ivf", huge);
      huge_ok_ = true;
    }
    std::string mjpeg = huge_mjpeg(d, true), frame = huge_mjpeg(d, false);
    if (!mjpeg.empty() && !frame.empty()) {
      test_support::write_file(d / "huge_mjpeg.avi", mjpeg);
      test_support::write_file(d / "huge_frame.avi", frame);
      mjpeg_ok_ = true;
    }
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under Xvfb)";
    if (!ok_) GTEST_SKIP() << "ffmpeg could not make the test clips";
    auto made = platform::make_gtk_shell();
    ASSERT_TRUE(made.has_value()) << made.error();
    shell_ = std::move(*made);
    video_ = dynamic_cast<platform::gtk::GtkVideo*>(shell_->video());
    ASSERT_NE(video_, nullptr);
    platform::PageSupport support;
    support.serve = [](const std::string& path) -> PageResponse {
      if (path == "/wall.html") return {200, "text/html; charset=utf-8", kWall};
      return {404, "text/plain", "not found"};
    };
    shell_->set_page_support(std::move(support));
    video_->set_listener([this](const VideoEvent& e) {
      events_.push_back(e);
      if (auto it = on_event_.find({e.id, e.kind}); it != on_event_.end()) it->second();
    });
  }

  fs::path clip(const std::string& name) const { return clips_->path() / name; }

  // A desktop-level window as the wallpaper windows are made.
  void make_window(const std::string& label) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.url = "wall.html";
    spec.width = 640;
    spec.height = 360;
    spec.x = 0;
    spec.y = 0;
    spec.decorations = false;
    spec.focus = false;
    spec.level = platform::WindowLevel::Desktop;
    ASSERT_TRUE(shell_->create_window(spec));
  }

  // When player `id` reports `kind`, run `fn` (main thread).
  void when(uint64_t id, VideoEventKind kind, std::function<void()> fn) {
    on_event_[{id, kind}] = std::move(fn);
  }

  bool got(uint64_t id, VideoEventKind kind) const {
    for (const auto& e : events_) {
      if (e.id == id && e.kind == kind) return true;
    }
    return false;
  }

  int run(std::function<void()> on_started, std::chrono::seconds limit = std::chrono::seconds(40)) {
    std::atomic<bool> done{false};
    platform::Shell* shell = shell_.get();
    std::thread watchdog([&] {
      auto end = std::chrono::steady_clock::now() + limit;
      while (!done && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!done) shell->exit(99);
    });
    int code = shell_->run(std::move(on_started));
    done = true;
    watchdog.join();
    return code;
  }

  // The window's pixels as the X server shows them; saved as a screenshot artifact.
  GdkPixbuf* grab(const std::string& artifact) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, 0, 0, 640, 360);
    if (pix && !artifact.empty()) {
      const char* src = std::getenv("TM_SOURCE_DIR");
      fs::path dir = fs::path(src ? src : ".") / "tests" / "smoke" / "artifacts";
      std::error_code ec;
      fs::create_directories(dir, ec);
      gdk_pixbuf_save(pix, (dir / artifact).c_str(), "png", nullptr, nullptr);
    }
    return pix;
  }

  static Rgb at(GdkPixbuf* pix, int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(pix) + y * gdk_pixbuf_get_rowstride(pix) +
                      x * gdk_pixbuf_get_n_channels(pix);
    return {p[0], p[1], p[2]};
  }

  static VideoChange start_state(bool playing = true) {
    VideoChange c;
    c.fit = platform::VideoFit::Cover;
    c.muted = true;
    c.playing = playing;
    c.opacity = 0;
    return c;
  }

  static VideoChange fade_in(double ms) {
    VideoChange c;
    c.opacity = 1;
    c.fade_ms = ms;
    return c;
  }

  static inline test_support::TempDir* clips_ = nullptr;
  static inline bool ok_ = false;
  static inline bool huge_ok_ = false;
  static inline bool mjpeg_ok_ = false;
  std::unique_ptr<platform::Shell> shell_;
  platform::gtk::GtkVideo* video_ = nullptr;
  std::vector<VideoEvent> events_;
  std::map<std::pair<uint64_t, VideoEventKind>, std::function<void()>> on_event_;
};

}  // namespace

TEST_F(GtkVideoTest, CrossFadeLeavesOnePlayerAndThePageStaysOnTop) {
  size_t during = 0, left = 99;
  Rgb video_px, box_px;
  // Whether the green frame and the box are on the screen (the last reading is kept).
  auto drawn = [&] {
    GdkPixbuf* pix = grab("video_native_overlay.png");
    if (pix == nullptr) return false;
    video_px = at(pix, 400, 250);
    box_px = at(pix, 60, 50);
    g_object_unref(pix);
    return video_px.g > 180 && box_px.r > 200;
  };
  run([&] {
    make_window("wall-0");
    ASSERT_TRUE(video_->available("wall-0"));
    ASSERT_TRUE(video_->open("wall-0", 1, clip("a.mp4"), start_state()));
    when(1, VideoEventKind::Ready, [&] {
      video_->update("wall-0", 1, fade_in(600));
      after(800, [&] { ASSERT_TRUE(video_->open("wall-0", 2, clip("green.mp4"), start_state())); });
    });
    when(2, VideoEventKind::Ready, [&] {
      // The page's cross-fade: the new one fades in, the old one goes 650 ms later.
      video_->update("wall-0", 2, fade_in(600));
      during = video_->count("wall-0");
      after(650, [&] { video_->close("wall-0", 1); });
      // Past the fade the screen is read until the frame is drawn: a slow build (the sanitizers)
      // may take a while to draw it.
      after(1500, [&] {
        left = video_->count("wall-0");
        poll_until(200, 20000, drawn, [&] { shell_->exit(0); });
      });
    });
  });
  EXPECT_EQ(during, 2u);
  EXPECT_EQ(left, 1u);
  // The green video shows where the page is transparent; the page's box stays on top of it.
  EXPECT_GT(video_px.g, 180);
  EXPECT_LT(video_px.r, 80);
  EXPECT_GT(box_px.r, 200);
  EXPECT_LT(box_px.g, 60);
  EXPECT_FALSE(got(1, VideoEventKind::Failed));
  EXPECT_FALSE(got(2, VideoEventKind::Failed));
}

TEST_F(GtkVideoTest, PauseStopsThePositionAndPlayResumesIt) {
  std::vector<double> at_ms;
  auto pos = [&] { return video_->position("wall-0", 1).value_or(-1); };
  run([&] {
    make_window("wall-0");
    ASSERT_TRUE(video_->open("wall-0", 1, clip("a.mp4"), start_state()));
    when(1, VideoEventKind::Ready, [&] {
      video_->update("wall-0", 1, fade_in(0));
      after(600, [&] {
        at_ms.push_back(pos());
        VideoChange pause;
        pause.playing = false;
        video_->update("wall-0", 1, pause);
        after(200, [&] {
          at_ms.push_back(pos());
          after(800, [&] {
            at_ms.push_back(pos());
            VideoChange play;
            play.playing = true;
            video_->update("wall-0", 1, play);
            // Past the end of the 2 s clip: the loop goes on.
            after(2200, [&] {
              at_ms.push_back(pos());
              shell_->exit(0);
            });
          });
        });
      });
    });
  });
  ASSERT_EQ(at_ms.size(), 4u);
  EXPECT_GT(at_ms[0], 0.1) << "plays";
  EXPECT_NEAR(at_ms[2], at_ms[1], 0.05) << "paused: the position stays";
  EXPECT_GE(at_ms[3], 0) << "still playing after the wrap";
  EXPECT_FALSE(got(1, VideoEventKind::Failed));
}

TEST_F(GtkVideoTest, FilesThePlayerCannotPlayFailQuietlyAndTheNextPlays) {
  // Cut, noise, empty, sound only, wider than 8192 and (when ffmpeg can make their sources)
  // headers of 16384 x 16384: a VP9 clip's, and a Motion JPEG clip's in its container and frame
  // or in its frame alone (a picture codec whose decoder learns the size from the frame).
  std::vector<std::string> bad = {"cut.mp4", "noise.mp4", "empty.mp4", "audio.m4a", "wide.mp4"};
  if (huge_ok_) bad.push_back("huge.ivf");
  if (mjpeg_ok_) {
    bad.push_back("huge_mjpeg.avi");
    bad.push_back("huge_frame.avi");
  }
  // None of them is decoded: a frame of 16384 x 16384 takes 384 MiB (here all the players
  // together add about 70 MiB; decoding the Motion JPEG frame added 250 MiB more). Under
  // ThreadSanitizer the players' own memory comes with its shadow, about three times as much
  // (about 210 MiB), still well under one such frame.
#if defined(__SANITIZE_THREAD__)
  constexpr long kMostRiseKib = 320L * 1024;
#else
  constexpr long kMostRiseKib = 160L * 1024;
#endif
  const long before_kib = reset_peak_memory() ? memory_kib("VmRSS") : -1;
  // With debug logging on (the video smoke test runs this suite so), each failure is said once.
  const bool logged = log::debug_enabled();
  if (logged) testing::internal::CaptureStderr();
  run([&] {
    make_window("wall-0");
    uint64_t id = 1;
    for (const auto& name : bad) {
      ASSERT_TRUE(video_->open("wall-0", id++, clip(name), start_state()));
    }
    // After the bad ones, a good one still plays.
    ASSERT_TRUE(video_->open("wall-0", 99, clip("a.mp4"), start_state()));
    when(99, VideoEventKind::Ready, [&] { after(3000, [&] { shell_->exit(0); }); });
  });
  const long peak_kib = before_kib >= 0 ? memory_kib("VmHWM") : -1;
  const std::string err = logged ? testing::internal::GetCapturedStderr() : std::string();
  if (before_kib >= 0 && peak_kib >= 0) {
    EXPECT_LT(peak_kib - before_kib, kMostRiseKib)
        << "resident memory rose from " << before_kib << " KiB to " << peak_kib << " KiB";
  }
  auto lines_about = [&](uint64_t id) {
    const std::string needle = "tidemark: video wall-0#" + std::to_string(id) + " cannot play ";
    size_t n = 0;
    for (size_t at = err.find(needle); at != std::string::npos; at = err.find(needle, at + 1)) ++n;
    return n;
  };
  for (uint64_t id = 1; id <= bad.size(); ++id) {
    SCOPED_TRACE(bad[id - 1]);
    // A truncated file may show its first part before it fails; either way it never hangs.
    bool failed = got(id, VideoEventKind::Failed);
    EXPECT_TRUE(failed || bad[id - 1] == "cut.mp4");
    if (logged) {
      EXPECT_EQ(lines_about(id), failed ? 1u : 0u);
    }
  }
  EXPECT_TRUE(got(99, VideoEventKind::Ready));
  EXPECT_FALSE(got(99, VideoEventKind::Failed));
  if (logged) {
    EXPECT_EQ(lines_about(99), 0u);
  }
}

TEST_F(GtkVideoTest, AFileDeletedWhilePlayingAndAWindowClosedWhilePlayingEndQuietly) {
  fs::path copy = clips_->path() / "copy.mp4";
  fs::copy_file(clip("a.mp4"), copy, fs::copy_options::overwrite_existing);
  double later = -1;
  run([&] {
    make_window("wall-0");
    make_window("wall-1");
    ASSERT_TRUE(video_->open("wall-0", 1, copy, start_state()));
    ASSERT_TRUE(video_->open("wall-1", 1, clip("a.mp4"), start_state()));
    when(1, VideoEventKind::Ready, [&] {
      if (video_->count("wall-1") == 0) return;
      fs::remove(copy);
      // The display goes away while its video plays.
      ASSERT_TRUE(shell_->close("wall-1"));
      EXPECT_EQ(video_->count("wall-1"), 0u);
      EXPECT_FALSE(video_->available("wall-1"));
      after(2600, [&] {
        later = video_->position("wall-0", 1).value_or(-1);
        shell_->exit(0);
      });
    });
  });
  EXPECT_GE(later, 0) << "the deleted file plays on from its open handle, through the loop";
  EXPECT_FALSE(got(1, VideoEventKind::Failed));
}

TEST_F(GtkVideoTest, AnEventOfAClosedPlayerNeverReachesALaterOneWithItsNumber) {
  // Player 1 of a page fails; before its "failed" is told, the page is replaced and the new page
  // opens its own player 1, which must hear only of itself.
  bool replaced = false;
  std::function<void()> step = [&] {
    if (video_->position("wall-0", 1).has_value()) {
      // Not failed yet: let the player's error reach its bus, then look again on the next turn
      // of the loop (after the bus of the older player has been read).
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer f) -> gboolean {
            (*static_cast<std::function<void()>*>(f))();
            return G_SOURCE_REMOVE;
          },
          &step, nullptr);
      return;
    }
    // The failure was just handled and its event waits on the loop.
    replaced = true;
    video_->close_all("wall-0");
    ASSERT_TRUE(video_->open("wall-0", 1, clip("a.mp4"), start_state()));
  };
  run([&] {
    make_window("wall-0");
    ASSERT_TRUE(video_->open("wall-0", 1, clip("noise.mp4"), start_state()));
    when(1, VideoEventKind::Ready, [&] { after(500, [&] { shell_->exit(0); }); });
    step();
  });
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(got(1, VideoEventKind::Ready));
  EXPECT_FALSE(got(1, VideoEventKind::Failed)) << "the closed player's failure reached the new one";
}
