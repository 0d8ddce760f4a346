// The Island's two watchers as step functions over what they read and do, so that tests drive
// them pass by pass without sleeping; the threads wrap them with the real clocks and shell.
//
// Hover pass (every 50 ms): tells the page when the pointer is over the shape ("isla:hover"),
// takes the window out of click-through while the pointer is over it or the left button is held
// near it, keeps the window at its place, and announces it ("isla:visible").
//
// "isla:visible" false: while "islaFsHide" is on and another window covers the whole primary
// display, the Island is tucked away unless it is shown (the pointer rested at the top edge or the
// button was held there), the pointer is over it, or an important alert (bell, low battery) is
// peeking. It comes back as soon as one of those holds or the full-screen window goes.
//
// Wake pass (every 2 s on the wall clock): a step of 20 s or more means the machine slept; the
// window is then destroyed and created again on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "core/app.h"
#include "isla/geometry.h"
#include "isla/shared.h"

namespace tidemark::isla {

struct PassConfig {
  bool isla = true;
  bool fs_hide = false;
};

// What one hover pass reads and does. The calls that change the window or send events must not
// wait for the main thread: the pass holds the Island record's lock while it makes them.
class HoverEnv {
 public:
  virtual ~HoverEnv() = default;
  virtual MonoInstant now() = 0;
  virtual PassConfig config() = 0;
  virtual bool window_exists() = 0;
  virtual std::optional<PrimaryDisplay> display() = 0;
  virtual double top_gap() = 0;
  virtual std::optional<PixelPos> window_position() = 0;
  virtual void move_window(PixelPos to, const PrimaryDisplay& d) = 0;
  virtual std::optional<std::pair<int32_t, int32_t>> pointer(double scale) = 0;
  virtual bool button_down() = 0;
  virtual bool display_covered(const PrimaryDisplay& d) = 0;
  virtual void set_click_through(bool on) = 0;
  virtual void send_hover(bool on) = 0;
  virtual void send_visible(bool on) = 0;
};

struct HoverWatch {
  uint64_t tick = 0;
  std::optional<bool> visible_sent;  // none: not announced since the last (re)start
  std::optional<bool> click_through_state;
  bool hover_sent = false;
  std::optional<MonoInstant> press_since;
  std::optional<MonoInstant> edge_since;
  double gap = 6.0;
  bool full_screen = false;
};

// One pass (the 50 ms sleep is the caller's).
void hover_pass(HoverWatch& w, HoverEnv& env);

// Whether the hover watcher may rest after a pass that changed nothing: no hover, no button held
// or stay at the top edge being timed, the Island not shown by the pointer (it tucks away again
// on its own) and no peek running. Reads the Island record: call with its lock held.
bool hover_at_rest(const HoverWatch& w, const IslaShared& shared);

class WakeEnv {
 public:
  using WallInstant = std::chrono::system_clock::time_point;
  virtual ~WakeEnv() = default;
  virtual WallInstant wall_now() = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
  virtual bool isla_on() = 0;
  virtual bool window_exists() = 0;
  // Destroys the window on the main thread; waits at most `wait` for it.
  virtual void close_window(std::chrono::milliseconds wait) = 0;
  // Creates the window on the main thread; its result, or none when none came within `wait`.
  virtual std::optional<Status> create_window(std::chrono::milliseconds wait) = 0;
  virtual void print(const std::string& line) = 0;
};

struct WakeWatch {
  WakeEnv::WallInstant prev{};
};

// Starts the watch at the current wall-clock time.
WakeWatch start_wake_watch(WakeEnv& env);
// One round: sleeps 2 s, and re-creates the window when the clock jumped 20 s or more. Answers
// true when it re-created (or tried to).
bool wake_pass(WakeWatch& w, WakeEnv& env);

// Starts the wake watcher and then the hover watcher, each on its own thread for the life of the
// process.
void start_isla_watchers(core::App& app);

}  // namespace tidemark::isla
