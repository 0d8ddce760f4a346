// The signals that end the program cleanly, and which of them it takes over.
#pragma once

#include <signal.h>

#include <array>

namespace tidemark::platform {

inline constexpr std::array<int, 3> kExitSignals{SIGTERM, SIGINT, SIGHUP};

// Whether the program ends on `sig`. A SIGHUP that the program was started with ignored (under
// nohup) stays ignored, so the program outlives the terminal it was started from.
bool takes_exit_signal(int sig);

// Sets `handler` for each of kExitSignals that the program takes over.
void catch_exit_signals(void (*handler)(int));

}  // namespace tidemark::platform
