// The conversion job through the commands, as the Island calls them.
#include <vips/vips8>

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "convert/ffmpeg_road.h"
#include "convert/image_road.h"
#include "convert/naming.h"
#include "convert_fixture.h"
#include "core/text.h"
#include "mac/stubs.h"

namespace tidemark::convert::testing {
namespace {

// A small picture in the format of the path's extension.
void make_picture(const fs::path& path, int w = 64, int h = 48) {
  // The library has to be initialised before the first image operation, so this comes ahead of
  // everything else. A black image times 1 plus the offsets gives one flat colour, and the cast is
  // there because linear() yields floating-point pixels while the files written here are meant to
  // hold 8-bit ones. The saver follows from the extension of the path.
  ensure_vips();
  vips::VImage::black(w, h, vips::VImage::option()->set("bands", 3))
      .linear({1, 1, 1}, {120, 60, 200})
      .cast(VIPS_FORMAT_UCHAR)
      .write_to_file(path.c_str());
}

// A stub ffmpeg: the probe prints a ten-second duration; a conversion writes part of its output,
// prints one progress line and then waits a long time (until killed).
fs::path slow_ffmpeg(const fs::path& dir) {
  // The loop leaves the final argument, which is the output, in `last`, and `${last#file:}` strips
  // the prefix to get a plain path. Only a command line with -progress takes the conversion
  // branch; any other counts as the probe. The partial file is written before the progress line,
  // so whoever sees that line can rely on the file. 5,000,000 microseconds of ten seconds is a
  // fraction of 0.5. `exec` turns the shell itself into the sleep, so killing the process leaves
  // no child behind.
  return write_script(dir / "ffmpeg",
                      "for a in \"$@\"; do last=\"$a\"; done\n"
                      "case \" $* \" in *\" -progress \"*)\n"
                      "  printf 'partial' > \"${last#file:}\"\n"
                      "  echo out_time_us=5000000\n"
                      "  echo progress=continue\n"
                      "  exec sleep 30;;\n"
                      "esac\n"
                      "echo '  Duration: 00:00:10.00, start: 0.000000, bitrate: 1 kb/s' >&2\n"
                      "exit 1");
}

// The names of everything in `dir`, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  // A directory iterator promises no order, so the sort is what makes two listings comparable with
  // ==. Folders count as well, and nothing below the first level is listed.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Sources and outputs live in their own folder "in", apart from the stub programs that tests write
// directly under home_, so a listing of that folder holds media files only. in("") names the
// folder itself.
class JobTest : public ConvertTest {
 protected:
  JobTest() { fs::create_directories(home_.path() / "in"); }
  fs::path in(const std::string& name) { return home_.path() / "in" / name; }

