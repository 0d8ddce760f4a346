// The Dock's shared records: its runtime record (placement, reported shelf, name cache) and icon
// cache, each behind its own lock, owned by one Dock object that the commands, the window code and
// the watcher share. Neither lock is ever held together with the AppState lock or another lock.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "panels/watch/geometry.h"

namespace tidemark::dock {

inline constexpr const char* kLabel = "dock";
inline constexpr int32_t kUnplaced = INT32_MIN;

struct DockRuntime {
  std::vector<std::string> running_order;
  std::string placed_position;
  std::map<std::string, std::vector<int64_t>> running_windows;
  std::map<std::string, std::string> display_names;
  panels::HitRect hit;
  int32_t placed_x = 0;
  int32_t placed_y = 0;
  double placed_scale = 0.0;
  double placed_w = 0.0, placed_h = 0.0;  // logical size of the last placement
  bool hover = false;
  // The whole display (physical pixels) of the last placement: the pointer's zones end at its
  // edges, so a pointer on a neighbouring display never counts as being at the Dock's edge.
  int32_t display_x = 0, display_y = 0, display_w = 0, display_h = 0;
};

class DockWatcher;

class Dock {
 public:
  explicit Dock(core::App& app);
  ~Dock();
  Dock(const Dock&) = delete;
  Dock& operator=(const Dock&) = delete;

  core::App& app;

  // Runs `fn` on the runtime record under its lock.
  template <typename F>
  auto with_runtime(F fn) {
    std::lock_guard lock(runtime_mutex_);
    return fn(runtime_);
  }
  DockRuntime runtime_copy() {
    std::lock_guard lock(runtime_mutex_);
    return runtime_;
  }

  // The icon cache: finished data addresses by key + "|" + look.
  std::optional<std::string> cached_icon(const std::string& cache_key);
  void store_icon(const std::string& cache_key, std::string data_url);
  size_t icon_count();

  DockWatcher& watcher() { return *watcher_; }

  // Whether the Dock window exists, as this program last made or lost it (the watcher reads it
  // every pass without asking the main thread).
  bool window_open() const { return window_open_.load(); }
  void set_window_open(bool open) {
    // Counted before it shows as open, so a watcher that sees the window sees its count too.
    if (open && !window_open_.load()) window_made_.fetch_add(1);
    window_open_.store(open);
  }
  // How many times the window came (back): a new count is a new window, even when the watcher
  // never saw the old one go.
  uint64_t window_made() const { return window_made_.load(); }

 private:
  std::mutex runtime_mutex_;
  DockRuntime runtime_;
  std::mutex icon_mutex_;
  std::map<std::string, std::string> icons_;
  std::unique_ptr<DockWatcher> watcher_;
  std::atomic<bool> window_open_{false};
  std::atomic<uint64_t> window_made_{0};
};

}  // namespace tidemark::dock
