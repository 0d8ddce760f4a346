// The single-instance lock: an advisory exclusive lock (flock) on instance.lock in the data
// folder, held for the life of the process. The file holds the holder's process id and program
// path, each on a line of its own; it is never deleted (a stale file is harmless).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace tidemark::core {

// <data folder>/instance.lock; none without a data folder.
std::optional<std::filesystem::path> instance_lock_path();

struct LockOptions {
  int tries = 30;
  std::chrono::milliseconds interval{200};
};

// The options of this run: 30 × 200 ms; builds with assertions on (test builds) take
// TIDEMARK_LOCK_TRIES and TIDEMARK_LOCK_INTERVAL_MS from the environment.
LockOptions lock_options_from_env();

enum class LockOutcome {
  Acquired,     // this process holds the lock now
  HeldByOther,  // every try was refused: another instance runs
  Skipped,      // no path, the file cannot be made or opened, or an unexpected lock error
};

struct LockResult {
  LockOutcome outcome = LockOutcome::Skipped;
  std::string detail;       // why it was skipped
  std::string holder_path;  // HeldByOther: the second line of the lock file (may be empty)
  pid_t holder_pid = 0;     // HeldByOther: the first line of the lock file (0 when unreadable)
};

// Takes the lock on `path` (folder created when missing). On success the file is truncated and
// rewritten with "<pid>\n<program path>\n" and the descriptor stays open for the rest of the
// process in the process-wide slot.
LockResult acquire_instance_lock(const std::filesystem::path& path, const std::string& program_path,
                                 const LockOptions& options);

// The program path the lock file names: the application bundle holding `executable` when there
// is one (a second instance opens it), else the executable itself.
std::string lock_holder_path(const std::filesystem::path& executable);

// The first line of a lock file's text as a process id (0 when it is not one).
pid_t first_line_pid(const std::string& text);

// The second line of a lock file's text (between the first and second line feed, or to the end).
std::string second_line(const std::string& text);

// A second instance found the lock held: runs `open` on the holder's path when it is an absolute
// path naming an application bundle (ends with ".app"); answers whether it ran.
bool open_holder_bundle(const std::string& holder_path);

// Tests: closes the lock slot's descriptor (releasing the lock).
void release_instance_lock_for_tests();

}  // namespace tidemark::core
