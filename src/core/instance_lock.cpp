/*
 * Keeps a second instance from running beside the first by means of an flock on one file.
 * Acquiring retries for a while, then either stores the open descriptor in a process-wide slot or
 * reads from the file who holds the lock. That slot is what keeps the lock: closing its descriptor
 * gives it up. The text helpers parse the two lines the holder wrote, and the caller can pass the
 * path found there on to have the running application opened.
 */
#include "core/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/disk_image.h"
#include "core/process.h"
#include "core/text.h"
#include "platform/paths.h"

namespace tidemark::core {
namespace {

std::mutex g_slot_mutex;
// Guarded by g_slot_mutex; -1 means no lock is held through the slot.
int g_slot_fd = -1;

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  if (::lseek(fd, 0, SEEK_SET) < 0) return out;
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The fallback also covers an empty value, trailing text such as "12x" and numbers outside lo..hi;
// an overflowing number is clamped by strtol and so fails the range check.
int env_int(const char* name, int fallback, int lo, int hi) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < lo || n > hi) return fallback;
  return static_cast<int>(n);
}

}  // namespace

std::optional<std::filesystem::path> instance_lock_path() {
  auto dir = platform::app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "instance.lock";
}

LockOptions lock_options_from_env() {
  LockOptions o;
#ifndef NDEBUG
  o.tries = env_int("TIDEMARK_LOCK_TRIES", o.tries, 1, 1000);
  o.interval = std::chrono::milliseconds(
      env_int("TIDEMARK_LOCK_INTERVAL_MS", static_cast<int>(o.interval.count()), 0, 10000));
#else
  (void)env_int;
#endif
  return o;
}

std::string lock_holder_path(const std::filesystem::path& executable) {
  if (auto bundle = bundle_path_of(executable)) return bundle->string();
  return executable.string();
}

// For "42\n/A.app\n" the line feeds are at 2 and 9, so 9 - 2 - 1 = 6 characters are taken from
// position 3.
std::string second_line(const std::string& text) {
  size_t first = text.find('\n');
  if (first == std::string::npos) return "";
  size_t second = text.find('\n', first + 1);
  return text.substr(first + 1,
                     second == std::string::npos ? std::string::npos : second - first - 1);
}

// Nine digits at most keep the value below one billion, so std::stol cannot throw and the result
// fits a 32-bit pid_t.
pid_t first_line_pid(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.empty() || line.size() > 9 || line.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return static_cast<pid_t>(std::stol(line));
}

LockResult acquire_instance_lock(const std::filesystem::path& path, const std::string& program_path,
                                 const LockOptions& options) {
  LockResult result;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows at open
  // Opened without O_TRUNC because the file may belong to a running holder whose lines are still
  // needed. O_CLOEXEC keeps programs started later from inheriting the descriptor, and the lock
  // with it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    result.detail = "cannot open " + path.string() + ": " + std::strerror(errno);
    return result;
  }
  for (int attempt = 0; attempt < std::max(1, options.tries); ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::string content = std::to_string(::getpid()) + "\n" + lossy_utf8(program_path) + "\n";
      if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
        ssize_t w = ::write(fd, content.data(), content.size());
        (void)w;  // a failed write leaves the lock held; only the content is missing
      }
      std::lock_guard lock(g_slot_mutex);
      if (g_slot_fd >= 0) ::close(g_slot_fd);
      g_slot_fd = fd;
      result.outcome = LockOutcome::Acquired;
      return result;
    }
    // An interrupted call counts as a try like a refused one; any other error ends the loop with
    // the outcome still Skipped.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      result.detail = "cannot lock " + path.string() + ": " + std::strerror(errno);
      ::close(fd);
      return result;
    }
    // No pause follows the last try: 30 tries at 200 ms wait 29 times, about 5.8 seconds.
    if (attempt + 1 < options.tries) std::this_thread::sleep_for(options.interval);
  }
  result.outcome = LockOutcome::HeldByOther;
  // The lock is advisory, so the file can be read without holding it. A holder that has not
  // written its lines yet leaves an empty path and a process id of 0.
  std::string content = read_all(fd);
  result.holder_path = second_line(content);
  result.holder_pid = first_line_pid(content);
  ::close(fd);
  return result;
}

bool open_holder_bundle(const std::string& holder_path) {
  // The line comes from a file: only an absolute path, never something `open` reads as an option.
  if (!holder_path.starts_with('/') || !holder_path.ends_with(".app")) return false;
  (void)run_process("open", {holder_path});
  return true;
}

void release_instance_lock_for_tests() {
  std::lock_guard lock(g_slot_mutex);
  if (g_slot_fd >= 0) ::close(g_slot_fd);
  // Reset so that a later acquire does not close a descriptor number that has since been reused.
  g_slot_fd = -1;
}

}  // namespace tidemark::core
