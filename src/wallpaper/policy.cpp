/*
 * Turns window rectangles and settings into one play status per display. Each display is sampled
 * on a fixed grid, the share of samples left uncovered is compared with a small threshold, and the
 * settings and power source can overrule the result. The statuses then become JSON for the pages
 * or records for the application state. No state is kept between calls.
 */
#include "wallpaper/policy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace tidemark::wallpaper {

std::string_view reason_word(Reason reason) {
  switch (reason) {
    case Reason::Visible:
      return "visible";
    case Reason::Covered:
      return "covered";
    case Reason::Fullscreen:
      return "fullscreen";
    case Reason::Battery:
      return "battery";
    case Reason::Paused:
      return "paused";
    case Reason::Empty:
      return "empty";
  }
  return "empty";
}

json statuses_json(const std::vector<DisplayStatus>& statuses) {
  json out = json::array();
  for (const auto& s : statuses) {
    out.push_back({{"playing", s.playing},
                   {"reason", std::string(reason_word(s.reason))},
                   {"visible", s.visible}});
  }
  return out;
}

Coverage sample_display(const DisplayGeometry& display, const std::vector<WindowRect>& windows) {
  // Windows are given in points and displays in pixels, so the display is divided by its scale:
  // 3840 pixels at scale 2 are 1920 points. A zero, negative or NaN scale counts as 1.
  double s = display.scale > 0 ? display.scale : 1.0;
  double l = display.x / s;
  double t = display.y / s;
  double w = display.w / s;
  double h = display.h / s;

  std::array<double, kSampleColumns> xs;
  std::array<double, kSampleRows> ys;
  // The divisors are twice the column and row counts, which puts samples at cell centres: a width
  // of 1920 gives offsets 20, 60 and so on up to 1900.
  for (int k = 0; k < kSampleColumns; ++k) xs[k] = l + (2 * k + 1) * w / 96;
  for (int j = 0; j < kSampleRows; ++j) ys[j] = t + (2 * j + 1) * h / 54;

  // One bit per column, one word per row: the covered samples.
  constexpr uint64_t kFullRow = (uint64_t{1} << kSampleColumns) - 1;
  // Marking bits instead of adding up areas keeps overlapping windows from being counted twice.
  std::array<uint64_t, kSampleRows> covered{};
  Coverage out;
  for (const auto& win : windows) {
    bool overlaps = win.right > l && l + w > win.left && win.bottom > t && t + h > win.top;
    if (!overlaps) continue;
    // This looks at one window at a time, so two windows that each hide half the display leave
    // full_cover false and the reason becomes Covered.
    if (win.left <= l + 1 && win.top <= t + 1 && win.right >= l + w - 1 &&
        win.bottom >= t + h - 1) {
      out.full_cover = true;
    }
    uint64_t columns = 0;
    for (int k = 0; k < kSampleColumns; ++k) {
      // The right edge is excluded, so a sample on the border between two adjoining windows
      // belongs to just one.
      if (win.left <= xs[k] && xs[k] < win.right) columns |= uint64_t{1} << k;
    }
    if (columns == 0) continue;
    for (int j = 0; j < kSampleRows; ++j) {
      if (win.top <= ys[j] && ys[j] < win.bottom) covered[j] |= columns;
    }
  }
  uint32_t hidden = 0;
  for (uint64_t row : covered) hidden += static_cast<uint32_t>(std::popcount(row & kFullRow));
  out.uncovered = kSamples - hidden;
  out.share = static_cast<float>(out.uncovered) / static_cast<float>(kSamples);
  return out;
}

// A share of 0.49 gives 9.8 steps, rounded to 10, thus 50 percent. A share of 0.02 gives 0
// although decide_statuses still lets that display play.
uint32_t visible_percent(float share) {
  float steps = std::round(share * 20.0f);
  if (!(steps >= 0.0f)) return 0;  // negative or NaN
  // The share never exceeds 1; the clamp only keeps the arithmetic defined.
  return static_cast<uint32_t>(std::min(steps, 858993459.0f)) * 5u;
}

std::vector<DisplayStatus> decide_statuses(const PolicySettings& settings,
                                           const std::vector<DisplayGeometry>& displays,
                                           const std::vector<WindowRect>& windows,
                                           const std::function<Power()>& power) {
  bool on_battery = false;
  if (settings.pause_on_battery && power) on_battery = power() == Power::Battery;

  std::vector<DisplayStatus> out;
  out.reserve(displays.size());
  for (size_t i = 0; i < displays.size(); ++i) {
    Coverage c = sample_display(displays[i], windows);
    DisplayStatus st;
    bool assigned = i < settings.assigned.size() && settings.assigned[i];
    // The order of these tests sets which reason is reported when several apply: a paused display
    // on battery says Paused. A display beyond the end of `assigned` counts as empty.
    if (!assigned) {
      st.reason = Reason::Empty;
    } else if (settings.paused_all) {
      st.reason = Reason::Paused;
    } else if (on_battery) {
      st.reason = Reason::Battery;
    } else if (c.share < 0.005f) {
      // Below 0.005 means at most 6 of the 1296 samples are uncovered; 7 give about 0.0054 and the
      // wallpaper plays.
      st.reason = c.full_cover ? Reason::Fullscreen : Reason::Covered;
    } else {
      st.reason = Reason::Visible;
      st.playing = true;
    }
    st.visible = visible_percent(c.share);
    out.push_back(st);
  }
  return out;
}

core::MonitorStatus to_monitor_status(const DisplayStatus& status) {
  return {std::string(reason_word(status.reason)), status.visible, status.playing};
}

}  // namespace tidemark::wallpaper
