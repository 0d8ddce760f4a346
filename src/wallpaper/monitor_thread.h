// The display monitor's thread: runs one pass, sleeps 400 ms after it finished, and repeats until
// stopped. The pass itself is a plain function, so tests drive it directly without the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tidemark::wallpaper {

class MonitorThread {
 public:
  using Pass = std::function<void()>;

  // `name` is the thread's name as the system shows it (at most 15 bytes).
  explicit MonitorThread(Pass pass,
                         std::chrono::milliseconds period = std::chrono::milliseconds(400),
                         std::string name = "wall-monitor");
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

 private:
  void loop();

  Pass pass_;
  std::chrono::milliseconds period_;
  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool started_ = false;
  unsigned long passes_ = 0;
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

 private:
  Clock::time_point start_;
};

}  // namespace tidemark::wallpaper