  // Converts `bad` and then `good` in one batch: the first fails on its own, the second still
  // converts. Answers the first file's error (sent with the report that starts the second).
  std::string first_fails_second_converts(const fs::path& bad, const fs::path& good,
                                          const std::string& format, const fs::path& good_out) {
    // A failed file still counts as done, so the batch ends with done 2 but ok 1, and `out` names
    // the good file's output.
    json final = convert({bad.string(), good.string()}, format);
    EXPECT_EQ(final["total"], 2) << final;
    EXPECT_EQ(final["done"], 2) << final;
    EXPECT_EQ(final["ok"], 1) << final;
    EXPECT_EQ(final["out"], good_out.string()) << final;
    // The first report naming `good` is the one sent as it starts, and it carries what `bad` left
    // behind. The search stops there even without an error, so that a later report cannot stand in
    // for it. The two files need different names, or a report about `bad` would match.
    for (auto& e : events_named("isla:convert")) {
      if (e.payload["file"] != good.filename().string()) continue;
      if (e.payload["error"].is_string()) return e.payload["error"].get<std::string>();
      break;
    }
    // A fatal assertion needs a function returning void, so this one records the failure and hands
    // back an empty text.
    ADD_FAILURE() << "no error for " << bad;
    return "";
  }
};

TEST_F(JobTest, NothingToConvertStillSendsTheFinalReport) {
  install(std::nullopt);
  // Each path here is dropped for a different reason: a folder with a picture's extension, a file
  // of an unsupported kind and a path that does not exist. They are left out before the total is
  // counted, so the outcome equals that of an empty list.
  fs::create_directories(in("folder.png"));
  write_file(in("notes.txt"), "x");
  for (auto paths : std::vector<std::vector<std::string>>{
           {}, {in("folder.png").string(), in("notes.txt").string(), in("gone.jpg").string()}}) {
    json final = convert(paths, "jpg");
    EXPECT_EQ(final, (json{{"done", 0},
                           {"total", 0},
                           {"pct", 0.0},
                           {"file", ""},
                           {"finished", true},
                           {"ok", 0},
                           {"error", nullptr},
                           {"out", nullptr}}));
    // One report means no file was started: the per-file reports are absent and only the final one
    // is sent.
    EXPECT_EQ(events_named("isla:convert").size(), 1u);
    EXPECT_EQ(events_named("isla:convert")[0].target, "isla");
    EXPECT_FALSE(parts_.converter->running());
  }
}

TEST_F(JobTest, ABatchGoesOnPastAFailedFile) {
  install(std::nullopt);
  make_picture(in("a.png"));
  // An empty file with a picture's extension is still accepted into the batch, so it counts in the
  // total and fails only when it is opened.
  write_file(in("b.png"), "");
  make_picture(in("c.png"));
  json final = convert({in("a.png").string(), in("b.png").string(), in("c.png").string()}, "jpg");
  EXPECT_EQ(final["done"], 3);
  EXPECT_EQ(final["total"], 3);
  EXPECT_EQ(final["ok"], 2);
  EXPECT_EQ(final["pct"], 1.0);
  EXPECT_EQ(final["file"], "c.png");
  // The error of b.png stays in the final report although c.png succeeded after it: a later
  // success does not erase an earlier error, while `out` moves on to the latest output.
  EXPECT_TRUE(final["error"].get<std::string>().starts_with("Couldn't open: ")) << final;
  EXPECT_EQ(final["out"], in("c.jpg").string());
  EXPECT_TRUE(fs::exists(in("a.jpg")));
  EXPECT_FALSE(fs::exists(in("b.jpg")));
  // One report as each file starts, then the final one.
  auto reports = events_named("isla:convert");
  ASSERT_EQ(reports.size(), 4u);
  // When b.png starts, a.png is already counted in `done`, and `pct` is back at 0.0 because it
  // measures the current file, not the batch. The next report, for c.png, is the first that can
  // carry b.png's error.
  EXPECT_EQ(reports[1].payload["file"], "b.png");
  EXPECT_EQ(reports[1].payload["done"], 1);
  EXPECT_EQ(reports[1].payload["pct"], 0.0);
  EXPECT_EQ(reports[2].payload["error"], final["error"]);
}

TEST_F(JobTest, ManyPathsAndAMissingFfmpegGivePerFileErrors) {
  install(std::nullopt);
  std::vector<std::string> paths;
  // None of these exist, so all 10,000 are filtered out and the total below is 2, not 10,002.
  for (int i = 0; i < 10000; ++i) paths.push_back(in("missing-" + std::to_string(i) + ".png"));
  write_file(in("clip.mp4"), "not really a video");
  make_picture(in("p.webp"));
  paths.push_back(in("clip.mp4").string());
  paths.push_back(in("p.webp").string());
  // "png" is no format for a video, yet the video's error is the missing program: that check comes
  // before the one on the format.
  json final = convert(paths, "png");
  EXPECT_EQ(final["total"], 2);
  EXPECT_EQ(final["ok"], 1);
  EXPECT_EQ(final["out"], in("p.png").string());
  // The video failed first with the missing program; the picture then succeeded.
  EXPECT_EQ(events_named("isla:convert")[1].payload["error"], "FFmpeg is missing");
  EXPECT_EQ(final["error"], "FFmpeg is missing");
  // The next conversion starts normally.
  EXPECT_EQ(convert({in("p.webp").string()}, "jpg")["ok"], 1);
}

TEST_F(JobTest, WrongFormatForTheFilesKind) {
  install(real_ffmpeg());
  make_picture(in("a.png"));
  write_file(in("b.mp4"), "x");
  // The format is matched against the kind of the source, so an id that is valid for sound is
  // unknown for a picture, and the reverse holds for the video below.
  json final = convert({in("a.png").string()}, "mp3");
  EXPECT_EQ(final["error"], "Unknown format");
  final = convert({in("b.mp4").string()}, "png");
  EXPECT_EQ(final["error"], "Unknown format");
  EXPECT_EQ(final["ok"], 0);
}

TEST_F(JobTest, ASecondStartIsRefusedAndCancelDeletesThePartialOutput) {
  fs::path ffmpeg = slow_ffmpeg(home_.path());
  install(ffmpeg);
  write_file(in("long.mov"), "x");
  write_file(in("other.mov"), "x");
  // The job is started with call() rather than convert(), because the test has to act while it
  // runs. Reports recorded earlier are dropped so that the wait below sees this job's own.
  events_.clear_recorded();
  ASSERT_TRUE(call("convert_start", {{"paths", {in("long.mov").string(), in("other.mov").string()}},
                                     {"format", "mp4"}}));
  // Wait for the progress line: the partial output exists then.
  ASSERT_TRUE(shell_.pump_until(
      [&] {
        for (auto& e : events_named("isla:convert")) {
          if (e.payload["pct"] == 0.5) return true;
        }
        return false;
      },
      std::chrono::seconds(20)));
  EXPECT_TRUE(fs::exists(in("long.mp4")));
  auto second = call("convert_start", {{"paths", {in("other.mov").string()}}, {"format", "mp4"}});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "A conversion is already running");
  // The empty list is refused too, so the busy check comes before the paths are looked at. The
  // language is shared by the whole process, so it is set back at once; the check between the two
  // is non-fatal, which lets the reset run even if it fails.
  core::set_ui_language(core::Lang::Fr);
  EXPECT_EQ(call("convert_start", {{"paths", json::array()}, {"format", "mp4"}}).error(),
            "Une conversion est déjà en cours");
  core::set_ui_language(core::Lang::En);

  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(call("convert_cancel"));
  json final = wait_final(std::chrono::seconds(20));
  // The stub would sleep for 30 seconds, so finishing within 15 shows that the process was stopped
  // and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(15));
  EXPECT_EQ(final["error"], "Cancelled");
  // The cancelled file counts as done and the second is never started: done is 1 of 2 and `file`
  // still names long.mov. The final `pct` is 1.0 although the conversion had stopped at 0.5.
  EXPECT_EQ(final["done"], 1);
  EXPECT_EQ(final["total"], 2);
  EXPECT_EQ(final["ok"], 0);
  EXPECT_EQ(final["pct"], 1.0);
  EXPECT_EQ(final["file"], "long.mov");
  EXPECT_FALSE(fs::exists(in("long.mp4")));
  EXPECT_FALSE(fs::exists(in("other.mp4")));
  EXPECT_FALSE(parts_.converter->running());
}

TEST_F(JobTest, ACancelBeforehandIsClearedByTheNextStart) {
  install(std::nullopt);
  make_picture(in("a.png"));
  // With nothing running, a cancel is accepted and merely leaves its flag set. The flag has to be
  // reset when a job starts, or this next batch would end at once with "Cancelled".
  ASSERT_TRUE(call("convert_cancel"));
  EXPECT_TRUE(parts_.converter->cancel_requested());
  json final = convert({in("a.png").string()}, "bmp");
  EXPECT_EQ(final["ok"], 1);
  EXPECT_EQ(final["error"], nullptr);
}

TEST_F(JobTest, AThrowingRoadClearsTheBusyFlag) {
  ConvertDeps deps = ConvertDeps::real();
  deps.find_ffmpeg = [] { return std::nullopt; };
  int calls = 0;
  // Only the picture conversion is replaced. The counter is captured by reference and lives on
  // across jobs: call 1 throws, call 2 converts b.png and call 3 serves the second batch. The
  // returned path is never created, as the job takes the answer as it is.
  deps.convert_image = [&calls](const fs::path&, std::string_view) -> Result<fs::path> {
    if (++calls == 1) throw std::runtime_error("decoder exploded");
    return fs::path("/x/out.png");
  };
  install(std::move(deps), ReencodeDeps{});
  make_picture(in("a.png"));
  make_picture(in("b.png"));
  json final = convert({in("a.png").string(), in("b.png").string()}, "png");
  // The exception is turned into the error of its own file, so the loop reaches b.png and the text
  // of the exception ends up in the report.
  EXPECT_EQ(final["done"], 2);
  EXPECT_EQ(final["ok"], 1);
  EXPECT_EQ(final["error"], "decoder exploded");
  EXPECT_FALSE(parts_.converter->running());
  EXPECT_EQ(convert({in("a.png").string()}, "png")["ok"], 1);
}

TEST_F(JobTest, EveryVideoAndSoundFormatWithRealFfmpeg) {
  auto ff = real_ffmpeg();
  if (!ff) GTEST_SKIP() << "no ffmpeg";
  install(ff);
  // One second of test picture and tone gives a source with both a video and a sound stream, which
  // lets the same clip serve the video formats and the extraction to mp3.
  ASSERT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-f", "lavfi",
                  "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                  "-c:a", "aac", "-shortest", in("clip.mkv").string()}));
  ASSERT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", in("tone.wav").string()}));
  struct Case {
    const char* source;
    const char* id;
    const char* name;
    std::vector<const char*> expect;  // texts the output's probe shows
  };
  // All outputs pile up in one folder, so every expected name has to be free when its turn comes.
  // "small" adds a suffix and so does not collide with clip.mp4, while wav from tone.wav finds its
  // own source in the way and becomes "tone (2).wav". Opus sound sits in an Ogg container, hence
  // "Input #0, ogg" for both of the last two.
  std::vector<Case> cases = {
      {"clip.mkv", "mp4", "clip.mp4", {"Input #0, mov,mp4", "Video: h264", "Audio: aac"}},
      {"clip.mkv", "small", "clip (ligero).mp4", {"Video: h264", "160x120"}},
      {"clip.mkv", "webm", "clip.webm", {"matroska,webm", "Video: vp9", "Audio: opus"}},
      {"clip.mkv", "gif", "clip.gif", {"Input #0, gif", "Video: gif"}},
      {"clip.mkv", "mov", "clip.mov", {"Input #0, mov,mp4", "Video: h264", "Audio: aac"}},
      {"clip.mkv", "mp3", "clip.mp3", {"Input #0, mp3", "Audio: mp3"}},
      {"tone.wav", "mp3", "tone.mp3", {"Input #0, mp3", "Audio: mp3"}},
      {"tone.wav", "m4a", "tone.m4a", {"Input #0, mov,mp4,m4a", "Audio: aac"}},
      {"tone.wav", "wav", "tone (2).wav", {"Input #0, wav", "Audio: pcm_s16le"}},
      {"tone.wav", "flac", "tone.flac", {"Input #0, flac", "Audio: flac"}},
      {"tone.wav", "ogg", "tone.ogg", {"Input #0, ogg", "Audio: vorbis"}},
      {"tone.wav", "opus", "tone.opus", {"Input #0, ogg", "Audio: opus"}},
  };
  for (const auto& c : cases) {
    json final = convert({in(c.source).string()}, c.id);
    // This one is fatal, since without an output there is nothing to probe.
    ASSERT_EQ(final["ok"], 1) << c.id << " " << final;
    EXPECT_EQ(final["out"], in(c.name).string()) << c.id;
    std::string probe = probe_text(in(c.name));
    for (const char* want : c.expect) {
      EXPECT_NE(probe.find(want), std::string::npos) << c.id << " lacks " << want << "\n" << probe;
    }
    if (std::string(c.source) == "tone.wav") {
      EXPECT_EQ(probe.find("Video:"), std::string::npos) << c.id;
    }
    // Progress came from ffmpeg's own stream and ended at the whole file.
    double last = -1;
    for (auto& e : events_named("isla:convert")) {
      if (!e.payload["finished"]) last = e.payload["pct"].get<double>();
    }
    EXPECT_GT(last, 0.5) << c.id;
  }
}

TEST_F(JobTest, NamesThatLookLikeOptionsOrProtocolsAreJustFiles) {
  auto ff = real_ffmpeg();
  if (!ff) GTEST_SKIP() << "no ffmpeg";
  install(ff);
  // Given bare, ffmpeg would read the first name as its input option when it stands as an argument
  // and the second as its concat protocol. The "file:" prefix marks both as plain paths, here for
  // making the sources and in the job for reading them.
  fs::path dash = in("-i.wav");
  fs::path colon = in("concat:x.wav");
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "file:" + dash.string()}));
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "file:" + colon.string()}));
  json final = convert({dash.string(), colon.string()}, "flac");
  EXPECT_EQ(final["ok"], 2) << final;
  EXPECT_TRUE(fs::exists(in("-i.flac")));
  EXPECT_TRUE(fs::exists(in("concat:x.flac")));
  // Relative paths reach ffmpeg as absolute ones.
  EXPECT_EQ(ffmpeg_path_arg("rel/a.mp4"), "file:" + (fs::current_path() / "rel/a.mp4").string());
}

