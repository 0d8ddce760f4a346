// The Dock watcher: every 50 ms it reads the pointer, decides whether the Dock is shown (auto-hide)
// and whether its window lets clicks through, keeps the window placed and sends the page its
// state. The decision is the shared panel watcher's; this file holds the Dock's geometry and the
// readings and window changes around it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dock/dock.h"
#include "dock/state.h"
#include "panels/watch/watch.h"
#include "panels/watch/watch_thread.h"
#include "wallpaper/window_probes.h"

namespace tidemark::dock {

// The Dock's shelf on the desktop, from the last placement and the page's last report.
struct DockFrame {
  std::string position;
  double s = 1.0;
  int64_t x = 0, y = 0;    // window's top-left (physical pixels)
  int64_t band = 0;        // r(380)
  int64_t lo = 0, hi = 0;  // span of the shelf along the edge
  int64_t depth = 0;       // how far the shelf reaches from the screen edge
  int64_t dmin =
      INT64_MIN;  // the display's far edge as a distance (pointer beyond it is elsewhere)
};

// None while the window is unplaced or the page has reported no shelf (width not above 0).
std::optional<DockFrame> dock_frame(const std::string& position, double s, int32_t x, int32_t y,
                                    const panels::HitRect& hit, int32_t dx, int32_t dy, int32_t dw,
                                    int32_t dh);

// Seven points along the shelf just inside its inner edge: where other windows are looked for.
std::vector<wallpaper::PixelPoint> dock_probe_points(const DockFrame& f);

struct DockZones {
  bool over = false;
  bool edge = false;
  bool near = false;
  bool drag_zone = false;
};
DockZones dock_zones(const DockFrame& f, int64_t px, int64_t py);

class DockWatcher {
 public:
  using NowFn = std::function<panels::Instant()>;
  DockWatcher(Dock& dock, NowFn now = {});
  ~DockWatcher();

  // One pass (tests drive it with a fake clock).
  void tick();
  void start();
  void stop();
  const panels::WatchState& state() const { return state_; }
  // Whether the last pass left nothing in progress (the thread may rest until the next activity).
  bool at_rest() const { return at_rest_; }

 private:
  Dock& dock_;
  NowFn now_;
  panels::WatchState state_;
  std::optional<DockState> last_sent_;
  uint64_t window_seen_ = 0;  // the window count of the last pass
  bool at_rest_ = true;
  std::string judged_;  // what the debug log last said of a pass
  std::unique_ptr<panels::WatchThread> thread_;

  // Says in the debug log what a pass was judged on, when that differs from the last pass (where
  // the pointer stood, `at`, is told but not compared: a moving pointer alone logs nothing).
  void log_judgement(const std::string& what, const std::string& at = {});
};

}  // namespace tidemark::dock
