// The setup routine: reading the files, the displays, the windows and threads it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "core/files.h"
#include "core/monitors.h"
#include "core_fixture.h"

namespace tidemark::core::testing {
namespace {

// Runs the setup routine on real files in scratch data folders with a fake shell, then checks the
// resulting state, what is left on disk and what was printed on standard error. Much of it
// concerns bad stored files: setup has to fall back to defaults while the bad file is moved or
// copied to a free name, or left in place and not saved over. The toggle_pause command is used to
// make the program save, so the writes after a start are checked as well. Tests that go through
// several folders install once and then call setup_app for each folder. The remaining tests cover
// displays, the order of the hooks and a failing tray.
json builtin_table() {
  return json::array({Item{"builtin-sakura", L("Sakura at sunset", "Sakura al atardecer", "x"),
                           "scene", "scenes/sakura.html", std::nullopt, true, 0, "g", 0}});
}

// The source path is not checked here, so a caller can describe an item whose file does not exist.
Item imported(const std::string& id, const fs::path& src) {
  return Item{id,         "Clip " + id, "video", src.string(), std::nullopt, false,
              1700000000, std::nullopt, 10};
}

class Setup : public CoreTest {
 protected:
  // Must be set before setup runs. The table has one entry, which is why a library without usable
  // stored items has size 1 throughout these tests. It is a function, not a ready list, so its
  // names can be made once the stored language is known.
  Setup() { app_.hooks.builtin_items = builtin_table; }
  fs::path media(const std::string& name) {
    fs::path p = data_dir_ / "library" / name;
    write_file(p, "data");
    return p;
  }
};

TEST_F(Setup, LibraryIsBuiltinsThenUsableStoredItems) {
  // Two entries have a file on disk, w2 points at a missing one, and one repeats a built-in id
  // under an old name.
  json stored =
      json::array({imported("w1", media("a.mp4")), imported("w2", data_dir_ / "library/gone.mp4"),
                   Item{"builtin-sakura", "Old", "scene", "scenes/sakura.html", std::nullopt, true,
                        0, std::nullopt, 0},
                   imported("w3", media("c.mp4"))});
  write_file(data_dir_ / "library.json", stored.dump(2));
  start();
  std::vector<std::string> ids;
  for (const auto& item : app_.state->library) ids.push_back(item.id);
  // w2 is dropped for its missing file. The stored copy of the built-in gives way to the table's
  // own entry, so the id appears once and the name is the current one.
  EXPECT_EQ(ids, (std::vector<std::string>{"builtin-sakura", "w1", "w3"}));
  EXPECT_EQ(app_.state->library[0].name, "Sakura at sunset");
  // Setup writes nothing; the dropped entry disappears at the next save.
  EXPECT_EQ(read_file(data_dir_ / "library.json"), stored.dump(2));
  EXPECT_FALSE(fs::exists(data_dir_ / "config.json"));
  EXPECT_TRUE(fs::is_directory(data_dir_ / "library" / "thumbs"));
  ASSERT_TRUE(call("toggle_pause"));
  auto saved = json::parse(read_file(data_dir_ / "library.json"));
  // Built-in items are not written to the file, so only w1 and w3 remain and index 1 is w3.
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1]["id"], "w3");
}

TEST_F(Setup, BuiltinNamesFollowTheStoredLanguage) {
  write_file(data_dir_ / "config.json", R"({"lang": "es"})");
  start();
  EXPECT_EQ(ui_language(), Lang::Es);
  EXPECT_EQ(app_.state->library[0].name, "Sakura al atardecer");
  // The generated display name follows the language as well, and counts from 1 while the index
  // counts from 0.
  EXPECT_EQ(app_.state->monitors[0].name, "Pantalla 1");
}

