/*
 * Replaces heavy library videos with lighter H.264 copies, one detached thread per item. spawn
 * registers the item and starts run_job, which waits for the thumbnail, derives a height from the
 * quality setting and the display, measures the source from ffmpeg's text output, encodes while
 * holding a Slot and passes the copy to swap, which updates the library entry. Without ffmpeg,
 * avconvert makes the copy unmeasured. mutex_ guards the job bookkeeping, while the state's own
 * lock guards library, settings and monitors. stop_ is checked between steps and wakes the waits
 * on cv_.
 */
#include "convert/reencode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "convert/child.h"
#include "convert/ffmpeg_road.h"
#include "convert/naming.h"
#include "core/language.h"
#include "core/process.h"
#include "core/run_capture.h"
#include "core/state.h"
#include "core/text.h"
#include "mac/probes.h"
#include "wallpaper/import.h"
#include "wallpaper/wall_windows.h"

namespace tidemark::convert {

namespace {

std::optional<uint32_t> parse_u32(std::string_view text) {
  // from_chars refuses a leading plus, so one is taken off first. Other non-digits, as in "1080p",
  // and values too large for 32 bits give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<float> parse_f32(std::string_view text) {
  float v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The number must fill the whole text, so "30x" gives none instead of 30.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Lines of a text: ends at a line feed, a carriage return before it dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // A last line without a line feed is kept, and a text that ends in one gains no extra empty
    // line.
    std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Whether `path` lies inside `folder` (both resolved: links and "..").
bool lies_inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  // Accepts paths whose last parts do not exist. An error counts as outside, which keeps swap from
  // deleting the file.
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  // Compares whole path components, so "/a/library2/x" is not inside "/a/library". The folder
  // itself does not count as inside either.
  auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fi == f.end() && pi != p.end();
}

const char* toast_start() {
  return core::L("Optimizing the video so it plays smoothly…",
                 "Optimizando el video para que vaya fluido…",
                 "Optimisation de la vidéo pour qu'elle soit fluide…");
}
const char* toast_light() {
  return core::L("This video is already light", "Este video ya es ligero",
                 "Cette vidéo est déjà légère");
}
constexpr const char* kUnreadable = "No pude leer el video";
constexpr const char* kAvconvertFailed = "avconvert no pudo convertir el video";
constexpr const char* kFfmpegFailed = "FFmpeg no pudo convertir el video";

}  // namespace

std::optional<uint32_t> target_video_height(std::string_view quality, uint32_t w, uint32_t h) {
  if (quality == "original") return std::nullopt;
  uint32_t t = 0;
  if (quality == "1080") {
    t = 1080;
  } else if (quality == "1440") {
    t = 1440;
  } else if (quality == "2160") {
    t = 2160;
  } else {
    // Reached by each quality value not named above: displays up to 3000 wide get 1440, wider ones
    // 2160.
    t = w <= 3000 ? 1440 : 2160;
  }
  // The display's height caps the choice but not below 1080: "2160" on a 1440-high display gives
  // 1440, and on an 800-high one 1080. A height of 0 means unknown and leaves the choice uncapped.
  if (h != 0) t = std::min(t, std::max(h, 1080u));
  return t;
}

// Whether the lines describing a stream (those after its own line, up to the next stream) turn
// its picture by a quarter: "displaymatrix: rotation of -90.00 degrees" or "rotate : 90".
bool quarter_turn_of(const std::vector<std::string_view>& details) {
  for (auto line : details) {
    std::string_view text = core::trim_space(line);
    std::optional<float> degrees;
    if (text.starts_with("displaymatrix: rotation of ")) {
      // 27 is the length of the prefix just matched; the number runs up to the next space.
      std::string_view rest = text.substr(27);
      rest = rest.substr(0, rest.find(' '));
      degrees = parse_f32(rest);
    } else if (text.starts_with("rotate") && text.find(':') != std::string_view::npos) {
      std::string_view key = core::trim_space(text.substr(0, text.find(':')));
      if (key == "rotate") degrees = parse_f32(core::trim_space(text.substr(text.find(':') + 1)));
    }
    // from_chars also reads "nan" and "inf", and the size limit keeps the rounding below within
    // range. An unusable line is passed over, and the first usable one decides.
    if (!degrees || !std::isfinite(*degrees) || std::fabs(*degrees) > 1e6f) continue;
    long quarters = std::lround(*degrees / 90.0f);
    // -90 gives -1 and 270 gives 3, both odd and so a quarter turn; 180 gives 2 and is none.
    // Comparing with 0 matters because -1 % 2 is -1 in C++.
    return quarters % 2 != 0;
  }
  return false;
}

std::optional<VideoProbe> parse_video_probe(std::string_view output) {
  std::optional<std::string_view> stream;
  std::vector<std::string_view> details;
  for (auto line : lines_of(output)) {
    if (stream) {
      // Stops at the next stream so that a rotation listed for another one is not taken for this
      // picture's.
      if (line.find("Stream #") != std::string_view::npos) break;
      details.push_back(line);
      continue;
    }
    // Cover art is also listed as a video stream, so motion JPEG and attached pictures are passed
    // over.
    if (line.find("Video:") != std::string_view::npos &&
        line.find("Video: mjpeg") == std::string_view::npos &&
        line.find("attached pic") == std::string_view::npos) {
      stream = line;
    }
  }
  if (!stream) return std::nullopt;
  VideoProbe probe;
  bool sized = false;
  size_t start = 0;
  std::string_view line = *stream;
  while (start <= line.size() && !sized) {
    // Cutting at these characters isolates "1920x1080" even when an aspect ratio in brackets
    // follows it.
    size_t cut = line.find_first_of(" ,[", start);
    std::string_view piece =
        line.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    size_t x = piece.find('x');
    if (x != std::string_view::npos) {
      auto w = parse_u32(piece.substr(0, x));
      auto h = parse_u32(piece.substr(x + 1));
      // A hexadecimal tag such as 0x31637661 also splits at its x, but the 0 on its left is below
      // 16.
      if (w && h && *w >= 16 && *h >= 16) {
        probe.w = *w;
        probe.h = *h;
        sized = true;
      }
    }
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  if (!sized) return std::nullopt;
  // A missing or unreadable rate counts as 30, which cannot set off a re-encode by itself.
  probe.fps = 30;
  start = 0;
  while (true) {
    size_t cut = line.find(',', start);
    std::string_view piece = core::trim_space(
        line.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (piece.ends_with(" fps")) {
      // Drops the four characters of " fps", so "59.94 fps" is read as 59.94.
      probe.fps = parse_f32(piece.substr(0, piece.size() - 4)).value_or(30.0f);
      break;
    }
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  probe.quarter_turn = quarter_turn_of(details);
  return probe;
}

// The comparison must stay the same as in reencode_filter, because encode rejects a copy whose
// height differs from this result. A stored 1920x1080 picture with a quarter turn and target 1440
// is not scaled and comes out 1920 high.
uint32_t written_height(const VideoProbe& probe, uint32_t target) {
  // The scale filter works on the picture after ffmpeg has turned it.
  if (probe.h > target) return target;
  return probe.quarter_turn ? probe.w : probe.h;
}

bool needs_reencode(uint32_t target, const VideoProbe& probe) {
  // The margins spare videos that would gain little: for target 1080 a height of 1112 is left
  // alone and 1113 is not, and 59.94 or 60 frames per second pass as they are.
  return static_cast<float>(target) * 1.03f < static_cast<float>(probe.h) || probe.fps > 60.5f;
}

std::string reencode_filter(const VideoProbe& probe, uint32_t target) {
  bool fast = probe.fps > 60.5f;
  // There is no 3% margin here: an 1100-high video at 120 frames per second with target 1080 is
  // re-encoded for its rate and scaled as well. The -2 makes ffmpeg keep the proportions and round
  // the width to an even number, which yuv420p encoding needs.
  if (probe.h > target) {
    return "scale=-2:" + std::to_string(target) + ":flags=lanczos" + (fast ? ",fps=60" : "");
  }
  return fast ? "fps=60" : "";
}

std::string hardware_bitrate(uint32_t target, uint32_t probe_h) {
  // The smaller height counts because the filter does not enlarge: a 1080-high source with target
  // 1440 gets 6M.
  uint32_t m = std::min(target, probe_h);
  return m <= 1080 ? "6M" : m <= 1440 ? "10M" : "16M";
}

std::vector<std::string> reencode_args(const fs::path& output, const fs::path& source,
                                       const VideoProbe& probe, uint32_t target, bool hardware) {
  // ffmpeg applies options by position, so those for the copy must stand after the input and
  // before the output path. "-y" overwrites without asking, as nobody is there to answer.
  std::vector<std::string> args = {"-y",    "-hide_banner", "-loglevel",
                                   "error", "-i",           ffmpeg_path_arg(source)};
  std::string filter = reencode_filter(probe, target);
  if (!filter.empty()) {
    args.push_back("-vf");
    args.push_back(filter);
  }
  if (hardware) {
    // "-allow_sw" lets VideoToolbox use its software encoder when no hardware one is available.
    args.insert(args.end(), {"-c:v", "h264_videotoolbox", "-b:v", hardware_bitrate(target, probe.h),
                             "-allow_sw", "1"});
  } else {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "23"});
  }
  // yuv420p is the pixel format players support most widely, and "+faststart" moves the index to
  // the front of the file so that playback can begin before all of it is read.
  args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags",
                           "+faststart", ffmpeg_path_arg(output)});
  return args;
}

