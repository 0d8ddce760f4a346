#include "isla/watchers.h"

#include <algorithm>
#include <cstdlib>

namespace tidemark::isla {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPressHold{200};
constexpr milliseconds kEdgeDwell{120};
constexpr milliseconds kEdgeDwellFullScreen{350};
constexpr milliseconds kShownKeep{600};

int64_t dist(int64_t a, int64_t b) {
  return a > b ? a - b : b - a;
}

// Ends a hover or a press in progress and makes the window click-through again. Nothing is sent
// for a window that never took input since the last (re)start: it was created click-through.
void drop_input(HoverWatch& w, HoverEnv& env) {
  w.press_since.reset();
  w.edge_since.reset();
  std::lock_guard lock(isla_shared_mutex());
  if (w.hover_sent) {
    isla_shared().hover = false;
    env.send_hover(false);
    w.hover_sent = false;
  }
  if (w.click_through_state == false) {
    env.set_click_through(true);
    w.click_through_state = true;
  }
}

}  // namespace

void hover_pass(HoverWatch& w, HoverEnv& env) {
  w.tick += 1;
  const PassConfig cfg = env.config();
  if (!env.window_exists()) {
    w.visible_sent.reset();
    return;
  }
  // The setting being off does not stop the pass: the only Island window that exists while it
  // is off is one that was handed files to convert, and it must stay clickable.
  (void)cfg.isla;

  if (isla_watch_reset.exchange(false)) {
    {
      std::lock_guard lock(isla_shared_mutex());
      auto& s = isla_shared();
      s.hover = false;
      s.shown = false;
      s.peek_until.reset();
    }
    w.press_since.reset();
    w.edge_since.reset();
    w.click_through_state.reset();
    w.hover_sent = false;
    w.visible_sent.reset();
  }

  if (w.tick % 30 == 5) {
    if (auto d = env.display()) {
      const PixelPos want = isla_position(*d, env.top_gap());
      if (auto at = env.window_position()) {
        if (dist(at->x, want.x) > 2 || dist(at->y, want.y) > 2) env.move_window(want, *d);
      }
    }
  }

  const auto d = env.display();
  if (!d) {
    // Without a display the pointer cannot be over the Island: a window that was taking input
    // when the display went gives it back now rather than when a display returns.
    drop_input(w, env);
    return;
  }
  const double s = usable_scale(d->scale);

  if (w.tick % 10 == 1) {
    w.full_screen = cfg.fs_hide && env.display_covered(*d);
    w.gap = env.top_gap();
  }

  const int64_t cx = static_cast<int64_t>(d->x) + static_cast<int64_t>(d->w) / 2;
  const int64_t top = d->y;
  const auto ptr = env.pointer(s);
  const MonoInstant now = env.now();

  std::lock_guard lock(isla_shared_mutex());
  auto& sh = isla_shared();

  bool hover = false;
  if (w.visible_sent == true && ptr) {
    const int64_t px = ptr->first;
    const int64_t py = ptr->second;
    hover = py >= top && py <= top + rnd(w.gap * s) + tr(sh.pill_h * s) + 2 &&
            dist(px, cx) <= tr(sh.pill_w * s * 0.5) + 2;
  }
  const bool hover_ended = w.hover_sent && !hover;
  if (hover != w.hover_sent) {
    sh.hover = hover;
    env.send_hover(hover);
    w.hover_sent = hover;
  }

  bool pressed = false;
  const bool button = env.button_down();
  if (ptr && ptr->second <= top + tr(170 * s)) {
    if (button && dist(ptr->first, cx) <= tr(330 * s)) {
      if (!w.press_since) w.press_since = now;
      pressed = now - *w.press_since >= kPressHold;
    } else {
      w.press_since.reset();
    }
  } else {
    w.press_since.reset();
  }

  const bool click_through = !(hover || pressed);
  if (w.click_through_state != click_through) {
    env.set_click_through(click_through);
    w.click_through_state = click_through;
  }

  // Show-and-hide inputs.
  const bool edge =
      ptr && ptr->second <= top + tr(std::max(3 * s, 2.0)) && dist(ptr->first, cx) <= tr(230 * s);
  const bool near = ptr && ptr->second <= top + tr(90 * s) && dist(ptr->first, cx) <= tr(260 * s);
  if (pressed) {
    sh.shown = true;
    sh.shown_at = now;
  }
  if (edge) {
    if (!w.edge_since) w.edge_since = now;
    if (!sh.shown && now - *w.edge_since >= (w.full_screen ? kEdgeDwellFullScreen : kEdgeDwell)) {
      sh.shown = true;
      sh.shown_at = now;
    }
  } else {
    w.edge_since.reset();
  }
  if (hover_ended && !near) sh.shown = false;
  if (!near && !hover && (!sh.shown_at || now - *sh.shown_at > kShownKeep)) sh.shown = false;
  if (sh.peek_until && now >= *sh.peek_until) sh.peek_until.reset();
  const bool important_peek = sh.peek_until.has_value() && sh.important;

  const bool visible = !w.full_screen || sh.shown || hover || pressed || important_peek;
  if (!w.visible_sent) {
    env.send_visible(true);
    w.visible_sent = true;
  } else if (*w.visible_sent != visible) {
    env.send_visible(visible);
    w.visible_sent = visible;
  }
}

bool hover_at_rest(const HoverWatch& w, const IslaShared& sh) {
  return !w.hover_sent && !w.press_since && !w.edge_since && !sh.shown && !sh.peek_until;
}

WakeWatch start_wake_watch(WakeEnv& env) {
  return WakeWatch{env.wall_now()};
}

bool wake_pass(WakeWatch& w, WakeEnv& env) {
  using namespace std::chrono_literals;
  env.sleep(2000ms);
  const auto now = env.wall_now();
  const auto step = now - w.prev;
  w.prev = now;
  if (step < 20s) return false;  // also a clock that went backwards
  env.sleep(4000ms);
  w.prev = env.wall_now();
  if (!env.isla_on() || !env.window_exists()) return false;
  env.close_window(3000ms);
  for (int i = 0; i < 40 && env.window_exists(); ++i) env.sleep(50ms);
  isla_watch_reset.store(true);
  const auto made = env.create_window(5000ms);
  if (made && !*made) {
    env.print("Isla tras la suspensión: " + made->error());
    return true;
  }
  env.sleep(2000ms);
  isla_media_resend.store(true);
  return true;
}

}  // namespace tidemark::isla
