// The Dock installed over the fake shell: a temporary data folder, one scripted display, a fake
// clock for the watcher, commands called as the Dock page calls them.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "core/app.h"
#include "core/language.h"
#include "core/state.h"
#include "dock/dock.h"
#include "dock/install.h"
#include "dock/state.h"
#include "dock/watcher.h"
#include "dock/window.h"
#include "platform/fake/fake_shell.h"
#include "support/app_fixture.h"
#include "support/calls.h"
#include "support/files.h"

namespace tidemark::dock::testing {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using namespace std::chrono_literals;

class DockTest : public test_support::AppTest<> {
 protected:
  DockTest() : AppTest("tidemark-dock") {
    // The display is in place before the Dock is installed. Its work area ends 40 pixels above the
    // bottom edge.
    set_display(0, 0, 1920, 1080, 1.0, {0, 0, 1920, 1040});
    dock_ = install_dock(app_);
    // Recording starts after the install, so tests count none of the events sent while installing.
    events_.record(true);
  }
  ~DockTest() override {
    // The watcher stops before the runtime is drained, so it is no longer running while the
    // remaining work finishes.
    dock_->watcher().stop();
    runtime_.drain();
    // Some tests switch the language; without this the next test would see their messages.
    core::set_ui_language(core::Lang::En);
  }

  void set_display(int x, int y, int w, int h, double scale, platform::Rect work) {
    platform::Monitor m;
    m.x = x, m.y = y, m.w = w, m.h = h, m.scale = scale, m.work_area = work;
    shell_.set_monitors({m});
  }

  template <typename F>
  void with_config(F fn) {
    // The lock is held while fn runs, so keep fn to plain edits of the config.
    auto lock = app_.state->lock();
    fn(app_.state->config);
  }
  // Returns a copy taken under the lock; call it again after a command to see new values.
  core::Config config() {
    auto lock = app_.state->lock();
    return app_.state->config;
  }

  Result<json> call(const std::string& name, json args = json::object()) {
    return test_support::pumped_call(dispatcher_, shell_, name, std::move(args), "dock");
  }
  std::vector<shell::EmittedEvent> events_named(const std::string& name) {
    return test_support::events_named(events_, name);
  }

  std::shared_ptr<Dock> dock_;
};

}  // namespace tidemark::dock::testing
