// A panel at the top of the primary display (the Control Center and the menu bar): its window,
// the two solid areas its page reports, and its watcher pass around the shared decision. The two
// panels differ only by the description below.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "core/app.h"
#include "core/config.h"
#include "panels/watch/geometry.h"
#include "panels/watch/watch.h"
#include "panels/watch/watch_thread.h"

namespace tidemark::panels {

struct TopPanelSpec {
  std::string label;
  std::string page;
  std::string title;
  double width = 0;  // logical pixels
  double height = 0;
  const PanelConstants* constants = nullptr;
  std::string hover_event;
  std::string visible_event;
  std::string main_key;              // the page's name for its always-present area ("pill", "bar")
  std::string second_key;            // the one shown while open ("panel", "drop")
  std::array<double, 3> probe_at{};  // probe points along the main area, as fractions
  bool right = false;                // at the display's top-right (else top-left)
  std::function<bool(const core::Config&)> enabled;
  // Extra margin above an area, in physical pixels, for the area's margin m and scale s.
  std::function<double(double m, double s)> top_slack;
  // Runs on every pass before the readings (the menu bar's front-application record).
  std::function<void(uint64_t tick)> on_pass;
};

// The display as the watcher sees it (physical pixels).
struct Display {
  int32_t x = 0, y = 0, w = 0, h = 0;
  double s = 1.0;
};

// The window's top-left for a display.
PanelOrigin top_panel_origin(const TopPanelSpec& spec, const Display& d);
// The edge zone: the top rows of the display, right of the centre (Control Center) or left of it
// (menu bar). A pointer above the display's top is on another display and never in the zone.
bool top_edge_zone(const TopPanelSpec& spec, const Display& d, int64_t px, int64_t py);

class TopPanel {
 public:
  using NowFn = std::function<Instant()>;
  TopPanel(core::App& app, TopPanelSpec spec, NowFn now = {});
  ~TopPanel();

  Status open();
  void close();
  Status place();
  // The hit command: the main area as [x, y, w, h], the second one as such or null.
  Result<json> hit(const json& main_area, const json& second_area);
  bool over(int64_t px, int64_t py, const PanelOrigin& o) const;

  void tick();
  void start();
  void stop();
  const WatchState& state() const { return state_; }
  const TopPanelSpec& spec() const { return spec_; }
  // Whether the last pass left nothing in progress (the thread may rest until the next activity).
  bool at_rest() const { return at_rest_; }

 private:
  struct Areas {
    HitRect main;
    std::optional<HitRect> second;
  };
  Areas areas() const;

  core::App& app_;
  TopPanelSpec spec_;
  NowFn now_;
  mutable std::mutex mutex_;  // areas_
  Areas areas_;
  WatchState state_;
  bool at_rest_ = true;
  // What the main thread last read of the window and the display, and the pass it was read on:
  // read again every 10 passes, and at once after the window was opened or closed.
  struct Sight {
    bool window = false;
    std::optional<Display> display;
  };
  std::optional<Sight> sight_;
  uint64_t sight_tick_ = 0;
  std::atomic<bool> sight_stale_{true};
  std::unique_ptr<WatchThread> thread_;
};

// A hit area from a page: exactly four numbers [x, y, w, h], each brought within
// ±core::jsonread::kMaxScreenPixels.
Result<HitRect> hit_rect_from(const json& value);

}  // namespace tidemark::panels
