/*
 * Provides what a floating panel needs: the display under the pointer, a hidden borderless window
 * spec, and a window that hides when it loses focus. Losing focus shortly after being shown does
 * not hide it at once; a second look is scheduled for the end of the grace period. That depends on
 * mark_shown being called at each showing, and the time it records is guarded by a mutex.
 */
#include "panels/spot/floating.h"

#include <cmath>
#include <limits>

#include "mac/probes.h"

namespace tidemark::spot {

// Converting NaN or an out-of-range double to int32_t is undefined in C++, so those cases are
// settled first: NaN gives 0 and 3e9 gives 2147483647. The rest drops its fraction, so -2.7 gives
// -2.
int32_t trunc_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

std::optional<platform::Monitor> pointer_display(core::App& app) {
  const auto primary = app.shell.primary_monitor();
  const double scale = primary ? primary->scale : 1.0;
  if (auto p = mac::pointer_position(app.shell.probes(), scale)) {
    for (const auto& m : app.shell.monitors()) {
      const int64_t px = p->first, py = p->second;
      // The right and bottom edges are exclusive, so adjoining displays do not both claim a pixel:
      // x 1920 with width 1920 covers 1920 to 3839. The sums are made in 64 bits and cannot
      // overflow.
      if (px >= m.x && py >= m.y && px < int64_t{m.x} + m.w && py < int64_t{m.y} + m.h) return m;
    }
  }
  // Also the answer when the pointer is unknown or on no listed display; it may itself be empty.
  return primary;
}

platform::WindowSpec floating_spec(std::string label, std::string url, std::string title,
                                   double width, double height) {
  platform::WindowSpec spec;
  spec.label = std::move(label);
  spec.url = std::move(url);
  spec.title = std::move(title);
  spec.width = width;
  spec.height = height;
  spec.resizable = false;
  spec.visible = false;
  spec.transparent = true;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.shadow = false;
  return spec;
}

FloatingWindow::FloatingWindow(std::string label, SteadyClock clock, Scheduler schedule)
    : label_(std::move(label)), clock_(std::move(clock)), schedule_(std::move(schedule)) {}

void FloatingWindow::mark_shown() {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  shown_at_ = now;
}

bool FloatingWindow::within_grace() const {
  std::optional<std::chrono::steady_clock::time_point> at;
  {
    std::lock_guard lock(mutex_);
    at = shown_at_;
  }
  // A window never marked as shown has no grace, so its first loss of focus hides it.
  return at && clock_() - *at < kFocusGrace;
}

void FloatingWindow::on_window_event(core::App& app, const platform::WindowEvent& event) {
  if (event.label != label_ || event.kind != platform::WindowEventKind::Unfocused) return;
  focus_lost(app);
}

void FloatingWindow::focus_lost(core::App& app) {
  if (!within_grace()) {
    hide(app);
    return;
  }
  std::chrono::nanoseconds left{0};
  {
    std::lock_guard lock(mutex_);
    // `shown_at_` is set here: within_grace() was true just before, and nothing clears the time
    // again.
    left = kFocusGrace - (clock_() - *shown_at_);
  }
  // The callback keeps `this` and the app by reference, so both must still exist when it runs.
  schedule_(left, [this, &app] {
    if (within_grace()) return;  // shown again meanwhile: that showing has its own grace
    auto info = app.shell.window_info(label_);
    // Focus may have come back during the wait, so the window is hidden only if it is still
    // visible and unfocused.
    if (info && info->visible && !info->focused) hide(app);
  });
}

void FloatingWindow::hide(core::App& app) const {
  if (app.shell.has_window(label_)) (void)app.shell.hide(label_);
}

bool FloatingWindow::visible(core::App& app) const {
  auto info = app.shell.window_info(label_);
  return info && info->visible;
}

Scheduler runtime_scheduler(core::App& app) {
  return [&app](std::chrono::nanoseconds delay, std::function<void()> fn) {
    // The timer only passes the work on to the main thread. `fn` is moved out, as it runs once,
    // which is why the lambda is mutable.
    app.runtime.after(
        delay, [&app, fn = std::move(fn)]() mutable { app.shell.run_on_main(std::move(fn)); });
  };
}

}  // namespace tidemark::spot
