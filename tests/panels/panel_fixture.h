// A program over the fake shell for the panels' tests: a state with one 1920×1080 display, a
// steady clock the test moves, delayed work the test runs, and commands called as a page would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/language.h"
#include "core/lifecycle.h"
#include "core/state.h"
#include "platform/fake/fake_shell.h"
#include "support/app_fixture.h"
#include "support/calls.h"
#include "support/files.h"

namespace tidemark::panels::testing {

namespace fs = std::filesystem;

class PanelTest : public test_support::AppTest<> {
 protected:
  using TimePoint = std::chrono::steady_clock::time_point;

  PanelTest() : AppTest("tidemark-panels") {
    set_monitors({{"", 0, 0, 1920, 1080, 1.0, {}}});
    events_.record(true);
    platform::ShellCallbacks callbacks;
    callbacks.on_window_event = [this](const platform::WindowEvent& ev) {
      return core::on_window_event(app_, ev);
    };
    shell_.set_callbacks(std::move(callbacks));
  }
  ~PanelTest() override {
    runtime_.drain();
    core::set_ui_language(core::Lang::En);
  }

  void set_monitors(std::vector<platform::Monitor> monitors, size_t primary = 0) {
    shell_.set_monitors(monitors, primary);
  }

  // The clock the panels read.
  std::function<TimePoint()> clock() {
    return [this] { return now_; };
  }
  void advance(std::chrono::nanoseconds d) { now_ += d; }

  // Delayed work is kept until the test runs it.
  struct Delayed {
    std::chrono::nanoseconds delay;
    std::function<void()> fn;
  };
  std::function<void(std::chrono::nanoseconds, std::function<void()>)> scheduler() {
    return [this](std::chrono::nanoseconds d, std::function<void()> fn) {
      delayed_.push_back({d, std::move(fn)});
    };
  }
  void run_delayed() {
    auto pending = std::move(delayed_);
    delayed_.clear();
    for (auto& d : pending) d.fn();
  }

  Result<json> call(const std::string& name, json args = json::object(),
                    const std::string& label = "main") {
    return test_support::pumped_call(dispatcher_, shell_, name, std::move(args), label);
  }

  std::vector<shell::EmittedEvent> events_named(const std::string& name) {
    return test_support::events_named(events_, name);
  }

  bool visible(const std::string& label) {
    auto info = shell_.window_info(label);
    return info && info->visible;
  }

  // The window gives the focus to another one, as the windowing system says.
  void lose_focus(const std::string& label) {
    (void)shell_.focus("main");
    shell_.fire_window_event({platform::WindowEventKind::Unfocused, label, {}});
  }

  TimePoint now_{std::chrono::hours(1)};
  std::vector<Delayed> delayed_;
};

}  // namespace tidemark::panels::testing
