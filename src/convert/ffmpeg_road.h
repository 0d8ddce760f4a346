// The ffmpeg road of a conversion: one video or sound converted by the ffmpeg program, its
// progress read from "-progress pipe:1", its error output read by a second thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "mac/probes.h"

namespace tidemark::convert {

namespace fs = std::filesystem;

// What ffmpeg is told for one target format: the arguments between the source and the output,
// the output extension and the file-name suffix.
struct FfmpegPlan {
  std::vector<std::string> args;
  std::string extension;
  std::string suffix;
};
std::optional<FfmpegPlan> ffmpeg_plan(std::string_view id);

using mac::ffmpeg_path_arg;

// Seconds from the "Duration: h:m:s" of ffmpeg's banner; 0 when absent or unreadable.
double parse_duration(std::string_view probe_output);

// The last line of an error output (a final line feed starts no further line), cut to its first
// 120 characters; none when the output holds no line.
std::optional<std::string> last_error_line(std::string_view err);

// The fraction done from one progress line ("out_time_us=" or "out_time_ms=", both in
// microseconds), clamped to 0 … 1; none for other lines or when the duration is unknown.
std::optional<double> progress_fraction(std::string_view line, double duration);

// Converts `source` to the format `id`: the output path or the localized error text. `cancel` is
// checked while ffmpeg runs (it is then killed); `on_progress` gets each fraction done. A failed or
// cancelled run leaves no output behind.
Result<fs::path> convert_with_ffmpeg(const std::optional<fs::path>& ffmpeg, const fs::path& source,
                                     std::string_view id, const std::atomic<bool>& cancel,
                                     const std::function<void(double)>& on_progress);

// The localized "Cancelled".
std::string cancelled_text();

}  // namespace tidemark::convert