TEST_F(JobTest, AFailingRunReportsItsLastErrorLineAndLeavesNothing) {
  // The probe branch exits without printing a duration, and the conversion is still attempted: the
  // expected error comes from the -progress branch. That branch leaves half an output and two
  // error lines, of which only the second should be reported.
  fs::path ffmpeg = write_script(home_.path() / "ffmpeg",
                                 "for a in \"$@\"; do last=\"$a\"; done\n"
                                 "case \" $* \" in *\" -progress \"*)\n"
                                 "  printf 'half' > \"${last#file:}\"\n"
                                 "  printf 'first line\\nInvalid data found when processing "
                                 "input\\n' >&2; exit 1;;\n"
                                 "esac\nexit 1");
  install(ffmpeg);
  write_file(in("bad.avi"), "x");
  json final = convert({in("bad.avi").string()}, "webm");
  EXPECT_EQ(final["error"], "Invalid data found when processing input");
  EXPECT_FALSE(fs::exists(in("bad.webm")));
}

TEST_F(JobTest, UnreadableInputsFailOnTheirOwnAndNothingWaitsOnThem) {
  // There is no skip here without ffmpeg, because the picture cases do not need it; the video case
  // further down is left out on its own.
  auto ff = real_ffmpeg();
  install(ff);
  make_picture(in("ok.png"));
  // A pipe never reaches a decoder (opening it would wait for a writer): it fails on its own,
  // as does a link to one.
  ASSERT_EQ(::mkfifo(in("pipe.png").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(in("pipe.mp4").c_str(), 0644), 0);
  fs::create_symlink(in("pipe.png"), in("link.gif"));
  // Unlike folders, pipes are kept in the batch, so all four count. pipe.mp4 gets the same error
  // as the others although "jpg" is no video format: the check for a regular file comes first, and
  // it follows the link.
  json final = convert({in("pipe.png").string(), in("pipe.mp4").string(), in("link.gif").string(),
                        in("ok.png").string()},
                       "jpg");
  EXPECT_EQ(final["total"], 4);
  EXPECT_EQ(final["done"], 4);
  EXPECT_EQ(final["ok"], 1);
  EXPECT_EQ(final["out"], in("ok.jpg").string());
  std::vector<std::string> pipe_errors;
  // An error is read from the report that starts the following file, so the names are shifted by
  // one: pipe.mp4 shows the error of pipe.png, link.gif that of pipe.mp4 and ok.png that of
  // link.gif. A further report for one of these names would make the list longer than three and
  // fail the comparison.
  for (auto& e : events_named("isla:convert")) {
    if (e.payload["finished"]) continue;
    if (e.payload["file"] == "pipe.mp4" || e.payload["file"] == "link.gif" ||
        e.payload["file"] == "ok.png") {
      pipe_errors.push_back(e.payload["error"].is_string() ? e.payload["error"].get<std::string>()
                                                           : "(none)");
    }
  }
  // The error each pipe left, as reported when the next file started.
  EXPECT_EQ(pipe_errors, std::vector<std::string>(3, "Couldn't open: not a regular file"));

  // A regular file whose reading fails, even for root: the process's own memory at offset 0.
  struct Case {
    const char* name;
    const char* format;
    const char* good;         // a readable file converted after it
    const char* error_start;  // the error begins so ("" : any non-empty error)
  };
  // The good file must not already have the target format, or its output would get a numbered
  // name; that is why the png case uses ok.jpg. The bmp case expects the system's own error text
  // with its number, while the video case accepts whatever ffmpeg says.
  std::vector<Case> cases = {
      {"mem.png", "jpg", "ok.png", "Couldn't open: "},
      {"mem.bmp", "png", "ok.jpg", "Couldn't open: Input/output error (os error 5)"},
      {"mem.mp4", "webm", "tone.wav", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool video = std::string(c.format) == "webm";
    if (video && !ff) continue;
    // A folder per format keeps the cases apart, so ok.png or an output of one case cannot disturb
    // the listing of the next.
    fs::create_directories(in(c.format));
    fs::path bad = in(c.format) / c.name;
    fs::create_symlink("/proc/self/mem", bad);
    fs::path good = in(c.format) / c.good;
    if (video) {
      ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", good.string()}));
    } else {
      make_picture(good);
    }
    // The listing is taken once both sources exist, so any difference afterwards comes from the
    // conversion.
    auto before = names_in(in(c.format));
    fs::path good_out = in(c.format) / (stem_text(good) + "." + c.format);
    std::string error = first_fails_second_converts(bad, good, c.format, good_out);
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    EXPECT_FALSE(error.empty());
    // Only the good file's output was added.
    before.push_back(good_out.filename().string());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(names_in(in(c.format)), before);
  }

  // Root may read a file whatever its permissions, so as root this conversion would succeed and
  // the check would be meaningless.
  if (::geteuid() != 0) {
    make_picture(in("locked.png"));
    fs::permissions(in("locked.png"), fs::perms::none);
    std::string error =
        first_fails_second_converts(in("locked.png"), in("ok.png"), "webp", in("ok.webp"));
    EXPECT_TRUE(error.starts_with("Couldn't open: ")) << error;
    EXPECT_FALSE(fs::exists(in("locked.webp")));
  }
}

TEST_F(JobTest, AnOutputThatCannotBeCreatedFailsOnItsOwn) {
  auto ff = real_ffmpeg();
  install(ff);
  // An output name longer than a file name may be: refused by the file system, even for root.
  std::string stem(246, 'x');
  struct Case {
    const char* source_ext;
    const char* format;
    const char* bad_out;  // the suffix and extension of the output that cannot be made
    const char* good;
    const char* good_out;
  };
  // "half" keeps the extension of its source, so the png gives a png, while "small" turns the mkv
  // into an mp4.
  std::vector<Case> cases = {{".jpg", "half", " (mitad).jpg", "ok.png", "ok (mitad).png"},
                             {".mkv", "small", " (ligero).mp4", "ok.mkv", "ok (ligero).mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    bool video = std::string(c.format) == "small";
    if (video && !ff) continue;
    fs::path dir = in(c.format);
    fs::create_directories(dir);
    fs::path bad = dir / (stem + c.source_ext);
    ASSERT_LE(bad.filename().string().size(), 255u);
    ASSERT_GT(stem.size() + std::string(c.bad_out).size(), 255u);
    for (const fs::path& f : {bad, dir / c.good}) {
      if (video) {
        ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                "-pix_fmt", "yuv420p", "file:" + f.string()}));
      } else {
        make_picture(f);
      }
    }
    std::string error = first_fails_second_converts(bad, dir / c.good, c.format, dir / c.good_out);
    EXPECT_FALSE(error.empty());
    // A picture's save error has a fixed beginning. For a video the text depends on ffmpeg, so
    // only its presence is checked.
    if (!video) {
      EXPECT_TRUE(error.starts_with("Couldn't save: ")) << error;
    }
    EXPECT_EQ(names_in(dir).size(), 3u);  // the two sources and the good output
  }
}

