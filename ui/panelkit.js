// Pieces shared by the panel pages (Dock, Control Center, menu bar, Start): the solid-area
// reporter, the watch that tells when to report, and the two-click confirmation. Plain script for the pages (window.PanelKit) and a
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
  // makes the next report go out whatever it holds (after the panel's visibility changed). A send
  // that fails is forgotten too, so the next report tries again with the same value.
  function createHitReporter(send) {
    let last = '';
    return {
      report(value) {
        const key = hitKey(value);
        if (key === last) return false;
        last = key;
        const failed = () => {
          if (last === key) last = '';
        };
        try {
          const p = send(value);
          if (p && typeof p.catch === 'function') p.catch(failed);
        } catch (_) {
          failed();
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

  // Calls `report` whenever a panel's solid area may have moved or changed size, and never on a
  // timer: when one of `elements` changes size, when the window is resized, shown again (with the
  // last report forgotten: `forget`) or moved to a display of another pixel ratio, and when a CSS
  // animation ends or is cancelled. While a finite CSS transition or animation runs, or while
  // `busy()` says the page animates by itself, a size change waits: the report comes when the
  // CSS motion has finished (the page reports the end of its own motion), so a sliding or
  // unfolding panel reports where it comes to rest rather than on every frame. Reports asked for
  // within one task are made once. Answers stop(), which ends the watching.
  function watchArea(opts) {
    const win = opts.window || root;
    const doc = win.document;
    const report = opts.report;
    const busy = typeof opts.busy === 'function' ? opts.busy : () => false;
    let queued = false;
    let waiting = false;
    let stopped = false;

    const finite = (a) => {
      try {
        return a.effect.getComputedTiming().endTime !== Infinity;
      } catch (_) {
        return false;
      }
    };
    // The finite CSS motions running now.
    const motions = () =>
      typeof doc.getAnimations === 'function' ? doc.getAnimations().filter((a) => a.playState === 'running' && finite(a)) : [];

    function now() {
      queued = false;
      if (stopped || busy()) return;
      const running = motions();
      if (running.length) {
        // Once every one of them has finished or was cancelled, look again.
        if (waiting) return;
        waiting = true;
        Promise.allSettled(running.map((a) => a.finished)).then(() => {
          waiting = false;
          settle();
        });
        return;
      }
      report();
    }
    function settle() {
      if (queued || stopped) return;
      queued = true;
      Promise.resolve().then(now);
    }

    const sizes = typeof win.ResizeObserver === 'function' ? new win.ResizeObserver(settle) : null;
    if (sizes) for (const el of opts.elements || []) if (el) sizes.observe(el, { box: 'border-box' });
    const onVisibility = () => {
      if (doc.hidden) return;
      if (typeof opts.forget === 'function') opts.forget();
      settle();
    };
    win.addEventListener('resize', settle);
    doc.addEventListener('visibilitychange', onVisibility);
    doc.addEventListener('animationend', settle);
    doc.addEventListener('animationcancel', settle);
    doc.addEventListener('transitioncancel', settle);
    // The pixel ratio: a query for the present one, asked again after every change.
    let ratio = null;
    function watchRatio() {
      if (typeof win.matchMedia !== 'function') return;
      ratio = win.matchMedia('(resolution: ' + (win.devicePixelRatio || 1) + 'dppx)');
      if (typeof ratio.addEventListener === 'function') ratio.addEventListener('change', onRatio, { once: true });
    }
    function onRatio() {
      if (stopped) return;
      watchRatio();
      settle();
    }
    watchRatio();

    return {
      stop() {
        stopped = true;
        if (sizes) sizes.disconnect();
        win.removeEventListener('resize', settle);
        doc.removeEventListener('visibilitychange', onVisibility);
        doc.removeEventListener('animationend', settle);
        doc.removeEventListener('animationcancel', settle);
        doc.removeEventListener('transitioncancel', settle);
        if (ratio && typeof ratio.removeEventListener === 'function') ratio.removeEventListener('change', onRatio);
      },
    };
  }

  const PanelKit = { hitKey, createHitReporter, createConfirm, watchArea };
  if (typeof module === 'object' && module && module.exports) module.exports = PanelKit;
  else root.PanelKit = PanelKit;
})(typeof window !== 'undefined' ? window : globalThis);
