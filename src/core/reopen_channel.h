// The second start's way to bring back the running instance: this platform has no system request
// to reopen a running application, so the instance holding the lock listens on a local socket,
// "instance.sock" in the data folder (only this user may connect; the listener checks each peer's
// user), and a second start asks it to reopen there instead of only exiting.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "common/result.h"

namespace tidemark::core {

inline constexpr const char* kReopenSocketName = "instance.sock";

class ReopenListener {
 public:
  // Listens on <dir>/instance.sock (a file left by an earlier run is replaced; only the lock
  // holder calls this). `on_reopen` runs on the listener's thread for each request of a process
  // of the same user.
  static Result<std::unique_ptr<ReopenListener>> start(const std::filesystem::path& dir,
                                                       std::function<void()> on_reopen);
  ~ReopenListener();
  ReopenListener(const ReopenListener&) = delete;
  ReopenListener& operator=(const ReopenListener&) = delete;

 private:
  ReopenListener(int listen_fd, int wake_fd, std::function<void()> on_reopen);
  void loop();
  void serve(int fd);

  int listen_fd_;
  int wake_fd_;
  std::function<void()> on_reopen_;
  std::thread thread_;
};

// A second start: asks the instance listening in `dir` to reopen. The listening process must be
// `holder_pid` (the first line of instance.lock) and belong to this user. Answers whether the
// request was delivered.
bool ask_to_reopen(const std::filesystem::path& dir, pid_t holder_pid);

}  // namespace tidemark::core
