// A child program started from an absolute path with an argument vector (never a shell), its
// standard input empty and each output stream either a pipe to us or discarded.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace tidemark::convert {

namespace fs = std::filesystem;

enum class Stream { Pipe, Discard };

class Child {
 public:
  static Result<Child> start(const fs::path& program, const std::vector<std::string>& args,
                             Stream out, Stream err);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills and reaps a child that is still ours.
  ~Child();

  int out_fd() const { return out_fd_; }
  int err_fd() const { return err_fd_; }
  // Takes the error stream's descriptor (the caller closes it).
  int take_err_fd();

  void kill();
  // Waits for the child: its exit code, -1 when a signal ended it, or the system's error text.
  Result<int> wait();
  // Waits, but kills the child as soon as `stop` reads true (checked every 100 ms).
  Result<int> wait_unless(const std::atomic<bool>& stop);

 private:
  Child() = default;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// The system's text for an error number, as "<text> (os error N)".
std::string os_error_text(int err);

}  // namespace tidemark::convert