TEST_F(Setup, UnreadableFilesAreKeptAsideAndDefaultsUsed) {
  // Each row spoils both files at once. The strings with NUL bytes are built with explicit lengths
  // or counts, because a plain literal converted to a string would end at its first NUL.
  const struct {
    const char* name;
    std::string config;
    std::string library;
  } cases[] = {
      {"wrong type", R"({"sound": null, "dockSize": 40})", R"([{"id": 1}])"},
      {"truncated", R"({"dockSize": 4)", R"([{"id": "a",)"},
      {"duplicate key", R"({"dock": true, "dock": false})", "[] []"},
      {"empty", "", ""},
      {"not JSON", "dockSize=40", "<xml/>"},
      {"wrong shape", "[1, 2]", R"({"items": []})"},
      {"NUL bytes after the value", std::string(R"({"volume":0.3})") + std::string(3, '\0'),
       std::string("[]\0", 3) + "{junk"},
      {"a folder", "", ""},
  };
  install(app_);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = home_.path() / ("case" + std::to_string(n++));
    shell_.set_data_dir(dir);
    // The row is recognised by its name, so the text here must match the table exactly.
    const bool folder = std::string_view(c.name) == "a folder";
    if (folder) {
      // The folder has something in it, so the check further down can tell that it was moved with
      // its contents.
      fs::create_directories(dir / "config.json" / "inside");
      write_file(dir / "library.json", c.library);
    } else {
      write_file(dir / "config.json", c.config);
      write_file(dir / "library.json", c.library);
    }
    // Takes the first name for config.json only. The config therefore has to go to
    // ".unreadable.2", while library.json still gets plain ".unreadable".
    write_file(dir / "config.json.unreadable", "an older copy");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(setup_app(app_));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stored_config(), default_config());
    EXPECT_EQ(app_.state->library.size(), 1u);
    // Each goes to the first free name; the earlier copy stays as it was.
    EXPECT_EQ(read_file(dir / "library.json.unreadable"), c.library);
    EXPECT_FALSE(fs::exists(dir / "library.json"));
    EXPECT_EQ(read_file(dir / "config.json.unreadable"), "an older copy");
    if (folder) {
      EXPECT_TRUE(fs::is_directory(dir / "config.json.unreadable.2" / "inside"));
    } else {
      EXPECT_EQ(read_file(dir / "config.json.unreadable.2"), c.config);
    }
    EXPECT_FALSE(fs::exists(dir / "config.json"));
    // One line each on standard error, at the default level: which file, why, where it went.
    for (const std::string name : {"config.json", "library.json"}) {
      const std::string aside = name == "config.json" ? ".unreadable.2" : ".unreadable";
      // Only the text around the reason is compared, since the reason in the brackets differs from
      // row to row.
      EXPECT_NE(err.find("tidemark: " + (dir / name).string() + " could not be read ("),
                std::string::npos)
          << err;
      EXPECT_NE(err.find("); moved to " + (dir / name).string() + aside + "\n"), std::string::npos)
          << err;
    }
    // Counting line ends shows that nothing was printed besides the two messages.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    // The first save writes good files; the kept copies stay.
    ASSERT_TRUE(call("toggle_pause"));
    EXPECT_TRUE(read_config(read_file(dir / "config.json")));
    // The one item in memory is the built-in, which is not stored, so the saved list is empty.
    EXPECT_EQ(read_file(dir / "library.json"), "[]");
    EXPECT_EQ(read_file(dir / "config.json.unreadable"), "an older copy");
    EXPECT_EQ(read_file(dir / "library.json.unreadable"), c.library);
    if (!folder) {
      EXPECT_EQ(read_file(dir / "config.json.unreadable.2"), c.config);
    }
  }
}

// Every file in `dir` with its contents.
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Folders are left out, such as the library folder that setup creates, so the size of the map
    // counts plain files only.
    if (entry.is_regular_file()) out[entry.path().filename().string()] = read_file(entry.path());
  }
  return out;
}