TEST(OwnWriters, AFolderThatIsAFileGivesAnErrorAndNoFile) {
  TempDir dir;
  fs::path file = dir.path() / "plain";
  write_file(file, "x");
  // The pixels and the PNG bytes are mere fillers: the output cannot be opened, so their content
  // has no influence on the result.
  const uint8_t rgb[3 * 2 * 2] = {};
  std::string png = "\x89PNG\r\n\x1a\n";
  // Both writers run while this list is built, before the first pass of the loop. The path treats
  // the regular file "plain" as a folder, which the system refuses with "Not a directory".
  for (auto [name, status] : std::vector<std::pair<const char*, Status>>{
           {"a.bmp", write_bmp(file / "a.bmp", rgb, 2, 2)},
           {"a.ico", write_ico(file / "a.ico", png, 2, 2)}}) {
    ASSERT_FALSE(status.has_value()) << name;
    EXPECT_NE(status.error().find("Not a directory"), std::string::npos) << status.error();
  }
  EXPECT_EQ(read_file(file), "x");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"plain"});
}

TEST_F(JobTest, ACorruptVideoFailsOnItsOwnWithRealFfmpeg) {
  auto ff = real_ffmpeg();
  if (!ff) GTEST_SKIP() << "no ffmpeg";
  install(ff);
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2",
                          "-pix_fmt", "yuv420p", "-c:v", "libx264", in("good.mkv").string()}));
  // A whole clip cut short: its index (written at the end) is missing.
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2",
                          "-pix_fmt", "yuv420p", "-c:v", "libx264", in("whole.mp4").string()}));
  // Keeping the first third leaves a plausible beginning but loses the end of the file. The whole
  // clip is then removed so that it does not appear in the listings.
  std::string whole = read_file(in("whole.mp4"));
  write_file(in("cut.mp4"), whole.substr(0, whole.size() / 3));
  fs::remove(in("whole.mp4"));
  std::string garbage;
  // The bytes come from a formula, 7 for i = 0 and 138 for i = 1, so the junk is the same on every
  // run.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) % 251);
  write_file(in("junk.mp4"), garbage);
  write_file(in("empty.mp4"), "");

  for (const char* bad : {"cut.mp4", "junk.mp4", "empty.mp4"}) {
    SCOPED_TRACE(bad);
    auto before = names_in(in(""));
    std::string error =
        first_fails_second_converts(in(bad), in("good.mkv"), "webm", in("good.webm"));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, "FFmpeg error");  // ffmpeg's own reason
    // No partial output: only the good file's output was added.
    fs::remove(in("good.webm"));
    EXPECT_EQ(names_in(in("")), before);
    EXPECT_FALSE(parts_.converter->running());
  }
  // The next conversion starts as usual.
  EXPECT_EQ(convert({in("good.mkv").string()}, "mp4")["ok"], 1);
}

