// Now-playing tests: a stand-in adapter (tests/nowplaying/scenario_adapter.pl) packed the way the
// program ships its own, a pause that tests release, and a home folder of their own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "nowplaying/adapter.h"
#include "support/files.h"

namespace tidemark::nowplaying::testing {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Gives tests a real adapter service in a throwaway home, with a scripted adapter whose runs they
// can steer. pack_adapter() builds the archive from the scenario script found under source_dir(),
// which is TM_SOURCE_DIR or else the current folder. env() ties archive, script hash, home and
// sleeper together, and service() builds the service from it. The reader then runs by itself, and
// GatedSleeper stops it between runs so that tests can read its state at a known point.
inline fs::path source_dir() {
  const char* s = std::getenv("TM_SOURCE_DIR");
  return s ? fs::path(s) : fs::current_path();
}

// A gzip tar archive with the layout of the shipped adapter around `script_text`.
inline std::string pack_adapter(const fs::path& scratch, const std::string& script_text) {
  fs::path stage = scratch / "stage";
  // Creating a link fails where one already exists, so leftovers of an earlier call must go first.
  fs::remove_all(stage);
  fs::path fw = stage / "MediaRemoteAdapter.framework";
  write_file(stage / "mediaremote-adapter.pl", script_text);
  write_file(fw / "Versions/A/MediaRemoteAdapter", "stand-in library\n");
  write_file(fw / "Versions/A/Resources/Info.plist", "<plist/>\n");
  write_file(fw / "Versions/A/_CodeSignature/CodeResources", "<plist/>\n");
  // Link targets are relative to the folder holding the link, so they still resolve once the
  // archive is unpacked elsewhere.
  fs::create_directory_symlink("A", fw / "Versions/Current");
  fs::create_symlink("Versions/Current/MediaRemoteAdapter", fw / "MediaRemoteAdapter");
  fs::create_directory_symlink("Versions/Current/Resources", fw / "Resources");
  fs::path out = scratch / "adapter.tar.gz";
  auto r = core::run_process("tar", {"czf", out.string(), "-C", stage.string(),
                                     "mediaremote-adapter.pl", "MediaRemoteAdapter.framework"});
  EXPECT_TRUE(r && r->exit_code == 0);
  return read_file(out);
}

// The reader's pause: records each length and waits until the test allows it to go on.
class GatedSleeper {
 public:
  void operator()(std::chrono::seconds s) {
    std::unique_lock lock(mutex_);
    pauses_.push_back(s);
    cv_.notify_all();
    // The allowance counts from the first pause ever, not from now. After allow(2), pauses one and
    // two pass and the third waits as 3 > 2; a further allow(1) makes it 3 and frees that one,
    // while the fourth waits.
    cv_.wait(lock, [&] { return open_ || pauses_.size() <= allowed_; });
  }
  // Lets `n` more pauses pass at once (at first every pause waits).
  void allow(size_t n) {
    std::lock_guard lock(mutex_);
    allowed_ += n;
    cv_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Waits until `n` pauses have begun.
  bool wait_pauses(size_t n, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // Counts pauses begun, not ended: when it returns true, the run before pause n is over and the
    // reader may still be held there.
    return cv_.wait_for(lock, timeout, [&] { return pauses_.size() >= n; });
  }
  std::vector<std::chrono::seconds> pauses() {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::chrono::seconds> pauses_;
  size_t allowed_ = 0;
  bool open_ = false;
};

// Polls `cond` for up to `timeout`.
template <typename F>
bool eventually(F cond, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class AdapterTest : public ::testing::Test {
 protected:
  AdapterTest() {
    scenario_ = scratch_.path() / "scenario";
    fs::create_directories(scenario_);
    ::setenv("NP_SCENARIO", scenario_.c_str(), 1);
    script_text_ = read_file(source_dir() / "tests/nowplaying/scenario_adapter.pl");
    archive_ = pack_adapter(scratch_.path(), script_text_);
    // file_sha256 wants a file, so the same text that was packed is written out; the hash then
    // matches the unpacked script.
    write_file(scratch_.path() / "script.pl", script_text_);
    sha_ = file_sha256(scratch_.path() / "script.pl");
  }
  ~AdapterTest() override { shut_down(); }

  AdapterEnv env() {
    AdapterEnv e;
    std::string home = home_.path().string();
    e.home = [home]() -> std::optional<std::string> { return home; };
    e.archive = archive_;
    e.script_sha256 = sha_;
    // This and print_error use the fixture through this, which is why the destructor calls
    // shut_down() while the members still exist.
    e.sleep = [this](std::chrono::seconds s) { (*sleeper_)(s); };
    e.print_error = [this](const std::string& line) {
      std::lock_guard lock(printed_mutex_);
      printed_.push_back(line);
    };
    return e;
  }

  MediaAdapterService& service(AdapterEnv e) {
    // Replaces the service before, so a reference from an earlier call is dead after this, as it
    // is after shut_down().
    service_ = std::make_unique<MediaAdapterService>(std::move(e));
    return *service_;
  }
  MediaAdapterService& service() { return service(env()); }

  // Ends the reader: no more starts, the pause let go, the service gone.
  void shut_down() {
    // handle() would set up a service that was never used, hence the check. The stop flag is set
    // before the sleeper opens; the other way round the freed reader could start one more run.
    if (service_ && service_->initialised()) {
      if (auto h = service_->handle()) {
        std::lock_guard lock(h->shared->mutex);
        h->shared->state.stop = true;
      }
    }
    sleeper_->open();
    service_.reset();
  }

  void run_file(const std::string& name, const std::string& text) {
    write_file(scenario_ / name, text);
  }
  int runs() {
    auto t = read_file(scenario_ / "count");
    // An empty count means no run yet; stoi would throw on it.
    return t.empty() ? 0 : std::stoi(t);
  }

  MediaAdapterState snapshot() {
    // Needs a service whose set-up succeeded, since the handle is used unchecked. The state is
    // copied under the lock, so the result stays as it was while the reader goes on.
    auto h = service_->handle();
    std::lock_guard lock(h->shared->mutex);
    return h->shared->state;
  }

  std::vector<std::string> printed() {
    std::lock_guard lock(printed_mutex_);
    return printed_;
  }

  fs::path folder() { return adapter_folder(home_.path()); }

  TempDir home_{"tidemark-np-home"};
  TempDir scratch_{"tidemark-np"};
  fs::path scenario_;
  std::string script_text_;
  std::string archive_;
  std::string sha_;
  std::shared_ptr<GatedSleeper> sleeper_ = std::make_shared<GatedSleeper>();
  std::mutex printed_mutex_;
  std::vector<std::string> printed_;
  std::unique_ptr<MediaAdapterService> service_;
};

}  // namespace tidemark::nowplaying::testing
