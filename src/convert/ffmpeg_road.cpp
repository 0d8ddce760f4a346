/*
 * Converts a media file by running FFmpeg as a child process, with progress reports and
 * cancellation. convert_with_ffmpeg() looks up the arguments for the format, probes the source for
 * its length, starts the conversion and reads progress lines from standard output while a second
 * thread collects the error text. The outcome is decided after both streams and the child have
 * ended, and a failed or cancelled run has its output file removed. The small parsers return
 * nothing or 0 for text they cannot use, so odd output costs the progress display and not the
 * conversion.
 */
#include "convert/ffmpeg_road.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <future>
#include <thread>

#include "convert/child.h"
#include "convert/naming.h"
#include "core/language.h"
#include "core/process.h"
#include "core/text.h"

namespace tidemark::convert {

namespace {

// The whole trimmed text has to be one finite number: "12.5" passes, while "12x", "N/A" and "inf"
// give nothing.
std::optional<double> parse_double(std::string_view text) {
  std::string t = core::trim_text(text);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Lossy decoding replaces malformed bytes, so text that comes back unchanged was well formed.
bool valid_utf8(std::string_view text) {
  return core::lossy_utf8(text) == text;
}

// Reads a descriptor to its end.
std::string read_all(int fd) {
  std::string text;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // End of file and a real read error both land here, and what was read so far is kept.
      break;
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

std::string cancelled_text() {
  return core::L("Cancelled", "Cancelado", "Annulé");
}

// Maps a format id to the arguments placed between input and output, the file extension and a name
// suffix. An unknown id gives nothing, which the caller reports before any process is started.
std::optional<FfmpegPlan> ffmpeg_plan(std::string_view id) {
  if (id == "mp4") {
    return FfmpegPlan{{"-c:v", "libx264", "-preset", "medium", "-crf", "21", "-pix_fmt", "yuv420p",
                       "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart"},
                      "mp4",
                      ""};
  }
  if (id == "small") {
    // The width is capped at 1280 and smaller pictures are not enlarged; -2 derives an even height
    // from the aspect ratio, which yuv420p needs. The suffix tells this file from the plain "mp4"
    // result.
    return FfmpegPlan{
        {"-vf", "scale='min(1280,iw)':-2", "-c:v", "libx264", "-preset", "medium", "-crf", "26",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"},
        "mp4",
        " (ligero)"};
  }
  if (id == "webm") {
    return FfmpegPlan{{"-c:v", "libvpx-vp9", "-crf", "33", "-b:v", "0", "-row-mt", "1", "-c:a",
                       "libopus", "-b:a", "128k"},
                      "webm",
                      ""};
  }
  if (id == "gif") {
    // The frames are split in two: one copy yields a palette made for this clip, the other is
    // drawn with it. Loop 0 repeats without end.
    return FfmpegPlan{{"-vf",
                       "fps=12,scale='min(480,iw)':-1:flags=lanczos,split[a][b];[a]palettegen[p];"
                       "[b][p]paletteuse",
                       "-loop", "0"},
                      "gif",
                      ""};
  }
  if (id == "mov") {
    return FfmpegPlan{
        {"-c:v", "libx264", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"},
        "mov",
        ""};
  }
  if (id == "mp3") return FfmpegPlan{{"-vn", "-c:a", "libmp3lame", "-q:a", "2"}, "mp3", ""};
  if (id == "m4a") return FfmpegPlan{{"-vn", "-c:a", "aac", "-b:a", "192k"}, "m4a", ""};
  if (id == "wav") return FfmpegPlan{{"-vn", "-c:a", "pcm_s16le"}, "wav", ""};
  if (id == "flac") return FfmpegPlan{{"-vn", "-c:a", "flac"}, "flac", ""};
  if (id == "ogg") return FfmpegPlan{{"-vn", "-c:a", "libvorbis", "-q:a", "5"}, "ogg", ""};
  if (id == "opus") return FfmpegPlan{{"-vn", "-c:a", "libopus", "-b:a", "128k"}, "opus", ""};
  return std::nullopt;
}

// Finds the length in seconds in FFmpeg's description of the input: "Duration: 00:01:30.50, start"
// gives 0 + 60 + 30.5 = 90.5. Parts that are not numbers are dropped, and any count other than
// three, as with "N/A", gives 0 for unknown.
double parse_duration(std::string_view text) {
  static constexpr std::string_view kKey = "Duration: ";
  size_t at = text.find(kKey);
  if (at == std::string_view::npos) return 0;
  std::string_view rest = text.substr(at + kKey.size());
  rest = rest.substr(0, rest.find(','));
  std::string_view value = core::trim_space(rest);
  std::vector<double> numbers;
  size_t start = 0;
  while (true) {
    size_t colon = value.find(':', start);
    auto n =
        parse_double(value.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (n) numbers.push_back(*n);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (numbers.size() != 3) return 0;
  return 3600 * numbers[0] + 60 * numbers[1] + numbers[2];
}

std::optional<std::string> last_error_line(std::string_view err) {
  if (err.empty()) return std::nullopt;
  // Removes one final line break, so "a\nb\n" yields "b", while a text ending in a blank line
  // yields nothing.
  if (err.back() == '\n') err.remove_suffix(1);
  size_t nl = err.rfind('\n');
  std::string_view line = nl == std::string_view::npos ? err : err.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // An empty last line says nothing; the general text is shown instead.
  if (core::trim_space(line).empty()) return std::nullopt;
  return core::utf8_prefix(std::string(line), 120);
}

// Both keys are 12 characters long and both carry microseconds, in spite of the "ms". With a
// duration of 90, "out_time_us=45000000" gives 45 / 90 = 0.5. An unknown duration of 0 gives no
// fraction.
std::optional<double> progress_fraction(std::string_view line, double duration) {
  if (!line.starts_with("out_time_us=") && !line.starts_with("out_time_ms=")) return std::nullopt;
  auto v = parse_double(line.substr(12));
  if (!v || !(duration > 0)) return std::nullopt;
  return std::clamp(*v / 1'000'000.0 / duration, 0.0, 1.0);
}

Result<fs::path> convert_with_ffmpeg(const std::optional<fs::path>& ffmpeg, const fs::path& source,
                                     std::string_view id, const std::atomic<bool>& cancel,
                                     const std::function<void(double)>& on_progress) {
  if (!ffmpeg) return fail(core::L("FFmpeg is missing", "Falta FFmpeg", "FFmpeg manquant"));
  auto plan = ffmpeg_plan(id);
  if (!plan) return fail(core::L("Unknown format", "Formato desconocido", "Format inconnu"));
  fs::path out = unique_output_path(source, plan->extension, plan->suffix);
  std::string input = ffmpeg_path_arg(source);

  double duration = 0;
  // With an input and no output FFmpeg just describes the file on its error stream. If the probe
  // cannot run, the duration stays 0 and the conversion goes ahead without progress.
  if (auto probe = core::run_process(ffmpeg->string(), {"-hide_banner", "-i", input})) {
    duration = parse_duration(core::lossy_utf8(probe->err));
  }

  // Progress goes to standard output as key=value lines, and the log level leaves errors alone on
  // the other stream, where last_error_line() looks for the message.
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-y",       "-loglevel", "error",
                                   "-progress",    "pipe:1",   "-nostats", "-i",        input};
  args.insert(args.end(), plan->args.begin(), plan->args.end());
  args.push_back(ffmpeg_path_arg(out));
  auto started = Child::start(*ffmpeg, args, Stream::Pipe, Stream::Pipe);
  if (!started) {
    return fail(std::string(core::L("Couldn't start FFmpeg", "No se pudo iniciar FFmpeg",
                                    "Impossible de lancer FFmpeg")) +
                ": " + started.error());
  }
  Child& child = *started;
  // Read on its own thread, because a full error pipe would stall FFmpeg while the loop below
  // waits on standard output. The thread takes over the descriptor and closes it.
  auto err_text = std::async(std::launch::async, [fd = child.take_err_fd()] {
    std::string text = read_all(fd);
    return valid_utf8(text) ? text : std::string();
  });

  // Progress lines through an 8 KiB buffer; the cancel request is also looked at between lines,
  // so that a run that prints nothing for a while still stops at once.
  char buf[8192];
  std::string line;
  bool killed = false;
  int fd = child.out_fd();
  while (!killed) {
    if (cancel.load()) {
      child.kill();
      killed = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // Waits at most 100 ms, so a silent run still gets back to the cancel check above.
    int r = ::poll(&p, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A read can end in the middle of a line; the remainder stays in line until a later read
    // completes it.
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        line.push_back(buf[i]);
        continue;
      }
      if (cancel.load()) {
        child.kill();
        killed = true;
        break;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (auto pct = progress_fraction(line, duration); pct && on_progress) on_progress(*pct);
      line.clear();
    }
  }

  auto status = child.wait();
  std::error_code ec;
  if (!status) {
    fs::remove(out, ec);
    return fail(status.error());
  }
  std::string err = err_text.get();
  // Looked at once more, so a request that arrives after the last progress line still discards the
  // file, even if FFmpeg finished successfully.
  if (cancel.load()) {
    fs::remove(out, ec);
    return fail(cancelled_text());
  }
  // This includes -1, the value wait() gives when a signal ended the child.
  if (*status != 0) {
    fs::remove(out, ec);
    auto last = last_error_line(err);
    if (last) return fail(*last);
    return fail(core::L("FFmpeg error", "error de FFmpeg", "erreur FFmpeg"));
  }
  return out;
}

}  // namespace tidemark::convert
