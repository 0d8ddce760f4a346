/*
 * Answers small questions about the machine from four sources: the pmset program, the platform
 * probe object, the file system and the system clock. The battery reading and the notch record
 * live in function-local statics, each guarded by its own mutex, while the other functions keep no
 * changing state. A battery request goes through the cache, then the pmset run, then the text
 * parser. The notch record must be filled before a reader can see anything but its defaults.
 */
#include "mac/probes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "core/process.h"
#include "core/run_capture.h"

namespace tidemark::mac {
namespace {

struct BatteryCache {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> taken;
  BatteryReading reading;
  MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
};

BatteryCache& battery_cache() {
  static BatteryCache cache;
  return cache;
}

struct NotchRecord {
  std::mutex mutex;
  bool filled = false;
  NotchInfo info;
};

NotchRecord& notch_record() {
  static NotchRecord record;
  return record;
}

// Clamps before the cast, because converting a double outside the int32_t range is undefined. For
// example 100.7 points at scale 2 gives 201.4 and returns 201, and -0.4 at scale 2 returns 0.
int32_t to_pixel(double points, double scale) {
  double v = points * scale;
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(v);
}

// Directories usually carry the execute bit too, so the regular-file test has to come before the
// access check.
bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;  // follows symbolic links
  if (!S_ISREG(st.st_mode)) return false;
  return ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

// Finds the charge by walking back from the first percent sign over the digits before it. With
// "(id=123) 87%; charging" the head ends in "87", the walk stops at the space, and the 123 is
// never looked at.
BatteryReading parse_battery(std::string_view text) {
  BatteryReading r;
  r.state =
      text.find("'AC Power'") != std::string_view::npos ? PowerSource::Mains : PowerSource::Battery;
  std::string_view head = text.substr(0, text.find('%'));
  size_t start = head.size();
  while (start > 0 && head[start - 1] >= '0' && head[start - 1] <= '9') --start;
  std::string_view digits = head.substr(start);
  unsigned value = 0;
  bool good = !digits.empty();
  for (char c : digits) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Stopping here keeps the sum small however long the digit run is, and guarantees that the
    // value fits the uint8_t below.
    if (value > 255) {
      good = false;
      break;
    }
  }
  if (!good) return {PowerSource::Unknown, 0};
  r.percent = static_cast<uint8_t>(value);
  return r;
}

BatteryReading battery_status() {
  auto& cache = battery_cache();
  // The lock stays held while pmset runs, so callers arriving meanwhile wait and then share the
  // fresh reading instead of starting a run of their own.
  std::lock_guard lock(cache.mutex);
  auto now = cache.clock();
  // Whole seconds are compared, so a reading aged 14.9 s is reused and one aged 15.0 s is not. A
  // replaced clock that steps backwards forces a new run.
  if (cache.taken && now >= *cache.taken &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *cache.taken).count() < 15) {
    return cache.reading;
  }
  auto out = core::run_process("pmset", {"-g", "batt"});
  // A failed start is cached like a success, so Unknown also stands until the reading expires.
  cache.reading = out ? parse_battery(core::lossy_utf8(out->out)) : BatteryReading{};
  cache.taken = now;
  return cache.reading;
}

void set_battery_clock(MonotonicClock clock) {
  auto& cache = battery_cache();
  std::lock_guard lock(cache.mutex);
  cache.clock = std::move(clock);
}

void reset_battery_cache() {
  auto& cache = battery_cache();
  std::lock_guard lock(cache.mutex);
  cache.taken.reset();
  cache.reading = {};
}

std::optional<std::pair<int32_t, int32_t>> pointer_position(platform::Probes& probes,
                                                            double scale) {
  auto p = probes.pointer();
  if (!p) return std::nullopt;
  return std::pair{to_pixel(p->x, scale), to_pixel(p->y, scale)};
}

NotchInfo notch_size() {
  auto& rec = notch_record();
  std::lock_guard lock(rec.mutex);
  return rec.info;
}

void init_notch(std::optional<platform::NotchGeometry> geometry) {
  auto& rec = notch_record();
  std::lock_guard lock(rec.mutex);
  if (rec.filled) return;
  // Set before the geometry is checked, so a first call without a notch is final too.
  rec.filled = true;
  // Written as a negation so that a not-a-number height is refused as well.
  if (!geometry || !(geometry->height > 0)) return;
  double w = geometry->width;
  rec.info = {true, (w > 80 && w < 400) ? w : 185.0, geometry->height};
}

void reset_notch_for_tests() {
  auto& rec = notch_record();
  std::lock_guard lock(rec.mutex);
  rec.filled = false;
  rec.info = {};
}

const std::vector<std::filesystem::path>& ffmpeg_folders() {
  static const std::vector<std::filesystem::path> folders = {"/opt/homebrew/bin", "/usr/local/bin",
                                                             "/usr/bin", "/snap/bin"};
  return folders;
}

std::optional<std::filesystem::path> find_ffmpeg_in(
    std::optional<std::string_view> path_env, const std::vector<std::filesystem::path>& folders) {
  std::vector<std::filesystem::path> candidates;
  if (path_env) {
    std::string_view rest = *path_env;
    while (true) {
      // Without a further colon the entry is the whole rest, so the last folder is added before
      // the loop ends. "/a::/b" yields /a/ffmpeg and /b/ffmpeg.
      size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      // An empty entry would mean the current folder; it is never searched.
      if (!entry.empty()) candidates.push_back(std::filesystem::path(entry) / "ffmpeg");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const auto& dir : folders) candidates.push_back(dir / "ffmpeg");
  for (const auto& c : candidates) {
    if (is_executable_file(c)) return c;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_ffmpeg() {
  const char* path = std::getenv("PATH");
  return find_ffmpeg_in(path ? std::optional<std::string_view>(path) : std::nullopt);
}

std::string ffmpeg_path_arg(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  // When the absolute path cannot be worked out, the path is passed on as given, still with its
  // prefix.
  return "file:" + (ec ? path : abs).string();
}

uint64_t unix_time_secs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

}  // namespace tidemark::mac