// A bad edit of a stored file, a start, a save; again with another bad edit; then a good start.
// Each bad edit is kept byte for byte, however many come.
TEST_F(Setup, EveryBadEditIsKeptThroughTheSavesThatFollow) {
  // For each file, two edits are broken by a trailing comma and the third is valid JSON of the
  // wrong shape. All differ, so a kept copy can be matched to its edit.
  const struct {
    std::string name;
    std::vector<std::string> edits;
  } cases[] = {
      {"config.json",
       {R"({"volume":0.3,"favorites":["first-edit"],})",
        R"({"volume":0.2,"favorites":["second-edit"],"dock":true,})", R"({"volume": "loud"})"}},
      {"library.json",
       {R"([{"id":"first-edit","name":"A","kind":"video","src":"/a.mp4"},])",
        R"([{"id":"second-edit","name":"B","kind":"image","src":"/b.png"},])", "[[]]"}},
  };
  install(app_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = home_.path() / ("edits-" + c.name);
    shell_.set_data_dir(dir);
    for (const auto& edit : c.edits) {
      // From the second round on, this replaces the good file written by the previous round's
      // save, so each start meets exactly one bad file.
      write_file(dir / c.name, edit);
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(setup_app(app_));
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find(c.name + " could not be read ("), std::string::npos) << err;
      EXPECT_EQ(app_.state->library.size(), 1u);
      if (c.name == "config.json") {
        EXPECT_EQ(stored_config(), default_config());
      }
      ASSERT_TRUE(call("toggle_pause"));  // saves both files
    }
    auto files = files_in(dir);
    // Asking the map for an absent name gives an empty text, which differs from the edit, so a
    // lost copy fails here.
    EXPECT_EQ(files[c.name + ".unreadable"], c.edits[0]);
    EXPECT_EQ(files[c.name + ".unreadable.2"], c.edits[1]);
    EXPECT_EQ(files[c.name + ".unreadable.3"], c.edits[2]);
    EXPECT_EQ(files.size(), 5u);  // the two saved files and the three kept edits
    EXPECT_TRUE(read_config(files["config.json"]));
    EXPECT_EQ(files["library.json"], "[]");

    // A good file is read and nothing more is set aside.
    ::testing::internal::CaptureStderr();
    // The last save left two good files. This start has to print nothing and leave the folder
    // exactly as it was.
    ASSERT_TRUE(setup_app(app_));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(files_in(dir), files);
  }
}

// Disk space a file really takes (its allocated blocks, not its apparent size).
uintmax_t allocated_bytes(const fs::path& p) {
  struct stat st {};
  // lstat measures a symbolic link itself and not its target. A path that cannot be examined
  // counts as 0.
  if (::lstat(p.c_str(), &st) != 0) return 0;
  // st_blocks counts units of 512 bytes whatever the block size of the filesystem: 8 blocks are
  // 4096 bytes.
  return static_cast<uintmax_t>(st.st_blocks) * 512;
}

// What everything in `dir` takes on disk.
uintmax_t allocated_bytes_under(const fs::path& dir) {
  uintmax_t total = 0;
  // Subfolders add their own blocks to the sum, one reason the limit used by the tests leaves some
  // room.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) total += allocated_bytes(entry);
  return total;
}

