// What the program does around the update engine: the status pages see, the last status and the
// last announced version, the events, the Island alert, the periodic check and the commands.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/json.h"
#include "common/result.h"
#include "core/app.h"
#include "updater/updater.h"

namespace tidemark::updater {

struct UpdateStatus {
  std::string current;
  std::optional<std::string> available;
  std::optional<std::string> notes;
  std::optional<std::string> error;
  bool checked = false;
  bool store = false;

  json to_json() const;
};

struct ServiceOptions {
  Options updater = Options::defaults();
  std::chrono::milliseconds first_check{25'000};
  std::chrono::milliseconds interval{6 * 60 * 60 * 1000};
  // Starts the installed program and ends this one; the default starts
  // `install_dir/program_name` with this process's arguments and runs the quit routine.
  std::function<Status(core::App&)> restart;
};

class Service {
 public:
  Service(core::App& app, ServiceOptions options);
  ~Service();  // stops the periodic check
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // One check: stores its status and sends "farrow:update", unless a check started later has
  // already finished (a late answer never replaces a newer one). Never fails.
  UpdateStatus check_update();

  // The update_install command: a localized text on failure; on success the program restarts.
  Status install_update();

  // The last status, or the placeholder when no check has finished.
  UpdateStatus last_status() const;

  // One round of the periodic check: a check on the runtime, waited for, then the alert for a
  // version not announced before.
  void loop_tick();

  // Starts the thread: first round after `first_check`, then every `interval`.
  void start_loop();
  void stop_loop();

  void emit_progress(unsigned percent);

 private:
  Result<Updater> make_updater();
  UpdateStatus fresh_status() const;

  core::App& app_;
  ServiceOptions options_;

  mutable std::mutex status_mutex_;
  std::optional<UpdateStatus> last_status_;
  uint64_t last_status_seq_ = 0;
  std::atomic<uint64_t> next_seq_{0};
  // Keeps "store, then announce" of one check from interleaving with another's.
  std::mutex announce_mutex_;

  std::mutex notified_mutex_;
  std::optional<std::string> last_notified_;

  std::mutex install_mutex_;  // one installation at a time

  std::mutex loop_mutex_;
  std::condition_variable loop_cv_;
  bool stopping_ = false;
  std::thread loop_thread_;
};

}  // namespace tidemark::updater
