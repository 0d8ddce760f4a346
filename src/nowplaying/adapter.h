// The now-playing adapter: the shipped script unpacked into the home folder and kept running in
// stream mode, its JSON lines merged into one payload; its send mode for media commands; its
// stop at exit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/json.h"
#include "common/result.h"

namespace tidemark::nowplaying {

namespace fs = std::filesystem;

// What the adapter has told so far, behind one lock.
struct MediaAdapterState {
  std::string last_error;          // last error-stream line (200 characters at most)
  std::string art_key;             // key of the last artwork conversion (the now-playing loop's)
  std::optional<std::string> art;  // its data URL; none when it could not be made
  std::optional<uint32_t> pid;     // the running adapter process
  json payload = json::object();   // the merged now-playing payload
  bool has_data = false;           // some line parsed as JSON
  bool failed = false;             // three quick ends in a row without any JSON
  bool stop = false;               // the reader must not start the adapter again
};

struct AdapterShared {
  std::mutex mutex;
  std::condition_variable changed;
  MediaAdapterState state;
  bool killing = false;  // the exit step is signalling `state.pid`; it is not reaped meanwhile
};

// Merges one line of the adapter's standard output into `state` (lock held by the caller):
// data messages replace or patch the payload; any JSON value marks the adapter as delivering.
void apply_adapter_line(MediaAdapterState& state, std::string_view line);

// Everything the adapter takes from the machine, replaceable in tests.
struct AdapterEnv {
  std::string perl = "/usr/bin/perl";  // both through the program table
  std::string tar = "/usr/bin/tar";
  std::function<std::optional<std::string>()> home;  // the HOME variable
  std::string_view archive;                          // the shipped archive's bytes
  std::string_view script_sha256;                    // SHA-256 of its script (lower-case hex)
  std::function<std::chrono::steady_clock::time_point()> now;
  // The reader's pause between runs; none uses a real sleep that ends early when the owner is
  // destroyed.
  std::function<void(std::chrono::seconds)> sleep;
  std::function<void(const std::string&)> print_error;  // one line on standard error

  // The program's own: HOME, the embedded archive, the steady clock, standard error.
  static AdapterEnv system();
};

// The set-up adapter: its paths and the state its reader fills.
struct MediaAdapter {
  fs::path script;
  fs::path framework;
  std::shared_ptr<AdapterShared> shared;
  std::string perl;

  // Runs the adapter in send mode with command `n` (2 play/pause, 4 next, 5 previous) and waits;
  // true when it started and exited with status 0.
  bool send(int n) const;
};

// The adapter's folder under `home`.
fs::path adapter_folder(const fs::path& home);

// SHA-256 of a file's contents in lower-case hex; empty when it cannot be read.
std::string file_sha256(const fs::path& path);

// Owns the one-time set-up, the handle and the reader thread.
class MediaAdapterService {
 public:
  explicit MediaAdapterService(AdapterEnv env);
  ~MediaAdapterService();
  MediaAdapterService(const MediaAdapterService&) = delete;
  MediaAdapterService& operator=(const MediaAdapterService&) = delete;

  // The handle, running the set-up on the first call (other callers wait for it).
  std::shared_ptr<MediaAdapter> handle();
  // The handle only while the adapter is usable: it has delivered JSON and has not failed.
  std::shared_ptr<MediaAdapter> usable();
  // Whether the set-up has run.
  bool initialised() const;

  // The exit step: when the adapter was set up, marks it stopped and ends the process it runs
  // (the "kill" program with its pid). Never runs the set-up.
  void stop();

 private:
  std::shared_ptr<MediaAdapter> start();
  void reader(fs::path script, fs::path framework, std::shared_ptr<AdapterShared> shared);
  void pause(std::chrono::seconds length);

  AdapterEnv env_;
  std::once_flag once_;
  std::atomic<bool> done_{false};
  std::shared_ptr<MediaAdapter> handle_;
  std::thread reader_;
  std::mutex sleep_mutex_;
  std::condition_variable sleep_cv_;
  bool closing_ = false;
};

}  // namespace tidemark::nowplaying