fs::path optimized_path(const fs::path& source) {
  std::string stem = source.has_filename() ? stem_text(source) : std::string();
  // A copy made earlier ("<x>.opt.mp4") keeps its name rather than gaining a second ".opt".
  if (stem.ends_with(".opt")) stem.resize(stem.size() - 4);
  return source.parent_path() / (stem + ".opt.mp4");
}

uint64_t size_mb(uint64_t bytes) {
  // 1572864 bytes, exactly 1.5 MiB, become 2; 300000 bytes round to 0 and are raised to 1 below.
  uint64_t mb = (bytes + 524288) / 1048576;  // halves away from zero
  return std::max<uint64_t>(mb, 1);
}

std::string optimized_text(const std::string& name, uint32_t height, uint64_t old_mb,
                           uint64_t new_mb) {
  std::string pattern = core::L("“{n}” optimized: now {h}p · {a} MB → {b} MB",
                                "«{n}» optimizado: ahora {h}p · {a} MB → {b} MB",
                                "« {n} » optimisée : maintenant {h}p · {a} Mo → {b} Mo");
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    // Working byte by byte is fine in UTF-8, where a brace byte does not occur inside a longer
    // character. An unknown key is copied as it stands.
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
      char key = pattern[i + 1];
      if (key == 'n' || key == 'h' || key == 'a' || key == 'b') {
        out += key == 'n'   ? name
               : key == 'h' ? std::to_string(height)
               : key == 'a' ? std::to_string(old_mb)
                            : std::to_string(new_mb);
        i += 3;
        continue;
      }
    }
    out += pattern[i++];
  }
  return out;
}

