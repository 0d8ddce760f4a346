// Starting the adapter and the other programs of now playing: argument vectors only, programs
// found through the core's program table.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/run_capture.h"

namespace tidemark::nowplaying {

// A started program whose standard output and error come through pipes (standard input is the
// null device). The caller reads, closes and reaps.
struct PipedChild {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};
Result<PipedChild> spawn_piped(std::string_view program, const std::vector<std::string>& args);

// Runs `program` with its standard streams inherited or all on the null device and waits for it:
// its exit status (-1 when a signal ended it), or the error text when it cannot start.
Result<int> run_and_wait(std::string_view program, const std::vector<std::string>& args,
                         core::Streams streams);

// Waits until `pid` has ended without reaping it (it stays a zombie, so its number cannot be
// given to another process), then reaps it.
void wait_exit_unreaped(pid_t pid);
void reap(pid_t pid);

}  // namespace tidemark::nowplaying
