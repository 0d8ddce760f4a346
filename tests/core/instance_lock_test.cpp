// The single-instance lock: one holder at a time, the file's content, stale files, hand-over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/instance_lock.h"
#include "core/process.h"
#include "core/text.h"

namespace fs = std::filesystem;
using namespace tidemark::core;

namespace {

// Exercises acquire_instance_lock and its text helpers against real files and forked processes.
// Each test works in a folder named after its process id and test name; SetUp leaves that folder
// absent, so a test that puts files there first must create it. Contention is staged by forking:
// parent and child both try for the lock, and the child's verdict comes back as its exit status.
// TearDown releases the lock and clears the program overrides before deleting the folder, so
// neither reaches the next test.
class InstanceLock : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("tm-lock-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    path_ = dir_ / "data/instance.lock";
  }
  void TearDown() override {
    release_instance_lock_for_tests();
    clear_program_overrides();
    fs::remove_all(dir_);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static LockOptions quick() { return {3, std::chrono::milliseconds(5)}; }

  fs::path dir_;
  fs::path path_;
};

}  // namespace

TEST_F(InstanceLock, FirstStartTakesTheLockAndWritesPidAndPath) {
  auto r = acquire_instance_lock(path_, "/opt/Tidemark.app", quick());
  ASSERT_EQ(r.outcome, LockOutcome::Acquired) << r.detail;
  EXPECT_EQ(read(path_), std::to_string(::getpid()) + "\n/opt/Tidemark.app\n");
}

TEST_F(InstanceLock, SecondProcessIsRefusedAfterItsTriesAndLearnsThePath) {
  ASSERT_EQ(acquire_instance_lock(path_, "/Applications/Tidemark.app", quick()).outcome,
            LockOutcome::Acquired);
  // Pending stdio output would be copied into the child and could be printed twice, so it is
  // flushed first.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    auto r = acquire_instance_lock(path_, "/other", quick());
    // A failed expectation in the child would be recorded only in its own copy of memory, so the
    // result travels as an exit status. Leaving by _exit also skips TearDown, which would delete
    // the folder the parent still uses.
    bool good =
        r.outcome == LockOutcome::HeldByOther && r.holder_path == "/Applications/Tidemark.app";
    ::_exit(good ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The refused process left the holder's content alone.
  EXPECT_EQ(read(path_), std::to_string(::getpid()) + "\n/Applications/Tidemark.app\n");
}

TEST_F(InstanceLock, StaleFileFromADeadProcessDoesNotBlock) {
  // SetUp only removes the folder and ofstream creates no parents, so without this the stale file
  // would never be written.
  fs::create_directories(path_.parent_path());
  { std::ofstream(path_) << "99999999\n/somewhere/old/Tidemark.app\nleftover third line\n"; }
  // A holder that exits (or crashes) drops the lock with its process.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The file already names another pid and path, yet this must succeed: a leftover record alone
    // does not count as a holder.
    auto r = acquire_instance_lock(path_, "/crashed", quick());
    ::_exit(r.outcome == LockOutcome::Acquired ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // One try without a wait, so a lock outliving the child fails here instead of being hidden by a
  // retry.
  auto r = acquire_instance_lock(path_, "/usr/bin/tidemark", {1, std::chrono::milliseconds(0)});
  ASSERT_EQ(r.outcome, LockOutcome::Acquired) << "taken at the first try";
  // The exact match also shows that the longer old record was cut off, its third line included.
  EXPECT_EQ(read(path_), std::to_string(::getpid()) + "\n/usr/bin/tidemark\n");
}

TEST_F(InstanceLock, UnusableFolderOrFileSkipsTheLock) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "plainfile") << "x";
  // A regular file stands where a folder is needed. This stops the open even for root, which
  // permission bits would not.
  auto under_file = acquire_instance_lock(dir_ / "plainfile/sub/instance.lock", "/p", quick());
  EXPECT_EQ(under_file.outcome, LockOutcome::Skipped);
  EXPECT_NE(under_file.detail.find("cannot open"), std::string::npos) << under_file.detail;

  fs::create_directories(dir_ / "is-a-dir.lock");
  auto dir_path = acquire_instance_lock(dir_ / "is-a-dir.lock", "/p", quick());
  EXPECT_EQ(dir_path.outcome, LockOutcome::Skipped);
}

