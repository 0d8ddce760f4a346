// What files are, what batches are, and which formats they are offered.
#include "convert/formats.h"

#include "convert/naming.h"
#include "convert_fixture.h"

namespace tidemark::convert::testing {
namespace {

// The kind comes from the text of the path alone; none of these files needs to exist.
TEST(MediaKind, ByLowerCasedExtension) {
  struct Case {
    const char* path;
    const char* kind;
  };
  // A name that only starts with a dot has no extension, a trailing dot gives an empty one, and a
  // dot in a folder name does not count. Of several extensions the last decides, so .tar.gz is
  // looked up as gz.
  for (auto c : std::vector<Case>{{"/x/clip.MP4", "video"},
                                  {"/x/photo.JpEg", "image"},
                                  {"/x/song.aif", "audio"},
                                  {"/x/archive.tar.gz", "none"},
                                  {"/x/.jpg", "none"},
                                  {"/x/name.", "none"},
                                  {"/x/noext", "none"},
                                  {"/x/a.b/file", "none"},
                                  {"/x/icon.ICO", "image"},
                                  {"/x/t.ts", "video"}}) {
    EXPECT_EQ(media_kind(c.path), c.kind) << c.path;
  }
  EXPECT_EQ(lower_extension("/x/IMAGE.ÉPS"), "éps");  // full Unicode lower-casing
  // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, written as EF BF BD.
  EXPECT_EQ(lower_extension("/x/bad.\xff"), "\xEF\xBF\xBD");
}

// Installs the commands with an ffmpeg lookup that finds nothing, so the answers do not depend on
// the machine.
class OptionsTest : public ConvertTest {
 protected:
  OptionsTest() { install(std::nullopt); }
  // Creates a one-byte file and returns its path. The content is no real media, which shows that
  // the options go by name.
  std::string file(const std::string& name) {
    fs::path p = home_.path() / "in" / name;
    write_file(p, "x");
    return p.string();
  }
};

TEST_F(OptionsTest, BatchKindsCountsAndNames) {
  // A folder with a video's extension, to show that only files are counted.
  fs::path folder = home_.path() / "folder.mp4";
  fs::create_directories(folder);
  struct Case {
    std::vector<std::string> paths;
    std::string kind;
    size_t count;
    std::string name;
    size_t formats;
  };
  // The name is that of the first path that is a file, even one of no known kind: a.txt gives the
  // name while b.jpg gives kind and count. A missing path is passed over entirely. Video with
  // sound counts as audio, since sound can be taken from both; a picture beside either makes the
  // batch mixed, with no formats on offer.
  std::vector<Case> cases = {
      {{}, "none", 0, "", 0},
      {{folder.string()}, "none", 0, "", 0},
      {{file("a.txt"), file("b.jpg")}, "image", 1, "a.txt", 6},
      {{home_.path().string() + "/missing.jpg", file("c.png")}, "image", 1, "c.png", 6},
      {{file("a.mp4"), file("b.mp3")}, "audio", 2, "a.mp4", 6},
      {{file("a.png"), file("b.mov")}, "mixed", 2, "a.png", 0},
      {{file("a.mp4"), file("b.mp3"), file("c.gif")}, "mixed", 3, "a.mp4", 0},
      {{file("x.txt")}, "none", 0, "x.txt", 0},
  };
  for (const auto& c : cases) {
    auto r = call("convert_options", {{"paths", c.paths}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)["kind"], c.kind);
    EXPECT_EQ((*r)["count"], c.count);
    EXPECT_EQ((*r)["name"], c.name);
    EXPECT_EQ((*r)["formats"].size(), c.formats);
    std::vector<std::string> keys;
    for (auto& [k, v] : r->items()) keys.push_back(k);
    // The order of the keys is checked too, so the object has to keep insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "count", "name", "formats", "needsFfmpeg"}));
  }
}

TEST_F(OptionsTest, LinksToFilesCountAndBadNamesAreReplaced) {
  fs::path target = file("real.webm");
  // The name holds a byte that is not valid UTF-8; it must still find the file, and be replaced
  // only in the answer.
  fs::path link = home_.path() / "in" / "link\xff.webm";
  fs::create_symlink(target, link);
  auto r = call("convert_options", {{"paths", {link.string()}}});
  EXPECT_EQ((*r)["kind"], "video");
  EXPECT_EQ((*r)["name"], "link\xEF\xBF\xBD.webm");
}

TEST(Options, FfmpegIsLookedForOnlyForVideoAndSound) {
  TempDir dir;
  auto make = [&](const char* n) {
    write_file(dir.path() / n, "x");
    return (dir.path() / n).string();
  };
  // Counts the calls, because the point is when the lookup happens and not just what it returns.
  int lookups = 0;
  FfmpegLookup none = [&] {
    ++lookups;
    return std::optional<fs::path>();
  };
  auto videos = convert_options({make("a.mp4"), make("b.mov"), make("c.mkv")}, none);
  EXPECT_EQ(videos["kind"], "video");
  EXPECT_EQ(videos["formats"].size(), 6u);
  EXPECT_EQ(videos["needsFfmpeg"], true);
  // One lookup for the whole batch, not one per video.
  EXPECT_EQ(lookups, 1);
  auto images = convert_options({make("a.png"), make("b.jpg")}, none);
  EXPECT_EQ(images["needsFfmpeg"], false);
  // Still one: a batch of pictures does not ask at all.
  EXPECT_EQ(lookups, 1);
  FfmpegLookup found = [] { return std::optional<fs::path>("/usr/bin/ffmpeg"); };
  EXPECT_EQ(convert_options({make("s.flac")}, found)["needsFfmpeg"], false);
}

TEST(Options, TablesInEachLanguage) {
  // The language is a global setting read when the table is requested, so the same call gives
  // other texts after a change. It is set to English again below, before the remaining checks and
  // later tests.
  core::set_ui_language(core::Lang::Fr);
  auto video = formats_for("video");
  ASSERT_EQ(video.size(), 6u);
  EXPECT_EQ(json(video[1]),
            (json{{"id", "small"}, {"label", "Léger"}, {"hint", "720p, plus léger"}}));
  EXPECT_EQ(video[0].hint, "Compatible");
  core::set_ui_language(core::Lang::Es);
  EXPECT_EQ(formats_for("video")[1].label, "Ligero");
  EXPECT_EQ(formats_for("image")[5].hint, "Mitad de tamaño");
  core::set_ui_language(core::Lang::En);
  std::vector<std::string> ids;
  for (auto& f : formats_for("audio")) ids.push_back(f.id);
  // Ids stay the same in all languages; their order is the order of the offer.
  EXPECT_EQ(ids, (std::vector<std::string>{"mp3", "m4a", "wav", "flac", "ogg", "opus"}));
  ids.clear();
  for (auto& f : formats_for("image")) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"jpg", "png", "webp", "ico", "bmp", "half"}));
  EXPECT_TRUE(formats_for("mixed").empty());
}