TEST_F(JobTest, AFailureOutsideTheFilesStillClearsTheBusyFlagAndReports) {
  ConvertDeps deps = ConvertDeps::real();
  int lookups = 0;
  // The ffmpeg lookup runs once per job, before any file, outside the per-file handling.
  deps.find_ffmpeg = [&lookups]() -> std::optional<fs::path> {
    // Only the first lookup throws, so the same setup can show both the failed job and the working
    // one after it.
    if (++lookups == 1) throw std::runtime_error("lookup exploded");
    return std::nullopt;
  };
  install(std::move(deps), ReencodeDeps{});
  make_picture(in("a.png"));
  json final = convert({in("a.png").string()}, "jpg");
  // The total is already 1 because the paths are counted before the lookup. No file has started,
  // so `file` is empty, `done` is 0 and the final report is the only one.
  EXPECT_EQ(final, (json{{"done", 0},
                         {"total", 1},
                         {"pct", 0.0},
                         {"file", ""},
                         {"finished", true},
                         {"ok", 0},
                         {"error", "lookup exploded"},
                         {"out", nullptr}}));
  EXPECT_EQ(events_named("isla:convert").size(), 1u);
  EXPECT_FALSE(parts_.converter->running());
  EXPECT_FALSE(fs::exists(in("a.jpg")));
  // Not stuck: the next job runs.
  EXPECT_EQ(convert({in("a.png").string()}, "jpg")["ok"], 1);
}

