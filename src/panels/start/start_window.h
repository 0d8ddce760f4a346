// The Start window "start": placed at the bottom centre of the display under the pointer, hidden
// when it loses the focus, and its commands.
#pragma once

#include <memory>

#include "core/app.h"
#include "panels/spot/floating.h"

namespace tidemark::start {

inline constexpr double kStartWidth = 800;
inline constexpr double kStartHeight = 680;

platform::WindowSpec start_window_spec();

class StartWindow {
 public:
  StartWindow(core::App& app, spot::SteadyClock clock, spot::Scheduler schedule);

  // Hides the window when it is shown, else creates, places and shows it and sends "start:open".
  void toggle();
  void hide();
  // The answer of start_do for `action`, after hiding the window.
  Result<json> act(const std::string& action);

  spot::FloatingWindow& window() { return window_; }

 private:
  core::App& app_;
  spot::FloatingWindow window_;
};

// As install(), with the clock and delayed main-thread work given (tests).
std::shared_ptr<StartWindow> install_start(core::App& app, spot::SteadyClock clock,
                                           spot::Scheduler schedule);

}  // namespace tidemark::start