ReencodeDeps ReencodeDeps::real() {
  ReencodeDeps deps;
  deps.find_ffmpeg = [] { return mac::find_ffmpeg(); };
  // Encodes are heavy: two at a time on a machine with many cores, else one.
  deps.max_parallel = std::thread::hardware_concurrency() >= 8 ? 2 : 1;
  return deps;
}

// One encode slot, held while an encoder runs; jobs beyond the limit wait for one.
class Reencoder::Slot {
 public:
  explicit Slot(Reencoder& r) : r_(r) {
    std::unique_lock lock(r_.mutex_);
    // A stop also ends the wait, so that queued jobs can finish. They may then exceed the limit,
    // but encode checks stop_ before it launches ffmpeg. A limit of 0 is treated as 1, since
    // otherwise the wait would last until a stop.
    r_.cv_.wait(lock, [&] {
      return r_.stop_.load() || r_.encoding_ < std::max(1u, r_.deps_.max_parallel);
    });
    ++r_.encoding_;
    unsigned now = r_.encoding_;
    unsigned peak = r_.peak_encodes_.load();
    // A failed exchange reloads peak, so the loop ends once this count is stored or another thread
    // has stored one at least as high.
    while (now > peak && !r_.peak_encodes_.compare_exchange_weak(peak, now)) {
    }
  }
  ~Slot() {
    std::lock_guard lock(r_.mutex_);
    --r_.encoding_;
    // cv_ is shared by slot waits, pauses and wait_idle, so waking a single waiter could pick one
    // that has no use for the free slot.
    r_.cv_.notify_all();
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  Reencoder& r_;
};

Reencoder::Reencoder(core::App& app, ReencodeDeps deps) : app_(app), deps_(std::move(deps)) {}

bool Reencoder::spawn(const std::string& item_id, bool announce) {
  {
    std::lock_guard lock(mutex_);
    // The stop test, the duplicate test and the registration happen under one lock, so two
    // requests for the same item cannot both pass.
    if (stop_.load() || !in_flight_.insert(item_id).second) return false;
    ++threads_;
  }
  auto self = shared_from_this();
  // Undoes the registration above. It must run exactly once per accepted job, at the end of the
  // thread or when the thread cannot be created; a missed call would block the item and wait_idle
  // for good.
  auto done = [self, item_id] {
    std::lock_guard lock(self->mutex_);
    self->in_flight_.erase(item_id);
    --self->threads_;
    self->cv_.notify_all();
  };
  try {
    std::thread([self, item_id, announce, done] {
      // An exception leaving a thread's function would end the program, and done must run after a
      // failed job too.
      try {
        self->run_job(item_id, announce);
      } catch (const std::exception& e) {
        core::report_task_exception("video re-encoding", &e);
      } catch (...) {
        core::report_task_exception("video re-encoding", nullptr);
      }
      done();
    }).detach();
  } catch (const std::exception&) {
    done();
    return false;
  }
  return true;
}

size_t Reencoder::optimize_all() {
  std::vector<std::string> ids;
  {
    // Only the ids are collected under the state lock. It is released before spawn, whose jobs
    // take the same lock.
    auto lock = app_.state->lock();
    for (const auto& item : app_.state->library) {
      if (item.kind == "video" && !item.builtin) ids.push_back(item.id);
    }
  }
  // The answer is the number of videos handed over, as the settings page reads it ("none of your
  // own" only for 0); a video whose job still runs is handed over but not started twice.
  for (const auto& id : ids) spawn(id, true);
  return ids.size();
}

void Reencoder::stop() {
  stop_.store(true);
  // Holding the mutex closes the gap in which a waiter has tested stop_ but is not yet asleep and
  // would miss the wake-up. The flag is not set back, so later spawns are refused.
  std::lock_guard lock(mutex_);
  cv_.notify_all();
}

void Reencoder::wait_idle() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return threads_ == 0; });
}