TEST(Naming, CollisionsGetNumbers) {
  TempDir dir;
  fs::path src = dir.path() / "clip.mov";
  write_file(src, "x");
  EXPECT_EQ(unique_output_path(src, "mp4", ""), dir.path() / "clip.mp4");
  write_file(dir.path() / "clip.mp4", "x");
  // The taken name itself counts as the first, so numbering starts at 2.
  EXPECT_EQ(unique_output_path(src, "mp4", ""), dir.path() / "clip (2).mp4");
  write_file(dir.path() / "clip (2).mp4", "x");
  EXPECT_EQ(unique_output_path(src, "mp4", ""), dir.path() / "clip (3).mp4");
  fs::path photo = dir.path() / "photo.png";
  // The suffix joins the stem before the collision check, so a number comes after it: photo
  // (mitad) (2).png.
  EXPECT_EQ(unique_output_path(photo, "png", " (mitad)"), dir.path() / "photo (mitad).png");
  write_file(dir.path() / "photo (mitad).png", "x");
  EXPECT_EQ(unique_output_path(photo, "png", " (mitad)"), dir.path() / "photo (mitad) (2).png");
  // Only the last extension is replaced, and a leading dot belongs to the stem.
  EXPECT_EQ(unique_output_path(dir.path() / "a.b.mov", "mp4", ""), dir.path() / "a.b.mp4");
  EXPECT_EQ(unique_output_path(dir.path() / ".hidden", "png", ""), dir.path() / ".hidden.png");
  // A bare file name has no folder, so the result is placed in the current one.
  EXPECT_EQ(unique_output_path("clip.mov", "mp4", ""), fs::path(".") / "clip.mp4");
  // A link that leads nowhere is taken too: writing through it would land elsewhere.
  fs::create_symlink(dir.path() / "elsewhere.jpg", dir.path() / "pic.jpg");
  // An existence check that follows links reports a dangling link as absent, so the link itself
  // has to be looked at.
  EXPECT_EQ(unique_output_path(dir.path() / "pic.png", "jpg", ""), dir.path() / "pic (2).jpg");
}

}  // namespace
}  // namespace tidemark::convert::testing
