// The panel watcher shared by the Dock, the Control Center and the menu bar. Each pass of a
// panel's watcher thread has two pure halves around the readings the thread takes:
//   begin_pass(state, constants, window, enabled) -> what to read and do this pass;
//   step(state, constants, inputs, now)           -> the window changes and events to send.
// A panel differs from the others only by its constant set (dwell, activity window, probe and
// re-send phases, hide delay) and by the geometry that turns the pointer into zones.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tidemark::panels {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Millis = std::chrono::milliseconds;

// When a panel may slide away: "always" shows it only on activity, "never" keeps it shown
// (except in full screen), "smart" hides it while another window covers it or in full screen.
enum class Autohide { Smart, Never, Always };
Autohide autohide_mode(std::string_view text);  // any other text is "smart"

struct PanelConstants {
  unsigned place_phase;                 // placement when tick % 40 equals it
  std::optional<unsigned> state_phase;  // the panel's own state when tick % 10 equals it
  unsigned probe_phase;                 // other windows probed when tick % 10 equals it
  unsigned resend_phase;                // visibility sent again when tick % 40 equals it
  Millis edge_dwell;                    // stay at the screen edge that counts as activity
  Millis edge_dwell_full_screen;        // the same while another window is full screen
  Millis activity;                      // how long activity keeps the panel shown
  Millis hide_delay;                    // in full screen: from invisible to the window hidden
  Millis drag_hold;                     // button held in the drag zone before it counts
  bool edge_takes_pointer;              // the edge zone switches click-through off
};

inline constexpr PanelConstants kDockConstants{
    1, 1, 5, 7, Millis(120), Millis(400), Millis(700), Millis(450), Millis(200), true};
inline constexpr PanelConstants kControlConstants{
    1, std::nullopt, 3, 7, Millis(110), Millis(400), Millis(800), Millis(0), Millis(200), false};
inline constexpr PanelConstants kMenubarConstants{
    1, std::nullopt, 4, 9, Millis(110), Millis(400), Millis(800), Millis(0), Millis(200), false};

// Owned by one watcher thread. Undecided values are empty optionals.
struct WatchState {
  uint64_t tick = 0;
  std::optional<bool> visible_state;
  std::optional<bool> click_through_state;
  bool hover_state = false;
  bool hidden_by_watch = false;
  std::optional<Instant> hide_deadline;
  std::optional<Instant> drag_since;
  std::optional<Instant> edge_since;
  std::optional<Instant> last_activity;
  bool covered = false;
  bool full_screen = false;
};

// What the thread does before the decision of this pass.
struct PassPlan {
  bool go = false;           // the window exists and the panel is on: read and decide
  bool window_gone = false;  // no window: the panel forgets what it sent
  bool place = false;        // re-apply the placement (every 2 s)
  bool state = false;        // send the panel's own state when it changed (every 500 ms)
  bool probe = false;        // probe other windows (every 500 ms)
};

// Counts the pass and plans it. Without a window the visibility and click-through become
// undecided, so both are sent again once the window is back.
PassPlan begin_pass(WatchState& state, const PanelConstants& constants, bool window, bool enabled);

// The readings of one pass, already turned into zones by the panel's geometry.
struct Inputs {
  Autohide mode = Autohide::Smart;
  std::optional<bool> covered;      // fresh probe results, on probe passes only
  std::optional<bool> full_screen;  // fresh full-screen reading (none keeps the last)
  bool pointer = false;             // the pointer position is known
  bool over = false;                // over the solid area (before the visibility gate)
  bool edge = false;                // in the edge zone
  bool near = false;                // close enough to keep an active panel shown
  bool drag_zone = false;           // where a held button counts as dragging onto the panel
  bool button = false;              // the left button is down
};

struct Actions {
  std::optional<bool> hover;          // hover changed: store and send it
  std::optional<bool> click_through;  // apply to the window
  bool show_on_top = false;           // show the window and put it on top again
  std::optional<bool> visible;        // visibility changed: send it
  std::optional<bool> resend;         // the periodic repeat of the visibility
  bool hide = false;                  // hide the window (full screen)
};

Actions step(WatchState& state, const PanelConstants& constants, const Inputs& inputs, Instant now);

// Whether the watcher may rest after a pass that decided `actions` from `inputs` at `now`: the
// pass changed nothing (the next one would decide again from what it just did, a hover after the
// panel turned visible) and time alone would change nothing either: no held button or stay at
// the edge still being timed, no activity running out while the pointer is away from the panel,
// no hiding pending in full screen. The periodic repeat of the visibility does not count.
bool at_rest(const WatchState& state, const PanelConstants& constants, const Inputs& inputs,
             const Actions& actions, Instant now);
// What keeps the watcher from resting after such a pass, in a few words for the debug log; empty
// when it may rest.
std::string_view rest_blocker(const WatchState& state, const PanelConstants& constants,
                              const Inputs& inputs, const Actions& actions, Instant now);

}  // namespace tidemark::panels
