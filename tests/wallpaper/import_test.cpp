/*
 * Covers the way from a picked path to a library item: the id, the display name, the copy into the
 * library folder, the saved library.json and the messages for what was refused. The first tests
 * call the naming functions directly; the others send import_paths or pick_files and look at the
 * answer, the files and the recorded toasts. One rule runs through them: if at least one path is
 * imported the call succeeds and refusals go out in a single toast, otherwise the refusals are the
 * error and no toast is sent. Hostile or odd sources such as links, pipes and unreadable files
 * must neither block the import nor leave remains.
 */
#include "wallpaper/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "wall_fixture.h"

namespace tidemark::wallpaper {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::WallTest;
using testing::write_file;

TEST(ImportIds, ClockAndCounter) {
  // An id is w, the clock in hex and the counter in three hex digits: 1.7e18 ns is
  // 17979cfe362a0000, and counter 5 gives 005.
  unsigned __int128 nanos = static_cast<unsigned __int128>(1'700'000'000ULL) * 1'000'000'000ULL;
  EXPECT_EQ(make_import_id(nanos, 5), "w17979cfe362a0000005");
  // The counter wraps at 4096, so 4096 + 0xabc is written abc. The clock is not padded, hence the
  // single 0.
  EXPECT_EQ(make_import_id(0, 4096 + 0xabc), "w0abc");
  // Two ids taken at once differ even if the clock has not moved, thanks to the counter. The
  // length is 1 + 16 + 3, since present times in nanoseconds take 16 hex digits.
  auto a = next_import_id(), b = next_import_id();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 20u);
}

TEST(ImportNames, FromThePath) {
  struct Row {
    const char* path;
    const char* name;
  };
  // The last extension goes, even one like .city that is no media type; underscores, hyphens and
  // dots become spaces, runs of space shrink to one, and the first letter is raised, which turns ß
  // into SS. If nothing is left the name is Fondo. Each byte that is not UTF-8 becomes one U+FFFD,
  // and braces pass through untouched.
  for (auto [path, name] : {
           Row{"/x/My_Holiday-clip.MP4", "My Holiday clip"},
           Row{"/x/clip.final.mp4", "Clip final"},
           Row{"/x/my-scene", "My scene"},
           Row{"/x/night.city", "Night"},
           Row{"/x/___.mp4", "Fondo"},
           Row{"/x/ébauche.png", "Ébauche"},
           Row{"/x/ßig.png", "SSig"},
           Row{"/x/.hidden", "Hidden"},
           Row{"/x/  spaced\u00a0 out  .png", "Spaced out"},
           Row{"/", "Fondo"},
           Row{"/x/..", "Fondo"},
           Row{"/x/scene/", "Scene"},
           Row{"/x/bad\xff\xfename.png", "Bad\uFFFD\uFFFDname"},
           Row{"/x/{}{ext}.png", "{}{ext}"},
       }) {
    EXPECT_EQ(display_name_from_path(path), name) << path;
  }
  // The extension keeps its case here, so whoever compares it must lower it first. A leading dot
  // marks a hidden file and does not start an extension.
  EXPECT_EQ(path_extension("/x/a.b.MP4"), "MP4");
  EXPECT_EQ(path_extension("/x/.bashrc"), "");
  EXPECT_EQ(path_extension("/x/noext"), "");
}

class ImportTest : public WallTest {
 protected:
  ImportTest() : source_(home_.path() / "picked") {
    fs::create_directories(source_);
    // Takes the place of the re-encoder and just notes the ids, so the tests can see which items
    // were sent to it without encoding anything.
    app_.hooks.request_reencode = [this](core::App&, const std::string& id) {
      reencoded_.push_back(id);
    };
  }

  fs::path put(const std::string& name, const std::string& content) {
    write_file(source_ / name, content);
    return source_ / name;
  }

  std::vector<std::string> library_ids() {
    std::vector<std::string> out;
    with_state([&](core::AppState& s) {
      for (const auto& item : s.library) {
        // Built-in scenes are in the same list; without them the result is the imported items in
        // library order.
        if (!item.builtin) out.push_back(item.id);
      }
    });
    return out;
  }

