// Re-encoding of wallpaper videos: the pure rules as tables, the job against a scripted ffmpeg,
// and a real encode of a small generated clip.
#include "convert/reencode.h"

#include <algorithm>

#include "convert_fixture.h"
#include "mac/stubs.h"

namespace tidemark::convert::testing {
namespace {

using namespace std::chrono_literals;

// A fixed quality is an upper wish that the screen can lower: "2160" on a 2560x1440 screen gives
// 1440. The 800 lines of a 1280x800 screen, however, do not pull "1080" down to 800.
TEST(Reencode, TargetHeights) {
  struct Case {
    const char* quality;
    uint32_t w, h;
    // nullopt means that no height is aimed at. In this table only "original" gives it; an unknown
    // quality word still gets a height.
    std::optional<uint32_t> target;
  };
  for (auto c : std::vector<Case>{{"auto", 2560, 1440, 1440},
                                  {"auto", 5120, 2880, 2160},
                                  {"auto", 1920, 1080, 1080},
                                  {"2160", 2560, 1440, 1440},
                                  {"1080", 1280, 800, 1080},
                                  {"1440", 3840, 2160, 1440},
                                  {"weird", 3001, 0, 2160},
                                  {"auto", 0, 0, 1440},
                                  {"original", 2560, 1440, std::nullopt}}) {
    EXPECT_EQ(target_video_height(c.quality, c.w, c.h), c.target) << c.quality << " " << c.w;
  }
}

TEST(Reencode, ProbeLinesAreRead) {
  // The banner surrounds the wanted numbers with misleading ones: a small mjpeg stream comes
  // first, the codec tag 0x31637661 looks like a size, the bit rate stands before the frame rate,
  // and the line ends in a carriage return.
  std::string banner =
      "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:/v/a.mov':\n"
      "  Duration: 00:00:10.00, start: 0.000000, bitrate: 1 kb/s\n"
      "  Stream #0:0[0x1](und): Video: mjpeg (Baseline), yuvj420p, 640x480, 1 fps\n"
      "  Stream #0:1[0x2](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709), "
      "3840x2160 [SAR 1:1 DAR 16:9], 12000 kb/s, 29.97 fps, 29.97 tbr, 30k tbn (default)\r\n";
  auto p = parse_video_probe(banner);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->w, 3840u);
  EXPECT_EQ(p->h, 2160u);
  EXPECT_FLOAT_EQ(p->fps, 29.97f);
  // No frame rate: 30. Sizes below 16 and hexadecimal tags are passed over.
  auto q = parse_video_probe("Stream #0:0: Video: vp9 (0x30395056), 8x8, 640x360, 1 kb/s\n");
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->h, 360u);
  EXPECT_FLOAT_EQ(q->fps, 30.0f);
  // Without a video stream, or without a usable size in it, there is no probe at all. 0x0 counts
  // as no size, so a probe that exists has a real height.
  EXPECT_FALSE(parse_video_probe("Stream #0:0: Audio: aac, 44100 Hz, stereo\n").has_value());
  EXPECT_FALSE(parse_video_probe("Stream #0:0: Video: png, rgb24(pc), attached pic\n"));
  EXPECT_FALSE(parse_video_probe("Stream #0:0: Video: h264, yuv420p, 0x0\n"));

  // A turn is read from the picture stream's own lines, never from another stream's.
  struct Turn {
    const char* lines;  // what follows the stream line
    // True when the picture is shown turned by 90 or 270 degrees, so that width and height change
    // places. A half turn leaves them as they are and stays false.
    bool quarter;
  };
  // Both ways of noting a turn count, the display matrix and the rotate tag. The near misses are
  // the key "rotated", which only begins like the tag, and a matrix printed below the audio
  // stream.
  for (auto t : std::vector<Turn>{
           {"    Side data:\n      displaymatrix: rotation of -90.00 degrees\n", true},
           {"    Side data:\n      displaymatrix: rotation of 270.00 degrees\n", true},
           {"    Side data:\n      displaymatrix: rotation of 180.00 degrees\n", false},
           {"    Metadata:\n      rotate          : 90\n", true},
           {"    Metadata:\n      rotated         : 90\n", false},
           {"  Stream #0:1: Audio: aac\n    Side data:\n      displaymatrix: rotation of 90.00 "
            "degrees\n",
            false},
           {"", false}}) {
    auto turned = parse_video_probe(
        std::string("  Stream #0:0: Video: h264, yuv420p, 1920x1080, 120 fps\n") + t.lines);
    ASSERT_TRUE(turned.has_value()) << t.lines;
    EXPECT_EQ(turned->quarter_turn, t.quarter) << t.lines;
    // The size stays as stored even when a turn is found. written_height takes the turn into
    // account later, so swapping the sides here as well would cancel that out.
    EXPECT_EQ(turned->h, 1080u);
  }
}

