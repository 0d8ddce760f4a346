/*
 * Runs update checks and installs for the commands and for a background thread that checks
 * periodically. A check builds a new Updater, stores its outcome as the last status and sends it
 * out as an event, while an install does its own check, reports progress and then restarts.
 * Separate mutexes guard the status, the announcements, a running install, the alert memory and
 * the loop's state.
 */
#include "updater/service.h"

#include <future>

#include "core/lifecycle.h"
#include "core/runtime.h"
#include "updater/restart.h"
#include "updater/texts.h"

namespace tidemark::updater {

namespace {

json opt(const std::optional<std::string>& v) {
  return v ? json(*v) : json(nullptr);
}

Status default_restart(core::App& app, const Options& o) {
  // The new process is started before this one is asked to quit, so a failed start leaves the
  // current program running.
  if (auto s = spawn_detached(o.install_dir / o.program_name, own_arguments()); !s) return s;
  core::quit_app(app);
  return ok();
}

}  // namespace

json UpdateStatus::to_json() const {
  return json{{"current", current},  {"available", opt(available)}, {"notes", opt(notes)},
              {"error", opt(error)}, {"checked", checked},          {"store", store}};
}

Service::Service(core::App& app, ServiceOptions options) : app_(app), options_(std::move(options)) {
  if (!options_.restart) {
    options_.restart = [o = options_.updater](core::App& a) { return default_restart(a, o); };
  }
}

Service::~Service() {
  stop_loop();
}

Result<Updater> Service::make_updater() {
  return Updater::make(options_.updater);
}

UpdateStatus Service::fresh_status() const {
  UpdateStatus s;
  s.current = options_.updater.current_version;
  return s;
}

UpdateStatus Service::check_update() {
  // Numbers the checks by when they start. If check 2 finishes before check 1, the stored number
  // is 2, and check 1 then answers its own caller without overwriting the status or sending an
  // event.
  const uint64_t seq = ++next_seq_;
  UpdateStatus status = fresh_status();
  status.checked = true;
  if (auto updater = make_updater(); !updater) {
    status.error = updater.error();
  } else if (auto found = updater->check(); !found) {
    status.error = found.error();
  } else if (*found) {
    status.available = (*found)->version_text;
    status.notes = (*found)->notes;
  }

  // Held across both storing and emitting, so events go out in the order the statuses were stored.
  // status_mutex_ is released before the event, so last_status() need not wait for its delivery.
  std::lock_guard announce(announce_mutex_);
  {
    std::lock_guard lock(status_mutex_);
    if (seq < last_status_seq_) return status;  // a later check already answered
    last_status_ = status;
    last_status_seq_ = seq;
  }
  app_.events.emit_all("farrow:update", status.to_json());
  return status;
}

UpdateStatus Service::last_status() const {
  std::lock_guard lock(status_mutex_);
  if (last_status_) return *last_status_;
  return fresh_status();
}

void Service::emit_progress(unsigned percent) {
  app_.events.emit_all("farrow:update-progress", json(std::min(percent, 100u)));
}

Status Service::install_update() {
  // A second install does not queue behind the first but fails at once with the busy text.
  std::unique_lock busy(install_mutex_, std::try_to_lock);
  if (!busy.owns_lock()) return fail(texts::busy());

  auto updater = make_updater();
  if (!updater) return fail(updater.error());
  auto found = updater->check();
  if (!found) return fail(found.error());
  if (!*found) return fail(texts::latest_version());

  emit_progress(0);
  auto before = [this] {
    if (app_.hooks.dock_before_update) app_.hooks.dock_before_update(app_);
  };
  auto installed = updater->install(
      **found, [this](unsigned p) { emit_progress(p); }, before);
  if (!installed) return installed;
  // The new files are already in place here, so a failure means only that the restart did not
  // happen.
  if (auto r = options_.restart(app_); !r) return fail(texts::restart_failed(r.error()));
  return ok();
}

void Service::loop_tick() {
  auto done = std::make_shared<std::promise<UpdateStatus>>();
  auto result = done->get_future();
  // The check runs on the app's runtime while this thread waits for the future. The shared pointer
  // lets the task and this function both own the promise.
  app_.runtime.spawn([this, done] { done->set_value(check_update()); });
  UpdateStatus status = result.get();
  if (!status.available) return;

  std::lock_guard lock(notified_mutex_);
  // The loop alerts once per version in a row: finding "1.2.0" again stays quiet, and "1.3.0"
  // alerts anew.
  if (last_notified_ == status.available) return;
  last_notified_ = status.available;
  if (app_.hooks.show_isla_alert)
    app_.hooks.show_isla_alert(core::IslaAlert{"download", texts::alert_title(*status.available),
                                               texts::alert_text(), 8000});
}

void Service::start_loop() {
  std::lock_guard lock(loop_mutex_);
  // A second start does nothing, and neither does one after stop_loop, since stopping_ is not
  // reset.
  if (loop_thread_.joinable() || stopping_) return;
  loop_thread_ = std::thread([this] {
    auto wait = options_.first_check;
    while (true) {
      {
        std::unique_lock lock(loop_mutex_);
        // Answers true as soon as stopping_ is set, so a stop cuts even a long wait short. The
        // lock ends with this block, leaving loop_mutex_ free during the check.
        if (loop_cv_.wait_for(lock, wait, [this] { return stopping_; })) return;
      }
      try {
        loop_tick();
      } catch (const std::exception& e) {
        core::report_task_exception("updater", &e);  // the next round still comes
      }
      wait = options_.interval;
    }
  });
}

void Service::stop_loop() {
  std::thread t;
  {
    std::lock_guard lock(loop_mutex_);
    stopping_ = true;
    // The thread is taken out under the lock but joined outside it, because it needs loop_mutex_
    // to see stopping_ and would otherwise deadlock with the join.
    t = std::move(loop_thread_);
  }
  loop_cv_.notify_all();
  if (t.joinable()) t.join();
}

}  // namespace tidemark::updater