  fs::path source_;
  std::vector<std::string> reencoded_;
};

TEST_F(ImportTest, EachKindIsCopiedIntoTheLibrary) {
  auto video = put("My_Holiday-clip.MP4", "video-bytes");
  auto image = put("photo.PNG", "png");
  auto page = put("scene.htm", "<html></html>");
  write_file(source_ / "my-scene" / "index.html", "<p>hi</p>");
  write_file(source_ / "my-scene" / "js" / "a.js", "12345");

  // One path of each kind in a single call; the answer lists the items in the same order, which
  // the indexes below rely on.
  auto r = call("import_paths", {{"paths", {video, image, page, source_ / "my-scene"}}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 4u);
  const json& v = (*r)[0];
  EXPECT_EQ(v["kind"], "video");
  EXPECT_EQ(v["name"], "My Holiday clip");
  EXPECT_TRUE(v["thumb"].is_null());
  // The size in bytes of the text video-bytes.
  EXPECT_EQ(v["size"], 11);
  EXPECT_EQ(v["builtin"], false);
  EXPECT_GT(v["added"].get<uint64_t>(), 1'700'000'000u);
  fs::path vsrc = v["src"].get<std::string>();
  // The stored file is named after the id, not the source, and its extension is lowered from .MP4.
  EXPECT_EQ(vsrc, data_dir_ / "library" / (v["id"].get<std::string>() + ".mp4"));
  EXPECT_EQ(read_file(vsrc), "video-bytes");

  const json& i = (*r)[1];
  EXPECT_EQ(i["kind"], "image");
  // An image serves as its own thumbnail, so src and thumb are one file; removal has to cope with
  // that.
  EXPECT_EQ(i["thumb"], i["src"]);
  EXPECT_TRUE(i["src"].get<std::string>().ends_with(".png"));

  // A scene page alone gets a folder of its own, so that it reaches no other item.
  const json& p = (*r)[2];
  EXPECT_EQ(p["kind"], "scene");
  fs::path page_folder = data_dir_ / "library" / p["id"].get<std::string>();
  EXPECT_EQ(p["src"], (page_folder / "index.html").string());
  EXPECT_EQ(read_file(page_folder / "index.html"), "<html></html>");
  // The folder holds index.html and nothing else: the page was renamed from scene.htm, and its
  // neighbours in the picked folder did not come along.
  EXPECT_EQ(std::distance(fs::directory_iterator(page_folder), fs::directory_iterator()), 1);

  const json& s = (*r)[3];
  EXPECT_EQ(s["kind"], "scene");
  EXPECT_EQ(s["name"], "My scene");
  // The sum over the folder: 9 bytes of index.html and 5 of js/a.js.
  EXPECT_EQ(s["size"], 14);
  fs::path folder = data_dir_ / "library" / s["id"].get<std::string>();
  EXPECT_EQ(s["src"], (folder / "index.html").string());
  EXPECT_EQ(read_file(folder / "js" / "a.js"), "12345");

  // In the library in import order, saved, and only the video goes to the re-encoder.
  auto ids = library_ids();
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], v["id"]);
  EXPECT_EQ(ids[3], s["id"]);
  auto saved = json::parse(read_file(data_dir_ / "library.json"));
  EXPECT_EQ(saved.size(), 4u);
  EXPECT_EQ(reencoded_, (std::vector<std::string>{v["id"].get<std::string>()}));
  EXPECT_TRUE(events_named("farrow:toast").empty());
}

TEST_F(ImportTest, RefusedFilesAloneAnswerTheirMessages) {
  auto mkv = put("movie.mkv", "x");
  auto txt = put("notes.TXT", "x");
  auto bare = put("README", "x");
  auto r = call("import_paths", {{"paths", {mkv, txt, bare}}});
  ASSERT_FALSE(r);
  // One line for each refused path, in the order given. README has no extension, so the text shows
  // a bare dot, and .TXT is reported in lower case.
  EXPECT_EQ(r.error(),
            "“Movie”: .mkv can't be played with hardware acceleration. Convert it to MP4 "
            "(H.264/H.265) or WebM.\n"
            "“Notes”: .txt format not supported\n"
            "“README”: . format not supported");
  EXPECT_TRUE(events_named("farrow:toast").empty());
  EXPECT_TRUE(library_ids().empty());
  // Saved even though nothing was added.
  EXPECT_TRUE(fs::exists(data_dir_ / "library.json"));
}

TEST_F(ImportTest, MixedImportSendsOneToastForTheRefused) {
  core::set_ui_language(core::Lang::Es);
  fs::create_directories(source_ / "empty-scene");
  auto video = put("clip.webm", "v");
  auto r = call(
      "import_paths",
      {{"paths",
        {(source_ / "empty-scene").string(), video.string(), (source_ / "missing.mp4").string()}}});
  // The one good path decides that the call succeeds, although the paths before and after it were
  // refused.
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["name"], "Clip");
  auto toasts = events_named("farrow:toast");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].target, "main");
  // The scene message follows the interface language, while the text for the missing file is the
  // system's own and stays as it is.
  EXPECT_EQ(toasts[0].payload.get<std::string>(),
            "“Empty scene”: la carpeta de una escena debe tener un index.html\n"
            "No such file or directory");
}

