// A program with the conversion and re-encoding installed over the fake shell: a temporary data
// folder, scripted displays, an injectable ffmpeg, commands called as a page calls them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "convert/install.h"
#include "core/app.h"
#include "core/language.h"
#include "core/process.h"
#include "core/state.h"
#include "platform/fake/fake_shell.h"
#include "support/app_fixture.h"
#include "support/calls.h"
#include "support/files.h"

namespace tidemark::convert::testing {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::write_file;

class TempDir : public test_support::TempDir {
 public:
  TempDir() : test_support::TempDir("tidemark-convert") {}
};

// The real ffmpeg of this machine, when there is one.
inline std::optional<fs::path> real_ffmpeg() {
  for (const char* p : {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"}) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return fs::path(p);
  }
  return std::nullopt;
}

// Writes an executable shell script.
inline fs::path write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Runs ffmpeg with `args` (tests make their clips with it); true on success.
inline bool run_ffmpeg(const std::vector<std::string>& args) {
  auto ff = real_ffmpeg();
  if (!ff) return false;
  std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto r = core::run_process(ff->string(), all);
  return r && r->exit_code == 0;
}

// ffmpeg's banner for a file (stream lines on standard error).
inline std::string probe_text(const fs::path& file) {
  auto ff = real_ffmpeg();
  if (!ff) return "";
  auto r = core::run_process(ff->string(), {"-hide_banner", "-i", "file:" + file.string()});
  return r ? r->err : "";
}

class ConvertTest : public test_support::AppTest<> {
 protected:
  ConvertTest() : AppTest("tidemark-convert") {
    fs::create_directories(data_dir_ / "library" / "thumbs");
    (void)shell_.create_window({.label = "isla", .url = "isla.html"});
    set_display(2560, 1440);
    events_.record(true);
  }
  ~ConvertTest() override {
    if (parts_.converter) parts_.converter->wait_idle();
    if (parts_.reencoder) {
      parts_.reencoder->stop();
      parts_.reencoder->wait_idle();
    }
    runtime_.drain();
    core::clear_program_overrides();
    core::set_ui_language(core::Lang::En);
  }

  // Installs with `ffmpeg` as the ffmpeg lookup's answer; sleeps are skipped.
  void install(std::optional<fs::path> ffmpeg, unsigned parallel = 1) {
    ConvertDeps c = ConvertDeps::real();
    c.find_ffmpeg = [ffmpeg] { return ffmpeg; };
    c.brew_paths = {home_.path() / "no-brew"};
    ReencodeDeps r;
    r.find_ffmpeg = [ffmpeg] { return ffmpeg; };
    r.sleep = [](std::chrono::milliseconds) {};
    r.max_parallel = parallel;
    install(std::move(c), std::move(r));
  }
  void install(ConvertDeps c, ReencodeDeps r) {
    parts_ = install_with(app_, std::move(c), std::move(r));
  }

  void set_display(int w, int h) {
    auto lock = app_.state->lock();
    core::MonitorInfo m;
    m.w = w;
    m.h = h;
    m.primary = true;
    m.name = "Display 1";
    app_.state->monitors = {m};
    app_.state->statuses.assign(1, core::MonitorStatus{});
  }

  Result<json> call(const std::string& name, json args = json::object(),
                    const std::string& label = "main") {
    return test_support::pumped_call(dispatcher_, shell_, name, std::move(args), label);
  }

  std::vector<shell::EmittedEvent> events_named(const std::string& name) {
    return test_support::events_named(events_, name);
  }

  // Starts a conversion and waits for its final report.
  json convert(const std::vector<std::string>& paths, const std::string& format) {
    events_.clear_recorded();
    auto r = call("convert_start", {{"paths", paths}, {"format", format}});
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return wait_final();
  }
  json wait_final(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      for (auto& e : events_named("isla:convert")) {
        if (!e.payload.value("finished", false)) continue;
        // The busy flag is cleared just after the final report.
        while (parts_.converter && parts_.converter->running() &&
               std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return e.payload;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no final report";
    return json();
  }

  std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (auto& e : events_named("farrow:toast")) out.push_back(e.payload.get<std::string>());
    return out;
  }

  Installed parts_;
};

}  // namespace tidemark::convert::testing