// The first `n` bytes of a file, without reading the rest.
std::string read_head(const fs::path& p, size_t n) {
  std::string text(n, '\0');
  std::ifstream in(p, std::ios::binary);
  in.read(text.data(), static_cast<std::streamsize>(n));
  // A file shorter than n gives a shorter text, and one that cannot be opened gives an empty text,
  // since gcount is then 0.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// `head` followed by a hole up to `size` bytes: no space is taken for the hole.
void write_sparse(const fs::path& p, const std::string& head, off_t size) {
  write_file(p, head);
  // Opened without O_TRUNC, so the head just written stays.
  int fd = ::open(p.c_str(), O_WRONLY);
  // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
  ASSERT_GE(fd, 0);
  // Growing a file this way adds bytes that read as zero. With a 10-byte head and a size of 1 GiB,
  // only the head needs space on a filesystem that supports holes.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST_F(Setup, BadFilesAreSetAsideWithoutCopying) {
  // The file claims 1 GiB and the folder may take less than 1 MiB, so writing the hole out as real
  // zeros would break the limit at once.
  constexpr off_t kHuge = off_t{1} << 30;
  constexpr uintmax_t kSmall = 1u << 20;  // a few pages for the heads and the fresh files
  install(app_);
  for (const std::string name : {"config.json", "library.json"}) {
    SCOPED_TRACE(name);
    const fs::path dir = home_.path() / ("data-" + name);
    const fs::path file = dir / name;
    const fs::path aside = dir / (name + ".unreadable");
    const std::string first_head = "{\"first\": ";
    shell_.set_data_dir(dir);
    write_sparse(file, first_head, kHuge);
    // A precondition: if the filesystem under the test does not keep holes, the later measurements
    // would say nothing, so the test stops here.
    ASSERT_LT(allocated_bytes(file), kSmall);

    // Two starts: the file is moved aside at the first, and nothing is copied at either.
    for (int run = 0; run < 2; ++run) {
      // There is no save between the two starts. The second finds no file under the original name
      // and must leave the one set aside alone.
      SCOPED_TRACE("start " + std::to_string(run + 1));
      ASSERT_TRUE(setup_app(app_));
      EXPECT_EQ(stored_config(), default_config());
      EXPECT_EQ(app_.state->library.size(), 1u);
      EXPECT_FALSE(fs::exists(file));
      ASSERT_TRUE(fs::exists(aside));
      EXPECT_EQ(fs::file_size(aside), static_cast<uintmax_t>(kHuge));
      EXPECT_EQ(read_head(aside, first_head.size()), first_head);
      EXPECT_LT(allocated_bytes_under(dir), kSmall);
    }

    // Another bad file later goes beside the first, moved too.
    const std::string second_head = "[\"second\"";
    // Half the size and another head, so the two files set aside can be told apart by both.
    write_sparse(file, second_head, kHuge / 2);
    ASSERT_TRUE(setup_app(app_));
    EXPECT_EQ(stored_config(), default_config());
    EXPECT_FALSE(fs::exists(file));
    const fs::path second = dir / (name + ".unreadable.2");
    EXPECT_EQ(fs::file_size(second), static_cast<uintmax_t>(kHuge / 2));
    EXPECT_EQ(read_head(second, second_head.size()), second_head);
    EXPECT_EQ(read_head(aside, first_head.size()), first_head);
    EXPECT_EQ(fs::file_size(aside), static_cast<uintmax_t>(kHuge));
    EXPECT_LT(allocated_bytes_under(dir), kSmall);

    ASSERT_TRUE(call("toggle_pause"));
    EXPECT_TRUE(read_config(read_file(dir / "config.json")));
    EXPECT_EQ(read_file(dir / "library.json"), "[]");
    // The save writes fresh small files and must not touch, shrink or fill either of the large
    // ones.
    EXPECT_EQ(fs::file_size(aside), static_cast<uintmax_t>(kHuge));
    EXPECT_EQ(fs::file_size(second), static_cast<uintmax_t>(kHuge / 2));
    EXPECT_LT(allocated_bytes_under(dir), kSmall);
  }
}

// Stands for a data folder on a filesystem that can neither rename without replacing nor
// hard-link (vfat, exFAT, some network mounts) while it lives.
class NoLinkFolder {
 public:
  // Replaces the system calls used for setting files aside with ones that fail with an error code
  // and count each attempt. The lambdas hold this object's address, so it has to stay in one place
  // while they are installed.
  NoLinkFolder() {
    AsideCalls calls;
    calls.rename_noreplace = [this](const char*, const char*) {
      ++tries;
      errno = EINVAL;
      return -1;
    };
    calls.link = [this](const char*, const char*) {
      ++tries;
      // EPERM is what link reports on Linux where the filesystem has no hard links.
      errno = EPERM;
      return -1;
    };
    set_aside_calls(std::move(calls));
  }
  // Takes the lambdas out before the object they point to is gone, so later tests do not call into
  // it.
  ~NoLinkFolder() { set_aside_calls({}); }
  // A copy would clear the installed calls in its own destructor while the first object still
  // needs them.
  NoLinkFolder(const NoLinkFolder&) = delete;
  NoLinkFolder& operator=(const NoLinkFolder&) = delete;
  int tries = 0;
};

TEST_F(Setup, WhereNothingCanBeLinkedABadFileIsCopiedOrNeverSavedOver) {
  constexpr off_t kHuge = off_t{1} << 30;
  constexpr uintmax_t kSmall = 1u << 20;
  // Both are valid but not written the way the program writes them, so a save changes their text.
  // That is how the test can tell below that the other file was saved.
  const std::map<std::string, std::string> good = {{"config.json", R"({"volume": 0.4})"},
                                                   {"library.json", "[ ]"}};
  // Has to exist before the first setup_app and lasts to the end of the test, so each start below
  // runs with the failing calls.
  NoLinkFolder folder;
  install(app_);
  for (const std::string name : {"config.json", "library.json"}) {
    SCOPED_TRACE(name);
    const std::string other = name == "config.json" ? "library.json" : "config.json";
    const fs::path dir = home_.path() / ("nolink-" + name);
    shell_.set_data_dir(dir);
    // Reset for each file, so the count checked later belongs to this file alone.
    folder.tries = 0;

    // Small bad files are copied whole, each to a name of its own, and the saves lose neither.
    const std::string first = name + " first, a trailing comma,}";
    // The length 11 is 6 for "second", 1 for the NUL and 4 for "edit". With the 5000 letters the
    // file has 5011 bytes, and a copy that stopped at the NUL would keep only 6.
    const std::string second = std::string("second\0edit", 11) + std::string(5000, 'x');
    for (const auto& edit : {first, second}) {
      write_file(dir / name, edit);
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(setup_app(app_));
      const std::string err = ::testing::internal::GetCapturedStderr();
      // The compared text ends before any number, because the second copy goes to ".unreadable.2".
      EXPECT_NE(err.find("; copied to " + (dir / name).string() + ".unreadable"), std::string::npos)
          << err;
      // Even when the content is copied, the original name is free after setup, so the next save
      // writes a new file there.
      EXPECT_FALSE(fs::exists(dir / name));
      ASSERT_TRUE(call("toggle_pause"));
    }
    // Shows that the copies were made after the replaced calls had been tried, and not without
    // trying them.
    EXPECT_GT(folder.tries, 0);
    EXPECT_EQ(read_file(dir / (name + ".unreadable")), first);
    EXPECT_EQ(read_file(dir / (name + ".unreadable.2")), second);

    // One larger than what is read is not copied (a sparse file would become a real one): it is
    // left as it is and no save writes over it; the other file is saved as usual.
    const std::string head = "{\"huge\": ";
    // Replaces the good file left by the last save. The two copies made above stay and are
    // compared again at the end.
    write_sparse(dir / name, head, kHuge);
    write_file(dir / other, good.at(other));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(setup_app(app_));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find((dir / name).string() + " could not be read (file too large); left as it "
                                               "is and not saved over"),
              std::string::npos)
        << err;
    // When the library is the huge file, the config is the good one and its volume of 0.4 must be
    // in use; otherwise defaults apply.
    EXPECT_EQ(
        stored_config(), name == "config.json" ? default_config() : [] {
          Config c = default_config();
          c.volume = 0.4;
          return c;
        }());
    ASSERT_TRUE(call("toggle_pause"));
    // Saved twice, since the refusal to write over the file must last beyond the first save.
    ASSERT_TRUE(call("toggle_pause"));
    EXPECT_EQ(fs::file_size(dir / name), static_cast<uintmax_t>(kHuge));
    EXPECT_EQ(read_head(dir / name, head.size()), head);
    EXPECT_NE(read_file(dir / other), good.at(other));  // saved
    EXPECT_FALSE(fs::exists(dir / (name + ".unreadable.3")));
    EXPECT_EQ(read_file(dir / (name + ".unreadable")), first);
    EXPECT_EQ(read_file(dir / (name + ".unreadable.2")), second);
    EXPECT_LT(allocated_bytes_under(dir), kSmall);
  }
}