TEST_F(ImportTest, TheSameFileTwiceGivesTwoItems) {
  auto image = put("a.jpg", "jpg");
  auto r = call("import_paths", {{"paths", {image, image}}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  // The copies are named by id, so a repeated path does not overwrite the first copy, and either
  // item can be removed without harming the other.
  EXPECT_NE((*r)[0]["id"], (*r)[1]["id"]);
  EXPECT_NE((*r)[0]["src"], (*r)[1]["src"]);
  EXPECT_TRUE(fs::exists((*r)[1]["src"].get<std::string>()));
}

TEST_F(ImportTest, SceneFolderNeverFollowsLinksOutOfIt) {
  fs::path outside = home_.path() / "secret";
  write_file(outside / "key.txt", "do not copy");
  // The scene mixes links that lead out, one that stays inside, one that points back to its own
  // root and a pipe. Entering the link called loop would make the walk go round without end.
  fs::path scene = source_ / "linked";
  write_file(scene / "index.html", "<p></p>");
  write_file(scene / "inner" / "b.js", "inner");
  fs::create_symlink(outside / "key.txt", scene / "key.txt");
  fs::create_symlink(outside, scene / "secret-dir");
  fs::create_symlink("/etc/hostname", scene / "host");
  fs::create_symlink(scene / "inner" / "b.js", scene / "alias.js");  // inside: copied
  fs::create_symlink(scene, scene / "inner" / "loop");               // back up: not entered
  ASSERT_EQ(::mkfifo((scene / "pipe").c_str(), 0600), 0);            // would block a copy

  auto r = call("import_paths", {{"paths", {scene}}});
  ASSERT_TRUE(r) << r.error();
  fs::path copy = fs::path((*r)[0]["src"].get<std::string>()).parent_path();
  EXPECT_FALSE(fs::exists(copy / "key.txt"));
  EXPECT_FALSE(fs::exists(copy / "secret-dir"));
  EXPECT_FALSE(fs::exists(copy / "host"));
  EXPECT_FALSE(fs::exists(copy / "pipe"));
  EXPECT_FALSE(fs::exists(copy / "inner" / "loop"));
  EXPECT_EQ(read_file(copy / "alias.js"), "inner");
  // The alias arrives as a file with the content of b.js. Copied as a link, it would still point
  // into the picked folder and break when that goes away.
  EXPECT_FALSE(fs::is_symlink(copy / "alias.js"));
  // index.html has 7 bytes, b.js 5, and alias.js counts its 5 again because it is now a file of
  // its own.
  EXPECT_EQ((*r)[0]["size"], 7 + 5 + 5);
  // The user is told what was left out.
  auto toasts = events_named("farrow:toast");
  ASSERT_EQ(toasts.size(), 1u);
  // The names are relative to the scene folder and sorted, which the test needs because a
  // directory is read in no fixed order.
  EXPECT_EQ(toasts[0].payload.get<std::string>(),
            "“Linked”: left out (links leading out of the folder, or not a file or folder): host, "
            "inner/loop, key.txt, pipe, secret-dir");
}

TEST_F(ImportTest, LongListsNameTheFirstFewThenACount) {
  // 10,000 missing paths: one short error.
  std::vector<std::string> missing;
  for (int i = 0; i < 10'000; ++i)
    missing.push_back((source_ / ("gone" + std::to_string(i) + ".mp4")).string());
  auto r = call("import_paths", {{"paths", missing}});
  ASSERT_FALSE(r);
  // Five messages are written out and the rest counted: 10,000 - 5 = 9995.
  EXPECT_EQ(r.error(),
            "No such file or directory\nNo such file or directory\nNo such file or directory\n"
            "No such file or directory\nNo such file or directory\n…and 9995 more");

  // A scene folder with many special files, in Spanish.
  core::set_ui_language(core::Lang::Es);
  fs::path scene = source_ / "pipes";
  write_file(scene / "index.html", "<p></p>");
  // Eight pipes are left out: p0 to p4 are named and the other three counted.
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(::mkfifo((scene / ("p" + std::to_string(i))).c_str(), 0600), 0);
  r = call("import_paths", {{"paths", {scene}}});
  ASSERT_TRUE(r) << r.error();
  auto toasts = events_named("farrow:toast");
  // Exactly one toast also proves that the failed call above sent none.
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].payload.get<std::string>(),
            "“Pipes”: se omitieron (enlaces que salen de la carpeta, o ni archivo ni carpeta): p0, "
            "p1, p2, p3, p4, …y 3 más");
}

TEST_F(ImportTest, PickingTheDataFolderDoesNotCopyTheLibraryIntoItself) {
  // The index.html makes the data folder pass as a scene. Its copy then lands in library, which is
  // inside the folder being copied.
  write_file(data_dir_ / "index.html", "<p></p>");
  write_file(data_dir_ / "library" / "old.png", "png");
  auto r = call("import_paths", {{"paths", {data_dir_}}});
  ASSERT_TRUE(r) << r.error();
  fs::path copy = fs::path((*r)[0]["src"].get<std::string>()).parent_path();
  EXPECT_TRUE(fs::exists(copy / "library" / "old.png"));
  // The copy takes the old library files but must skip its own new folder, or each level copied
  // would hold another one to copy.
  EXPECT_FALSE(fs::exists(copy / "library" / copy.filename()));
}

TEST_F(ImportTest, PickFilesUsesTheDialogAndCancelChangesNothing) {
  // An empty answer stands for a cancelled dialog. It gives an empty list, not an error, and
  // unlike a refused import it does not write library.json.
  shell_.queue_file_answer({});
  auto r = call("pick_files", {{"folder", false}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, json::array());
  EXPECT_FALSE(fs::exists(data_dir_ / "library.json"));

  auto image = put("pic.gif", "gif");
  // The empty and the relative path are dropped without failing the call; the absolute one is
  // imported.
  shell_.queue_file_answer({"", "relative/x.gif", image.string()});
  r = call("pick_files", {{"folder", false}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["kind"], "image");

  write_file(source_ / "dir-scene" / "index.html", "x");
  shell_.queue_file_answer({(source_ / "dir-scene").string()});
  r = call("pick_files", {{"folder", true}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["name"], "Dir scene");
}

TEST_F(ImportTest, UnreadableSourceReportsTheSystemText) {
  // Permission bits do not stop root, so the import would succeed and the check below would fail
  // for no good reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  auto video = put("locked.mp4", "v");
  fs::permissions(video, fs::perms::none);
  auto r = call("import_paths", {{"paths", {video}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Permission denied");
}

}  // namespace
}  // namespace tidemark::wallpaper

namespace tidemark::wallpaper {
namespace {

class ImportSpecialFiles : public testing::WallTest {};

TEST_F(ImportSpecialFiles, APipeWithAVideoNameIsRefusedWithoutBlocking) {
  auto pipe = home_.path() / "stream.mp4";
  // Nobody writes to this pipe, so opening it for reading in the usual way would wait forever; the
  // file type has to be found out without such an open.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto r = call("import_paths", {{"paths", {pipe}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the source path is not a regular file");
}

TEST_F(ImportSpecialFiles, ASourceWhoseReadFailsLeavesNothingInTheLibrary) {
  // Opened as a regular file, /proc/self/mem fails its first read ("Input/output error").
  auto link = [&](const std::string& name) {
    auto p = home_.path() / name;
    fs::create_symlink("/proc/self/mem", p);
    return p.string();
  };
  auto scene = home_.path() / "scene";
  fs::create_directories(scene / "locked");
  write_file(scene / "index.html", "<p>");
  write_file(scene / "locked" / "a.png", "p");
  const bool root = ::geteuid() == 0;
  // With this folder closed, the walk fails partway, when index.html may already have been copied.
  // Root could still enter it, so the case is left out there.
  if (!root) fs::permissions(scene / "locked", fs::perms::none);
  auto listing = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(data_dir_ / "library"))
      out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Compares against the listing from before rather than an empty one, so anything the fixture put
  // in the library does not matter. It is recursive to catch a half-written file in a subfolder
  // too.
  const auto was = listing();
  std::vector<std::string> sources = {link("x.png"), link("y.mp4"), link("z.html")};
  if (!root) sources.push_back(scene.string());
  for (const auto& source : sources) {
    auto r = call("import_paths", {{"paths", {source}}});
    ASSERT_FALSE(r) << source;
    EXPECT_EQ(listing(), was) << source;
  }
  // Gives the owner access again, without which the folder could not be listed and emptied.
  fs::permissions(scene / "locked", fs::perms::owner_all);
  with_state([](core::AppState& s) {
    for (const auto& item : s.library) EXPECT_TRUE(item.builtin) << item.id;
  });
}

TEST_F(ImportSpecialFiles, AScenePageThatCannotBeCopiedLeavesNoFolder) {
  auto pipe = home_.path() / "scene.html";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The top level is enough here, because a scene page gets a folder directly under library; an
  // empty one left behind would show up.
  auto before = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(data_dir_ / "library")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  };
  auto was = before();
  auto r = call("import_paths", {{"paths", {pipe}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the source path is not a regular file");
  EXPECT_EQ(before(), was);
}

}  // namespace
}  // namespace tidemark::wallpaper

namespace tidemark::wallpaper {
namespace {

class ImportMessages : public testing::WallTest {};

TEST_F(ImportMessages, PlaceholdersInsideAFileNameStayAsWritten) {
  // The file name contains brace marks like those of a message template. If it were put in first
  // and the other values filled in afterwards, {ext} would turn into .doc.
  auto odd = home_.path() / "{ext} and {}.doc";
  testing::write_file(odd, "x");
  auto r = call("import_paths", {{"paths", {odd}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "“{ext} and {}”: .doc format not supported");
}

}  // namespace
}  // namespace tidemark::wallpaper
