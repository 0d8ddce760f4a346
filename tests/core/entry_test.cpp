// Pieces of the program entry that run without a display: options and the context thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include "core/command_line.h"
#include "core/stack_thread.h"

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
