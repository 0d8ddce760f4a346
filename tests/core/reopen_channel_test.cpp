// The second start's reopen request: delivered to the listener of the same process id and user,
// in data folders of any path length, replacing a socket file left by an earlier run.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/reopen_channel.h"

namespace fs = std::filesystem;
using namespace tidemark::core;

namespace {

// Runs the reopen channel end to end over a real Unix socket: a listener is started on a data
// folder, requests are sent from the same process, and an atomic counter raised by the callback
// shows which of them arrived. Each test gets a folder named after the process id, emptied before
// the test and removed after it. The callback runs on the listener's thread, so the tests poll the
// counter instead of reading it straight after a request.
class ReopenChannel : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tm-reopen-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Waits (generously) for the listener's thread to count `n` requests.
  bool reaches(const std::atomic<int>& count, int n) {
    // 1000 rounds of 10 ms give up after about ten seconds; a count already reached ends the loop
    // at once.
    for (int i = 0; i < 1000 && count.load() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Equality, not "at least", so a surplus request seen by now fails too.
    return count.load() == n;
  }

  fs::path dir_;
};

TEST_F(ReopenChannel, RequestReachesTheListenerOfTheLockHolder) {
  // A plain file holds the socket's name, and binding to an existing path fails, so start has to
  // clear it first.
  std::ofstream(dir_ / kReopenSocketName) << "left by an earlier run";
  std::atomic<int> reopened{0};
  auto listener = ReopenListener::start(dir_, [&] { ++reopened; });
  ASSERT_TRUE(listener) << listener.error();
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / kReopenSocketName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "private to the user";

  EXPECT_TRUE(ask_to_reopen(dir_, ::getpid()));
  EXPECT_TRUE(reaches(reopened, 1));
  EXPECT_TRUE(ask_to_reopen(dir_, ::getpid()));
  EXPECT_TRUE(reaches(reopened, 2));

  // Another process id than the lock names, or none: not asked.
  EXPECT_FALSE(ask_to_reopen(dir_, ::getpid() + 1));
  EXPECT_FALSE(ask_to_reopen(dir_, 0));
  // A request delivered by mistake would be counted on another thread; the pause gives it time to
  // show.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(reopened.load(), 2);
}

TEST_F(ReopenChannel, OtherWordsAreIgnoredAndNothingListeningIsNoRequest) {
  EXPECT_FALSE(ask_to_reopen(dir_, ::getpid())) << "nobody listens";
  std::atomic<int> reopened{0};
  auto listener = ReopenListener::start(dir_, [&] { ++reopened; });
  ASSERT_TRUE(listener) << listener.error();
  for (std::string word : {"quit\n", "reopen", "", "reopen\nreopen\n"}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir_ / kReopenSocketName).string();
    // The extra byte is the closing NUL. This direct address needs a path short enough for
    // sun_path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (!word.empty()) {
      ASSERT_EQ(::write(fd, word.data(), word.size()), ssize_t(word.size()));
    }
    ::close(fd);
  }
  EXPECT_TRUE(ask_to_reopen(dir_, ::getpid()));
  EXPECT_TRUE(reaches(reopened, 1)) << "only the plain request counts";
}

TEST_F(ReopenChannel, DataFolderLongerThanASocketAddress) {
  // Two nested names, since one may hold at most 255 bytes; together they pass the roughly 108
  // bytes of sun_path.
  fs::path deep = dir_ / std::string(100, 'd') / std::string(100, 'e');
  fs::create_directories(deep);
  std::atomic<int> reopened{0};
  auto listener = ReopenListener::start(deep, [&] { ++reopened; });
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_TRUE(fs::exists(deep / kReopenSocketName));
  EXPECT_TRUE(ask_to_reopen(deep, ::getpid()));
  EXPECT_TRUE(reaches(reopened, 1));
}

}  // namespace
