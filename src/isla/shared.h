// What the Island shares with the other threads of the program: the record its commands and its
// hover watcher keep together (pill size, hover, the show-and-hide inputs), the two process-wide
// flags of the wake watcher, and whether the Island window is open.
//
// The now-playing loop uses `isla_media_resend` (set after the Island window was re-created: send
// the media and power state again) and `isla_window_open()` (the loop works only while the window
// exists). Both are safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace tidemark::isla {

using MonoClock = std::chrono::steady_clock;
using MonoInstant = MonoClock::time_point;

// The page's idle pill in the pill style.
inline constexpr double kDefaultPillW = 100.0;
inline constexpr double kDefaultPillH = 26.0;

struct IslaShared {
  std::optional<MonoInstant> shown_at;    // when the Island was last marked shown
  std::optional<MonoInstant> peek_until;  // end of the current peek
  double pill_w = kDefaultPillW;          // logical px, kept within 40..420
  double pill_h = kDefaultPillH;          // logical px, kept within 20..340
  bool hover = false;                     // last value sent with "isla:hover"
  bool shown = false;
  bool important = false;  // the current peek comes from an important alert
};

// The one record and its lock (never held together with the AppState lock).
std::mutex& isla_shared_mutex();
IslaShared& isla_shared();  // only with isla_shared_mutex() held

// Set by the wake watcher just before it re-creates the window; the hover watcher swaps it back.
extern std::atomic<bool> isla_watch_reset;
// Set by the wake watcher after a re-creation; the now-playing loop consumes it.
extern std::atomic<bool> isla_media_resend;

// True while the window labelled "isla" exists (kept by the Island's create and close, which run
// on the main thread). Readable from any thread without waiting for the main thread.
bool isla_window_open();

}  // namespace tidemark::isla
