// The error log, errores.log: one block per crash, appended.
//   "[<secs since 1970>] v0.9.0 panicked at <file>:<line>:<col>:\n<message>\n<backtrace>\n\n"
// It lives in $APPDATA/com.brackwell.farrow/ when APPDATA is set, else in the data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace tidemark::core {

// Where the error log goes; none when neither APPDATA nor a data folder is known.
std::optional<std::filesystem::path> error_log_path();

// "panicked at <file>:<line>:<col>:\n<message>"
std::string panic_description(std::string_view message, std::string_view file, unsigned line,
                              unsigned column);

// The block for one crash at `secs` (negative clocks count as 0).
std::string error_log_block(long long secs, std::string_view description,
                            std::string_view backtrace);

// The calling thread's backtrace, one numbered line per frame, without a final line feed.
std::string capture_backtrace(int skip = 1);

// Appends one block (creating the folder and the file, 0666 before the mask) and writes the
// description to standard error. Never fails: every error inside is ignored.
void write_error_log(std::string_view message, std::source_location where);

// Installs the crash paths that C++ has beside explicit panics: std::terminate (an uncaught
// exception) and the fatal signals SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL. Each writes one
// block (the signal path with async-signal-safe calls only) and then ends the process as it
// would have ended. Computes the log's path now, so call again after the environment changes.
void install_crash_handlers();

}  // namespace tidemark::core
