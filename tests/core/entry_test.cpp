// Pieces of the program entry that run without a display: options, the context thread and the
// termination signals.
#include <gtest/gtest.h>
#include <pthread.h>

#include <signal.h>

#include "core/command_line.h"
#include "core/stack_thread.h"
#include "platform/signals.h"

using namespace tidemark::core;

TEST(CommandLine, OptionsMatchWholeArgumentsOnly) {
  const std::vector<std::string> args = {"--trayx", "-tray", "--mac-icons-public", "x"};
  EXPECT_FALSE(has_arg(args, "--tray"));
  EXPECT_TRUE(has_arg(args, "--mac-icons-public"));
  EXPECT_TRUE(has_arg({"a", "--tray"}, "--tray"));
  EXPECT_FALSE(has_arg({}, "--tray"));
  EXPECT_FALSE(has_arg({"--TRAY"}, "--tray"));
}

TEST(CommandLine, ProcessArgsLeaveOutTheProgramName) {
  auto args = process_args();
  EXPECT_FALSE(has_tray_flag()) << "the test runner is not started with --tray";
  for (const auto& a : args) EXPECT_EQ(a.find("test_core"), std::string::npos) << a;
}

TEST(ContextThread, RunsOnAnEightMebibyteStackAndReportsThrows) {
  size_t stack = 0;
  auto ran = run_on_stack_thread(kContextStackBytes, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_TRUE(*ran);
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_LT(stack, 9u * 1024 * 1024);

  testing::internal::CaptureStderr();
  auto threw = run_on_stack_thread(kContextStackBytes, [] { throw std::runtime_error("bad"); });
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(threw.has_value());
  EXPECT_FALSE(*threw);

  auto impossible = run_on_stack_thread(size_t{1} << 60, [] {});
  EXPECT_FALSE(impossible.has_value());
  if (!impossible) {
    EXPECT_NE(impossible.error().find("failed to spawn"), std::string::npos);
  }
}

namespace {

extern "C" void note_signal(int) {}

using Handler = void (*)(int);

Handler disposition(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

}  // namespace

// Started under nohup, the program keeps SIGHUP ignored and so outlives its terminal; the other
// termination signals, and a SIGHUP that was not ignored, are taken over.
TEST(ExitSignals, AnIgnoredHangupStaysIgnored) {
  struct sigaction kept[3];
  const int sigs[3] = {SIGTERM, SIGINT, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(sigs[i], nullptr, &kept[i]);
  struct Case {
    Handler before;
    Handler hup_after;
  } cases[] = {{SIG_IGN, SIG_IGN}, {SIG_DFL, note_signal}};
  for (const auto& c : cases) {
    for (int sig : sigs) signal(sig, c.before);
    tidemark::platform::catch_exit_signals(note_signal);
    EXPECT_EQ(disposition(SIGHUP), c.hup_after);
    EXPECT_EQ(disposition(SIGTERM), note_signal);
    EXPECT_EQ(disposition(SIGINT), note_signal);
    // Twice, as the program does (before its initialisers and again at its start): the same.
    tidemark::platform::catch_exit_signals(note_signal);
    EXPECT_EQ(disposition(SIGHUP), c.hup_after);
  }
  for (int i = 0; i < 3; ++i) sigaction(sigs[i], &kept[i], nullptr);
}
