/*
 * Starts child processes with posix_spawn and waits for them. spawn does the common work;
 * spawn_piped returns a running child with its output pipes, while run_and_wait blocks until the
 * child ends. A piped child stays the caller's to read, close and reap: wait_exit_unreaped first
 * waits for its end, and reap then releases its process id.
 */
#include "nowplaying/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/process.h"

// POSIX leaves this declaration to the program; it passes the parent's environment on.
extern char** environ;

namespace tidemark::nowplaying {
namespace {

std::string os_error(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

Result<pid_t> spawn(std::string_view program, const std::vector<std::string>& args,
                    posix_spawn_file_actions_t* actions) {
  std::string path = core::resolve_program(program);
  if (path.empty()) return fail(os_error(ENOENT));
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back(path);
  copies.insert(copies.end(), args.begin(), args.end());
  // argv needs writable pointers, taken only once copies is complete, because a growing vector
  // could move the strings.
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns the error code itself, so errno is not read here.
  int rc = posix_spawnp(&pid, path.c_str(), actions, nullptr, argv.data(), environ);
  if (rc != 0) return fail(os_error(rc));
  return pid;
}

int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Result<PipedChild> spawn_piped(std::string_view program, const std::vector<std::string>& args) {
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends out of other children; the copies that dup2 makes as 1 and 2
  // do stay open in this one.
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(os_error(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    // Saved because the close calls may change errno.
    int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return fail(os_error(e));
  }
  SpawnActions sa;
  posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&sa.actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&sa.actions, err[1], 2);
  // The parent must then close its write ends, or its reads would not see the end of output after
  // the child exits.
  auto pid = spawn(program, args, &sa.actions);
  ::close(out[1]);
  ::close(err[1]);
  if (!pid) {
    ::close(out[0]);
    ::close(err[0]);
    return fail(pid.error());
  }
  return PipedChild{*pid, out[0], err[0]};
}

Result<int> run_and_wait(std::string_view program, const std::vector<std::string>& args,
                         core::Streams streams) {
  SpawnActions sa;
  if (streams == core::Streams::Null) {
    posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&sa.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Without the null redirections the child shares the parent's three standard streams.
  auto pid = spawn(program, args, &sa.actions);
  if (!pid) return fail(pid.error());
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0) {
    // The child did start, so a failed wait is a result of -1, the same value as a death by
    // signal, not an error.
    if (errno != EINTR) return -1;
  }
  return exit_status(status);
}

// WNOWAIT leaves the ended child as a zombie, so its process id cannot be given to another process
// before reap is called.
void wait_exit_unreaped(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return;
  }
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
}

}  // namespace tidemark::nowplaying
