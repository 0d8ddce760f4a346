// The search launcher: the file index and its ranking, the window's placement and focus rule, and
// its commands.
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "panels/panel_fixture.h"
#include "panels/spot/file_index.h"
#include "panels/spot/install.h"

namespace tidemark::spot {
namespace {

using namespace std::chrono_literals;
using panels::testing::PanelTest;
using test_support::write_file;
namespace fs = std::filesystem;

// Checks the search launcher from the walk over the files up to its window. Most index tests make
// files under a temporary home and send a query through spot_files, which walks that home when it
// has no fresh index and then ranks the matches. Files must therefore exist before the search that
// triggers the walk. The window tests show the launcher, then move the clock and the focus;
// delayed work waits in delayed_ until run_delayed(), so a hide at once and a hide after the grace
// can be told apart.
std::vector<std::string> names(const json& answer) {
  std::vector<std::string> out;
  for (const auto& f : answer) out.push_back(f.at("name").get<std::string>());
  return out;
}

// The launcher over a temporary home, with the test's clock and scheduler, so neither the index's
// age nor the focus grace depends on real time.
class SpotTest : public PanelTest {
 protected:
  SpotTest() {
    // The walk is wrapped to count its runs, which lets tests tell an answer from the index from
    // one that read the disk.
    launcher_ = install_launcher(app_, clock(), scheduler(), [this] {
      ++walks_;
      return build_index(home_.path());
    });
  }
  void file(const std::string& rel) { write_file(home_.path() / rel, "x"); }
  void folder(const std::string& rel) { fs::create_directories(home_.path() / rel); }
  // A failed command is reported here and then read as an empty list, so a test that expects no
  // results cannot pass on an error.
  json search(const std::string& q) {
    auto r = call("spot_files", {{"q", q}});
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(json::array());
  }

  std::shared_ptr<Launcher> launcher_;
  std::atomic<int> walks_{0};
};

TEST_F(SpotTest, ShortQueriesAnswerNothingWithoutWalking) {
  file("Documents/ab.txt");
  // Blanks around the query do not count: " a " is one letter, too short to search, and the index
  // is not even built. "AB" is long enough and matches without regard to case.
  EXPECT_EQ(search(" a "), json::array());
  EXPECT_EQ(search(""), json::array());
  EXPECT_EQ(walks_, 0);
  EXPECT_EQ(names(search("AB")), std::vector<std::string>{"ab.txt"});
  EXPECT_EQ(walks_, 1);
}

TEST_F(SpotTest, PrefixMatchesComeFirstThenShorterNames) {
  file("Documents/Abc.txt");
  folder("Documents/xabc");
  file("Desktop/abc");
  file("Desktop/zzabcz");
  // Byte length, not characters: "abcé" is 5 bytes, "abcde" 5 too, "abcd" 4.
  file("Music/abcé");
  file("Music/abcd");
  // Names that start with the query go first, by length: abc 3, abcd 4, abcé 5, Abc.txt 7 bytes.
  // Then come those that only contain it: xabc 4, zzabcz 6. So xabc stays behind Abc.txt although
  // it is shorter.
  auto found = search("abc");
  EXPECT_EQ(names(found),
            (std::vector<std::string>{"abc", "abcd", "abcé", "Abc.txt", "xabc", "zzabcz"}));
  EXPECT_TRUE(found[4].at("dir").get<bool>());
  EXPECT_EQ(found[0].at("path"), (home_.path() / "Desktop/abc").string());
  // Position 1 is right after the opening brace, so "name" is the first key.
  EXPECT_EQ(found[0].dump().find("\"name\""), 1u);  // keys in order name, path, dir
}

TEST_F(SpotTest, AtMostEightResults) {
  for (int i = 0; i < 12; ++i) file("Documents/note" + std::to_string(i));
  EXPECT_EQ(search("note").size(), 8u);
}

TEST_F(SpotTest, SkipRules) {
  // Both a folder and a file go inside each of these, to show that the whole tree below is left
  // out and not just the top name.
  for (auto f : {"node_modules", "_build", ".cache", "AppData", "venv", "__pycache__"}) {
    folder(std::string("Documents/") + f + "/inside");
    file(std::string("Documents/") + f + "/inside/skipme.txt");
  }
  file("Documents/build");
  file("Documents/dist");
  file("Documents/Desktop.INI");
  file("Documents/~lock.build");
  file("Documents/.hidden.build");
  EXPECT_EQ(search("skipme"), json::array());
  EXPECT_EQ(search("inside"), json::array());
  // Several skipped names contain "build" as well, so a single result means that the skip rules,
  // not the match, kept them out. The plain files "build" and "dist" are listed.
  auto found = names(search("build"));
  EXPECT_EQ(found, std::vector<std::string>{"build"});
  EXPECT_EQ(names(search("dist")), std::vector<std::string>{"dist"});
  EXPECT_EQ(search("desktop.ini"), json::array());
}

TEST_F(SpotTest, FourLevelsAreListedAndNoDeeper) {
  // Counted from Documents, l1 is level one and l4 level four. So l4 itself is listed but not what
  // it holds, while deepfile, inside l3, is also at level four and is found.
  folder("Documents/l1/l2/l3/l4/l5");
  file("Documents/l1/l2/l3/deepfile");
  file("Documents/l1/l2/l3/l4/toodeep");
  EXPECT_EQ(names(search("l4")), std::vector<std::string>{"l4"});
  EXPECT_EQ(search("l5"), json::array());
  EXPECT_EQ(names(search("deepfile")), std::vector<std::string>{"deepfile"});
  EXPECT_EQ(search("toodeep"), json::array());
}

TEST_F(SpotTest, ALinkToAFolderIsAFileAndNotWalked) {
  folder("Elsewhere/target");
  file("Elsewhere/target/behindlink");
  folder("Documents");
  fs::create_directory_symlink(home_.path() / "Elsewhere/target",
                               home_.path() / "Documents/linkdir");
  // This link leads back to its own parent. If links were walked, linkdir would turn up again
  // below "loop" and the count of one would fail.
  fs::create_directory_symlink(home_.path() / "Documents", home_.path() / "Documents/loop");
  auto found = search("linkdir");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].at("dir").get<bool>());
  EXPECT_EQ(search("behindlink"), json::array());
}

