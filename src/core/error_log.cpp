/*
 * Appends a block with the time, version, description and backtrace to a log file when the program
 * crashes, and prints the description to standard error. An uncaught exception goes from
 * on_terminate to write_error_log, which allocates freely, while on_fatal_signal builds its text
 * in fixed buffers and reads the log's path from global arrays. install_crash_handlers has to run
 * before a crash for either path to work: it fills those arrays first and then registers the
 * handlers. Both paths end the process through the signal's default action, so its parent still
 * sees the real cause of death.
 */
#include "core/error_log.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "context/shell_config.h"
#include "platform/paths.h"

namespace tidemark::core {
namespace {

constexpr const char* kLogName = "errores.log";

// The error_code overload keeps a failure from throwing. If the folder can't be made, opening the
// log fails later and the file part is skipped.
void make_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
}

long long now_secs() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : secs;
}

// "module(mangled+0x12) [0x...]" → "module(demangled+0x12) [0x...]"
std::string demangle_frame(const char* raw) {
  std::string line(raw);
  size_t open = line.find('(');
  size_t plus = line.find('+', open == std::string::npos ? 0 : open);
  // For app(_Z3foov+0x1a) the brackets and plus sign enclose _Z3foov, which becomes foo(). A frame
  // without a symbol, such as app(+0x1a), has nothing between them and is returned unchanged.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || !name) return line;
  return line.substr(0, open + 1) + name.get() + line.substr(plus);
}

// ---- state for the signal path (filled before any crash; read with async-signal-safe calls) ----
char g_log_dir[4096];
char g_log_file[4096];
// Set by the first fatal signal and never cleared, as the process is about to end.
std::atomic<bool> g_in_signal{false};

void copy_path(char* dst, size_t cap, const std::string& src) {
  // A path that doesn't fit with its terminating zero is stored as empty, which on_fatal_signal
  // takes to mean no log file. Cutting it short would name a different file.
  if (src.size() + 1 > cap) {
    dst[0] = '\0';
    return;
  }
  std::memcpy(dst, src.c_str(), src.size() + 1);
}

// Small async-signal-safe formatting helpers.
struct Buf {
  // Text beyond 2048 bytes is dropped, and no terminating zero is written, so readers must go by
  // len.
  char data[2048];
  size_t len = 0;
  void add(const char* s) {
    while (*s && len < sizeof data) data[len++] = *s++;
  }
  void add_unsigned(unsigned long long v) {
    char tmp[24];
    int n = 0;
    // Digits come out lowest first and are then copied backwards: 105 fills tmp with 5, 0, 1. The
    // do loop runs at least once, so 0 prints as "0".
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && n < 24);
    while (n > 0 && len < sizeof data) data[len++] = tmp[--n];
  }
  void add_hex(unsigned long long v) {
    add("0x");
    char tmp[20];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v && n < 20);
    while (n > 0 && len < sizeof data) data[len++] = tmp[--n];
  }
};

void write_all(int fd, const char* p, size_t n) {
  // write may take fewer bytes than asked: if 4 of 10 go out, the loop continues with the
  // remaining 6. An interrupted call is repeated; another error ends the attempt silently.
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV (segmentation fault)";
    case SIGABRT:
      return "SIGABRT (aborted)";
    case SIGBUS:
      return "SIGBUS (bus error)";
    case SIGFPE:
      return "SIGFPE (arithmetic fault)";
    case SIGILL:
      return "SIGILL (illegal instruction)";
    default:
      return "fatal signal";
  }
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  // A second fault while writing (or on another thread at once): leave it to the default action.
  if (g_in_signal.exchange(true)) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    // The signal being handled is blocked until the handler returns, so the raised one takes
    // effect at this return and ends the process.
    return;
  }
  Buf head;
  head.add("panicked at <signal>:0:0:\nfatal signal ");
  head.add(signal_name(sig));
  // SIGABRT comes from abort() and not from a bad memory access, so there is no faulting address
  // to show.
  if (sig != SIGABRT && info) {
    head.add(" at address ");
    head.add_hex(reinterpret_cast<unsigned long long>(info->si_addr));
  }
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  Buf block;
  block.add("[");
  block.add_unsigned(ts.tv_sec < 0 ? 0 : static_cast<unsigned long long>(ts.tv_sec));
  block.add("] v");
  block.add(context::kVersion);
  block.add(" ");
  // head can itself hold up to 2048 bytes, so the copy is limited to the space left after the time
  // and version. With 20 bytes used, at most 2028 are copied; more would overrun the array.
  size_t head_room = sizeof block.data - block.len;
  size_t n = head.len < head_room ? head.len : head_room;
  std::memcpy(block.data + block.len, head.data, n);
  block.len += n;
  block.add("\n");

  void* frames[64];
  int count = ::backtrace(frames, 64);
  // An empty path means no usable log location was found at installation; the description still
  // goes to standard error.
  if (g_log_file[0]) {
    ::mkdir(g_log_dir, 0777);
    int fd = ::open(g_log_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd >= 0) {
      write_all(fd, block.data, block.len);
      for (int i = 0; i < count; ++i) {
        Buf number;
        number.add(i < 10 ? "   " : "  ");
        number.add_unsigned(static_cast<unsigned long long>(i));
        number.add(": ");
        write_all(fd, number.data, number.len);
        ::backtrace_symbols_fd(&frames[i], 1, fd);
      }
      // Each frame already ends its own line, so this adds the blank line that separates blocks,
      // matching the end of error_log_block.
      write_all(fd, "\n", 1);
      ::close(fd);
    }
  }
  write_all(2, head.data, head.len);
  write_all(2, "\n", 1);
  // End as the signal would have ended the process.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_terminate() {
  std::string message = "std::terminate called";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      message = std::string("uncaught exception: ") + ex.what();
    } catch (...) {
      message = "uncaught exception of an unknown type";
    }
  }
  // The recorded position is this call, not the place of the throw, so the exception's what() text
  // is the main clue in the block.
  write_error_log(message, std::source_location::current());
  // The abort below must not log a second block.
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

