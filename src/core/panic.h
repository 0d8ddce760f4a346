// Panics: failures that end a thread (or, on the main thread, the process). Each is written to
// the error log as one block; see the program entry for the file's place and form.
#pragma once

#include <source_location>
#include <string>

namespace tidemark::core {

// Appends a block for `message` to the error log and writes the description to standard error;
// the caller decides what ends. Never throws.
void log_panic(const std::string& message,
               std::source_location where = std::source_location::current());

// Logs and ends the process with status 101.
[[noreturn]] void panic(const std::string& message,
                        std::source_location where = std::source_location::current());

}  // namespace tidemark::core
