/*
 * Starts a program with posix_spawn, hands its output to the caller through pipes and makes sure
 * it is reaped. A positive pid_ means the child has not been waited for yet; each wait that ends
 * resets it to -1, so a later kill() cannot hit a process that has since received the same number.
 * start() creates the pipes and the object, the caller reads the descriptors, and wait() or
 * wait_unless() collects the exit code. A caller must drain its pipes, since a child facing a full
 * one stops writing and may not exit.
 */
#include "convert/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace tidemark::convert {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

Result<Child> Child::start(const fs::path& program, const std::vector<std::string>& args,
                           Stream out, Stream err) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      if (fd >= 0) ::close(fd);
  };
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 on 1
  // and 2 lose the flag and stay open.
  if ((out == Stream::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (err == Stream::Pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    int e = errno;
    close_all();
    return fail(os_error_text(e));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out == Stream::Pipe) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (err == Stream::Pipe) {
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // argv points into these strings, so the vector is completed before the first pointer is taken.
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back(program.string());
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report it through errno.
  if (rc != 0) {
    close_all();
    return fail(os_error_text(rc));
  }
  // Our write ends must go, or reading would not see the end of the stream after the child exits.
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (err_pipe[1] >= 0) ::close(err_pipe[1]);
  Child child;
  child.pid_ = pid;
  child.out_fd_ = out_pipe[0];
  child.err_fd_ = err_pipe[0];
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), out_fd_(other.out_fd_), err_fd_(other.err_fd_) {
  // Emptied so that the moved-from object's destructor neither kills the child nor closes its
  // descriptors.
  other.pid_ = -1;
  other.out_fd_ = -1;
  other.err_fd_ = -1;
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    (void)wait();
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

int Child::take_err_fd() {
  int fd = err_fd_;
  err_fd_ = -1;
  return fd;
}

void Child::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

Result<int> Child::wait() {
  // Without this check waitpid would be given -1, which means any child of the process.
  if (pid_ <= 0) return fail(os_error_text(ECHILD));
  int status = 0;
  pid_t r = 0;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    int e = errno;
    pid_ = -1;
    return fail(os_error_text(e));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result<int> Child::wait_unless(const std::atomic<bool>& stop) {
  while (pid_ > 0) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int e = errno;
      pid_ = -1;
      return fail(os_error_text(e));
    }
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (stop.load()) {
      kill();
      return wait();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return fail(os_error_text(ECHILD));
}

}  // namespace tidemark::convert
