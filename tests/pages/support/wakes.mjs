// What wakes a page while nothing happens: a script run before the page's own that records every
// timer, interval, animation-frame and idle callback that runs (with the fake clock installed, it
// wraps the clock's stand-ins, so the count follows the test's clock), and helpers that read the
// record, list the CSS animations running, and hide or show the page as a hidden window would.

export const WAKE_COUNTER = `(() => {
  const ran = [];
  window.__wakes = ran;
  const label = (fn) => (typeof fn === 'function' ? fn.name || String(fn).replace(/\\s+/g, ' ').slice(0, 80) : String(fn));
  const wrap = (name, kind, delayArg) => {
    const orig = window[name];
    if (typeof orig !== 'function') return;
    window[name] = function (fn, ...rest) {
      if (typeof fn !== 'function') return orig.call(window, fn, ...rest);
      const what = { kind, delay: delayArg ? Number(rest[0]) || 0 : 0, fn: label(fn) };
      return orig.call(window, function (...args) {
        ran.push(Object.assign({ at: Date.now() }, what));
        return fn.apply(this, args);
      }, ...rest);
    };
  };
  wrap('setTimeout', 'timeout', true);
  wrap('setInterval', 'interval', true);
  wrap('requestAnimationFrame', 'frame', false);
  wrap('requestIdleCallback', 'idle', false);
})();`;

// Every callback run so far: [{kind, delay, fn, at}].
export function wakes(page) {
  return page.evaluate(() => window.__wakes.slice());
}

// The callbacks run while `fn` runs (typically the fake clock running on).
export async function wakesDuring(page, fn) {
  const before = (await wakes(page)).length;
  await fn();
  return (await wakes(page)).slice(before);
}

// Endless CSS animations running now, as "element.classes: name". (Finite ones end by themselves;
// they run on the real clock, so a test on the fake one may still meet one finishing.)
export function endlessAnimations(page) {
  return page.evaluate(() => document.getAnimations()
    .filter((a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().endTime === Infinity)
    .map((a) => {
      const el = a.effect && a.effect.target;
      const who = el ? el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : '') : '?';
      return who + ': ' + (a.animationName || a.transitionProperty || a.id || 'animation');
    }));
}

// Hides or shows the page as the window system does for a hidden window: document.hidden and
// visibilityState change, then "visibilitychange" is sent.
export function setHidden(page, hidden) {
  return page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}
