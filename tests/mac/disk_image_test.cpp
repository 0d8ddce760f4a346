/*
 * Checks how the program gets off a mounted disk image and into an applications folder: finding
 * the bundle, recognising image paths, copying, opening the new copy, detaching the volume and
 * offering all this in a dialog. The path and lock-text functions are pure and run through tables.
 * The move itself takes a MoveEnv whose paths, own pid, process check and sleep the fixture
 * replaces, while stub programs record the command lines. Tests then compare that record with the
 * files left in a temporary applications folder. Some programs are started without waiting, so the
 * record must settle before it is compared.
 */
#include "core/disk_image.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "core/language.h"
#include "mac/stubs.h"

namespace tidemark::core {
namespace {

namespace fs = std::filesystem;
using tidemark::testing::Call;
using tidemark::testing::slurp;
using tidemark::testing::Stubs;
using Calls = std::vector<Call>;

// The bundle is found by dropping the last three components, tidemark, MacOS and Contents, which
// leaves /Volumes/Tidemark/Tidemark.app.
constexpr const char* kDmgExe = "/Volumes/Tidemark/Tidemark.app/Contents/MacOS/tidemark";

// A bundle needs the Contents/MacOS layout below a folder with the exact extension .app.
// "Tidemark.APP" fails on case, and "/.app" fails because a name that only starts with a dot has
// no extension, as in std::filesystem.
TEST(DiskImage, BundlePath) {
  struct Case {
    const char* exe;
    std::optional<fs::path> want;
  } cases[] = {
      {kDmgExe, fs::path("/Volumes/Tidemark/Tidemark.app")},
      {"/Applications/Tidemark.app/Contents/MacOS/tidemark",
       fs::path("/Applications/Tidemark.app")},
      {"/usr/local/bin/tidemark", std::nullopt},
      {"/opt/Tidemark.APP/Contents/MacOS/tidemark", std::nullopt},
      {"/Tidemark.app/Contents/MacOS/tidemark", fs::path("/Tidemark.app")},
      {"/Contents/MacOS/tidemark", std::nullopt},
      {"/.app/Contents/MacOS/tidemark", std::nullopt},
      {"tidemark", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle_path_of(c.exe), c.want) << c.exe;
  EXPECT_EQ(bundle_path(), std::nullopt);  // this test program lies in no bundle
  // With no bundle there is no path to judge, so the answer is false rather than an error.
  EXPECT_FALSE(running_from_disk_image());
}

// The slash belongs to the prefix: "/Volumes/" just matches, while "/Volumes" and "/VolumesX/..."
// do not. The prefix counts only at the start of the path, so a Volumes folder in a home directory
// is no image. A translocated app counts as well, although it lies outside /Volumes.
TEST(DiskImage, DiskImageTest) {
  struct Case {
    const char* bundle;
    bool want;
  } cases[] = {
      {"/Volumes/Tidemark/Tidemark.app", true},
      {"/Volumes/X", true},
      {"/Volumes/", true},  // exactly 9 bytes
      {"/Volumes", false},
      {"/private/var/folders/ab/T/AppTranslocation/1F2E/d/Tidemark.app", true},
      {"/Applications/Tidemark.app", false},
      {"/VolumesX/Tidemark.app", false},
      {"/Users/ana/Volumes/Tidemark.app", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_disk_image_path(c.bundle), c.want) << c.bundle;
}

// The result is meant for kill, where 0 and negative numbers address whole groups of processes and
// 1 is the system's first process, so none of them may pass. Only the first line is read: blanks
// around the number are fine, but a sign, trailing text or a second number refuses it. 99999999999
// does not fit a 32-bit pid, and a blank first line is not skipped.
TEST(DiskImage, LockHolderPidIsCheckedBeforeUse) {
  struct Case {
    const char* text;
    std::optional<pid_t> want;
  } cases[] = {
      {"4242\n/Applications/Tidemark.app\n", 4242},
      {" 4242 \n", 4242},
      {"4242", 4242},
      {"1000\n", std::nullopt},  // this process
      {"1\n", std::nullopt},
      {"0\n", std::nullopt},
      {"-5\n", std::nullopt},
      {"-1\n", std::nullopt},
      {"+42\n", std::nullopt},
      {"42abc\n", std::nullopt},
      {"4242 -9\n", std::nullopt},
      {"99999999999\n", std::nullopt},
      {"", std::nullopt},
      {"\n4242\n", std::nullopt},
  };
  // The second argument is the caller's own pid, which is why "1000" is refused although it is
  // well formed.
  for (const auto& c : cases) EXPECT_EQ(lock_holder_pid(c.text, 1000), c.want) << c.text;
}

TEST(DiskImage, OnlyThisProgramsProcessesCount) {
  // The real environment is used here, not the fixture's, so the actual process check is tested.
  MoveEnv env = default_move_env();
  // A forked child that never calls exec still runs this very executable, so it must count as the
  // same program. It stays in pause until it is killed below.
  pid_t twin = ::fork();
  if (twin == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(twin, 0);
  EXPECT_TRUE(env.runs_this_program(twin));
  ::kill(twin, SIGKILL);
  ::waitpid(twin, nullptr, 0);

  pid_t other = ::fork();
  if (other == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(1);
  }
  ASSERT_GT(other, 0);
  // Between fork and exec the child is still a copy of this test and would rightly count. The loop
  // gives exec up to 200 times 5 ms, one second, to replace it.
  for (int i = 0; i < 200 && env.runs_this_program(other); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // until exec has happened
  }
  EXPECT_FALSE(env.runs_this_program(other));
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  // waitpid has reaped the child, so no process is left behind the pid, and the check must say no
  // rather than fail.
  EXPECT_FALSE(env.runs_this_program(other));  // gone
}

class MoveTest : public ::testing::Test {
 protected:
  // The folder lies inside the stubs' temporary directory, so stubs_ must be declared before
  // apps_: members are built in the order of their declaration.
  MoveTest() : apps_(stubs_.dir() / "Applications") {
    fs::create_directories(apps_);
    set_ui_language(Lang::En);
    // Stubs without a script only record their call. The stub rm therefore deletes nothing, and
    // tests that need a clean folder remove it themselves.
    for (const char* p : {"rm", "xattr", "open", "sh", "kill", "osascript"}) stubs_.add(p);
    // The copy carries a marker file, so a test can tell the new bundle ("new") from one that was
    // installed before ("old").
    stubs_.add("ditto", "mkdir -p \"$2\" && echo new > \"$2/marker\"");
    env_.executable = kDmgExe;
    env_.applications = apps_;
    env_.lock_path = stubs_.dir() / "instance.lock";
    env_.self_pid = 1000;
    // The set is looked up at each call, so a test can change ours_ after the environment is
    // built.
    env_.runs_this_program = [this](pid_t pid) { return ours_.contains(pid); };
    // The wait is recorded instead of slept, which keeps the tests fast and lets them check its
    // length.
    env_.sleep = [this](std::chrono::milliseconds d) { slept_.push_back(d); };
  }

  // Programs started without waiting may still be on their way: let them record before the stubs
  // are removed.
  ~MoveTest() override {
    // No real count equals SIZE_MAX, so the loop waits at least once. It ends when two counts
    // taken 100 ms apart agree.
    size_t seen = SIZE_MAX;
    while (stubs_.calls().size() != seen) {
      seen = stubs_.calls().size();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  fs::path dest() const { return apps_ / "Tidemark.app"; }
  // Both working names lie in the same folder as the final one, so a bundle can change places by a
  // rename and no half-copied app ever stands under the final name.
  std::string staging() const { return (apps_ / ".Tidemark.app.incoming").string(); }
  std::string previous() const { return (apps_ / ".Tidemark.app.previous").string(); }

  // The calls, the ones of programs started without waiting sorted at the end.
  Calls settled_calls(size_t expected) {
    // Waiting for the count covers slow programs; the pause after it gives a surplus call time to
    // show up, so that comparing the size means something.
    EXPECT_TRUE(stubs_.wait_calls(expected));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more comes
    return stubs_.calls();
  }

  Stubs stubs_;
  fs::path apps_;
  MoveEnv env_;
  std::set<pid_t> ours_;
  std::vector<std::chrono::milliseconds> slept_;
};

// What is detached is the volume, /Volumes/Tidemark, not the bundle inside it. The delay and the
// redirections are why this runs through sh.
const std::string kDetach = "sleep 4; hdiutil detach '/Volumes/Tidemark' -force >/dev/null 2>&1";

TEST_F(MoveTest, FreshInstallCopiesOpensAndDetaches) {
  ASSERT_TRUE(move_to_applications(env_));
  auto calls = settled_calls(5);
  ASSERT_EQ(calls.size(), 5u);
  // These three run one after the other, so their order is fixed: clear a leftover staging folder,
  // copy into it, then strip the extended attributes while the copy is still under its staging
  // name.
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3),
            (Calls{{"rm", "-rf", staging()},
                   {"ditto", "/Volumes/Tidemark/Tidemark.app", staging()},
                   {"xattr", "-cr", staging()}}));
  Calls detached(calls.begin() + 3, calls.end());
  // open and sh are both started without waiting and may record in either order. Sorting makes the
  // comparison stable.
  std::sort(detached.begin(), detached.end());
  EXPECT_EQ(detached, (Calls{{"open", "-n", dest().string()}, {"sh", "-c", kDetach}}));
  EXPECT_EQ(slurp(dest() / "marker"), "new\n");
  // The stub rm deletes nothing, so the staging folder can only be gone because it was renamed to
  // its final place.
  EXPECT_FALSE(fs::exists(staging()));
  // No lock file was written, so no process was ended and there was nothing to wait for.
  EXPECT_TRUE(slept_.empty());
}

TEST_F(MoveTest, ReplacesTheInstalledCopyOnlyWithACompleteOne) {
  fs::create_directories(dest());
  std::ofstream(dest() / "marker") << "old\n";
  ASSERT_TRUE(move_to_applications(env_));
  EXPECT_EQ(slurp(dest() / "marker"), "new\n");
  EXPECT_EQ(slurp(fs::path(previous()) / "marker"), "old\n");  // the stub rm removed nothing
  // Seven calls are the five of a fresh install plus two removals of the folder that holds the
  // replaced copy.
  auto calls = settled_calls(7);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), Call{"rm", "-rf", previous()}), 2);
}

TEST_F(MoveTest, FailedCopyKeepsTheInstalledCopy) {
  fs::create_directories(dest());
  std::ofstream(dest() / "marker") << "old\n";
  // A copy that breaks half-way: something written, then a failure.
  stubs_.add("ditto", "mkdir -p \"$2\" && echo partial > \"$2/marker\"\nexit 1");
  auto r = move_to_applications(env_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Couldn't copy to Applications. Drag the app there by hand.");
  // The broken copy wrote "partial" into the staging folder only, so the installed marker is
  // untouched.
  EXPECT_EQ(slurp(dest() / "marker"), "old\n");
  // The three calls are the clearing of the staging folder, the failed ditto and a second
  // clearing. xattr is not reached.
  auto calls = settled_calls(3);
  EXPECT_EQ(calls.back(), (Call{"rm", "-rf", staging()}));
  EXPECT_TRUE(stubs_.calls("open").empty());
  EXPECT_TRUE(stubs_.calls("sh").empty());

  // A ditto that cannot be started gives the same message as one that fails, in the current
  // language.
  set_ui_language(Lang::Es);
  stubs_.missing("ditto");
  EXPECT_EQ(move_to_applications(env_).error(),
            "No pude copiarla a Aplicaciones. Arr\u00E1strala t\u00FA a esa carpeta.");
  // The language is shared by the whole process, and other tests compare English texts.
  set_ui_language(Lang::En);
}

TEST_F(MoveTest, DetachQuotesTheVolumeAndSkipsTranslocation) {
  // The volume name holds a quote and a space. Inside single quotes the shell cannot escape a
  // quote, so the string is closed, an escaped quote added and the string reopened: Tide'mark
  // becomes Tide'\''mark.
  env_.executable = "/Volumes/Tide'mark 2/Tidemark.app/Contents/MacOS/tidemark";
  ASSERT_TRUE(move_to_applications(env_));
  settled_calls(5);
  EXPECT_EQ(stubs_.calls("sh"),
            (Calls{{"sh", "-c",
                    "sleep 4; hdiutil detach '/Volumes/Tide'\\''mark 2' -force >/dev/null 2>&1"}}));

  // The first move left a bundle here. Without removing it, the second move would take the
  // replacing path and make more calls than the four expected.
  fs::remove_all(dest());
  Stubs fresh;  // a clean record
  for (const char* p : {"rm", "xattr", "open", "sh"}) fresh.add(p);
  fresh.add("ditto", "mkdir -p \"$2\"");
  // A translocated app shows no volume to detach, so the copy is opened but no shell is started.
  env_.executable =
      "/private/var/folders/ab/T/AppTranslocation/1F2E/d/Tidemark.app/Contents/MacOS/t";
  ASSERT_TRUE(move_to_applications(env_));
  EXPECT_TRUE(fresh.wait_calls(4));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fresh.calls("open"), (Calls{{"open", "-n", dest().string()}}));
  EXPECT_TRUE(fresh.calls("sh").empty());
}

// Two conditions must hold before a process is ended: the lock text gives an acceptable pid, and
// that pid belongs to this program.
TEST_F(MoveTest, EndsTheLockHolderOnlyWhenItChecksOut) {
  struct Case {
    std::string lock;
    bool ours;
    bool killed;
  } cases[] = {
      {"4242\n/Applications/Tidemark.app\n", true, true},
      {"4242\n/Applications/Tidemark.app\n", false, false},     // another program's pid
      {"1000\n/Volumes/Tidemark/Tidemark.app\n", true, false},  // this process
      {"1\n", true, false},
      {"-1\n", true, false},
      {"4242; rm -rf /\n", true, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(dest());
    std::ofstream(*env_.lock_path) << c.lock;
    // The set also holds 1 and 1000, so the process check would approve them. When those rows end
    // nothing, it is the check of the pid itself that refused.
    ours_ = c.ours ? std::set<pid_t>{1, 4242, 1000} : std::set<pid_t>{};
    slept_.clear();
    // The record grows over all rows, so each row compares with the count before it.
    size_t before = stubs_.calls("kill").size();
    ASSERT_TRUE(move_to_applications(env_));
    auto kills = stubs_.calls("kill");
    if (c.killed) {
      ASSERT_EQ(kills.size(), before + 1) << c.lock;
      EXPECT_EQ(kills.back(), (Call{"kill", "4242"}));
      // After the kill there is exactly one wait of 900 ms; rows that end nothing must not wait at
      // all.
      EXPECT_EQ(slept_, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(900)});
    } else {
      EXPECT_EQ(kills.size(), before) << c.lock;
      EXPECT_TRUE(slept_.empty());
    }
  }
  // No lock file: nothing to end.
  fs::remove(*env_.lock_path);
  fs::remove_all(dest());
  EXPECT_TRUE(move_to_applications(env_));
}

TEST_F(MoveTest, AlreadyInPlaceOrNoBundle) {
  // The program already runs from the target path, so the move succeeds without starting anything.
  // Going on would replace the bundle in use.
  env_.executable = dest() / "Contents/MacOS/tidemark";
  EXPECT_TRUE(move_to_applications(env_));
  env_.executable = "/usr/local/bin/tidemark";
  // This text stays Spanish although the language is English: it is not one of the translated
  // messages.
  EXPECT_EQ(move_to_applications(env_).error(), "no encuentro la app");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(stubs_.calls().empty());
  EXPECT_FALSE(offer_move_to_applications(env_));  // never offered outside a bundle
  EXPECT_TRUE(stubs_.calls().empty());
}

const std::string kOffer =
    "button returned of (display dialog \"Tidemark is running from the installer disk. I'll copy "
    "it to your Applications folder and open it from there, so you only grant permissions "
    "once.\" with title \"Tidemark\" buttons {\"Not now\", \"Move and open\"} default button "
    "\"Move and open\" with icon note)";

TEST_F(MoveTest, OfferAcceptedMovesAndEnds) {
  stubs_.answer("osascript", "Move and open\n");
  EXPECT_TRUE(offer_move_to_applications(env_));
  // Only the first call is compared, because the calls of the move follow it in the same record.
  EXPECT_EQ(stubs_.calls().front(), (Call{"osascript", "-e", kOffer}));
  EXPECT_EQ(slurp(dest() / "marker"), "new\n");
}

// Only the exact label of the accepting button starts a move, so a reply in other case counts as
// no. A dialog that fails or cannot be started also means the program goes on from where it is.
TEST_F(MoveTest, OfferDeclinedOrUnavailableGoesOn) {
  // The plus sign turns each lambda into a plain function pointer, giving the list one common type
  // to loop over.
  for (auto setup : {+[](Stubs& s) { s.answer("osascript", "Not now"); },
                     +[](Stubs& s) { s.answer("osascript", "move and open"); },
                     +[](Stubs& s) { s.error("osascript", "Not authorized (-1743)"); },
                     +[](Stubs& s) { s.missing("osascript"); }}) {
    setup(stubs_);
    EXPECT_FALSE(offer_move_to_applications(env_));
  }
  EXPECT_TRUE(stubs_.calls("ditto").empty());
  EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(MoveTest, OfferWithAFailedCopyShowsTheError) {
  stubs_.answer("osascript", "Move and open");
  stubs_.add("ditto", "exit 1");
  // False tells the caller to go on running from the image, since no new copy was opened.
  EXPECT_FALSE(offer_move_to_applications(env_));
  auto dialogs = stubs_.calls("osascript");
  // The first dialog is the offer, the second reports the failure.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1],
            (Call{"osascript", "-e",
                  "display dialog \"Couldn't copy to Applications. Drag the app there by hand.\" "
                  "with title \"Tidemark\" buttons {\"OK\"} default button \"OK\" with icon "
                  "caution"}));
}

TEST(MoveTexts, ThreeLanguages) {
  const std::tuple<Lang, const char*, const char*> cases[] = {
      {Lang::En, "Move and open", "Not now"},
      {Lang::Es, "Mover y abrir", "Ahora no"},
      {Lang::Fr, "D\u00E9placer et ouvrir", "Pas maintenant"},
  };
  for (const auto& [lang, accept, decline] : cases) {
    set_ui_language(lang);
    EXPECT_EQ(move_accept_text(), accept);
    EXPECT_EQ(move_decline_text(), decline);
  }
  set_ui_language(Lang::Fr);
  EXPECT_EQ(copy_failed_text(),
            "Copie impossible vers Applications. Faites-la glisser \u00E0 la main.");
  set_ui_language(Lang::En);
}

}  // namespace
}  // namespace tidemark::core
