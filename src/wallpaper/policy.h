// The pause policy: for every display, whether its wallpaper plays and, when not, why. A pure
// decision over the settings, the displays, the on-screen windows and the power source, plus the
// comparison that decides which events a new list of statuses must send.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/state.h"
#include "wallpaper/window_probes.h"

namespace tidemark::wallpaper {

enum class Reason { Visible, Covered, Fullscreen, Battery, Paused, Empty };

std::string_view reason_word(Reason reason);

// One display's play state; `visible` is the uncovered share in percent, in steps of 5.
struct DisplayStatus {
  Reason reason = Reason::Empty;
  uint32_t visible = 100;
  bool playing = false;
  bool operator==(const DisplayStatus&) const = default;
};

// [{"playing":..,"reason":..,"visible":..}, ...]
json statuses_json(const std::vector<DisplayStatus>& statuses);

// A display as the policy needs it: physical pixels and its scale factor.
struct DisplayGeometry {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  double scale = 1.0;
};

// The power source as the battery reading gives it.
enum class Power : int { Battery = 0, Mains = 1, Unknown = 2 };

struct PolicySettings {
  std::vector<bool> assigned;  // per display index: an item is assigned to it
  bool paused_all = false;
  bool pause_on_battery = true;
};

// Sampling grid over a display: 48 columns by 27 rows at the cell centres.
inline constexpr int kSampleColumns = 48;
inline constexpr int kSampleRows = 27;
inline constexpr int kSamples = kSampleColumns * kSampleRows;

struct Coverage {
  uint32_t uncovered = 0;   // samples outside every overlapping window
  float share = 1.0f;       // uncovered / 1296, as a 32-bit float
  bool full_cover = false;  // one window covers the display to within one point
};

// Samples one display against the window list (points).
Coverage sample_display(const DisplayGeometry& display, const std::vector<WindowRect>& windows);

// The visible share in percent, rounded to a step of 5 (negative or NaN gives 0).
uint32_t visible_percent(float share);

// Decides every display's status. `power` is asked at most once, and only when the settings
// pause on battery; an unknown power source counts as mains.
std::vector<DisplayStatus> decide_statuses(const PolicySettings& settings,
                                           const std::vector<DisplayGeometry>& displays,
                                           const std::vector<WindowRect>& windows,
                                           const std::function<Power()>& power);

// The record kept in the application state.
core::MonitorStatus to_monitor_status(const DisplayStatus& status);

// What a new list must announce compared with the last applied one.
struct StatusChanges {
  bool announce = false;  // send "farrow:status" with the whole new list
  std::vector<std::pair<size_t, bool>> state_events;  // display index, new playing flag
};

// Nothing when both lists are equal; otherwise the whole list is announced, and each display
// whose playing flag changed (or that is new) gets its own state event.
template <typename S>
StatusChanges compare_statuses(const std::vector<S>& previous, const std::vector<S>& next) {
  StatusChanges out;
  if (previous == next) return out;
  out.announce = true;
  for (size_t i = 0; i < next.size(); ++i) {
    if (i >= previous.size() || previous[i].playing != next[i].playing) {
      out.state_events.emplace_back(i, next[i].playing);
    }
  }
  return out;
}

}  // namespace tidemark::wallpaper