void Reencoder::pause(std::chrono::milliseconds ms) {
  if (deps_.sleep) {
    deps_.sleep(ms);
    return;
  }
  std::unique_lock lock(mutex_);
  // The condition keeps the sleep going when cv_ is notified for other reasons, such as a freed
  // slot.
  cv_.wait_for(lock, ms, [&] { return stop_.load(); });
}

std::optional<VideoProbe> Reencoder::probe(const fs::path& ffmpeg, const fs::path& file) {
  // Given no output file, ffmpeg describes the input on its error stream and exits with an error,
  // so the exit code is not looked at.
  auto r = core::run_process(ffmpeg.string(), {"-hide_banner", "-i", ffmpeg_path_arg(file)});
  if (!r) return std::nullopt;
  return parse_video_probe(core::lossy_utf8(r->err));
}

bool Reencoder::run_ffmpeg(const fs::path& ffmpeg, const std::vector<std::string>& args) {
  auto child = Child::start(ffmpeg, args, Stream::Discard, Stream::Discard);
  if (!child) return false;
  auto status = child->wait_unless(stop_);
  // stop_ is read again so that an encoder finishing just as the stop comes does not count as a
  // success.
  return status && *status == 0 && !stop_.load();
}

bool Reencoder::encode(const fs::path& ffmpeg, const fs::path& source, const fs::path& output,
                       const VideoProbe& probe_in, uint32_t target) {
  uint32_t expected_h = written_height(probe_in, target);
  // The hardware encoder goes first and libx264 follows if it fails or its copy does not pass the
  // check.
  for (bool hardware : {true, false}) {
    // Leftovers are removed before each attempt, so the probe cannot mistake an earlier file for
    // the new one.
    remove_quietly(output);
    if (stop_.load()) return false;
    if (!run_ffmpeg(ffmpeg, reencode_args(output, source, probe_in, target, hardware))) continue;
    // The copy must be a readable video of the intended height before it replaces anything.
    auto made = probe(ffmpeg, output);
    if (made && made->h == expected_h) return true;
  }
  remove_quietly(output);
  return false;
}

