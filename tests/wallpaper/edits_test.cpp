/*
 * Exercises the commands that change an existing library item: remove_item, rename_item and
 * toggle_favorite. Each test puts items straight into the state, sends a command by name, then
 * compares its answer with the state in memory, the stored JSON files and the files on disk.
 * Removal gets the most cases, since it deletes files named by the item itself and also has to
 * clear displays and assignments that show it. The fixture base supplies the temporary folders,
 * the fake shell and the recorded events.
 */
#include "wallpaper/edits.h"

#include <gtest/gtest.h>

#include "core/language.h"
#include "wall_fixture.h"

namespace tidemark::wallpaper {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::WallTest;
using testing::write_file;

class EditsTest : public WallTest {
 protected:
  fs::path library() { return data_dir_ / "library"; }

  // Adds an imported item to the library (its files are the test's business).
  core::Item add(const std::string& id, const std::string& kind, const fs::path& src,
                 std::optional<fs::path> thumb = std::nullopt) {
    // Pushes the item past the import code, so a test can give it any src or thumb, including
    // paths that do not exist or lie outside the library.
    core::Item item;
    item.id = id;
    item.name = "Item " + id;
    item.kind = kind;
    item.src = src.string();
    if (thumb) item.thumb = thumb->string();
    item.added = 1700000000;
    with_state([&](core::AppState& s) { s.library.push_back(item); });
    return item;
  }
  bool in_library(const std::string& id) {
    bool found = false;
    // The answer is carried out through a captured variable, because the state is reached inside
    // the callback.
    with_state([&](core::AppState& s) { found = core::find_item(s.library, id).has_value(); });
    return found;
  }
  json stored_library() { return json::parse(read_file(data_dir_ / "library.json")); }
  json stored_config() { return json::parse(read_file(data_dir_ / "config.json")); }
};

TEST_F(EditsTest, RemovingAnItemShownOnTwoDisplaysClearsBoth) {
  set_displays({{0, 0, 1920, 1080, 1.0}, {1920, 0, 1920, 1080, 1.0}, {3840, 0, 1920, 1080, 1.0}});
  auto clip = library() / "w1.mp4";
  write_file(clip, "video");
  add("w1", "video", clip);
  // Displays 0 and 2 get the item to be removed and display 1 a different one, so clearing too
  // much shows up as well as clearing too little.
  ASSERT_TRUE(call("set_wallpaper", {{"monitor", 0}, {"id", "w1"}}));
  ASSERT_TRUE(call("set_wallpaper", {{"monitor", 1}, {"id", "builtin-seda"}}));
  ASSERT_TRUE(call("set_wallpaper", {{"monitor", 2}, {"id", "w1"}}));
  // A key that does not read as a display stays.
  with_state([](core::AppState& s) { s.config.assignments["x1"] = "w1"; });
  // Setting the wallpapers may have recorded events; from here on the list holds what the removal
  // itself sends.
  events_.clear_recorded();

  auto r = call("remove_item", {{"id", "w1"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_FALSE(in_library("w1"));
  EXPECT_FALSE(fs::exists(clip));
  EXPECT_FALSE(shell_.has_window("wall-0"));
  EXPECT_TRUE(shell_.has_window("wall-1"));
  EXPECT_FALSE(shell_.has_window("wall-2"));
  // Display 1 keeps its scene, and x1 keeps w1 although that item is gone: removal clears an
  // assignment by a key that reads as a display.
  EXPECT_EQ(stored_config()["assignments"], json({{"1", "builtin-seda"}, {"x1", "w1"}}));
  auto st = statuses();
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(st[0].reason, "empty");
  EXPECT_EQ(st[1].reason, "visible");
  EXPECT_EQ(st[2].reason, "empty");
  // The file holds no built-in items, so it is an empty array once the one imported item is gone,
  // even though the scenes are still in memory.
  EXPECT_EQ(stored_library(), json::array());
  EXPECT_EQ(events_named("farrow:config").size(), 0u);
}

TEST_F(EditsTest, RemovalDeletesTheStoredCopyAndThumbnail) {
  struct Row {
    const char* what;
    std::string kind;
    std::vector<std::string> files;  // relative to the library folder; the first is src
    std::optional<std::string> thumb;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  // In the scene folder row src names index.html, yet the whole of w2 must go with it. In the
  // single-page row the page lies directly in the library, so its neighbour w3b.html must survive.
  // The image row has the same path as src and thumb, so there is nothing left to delete the
  // second time, and that must not become an error.
  std::vector<Row> rows = {
      {"scene folder", "scene", {"w2/index.html", "w2/a.js", "w2/img/b.png"}, {}, {"w2"}, {}},
      {"single-page scene", "scene", {"w3.html", "w3b.html"}, {}, {"w3.html"}, {"w3b.html"}},
      {"image deleted once", "image", {"w4.png"}, "w4.png", {"w4.png"}, {}},
      {"video and its thumbnail",
       "video",
       {"w5.mp4", "thumbs/w5.jpg"},
       "thumbs/w5.jpg",
       {"w5.mp4", "thumbs/w5.jpg"},
       {"thumbs"}},
      {"video whose file is gone", "video", {}, {}, {}, {}},
  };
  // Ids run from w10 to w14 while the files are called w2 to w5, so removal has to find them
  // through src and thumb and not through the id.
  int n = 10;
  for (const auto& row : rows) {
    std::string id = "w" + std::to_string(n++);
    for (const auto& f : row.files) write_file(library() / f, "x");
    // The row without files gets a src that was not written, such as w14.mp4; the item must still
    // be removable.
    fs::path src = row.files.empty() ? library() / (id + ".mp4") : library() / row.files.front();
    std::optional<fs::path> thumb;
    if (row.thumb) thumb = library() / *row.thumb;
    add(id, row.kind, src, thumb);
    auto r = call("remove_item", {{"id", id}});
    ASSERT_TRUE(r) << row.what << ": " << r.error();
    EXPECT_FALSE(in_library(id)) << row.what;
    for (const auto& g : row.gone) EXPECT_FALSE(fs::exists(library() / g)) << row.what << " " << g;
    for (const auto& k : row.kept) EXPECT_TRUE(fs::exists(library() / k)) << row.what << " " << k;
  }
  EXPECT_TRUE(fs::is_directory(library()));
}

TEST_F(EditsTest, RemovalRefusals) {
  struct Row {
    core::Lang lang;
    const char* id;
    const char* error;
  };
  // Refusals come in the current language, and ids are compared with case: the capitals make
  // BUILTIN-AURORA an unknown id, not a protected scene.
  for (auto [lang, id, error] : {
           Row{core::Lang::En, "builtin-aurora", "Built-in wallpapers can't be deleted"},
           Row{core::Lang::Fr, "builtin-aurora", "Les fonds inclus ne peuvent pas être supprimés"},
           Row{core::Lang::Es, "nope", "No existe"},
           Row{core::Lang::En, "BUILTIN-AURORA", "Not found"},
       }) {
    core::set_ui_language(lang);
    auto r = call("remove_item", {{"id", id}});
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), error);
  }
  EXPECT_TRUE(in_library("builtin-aurora"));
  EXPECT_FALSE(fs::exists(data_dir_ / "library.json"));  // nothing was saved
}

// library.json is a file anybody can edit: what an item names outside the library folder stays.
TEST_F(EditsTest, RemovalDeletesNothingOutsideTheLibraryFolder) {
  // All rows share these three files and they are not written again between rows, so one wrong
  // deletion fails that row and those after it. The dot-dot row reaches this folder only while
  // data_dir_ sits directly in home_.
  auto outside = home_.path() / "precious";
  write_file(outside / "index.html", "mine");
  write_file(outside / "photo.jpg", "mine");
  write_file(outside / "clip.mp4", "mine");
  // Paths through this link begin with the library folder as text but lead outside it, so
  // comparing prefixes would not be enough to keep the files.
  fs::create_directory_symlink(outside, library() / "link");
  write_file(library() / "thumbs" / "keep.jpg", "thumb");
  write_file(library() / "ok.png", "x");

  struct Row {
    const char* what;
    std::string kind;
    fs::path src;
    std::optional<fs::path> thumb;
  };
  // Two scene rows aim at folders that must stay: with library/index.html as src the scene's
  // folder is the library itself, and with thumbs/index.html it is the folder of every thumbnail.
  // Deleting the parent of src without a check would empty them.
  std::vector<Row> rows = {
      {"absolute src outside", "video", outside / "clip.mp4", outside / "photo.jpg"},
      {"dot-dot out of the library",
       "video",
       library() / ".." / ".." / "precious" / "clip.mp4",
       {}},
      {"through a linked folder", "video", library() / "link" / "clip.mp4",
       library() / "link" / "photo.jpg"},
      {"scene in a linked folder", "scene", library() / "link" / "index.html", {}},
      {"scene folder outside", "scene", outside / "index.html", {}},
      {"the library folder itself", "scene", library() / "index.html", {}},
      {"the thumbnail folder", "scene", library() / "thumbs" / "index.html", {}},
      {"relative src", "image", fs::path("ok.png"), fs::path("ok.png")},
  };
  int n = 30;
  for (const auto& row : rows) {
    std::string id = "w" + std::to_string(n++);
    add(id, row.kind, row.src, row.thumb);
    auto r = call("remove_item", {{"id", id}});
    // Keeping the files is not an error: the command succeeds and the item leaves the library, so
    // a strange path cannot make an entry impossible to remove.
    ASSERT_TRUE(r) << row.what << ": " << r.error();
    EXPECT_FALSE(in_library(id)) << row.what;
    for (auto f : {"index.html", "photo.jpg", "clip.mp4"}) {
      EXPECT_EQ(read_file(outside / f), "mine") << row.what << " " << f;
    }
    EXPECT_TRUE(fs::exists(library() / "thumbs" / "keep.jpg")) << row.what;
    EXPECT_TRUE(fs::exists(library() / "ok.png")) << row.what;
  }
  // A link inside the library is the item's own file: the link goes, not what it points at.
  fs::create_symlink(outside / "clip.mp4", library() / "w99.mp4");
  // Following the link before deleting would hit clip.mp4, or refuse because the target lies
  // outside; the link itself has to be treated as the file.
  add("w99", "video", library() / "w99.mp4");
  ASSERT_TRUE(call("remove_item", {{"id", "w99"}}));
  EXPECT_FALSE(fs::is_symlink(library() / "w99.mp4"));
  EXPECT_EQ(read_file(outside / "clip.mp4"), "mine");
}

TEST_F(EditsTest, Rename) {
  add("w1", "video", library() / "w1.mp4");
  struct Row {
    const char* id;
    std::string name;
    std::optional<std::string> stored;  // none: refused
  };
  // Seventy characters, half of them two bytes long in UTF-8, make 105 bytes, and the expected
  // sixty make 90. A limit counted in bytes would stop after 40 characters, so this tells the two
  // apart.
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += (i % 2 ? "é" : "a");
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += (i % 2 ? "é" : "a");
  // The first row loses its outer spaces and newline but keeps the wide space U+3000 between the
  // words. A name of nothing but spaces is accepted and stored as empty. A built-in scene and an
  // unknown id get the same refusal.
  for (const auto& [id, name, stored] : {
           Row{"w1", "  Night\u3000drive \n", "Night\u3000drive"},
           Row{"w1", seventy, sixty},
           Row{"w1", "  ", ""},
           Row{"builtin-seda", "Mine", std::nullopt},
           Row{"w2", "Nobody", std::nullopt},
       }) {
    auto r = call("rename_item", {{"id", id}, {"name", name}});
    if (!stored) {
      ASSERT_FALSE(r) << id;
      EXPECT_EQ(r.error(), "Can't be renamed");
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    // Index 0 is w1 because the stored file leaves the built-in scenes out; in memory they come
    // first, which is why the last check looks at place 4.
    EXPECT_EQ(stored_library()[0]["name"], *stored);
  }
  with_state([](core::AppState& s) { EXPECT_EQ(s.library[4].name, "Liquid silk"); });
}

TEST_F(EditsTest, Favourites) {
  add("w1", "video", library() / "w1.mp4");
  // Returns the list the command answered with, after checking that config.json holds the same
  // one. It uses EXPECT because ASSERT returns without a value, which a lambda that returns JSON
  // cannot do.
  auto toggle = [&](const char* id) {
    auto r = call("toggle_favorite", {{"id", id}});
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(stored_config()["favorites"], *r);
    return *r;
  };
  EXPECT_EQ(toggle("w1"), json({"w1"}));
  EXPECT_EQ(toggle("builtin-seda"), json({"w1", "builtin-seda"}));
  EXPECT_EQ(toggle("w1"), json({"builtin-seda"}));
  // Turning a favourite off and on again loses its old place: the list is in the order of adding.
  EXPECT_EQ(toggle("w1"), json({"builtin-seda", "w1"}));  // back at the end
  // Only an item of the library becomes a favourite: anything else is the argument error, and
  // neither the list nor config.json changes.
  const std::string saved = read_file(data_dir_ / "config.json");
  // The explicit length 3 keeps the NUL byte, so that id is not equal to w1 although it would be
  // as a C string. The last id is 10 MiB long, hence the substr in the failure message.
  for (const std::string& id : {std::string("ghost"), std::string(), std::string("w1\0", 3),
                                std::string("../../../../etc/passwd"),
                                library().string() + "/w1.mp4", std::string(10 << 20, 'w')}) {
    auto r = call("toggle_favorite", {{"id", id}});
    ASSERT_FALSE(r) << id.substr(0, 40);
    EXPECT_EQ(r.error(),
              "invalid args `id` for command `toggle_favorite`: no library item has this id");
  }
  // Compares the raw text, so even a rewrite that changes the layout alone would fail.
  EXPECT_EQ(read_file(data_dir_ / "config.json"), saved);
  // Removing a favourite leaves its id; toggling it then takes it out, and it cannot come back.
  ASSERT_TRUE(call("remove_item", {{"id", "w1"}}));
  EXPECT_EQ(stored_config()["favorites"], json({"builtin-seda", "w1"}));
  EXPECT_EQ(toggle("w1"), json({"builtin-seda"}));
  // With w1 gone from the library, the toggle that would add it is refused, while the one above
  // that took it out was allowed.
  EXPECT_FALSE(call("toggle_favorite", {{"id", "w1"}}));
  EXPECT_EQ(stored_config()["favorites"], json({"builtin-seda"}));
  EXPECT_EQ(events_named("farrow:config").size(), 0u);
}

}  // namespace
}  // namespace tidemark::wallpaper
