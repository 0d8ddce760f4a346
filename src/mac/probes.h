// Small readings of the machine for the watchers and the other subsystems: the power source and
// charge (cached), the pointer position, the display notch, where ffmpeg lives, and the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/probes.h"

namespace tidemark::mac {

enum class PowerSource : uint8_t { Battery = 0, Mains = 1, Unknown = 2 };

struct BatteryReading {
  PowerSource state = PowerSource::Unknown;
  uint8_t percent = 0;  // meaningful only for Battery and Mains
  bool operator==(const BatteryReading&) const = default;
};

// Reads the output of `pmset -g batt`.
BatteryReading parse_battery(std::string_view pmset_output);

// The power reading, taken with `pmset -g batt` at most once per 15 s whatever the number of
// callers; a program that cannot start reads Unknown. Safe from any thread.
BatteryReading battery_status();

// Tests: the clock the battery cache reads (a monotonic instant), and forgetting the reading.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
void set_battery_clock(MonotonicClock clock);
void reset_battery_cache();

// The pointer in pixels: the position in points times `scale`, each coordinate cut toward zero to
// the 32-bit range (not-a-number reads 0). None when the pointer cannot be read.
std::optional<std::pair<int32_t, int32_t>> pointer_position(platform::Probes& probes, double scale);

// The main display's notch in points, read once at start-up.
struct NotchInfo {
  bool known = false;
  double width = 0;
  double height = 0;
  bool operator==(const NotchInfo&) const = default;
};

// A copy of the notch record.
NotchInfo notch_size();

// Fills the notch record from the platform's reading: a notch needs a height above 0; a width
// outside 80 to 400 points (both excluded) becomes 185. Only the first call has any effect.
void init_notch(std::optional<platform::NotchGeometry> geometry);

// Tests: back to not known, so that init_notch takes effect again.
void reset_notch_for_tests();

// The folders looked at after PATH: /opt/homebrew/bin, /usr/local/bin, /usr/bin, /snap/bin.
const std::vector<std::filesystem::path>& ffmpeg_folders();

// The first executable regular file named ffmpeg in the entries of `path_env` (empty entries
// skipped: they would mean the current folder) and then in `folders`.
std::optional<std::filesystem::path> find_ffmpeg_in(
    std::optional<std::string_view> path_env,
    const std::vector<std::filesystem::path>& folders = ffmpeg_folders());
// The same with the environment's PATH.
std::optional<std::filesystem::path> find_ffmpeg();

// A path as ffmpeg reads it: absolute and "file:"-prefixed, so that no name (one starting with
// "-", one holding ":" or a protocol name such as "concat:" or "http:") changes what ffmpeg does.
std::string ffmpeg_path_arg(const std::filesystem::path& path);

// Whole seconds since 1970-01-01 UTC; 0 when the clock is set before then.
uint64_t unix_time_secs();

}  // namespace tidemark::mac
