/*
 * Turns runs of system programs into results or held processes. Captured runs go through
 * run_process, and the AppleScript runner adds a check for refused permission on top. Programs
 * that are only started go through the local spawn, which leaves a child that must be waited for:
 * start_detached hands that to a background thread, while ChildProcess does it itself and uses a
 * pid of -1 for nothing left to reap.
 */
#include "core/run_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/language.h"
#include "core/process.h"
#include "core/text.h"

extern char** environ;

namespace tidemark::core {
namespace {

std::string trimmed_text(const std::string& bytes) {
  return trim_text(lossy_utf8(bytes));
}

// Takes the code as an argument because posix_spawn calls return their error rather than set
// errno. ENOENT, which is 2, ends in "(os error 2)".
std::string spawn_error(int rc) {
  return std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")";
}

// Starts `program` with `args`; answers its process id.
Result<pid_t> spawn(std::string_view program, const std::vector<std::string>& args,
                    Streams streams) {
  std::string path = resolve_program(program);
  if (path.empty()) return fail(spawn_error(ENOENT));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With Streams::Inherit no action is added, so the child keeps this process's three streams.
  if (streams == Streams::Null) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // argv points into these strings, so they must all be in place before data() is taken and must
  // outlive the spawn call. Two arguments give three strings and four argv entries, the last one
  // null.
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back(path);
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(spawn_error(rc));
  return pid;
}

// A signal can interrupt waitpid, so EINTR asks again. Other failures, such as a child already
// reaped, end the wait.
void wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<std::string> run_capture(std::string_view program, const std::vector<std::string>& args) {
  auto r = run_process(program, args);
  if (!r) return fail(r.error());
  if (r->exit_code == 0) return trimmed_text(r->out);
  return fail(trimmed_text(r->err));
}

std::string automation_hint() {
  return L("Allow Tidemark in System Settings \u203A Privacy & Security \u203A Automation",
           "Da permiso a Tidemark en Ajustes del Sistema \u203A Privacidad y seguridad \u203A "
           "Automatizaci\u00F3n",
           "Autorisez Tidemark dans R\u00E9glages Syst\u00E8me \u203A Confidentialit\u00E9 et "
           "s\u00E9curit\u00E9 \u203A Automatisation");
}

Result<std::string> run_automation_script(std::string_view script) {
  auto r = run_capture("osascript", {"-e", std::string(script)});
  if (r) return r;
  std::string lower = r.error();
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The code is sought in the untouched text, the phrase in the lowered copy, so "Not authorized"
  // matches too.
  if (r.error().find("-1743") != std::string::npos ||
      lower.find("not authorized") != std::string::npos) {
    return fail(automation_hint());
  }
  return r;
}

// One pass over the input, so a backslash added before a quote is not doubled in turn: a"b\c
// becomes a\"b\\c. The enclosing quotes are not added.
std::string applescript_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

Result<pid_t> start_detached(std::string_view program, const std::vector<std::string>& args,
                             Streams streams) {
  auto pid = spawn(program, args, streams);
  if (!pid) return pid;
  // The thread takes the pid by value because it outlives this call. The child may already have
  // ended and been reaped when the caller reads the pid.
  std::thread([p = *pid] { wait_for(p); }).detach();
  return pid;
}

Result<ChildProcess> ChildProcess::start(std::string_view program,
                                         const std::vector<std::string>& args, Streams streams) {
  auto pid = spawn(program, args, streams);
  if (!pid) return fail(pid.error());
  return ChildProcess(*pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) {
  // Without this both objects would hold the pid, and the destructor of the emptied one would kill
  // the child.
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  // Assigning an object to itself must not kill its own child. Otherwise the child held so far is
  // ended first, as its pid is about to be overwritten.
  if (this != &other) {
    kill_and_wait();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  kill_and_wait();
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = 0;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG, 0 means that the child exists and has not ended.
  if (r == 0) return true;
  // Ended and reaped, or the question failed (the program is no longer ours to wait for).
  pid_ = -1;
  return false;
}

void ChildProcess::kill_and_wait() {
  // Needed before kill: a pid of -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait_for(pid_);
  pid_ = -1;
}

}  // namespace tidemark::core
