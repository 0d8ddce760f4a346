/*
 * Logs a panic, then flushes the open output streams by hand, because _Exit runs no destructors or
 * exit handlers.
 */
#include "core/panic.h"

#include <cstdio>
#include <cstdlib>

#include "core/error_log.h"

namespace tidemark::core {

void log_panic(const std::string& message, std::source_location where) {
  write_error_log(message, where);
}

void panic(const std::string& message, std::source_location where) {
  log_panic(message, where);
  std::fflush(nullptr);
  std::_Exit(101);
}

}  // namespace tidemark::core
