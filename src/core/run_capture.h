// Running system programs for the Mac tools and the start-up dialogs: one program with its
// arguments, its outcome as a text result; AppleScript through osascript with the automation hint;
// programs that are only started (never waited for by the caller, always reaped); and a held
// child process that can be polled and ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/text.h"  // the text helpers the runner's callers use with it

namespace tidemark::core {

// Runs `program` (found on PATH, through the program table) with `args`, standard input empty,
// both outputs captured, and waits for it. Exit status 0: its standard output, trimmed. Another
// status: the error is its standard error, trimmed (possibly empty). A program that cannot be
// started: the system's error text.
Result<std::string> run_capture(std::string_view program, const std::vector<std::string>& args);

// The hint shown when the system refuses an AppleScript (automation permission), in the current
// language.
std::string automation_hint();

// run_capture("osascript", {"-e", script}); an error holding "-1743" or "not authorized" (any
// case) becomes the automation hint.
Result<std::string> run_automation_script(std::string_view script);

// `text` made safe inside an AppleScript string literal (backslashes doubled, then quotes escaped).
std::string applescript_quote(std::string_view text);

// What a started program's standard streams are.
enum class Streams { Inherit, Null };

// Starts `program` without waiting for it. A small reaper thread waits for it in the background so
// that it never lingers as a zombie. Answers its process id, or the error text when it cannot
// start.
Result<pid_t> start_detached(std::string_view program, const std::vector<std::string>& args,
                             Streams streams);

// A started program held by its owner (the keep-awake child). Ends and reaps the program when
// destroyed unless it has already been reaped.
class ChildProcess {
 public:
  static Result<ChildProcess> start(std::string_view program, const std::vector<std::string>& args,
                                    Streams streams);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Asks without waiting whether the program still runs. False once it has ended (it is then
  // reaped) or when the question fails.
  bool running();
  // Sends the kill signal unless the program has already been reaped, then waits for it.
  void kill_and_wait();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;  // -1 once reaped
};

}  // namespace tidemark::core
