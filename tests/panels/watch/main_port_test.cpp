// How watcher threads read the shell on the main thread: with a time limit while the loop runs,
// and without waiting at all once it has ended (quitting must not wait for a watcher's reading).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "panels/watch/main_port.h"
#include "platform/fake/fake_shell.h"

namespace tidemark::panels {
namespace {

using namespace std::chrono_literals;

TEST(MainPort, AReadingIsTakenOnTheMainThread) {
  platform::FakeShell shell;
  auto read = std::async(std::launch::async, [&] {
    return read_on_main(
        shell, [&] { return shell.on_main_thread() ? 7 : -1; }, 60s);
  });
  ASSERT_TRUE(shell.pump_until([&] { return read.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(read.get(), std::optional<int>(7));
}

TEST(MainPort, AfterTheLoopEndedAReadingAnswersNothingAtOnce) {
  platform::FakeShell shell;
  shell.exit(0);
  EXPECT_EQ(shell.run({}), 0);
  std::atomic<bool> ran{false};
  // The limit is far beyond the bounded wait below: only a reading that does not wait for the
  // ended loop comes back within it.
  std::promise<std::optional<int>> answer;
  auto got = answer.get_future();
  std::thread reader([&] {
    answer.set_value(read_on_main(
        shell,
        [&] {
          ran = true;
          return 1;
        },
        20s));
  });
  const bool in_time = got.wait_for(10s) == std::future_status::ready;
  reader.join();
  EXPECT_TRUE(in_time) << "the reading waited for a main loop that had ended";
  EXPECT_EQ(got.get(), std::nullopt);
  EXPECT_FALSE(ran.load());
}

TEST(MainPort, WorkPostedBeforeTheEndStillRuns) {
  platform::FakeShell shell;
  std::atomic<bool> ran{false};
  std::thread([&] {
    EXPECT_TRUE(shell.try_run_on_main([&] { ran = true; }));
    shell.exit(0);
  }).join();
  shell.run({});
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(shell.try_run_on_main([] {}));
}

}  // namespace
}  // namespace tidemark::panels