TEST_F(Setup, HugeConfigFileGivesDefaults) {
  write_file(data_dir_ / "config.json", "{");
  // One byte past the limit. The growth is a hole, so it costs no disk space.
  fs::resize_file(data_dir_ / "config.json", kMaxConfigBytes + 1);  // sparse
  start();
  EXPECT_EQ(stored_config(), default_config());
  EXPECT_TRUE(fs::exists(data_dir_ / "config.json.unreadable"));
}

TEST_F(Setup, ConfigAsLargeAsTheWritersStoreIsRead) {
  Config big;
  // Each x needs no escaping and adds one byte, so the padding is the limit minus the size of the
  // unpadded text. The assertion below confirms that the result lands exactly on the limit, the
  // largest size that must still be read.
  big.weatherCity = std::string(kMaxConfigBytes - pretty_config(big).size(), 'x');
  ASSERT_EQ(pretty_config(big).size(), kMaxConfigBytes);
  write_file(data_dir_ / "config.json", pretty_config(big));
  start();
  EXPECT_EQ(stored_config(), big);
  EXPECT_FALSE(fs::exists(data_dir_ / "config.json.unreadable"));
}

TEST_F(Setup, MissingFilesAndLeftoverTemporaries) {
  // Left by a write that was cut short; other files stay.
  write_file(data_dir_ / ".config.json.a1B2c3", "{\"sound\": tr");
  write_file(data_dir_ / ".library.json.zzzzzz", "[");
  // Five characters after the last dot, where the two leftovers above have six. This one has to
  // survive the start.
  write_file(data_dir_ / ".config.json.notes", "mine");
  start();
  EXPECT_FALSE(fs::exists(data_dir_ / ".config.json.a1B2c3"));
  EXPECT_FALSE(fs::exists(data_dir_ / ".library.json.zzzzzz"));
  EXPECT_TRUE(fs::exists(data_dir_ / ".config.json.notes"));
  EXPECT_EQ(stored_config(), default_config());
  EXPECT_FALSE(fs::exists(data_dir_ / "config.json.unreadable"));
  EXPECT_FALSE(fs::exists(data_dir_ / "library.json.unreadable"));
}

