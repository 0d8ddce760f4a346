#include "panels/watch/watch.h"

namespace tidemark::panels {

Autohide autohide_mode(std::string_view text) {
  if (text == "always") return Autohide::Always;
  if (text == "never") return Autohide::Never;
  return Autohide::Smart;
}

PassPlan begin_pass(WatchState& s, const PanelConstants& c, bool window, bool enabled) {
  PassPlan plan;
  ++s.tick;
  if (!window) {
    s.visible_state.reset();
    s.click_through_state.reset();
    plan.window_gone = true;
    return plan;
  }
  if (!enabled) return plan;
  plan.go = true;
  plan.place = s.tick % 40 == c.place_phase;
  plan.state = c.state_phase && s.tick % 10 == *c.state_phase;
  plan.probe = s.tick % 10 == c.probe_phase;
  return plan;
}

Actions step(WatchState& s, const PanelConstants& c, const Inputs& in, Instant now) {
  Actions out;
  if (in.covered) s.covered = *in.covered;
  if (in.full_screen) s.full_screen = *in.full_screen;

  bool hover = false, edge = false, near = false, drag = false;
  if (in.pointer) {
    hover = s.visible_state == true && in.over;
    edge = in.edge;
    near = in.near;
    if (in.drag_zone && in.button) {
      if (!s.drag_since) s.drag_since = now;
      drag = now - *s.drag_since >= c.drag_hold;
    } else {
      s.drag_since.reset();
    }
  } else {
    s.drag_since.reset();
  }

  if (hover != s.hover_state) {
    out.hover = hover;
    s.hover_state = hover;
  }
  bool click_through = !(hover || drag || (edge && c.edge_takes_pointer));
  if (s.click_through_state != click_through) {
    out.click_through = click_through;
    s.click_through_state = click_through;
  }

  // Edge dwell: a stay at the edge counts as activity once it lasted long enough, and on every
  // pass after that while it lasts.
  if (edge) {
    if (!s.edge_since) s.edge_since = now;
    auto dwell = s.full_screen ? c.edge_dwell_full_screen : c.edge_dwell;
    if (now - *s.edge_since >= dwell) s.last_activity = now;
  } else {
    s.edge_since.reset();
  }
  if (drag || hover) s.last_activity = now;

  bool active = false;
  if (s.last_activity) {
    if (near || now - *s.last_activity < c.activity) {
      active = true;
    } else {
      s.last_activity.reset();
    }
  }

  bool visible;
  switch (in.mode) {
    case Autohide::Always:
      visible = active;
      break;
    case Autohide::Never:
      visible = s.full_screen ? active : true;
      break;
    default:
      visible = (s.covered || s.full_screen) ? active : true;
      break;
  }

  if (s.visible_state != visible) {
    if (s.hidden_by_watch && visible) {
      out.show_on_top = true;
      s.hidden_by_watch = false;
    }
    s.hide_deadline.reset();
    out.visible = visible;
    s.visible_state = visible;
  }
  if (s.tick % 40 == c.resend_phase) out.resend = visible;

  // Only full screen hides the window itself, after the panel's delay; a panel that was already
  // invisible when full screen began is hidden as well, and leaving full screen cancels it.
  if (!visible && s.full_screen && !s.hidden_by_watch) {
    if (!s.hide_deadline) s.hide_deadline = now + c.hide_delay;
  } else {
    s.hide_deadline.reset();
  }
  if (s.hide_deadline && now >= *s.hide_deadline) {
    out.hide = true;
    s.hidden_by_watch = true;
    s.hide_deadline.reset();
  }
  return out;
}

bool at_rest(const WatchState& s, const PanelConstants& c, const Inputs& in, const Actions& a,
             Instant now) {
  return rest_blocker(s, c, in, a, now).empty();
}

std::string_view rest_blocker(const WatchState& s, const PanelConstants& c, const Inputs& in,
                              const Actions& a, Instant now) {
  if (a.hover || a.click_through || a.show_on_top || a.visible || a.hide) return "it changed";
  if (s.hide_deadline) return "hiding in full screen";
  if (s.drag_since && now - *s.drag_since < c.drag_hold) return "a button held";
  const auto dwell = s.full_screen ? c.edge_dwell_full_screen : c.edge_dwell;
  if (s.edge_since && now - *s.edge_since < dwell) return "a stay at the edge";
  // Activity keeps a panel shown while the pointer is near; away from it, it runs out.
  if (s.last_activity && !(in.pointer && in.near)) return "activity running out";
  return {};
}

}  // namespace tidemark::panels