// A stored height above the target is scaled to exactly the target, turned or not. Otherwise
// nothing is scaled and the copy has the height as shown: 1920x1080 with a quarter turn is written
// 1920 high although the target is 1440.
TEST(Reencode, TheCopysHeightIsThatOfThePictureAsShown) {
  struct Case {
    VideoProbe probe;
    uint32_t target, written;
  };
  for (auto c : std::vector<Case>{{{1920, 1080, 120}, 1440, 1080},
                                  {{1920, 1080, 120, true}, 1440, 1920},
                                  {{3840, 2160, 30}, 1440, 1440},
                                  {{3840, 2160, 30, true}, 1440, 1440},
                                  {{1080, 1920, 30}, 1440, 1440}}) {
    EXPECT_EQ(written_height(c.probe, c.target), c.written)
        << c.probe.w << "x" << c.probe.h << (c.probe.quarter_turn ? " turned" : "");
  }
}

// Whether to encode and how to encode are answered separately. A source of 1112 lines for a target
// of 1080 has a scale filter but is not encoded, since 32 lines over the target are let through;
// 1113 is the first height that counts as too high.
TEST(Reencode, DecisionFilterAndBitrate) {
  struct Case {
    uint32_t target, h;
    float fps;
    bool encode;
    const char* filter;
    const char* bitrate;
  };
  // Scaling comes before the frame rate limit when both apply, and the filter is empty when
  // neither does. 60 fps is still accepted, 61 is not.
  for (auto c : std::vector<Case>{
           {1440, 2160, 30, true, "scale=-2:1440:flags=lanczos", "10M"},
           {1440, 1080, 120, true, "fps=60", "6M"},
           {1440, 2160, 120, true, "scale=-2:1440:flags=lanczos,fps=60", "10M"},
           {1080, 1112, 30, false, "scale=-2:1080:flags=lanczos", "6M"},
           {1080, 1113, 30, true, "scale=-2:1080:flags=lanczos", "6M"},
           {1440, 1440, 60, false, "", "10M"},
           {1440, 1440, 61, true, "fps=60", "10M"},
           {2160, 2880, 30, true, "scale=-2:2160:flags=lanczos", "16M"},
       }) {
    VideoProbe p{1920, c.h, c.fps};
    EXPECT_EQ(needs_reencode(c.target, p), c.encode) << c.h << "@" << c.fps;
    EXPECT_EQ(reencode_filter(p, c.target), c.filter) << c.h << "@" << c.fps;
    // The bit rate goes by the smaller of target and source height: 1080 lines with a target of
    // 1440 get 6M and not 10M, because such a picture is not enlarged.
    EXPECT_EQ(hardware_bitrate(c.target, c.h), c.bitrate) << c.h;
  }
  // 1080 lines at 30 fps leave nothing to filter, so the list has no -vf. The output path comes
  // last, which the scripted ffmpeg below needs to find the file it has to write.
  auto soft = reencode_args("/v/a.opt.mp4", "/v/a.mov", {1920, 1080, 30}, 1440, false);
  EXPECT_EQ(soft, (std::vector<std::string>{"-y",        "-hide_banner", "-loglevel",
                                            "error",     "-i",           "file:/v/a.mov",
                                            "-c:v",      "libx264",      "-preset",
                                            "medium",    "-crf",         "23",
                                            "-pix_fmt",  "yuv420p",      "-c:a",
                                            "aac",       "-b:a",         "128k",
                                            "-movflags", "+faststart",   "file:/v/a.opt.mp4"}));
}

