/*
 * Runs a child process to its end and collects its output. The name goes through the override
 * table, which one mutex guards, and then on_path confirms that a file exists before posix_spawnp
 * starts it with three pipes as its standard streams. A single poll loop feeds the input and
 * drains both outputs together, so that parent and child cannot block each other on full pipes.
 * The loop ends when both outputs are closed, and then the child is waited for.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

extern char** environ;

namespace tidemark::core {
namespace {

// Made on first use, so the table also works during the start-up of other static objects.
std::mutex& table_mutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::string, std::less<>>& table() {
  static std::map<std::string, std::string, std::less<>> t;
  return t;
}

// Closes whatever is still open on every return path. close_end stores -1, which prevents a second
// close and also tells the poll loop that this end is finished.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  // Close-on-exec keeps the original descriptors out of the child; the dup2 copies on 0, 1 and 2
  // do not carry the flag. Otherwise the child would hold a writer to its own input and never see
  // its end.
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

}  // namespace

std::string resolve_program(std::string_view name) {
  std::lock_guard lock(table_mutex());
  auto it = table().find(name);
  return it == table().end() ? std::string(name) : it->second;
}

namespace {
bool on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return true;
  // posix_spawnp's own search: PATH, or the system's default when it is unset; an empty entry
  // is the current folder.
  const char* env = std::getenv("PATH");
  std::string_view dirs = env != nullptr ? env : "/bin:/usr/bin";
  while (true) {
    size_t colon = dirs.find(':');
    // For "ls" and the PATH "/bin::/opt" this tries "/bin/ls", "ls" and "/opt/ls".
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = dir.empty() ? name : std::string(dir) + "/" + name;
    if (::access(candidate.c_str(), F_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}
}  // namespace

bool program_found(std::string_view name) {
  std::string path = resolve_program(name);
  return !path.empty() && on_path(path);
}

void set_program_override(std::string name, std::string path) {
  std::lock_guard lock(table_mutex());
  table().insert_or_assign(std::move(name), std::move(path));
}

void clear_program_overrides() {
  std::lock_guard lock(table_mutex());
  table().clear();
}

Result<ProcessOutput> run_process(std::string_view program, const std::vector<std::string>& args,
                                  std::string_view input) {
  std::string path = resolve_program(program);
  if (path.empty() || !on_path(path)) return fail("No such file or directory (os error 2)");

  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) return fail(std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);

  std::vector<char*> argv;
  std::string arg0 = path;
  argv.push_back(arg0.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (rc != 0) {
    return fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  }
  // The parent must drop its copies of the child's ends: while it held a writer to an output pipe,
  // reading would never reach the end.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);

  ProcessOutput result;
  size_t written = 0;
  // Without input the pipe is closed at once, so a child that reads sees the end. With input,
  // writes must not block, or a child waiting for its output to be read would stall both sides.
  if (input.empty()) {
    in.close_end(1);
  } else {
    ::fcntl(in.fd[1], F_SETFL, ::fcntl(in.fd[1], F_GETFL) | O_NONBLOCK);
  }
  ::signal(SIGPIPE, SIG_IGN);
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    if (out.fd[0] >= 0) fds[idx_out = n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[idx_err = n++] = {err.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) fds[idx_in = n++] = {in.fd[1], POLLOUT, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[65536];
    auto drain = [&](int idx, Pipe& p, std::string& sink) {
      // A hang-up can be reported without POLLIN, and the read that follows then returns 0 and
      // closes the stream.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(p.fd[0], buf, sizeof buf);
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        p.close_end(0);
      }
    };
    drain(idx_out, out, result.out);
    drain(idx_err, err, result.err);
    if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in.fd[1], input.data() + written, input.size() - written);
      // A write may take only part: if 65536 of 100000 bytes go, the next round starts at 65536. A
      // child that stops reading causes an error, which drops the rest.
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 && errno != EINTR && errno != EAGAIN) in.close_end(1);
      if (written >= input.size()) in.close_end(1);
    }
  }
  // A child may close both outputs and still wait for input, so this comes before waitpid.
  in.close_end(1);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace tidemark::core