std::optional<std::filesystem::path> error_log_path() {
  const char* appdata = std::getenv("APPDATA");
  // An empty APPDATA counts as unset; using it would give a path relative to the current folder.
  if (appdata != nullptr && *appdata != '\0') {
    return std::filesystem::path(appdata) / context::kIdentifier / kLogName;
  }
  auto dir = platform::app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / kLogName;
}

std::string panic_description(std::string_view message, std::string_view file, unsigned line,
                              unsigned column) {
  return "panicked at " + std::string(file) + ":" + std::to_string(line) + ":" +
         std::to_string(column) + ":\n" + std::string(message);
}

std::string error_log_block(long long secs, std::string_view description,
                            std::string_view backtrace) {
  // The backtrace comes without a final line feed, so the first of the two ends its last line and
  // the second leaves a blank line between blocks.
  return "[" + std::to_string(secs < 0 ? 0 : secs) + "] v" + context::kVersion + " " +
         std::string(description) + "\n" + std::string(backtrace) + "\n\n";
}

std::string capture_backtrace(int skip) {
  void* frames[64];
  int count = ::backtrace(frames, 64);
  // backtrace_symbols returns one allocation holding both the pointers and the strings, so a
  // single free releases it all. It gives null when out of memory, and the frames then print as
  // "?".
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::string out;
  int number = 0;
  // Numbering restarts at 0 after the skipped frames. A skip at or beyond the depth gives an empty
  // string.
  for (int i = skip; i < count; ++i) {
    if (!out.empty()) out += "\n";
    std::string frame = symbols ? demangle_frame(symbols.get()[i]) : "?";
    out += (number < 10 ? "   " : "  ") + std::to_string(number) + ": " + frame;
    ++number;
  }
  return out;
}

void write_error_log(std::string_view message, std::source_location where) {
  try {
    std::string description =
        panic_description(message, where.file_name(), where.line(), where.column());
    if (auto path = error_log_path()) {
      make_folder(path->parent_path());
      // Skips the frames of capture_backtrace and of this function, so that the list begins with
      // the caller when neither is inlined.
      std::string block = error_log_block(now_secs(), description, capture_backtrace(2));
      int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd >= 0) {
        write_all(fd, block.data(), block.size());
        ::close(fd);
      }
    }
    description += "\n";
    write_all(2, description.data(), description.size());
  } catch (...) {
    // Out of memory while logging: nothing more can be done.
  }
}

void install_crash_handlers() {
  if (auto path = error_log_path()) {
    // The paths are computed here because building them allocates memory and reads the
    // environment, which a signal handler must not do.
    copy_path(g_log_dir, sizeof g_log_dir, path->parent_path().string());
    copy_path(g_log_file, sizeof g_log_file, path->string());
  } else {
    g_log_dir[0] = g_log_file[0] = '\0';
  }
  // backtrace() loads its unwinder on first use; do that now, outside any signal handler.
  void* warm[2];
  ::backtrace(warm, 2);

  std::set_terminate(on_terminate);

  // Handlers run on their own stack so a stack overflow can still be logged.
  static std::unique_ptr<char[]> alt_stack;
  // Allocated once and kept for the life of the program. A repeated call must not free or replace
  // it, as the kernel still holds its address.
  if (!alt_stack) {
    constexpr size_t kAltSize = 64 * 1024;
    alt_stack = std::make_unique<char[]>(kAltSize);
    stack_t ss{};
    ss.ss_sp = alt_stack.get();
    ss.ss_size = kAltSize;
    ::sigaltstack(&ss, nullptr);
  }
  struct sigaction sa {};
  sa.sa_sigaction = on_fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // No further signals are blocked, so a different fatal signal during logging enters the handler
  // again and is caught by g_in_signal.
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);
}

}  // namespace tidemark::core