TEST(Reencode, SizesTextsAndNames) {
  // Sizes are rounded to whole megabytes with 1 as the least: 512000 bytes are about 0.49 MB and
  // would round to 0, yet 1 is shown, as it is for an empty file.
  EXPECT_EQ(size_mb(500 * 1024), 1u);
  EXPECT_EQ(size_mb(0), 1u);
  // A half rounds up: 1048576 + 524288 bytes are exactly 1.5 MB and give 2, while one byte less
  // gives 1.
  EXPECT_EQ(size_mb(1048576 + 524288), 2u);
  EXPECT_EQ(size_mb(1048576 + 524287), 1u);
  EXPECT_EQ(optimized_text("Beach", 1440, 80, 12), "“Beach” optimized: now 1440p · 80 MB → 12 MB");
  // Braces in a video's name come out as written and are not filled in as if they were
  // placeholders of the text.
  EXPECT_EQ(optimized_text("{h} {b}", 1080, 3, 1), "“{h} {b}” optimized: now 1080p · 3 MB → 1 MB");
  core::set_ui_language(core::Lang::Fr);
  EXPECT_EQ(optimized_text("Mer", 1080, 2, 1),
            "« Mer » optimisée : maintenant 1080p · 2 Mo → 1 Mo");
  // The language is set through a free function and not held by this test, so it is put back for
  // the English texts checked further down.
  core::set_ui_language(core::Lang::En);
}

// One ".opt" before the extension is taken off, in lower case only: "clip.opt.opt" loses one and
// gains one, "clip.OPT" is kept whole and gets another. The result can equal the source, so a
// caller must be ready for both to be one path.
TEST(Reencode, TheCopysNameReplacesAnOptEndingRatherThanAddingOne) {
  struct Case {
    const char* source;
    const char* copy;
  };
  for (auto c : std::vector<Case>{{"/v/clip.mov", "/v/clip.opt.mp4"},
                                  {"/v/clip.opt.mp4", "/v/clip.opt.mp4"},
                                  {"/v/clip.opt.mov", "/v/clip.opt.mp4"},
                                  {"/v/clip.OPT.mp4", "/v/clip.OPT.opt.mp4"},
                                  {"/v/clip.opt.opt.mp4", "/v/clip.opt.opt.mp4"},
                                  {"/v/option.mp4", "/v/option.opt.mp4"},
                                  {"/v/.opt.mp4", "/v/.opt.mp4"},
                                  {"/v/noext", "/v/noext.opt.mp4"},
                                  {"/v/", "/v/.opt.mp4"}}) {
    EXPECT_EQ(optimized_path(c.source), fs::path(c.copy)) << c.source;
  }
}

// A scripted ffmpeg: probes print `copy_line` for a file it encoded, else `source_line`; encodes
// are recorded, the hardware encoder fails, the software one writes its output. With `gate`, an
// encode says it started and waits for the gate file.
struct FakeFfmpeg {
  fs::path dir;
  fs::path program;
  // One line for each encode try with all its arguments. It is written before the try fails or
  // succeeds, so failed hardware tries are counted too.
  fs::path log() const { return dir / "encodes"; }
  // Output arguments of the software encodes, "file:" prefix included. A probe looks its own last
  // argument up here to tell a copy from a source.
  fs::path made() const { return dir / "made"; }
  // Made only with a gate, and only once the hardware try is over, so its presence means that a
  // software encode has been reached.
  fs::path started() const { return dir / "started"; }
  fs::path gate() const { return dir / "gate"; }

