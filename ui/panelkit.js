// Pieces shared by the panel pages (Dock, Control Center, menu bar, Start): the solid-area
// reporter and the two-click confirmation. Plain script for the pages (window.PanelKit) and a
// CommonJS module for the page tests under node.
(function (root) {
  'use strict';

  // The report key: the value as JSON with every number rounded to an integer (non-finite
  // numbers count as 0), so sub-pixel changes never cause a report.
  function hitKey(value) {
    return JSON.stringify(value, (k, v) => {
      if (typeof v !== 'number') return v;
      const r = Math.round(v);
      return Number.isFinite(r) ? r : 0;
    });
  }

  // Sends a panel's solid area to the back end only when its rounded value changed. forget()
  // makes the next report go out whatever it holds (after the panel's visibility changed).
  function createHitReporter(send) {
    let last = '';
    return {
      report(value) {
        const key = hitKey(value);
        if (key === last) return false;
        last = key;
        try {
          const p = send(value);
          if (p && typeof p.catch === 'function') p.catch(() => {});
        } catch (_) {
          /* the next report tries again */
        }
        return true;
      },
      forget() {
        last = '';
      },
      get last() {
        return last;
      },
    };
  }

  // Two clicks for a risky action: the first click arms it (the caller shows the "are you sure"
  // text), a second click on the same action confirms it. With a time limit, an armed action
  // that gets no second click in time disarms itself and `onDisarm` puts the label back.
  function createConfirm(opts = {}) {
    const timeout = opts.timeout || 0;
    const setTimer = opts.setTimeout || ((f, ms) => setTimeout(f, ms));
    const clearTimer = opts.clearTimeout || ((t) => clearTimeout(t));
    let armed = null;
    let timer = null;
    function disarm() {
      if (timer !== null) clearTimer(timer);
      timer = null;
      const was = armed;
      armed = null;
      if (was !== null && typeof opts.onDisarm === 'function') opts.onDisarm(was);
    }
    return {
      // True when this click confirms `key`; false when it only armed it.
      press(key) {
        if (armed === key) {
          if (timer !== null) clearTimer(timer);
          timer = null;
          armed = null;
          return true;
        }
        if (armed !== null) disarm();
        armed = key;
        if (timeout > 0) timer = setTimer(disarm, timeout);
        return false;
      },
      armed() {
        return armed;
      },
      reset: disarm,
    };
  }

  const PanelKit = { hitKey, createHitReporter, createConfirm };
  if (typeof module === 'object' && module && module.exports) module.exports = PanelKit;
  else root.PanelKit = PanelKit;
})(typeof window !== 'undefined' ? window : globalThis);
