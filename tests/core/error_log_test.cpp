// The error log: each crash path appends one well-formed block. Crashes run in child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/error_log.h"
#include "core/panic.h"

namespace fs = std::filesystem;
using namespace tidemark::core;

namespace {

// The folder is the link between a crashing child and its test: the child finds it through its
// environment and writes the log there, and the parent reads the file once waitpid() has returned.
class ErrorLog : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep simultaneous runs and tests apart.
    dir_ =
        fs::temp_directory_path() / ("tm-errlog-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `crash` in a child whose environment points the data folder (or APPDATA) at the test
  // folder; answers the child's wait status.
  int crash_in_child(const std::function<void()>& crash, bool appdata = false) {
    // Output still buffered at the fork would be copied into the child and could be written twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", (dir_ / "home").c_str(), 1);
      ::unsetenv("XDG_DATA_HOME");
      // Removed when not asked for, so that a value set on the machine running the tests cannot
      // move the log.
      if (appdata) {
        ::setenv("APPDATA", (dir_ / "appdata").c_str(), 1);
      } else {
        ::unsetenv("APPDATA");
      }
      // Keep the test's output quiet: the description also goes to standard error.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      // Installed in the child only, so the test runner keeps its own signal handling, and after
      // the environment is set, so the handlers cannot pick up the real data folder.
      install_crash_handlers();
      crash();
      ::_exit(0);  // not reached when the crash path works
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A crash function that simply returns shows up as a normal exit with 0, which matches none of
    // the codes the tests expect.
    return status;
  }

  // With XDG_DATA_HOME unset in the child, the data folder falls back to .local/share under HOME.
  fs::path data_log() const { return dir_ / "home/.local/share/com.brackwell.farrow/errores.log"; }
  fs::path appdata_log() const { return dir_ / "appdata/com.brackwell.farrow/errores.log"; }

  // A file that cannot be opened reads as empty, so a missing log yields no blocks and fails the
  // callers' count checks.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
};

// Splits the log into blocks and checks each one's form: "[secs] v0.9.0 panicked at f:l:c:\n
// <message>\n<numbered frames>\n\n".
std::vector<std::string> blocks_of(const std::string& log) {
  // Group 1 is the time and group 2 the message, which must fit on one line. At least one numbered
  // frame has to follow, then an empty line.
  static const std::regex block(
      R"(\[(\d+)\] v0\.9\.0 panicked at [^\n]+:\d+:\d+:\n([^\n]*)\n((?: +\d+: [^\n]*\n)+)\n)");
  std::vector<std::string> messages;
  size_t consumed = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), block); it != std::sregex_iterator();
       ++it) {
    // The iterator searches, so it would silently skip text that does not fit. Each block must
    // therefore start where the last one ended: blocks of 200 and 150 characters start at 0 and
    // 200 and leave `consumed` at 350, the size of the log.
    EXPECT_EQ(static_cast<size_t>(it->position()), consumed) << "stray text before a block";
    consumed = it->position() + it->length();
    EXPECT_GT(std::stoll((*it)[1]), 1600000000LL);
    messages.push_back((*it)[2]);
  }
  EXPECT_EQ(consumed, log.size()) << "the log is made of whole blocks only:\n" << log;
  return messages;
}

// An exception that escapes a thread's function ends in std::terminate.
[[noreturn]] void throw_uncaught() {
  // The exception ends the whole process from inside the thread, so join() does not return; the
  // abort() after it only keeps the [[noreturn]] promise.
  std::thread t([] { throw std::runtime_error("bad state in the worker"); });
  t.join();
  std::abort();
}

}  // namespace

TEST_F(ErrorLog, EachCrashPathAppendsOneBlock) {
  struct Case {
    const char* name;
    std::function<void()> crash;
    int exit_code;  // expected exit status, or -1 when a signal ends the child
    int signal;     // expected terminating signal
    const char* message;
  };
  // `terminate` and `abort` both die of SIGABRT but must log different messages. An uncaught
  // exception must not add a second block when the process then aborts.
  const Case cases[] = {
      {"panic", [] { panic("Failed to setup app: no data folder"); }, 101, 0,
       "Failed to setup app: no data folder"},
      {"terminate", [] { throw_uncaught(); }, -1, SIGABRT,
       "uncaught exception: bad state in the worker"},
      {"segv",
       [] {
         volatile int* p = nullptr;
         *p = 1;
       },
       -1, SIGSEGV, "fatal signal SIGSEGV (segmentation fault) at address 0x0"},
      {"abort", [] { std::abort(); }, -1, SIGABRT, "fatal signal SIGABRT (aborted)"},
      {"fpe", [] { std::raise(SIGFPE); }, -1, SIGFPE, "fatal signal SIGFPE (arithmetic fault)"},
  };
  for (const auto& c : cases) {
    // A log left by the previous case would make the count 2. On the first pass there is no file,
    // and remove() then just returns false.
    fs::remove(data_log());
    int status = crash_in_child(c.crash);
    if (c.exit_code >= 0) {
      ASSERT_TRUE(WIFEXITED(status)) << c.name;
      EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << c.name;
    } else {
      // The child must really die of the signal: a handler that logged and then exited normally
      // would fail here.
      ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " status " << status;
      EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
    }
    auto messages = blocks_of(read(data_log()));
    ASSERT_EQ(messages.size(), 1u) << c.name;
    // Compared as a prefix, which leaves room for details after the fixed part.
    EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << c.name << ": " << messages[0];
  }
}

TEST_F(ErrorLog, TwoCrashesTwoBlocks) {
  crash_in_child([] { panic("first"); });
  crash_in_child([] {
    volatile int* p = nullptr;
    *p = 2;
  });
  // Nothing removes the log between the two children, so a log that was truncated on opening would
  // hold only the second block.
  auto messages = blocks_of(read(data_log()));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "first");
  EXPECT_EQ(messages[1].rfind("fatal signal SIGSEGV", 0), 0u);
}

TEST_F(ErrorLog, AppDataMovesTheLog) {
  crash_in_child([] { panic("with APPDATA"); }, /*appdata=*/true);
  auto messages = blocks_of(read(appdata_log()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "with APPDATA");
  // The log is moved, not written to both places.
  EXPECT_FALSE(fs::exists(data_log()));
}

TEST_F(ErrorLog, LoggedPanicLeavesTheProcessRunning) {
  // Exit code 7 is reached only if log_panic() returns both times.
  int status = crash_in_child([] {
    log_panic("task on the worker pool failed: boom");
    log_panic("second");
    ::_exit(7);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  auto messages = blocks_of(read(data_log()));
  EXPECT_EQ(messages, (std::vector<std::string>{"task on the worker pool failed: boom", "second"}));
}

TEST(ErrorLogFormat, BlockAndDescription) {
  EXPECT_EQ(panic_description("boom", "src/core/setup.cpp", 12, 5),
            "panicked at src/core/setup.cpp:12:5:\nboom");
  // The description brings its own line break between place and message; the block adds the time
  // and version in front, and a line end and an empty line after the frames. That empty line is
  // what blocks_of() needs to tell blocks apart.
  EXPECT_EQ(error_log_block(42, "panicked at a:1:2:\nx", "   0: f"),
            "[42] v0.9.0 panicked at a:1:2:\nx\n   0: f\n\n");
  EXPECT_EQ(error_log_block(-5, "d", "b").rfind("[0] ", 0), 0u)
      << "a clock before 1970 counts as 0";
}