TEST(FfmpegText, DurationsErrorLinesAndProgress) {
  // One minute and 2.5 seconds make 62.5. All three fields are required, so "00:10" gives 0 just
  // as "N/A" and a missing banner do; 0 therefore means that the length is unknown.
  EXPECT_DOUBLE_EQ(parse_duration("x\n  Duration: 00:01:02.50, start: 0"), 62.5);
  EXPECT_DOUBLE_EQ(parse_duration("  Duration: 01:00:00.00"), 3600);
  EXPECT_EQ(parse_duration("  Duration: N/A, start: 0"), 0);
  EXPECT_EQ(parse_duration("no banner"), 0);
  EXPECT_EQ(parse_duration("Duration: 00:10"), 0);

  // The trailing line break does not count as an empty last line, and a carriage return is removed
  // with it. Text without any line gives no value instead of an empty one.
  EXPECT_EQ(last_error_line("a\nlast one\n"), "last one");
  EXPECT_EQ(last_error_line("a\r\nb\r\n"), "b");
  EXPECT_EQ(last_error_line(""), std::nullopt);
  std::string long_line(300, 'e');
  EXPECT_EQ(last_error_line("x\n" + long_line), std::string(120, 'e'));
  std::string accents;
  // The limit of 120 counts characters, not bytes: "é" takes two bytes in UTF-8, so a cut by bytes
  // would keep only 60 of them.
  for (int i = 0; i < 130; ++i) accents += "é";
  EXPECT_EQ(core::utf8_length(*last_error_line(accents)), 120u);

  // 5,000,000 microseconds are 5 of 10 seconds, so 0.5. The result is held between 0 and 1: a time
  // past the end gives 1.0 and a negative one 0.0. No value is returned when the time is not a
  // number, when the duration is 0 and there is nothing to divide by, or when the line has another
  // key.
  EXPECT_EQ(progress_fraction("out_time_us=5000000", 10), 0.5);
  EXPECT_EQ(progress_fraction("out_time_ms=20000000", 10), 1.0);
  EXPECT_EQ(progress_fraction("out_time_us=-5", 10), 0.0);
  EXPECT_EQ(progress_fraction("out_time_us=N/A", 10), std::nullopt);
  EXPECT_EQ(progress_fraction("out_time_us=5000000", 0), std::nullopt);
  EXPECT_EQ(progress_fraction("frame=3", 10), std::nullopt);
}

