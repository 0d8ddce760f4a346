/*
 * Checks how a library item gets its thumbnail: drawn from a clip with ffmpeg, taken from a
 * scripted qlmanage when ffmpeg cannot be found, or decoded from the data URL that a page hands to
 * save_thumb. A typical test adds an item, runs the command, then compares the answer, the item's
 * thumb field, the picture on disk and what is left in the work folders. Sources are made by
 * ffmpeg on the spot and colours are read back with libvips, so channels are held to loose bounds
 * that survive lossy coding. The closing tests call the base64 decoder and the dark-frame check
 * directly.
 */
#include "wallpaper/thumbnails.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <future>
#include <thread>

#include "core/process.h"
#include "imaging/vips_start.h"
#include "mac/probes.h"
#include "mac/stubs.h"
#include "wall_fixture.h"
#include "wallpaper/base64.h"

namespace tidemark::wallpaper {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::WallTest;
using testing::write_file;

// Channel means run from 0 to 255 for 8-bit pictures; a channel the file lacks stays 0.
struct Picture {
  int width = 0, height = 0;
  std::array<double, 3> rgb{};
};

// Width, height and mean colour of a picture file.
std::optional<Picture> look(const fs::path& path) {
  if (!imaging::vips_ready()) return std::nullopt;
  VipsImage* in = vips_image_new_from_file(path.c_str(), nullptr);
  if (!in) return std::nullopt;
  Picture p{vips_image_get_width(in), vips_image_get_height(in), {}};
  // A fourth band such as alpha is ignored, and a grey picture fills rgb[0] alone, hence the
  // second bound.
  for (int b = 0; b < 3 && b < in->Bands; ++b) {
    VipsImage* band = nullptr;
    if (vips_extract_band(in, &band, b, nullptr) == 0) {
      vips_avg(band, &p.rgb[b], nullptr);
      // The extracted band is a new object with its own reference, so it is released here, and the
      // picture itself after the loop.
      g_object_unref(band);
    }
  }
  g_object_unref(in);
  return p;
}

// Runs ffmpeg from a fixed path and not through the finder that no_ffmpeg() replaces, so a test
// can still make pictures while the code under test finds no ffmpeg.
bool ffmpeg(const std::vector<std::string>& args) {
  // -y keeps ffmpeg from stopping to ask before it overwrites a file.
  std::vector<std::string> all = {"-y", "-hide_banner", "-loglevel", "error"};
  all.insert(all.end(), args.begin(), args.end());
  auto r = core::run_process("/usr/bin/ffmpeg", all);
  return r && r->exit_code == 0;
}

// Adds folders for sources and temporary files, and a qlmanage stub that starts out missing, so
// Quick Look cannot rescue a failed ffmpeg run unless a test installs a script.
class ThumbTest : public WallTest {
 protected:
  ThumbTest() : clips_(home_.path() / "clips"), tmp_(home_.path() / "tmp") {
    fs::create_directories(clips_);
    fs::create_directories(tmp_);
    // Quick Look's private folders go here, so the test sees what is left behind.
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    stubs_.missing("qlmanage");
  }
  ~ThumbTest() override {
    // The finder is set through a free function and not through the fixture, so a test's
    // replacement would outlive it without this reset.
    set_ffmpeg_finder({});
    ::unsetenv("TMPDIR");
  }