TEST_F(SpotTest, RootsWithBackslashesAreSingleFolders) {
  // Here a backslash is an ordinary character in a name, so this makes one folder directly under
  // the home, not Documents inside OneDrive.
  file("OneDrive\\Documents/cloudy.txt");
  EXPECT_EQ(names(search("cloudy")), std::vector<std::string>{"cloudy.txt"});
}

TEST_F(SpotTest, NamesThatAreNotUtf8AreReplacementCharacters) {
  // The byte 0xff never occurs in UTF-8, and such a name could not be put into JSON as it is. The
  // answer carries U+FFFD, the bytes EF BF BD, in its place.
  file(std::string("Documents/bad\xff") + "name");
  auto found = search("name");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].at("name"), "bad\xEF\xBF\xBDname");
}

TEST_F(SpotTest, TheIndexServesFor120Seconds) {
  file("Documents/first.txt");
  EXPECT_EQ(search("first").size(), 1u);
  file("Documents/second.txt");
  // At 119.9 s the old index still answers, so the second file is not found. The next 100 ms reach
  // 120 s exactly, and that already counts as stale.
  advance(119900ms);
  EXPECT_EQ(search("second"), json::array());
  advance(100ms);
  EXPECT_EQ(search("second").size(), 1u);
  EXPECT_EQ(walks_, 2);
}

// The focus grace waits on the runtime's timer, not on a command worker: with every worker held,
// the look taken when the grace ends still comes.
TEST_F(SpotTest, TheProgramsGraceTimerHoldsNoWorker) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Each task blocks on its own copy of the shared future until release is set, which keeps the
  // command workers busy while the timer is due.
  for (int i = 0; i < 16; ++i) runtime_.spawn([released] { released.wait(); });
  bool looked = false;
  // The grace is 600 ms, so this asks for a 10 ms delay and the test stays short.
  runtime_scheduler(app_)(kFocusGrace / 60, [&] { looked = true; });
  bool in_time = shell_.pump_until([&] { return looked; });
  // Released before the check, so the blocked tasks can end whether or not the timer came in time.
  release.set_value();
  EXPECT_TRUE(in_time);
}

TEST(SpotIndex, ConcurrentStaleSearchesWalkOnce) {
  std::atomic<int> walks{0};
  FileIndex index([] { return std::chrono::steady_clock::now(); },
                  [&] {
                    ++walks;
                    // The slow walk keeps the first search busy while the other threads arrive.
                    // They must wait for its result and share it; a count above one means that
                    // some of them walked too.
                    std::this_thread::sleep_for(50ms);
                    return std::vector<SpotFile>{{"a", "/a", false}};
                  });
  std::vector<std::thread> searches;
  for (int i = 0; i < 4; ++i)
    searches.emplace_back([&] { EXPECT_EQ(index.entries()->files.size(), 1u); });
  for (auto& t : searches) t.join();
  EXPECT_EQ(walks, 1);
}

TEST(SpotIndex, TheCapHoldsInsideOneHugeFolder) {
  test_support::TempDir dir("tidemark-spot-cap");
  // All the files lie in one folder, so the cap has to be checked while listing it and not just
  // between folders.
  for (size_t i = 0; i < kIndexCap + 500; ++i) {
    std::ofstream(dir.path() / ("f" + std::to_string(i)));
  }
  std::vector<SpotFile> out;
  index_files(dir.path(), 3, out);
  // The entry that goes past the cap is still kept and then the listing stops, hence one more than
  // the cap.
  EXPECT_EQ(out.size(), kIndexCap + 1);
}

