// Debug logging, switched on with TIDEMARK_LOG=debug; silent otherwise.
#pragma once

#include <string_view>

namespace tidemark::log {

// True when TIDEMARK_LOG=debug (read once).
bool debug_enabled();

// Writes one line to standard error when debug logging is on.
void debug(std::string_view line);

// Always writes one line to standard error (failures the user should see).
void error(std::string_view line);

// A command call finished: name, duration in microseconds, and whether it answered ok.
void command(std::string_view name, long long micros, bool ok);

// An event was emitted: target ("*" for every window), name and, when not empty, a short detail
// (a plain value of the payload; texts are never logged, they may be the user's).
void event(std::string_view target, std::string_view name, std::string_view detail = {});

}  // namespace tidemark::log