  // A small H.264 clip from a lavfi source and filter.
  fs::path clip(const std::string& name, const std::string& source,
                const std::string& filter = "") {
    fs::path out = clips_ / name;
    std::vector<std::string> args = {"-f", "lavfi", "-i", source};
    // With no filter the -vf option is left out altogether, since it must be followed by a value.
    if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:v", "libx264", out.string()});
    EXPECT_TRUE(ffmpeg(args)) << name;
    return out;
  }
  // Makes one 320x180 frame of a single colour. Named after a source plus ".png", it becomes the
  // picture that the quick_look() script delivers for that source.
  fs::path png(const std::string& name, const std::string& colour) {
    fs::path out = clips_ / name;
    EXPECT_TRUE(ffmpeg(
        {"-f", "lavfi", "-i", "color=c=" + colour + ":s=320x180", "-frames:v", "1", out.string()}));
    return out;
  }
  // Changes the library in memory only and does not look for the file, which lets tests add
  // vanished or relative sources. The thumb field stays unset.
  void add_video(const std::string& id, const fs::path& src) {
    core::Item item;
    item.id = id;
    item.name = id;
    item.kind = "video";
    item.src = src.string();
    with_state([&](core::AppState& s) { s.library.push_back(item); });
  }
  std::optional<std::string> thumb_of(const std::string& id) {
    std::optional<std::string> t;
    // The id must be in the library, because the result of find_item is dereferenced without a
    // test.
    with_state([&](core::AppState& s) { t = core::find_item(s.library, id)->thumb; });
    return t;
  }
  fs::path thumb_path(const std::string& id) {
    return data_dir_ / "library/thumbs" / (id + ".jpg");
  }
  void no_ffmpeg() {
    // With nullopt and an empty list find_ffmpeg_in has nothing to find, so the job turns to Quick
    // Look.
    set_ffmpeg_finder([] { return mac::find_ffmpeg_in(std::nullopt, {}); });
  }
  // Files left in the thumbnail folder and the temporary folder besides the thumbnails.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    // Both folders must exist when this is called, since directory_iterator throws on a missing
    // one.
    for (auto& e : fs::directory_iterator(tmp_)) out.push_back(e.path().string());
    for (auto& e : fs::directory_iterator(data_dir_ / "library/thumbs")) {
      // A name with a leading dot counts as left behind even if it ends in .jpg, because work
      // entries in this folder are hidden, as .w1.jpg.Ab12Cd in the sweep test.
      if (e.path().extension() != ".jpg" || e.path().filename().string().starts_with(".")) {
        out.push_back(e.path().string());
      }
    }
    return out;
  }
  // Quick Look in place: copies the picture that lies beside the source (source + ".png") into
  // its output folder after `delay`.
  void quick_look(const std::string& delay = "0") {
    // $5 is the output folder and $6 the source, as in "-t -s 640 -o folder source". For clip.mov
    // the script copies clip.mov.png to folder/clip.mov.png. The sleep comes before the copy, so a
    // job can be held open while another thread acts.
    stubs_.add("qlmanage", "sleep " + delay + "\ncp \"$6.png\" \"$5/$(basename \"$6\").png\"");
  }

  fs::path clips_, tmp_;
  tidemark::testing::Stubs stubs_;
};

