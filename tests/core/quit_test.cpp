// Quitting: the watchdog ends the process even when the clean-up hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/lifecycle.h"
#include "core_fixture.h"

namespace tidemark::core::testing {
namespace {

class Quit : public CoreTest {};

TEST_F(Quit, HungCleanUpStillExitsWithStatusZero) {
  start();
  app_.hooks.on_final_exit.push_back([](App&) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // a clean-up that never ends
  });
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto r = call("app_quit");  // starts the watchdog and asks the shell to exit
    if (!r || !shell_.exit_requested() || shell_.exit_code() != 0) ::_exit(3);
    on_exit(app_, 0);  // the loop ended; the clean-up hangs
    ::_exit(4);
  }
  // Wait up to 20 s (well beyond the 3 s watchdog) before calling it hung.
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 200 && done == 0; ++i) {
    done = ::waitpid(child, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the process did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tidemark::core::testing
