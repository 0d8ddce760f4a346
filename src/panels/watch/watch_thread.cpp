#include "panels/watch/watch_thread.h"

#include <cctype>
#include <exception>

#include "core/panic.h"
#include "wallpaper/monitor_thread.h"

namespace tidemark::panels {

WatchThread::WatchThread(std::string name, std::function<void()> pass, platform::ActivityFeed* feed,
                         std::function<bool()> at_rest) {
  std::string thread_name = "watch-" + name;
  for (auto& c : thread_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto guarded = [name = std::move(name), pass = std::move(pass)] {
    try {
      pass();
    } catch (const std::exception& e) {
      core::log_panic(name + ": " + e.what());
    } catch (...) {
      core::log_panic(name + ": unknown failure");
    }
  };
  wallpaper::RestPolicy rest;
  rest.feed = feed;
  rest.linger = 40;
  rest.safety_linger = 10;
  rest.longest = kPanelLongestRest;
  if (at_rest) {
    rest.may_rest = [at_rest = std::move(at_rest),
                     longest = rest.longest]() -> std::optional<std::chrono::milliseconds> {
      if (at_rest()) return longest;
      return std::nullopt;
    };
  }
  thread_ = std::make_unique<wallpaper::MonitorThread>(
      std::move(guarded), std::chrono::milliseconds(50), std::move(thread_name), std::move(rest));
}

WatchThread::~WatchThread() = default;

void WatchThread::start() {
  thread_->start();
}

void WatchThread::stop() {
  thread_->stop();
}

bool WatchThread::running() const {
  return thread_->running();
}

unsigned long WatchThread::passes() const {
  return thread_->passes();
}

unsigned long WatchThread::rests() const {
  return thread_->rests();
}

}  // namespace tidemark::panels
