// The program as the test fixtures build it over the fake shell: its core parts, and a test kept in
// a temporary home whose data folder the shell and the program's state use.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/app.h"
#include "core/dispatcher.h"
#include "core/language.h"
#include "core/state.h"
#include "platform/fake/fake_shell.h"
#include "shell/events.h"
#include "support/files.h"

namespace tidemark::test_support {

// The shell, the events, the runtime, the dispatcher and the app over them, with texts in English.
// Members are torn down in reverse: the app first, the shell last. A fixture derives from it or
// holds it ahead of whatever runs on its threads, and stops those threads in its destructor.
template <typename Shell = platform::FakeShell>
struct FakeApp {
  FakeApp()
      : events_(shell_), dispatcher_(runtime_), app_{shell_,      events_, runtime_,
                                                     dispatcher_, {},      nullptr} {
    core::set_ui_language(core::Lang::En);
  }

  // The shell's data folder, and a fresh state of the program that keeps its files there.
  void use_data_dir(const fs::path& dir) {
    shell_.set_data_dir(dir);
    auto state = std::make_shared<core::AppState>();
    state->data_dir = dir;
    app_.state = state;
  }

  Shell shell_;
  shell::Events events_;
  core::Runtime runtime_;
  core::Dispatcher dispatcher_;
  core::App app_;
};

// A temporary home with the program's data folder in it, made before the program and removed
// after it.
class TempHome {
 protected:
  explicit TempHome(const std::string& prefix) : home_(prefix), data_dir_(home_.path() / "data") {
    fs::create_directories(data_dir_);
  }

  TempDir home_;
  fs::path data_dir_;
};

// A test of the program in a temporary home, with a state whose data folder is `data_dir_`. The
// "main" window is open unless `main_window` is false.
template <typename Shell = platform::FakeShell>
class AppTest : public ::testing::Test, protected TempHome, protected FakeApp<Shell> {
 protected:
  explicit AppTest(const std::string& prefix, bool main_window = true) : TempHome(prefix) {
    this->use_data_dir(data_dir_);
    if (main_window) (void)this->shell_.create_window({.label = "main", .url = "index.html"});
  }
};

}  // namespace tidemark::test_support