class CommandsTest : public ConvertTest {};

TEST_F(CommandsTest, InstallFfmpegUsesHomebrewOrTheDownloadPage) {
  tidemark::testing::Stubs stubs;
  stubs.add("osascript");
  stubs.add("open");
  ConvertDeps deps = ConvertDeps::real();
  fs::path brew = home_.path() / "brew";
  // The first candidate never exists and the second not yet, so the first call finds no Homebrew
  // and opens the page.
  deps.brew_paths = {home_.path() / "none", brew};
  install(deps, ReencodeDeps{});

  ASSERT_TRUE(call("install_ffmpeg"));
  ASSERT_TRUE(stubs.wait_calls(1));
  EXPECT_EQ(stubs.calls()[0],
            (tidemark::testing::Call{"open", "https://ffmpeg.org/download.html"}));

  // An empty file is enough, since Homebrew is looked up by its presence and is not run here but
  // in the Terminal. No new install() is needed, so the lookup happens on each call.
  write_file(brew, "");
  ASSERT_TRUE(call("install_ffmpeg"));
  ASSERT_TRUE(stubs.wait_calls(2));
  std::string script = "tell application \"Terminal\" to do script \"brew install ffmpeg\"";
  EXPECT_EQ(script.size(), 62u);
  // The whole script travels as one argument after -e; its inner quotes belong to the script
  // itself and not to a shell.
  EXPECT_EQ(stubs.calls()[1], (tidemark::testing::Call{"osascript", "-e", script}));

  // osascript cannot start: the download page instead; nothing can start: the system's text.
  stubs.missing("osascript");
  ASSERT_TRUE(call("install_ffmpeg"));
  ASSERT_TRUE(stubs.wait_calls(3));
  EXPECT_EQ(stubs.calls()[2][0], "open");
  stubs.missing("open");
  auto r = call("install_ffmpeg");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
}

