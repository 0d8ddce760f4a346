// Running external programs: argument vectors over posix_spawnp, captured output, never a shell
// string. Every program name goes through one table that tests can override.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tidemark::core {

struct ProcessOutput {
  int exit_code = -1;  // -1 when the child was ended by a signal
  std::string out;
  std::string err;
};

// The path or name that will be started for `name`: an override when one is set, else `name`
// itself (looked up on PATH when it has no slash).
std::string resolve_program(std::string_view name);

// False when starting `name` can only fail for want of the file: no override path, no slash in
// the name and no file of that name in any folder of PATH. Costs a few file lookups, so polls
// can skip asking what is not installed (and `run_process` fails such a start without a child).
bool program_found(std::string_view name);

// Tests: start `path` whenever `name` is asked for; an empty path makes the program missing.
void set_program_override(std::string name, std::string path);
void clear_program_overrides();

// Starts the program, feeds `input` to its standard input, waits for it and captures both output
// streams. Fails only when the program cannot be started.
Result<ProcessOutput> run_process(std::string_view program, const std::vector<std::string>& args,
                                  std::string_view input = {});

}  // namespace tidemark::core