TEST_F(Setup, DisplaysAndTheirAssignments) {
  // The first display has no name and gets a generated one. The last argument makes the display at
  // index 1 the primary.
  shell_.set_monitors({platform::Monitor{"", 0, 0, 2560, 1440, 2.0, {}},
                       platform::Monitor{"DELL U2720Q", 2560, 0, 3840, 2160, 1.5, {}}},
                      1);
  // The key decides what is kept, not the item: "1" stays although its item is unknown, while "2"
  // goes because there are only displays 0 and 1. The negative, non-numeric, empty and overflowing
  // keys go too.
  write_file(
      data_dir_ / "config.json",
      R"({"assignments": {"0": "builtin-sakura", "1": "nothing", "+1": "builtin-sakura", "-1": "a",
                 "2": "a", "01a": "a", "": "a", "99999999999999999999999": "a"}})");
  std::vector<unsigned> opened;
  // Records each request, then fails for display 0, to show that such a failure is reported
  // without ending setup.
  app_.hooks.open_wallpaper_window = [&](App&, unsigned i) -> Status {
    opened.push_back(i);
    return i == 0 ? fail("no window today") : ok();
  };
  ::testing::internal::CaptureStderr();
  start();
  std::string err = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> keys;
  for (const auto& [k, v] : stored_config().assignments) keys.push_back(k);
  // "+1" is kept because it reads as the number 1. It sorts first because "+" comes before the
  // digits in character order.
  EXPECT_EQ(keys, (std::vector<std::string>{"+1", "0", "1"}));
  // Display 1's assignment names no item; "+1" is not its decimal key.
  EXPECT_EQ(opened, std::vector<unsigned>{0});
  EXPECT_NE(err.find("No pude poner el fondo en la pantalla 0: no window today\n"),
            std::string::npos)
      << err;
  const auto& m = app_.state->monitors;
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], (MonitorInfo{0, "Display 1", 0, 0, 2560, 1440, 2.0, false}));
  EXPECT_EQ(m[1], (MonitorInfo{1, "DELL U2720Q", 2560, 0, 3840, 2160, 1.5, true}));
  // One status for each display, still at its default value.
  EXPECT_EQ(app_.state->statuses, std::vector<MonitorStatus>(2));
}

// A shell whose primary monitor is given apart from the list.
class PrimaryShell : public platform::FakeShell {
 public:
  // Empty stands for a system that reports no primary monitor.
  std::optional<platform::Monitor> primary;
  std::optional<platform::Monitor> primary_monitor() const override { return primary; }
};

