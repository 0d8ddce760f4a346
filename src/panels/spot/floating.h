// What the search launcher and the Start window share: a floating window placed on the display
// under the pointer, and the rule that hides it when it loses the focus.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/app.h"
#include "platform/types.h"

namespace tidemark::spot {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
// Runs a function on the main thread after a delay.
using Scheduler = std::function<void(std::chrono::nanoseconds delay, std::function<void()> fn)>;

// A value in double precision to a signed 32-bit integer: cut toward zero, saturated at the
// limits, not-a-number giving 0.
int32_t trunc_i32(double v);

// The display under the pointer, else the primary one; none when there is neither.
std::optional<platform::Monitor> pointer_display(core::App& app);

// A floating window as it is made: hidden, transparent, undecorated, on top, without the system's
// shadow (the page draws its own), not resizable; placed each time it is shown.
platform::WindowSpec floating_spec(std::string label, std::string url, std::string title,
                                   double width, double height);

// The focus changes that showing a window causes are swallowed for this long.
inline constexpr std::chrono::milliseconds kFocusGrace{600};

// A floating window that hides when it loses the focus, except within the grace after it was
// shown. A loss inside the grace is looked at again when the grace ends, so a window the user left
// at once still hides.
class FloatingWindow {
 public:
  FloatingWindow(std::string label, SteadyClock clock, Scheduler schedule);

  const std::string& label() const { return label_; }
  // Records the instant of a showing.
  void mark_shown();
  // The window-event handler: acts on focus loss only.
  void on_window_event(core::App& app, const platform::WindowEvent& event);
  // Hides the window if it exists; errors are ignored.
  void hide(core::App& app) const;
  // Whether the window exists and reports itself visible.
  bool visible(core::App& app) const;

 private:
  bool within_grace() const;
  void focus_lost(core::App& app);

  std::string label_;
  SteadyClock clock_;
  Scheduler schedule_;
  mutable std::mutex mutex_;  // shown_at_
  std::optional<std::chrono::steady_clock::time_point> shown_at_;
};

// The program's scheduler: the runtime's timer, then the main thread. No thread waits meanwhile.
Scheduler runtime_scheduler(core::App& app);

}  // namespace tidemark::spot
