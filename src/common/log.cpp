/*
 * Builds debug and error lines and writes them whole to standard error. The debug, command and
 * event calls pass the environment switch first, while errors skip it; all of them end in the same
 * locked writer.
 */
#include "common/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tidemark::log {
namespace {
std::mutex& out_mutex() {
  static std::mutex m;
  return m;
}
void write_line(std::string_view line) {
  // Held across text, newline and flush, so lines from different threads never interleave.
  std::lock_guard lock(out_mutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
}  // namespace

bool debug_enabled() {
  // Evaluated on the first call only; changing the variable later has no effect.
  static const bool on = [] {
    const char* v = std::getenv("TIDEMARK_LOG");
    return v != nullptr && std::string_view(v) == "debug";
  }();
  return on;
}

void debug(std::string_view line) {
  if (debug_enabled()) write_line(line);
}

void error(std::string_view line) {
  write_line(line);
}

void command(std::string_view name, long long micros, bool ok) {
  if (!debug_enabled()) return;
  write_line("[cmd] " + std::string(name) + " " + std::to_string(micros) + "us " +
             (ok ? "ok" : "error"));
}

void event(std::string_view target, std::string_view name, std::string_view detail) {
  if (!debug_enabled()) return;
  std::string line = "[event] " + std::string(target) + " " + std::string(name);
  if (!detail.empty()) line += " " + std::string(detail);
  write_line(line);
}

}  // namespace tidemark::log
