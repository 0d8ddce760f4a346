// What wakes a resting watcher. The window server tells the platform when the pointer moves or a
// button changes, when windows appear, go, move or restack or the active window changes, and when
// the displays change; the program itself adds its own changes (settings, a page's report of its
// shape). Watcher threads wait here between bursts of passes instead of polling, and keep their
// fixed cadence when the feed is not live (no window server notifications on this platform).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tidemark::platform {

// Kinds of activity, as bits.
enum ActivityKind : unsigned {
  kPointerActivity = 1u << 0,  // the pointer moved, a button went down or up
  kWindowActivity = 1u << 1,   // a window appeared, went, moved or restacked; the active window
  kDisplayActivity = 1u << 2,  // displays, their arrangement or the work area changed
  kProgramActivity = 1u << 3,  // the program changed something a watcher reads
  kAnyActivity = 0xFu,
};

class ActivityFeed {
 public:
  using Clock = std::chrono::steady_clock;
  // How much activity of each kind the feed has seen; compare two to know what happened between.
  using Mark = std::array<uint64_t, 4>;
  enum class Woken { Activity, Timeout, Cancelled };

  ActivityFeed() = default;
  virtual ~ActivityFeed() = default;
  ActivityFeed(const ActivityFeed&) = delete;
  ActivityFeed& operator=(const ActivityFeed&) = delete;

  // Whether the window server's notifications come. Until then, a watcher must not rest.
  bool live() const { return live_.load(); }

  Mark mark() const;
  // Whether activity of `kinds` came after `since`.
  bool since(const Mark& since, unsigned kinds) const;
  // Waits until activity of `kinds` came after `since`, `deadline` passed or `cancel` is set (the
  // setter calls interrupt()).
  Woken wait(const Mark& since, unsigned kinds, Clock::time_point deadline,
             const std::atomic<bool>& cancel);
  // Wakes every waiter so that it looks at its cancel flag.
  void interrupt();

  // Records activity of `kinds` and wakes the waiters (any thread).
  void notify(unsigned kinds);
  // The program's own change.
  void poke() { notify(kProgramActivity); }
  // Waiters in wait() now (for tests).
  int waiters() const;

 protected:
  void set_live(bool on) { live_.store(on); }

 private:
  std::atomic<bool> live_{false};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  Mark counts_{};
  int waiters_ = 0;
};

}  // namespace tidemark::platform
