// Placeholder until the error log lands: panics go to standard error only.
#include <cstdio>
#include <cstdlib>

#include "core/panic.h"

namespace tidemark::core {

void log_panic(const std::string& message, std::source_location where) {
  std::fprintf(stderr, "panicked at %s:%u:%u:\n%s\n", where.file_name(), where.line(),
               where.column(), message.c_str());
}

void panic(const std::string& message, std::source_location where) {
  log_panic(message, where);
  std::_Exit(101);
}

}  // namespace tidemark::core
