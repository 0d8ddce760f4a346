// Re-encoding of wallpaper videos: a lighter H.264 copy ("<stem>.opt.mp4") limited to a height
// that suits the display and to 60 frames per second takes the place of a heavier video in the
// library. One job per video, on a thread of its own; encodes wait for one of a few slots.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "convert/formats.h"
#include "core/app.h"
#include "core/item.h"

namespace tidemark::convert {

namespace fs = std::filesystem;

struct VideoProbe {
  uint32_t w = 0;
  uint32_t h = 0;
  float fps = 30;
  // The picture is shown a quarter turn from how it is stored (a phone held upright): ffmpeg
  // turns it while encoding, so the copy's width and height are the other way round.
  bool quarter_turn = false;
  bool operator==(const VideoProbe&) const = default;
};

// The height a video is limited to for a quality setting on a w × h display; none for
// "original".
std::optional<uint32_t> target_video_height(std::string_view quality, uint32_t w, uint32_t h);

// Reads the picture stream of `ffmpeg -i` output: its size, frame rate and turn (from the
// stream's display matrix or rotate tag); none without a picture stream or a readable size.
std::optional<VideoProbe> parse_video_probe(std::string_view ffmpeg_output);

// Whether a video so measured is re-encoded for `target` (taller than target × 1.03, or more than
// 60.5 frames per second; in 32-bit floating point).
bool needs_reencode(uint32_t target, const VideoProbe& probe);

// The video filter ("scale=-2:<t>:flags=lanczos", ",fps=60", or both, or "").
std::string reencode_filter(const VideoProbe& probe, uint32_t target);

// The hardware encoder's bitrate for min(target, probe height): "6M", "10M" or "16M".
std::string hardware_bitrate(uint32_t target, uint32_t probe_h);

// The height of the copy ffmpeg writes: the target when the filter scales, else the height of the
// picture as shown (the stored width when the picture is turned a quarter).
uint32_t written_height(const VideoProbe& probe, uint32_t target);

// The ffmpeg arguments of one encoding attempt.
std::vector<std::string> reencode_args(const fs::path& output, const fs::path& source,
                                       const VideoProbe& probe, uint32_t target, bool hardware);

// "<folder>/<stem>.opt.mp4" for a source path; a stem already ending in ".opt" loses that ending,
// so that the copy of a copy keeps the copy's name.
fs::path optimized_path(const fs::path& source);

// Bytes as whole mebibytes: max(round(bytes / 1 MiB), 1).
uint64_t size_mb(uint64_t bytes);

// The success toast with its four values put in (in one pass, so a name holding "{h}" stays as
// it is).
std::string optimized_text(const std::string& name, uint32_t height, uint64_t old_mb,
                           uint64_t new_mb);

// What the jobs use from outside; tests replace any of them.
struct ReencodeDeps {
  FfmpegLookup find_ffmpeg;
  // Sleeps of the job (thumbnail wait, settling, before the old file goes); none: real sleeps
  // that end early when the re-encoder stops.
  std::function<void(std::chrono::milliseconds)> sleep;
  // How many encodes may run at once (at least 1).
  unsigned max_parallel = 1;
  static ReencodeDeps real();
};

class Reencoder : public std::enable_shared_from_this<Reencoder> {
 public:
  Reencoder(core::App& app, ReencodeDeps deps);

  // Starts the job of one video item on its own thread (announce: say so when it is already
  // light). A second request for an item whose job still runs is dropped: false.
  bool spawn(const std::string& item_id, bool announce);
  // optimize_videos: one job for every imported video of the library (none started twice for one
  // video); the number of videos handed over.
  size_t optimize_all();

  // Ends every job soon: sleeps return, running encoders are killed, no swap happens.
  void stop();
  // Waits until no job thread is left (tests).
  void wait_idle();

  // The most encodes seen running at once (benchmarks and tests).
  unsigned peak_encodes() const { return peak_encodes_.load(); }

  // The job itself, on the calling thread.
  void run_job(const std::string& item_id, bool announce);

 private:
  class Slot;
  void pause(std::chrono::milliseconds ms);
  bool encode(const fs::path& ffmpeg, const fs::path& source, const fs::path& output,
              const VideoProbe& probe, uint32_t target);
  bool run_ffmpeg(const fs::path& ffmpeg, const std::vector<std::string>& args);
  std::optional<VideoProbe> probe(const fs::path& ffmpeg, const fs::path& file);
  // The copy at `made_at` takes the source's place in the library under the name `output`; a
  // file outside the library folder is never replaced, the copy then keeps the name `made_at`.
  void swap(const core::Item& before, const fs::path& made_at, const fs::path& output,
            uint32_t target);

  core::App& app_;
  ReencodeDeps deps_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards the fields below
  std::condition_variable cv_;
  std::set<std::string> in_flight_;
  int threads_ = 0;
  unsigned encoding_ = 0;
  std::atomic<unsigned> peak_encodes_{0};
};

}  // namespace tidemark::convert
