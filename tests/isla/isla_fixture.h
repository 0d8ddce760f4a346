// A program with the Island installed over the fake shell: commands called as the page calls
// them, recorded events, a scripted primary display and notch.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/language.h"
#include "core/state.h"
#include "isla/install.h"
#include "isla/shared.h"
#include "isla/window.h"
#include "mac/probes.h"
#include "platform/fake/fake_shell.h"
#include "support/app_fixture.h"
#include "support/calls.h"
#include "support/files.h"

namespace tidemark::isla::testing {

// The fake shell, except that closing a window can be made to fail and leave it in place.
class IslaShell : public platform::FakeShell {
 public:
  std::optional<std::string> close_error;
  Status close(const std::string& label) override {
    if (close_error) return fail(*close_error);
    return FakeShell::close(label);
  }
};

// Puts the Island's process-wide record and flags back to their start values.
inline void reset_island_globals() {
  {
    std::lock_guard lock(isla_shared_mutex());
    isla_shared() = IslaShared{};
  }
  isla_watch_reset.store(false);
  isla_media_resend.store(false);
  set_isla_window_open(false);
}

class IslaTest : public test_support::AppTest<IslaShell> {
 protected:
  IslaTest() : AppTest("tidemark-isla", /*main_window=*/false) {
    mac::reset_notch_for_tests();
    reset_island_globals();
    shell_.set_monitors({platform::Monitor{"A", 0, 0, 1920, 1080, 1.0, {}}});
    install(app_);
    events_.record(true);
  }
  ~IslaTest() override {
    runtime_.drain();
    mac::reset_notch_for_tests();
    reset_island_globals();
    core::set_ui_language(core::Lang::En);
  }

  template <typename F>
  void config(F fn) {
    auto lock = app_.state->lock();
    fn(app_.state->config);
  }

  Result<json> call(const std::string& name, json args = json::object(),
                    const std::string& label = "isla") {
    return test_support::pumped_call(dispatcher_, shell_, name, std::move(args), label);
  }

  std::vector<shell::EmittedEvent> events_named(const std::string& name) {
    return test_support::events_named(events_, name);
  }
};

}  // namespace tidemark::isla::testing
