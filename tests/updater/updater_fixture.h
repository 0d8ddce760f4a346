// An application over the fake shell with the updater installed against the test server, and a
// publisher that builds, signs and serves releases.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/app.h"
#include "core/language.h"
#include "fixture.h"
#include "platform/fake/fake_shell.h"
#include "updater/install.h"

namespace tidemark::updater::testing {

using namespace tidemark::testing;
using namespace std::chrono_literals;

// A signed release as it would be published: the archive bytes and their .minisig text.
struct Built {
  std::string archive;
  std::string signature;
};

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : prefix_("/" + std::to_string(++counter()) + "-" + test_name()) {
    core::set_ui_language(core::Lang::En);
    // The test server is on this machine: no proxy of the surrounding environment applies.
    for (const char* v :
         {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(v);
    events_.record(true);
    write_file(app_dir() / "tidemark", "old program");
    fs::permissions(app_dir() / "tidemark", fs::perms(0755));
    write_file(app_dir() / "share/data.txt", "old data");
  }
  ~UpdaterTest() override {
    service_.reset();
    runtime_.drain();
  }

  static int& counter() {
    static int n = 0;
    return n;
  }
  static std::string test_name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  fs::path app_dir() const { return dir_.path() / "app"; }
  std::string manifest_path() const { return prefix_ + "/latest.json"; }
  std::string archive_path() const { return prefix_ + "/tidemark.tar.gz"; }

  ServiceOptions options() {
    ServiceOptions o;
    o.updater.endpoint = world().server->url(manifest_path());
    o.updater.public_key = world().signer->public_key_text();
    o.updater.current_version = "0.9.0";
    o.updater.platform = "linux-x86_64";
    o.updater.http.ca_bundle = world().cert.string();
    o.updater.http.connect_timeout = 2s;
    o.updater.http.total_timeout = 2s;
    o.updater.http.stall_timeout = 1s;
    o.updater.install_dir = app_dir();
    o.updater.program_name = "tidemark";
    o.restart = [this](core::App&) {
      ++restarts_;
      return ok();
    };
    return o;
  }

  // Installs the updater's commands (once per test).
  Service& install_updater(ServiceOptions o) {
    service_ = updater::install(app_, std::move(o));
    return *service_;
  }
  Service& install_updater() { return install_updater(options()); }

  Result<json> call(const std::string& name) {
    auto p = std::make_shared<std::promise<Result<json>>>();
    auto f = p->get_future();
    if (!dispatcher_.invoke(name, json::object(), {"main"},
                            [p](Result<json> r) { p->set_value(std::move(r)); }))
      return fail(core::Dispatcher::not_found_text(name));
    return f.get();
  }

  // Builds and signs a release archive.
  // The trusted comment names `version`, as the release tooling does.
  Built build(const std::vector<TarEntry>& entries, bool legacy = false,
              const MinisignKey* key = nullptr, const std::string& version = "1.0.0") {
    fs::path file = dir_.path() / ("release-" + std::to_string(++built_) + ".tar.gz");
    write_tar_gz(file, entries);
    std::string sig =
        (key != nullptr ? key : world().signer.get())
            ->sign(file, legacy, "timestamp:1700000000 file:tidemark.tar.gz version:" + version);
    return {read_file(file), sig};
  }
  // Bytes that do not compress, so the archive is as large as its contents.
  static std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
      seed = seed * 1664525u + 1013904223u;
      c = static_cast<char>(seed >> 24);
    }
    return s;
  }
  static std::vector<TarEntry> good_entries(const std::string& program = "new program") {
    return {{TarEntry::Kind::File, "tidemark", program, 0755},
            {TarEntry::Kind::Dir, "share", "", 0755},
            {TarEntry::Kind::File, "share/data.txt", "new data", 0644}};
  }

  // Serves a manifest offering `version` with the archive and signature given.
  void publish(const std::string& version, const Built& built,
               Answer::Mode archive_mode = Answer::Mode::Normal, const char* notes = "Better") {
    json manifest{
        {"version", version},
        {"notes", notes != nullptr ? json(notes) : json(nullptr)},
        {"pub_date", "2025-05-01T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", world().server->url(archive_path())}, {"signature", built.signature}}}}}};
    world().server->set(manifest_path(), Answer{200, manifest.dump()});
    world().server->set(archive_path(), Answer{200, built.archive, archive_mode});
  }

  std::vector<json> events_named(const std::string& name) {
    std::vector<json> out;
    for (const auto& e : events_.recorded())
      if (e.name == name) out.push_back(e.payload);
    return out;
  }

  // No work folders or backups left behind, and the program as it was.
  void expect_untouched() {
    EXPECT_EQ(read_file(app_dir() / "tidemark"), "old program");
    EXPECT_EQ(read_file(app_dir() / "share/data.txt"), "old data");
    for (const auto& e : fs::directory_iterator(app_dir()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".tidemark-")) << e.path();
    EXPECT_EQ(restarts_.load(), 0);
  }

  ScratchDir dir_;
  std::string prefix_;
  platform::FakeShell shell_;
  shell::Events events_{shell_};
  core::Runtime runtime_;
  core::Dispatcher dispatcher_{runtime_};
  core::App app_{shell_, events_, runtime_, dispatcher_, {}, nullptr};
  std::shared_ptr<Service> service_;
  std::atomic<int> restarts_{0};
  int built_ = 0;
};

}  // namespace tidemark::updater::testing