TEST(SpotIndex, HomeIsUserProfileBeforeHome) {
  const char* old_home = getenv("HOME");
  // Copied into a string because setenv() may invalidate the pointer that getenv() returned.
  std::string saved = old_home ? old_home : "";
  setenv("USERPROFILE", "/profile", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(home_folder(), fs::path("/profile"));
  unsetenv("USERPROFILE");
  EXPECT_EQ(home_folder(), fs::path("/home/someone"));
  unsetenv("HOME");
  EXPECT_EQ(home_folder(), std::nullopt);
  EXPECT_TRUE(build_index(std::nullopt).empty());
  if (old_home) setenv("HOME", saved.c_str(), 1);
}

TEST_F(SpotTest, AHugeQueryAnswersWithoutWaiting) {
  file("Documents/ab.txt");
  const size_t mb = 1 << 20;
  // Trimming has to know blanks of more than one byte: "AB" between a megabyte of these on each
  // side must still find ab.txt.
  std::string wide_spaces;  // U+3000, Unicode white space of three bytes
  while (wide_spaces.size() < mb) wide_spaces += "\xE3\x80\x80";
  std::string accents;
  while (accents.size() < mb) accents += "\xC3\x89";  // "É", lower-cased to "é"
  struct Case {
    const char* what;
    std::string q;
    std::vector<std::string> found;
  };
  // Queries of about a megabyte or more. The second one starts with a real name but runs on, so it
  // matches nothing: the name must contain the query, not the other way round.
  const std::vector<Case> cases = {
      {"one letter", std::string(mb, 'a'), {}},
      {"the name then more", "ab" + std::string(mb, 'x'), {}},
      {"blanks only", std::string(mb, ' '), {}},
      {"wide blanks around a name", wide_spaces + "AB" + wide_spaces, {"ab.txt"}},
      {"two-byte letters", accents, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(names(search(c.q)), c.found);
  }
}

// The launcher as installed for real: the index of the folder HOME (or USERPROFILE) names.
class SpotHomeTest : public PanelTest {
 protected:
  // The walk calls home_folder() each time it runs, so a test can change HOME after installing and
  // see the effect at the next walk. The old values are saved first.
  SpotHomeTest() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
      const char* v = getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    install_launcher(app_, clock(), scheduler(), [] { return build_index(home_folder()); });
  }
  // Puts both variables back for the tests that follow. One that was unset is removed again, since
  // an empty value is a different case.
  ~SpotHomeTest() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SpotHomeTest, AMissingOrUnreadableHomeFindsNothing) {
  const fs::path base = home_.path() / "homes";
  write_file(base / "plain", "ab");
  fs::create_directories(base / "real/Documents");
  write_file(base / "real/Documents/ab.txt", "x");
  fs::create_directory_symlink(base / "gone", base / "dangling");
  write_file(base / "files/Documents", "ab");
  write_file(base / "files/Desktop", "ab");
  fs::create_directories(base / "looped");
  fs::create_directory_symlink(base / "looped/Documents", base / "looped/Documents");
  struct Case {
    const char* what;
    std::optional<std::string> home;  // none: HOME unset
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"a regular file", (base / "plain").string(), {}},
      {"a link to nothing", (base / "dangling").string(), {}},
      {"a path to nothing", (base / "missing/deeper").string(), {}},
      {"folders that are files", (base / "files").string(), {}},
      {"a folder that is a link to itself", (base / "looped").string(), {}},
      // Not the folders of wherever the program runs (the current folder holds one with ab.txt).
      {"empty", std::string(), {}},
      {"unset", std::nullopt, {}},
      // The same search in a readable home finds the file: the cases above read HOME too.
      {"readable", (base / "real").string(), {"ab.txt"}},
  };
  // USERPROFILE is preferred over HOME, so it has to go or the cases below would never be read.
  unsetenv("USERPROFILE");
  const fs::path was_in = fs::current_path();
  // The current folder now has a Documents with ab.txt in it. An empty HOME taken as a relative
  // path would find that file, and the "empty" case would fail.
  fs::current_path(base / "real");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.home) {
      setenv("HOME", c.home->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    // Without this step the index of the case before would still be fresh and would answer in its
    // place.
    advance(kIndexFresh);  // each case walks anew
    auto r = call("spot_files", {{"q", "ab"}});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(names(*r), c.found);
  }
  // The current folder belongs to the whole process, so it is set back before the temporary home
  // goes away.
  fs::current_path(was_in);
}