  FakeFfmpeg(const fs::path& folder, const std::string& source_line, const std::string& copy_line,
             bool gated = false)
      : dir(folder) {
    fs::create_directories(dir);
    write_file(dir / "source-line", source_line + "\n");
    write_file(dir / "copy-line", copy_line + "\n");
    // A call with " -c:v " among its arguments is an encode, any other a probe. The gate wait
    // gives up after 400 rounds of 0.05 seconds, about 20 seconds, so a forgotten gate cannot hang
    // a test. grep -qxF matches the whole argument, so a copy must be probed under the very path
    // it was encoded to. Probes answer on stderr and exit with 1, as ffmpeg does when it is given
    // an input and no output.
    program = write_script(dir / "ffmpeg",
                           "for a in \"$@\"; do last=\"$a\"; done\n"
                           "case \" $* \" in\n"
                           "*\" -c:v \"*)\n"
                           "  printf '%s\\n' \"$*\" >> '" +
                               log().string() +
                               "'\n"
                               "  case \" $* \" in *h264_videotoolbox*) exit 1;; esac\n" +
                               (gated ? "  : > '" + started().string() +
                                            "'\n"
                                            "  i=0; while [ ! -e '" +
                                            gate().string() +
                                            "' ] && [ $i -lt 400 ]; do "
                                            "sleep 0.05; i=$((i+1)); done\n"
                                      : std::string()) +
                               "  printf '%s\\n' \"$last\" >> '" + made().string() +
                               "'\n"
                               "  printf 'encoded video' > \"${last#file:}\"; exit 0;;\n"
                               "esac\n"
                               "if grep -qxF \"$last\" '" +
                               made().string() + "' 2>/dev/null; then cat '" +
                               (dir / "copy-line").string() + "' >&2; else cat '" +
                               (dir / "source-line").string() +
                               "' >&2; fi\n"
                               "exit 1");
  }
  std::vector<std::string> encodes() const {
    std::vector<std::string> out;
    // A log that was never written has to read as empty text, since several tests expect an empty
    // list when nothing was encoded.
    std::string all = read_file(log());
    size_t start = 0;
    while (start < all.size()) {
      size_t nl = all.find('\n', start);
      out.push_back(all.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
};

// As a source this line is too high for a target of 1440 and leads to an encode; as a copy it is
// refused for the same reason.
const char* k4k = "  Stream #0:0: Video: h264 (High), yuv420p, 3840x2160, 30 fps, 30 tbr";
const char* k1440 = "  Stream #0:0: Video: h264 (High), yuv420p, 2560x1440, 30 fps, 30 tbr";

class ReencodeJobTest : public ConvertTest {
 protected:
  // Adds an imported video item whose file lies in the library folder.
  core::Item add_video(const std::string& id, const std::string& file = "",
                       uint64_t size = 80 * 1048576) {
    core::Item item;
    item.id = id;
    item.name = "Video " + id;
    item.kind = "video";
    item.src = (file.empty() ? data_dir_ / "library" / (id + ".mov") : fs::path(file)).string();
    item.thumb = "thumbs/" + id + ".jpg";
    // This is the size the item claims, not that of the few bytes on disk. The 80 MB in the
    // expected toasts come from here, while the 13 bytes of "encoded video" are shown as the
    // least, 1 MB.
    item.size = size;
    write_file(item.src, "source video");
    auto lock = app_.state->lock();
    app_.state->library.push_back(item);
    return item;
  }
  std::optional<core::Item> item(const std::string& id) {
    auto lock = app_.state->lock();
    return core::find_item(app_.state->library, id);
  }
  void assign(const std::string& display, const std::string& id) {
    auto lock = app_.state->lock();
    app_.state->config.assignments[display] = id;
  }
  void run(const std::string& id, bool announce) {
    // spawn answers true even for items that need no work; false means that a job for the id is
    // still under way. After the wait, the checks that follow see the job's final result.
    ASSERT_TRUE(parts_.reencoder->spawn(id, announce));
    parts_.reencoder->wait_idle();
  }
  static constexpr const char* kStart = "Optimizing the video so it plays smoothly…";
};

TEST_F(ReencodeJobTest, A4kVideoIsReplacedByItsLighterCopy) {
  FakeFfmpeg ff(home_.path() / "ff", k4k, k1440);
  install(ff.program);
  auto before = add_video("w1");
  assign("0", "w1");
  run("w1", false);

  auto encodes = ff.encodes();
  // One job leaves two entries: the hardware encoder is tried first and fails in the script, then
  // the software encoder makes the copy.
  ASSERT_EQ(encodes.size(), 2u);
  EXPECT_NE(encodes[0].find("-vf scale=-2:1440:flags=lanczos -c:v h264_videotoolbox -b:v 10M "
                            "-allow_sw 1"),
            std::string::npos)
      << encodes[0];
  EXPECT_NE(encodes[1].find("-c:v libx264 -preset medium -crf 23"), std::string::npos);
  fs::path copy = data_dir_ / "library" / "w1.opt.mp4";
  auto after = item("w1");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->src, copy.string());
  EXPECT_EQ(after->size, fs::file_size(copy));
  EXPECT_FALSE(fs::exists(before.src));
  // The new path has to be on disk as well, because the old one in library.json would name a file
  // that has just been deleted.
  EXPECT_NE(read_file(data_dir_ / "library.json").find("w1.opt.mp4"), std::string::npos);

  auto loads = events_named("farrow:load");
  ASSERT_EQ(loads.size(), 1u);
  // Display 0 was given this item, so its wallpaper window is told to load the copy in place of
  // the deleted source.
  EXPECT_EQ(loads[0].target, "wall-0");
  EXPECT_EQ(loads[0].payload["item"]["src"], copy.string());
  auto optimized = events_named("farrow:optimized");
  ASSERT_EQ(optimized.size(), 1u);
  EXPECT_EQ(optimized[0].target, "*");
  EXPECT_EQ(optimized[0].payload, json(*after));
  EXPECT_EQ(toasts(),
            (std::vector<std::string>{kStart, "“Video w1” optimized: now 1440p · 80 MB → 1 MB"}));
}

TEST_F(ReencodeJobTest, LightVideosOriginalQualityAndOptCopiesAreLeftAlone) {
  FakeFfmpeg ff(home_.path() / "ff", k1440, k1440);
  install(ff.program);
  add_video("w1");
  // The flag only decides whether a job that finds nothing to do says so. The start toast appears
  // either way, as the second run shows.
  run("w1", true);
  EXPECT_EQ(toasts(), (std::vector<std::string>{kStart, "This video is already light"}));
  events_.clear_recorded();
  run("w1", false);
  EXPECT_EQ(toasts(), (std::vector<std::string>{kStart}));

  // A copy made earlier is measured again and, fitting, not made once more.
  add_video("w2", (data_dir_ / "library" / "w2.opt.mp4").string());
  events_.clear_recorded();
  run("w2", true);
  EXPECT_EQ(toasts(), (std::vector<std::string>{kStart, "This video is already light"}));

  {
    auto lock = app_.state->lock();
    app_.state->config.wallQuality = "original";
  }
  // A video that would be re-encoded at any other quality.
  FakeFfmpeg heavy(home_.path() / "ff2", k4k, k1440);
  install(heavy.program);
  events_.clear_recorded();
  run("w1", true);
  EXPECT_EQ(toasts(), (std::vector<std::string>{kStart, "This video is already light"}));
  EXPECT_TRUE(ff.encodes().empty());
  EXPECT_TRUE(heavy.encodes().empty());
  EXPECT_FALSE(fs::exists(data_dir_ / "library" / "w1.opt.mp4"));
  EXPECT_EQ(item("w1")->src, (data_dir_ / "library" / "w1.mov").string());
}

// Names of the files (not folders) directly inside `dir`, sorted.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_directory()) out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A source already called .opt.mp4 has the name its copy should get. The copy is therefore made as
// .opt.new.mp4 and takes the final name only after it has passed the check, so a bad copy cannot
// destroy the source.
TEST_F(ReencodeJobTest, AHeavyCopyIsReplacedUnderItsOwnName) {
  struct Case {
    const char* file;  // the item's file, in the library folder unless `outside`
    bool outside;
    const char* copy_line;           // what the new copy measures
    const char* src_after;           // the item's file afterwards
    const char* left_source;         // what the old file holds afterwards ("" : gone)
    std::vector<std::string> files;  // the folder's files afterwards
  };
  std::vector<Case> cases = {
      {"a.opt.mp4", false, k1440, "a.opt.mp4", "encoded video", {"a.opt.mp4"}},
      {"b.opt.mov", false, k1440, "b.opt.mp4", "", {"b.opt.mp4"}},
      // The user's own file is never replaced: the copy keeps the name it was made under.
      {"c.opt.mp4", true, k1440, "c.opt.new.mp4", "source video", {"c.opt.mp4", "c.opt.new.mp4"}},
      // A failed copy leaves the source as it was and nothing beside it.
      {"d.opt.mp4", false, k4k, "d.opt.mp4", "source video", {"d.opt.mp4"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string id = "v" + std::to_string(n++);
    // Each library case gets a folder of its own, so files_in sees nothing left by the cases
    // before it.
    fs::path dir = c.outside ? home_.path() / "mine" : data_dir_ / "library" / id;
    FakeFfmpeg ff(home_.path() / ("ff-" + id), k4k, c.copy_line);
    install(ff.program);
    auto before = add_video(id, (dir / c.file).string());
    events_.clear_recorded();
    run(id, false);
    EXPECT_EQ(item(id)->src, (dir / c.src_after).string());
    if (*c.left_source) {
      EXPECT_EQ(read_file(dir / c.file), c.left_source);
    } else {
      EXPECT_FALSE(fs::exists(dir / c.file));
    }
    EXPECT_EQ(files_in(dir), c.files);
    // Comparing the pointers is enough, since the table was filled from these same constants.
    bool replaced = c.copy_line == k1440;
    EXPECT_EQ(events_named("farrow:optimized").size(), replaced ? 1u : 0u);
    EXPECT_EQ(toasts().back(), replaced ? "“Video " + id + "” optimized: now 1440p · 80 MB → 1 MB"
                                        : "FFmpeg no pudo convertir el video");
  }
}

// The same 2160-line source is cut to 1440 in other tests. Here it is assigned to a display that
// has 2160 lines itself, which raises the target so far that nothing needs encoding.
TEST_F(ReencodeJobTest, TheDisplayShowingTheVideoSetsTheTarget) {
  FakeFfmpeg ff(home_.path() / "ff", k4k, k1440);
  install(ff.program);
  {
    auto lock = app_.state->lock();
    core::MonitorInfo big;
    big.index = 1;
    big.w = 3840;
    big.h = 2160;
    app_.state->monitors.push_back(big);
  }
  add_video("w1");
  assign("1", "w1");
  run("w1", true);
  EXPECT_TRUE(ff.encodes().empty());
  EXPECT_EQ(toasts().back(), "This video is already light");
}

// Only the frame rate is too high, so the filter has no scale step. The copy passes with 1080
// lines under a target of 1440, because an unscaled picture is expected to keep its height.
TEST_F(ReencodeJobTest, FastVideosAreLimitedTo60Fps) {
  FakeFfmpeg ff(home_.path() / "ff",
                "  Stream #0:0: Video: h264, yuv420p, 1920x1080, 120 fps, 120 tbr",
                "  Stream #0:0: Video: h264, yuv420p, 1920x1080, 60 fps, 60 tbr");
  install(ff.program);
  add_video("w1");
  run("w1", false);
  auto encodes = ff.encodes();
  ASSERT_FALSE(encodes.empty());
  EXPECT_NE(encodes[0].find("-vf fps=60 -c:v h264_videotoolbox -b:v 6M"), std::string::npos)
      << encodes[0];
  EXPECT_TRUE(toasts().back().starts_with("“Video w1” optimized: now 1440p")) << toasts().back();
}

// The encoder reports success here. Only the probe of the copy, which reads 2160 lines where 1440
// are due, shows that it must be thrown away.
TEST_F(ReencodeJobTest, ACopyOfTheWrongHeightNeverReplacesTheSource) {
  FakeFfmpeg ff(home_.path() / "ff", k4k, "  Stream #0:0: Video: h264, yuv420p, 3840x2160");
  install(ff.program);
  auto before = add_video("w1");
  run("w1", false);
  EXPECT_EQ(toasts().back(), "FFmpeg no pudo convertir el video");
  EXPECT_EQ(*item("w1"), before);
  EXPECT_TRUE(fs::exists(before.src));
  EXPECT_FALSE(fs::exists(data_dir_ / "library" / "w1.opt.mp4"));
  EXPECT_TRUE(events_named("farrow:optimized").empty());
}

TEST_F(ReencodeJobTest, AnAudioOnlyFileCannotBeRead) {
  auto real = real_ffmpeg();
  if (!real) GTEST_SKIP() << "no ffmpeg";
  install(real);
  auto v = add_video("w1");
  ASSERT_TRUE(run_ffmpeg(
      {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", "-f", "mp4", "file:" + v.src}));
  run("w1", false);
  EXPECT_EQ(toasts(), (std::vector<std::string>{kStart, "No pude leer el video"}));
  EXPECT_EQ(*item("w1"), v);
}

// The gate holds the encode open while the library changes underneath it. The job has to look the
// item up again afterwards and compare its file, as what it read at the start may no longer hold.
TEST_F(ReencodeJobTest, AnItemRemovedOrGivenAnotherFileWhileEncodingKeepsNoCopy) {
  for (bool remove : {true, false}) {
    FakeFfmpeg ff(home_.path() / (remove ? "ff-a" : "ff-b"), k4k, k1440, true);
    install(ff.program);
    auto v = add_video(remove ? "gone" : "moved");
    events_.clear_recorded();
    ASSERT_TRUE(parts_.reencoder->spawn(v.id, false));
    // The deadline ends the loop when no encode ever starts, and the assertion after it then
    // reports that.
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(ff.started()) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(fs::exists(ff.started()));
    std::string other = (data_dir_ / "library" / "other.mp4").string();
    {
      // The lock is given back before the gate opens, since the job needs the library again to
      // finish.
      auto lock = app_.state->lock();
      auto& lib = app_.state->library;
      auto it = std::find_if(lib.begin(), lib.end(), [&](auto& i) { return i.id == v.id; });
      if (remove) {
        lib.erase(it);
      } else {
        it->src = other;
      }
    }
    write_file(ff.gate(), "");
    parts_.reencoder->wait_idle();
    EXPECT_FALSE(fs::exists(data_dir_ / "library" / (v.id + ".opt.mp4"))) << v.id;
    EXPECT_TRUE(fs::exists(v.src)) << v.id;
    EXPECT_EQ(toasts(), (std::vector<std::string>{kStart})) << v.id;
    EXPECT_TRUE(events_named("farrow:optimized").empty());
    if (!remove) {
      EXPECT_EQ(item(v.id)->src, other);
    }
  }
}

TEST_F(ReencodeJobTest, OneJobPerItemAndEncodesWaitForASlot) {
  FakeFfmpeg ff(home_.path() / "ff", k4k, k1440, true);
  install(ff.program, 1);
  add_video("a");
  add_video("b");
  add_video("c");
  core::Item scene;
  scene.id = "scene";
  scene.kind = "scene";
  scene.builtin = true;
  {
    auto lock = app_.state->lock();
    // A built-in scene at the front of the library must not be counted, so the command answers 3
    // and not 4.
    app_.state->library.insert(app_.state->library.begin(), scene);
  }
  app_.hooks.request_reencode(app_, "a");
  EXPECT_FALSE(parts_.reencoder->spawn("a", false));
  // "a" is still on its way: it is counted among the videos handed over, but no second job starts
  // for it (the encode count below).
  auto n = call("optimize_videos");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 3);
  EXPECT_EQ(*call("optimize_videos"), 3);
  auto until = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(ff.started()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  // This gives a wrongly admitted second encode time to reach the log; without the pause the count
  // could be right by luck.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ff.encodes().size(), 2u);  // one item's two tries; the others wait for the one slot
  // The gate file stays in place, so the items still waiting for the slot pass through without
  // stopping.
  write_file(ff.gate(), "");
  parts_.reencoder->wait_idle();
  // Each item encoded once (the hardware try and the software one).
  EXPECT_EQ(ff.encodes().size(), 6u);
  EXPECT_EQ(parts_.reencoder->peak_encodes(), 1u);
  for (const char* id : {"a", "b", "c"}) {
    EXPECT_EQ(item(id)->src, (data_dir_ / "library" / (std::string(id) + ".opt.mp4")).string());
  }
}

// The copy is made beside its source even outside the library folder, and the item moves to it,
// but the user's own file stays.
TEST_F(ReencodeJobTest, OnlyLibraryFilesAreDeleted) {
  FakeFfmpeg ff(home_.path() / "ff", k4k, k1440);
  install(ff.program);
  fs::path outside = home_.path() / "mine" / "holiday.mov";
  auto v = add_video("w1", outside.string());
  run("w1", false);
  EXPECT_EQ(item("w1")->src, (home_.path() / "mine" / "holiday.opt.mp4").string());
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(ReencodeJobTest, NothingToDoForImagesScenesAndMissingItems) {
  FakeFfmpeg ff(home_.path() / "ff", k4k, k1440);
  install(ff.program);
  core::Item image;
  image.id = "img";
  image.kind = "image";
  image.src = "/x.png";
  {
    auto lock = app_.state->lock();
    app_.state->library.push_back(image);
  }
  EXPECT_EQ(*call("optimize_videos"), 0);
  // Jobs for an image or an unknown id are accepted and end without even the start toast, although
  // announce is true.
  run("img", true);
  run("nobody", true);
  EXPECT_TRUE(toasts().empty());
}

// Without ffmpeg the copy is not measured: the stub writes plain text and the item still moves to
// it.
TEST_F(ReencodeJobTest, WithoutFfmpegTheSystemConverterIsUsed) {
  tidemark::testing::Stubs stubs;
  install(std::nullopt);
  // The stub writes to its last argument, so it works only while the output path is passed last.
  stubs.add("avconvert", "for a in \"$@\"; do last=\"$a\"; done\nprintf 'converted' > \"$last\"");
  auto v = add_video("w1");
  run("w1", false);
  fs::path copy = data_dir_ / "library" / "w1.opt.mp4";
  ASSERT_EQ(stubs.calls("avconvert").size(), 1u);
  EXPECT_EQ(stubs.calls("avconvert")[0],
            (tidemark::testing::Call{"avconvert", "--preset", "Preset1920x1080", "--replace",
                                     "--source", v.src, "--output", copy.string()}));
  EXPECT_EQ(item("w1")->src, copy.string());

  stubs.missing("avconvert");
  auto w = add_video("w2");
  events_.clear_recorded();
  run("w2", false);
  EXPECT_EQ(toasts(), (std::vector<std::string>{kStart, "avconvert no pudo convertir el video"}));
  EXPECT_EQ(item("w2")->src, w.src);
}

TEST_F(ReencodeJobTest, ARealFastClipIsReencodedEndToEnd) {
  auto real = real_ffmpeg();
  if (!real) GTEST_SKIP() << "no ffmpeg";
  install(real);
  struct Case {
    const char* id;
    bool upright;   // stored 96 x 64 with a quarter turn, as a phone films upright
    uint32_t w, h;  // the copy's size
  };
  for (auto c : std::vector<Case>{{"w1", false, 96, 64}, {"w2", true, 64, 96}}) {
    SCOPED_TRACE(c.id);
    auto v = add_video(c.id);
    fs::path made = home_.path() / (std::string(c.id) + ".mov");
    // The 120 frames a second are what makes this clip worth encoding; its 64 lines are far below
    // any target.
    ASSERT_TRUE(
        run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=120:duration=1", "-c:v",
                    "libx264", "-pix_fmt", "yuv420p", "-f", "mov", "file:" + made.string()}));
    // The second pass copies the stream without encoding it and only adds the turn, so the stored
    // picture stays 96x64.
    std::vector<std::string> tag = {"-i", "file:" + made.string(), "-c", "copy"};
    if (c.upright) tag.insert(tag.end(), {"-metadata:s:v", "rotate=90"});
    tag.insert(tag.end(), {"-f", "mov", "file:" + v.src});
    ASSERT_TRUE(run_ffmpeg(tag));
    auto source = parse_video_probe(probe_text(v.src));
    ASSERT_TRUE(source.has_value());
    // This makes sure that the ffmpeg at hand really wrote the turn, as the upright case would
    // prove nothing otherwise.
    ASSERT_EQ(source->quarter_turn, c.upright) << probe_text(v.src);

    run(c.id, false);
    fs::path copy = data_dir_ / "library" / (std::string(c.id) + ".opt.mp4");
    ASSERT_EQ(item(c.id)->src, copy.string()) << ::testing::PrintToString(toasts());
    auto probe = parse_video_probe(probe_text(copy));
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->w, c.w);
    EXPECT_EQ(probe->h, c.h);
    // The turn has to be in the picture itself and gone from the file's data, or a player would
    // turn the copy a second time.
    EXPECT_FALSE(probe->quarter_turn);
    EXPECT_FLOAT_EQ(probe->fps, 60.0f);
    EXPECT_FALSE(fs::exists(v.src));
  }
}

}  // namespace
}  // namespace tidemark::convert::testing
