// The thin thread around a panel's pass: sleeps 50 ms, runs one pass, repeats until stopped. A
// pass that throws is logged under the panel's name and the watcher goes on.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tidemark::wallpaper {
class MonitorThread;
}

namespace tidemark::panels {

class WatchThread {
 public:
  WatchThread(std::string name, std::function<void()> pass);
  ~WatchThread();
  WatchThread(const WatchThread&) = delete;
  WatchThread& operator=(const WatchThread&) = delete;

  void start();  // once; later calls do nothing
  void stop();   // ends the thread and waits for it
  bool running() const;
  unsigned long passes() const;

 private:
  std::unique_ptr<wallpaper::MonitorThread> thread_;
};

}  // namespace tidemark::panels
