// Quitting: the watchdog ends the process even when the clean-up hangs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/lifecycle.h"
#include "core_fixture.h"

namespace tidemark::core::testing {
namespace {

class Quit : public CoreTest {};

TEST_F(Quit, HungCleanUpStillExitsWithStatusZero) {
  // The quit runs in a fresh run of this test program: a fork of this one would copy the locks
  // its other threads hold at that moment, and a busy machine then hung the copy.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(30);  // well beyond the 3 s watchdog: a hang ends here, by a signal
        start();
        app_.hooks.on_final_exit.push_back([](App&) {
          for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // never ends
        });
        auto r = call("app_quit");  // starts the watchdog and asks the shell to exit
        if (!r || !shell_.exit_requested() || shell_.exit_code() != 0) ::_exit(3);
        on_exit(app_, 0);  // the loop ended; the clean-up hangs
        ::_exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tidemark::core::testing
