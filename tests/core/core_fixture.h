// A core application over the fake shell with a temporary data folder, called as a page calls.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "core/app.h"
#include "core/install.h"
#include "core/language.h"
#include "core/process.h"
#include "core/setup.h"
#include "core/state.h"
#include "platform/fake/fake_shell.h"
#include "support/files.h"

namespace tidemark::core::testing {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::write_file;

// A fresh temporary folder, removed at the end.
class TempDir : public test_support::TempDir {
 public:
  TempDir() : test_support::TempDir("tidemark-core") {}
};

// Runs `name` through the dispatcher as a page would and waits for the answer.
inline Result<json> call(Dispatcher& d, const std::string& name, Payload payload = json::object()) {
  auto p = std::make_shared<std::promise<Result<json>>>();
  auto f = p->get_future();
  if (!d.invoke(name, std::move(payload), {"main"},
                [p](Result<json> r) { p->set_value(std::move(r)); })) {
    return fail(Dispatcher::not_found_text(name));
  }
  return f.get();
}

class CoreTest : public ::testing::Test {
 protected:
  CoreTest()
      : data_dir_(home_.path() / ".local/share/com.brackwell.farrow"),
        events_(shell_),
        dispatcher_(runtime_),
        app_{shell_, events_, runtime_, dispatcher_, {}, nullptr} {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_.path() / ".local/share").c_str(), 1);
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) ::unsetenv(v);
    set_program_override("defaults", "");  // no macOS locale here
    set_ui_language(Lang::En);
    shell_.set_data_dir(data_dir_);
    shell_.set_monitors({platform::Monitor{"", 0, 0, 1920, 1080, 1.0, {}}}, 0);
    (void)shell_.create_window({.label = "main", .url = "index.html"});
    events_.record(true);
  }
  ~CoreTest() override {
    runtime_.drain();
    clear_program_overrides();
    set_ui_language(Lang::En);
  }

  // Installs the core's commands and runs the setup routine.
  void start() {
    install(app_);
    auto s = setup_app(app_);
    ASSERT_TRUE(s) << s.error();
  }

  Result<json> call(const std::string& name, Payload payload = json::object()) {
    return testing::call(dispatcher_, name, std::move(payload));
  }

  Config stored_config() {
    auto lock = app_.state->lock();
    return app_.state->config;
  }

  // Names of the recorded events, in order.
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : events_.recorded()) out.push_back(e.name);
    return out;
  }

  TempDir home_;
  fs::path data_dir_;
  platform::FakeShell shell_;
  shell::Events events_;
  Runtime runtime_;
  Dispatcher dispatcher_;
  App app_;
};

}  // namespace tidemark::core::testing
