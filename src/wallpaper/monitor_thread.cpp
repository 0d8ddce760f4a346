#include "wallpaper/monitor_thread.h"

#include <algorithm>
#include <exception>

#include "common/thread_name.h"
#include "core/panic.h"

namespace tidemark::wallpaper {

MonitorThread::MonitorThread(Pass pass, std::chrono::milliseconds period, std::string name)
    : pass_(std::move(pass)), period_(period), name_(std::move(name)) {}

MonitorThread::~MonitorThread() {
  stop();
}

void MonitorThread::start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  stop_ = false;
  thread_ = std::thread([this] { loop(); });
}

void MonitorThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool MonitorThread::running() const {
  std::lock_guard lock(mutex_);
  return started_ && !stop_;
}

unsigned long MonitorThread::passes() const {
  std::lock_guard lock(mutex_);
  return passes_;
}

void MonitorThread::loop() {
  name_this_thread(name_);
  while (true) {
    {
      std::unique_lock lock(mutex_);
      if (cv_.wait_for(lock, period_, [&] { return stop_; })) return;
    }
    // A failing pass is logged and the watcher goes on: one bad reading must not end it.
    try {
      pass_();
    } catch (const std::exception& e) {
      core::log_panic(std::string("display monitor: ") + e.what());
    } catch (...) {
      core::log_panic("display monitor: unknown failure");
    }
    std::lock_guard lock(mutex_);
    ++passes_;
  }
}

bool RotationTimer::check(Clock::time_point now, bool enabled, bool paused_all, unsigned minutes) {
  if (!enabled || paused_all) {
    start_ = now;
    return false;
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
  if (elapsed >= static_cast<long long>(std::max(minutes, 1u)) * 60) {
    start_ = now;
    return true;
  }
  return false;
}

}  // namespace tidemark::wallpaper
