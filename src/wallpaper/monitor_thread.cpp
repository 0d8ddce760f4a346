/*
 * Runs a pass over and over on its own thread, and decides after each one whether to keep the
 * fixed cadence or to rest until the activity feed reports something. A mark taken before the pass
 * ties the steps together, so activity during the pass counts as news. The mutex guards the flags
 * and counters, while a separate atomic carries the stop request into the feed's wait. The
 * rotation timer at the end is independent and holds no lock.
 */
#include "wallpaper/monitor_thread.h"

#include <algorithm>
#include <exception>

#include "common/log.h"
#include "common/thread_name.h"
#include "core/panic.h"

namespace tidemark::wallpaper {

MonitorThread::MonitorThread(Pass pass, std::chrono::milliseconds period, std::string name,
                             RestPolicy rest)
    : pass_(std::move(pass)), period_(period), name_(std::move(name)), rest_(std::move(rest)) {}

MonitorThread::~MonitorThread() {
  stop();
}

// started_ is never cleared, so an object that was stopped does not start again.
void MonitorThread::start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  stop_ = false;
  cancel_.store(false);
  thread_ = std::thread([this] { loop(); });
}

// The loop can be waiting in two places, so both are woken; cancel_ is set before the interrupt so
// that the woken feed wait finds it. The join happens outside the lock because the loop takes the
// same mutex. Called from within a pass, this only requests the end, as a thread cannot join
// itself.
void MonitorThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  cancel_.store(true);
  if (rest_.feed) rest_.feed->interrupt();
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

unsigned long MonitorThread::rests() const {
  std::lock_guard lock(mutex_);
  return rests_;
}

void MonitorThread::loop() {
  using Clock = std::chrono::steady_clock;
  name_this_thread(name_);
  auto* feed = rest_.feed;
  auto last_end = Clock::now();
  unsigned left = rest_.linger;
  while (true) {
    {
      // Each pass starts a period after the previous one finished (at once after a long rest).
      std::unique_lock lock(mutex_);
      if (cv_.wait_until(lock, last_end + period_, [&] { return stop_; })) return;
    }
    const auto before = feed ? feed->mark() : platform::ActivityFeed::Mark{};
    // A failing pass is logged and the watcher goes on: one bad reading must not end it.
    try {
      pass_();
    } catch (const std::exception& e) {
      core::log_panic(name_ + ": " + e.what());
    } catch (...) {
      core::log_panic(name_ + ": unknown failure");
    }
    last_end = Clock::now();
    {
      std::lock_guard lock(mutex_);
      ++passes_;
    }
    if (!feed || !feed->live()) continue;
    if (feed->since(before, rest_.kinds)) {
      left = rest_.linger;  // something happened while the pass ran: look again
      continue;
    }
    std::optional<std::chrono::milliseconds> may = rest_.longest;
    if (rest_.may_rest) may = rest_.may_rest();
    if (!may) continue;
    // Quiet passes count down before a rest: with linger 3, three of them bring `left` to 0 and
    // the fourth rests. Passes with something in progress do not count.
    if (left > 0) {
      --left;
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      ++rests_;
    }
    const auto limit = std::clamp(*may, std::chrono::milliseconds(0), rest_.longest);
    const auto rest_began = Clock::now();
    // Waiting from the mark before the pass, not from now, keeps activity that arrived after the
    // check above from being slept through.
    const auto woken = feed->wait(before, rest_.kinds, rest_began + limit, cancel_);
    if (woken == platform::ActivityFeed::Woken::Cancelled) return;
    if (log::debug_enabled()) {
      const auto rested =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - rest_began);
      log::debug("tidemark: " + name_ + " rested " + std::to_string(rested.count()) + " ms, " +
                 (woken == platform::ActivityFeed::Woken::Activity ? "woken by activity"
                                                                   : "until its time ran out"));
    }
    left = woken == platform::ActivityFeed::Woken::Activity ? rest_.linger : rest_.safety_linger;
    if (rest_.woke) rest_.woke();
  }
}

// While rotation is off or paused the start moves along, so a full interval follows once it
// resumes. Seconds are truncated: for 30 minutes, 1799.9 s reads as 1799 and is not due, 1800 is.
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

RotationTimer::Clock::time_point RotationTimer::due(unsigned minutes) const {
  return start_ + std::chrono::seconds(static_cast<long long>(std::max(minutes, 1u)) * 60);
}

}  // namespace tidemark::wallpaper
