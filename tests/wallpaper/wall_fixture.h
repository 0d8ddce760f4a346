// A program with the wallpaper engine installed over the fake shell: a temporary data folder, a
// scripted display list and power source, commands called as a page calls them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "core/app.h"
#include "core/language.h"
#include "core/state.h"
#include "platform/fake/fake_shell.h"
#include "support/app_fixture.h"
#include "support/calls.h"
#include "support/files.h"
#include "wallpaper/builtin_scenes.h"
#include "wallpaper/install.h"

namespace tidemark::wallpaper::testing {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::write_file;

// A fresh temporary folder, removed at the end.
class TempDir : public test_support::TempDir {
 public:
  TempDir() : test_support::TempDir("tidemark-wall") {}
};

inline platform::OnscreenWindow window_at(double x, double y, double w, double h) {
  platform::OnscreenWindow win;
  win.bounds = {x, y, w, h};
  win.pid = 1;  // never this process
  return win;
}

class WallTest : public test_support::AppTest<> {
 protected:
  WallTest() : AppTest("tidemark-wall") {
    fs::create_directories(data_dir_ / "library" / "thumbs");
    app_.state->library = builtin_items();
    set_displays({{0, 0, 1920, 1080, 1.0}});
    engine_ = install_engine(app_, [this] {
      ++battery_reads_;
      return power_.load();
    });
    events_.record(true);
  }
  ~WallTest() override {
    engine_->stop_monitor();
    runtime_.drain();
    core::set_ui_language(core::Lang::En);
  }

  struct Display {
    int x, y, w, h;
    double scale;
  };
  // Replaces the display list (and resets the statuses to one "empty" per display).
  void set_displays(const std::vector<Display>& displays) {
    auto lock = app_.state->lock();
    app_.state->monitors.clear();
    for (size_t i = 0; i < displays.size(); ++i) {
      const auto& d = displays[i];
      core::MonitorInfo m;
      m.index = static_cast<uint32_t>(i);
      m.name = "Display " + std::to_string(i + 1);
      m.x = d.x, m.y = d.y, m.w = d.w, m.h = d.h, m.scale = d.scale;
      m.primary = i == 0;
      app_.state->monitors.push_back(m);
    }
    app_.state->statuses.assign(displays.size(), core::MonitorStatus{});
  }

  template <typename F>
  void with_state(F fn) {
    auto lock = app_.state->lock();
    fn(*app_.state);
  }

  // Calls `name` as a page of `label` would, pumping the fake main loop until it answers.
  Result<json> call(const std::string& name, json args = json::object(),
                    const std::string& label = "main") {
    return test_support::pumped_call(dispatcher_, shell_, name, std::move(args), label);
  }

  // Recorded events named `name`, in order.
  std::vector<shell::EmittedEvent> events_named(const std::string& name) {
    return test_support::events_named(events_, name);
  }

  std::vector<core::MonitorStatus> statuses() {
    auto lock = app_.state->lock();
    return app_.state->statuses;
  }

  std::atomic<Power> power_{Power::Mains};
  std::atomic<int> battery_reads_{0};
  std::shared_ptr<Engine> engine_;
};

}  // namespace tidemark::wallpaper::testing