TEST_F(CommandsTest, PickAnswersLocalPathsOnly) {
  install(std::nullopt);
  // The three answers are an absolute path, a relative one that is dropped, and one with a byte
  // that is not valid UTF-8. JSON text has to be UTF-8, so that byte comes back as the replacement
  // character U+FFFD, three bytes long.
  shell_.queue_file_answer({"/a/b.png", "relative.png", "/c\xff.mp4"});
  auto r = call("convert_pick");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (json{"/a/b.png", "/c\xEF\xBF\xBD.mp4"}));
  // Choosing nothing is no error: the answer is an empty array, so the caller can treat both cases
  // alike.
  shell_.queue_file_answer({});
  EXPECT_EQ(*call("convert_pick"), json::array());
}

TEST_F(CommandsTest, ArgumentsAreChecked) {
  install(std::nullopt);
  // In turn: `paths` as a plain string instead of an array, a missing `format`, and options asked
  // for without arguments. Each is refused before a job starts, so the converter stays idle.
  EXPECT_FALSE(call("convert_start", {{"paths", "/a.png"}, {"format", "jpg"}}).has_value());
  EXPECT_FALSE(call("convert_start", {{"paths", json::array()}}).has_value());
  EXPECT_FALSE(call("convert_options", json::object()).has_value());
  EXPECT_FALSE(parts_.converter->running());
}

}  // namespace
}  // namespace tidemark::convert::testing