TEST_F(ThumbTest, FfmpegTakesTheFirstFrameThatIsNotDark) {
  // Blue for 0.2 s, red until 1.2 s, then black: the 1.5 s frame is dark, the 0.3 s one red.
  auto video = clip("late-black.mp4", "color=c=red:s=320x180:d=3:r=10",
                    "drawbox=c=blue:t=fill:enable='lt(t,0.2)',"
                    "drawbox=c=black:t=fill:enable='gte(t,1.2)'");
  add_video("w1", video);
  auto r = call("native_thumb", {{"id", "w1"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["thumb"], thumb_path("w1").string());
  EXPECT_EQ(thumb_of("w1"), thumb_path("w1").string());
  auto pic = look(thumb_path("w1"));
  ASSERT_TRUE(pic);
  // The 320x180 clip is scaled to 640 wide and the height follows: 180 * 640 / 320 = 360.
  EXPECT_EQ(pic->width, 640);
  EXPECT_EQ(pic->height, 360);
  EXPECT_GT(pic->rgb[0], 200);
  // A high blue mean would show that a frame from the first 0.2 s was taken.
  EXPECT_LT(pic->rgb[2], 60);
  // The path must reach the disk too. Entry 0 is the added video although built-in scenes stand
  // before it in memory, so the saved library leaves those out.
  EXPECT_EQ(json::parse(read_file(data_dir_ / "library.json"))[0]["thumb"],
            thumb_path("w1").string());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ThumbTest, AClipShorterThanTheSeekTimesGivesItsFirstFrame) {
  // 0.2 s at 10 frames a second is two frames, both earlier than 0.3 s, so neither of the seek
  // times yields a picture.
  add_video("w1", clip("short.mp4", "color=c=green:s=320x240:d=0.2:r=10"));
  auto r = call("native_thumb", {{"id", "w1"}});
  ASSERT_TRUE(r) << r.error();
  auto pic = look(thumb_path("w1"));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 640);
  EXPECT_EQ(pic->height, 480);
  // ffmpeg's "green" is 0x008000, a mean near 128, so the bound is lower than the 200 used for
  // red.
  EXPECT_GT(pic->rgb[1], 80);
}

TEST_F(ThumbTest, NoPictureAnswersSinMiniaturaAndLeavesNoFile) {
  auto black = clip("black.mp4", "color=c=black:s=320x180:d=2:r=10");
  auto text = clips_ / "notes.mp4";
  write_file(text, "not a video at all");
  struct Row {
    const char* what;
    const char* id;
    fs::path src;
  };
  add_video("w1", black);
  add_video("w2", text);
  add_video("w3", clips_ / "vanished.mp4");
  // A language other than English shows that "sin miniatura" is a fixed text, while the answer for
  // an unknown id at the end is translated.
  core::set_ui_language(core::Lang::Fr);
  // The built-in scene is in the library from the fixture, so it fails for want of a picture and
  // not as an unknown id.
  for (const auto& [what, id, src] :
       {Row{"all black", "w1", black}, Row{"not a video", "w2", text}, Row{"file gone", "w3", {}},
        Row{"built-in scene", "builtin-aurora", {}}}) {
    auto r = call("native_thumb", {{"id", id}});
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error(), "sin miniatura") << what;
    EXPECT_FALSE(fs::exists(thumb_path(id))) << what;
    EXPECT_FALSE(thumb_of(id)) << what;
  }
  EXPECT_TRUE(leftovers().empty());
  auto r = call("native_thumb", {{"id", "nope"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Introuvable");
}

// A src from an edited library.json is a file name to ffmpeg and nothing more: never standard
// input, a protocol or an option, also when it is relative (to the working folder).
TEST_F(ThumbTest, SourceNamesNeverChangeWhatFfmpegDoes) {
  auto red = clip("red.mp4", "color=c=red:s=320x180:d=2:r=10");
  // The copies hold a valid red clip, so a row that fails points to the way its name was read and
  // not to its content.
  for (const char* name : {"-", "http:red.mp4", "-vf.mp4"}) fs::copy_file(red, clips_ / name);
  // Relative names resolve against the working folder of the whole process. The old folder is
  // stored before the constructor body moves away, and the destructor returns to it even when an
  // ASSERT leaves the test early.
  struct Cwd {
    fs::path was = fs::current_path();
    explicit Cwd(const fs::path& to) { fs::current_path(to); }
    ~Cwd() { fs::current_path(was); }
  } in_clips(clips_);
  struct Row {
    const char* src;
    bool made;  // the file of that name exists
  };
  int n = 0;
  // No file is called concat:red.mp4, but red.mp4 does exist and ffmpeg's concat protocol would
  // open it. A thumbnail for that row would mean the name was taken as a protocol.
  for (const auto& [src, made] : {Row{"-", true}, Row{"http:red.mp4", true}, Row{"-vf.mp4", true},
                                  Row{"concat:red.mp4", false}}) {
    // A new id for each row, w1 to w4, keeps one row's thumbnail from passing as the next one's.
    std::string id = "w" + std::to_string(++n);
    add_video(id, src);
    auto r = call("native_thumb", {{"id", id}});
    EXPECT_EQ(static_cast<bool>(r), made) << src << ": " << (r ? "" : r.error());
    EXPECT_EQ(fs::exists(thumb_path(id)), made) << src;
    if (!made) continue;
    auto pic = look(thumb_path(id));
    ASSERT_TRUE(pic) << src;
    EXPECT_GT(pic->rgb[0], 200) << src;
  }
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ThumbTest, AFailedRegenerationKeepsTheOldPicture) {
  auto video = clips_ / "clip.mp4";
  // Text that ffmpeg cannot decode, with qlmanage missing as well, makes the job fail for an item
  // that already has a thumbnail.
  write_file(video, "broken");
  add_video("w1", video);
  write_file(thumb_path("w1"), "old picture");
  // add_video appends, so back() is w1.
  with_state([&](core::AppState& s) { s.library.back().thumb = thumb_path("w1").string(); });
  auto r = call("native_thumb", {{"id", "w1"}});
  ASSERT_FALSE(r);
  // A failed job must leave both the old file and the field that points to it as they were.
  EXPECT_EQ(read_file(thumb_path("w1")), "old picture");
  EXPECT_EQ(thumb_of("w1"), thumb_path("w1").string());
}

TEST_F(ThumbTest, QuickLookWhenThereIsNoFfmpeg) {
  no_ffmpeg();
  auto video = clips_ / "clip.mov";
  // The text is never decoded: the script copies the picture beside the file and does not read the
  // file itself.
  write_file(video, "a movie Quick Look can preview");
  png("clip.mov.png", "orange");
  add_video("w1", video);
  quick_look();
  auto r = call("native_thumb", {{"id", "w1"}});
  ASSERT_TRUE(r) << r.error();
  auto pic = look(thumb_path("w1"));
  ASSERT_TRUE(pic);
  // The script delivers a PNG, so this signature shows that the picture was encoded again and not
  // merely copied.
  EXPECT_EQ(read_file(thumb_path("w1")).substr(0, 3), "\xFF\xD8\xFF");  // a JPEG
  // The 320-pixel picture keeps its width here, while the ffmpeg route scales up to 640.
  EXPECT_EQ(pic->width, 320);
  EXPECT_GT(pic->rgb[0], 200);
  auto calls = stubs_.calls("qlmanage");
  ASSERT_EQ(calls.size(), 1u);
  // Indexes match the script's positional parameters: 1 to 4 are the options compared next, 5 is
  // the output folder and 6 the source.
  ASSERT_EQ(calls[0].size(), 7u);
  EXPECT_EQ((std::vector<std::string>(calls[0].begin() + 1, calls[0].begin() + 5)),
            (std::vector<std::string>{"-t", "-s", "640", "-o"}));
  // A private folder of its own in the temporary folder, gone afterwards.
  EXPECT_TRUE(fs::path(calls[0][5])
                  .filename()
                  .string()
                  .starts_with("tidemark-ql-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(fs::path(calls[0][5]).parent_path(), tmp_);
  EXPECT_EQ(calls[0][6], video.string());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ThumbTest, QuickLookFailuresAnswerSinMiniatura) {
  no_ffmpeg();
  auto video = clips_ / "clip.mov";
  write_file(video, "x");
  png("clip.mov.png", "black");
  add_video("w1", video);
  struct Row {
    const char* what;
    std::string body;
  };
  // The scripts stop at different points: no program, a picture with exit code 1, success with an
  // empty folder, a file ending in .PNG, and a proper .png that is refused for being dark.
  for (const auto& [what, body] : {
           Row{"missing", ""},
           Row{"failing", "cp \"$6.png\" \"$5/a.png\"\nexit 1"},
           Row{"no picture", "exit 0"},
           Row{"picture not png", "cp \"$6.png\" \"$5/a.PNG\""},
           Row{"dark picture", "cp \"$6.png\" \"$5/a.png\""},
       }) {
    if (body.empty())
      stubs_.missing("qlmanage");
    else
      stubs_.add("qlmanage", body);
    auto r = call("native_thumb", {{"id", "w1"}});
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error(), "sin miniatura") << what;
    EXPECT_FALSE(fs::exists(thumb_path("w1"))) << what;
    EXPECT_TRUE(leftovers().empty()) << what;
  }
  // A temporary folder that cannot be used (missing, or a file): Quick Look has nowhere to
  // write, the answer is the same and the thumbnail's work folder is gone as well.
  quick_look();
  for (const std::string& unusable : {(home_.path() / "gone").string(), video.string()}) {
    ::setenv("TMPDIR", unusable.c_str(), 1);
    auto r = call("native_thumb", {{"id", "w1"}});
    ASSERT_FALSE(r) << unusable;
    EXPECT_EQ(r.error(), "sin miniatura") << unusable;
    EXPECT_FALSE(fs::exists(thumb_path("w1"))) << unusable;
    // leftovers() reads tmp_ directly, so it does not depend on what TMPDIR holds at this moment.
    EXPECT_TRUE(leftovers().empty()) << unusable;
  }
  ::setenv("TMPDIR", tmp_.c_str(), 1);
}

TEST_F(ThumbTest, WorkFoldersLeftByAnEndedProcessAreSweptAtStart) {
  const fs::path thumbs = data_dir_ / "library/thumbs";
  fs::create_directories(thumbs / ".w1.jpg.Ab12Cd");
  // A file inside means the sweep has to remove the folder with its contents.
  write_file(thumbs / ".w1.jpg.Ab12Cd" / "frame-0.jpg", "half a picture");
  fs::create_directories(thumbs / ".w22.jpg.zzzzzz");
  write_file(thumbs / "w1.jpg", "kept");
  write_file(thumbs / ".w3.jpg.qqqqqq", "a file, not a work folder");
  fs::create_directories(thumbs / ".mine");
  // Swept names have the form dot, thumbnail name, dot, six characters, and must be folders. .mine
  // lacks the form and .w3.jpg.qqqqqq is a plain file, so both stay.
  sweep_thumb_work_folders(data_dir_);
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(thumbs)) left.push_back(e.path().filename().string());
  // directory_iterator promises no order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".mine", ".w3.jpg.qqqqqq", "w1.jpg"}));
  sweep_thumb_work_folders(data_dir_ / "nowhere");  // no thumbnail folder: nothing to do
}

TEST_F(ThumbTest, TwoJobsAtOnceKeepTheirOwnPictures) {
  no_ffmpeg();
  // The 0.3 s delay makes the two jobs overlap, so shared work files would get mixed up.
  quick_look("0.3");
  const char* colours[] = {"red", "blue"};
  for (int i = 0; i < 2; ++i) {
    auto video = clips_ / ("v" + std::to_string(i) + ".mov");
    write_file(video, "x");
    png("v" + std::to_string(i) + ".mov.png", colours[i]);
    add_video("w" + std::to_string(i), video);
  }
  // call() waits for its answer, so the jobs call native_thumb on threads of their own instead.
  auto a = std::async(std::launch::async, [&] { return native_thumb(app_, "w0"); });
  auto b = std::async(std::launch::async, [&] { return native_thumb(app_, "w1"); });
  ASSERT_TRUE(a.get());
  ASSERT_TRUE(b.get());
  auto red = look(thumb_path("w0"));
  auto blue = look(thumb_path("w1"));
  ASSERT_TRUE(red && blue);
  // Swapped pictures would show up as a low channel where a high one is expected.
  EXPECT_GT(red->rgb[0], 200);
  EXPECT_LT(red->rgb[2], 60);
  EXPECT_GT(blue->rgb[2], 200);
  EXPECT_LT(blue->rgb[0], 60);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ThumbTest, TheItemRemovedWhileTheJobRunsIsNotFound) {
  no_ffmpeg();
  quick_look("0.5");
  auto video = clips_ / "v.mov";
  write_file(video, "x");
  png("v.mov.png", "white");
  add_video("w1", video);
  auto job = std::async(std::launch::async, [&] { return native_thumb(app_, "w1"); });
  // Once qlmanage has been called, the job has found its item and sits in the 0.5 s delay.
  // Removing the item before that would only test an unknown id.
  ASSERT_TRUE(stubs_.wait_calls(1));
  with_state([](core::AppState& s) { s.library.pop_back(); });
  auto r = job.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not found");
  EXPECT_TRUE(fs::exists(thumb_path("w1")));  // the picture stays on disk
}

TEST_F(ThumbTest, AThumbnailFolderThatCannotBeWrittenIsReported) {
  // A file in place of the folder makes the write fail whatever rights the user has, where a
  // read-only folder would not stop root.
  fs::remove_all(data_dir_ / "library/thumbs");
  write_file(data_dir_ / "library/thumbs", "a file where the folder should be");
  add_video("w1", clip("c.mp4", "color=c=red:s=160x90:d=1:r=10"));
  auto r = call("native_thumb", {{"id", "w1"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("os error"), std::string::npos) << r.error();
  // AAAA is valid base64 for three bytes, so the command gets past decoding and fails at the
  // write.
  auto s = call("save_thumb", {{"id", "w1"}, {"data", "data:image/jpeg;base64,AAAA"}});
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("os error"), std::string::npos) << s.error();
  EXPECT_FALSE(thumb_of("w1"));
}

TEST_F(ThumbTest, SaveThumbStoresWhatThePageDrew) {
  // v.mp4 is never created: save_thumb stores the bytes it is sent and does not need the source.
  add_video("w1", clips_ / "v.mp4");
  auto r = call("save_thumb", {{"id", "w1"}, {"data", "data:image/jpeg;base64,/9j/4AAQ"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["thumb"], thumb_path("w1").string());
  // Eight base64 characters give six bytes. The length is spelled out because a plain C string
  // would end at the zero byte.
  EXPECT_EQ(read_file(thumb_path("w1")), std::string("\xFF\xD8\xFF\xE0\x00\x10", 6));
  // Without a comma the whole text is the picture; a second picture replaces the first.
  r = call("save_thumb", {{"id", "w1"}, {"data", "aGk="}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["thumb"], thumb_path("w1").string());
  // "hi" is no image, yet it is stored: decoding is the test that the data has to pass.
  EXPECT_EQ(read_file(thumb_path("w1")), "hi");
  EXPECT_EQ(json::parse(read_file(data_dir_ / "library.json"))[0]["thumb"],
            thumb_path("w1").string());
}

TEST_F(ThumbTest, SaveThumbWritesNothingForBadDataOrUnknownIds) {
  add_video("w1", clips_ / "v.mp4");
  write_file(thumb_path("w1"), "old");
  // The rows break the encoding by missing padding, stray bits, a space, padding inside or alone,
  // and a newline. In the last one, cutting at the first comma leaves another comma in the data,
  // which is refused.
  for (const char* data : {"data:image/jpeg;base64,aGk", "data:,aGl=", "data:,aG k=", "data:,a=Gk",
                           "data:,aGk=aGk=", "data:,aGk\n", "data:,====", "data:,aGk=,"}) {
    auto r = call("save_thumb", {{"id", "w1"}, {"data", data}});
    EXPECT_FALSE(r) << data;
    EXPECT_EQ(read_file(thumb_path("w1")), "old") << data;
  }
  EXPECT_FALSE(thumb_of("w1"));
  core::set_ui_language(core::Lang::Es);
  // The data is good here, so the refusal comes from the id.
  auto r = call("save_thumb", {{"id", "w9"}, {"data", "aGk="}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No existe");
  EXPECT_FALSE(fs::exists(thumb_path("w9")));
}

TEST(Base64, StrictCanonicalDecoding) {
  struct Row {
    const char* in;
    std::optional<std::string> out;
  };
  // Z is 25 and g is 32, so Zg== holds the bits 011001 100000: the first eight make "f" and the
  // last four are zero. In Zh== the h is 33 and leaves 0001 in those four. A lenient decoder would
  // read both as "f"; the strict one takes the first alone.
  for (const auto& [in, out] : {
           Row{"", ""},
           Row{"Zg==", "f"},
           Row{"Zm8=", "fo"},
           Row{"Zm9v", "foo"},
           Row{"Zm9vYg==", "foob"},
           Row{"Zm9vYmE=", "fooba"},
           Row{"Zm9vYmFy", "foobar"},
           Row{"+/+/", "\xfb\xff\xbf"},
           Row{"Zh==", std::nullopt},  // stray bits
           Row{"Zm9=", std::nullopt},  // stray bits
           Row{"Zg", std::nullopt},    // padding missing
           Row{"Zg=", std::nullopt},   // length
           Row{"Z===", std::nullopt},  // too much padding
           Row{"Zg=a", std::nullopt},  // padding inside
           Row{"Zg==Zg==", std::nullopt},
           Row{"Zm9v-_8=", std::nullopt},  // URL alphabet
           Row{"Zm9 v", std::nullopt},
       }) {
    auto r = decode_base64_strict(in);
    if (out) {
      ASSERT_TRUE(r) << in << ": " << r.error();
      EXPECT_EQ(*r, *out) << in;
    } else {
      EXPECT_FALSE(r) << in;
      // error() may be read only on a failed result, and EXPECT_FALSE does not stop the test when
      // decoding succeeds.
      if (!r) {
        EXPECT_FALSE(r.error().empty());
      }
    }
  }
}

TEST(DarkFrames, AverageGreyBelowTen) {
  testing::TempDir dir;
  struct Row {
    const char* colour;
    bool dark;
  };
  // A grey of 10 (0x0a) is not dark and a grey of 7 is, so the limit itself lies on the bright
  // side. A red of 48 with no green or blue is still bright enough.
  for (auto [colour, dark] : {Row{"black", true}, Row{"0x0a0a0a", false}, Row{"0x070707", true},
                              Row{"white", false}, Row{"0x300000", false}}) {
    auto p = dir.path() / (std::string(colour) + ".png");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", std::string("color=c=") + colour + ":s=64x36",
                        "-frames:v", "1", p.string()}));
    EXPECT_EQ(frame_is_dark(p), dark) << colour;
  }
  write_file(dir.path() / "junk.jpg", "junk");
  // An unreadable or missing picture counts as dark, so a caller that skips dark frames skips
  // these too without a check of its own.
  EXPECT_TRUE(frame_is_dark(dir.path() / "junk.jpg"));
  EXPECT_TRUE(frame_is_dark(dir.path() / "missing.jpg"));
}

}  // namespace
}  // namespace tidemark::wallpaper