TEST_F(SpotTest, ToggleShowsOnThePointersDisplayAndHides) {
  set_monitors({{"", 0, 0, 1920, 1080, 1.0, {}}, {"", 1920, 0, 3840, 2160, 2.0, {}}});
  shell_.fake_probes().set_pointer(platform::Point{2500, 100});
  ASSERT_TRUE(call("spot_toggle").has_value());
  ASSERT_TRUE(visible("spot"));
  auto w = shell_.window("spot");
  EXPECT_EQ(w->spec.url, "spot.html");
  EXPECT_EQ(w->spec.title, "Tidemark Buscar");
  // The window is created hidden and shown afterwards, so it does not appear before it has its
  // place.
  EXPECT_FALSE(w->spec.visible);
  EXPECT_TRUE(w->spec.transparent);
  // left = 1920 + (3840 - 780·2)/2 = 3060; top = 0.22·2160 - 52 = 423.2 → 423
  EXPECT_EQ(w->info.rect.x, 3060);
  EXPECT_EQ(w->info.rect.y, 423);
  EXPECT_TRUE(w->info.focused);
  EXPECT_EQ(events_named("spot:open").size(), 1u);
  EXPECT_EQ(events_named("spot:open")[0].target, "spot");
  EXPECT_TRUE(events_named("spot:open")[0].payload.is_null());

  ASSERT_TRUE(call("spot_toggle").has_value());
  EXPECT_FALSE(visible("spot"));
  // Still one event: hiding sends none.
  EXPECT_EQ(events_named("spot:open").size(), 1u);
}

TEST_F(SpotTest, NoPointerFallsBackToThePrimaryDisplay) {
  shell_.fake_probes().set_pointer(std::nullopt);
  launcher_->show();
  EXPECT_EQ(shell_.window("spot")->info.rect.x, 570);  // (1920 - 780) / 2
  // The fraction is dropped and not rounded: 211.6 becomes 211.
  EXPECT_EQ(shell_.window("spot")->info.rect.y, 211);  // 0.22·1080 - 26 = 211.6
}

TEST_F(SpotTest, AFailedCreationShowsNothingAndTheNextCallTriesAgain) {
  // Only the next creation fails, so the second show() below has to try again and must not
  // remember the failure.
  shell_.fail_next_create("no windows today");
  launcher_->show();
  EXPECT_FALSE(shell_.has_window("spot"));
  EXPECT_TRUE(events_named("spot:open").empty());
  launcher_->show();
  EXPECT_TRUE(visible("spot"));
}

TEST_F(SpotTest, FocusLossHidesOnlyAfterTheGrace) {
  launcher_->show();
  advance(300ms);
  lose_focus("spot");
  EXPECT_TRUE(visible("spot"));
  launcher_->show();
  advance(700ms);
  // This loss comes 700 ms after show(), past the grace, and hides at once. The queued work is
  // never run in this test, so it cannot be what hid the window.
  lose_focus("spot");
  EXPECT_FALSE(visible("spot"));
}

TEST_F(SpotTest, AFocusLossInsideTheGraceIsCheckedWhenItEnds) {
  launcher_->show();
  advance(300ms);
  lose_focus("spot");
  ASSERT_EQ(delayed_.size(), 1u);
  // The delay is what is left of the grace: 600 ms less the 300 ms already gone.
  EXPECT_EQ(delayed_[0].delay, 300ms);
  advance(300ms);
  run_delayed();
  EXPECT_FALSE(visible("spot"));

  // Focus came back before the grace ended: the window stays.
  launcher_->show();
  advance(100ms);
  lose_focus("spot");
  (void)shell_.focus("spot");
  advance(500ms);
  // The check looks at the focus when it runs, not at the loss that queued it, so a window that
  // got the focus back stays.
  run_delayed();
  EXPECT_TRUE(visible("spot"));
}

TEST_F(SpotTest, OpenHidesAndAnswersTheDockOnlyTextInTheLanguage) {
  launcher_->show();
  core::set_ui_language(core::Lang::Fr);
  auto r = call("spot_open", {{"key", "/home/x/file.txt"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Le Dock n'existe que sur Windows");
  // The window is hidden even though the command ends in an error.
  EXPECT_FALSE(visible("spot"));
  // A missing argument changes nothing.
  launcher_->show();
  // The arguments are checked before anything is done, so the window is still there.
  EXPECT_FALSE(call("spot_open").has_value());
  EXPECT_TRUE(visible("spot"));
}

TEST_F(SpotTest, HotkeyIsEmptyAndAppsAreNone) {
  EXPECT_EQ(call("spot_hotkey").value(), "");
  EXPECT_EQ(call("spot_apps").value(), json::array());
  ASSERT_TRUE(call("spot_hide").has_value());
}

}  // namespace
}  // namespace tidemark::spot
