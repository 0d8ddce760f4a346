// The whole program's commands over the fake shell: no command holds the command workers for a
// wait whose length it does not control, so one slow folder or open dialogs never stall the other
// asynchronous commands.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "panels/spot/install.h"
#include "subsystems.h"
#include "support/app_fixture.h"
#include "support/calls.h"

namespace tidemark::core {
namespace {

// A folder walk that stays inside the folders until the test lets it go (a hung network mount).
class HeldWalk {
 public:
  std::vector<spot::SpotFile> walk() {
    std::unique_lock lock(mutex_);
    ++walks_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    return {{"abcc.txt", "/home/abcc.txt", false}};
  }
  bool wait_started() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return walks_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  int walks() {
    std::lock_guard lock(mutex_);
    return walks_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int walks_ = 0;
  bool released_ = false;
};

class CommandWorkersTest : public test_support::AppTest<> {
 protected:
  CommandWorkersTest() : AppTest("tidemark-workers") {
    install_subsystems(app_);
    // The search launcher again, over a walk the test holds (its commands replace the first).
    spot::install_launcher(
        app_, [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::nanoseconds, std::function<void()>) {}, [this] { return walk_.walk(); });
  }
  ~CommandWorkersTest() override {
    walk_.release();
    shell_.close_file_dialogs();
    shell_.pump();
    runtime_.drain();
  }

  // Starts a call without waiting; its answers are counted in `answers`.
  void start(const std::string& name, json args, std::vector<Result<json>>& answers) {
    ASSERT_TRUE(dispatcher_.invoke(name, std::move(args), {"main"}, [&, this](Result<json> r) {
      std::lock_guard lock(answers_mutex_);
      answers.push_back(std::move(r));
    }));
  }
  size_t count(const std::vector<Result<json>>& answers) {
    std::lock_guard lock(answers_mutex_);
    return answers.size();
  }

  HeldWalk walk_;
  std::mutex answers_mutex_;
};

TEST_F(CommandWorkersTest, AHungWalkAndOpenDialogsLeaveTheOtherCommandsAnswering) {
  shell_.hold_file_dialogs(true);
  std::vector<Result<json>> picks, searches;
  start("pick_files", {{"folder", false}}, picks);
  start("convert_pick", json::object(), picks);
  // A search on every keystroke while the walk hangs.
  for (int i = 0; i < 20; ++i)
    start("spot_files", {{"q", "ab" + std::string(i % 3, 'c')}}, searches);
  ASSERT_TRUE(walk_.wait_started());
  ASSERT_TRUE(shell_.pump_until([&] { return shell_.open_file_dialogs() == 2; }));

  // Asynchronous commands of every kind still answer: one run on the workers, one on the blocking
  // pool, the settings write.
  auto state = test_support::pumped_call(dispatcher_, shell_, "get_state", json::object(), "main");
  ASSERT_TRUE(state) << state.error();
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"dock_apps", json::object()},
           {"control_state", {{"brightness", false}}},
           {"spot_apps", json::object()},
           {"set_config", {{"config", (*state)["config"]}}}}) {
    auto answer = test_support::pumped_call(dispatcher_, shell_, name, args, "main");
    EXPECT_TRUE(answer) << name << ": " << answer.error();
  }
  EXPECT_EQ(count(searches), 0u);
  EXPECT_EQ(count(picks), 0u);

  // The walk under way answers every search made meanwhile; it was the only walk.
  walk_.release();
  ASSERT_TRUE(shell_.pump_until([&] { return count(searches) == 20; }));
  EXPECT_EQ(walk_.walks(), 1);
  for (const auto& found : searches) {
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 1u);
  }
  // Closing the dialogs answers the picks.
  shell_.close_file_dialogs();
  ASSERT_TRUE(shell_.pump_until([&] { return count(picks) == 2; }));
  for (const auto& chosen : picks) EXPECT_EQ(chosen, Result<json>(json::array()));
}

}  // namespace
}  // namespace tidemark::core