void Reencoder::run_job(const std::string& id, bool announce) {
  using namespace std::chrono_literals;
  // 1-2. Wait for the thumbnail (up to 60 s), then let the import settle.
  for (int i = 0; i < 80 && !stop_.load(); ++i) {
    std::optional<core::Item> item;
    {
      auto lock = app_.state->lock();
      item = core::find_item(app_.state->library, id);
    }
    if (!item || item->thumb) break;
    pause(750ms);
  }
  pause(2s);
  if (stop_.load()) return;

  // 3. The item as it is now, and the quality setting.
  std::optional<core::Item> item;
  std::string quality;
  {
    auto lock = app_.state->lock();
    item = core::find_item(app_.state->library, id);
    quality = app_.state->config.wallQuality;
  }
  if (!item || item->kind != "video" || item->builtin) return;

  // 4-5. Where the copy goes; the display the item shows on.
  fs::path source(item->src);
  fs::path output = optimized_path(source);
  // The copy is written here; when the source already bears the copy's name, beside it, and it
  // takes that name only at the swap.
  fs::path made_at = output == source ? unique_output_path(output, "mp4", ".new") : output;
  // Used when no monitor is known.
  uint32_t dw = 2560;
  uint32_t dh = 1440;
  {
    auto lock = app_.state->lock();
    const auto& monitors = app_.state->monitors;
    const core::MonitorInfo* display = nullptr;
    for (const auto& [key, value] : app_.state->config.assignments) {
      // The first assignment of this item decides. If its key names no present monitor, the
      // primary one is used, or the first in the list when none is primary.
      if (value != id) continue;
      auto index = wallpaper::parse_display_key(key);
      if (index && *index < monitors.size()) display = &monitors[*index];
      break;
    }
    if (!display && !monitors.empty()) {
      auto primary =
          std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
      display = primary != monitors.end() ? &*primary : &monitors.front();
    }
    if (display) {
      // A negative size would turn into a huge number in the unsigned cast, so it becomes 0.
      dw = static_cast<uint32_t>(std::max(display->w, 0));
      dh = static_cast<uint32_t>(std::max(display->h, 0));
    }
  }

  // 6-7.
  wallpaper::emit_toast(app_, toast_start());
  auto target = target_video_height(quality, dw, dh);
  if (!target) {
    if (announce) wallpaper::emit_toast(app_, toast_light());
    return;
  }

  auto ffmpeg = deps_.find_ffmpeg ? deps_.find_ffmpeg() : std::nullopt;
  if (!ffmpeg) {
    // 8. Without ffmpeg: the system's converter with its 1080p preset.
    bool made = false;
    {
      // The slot is held only for the conversion. It must be free before swap, which pauses for 3
      // seconds and would keep other jobs waiting.
      Slot slot(*this);
      remove_quietly(made_at);
      std::error_code ec;
      auto run = core::run_process(
          "avconvert", {"--preset", "Preset1920x1080", "--replace", "--source",
                        fs::absolute(source, ec).string(), "--output", made_at.string()});
      // An exit code of 0 is not enough: the copy must also exist as a regular file and not be
      // empty.
      made = run && run->exit_code == 0 && fs::is_regular_file(made_at, ec) &&
             fs::file_size(made_at, ec) > 0 && !ec;
    }
    if (!made) {
      remove_quietly(made_at);
      wallpaper::emit_toast(app_, kAvconvertFailed);
      return;
    }
    swap(*item, made_at, output, *target);
    return;
  }

  // 9-11. Measure the source.
  auto measured = probe(*ffmpeg, source);
  if (!measured) {
    wallpaper::emit_toast(app_, kUnreadable);
    return;
  }
  // 12-13.
  if (!needs_reencode(*target, *measured)) {
    if (announce) wallpaper::emit_toast(app_, toast_light());
    return;
  }
  bool made = false;
  {
    Slot slot(*this);
    made = encode(*ffmpeg, source, made_at, *measured, *target);
  }
  // Comes before the failure check, because encode also returns false after a stop and that should
  // not be announced as an ffmpeg failure.
  if (stop_.load()) {
    remove_quietly(made_at);
    return;
  }
  if (!made) {
    wallpaper::emit_toast(app_, kFfmpegFailed);
    return;
  }
  swap(*item, made_at, output, *target);
}