TEST(Displays, PrimaryDisplayRules) {
  PrimaryShell shell;
  shell.set_monitors({platform::Monitor{"", 0, 0, 100, 100, 1.0, {}},
                      platform::Monitor{"", 100, 0, 100, 100, 1.0, {}}});
  auto primaries = [&] {
    std::vector<bool> out;
    for (const auto& m : build_monitor_list(shell)) out.push_back(m.primary);
    return out;
  };
  EXPECT_EQ(primaries(), (std::vector<bool>{true, false}));  // none reported: display 0
  // The size differs from that of both displays, yet the position 100, 0 is enough to pick display
  // 1.
  shell.primary = platform::Monitor{"", 100, 0, 5, 5, 1.0, {}};
  EXPECT_EQ(primaries(), (std::vector<bool>{false, true}));  // by position
  // The size equals that of both displays but the position belongs to neither. Display 0 is the
  // fallback only when nothing is reported, not when the report matches no display.
  shell.primary = platform::Monitor{"", 50, 50, 100, 100, 1.0, {}};
  EXPECT_EQ(primaries(), (std::vector<bool>{false, false}));  // matches none
  // A primary monitor is still reported here, but with no displays the list stays empty.
  shell.set_monitors({});
  EXPECT_TRUE(build_monitor_list(shell).empty());
}

TEST_F(Setup, StartsTheSubsystemsInOrder) {
  std::vector<std::string> calls;
  auto& h = app_.hooks;
  // The text pointer is captured by value because it is a parameter that is gone by the time the
  // hook runs; the list is captured by reference so that all hooks append to the same one.
  auto note = [&](const char* what) { return [&calls, what](App&) { calls.push_back(what); }; };
  auto note_ok = [&](const char* what) {
    return [&calls, what](App&) -> Status {
      calls.push_back(what);
      return ok();
    };
  };
  h.read_notch = note("notch");
  h.build_tray = note_ok("tray");
  // Fails on purpose. The names expected after "isla" show that setup reports this error and
  // carries on.
  h.create_isla_window = [&](App&) -> Status {
    calls.push_back("isla");
    return fail("no notch here");
  };
  h.open_dock_window = note_ok("dock");
  h.dock_runtime_init = note("dock init");
  h.open_control_window = note_ok("control");
  h.start_control_watcher = note("control watcher");
  h.open_menubar_window = note_ok("menubar");
  h.set_clip_history = [&](App&, bool on) { calls.push_back(on ? "clip on" : "clip off"); };
  h.start_menubar_watcher = note("menubar watcher");
  h.start_dock_watcher = note("dock watcher");
  h.start_updater = note("updater");
  h.start_widget_watcher = note("widget watcher");
  h.start_isla_threads = note("isla threads");
  h.start_monitor = note("monitor");
  // With this flag set the main window has to stay hidden, as the last check confirms.
  app_.tray_flag = true;
  // Turns on the dock, the menu bar and the clipboard history, so their hooks appear in the
  // expected order.
  write_file(data_dir_ / "config.json", R"({"dock": true, "menuBar": true, "clipHistory": true})");
  ::testing::internal::CaptureStderr();
  start();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, (std::vector<std::string>{"notch", "tray", "isla", "dock", "dock init",
                                             "control watcher", "menubar", "clip on",
                                             "menubar watcher", "dock watcher", "updater",
                                             "widget watcher", "isla threads", "monitor"}));
  EXPECT_NE(err.find("Isla: no notch here\n"), std::string::npos) << err;
  EXPECT_FALSE(shell_.window_info("main")->visible);
}

TEST_F(Setup, TrayFailureEndsSetup) {
  // Unlike a failing isla window, this error ends setup and becomes its result, so the isla hook,
  // next in order, must not run.
  app_.hooks.build_tray = [](App&) -> Status { return fail("sin icono"); };
  bool isla = false;
  app_.hooks.create_isla_window = [&](App&) {
    isla = true;
    return ok();
  };
  // Called directly, because the test needs the returned error.
  auto s = setup_app(app_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "sin icono");
  EXPECT_FALSE(isla);
}

}  // namespace
}  // namespace tidemark::core::testing