TEST_F(InstanceLock, ProgramPathIsWrittenAsUtf8) {
  // 0xFF and 0xFE cannot occur in UTF-8, so each becomes its own U+FFFD, written as EF BF BD.
  auto r = acquire_instance_lock(path_, std::string("/opt/T\xff\xfeidemark"), quick());
  ASSERT_EQ(r.outcome, LockOutcome::Acquired);
  EXPECT_EQ(read(path_), std::to_string(::getpid()) + "\n/opt/T\xEF\xBF\xBD\xEF\xBF\xBDidemark\n");
}

TEST_F(InstanceLock, HandOverOpensOnlyAnAbsoluteApplicationBundle) {
  fs::create_directories(dir_);
  fs::path record = dir_ / "open-args";
  fs::path stub = dir_ / "open";
  {
    std::ofstream s(stub);
    // Each argument is appended on its own line, so a path split at its spaces or an extra
    // argument would show in the record.
    s << "#!/bin/bash\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n";
  }
  fs::permissions(stub, fs::perms::owner_all);
  set_program_override("open", stub.string());

  struct Case {
    std::string holder;
    bool opens;
  };
  // Only a holder that starts with a slash and ends in .app opens. "/Applications/Tidemark.app/"
  // fails on its last character, and "-a.app", which a program could take for an option, fails on
  // its first.
  const Case cases[] = {
      {"/Applications/Quenby OS Tidemark.app", true},
      {"/x.app", true},
      {".app", false},
      {"-a.app", false},
      {"--args.app", false},
      {"Tidemark.app", false},
      {"../Tidemark.app", false},
      {"/usr/local/bin/tidemark", false},
      {"/Applications/Tidemark.app/", false},
      {"app", false},
      {"", false},
  };
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_EQ(open_holder_bundle(c.holder), c.opens) << c.holder;
    if (c.opens) expected += c.holder + "\n";
  }
  EXPECT_EQ(read(record), expected) << "one argument per run: the recorded path as it is";
}

TEST(InstanceLockText, SecondLineAndUtf8) {
  EXPECT_EQ(second_line("123\n/a/b.app\n"), "/a/b.app");
  EXPECT_EQ(second_line("123\n/a/b.app"), "/a/b.app");
  EXPECT_EQ(second_line("123\n\n"), "");
  EXPECT_EQ(second_line("123"), "");
  EXPECT_EQ(second_line(""), "");
  // The first line is not checked for being a number; it only has to end.
  EXPECT_EQ(second_line("\x01\x02\n/x.app\nmore\n"), "/x.app");

  EXPECT_EQ(lossy_utf8("plain/ascii"), "plain/ascii");
  EXPECT_EQ(lossy_utf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8A"),
            "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8A");
  EXPECT_EQ(lossy_utf8("a\xC3"), "a\xEF\xBF\xBD");                // truncated sequence
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  // After ED only 80 to 9F may follow, so A0 and 80 are stray too: three bytes, three
  // replacements.
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(InstanceLockHolder, NamesTheBundleThatHoldsTheExecutable) {
  struct Case {
    const char* executable;
    const char* want;
  };
  // The bundle path is cut out of the executable's path, giving a form open_holder_bundle accepts;
  // a path outside a bundle stays whole.
  const Case cases[] = {
      {"/Applications/Tidemark.app/Contents/MacOS/tidemark", "/Applications/Tidemark.app"},
      {"/Volumes/Tidemark/Tidemark.app/Contents/MacOS/tidemark", "/Volumes/Tidemark/Tidemark.app"},
      {"/usr/local/bin/tidemark", "/usr/local/bin/tidemark"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lock_holder_path(c.executable), c.want) << c.executable;
  }
}
