// The now-playing loop: once a second, while the Island is on, what plays (from the adapter, else
// from Spotify or Music through AppleScript) is sent to the Island and to every window when it
// changed (and on the first tick after the setting was off, changed or not); in the same tick the
// power source raises the charging, unplugged and low-battery alerts and its state is sent to the
// Island.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/hooks.h"
#include "mac/probes.h"
#include "nowplaying/adapter.h"
#include "nowplaying/record.h"
#include "shell/events.h"

namespace tidemark::nowplaying {

// The record last sent, answered by `media_now`.
class NowPlayingSlot {
 public:
  void set(const std::optional<NowPlaying>& record) {
    std::lock_guard lock(mutex_);
    record_ = record;
  }
  std::optional<NowPlaying> get() const {
    std::lock_guard lock(mutex_);
    return record_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<NowPlaying> record_;
};

struct LoopDeps {
  std::function<bool()> isla_on;        // the Island setting
  std::function<bool()> isla_window;    // the window labelled "isla" exists
  std::atomic<bool>* resend = nullptr;  // set after the Island window was made again
  std::function<std::shared_ptr<MediaAdapter>()> usable_adapter;
  std::function<double()> wall_now;  // seconds since the epoch
  std::function<mac::BatteryReading()> battery;
  std::function<void(const core::IslaAlert&)> alert;
  shell::Events* events = nullptr;
  NowPlayingSlot* slot = nullptr;
  ArtConverter convert;
};

class NowPlayingLoop {
 public:
  explicit NowPlayingLoop(LoopDeps deps) : deps_(std::move(deps)) {}

  // One pass (the thread sleeps a second before each).
  void tick();

 private:
  std::optional<NowPlaying> from_applescript();
  // `force`: sent even when equal to the record last sent.
  void send_if_changed(const std::optional<NowPlaying>& current, bool force);
  void power();

  LoopDeps deps_;
  std::optional<NowPlaying> previous_;
  std::optional<NowPlaying> fallback_;
  uint32_t tick_ = 0;
  int power_prev_ = 2;  // 1 on mains, 0 on battery, 2 not known
  uint8_t pct_prev_ = 0;
  bool low_shown_ = false;
  bool was_off_ = false;  // the Island setting was off since the last record sent
};

}  // namespace tidemark::nowplaying
