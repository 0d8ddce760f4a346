// The thin thread around a panel's pass: sleeps 50 ms, runs one pass, repeats until stopped. A
// pass that throws is logged under the panel's name and the watcher goes on.
//
// Given a live activity feed, the thread rests while nothing happens: after any activity it keeps
// the 50-ms cadence for 40 passes (2 s, so that every reading the pass takes every 500 ms or 2 s
// runs at least once) and for as long as `at_rest` says no; then it waits for the next activity,
// at most kPanelLongestRest, after which 10 passes (every 500-ms reading) run before it rests
// again. That longest rest only guards against a change the window server does not announce (a
// window's opacity): each one costs a burst of passes, so it is long.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tidemark::wallpaper {
class MonitorThread;
}
namespace tidemark::platform {
class ActivityFeed;
}

namespace tidemark::panels {

inline constexpr std::chrono::seconds kPanelLongestRest{30};

class WatchThread {
 public:
  WatchThread(std::string name, std::function<void()> pass, platform::ActivityFeed* feed = nullptr,
              std::function<bool()> at_rest = {});
  ~WatchThread();
  WatchThread(const WatchThread&) = delete;
  WatchThread& operator=(const WatchThread&) = delete;

  void start();  // once; later calls do nothing
  void stop();   // ends the thread and waits for it
  bool running() const;
  unsigned long passes() const;
  unsigned long rests() const;

 private:
  std::unique_ptr<wallpaper::MonitorThread> thread_;
};

}  // namespace tidemark::panels
