/*
 * Changes the stored configuration and tells the rest of the program about it. Each entry point
 * edits app.state->config and saves it under the state lock, then announces the result once the
 * lock is released. set_config also compares copies from before and after the change, so that a
 * subsystem's hook runs only when a setting it depends on differs.
 */
#include "core/settings.h"

#include <mutex>

#include "core/language.h"
#include "core/state.h"

namespace tidemark::core {
namespace {

// set_config calls are applied one after another, so the saved configuration, the windows and
// the announcement always agree.
std::mutex& set_config_mutex() {
  static std::mutex m;
  return m;
}

// Hooks can be unset; an empty one is skipped.
template <typename Hook, typename... A>
void call_if(const Hook& hook, A&&... args) {
  if (hook) hook(std::forward<A>(args)...);
}

// An empty hook counts as success, so a subsystem that is not installed does not stop the
// remaining steps.
template <typename Hook, typename... A>
Status status_if(const Hook& hook, A&&... args) {
  if (!hook) return ok();
  return hook(std::forward<A>(args)...);
}

// Applies the settings that differ between `before` and `after`; the first failing step ends it.
Status apply_changes(App& app, const Config& before, const Config& after) {
  auto& h = app.hooks;
  if (before.isla != after.isla) {
    if (after.isla) {
      if (auto s = status_if(h.create_isla_window, app); !s) return s;
    } else {
      call_if(h.close_isla_window, app);
    }
  }
  if (before.autostart != after.autostart) {
    if (auto s = status_if(h.set_launch_agent, app, after.autostart); !s) {
      // The login item could not be changed: the setting stays as it was, so the saved value
      // never claims a login item that does not exist.
      auto lock = app.state->lock();
      // set_config has released the state lock by now, so it is taken again here. Only this field
      // goes back; the other new values were saved before the hooks ran.
      app.state->config.autostart = before.autostart;
      save_state(*app.state);
      return s;
    }
    call_if(h.set_tray_autostart_check, app, after.autostart);
  }
  if (before.islaSides != after.islaSides) call_if(h.emit_isla_style, app);
  if (before.clipHistory != after.clipHistory) call_if(h.set_clip_history, app, after.clipHistory);
  if (before.islaStyle != after.islaStyle) call_if(h.emit_isla_style, app);
  if (before.dock != after.dock) {
    if (after.dock) {
      if (auto s = status_if(h.open_dock_window, app); !s) return s;
    } else {
      call_if(h.close_dock_window, app);
    }
  }
  if (before.menuBar != after.menuBar) {
    if (after.menuBar) {
      if (auto s = status_if(h.open_menubar_window, app); !s) return s;
    } else {
      call_if(h.close_menubar_window, app);
    }
  }
  if (before.controlCenter != after.controlCenter) {
    if (after.controlCenter) {
      if (auto s = status_if(h.open_control_window, app); !s) return s;
    } else {
      call_if(h.close_control_window, app);
    }
  }
  // Comes after the Dock window was opened or closed above, and also runs when hideTaskbar alone
  // changed.
  if (before.dock != after.dock || before.hideTaskbar != after.hideTaskbar) {
    call_if(h.dock_runtime_init, app);
  }
  // When dockPosition is the only change, the order is dock_runtime_init, place_dock_window, then
  // refresh_dock through the next test.
  if (before.dockPosition != after.dockPosition) {
    call_if(h.dock_runtime_init, app);
    (void)status_if(h.place_dock_window, app);  // fails harmlessly without a Dock window
  }
  if (before.dockSize != after.dockSize || before.dockMagnify != after.dockMagnify ||
      before.dockMacIcons != after.dockMacIcons || before.dockGlassIcons != after.dockGlassIcons ||
      before.dockPosition != after.dockPosition || before.dockMag != after.dockMag ||
      before.dockTint != after.dockTint) {
    call_if(h.refresh_dock, app);
  }
  return ok();
}

}  // namespace

Result<json> set_config(App& app, const json& value) {
  // Parsed before a lock is taken, so a malformed value leaves the configuration untouched.
  auto incoming = config_from_value(value);
  if (!incoming) {
    return fail("invalid args `config` for command `set_config`: " + incoming.error());
  }
  // Held until the function returns, which covers the hooks and the announcement as well. A hook
  // must therefore not call set_config on the same thread, as this mutex cannot be locked twice.
  std::lock_guard serial(set_config_mutex());
  Config before;
  Config after;
  {
    auto lock = app.state->lock();
    Config& stored = app.state->config;
    before = clone_config(stored);
    Config next = std::move(*incoming);
    // These keys are taken from the stored configuration whatever the caller sent, so a page that
    // saves an old copy cannot undo, for example, a newer assignment. A new key that another
    // command owns belongs in this list.
    next.assignments = stored.assignments;
    next.favorites = stored.favorites;
    next.taskbar = stored.taskbar;
    next.taskbarColor = stored.taskbarColor;
    next.dockPinned = stored.dockPinned;
    next.dockSeeded = stored.dockSeeded;
    next.desktopMacIcons = stored.desktopMacIcons;
    // The widget editor owns the layout, the kinds derived from it and its grid choice: a page
    // that saves from a copy read before the editor's save must not take them back.
    next.widgetLayout = stored.widgetLayout;
    next.widgets = stored.widgets;
    next.widgetsGrid = stored.widgetsGrid;
    next.lang = stored.lang;
    // Clamped before the check, so that what is measured is what would be saved. A refusal returns
    // while next is still a separate object, leaving both the stored configuration and the file
    // unchanged.
    clamp_config(next);
    if (auto fits = config_fits(next); !fits) {
      return fail("invalid args `config` for command `set_config`: " + fits.error());
    }
    stored = std::move(next);
    save_state(*app.state);
    // The hooks work from copies because they run without the state lock.
    after = clone_config(stored);
  }
  if (auto s = apply_changes(app, before, after); !s) return fail(s.error());
  emit_config(app, after);
  call_if(app.hooks.recompute_states, app);
  return json(after);
}

bool toggle_pause_all(App& app) {
  bool paused;
  {
    auto lock = app.state->lock();
    app.state->config.pausedAll = !app.state->config.pausedAll;
    save_state(*app.state);
    paused = app.state->config.pausedAll;
  }
  // state_snapshot takes the state lock itself, hence the call after the block. It sends the
  // configuration as it is by then, which may hold a later change, while the answer is the value
  // this call set.
  emit_config(app, state_snapshot(*app.state).config);
  call_if(app.hooks.recompute_states, app);
  return paused;
}

bool toggle_hide_taskbar(App& app) {
  Config copy;
  {
    auto lock = app.state->lock();
    app.state->config.hideTaskbar = !app.state->config.hideTaskbar;
    save_state(*app.state);
    copy = clone_config(app.state->config);
  }
  // The Dock's record is renewed before the pages hear of the change.
  call_if(app.hooks.dock_runtime_init, app);
  emit_config(app, copy);
  return copy.hideTaskbar;
}

std::string set_lang(App& app, const std::string& lang) {
  // "fr" is stored as it is, while "de" is stored as the empty text and resolve_language settles
  // which code is used.
  std::string stored = (lang == "es" || lang == "en" || lang == "fr") ? lang : std::string();
  // Resolved before the built-in items are refreshed and the tray is retitled, because both need
  // the new language.
  std::string code = resolve_language(stored);
  Config copy;
  {
    auto lock = app.state->lock();
    app.state->config.lang = stored;
    // Runs with the state lock held, so the refreshed items and the new language go into the same
    // save.
    call_if(app.hooks.refresh_builtin_items, app);
    save_state(*app.state);
    copy = clone_config(app.state->config);
  }
  call_if(app.hooks.retitle_tray, app);
  emit_config(app, copy);
  app.events.emit_all("farrow:lang", json(code));
  return code;
}

}  // namespace tidemark::core