void Reencoder::swap(const core::Item& before, const fs::path& made_at, const fs::path& output,
                     uint32_t target) {
  using namespace std::chrono_literals;
  std::error_code ec;
  uint64_t new_size = fs::file_size(made_at, ec);
  // The size is only informative, so if it cannot be read the old one is kept and the swap goes
  // on.
  if (ec) new_size = before.size;

  fs::path old_source(before.src);
  fs::path library_dir;
  {
    auto lock = app_.state->lock();
    library_dir = app_.state->data_dir / "library";
  }
  // Only files of our own library folder are ever deleted or replaced.
  bool ours = lies_inside(old_source, library_dir);
  // A copy made beside a source of its own name takes that name when the source is ours, else it
  // keeps the name it was made under.
  fs::path name = made_at == output || ours ? output : made_at;

  std::optional<core::Item> updated;
  {
    auto lock = app_.state->lock();
    // The item is looked up again, as the library may have changed during the long encode and the
    // copy in before may be out of date.
    auto it = std::find_if(app_.state->library.begin(), app_.state->library.end(),
                           [&](const auto& i) { return i.id == before.id; });
    // Removed, or given another file while the copy was made: the copy is not wanted.
    bool wanted = it != app_.state->library.end() && it->src == before.src;
    if (wanted && name != made_at) {
      // Renamed under the state lock, so the entry cannot change between the check above and the
      // new path being recorded. If it fails, the entry keeps its old file and the copy is removed
      // below.
      fs::rename(made_at, name, ec);
      wanted = !ec;
    }
    if (wanted) {
      it->src = core::lossy_utf8(name.native());
      it->size = new_size;
      updated = *it;
      core::save_state(*app_.state);
    }
  }
  // Covers an item that was removed or changed as well as a failed rename; in these cases the
  // library was not touched.
  if (!updated) {
    remove_quietly(made_at);
    return;
  }
  std::vector<uint64_t> showing;
  {
    auto lock = app_.state->lock();
    showing = wallpaper::displays_showing(app_.state->config.assignments, before.id);
  }
  for (uint64_t i : showing) wallpaper::emit_load(app_, "wall-" + std::to_string(i), updated);
  // The displays have been told to load the new file by now; the delay gives them time to let go
  // of the old one before it is deleted.
  pause(3s);
  // After a rename onto the source's own name, the old path holds the new copy and must not be
  // deleted.
  if (ours && old_source != name) remove_quietly(old_source);
  app_.events.emit_all("farrow:optimized", json(*updated));
  wallpaper::emit_toast(
      app_, optimized_text(updated->name, target, size_mb(before.size), size_mb(new_size)));
}

}  // namespace tidemark::convert
