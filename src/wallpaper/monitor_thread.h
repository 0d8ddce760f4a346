// The display monitor's thread (and the panel watchers' threads): runs one pass, sleeps its
// period after the pass finished, and repeats until stopped. The pass itself is a plain function,
// so tests drive it directly without the thread.
//
// With a live activity feed the thread rests between bursts of passes: after activity it keeps
// its cadence for `linger` passes and as long as the pass has something in progress, then waits
// for the next activity. A rest never lasts longer than `longest`, so a notification that never
// came strands nothing; a rest that ends so is followed by `safety_linger` passes. Without a feed,
// or while it is not live, the cadence is fixed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/activity.h"

namespace tidemark::wallpaper {

struct RestPolicy {
  platform::ActivityFeed* feed = nullptr;
  unsigned kinds = platform::kAnyActivity;  // what ends a rest
  unsigned linger = 0;
  unsigned safety_linger = 0;
  std::chrono::milliseconds longest{10000};
  // Asked after every pass: how long the thread may rest now (at most `longest`), or none while
  // the pass has something in progress (a hover, a held button, a running timer). Empty: it may.
  std::function<std::optional<std::chrono::milliseconds>()> may_rest;
  // Runs when a rest ended, before the next pass.
  std::function<void()> woke;
};

class MonitorThread {
 public:
  using Pass = std::function<void()>;

  // `name` is the thread's name as the system shows it (at most 15 bytes).
  explicit MonitorThread(Pass pass,
                         std::chrono::milliseconds period = std::chrono::milliseconds(400),
                         std::string name = "wall-monitor", RestPolicy rest = {});
  ~MonitorThread();
  MonitorThread(const MonitorThread&) = delete;
  MonitorThread& operator=(const MonitorThread&) = delete;

  // Starts the thread (once; later calls do nothing).
  void start();
  // Asks the thread to end and waits for it.
  void stop();
  bool running() const;
  // Passes run so far.
  unsigned long passes() const;
  // Rests so far (a thread resting now counts).
  unsigned long rests() const;

 private:
  void loop();

  Pass pass_;
  std::chrono::milliseconds period_;
  std::string name_;
  RestPolicy rest_;
  std::atomic<bool> cancel_{false};  // stop, as the feed's waits see it
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool started_ = false;
  unsigned long passes_ = 0;
  unsigned long rests_ = 0;
  std::thread thread_;
};

// The rotation timer of the monitor: a monotonic clock restarted when rotation is off or
// everything is paused, due once `minutes` (at least 1) whole minutes have elapsed.
class RotationTimer {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RotationTimer(Clock::time_point now) : start_(now) {}
  // One check per pass; true when a rotation step is due now (the timer then restarts).
  bool check(Clock::time_point now, bool enabled, bool paused_all, unsigned minutes);
  // When the next check would be due, for a timer that runs (`minutes` as in check).
  Clock::time_point due(unsigned minutes) const;
  void restart(Clock::time_point now) { start_ = now; }

 private:
  Clock::time_point start_;
};

}  // namespace tidemark::wallpaper
