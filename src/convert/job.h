// The conversion job: files converted one after the other on a thread of their own, next to their
// sources, with "isla:convert" reporting progress to the Island. One job at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "convert/formats.h"
#include "core/app.h"

namespace tidemark::convert {

namespace fs = std::filesystem;

// The payload of "isla:convert": {done, total, pct, file, finished, ok, error, out}.
struct ConvertProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  double pct = 0;
  std::string file;
  bool finished = false;
  uint64_t ok = 0;
  std::optional<std::string> error;
  std::optional<std::string> out;
};
void to_json(json& out, const ConvertProgress& progress);

// The paths, in order, that name a file (links followed; not a folder) of a kind other than
// "none". Files that are not regular (pipes, sockets, devices) are kept: converting them fails.
std::vector<fs::path> convertible_files(const std::vector<std::string>& paths);

// What the job uses from outside; tests replace any of them.
struct ConvertDeps {
  FfmpegLookup find_ffmpeg;
  // The image road (libvips).
  std::function<Result<fs::path>(const fs::path&, std::string_view id)> convert_image;
  // Where Homebrew may be installed (install_ffmpeg looks for it there, in order).
  std::vector<fs::path> brew_paths = {"/opt/homebrew/bin/brew", "/usr/local/bin/brew"};
  static ConvertDeps real();
};

class Converter : public std::enable_shared_from_this<Converter> {
 public:
  Converter(core::App& app, ConvertDeps deps) : app_(app), deps_(std::move(deps)) {}

  // convert_start: refused while a job runs; otherwise clears the cancel request and starts the
  // job on its own thread.
  Status start(const std::vector<std::string>& paths, const std::string& format);
  // convert_cancel: asks the running job (or the next one, until it starts) to stop.
  void cancel() { cancel_.store(true); }
  bool running() const { return running_.load(); }
  bool cancel_requested() const { return cancel_.load(); }

  // install_ffmpeg: Homebrew in a Terminal window when it is installed, else the download page.
  Status install_ffmpeg();
  // convert_pick: opens the file dialog (on the main thread) and gives `done` the files the user
  // chose when it closes; nothing waits meanwhile. A dialog that never answers never calls `done`.
  void pick(std::function<void(json)> done);

  const ConvertDeps& deps() const { return deps_; }

  // Waits until no job thread is left (tests and the final exit).
  void wait_idle();

 private:
  void run(std::vector<std::string> paths, std::string format);
  void emit(const ConvertProgress& progress);

  core::App& app_;
  ConvertDeps deps_;
  std::atomic<bool> running_{false};
  std::atomic<bool> cancel_{false};
  std::mutex threads_mutex_;
  std::condition_variable threads_cv_;
  int threads_ = 0;
};

}  // namespace tidemark::convert
