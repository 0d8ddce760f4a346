/*
 * Runs the Dock's periodic pass, turning the last placement and the page's reported shelf into
 * screen geometry, then the pointer and nearby windows into inputs for the shared panel logic. A
 * tick goes through begin_pass, placement and state sending, then dock_frame, the probe points and
 * the zones, and ends by carrying out what panels::step answers: events go to the page, window
 * changes to the main loop. state_, last_sent_ and window_seen_ carry over from pass to pass,
 * while the placement and the shelf come from the Dock's runtime record.
 */
#include "dock/watcher.h"

#include <algorithm>

#include "common/log.h"
#include "core/state.h"
#include "dock/window.h"
#include "mac/probes.h"
#include "panels/watch/main_port.h"

namespace tidemark::dock {

using panels::rnd;

// Turns the shelf from page units into desktop pixels, with depth measured inward from the screen
// edge. For a bottom Dock at scale 1.5, band is 570; a shelf with hit.y 300 starts 450 pixels down
// the window, so depth is 570 - 450 = 120.
std::optional<DockFrame> dock_frame(const std::string& position, double s, int32_t x, int32_t y,
                                    const panels::HitRect& hit, int32_t dx, int32_t dy, int32_t dw,
                                    int32_t dh) {
  if (x == kUnplaced || !(hit.w > 0)) return std::nullopt;
  DockFrame f;
  f.position = position;
  f.s = s;
  f.x = x;
  f.y = y;
  f.band = rnd(kBand * s);
  int64_t top = rnd(s * hit.y), bottom = rnd(s * (hit.y + hit.h));
  int64_t left = rnd(s * hit.x), right = rnd(s * (hit.x + hit.w));
  // Without a known display dmin keeps INT64_MIN, and no pointer position counts as past the edge.
  bool display = dw > 0 && dh > 0;
  if (position == "left") {
    f.lo = f.y + top;
    f.hi = f.y + bottom;
    f.depth = right;
    if (display) f.dmin = int64_t{dx} - f.x;
  } else if (position == "right") {
    f.lo = f.y + top;
    f.hi = f.y + bottom;
    f.depth = f.band - left;
    // dx is widened first so that dx + dw cannot overflow 32 bits. The last column belongs to the
    // display: for a window ending at 1920 on a display 0..1919, dmin is 1, and a pointer at 1920
    // has distance 0, which is past it.
    if (display) f.dmin = f.x + f.band - (int64_t{dx} + dw - 1);
  } else {
    f.lo = f.x + left;
    f.hi = f.x + right;
    f.depth = f.band - top;
    if (display) f.dmin = f.y + f.band - (int64_t{dy} + dh - 1);
  }
  return f;
}

namespace {

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

std::vector<wallpaper::PixelPoint> dock_probe_points(const DockFrame& f) {
  std::vector<wallpaper::PixelPoint> points;
  points.reserve(7);
  int64_t inset = rnd(6 * f.s);
  for (int64_t i = 0; i < 7; ++i) {
    // The points sit at the odd fourteenths of the span, the middles of seven equal parts: a span
    // of 0..140 gives 10, 30, 50 and so on to 130.
    int64_t along = f.lo + ((f.hi - f.lo) * (2 * i + 1)) / 14;
    if (f.position == "left") {
      points.push_back({clamp32(f.x + f.depth - inset), clamp32(along)});
    } else if (f.position == "right") {
      points.push_back({clamp32(f.x + f.band - f.depth + inset), clamp32(along)});
    } else {
      points.push_back({clamp32(along), clamp32(f.y + f.band - f.depth + inset)});
    }
  }
  return points;
}

// Reduces the pointer to two numbers, so that the tests below serve all positions: a runs along
// the edge and d is the distance inward from it. With scale 1, depth 72 and a span of 500..900,
// near reaches d = 132 for a in 420..980, and drag_zone reaches d = 152 for a in 440..960.
DockZones dock_zones(const DockFrame& f, int64_t px, int64_t py) {
  bool vertical = f.position == "left" || f.position == "right";
  int64_t a = vertical ? py : px;
  int64_t d = f.position == "left"    ? px - f.x
              : f.position == "right" ? f.x + f.band - px
                                      : f.y + f.band - py;
  auto r = [&](double k) { return int64_t{rnd(k * f.s)}; };
  auto along = [&](int64_t widen) { return f.lo - widen <= a && a <= f.hi + widen; };
  DockZones z;
  z.over = along(0) && 0 <= d && d <= f.depth + 2;
  bool past = d < f.dmin;  // on another display beyond this one's edge
  // The strip is at least 2 pixels deep however small the scale. A negative d still counts as the
  // edge unless it lies past the display.
  z.edge = !past && d <= std::max<int64_t>(r(3), 2) && along(r(40));
  z.near = !past && d <= f.depth + r(60) && along(r(80));
  z.drag_zone = !past && d <= f.depth + r(80) && along(r(60));
  return z;
}

DockWatcher::DockWatcher(Dock& dock, NowFn now) : dock_(dock), now_(std::move(now)) {
  // tick calls now_ without testing it, and calling an empty std::function throws.
  if (!now_) now_ = [] { return panels::Clock::now(); };
  // What the watcher last said of the window: a page loaded again is given it at once.
  dock_.app.events.keep_latest(kLabel, "dock:visible");
  dock_.app.events.keep_latest(kLabel, "dock:hover");
}

DockWatcher::~DockWatcher() {
  // The thread's callbacks use this object, so it is stopped before the members are destroyed.
  stop();
}

void DockWatcher::start() {
  // Created on the first start and kept by stop, so a later start reuses the same thread object.
  if (!thread_) {
    thread_ = std::make_unique<panels::WatchThread>(
        "Dock", [this] { tick(); }, &dock_.app.shell.activity(), [this] { return at_rest_; });
  }
  thread_->start();
}

void DockWatcher::stop() {
  if (thread_) thread_->stop();
}

namespace {

struct Placed {
  std::string position;
  double s = 1.0;
  int32_t x = kUnplaced, y = 0;
  panels::HitRect hit;
  int32_t dx = 0, dy = 0, dw = 0, dh = 0;
};

}  // namespace

void DockWatcher::tick() {
  auto& app = dock_.app;
  auto& shell = app.shell;
  bool on;
  std::string autohide;
  {
    auto lock = app.state->lock();
    on = app.state->config.dock;
    autohide = app.state->config.dockAutohide;
  }
  at_rest_ = true;  // a pass that ends early leaves nothing in progress
  const bool window = dock_.window_open();
  const uint64_t made = dock_.window_made();
  // Read before begin_pass so that a reset further down can carry the count on from the old value:
  // 41 becomes 42 rather than starting again.
  const uint64_t tick_before = state_.tick;
  auto plan = panels::begin_pass(state_, panels::kDockConstants, window, on);
  if (plan.window_gone || made != window_seen_) {
    // A window gone, or made again since the last pass (switched off and on), starts afresh: what
    // the watcher did to the old one (hidden it in full screen, sent it a state) is not true of it.
    window_seen_ = made;
    // Forgetting the last state makes the next state pass send one even when nothing in it has
    // changed, since the new window has received none.
    last_sent_.reset();
    state_ = panels::WatchState{};
    state_.tick = tick_before + 1;
  }
  if (!plan.go) {
    log_judgement(window ? "off, resting" : "no window, resting");
    return;
  }
  // A window not placed yet (its opener's placement went unanswered) is placed on every pass
  // until it is, not only every 2 s.
  bool place_unanswered = false;
  const bool unplaced = dock_.with_runtime([](DockRuntime& r) { return r.placed_x == kUnplaced; });
  if (plan.place || unplaced) (void)place_dock_window(dock_, &place_unanswered);
  if (plan.state) {
    DockState s = build_dock_state(dock_);
    if (!last_sent_ || *last_sent_ != s) {
      emit_dock_state(dock_, s);
      last_sent_ = std::move(s);
    }
  }
  // Copied in one visit, so placement, shelf and display belong to the same moment and the
  // geometry is worked out outside it. The values are positional and must follow the field order
  // of Placed.
  Placed p = dock_.with_runtime([](DockRuntime& r) {
    return Placed{r.placed_position, r.placed_scale, r.placed_x,  r.placed_y, r.hit,
                  r.display_x,       r.display_y,    r.display_w, r.display_h};
  });
  auto frame = dock_frame(p.position, p.s, p.x, p.y, p.hit, p.dx, p.dy, p.dw, p.dh);
  if (!frame) {
    if (p.x == kUnplaced && place_unanswered) {
      // Not a rest: nothing would announce that the main loop is free again, and a pointer
      // already still at the edge would wait for its next move.
      at_rest_ = false;
      log_judgement("no frame: the main loop did not answer the placement, trying again");
    } else {
      log_judgement(p.x == kUnplaced ? "no frame: the window is not placed, resting"
                                     : "no frame: the page reported no shelf, resting");
    }
    return;
  }

  panels::Inputs in;
  in.mode = panels::autohide_mode(autohide);
  auto& probes = shell.probes();
  // Listing windows happens only on probe passes; on the others covered and full_screen keep their
  // default values in the inputs. The same holds for full_screen when the main loop or the display
  // gives no answer.
  if (plan.probe) {
    auto windows = wallpaper::list_screen_windows(probes);
    in.covered = wallpaper::point_in_windows(windows, dock_probe_points(*frame), frame->s);
    auto display = panels::read_on_main(shell, [&shell] { return shell.primary_monitor(); });
    if (display && *display) {
      const auto& d = **display;
      in.full_screen = wallpaper::covers_rect(windows, {d.x, d.y, d.w, d.h}, frame->s);
    }
  }
  auto ptr = mac::pointer_position(probes, frame->s);
  if (ptr) {
    auto z = dock_zones(*frame, ptr->first, ptr->second);
    in.pointer = true;
    in.over = z.over;
    in.edge = z.edge;
    in.near = z.near;
    in.drag_zone = z.drag_zone;
    // The button is read only inside the drag zone, so a press elsewhere on the desktop is not
    // passed on.
    in.button = z.drag_zone && probes.main_button_down();
  }
  // One reading of the clock serves both calls, so the step and the question of resting are judged
  // at the same instant.
  const auto now = now_();
  auto act = panels::step(state_, panels::kDockConstants, in, now);
  const auto blocker = panels::rest_blocker(state_, panels::kDockConstants, in, act, now);
  at_rest_ = blocker.empty();
  if (log::debug_enabled()) {
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    std::string what = ptr ? "pointer" : "no pointer";
    if (in.over) what += " over";
    if (in.edge) what += " edge";
    if (in.near) what += " near";
    if (in.drag_zone) what += " drag-zone";
    if (in.button) what += " button";
    what += "; shelf " + std::to_string(frame->lo) + ".." + std::to_string(frame->hi) + " depth " +
            std::to_string(frame->depth) + " (" + frame->position + ")";
    what += std::string("; visible ") + yes(state_.visible_state == true) + ", hover " +
            yes(state_.hover_state) + ", click-through " +
            yes(state_.click_through_state != false) + ", covered " + yes(state_.covered) +
            ", full screen " + yes(state_.full_screen) + ", active " +
            yes(state_.last_activity.has_value());
    what += at_rest_ ? std::string(", resting") : ", busy: " + std::string(blocker);
    log_judgement(what, ptr ? " (pointer at " + std::to_string(ptr->first) + "," +
                                  std::to_string(ptr->second) + ")"
                            : std::string());
  }

  auto& events = app.events;
  // The fields of act are optional: an empty one means no change, which differs from a value of
  // false.
  if (act.hover) {
    bool hover = *act.hover;
    dock_.with_runtime([hover](DockRuntime& r) { r.hover = hover; });
    events.emit_to(kLabel, "dock:hover", hover);
  }
  if (act.click_through || act.show_on_top || act.hide) {
    // act is copied because the closure may run after this pass has returned. The window changes
    // travel in one closure to keep their order, with show before the level is set.
    panels::post_to_main(shell, [&shell, act] {
      if (act.click_through) (void)shell.set_click_through(kLabel, *act.click_through);
      if (act.show_on_top) {
        (void)shell.show(kLabel);
        (void)shell.set_level(kLabel, platform::WindowLevel::StatusBar);
      }
      if (act.hide) (void)shell.hide(kLabel);
    });
  }
  if (act.visible) events.emit_to(kLabel, "dock:visible", *act.visible);
  if (act.resend) events.emit_to(kLabel, "dock:visible", *act.resend);
}

void DockWatcher::log_judgement(const std::string& what, const std::string& at) {
  // judged_ changes only when a line is written, so passes made with debugging off leave it as it
  // was.
  if (!log::debug_enabled() || what == judged_) return;
  judged_ = what;
  log::debug("tidemark: dock " + what + at);
}

}  // namespace tidemark::dock
