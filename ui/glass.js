// The optional glass look of the panel pages (Dock, Control Center, menu bar, Start): the page
// root gets the class "glass" while the setting is on, and the page-wide level --glass-level
// (0 almost opaque, 1 very transparent; 0.5 when absent). Follows "farrow:config".
(function () {
  'use strict';

  function level(v) {
    return typeof v === 'number' && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0.5;
  }

  function apply(config) {
    if (!config || typeof config !== 'object') return;
    const root = document.documentElement;
    root.classList.toggle('glass', config.glass === true);
    root.style.setProperty('--glass-level', String(level(config.glassLevel)));
  }

  const tm = window.tidemark;
  if (!tm || typeof tm.invoke !== 'function') return;
  Promise.resolve()
    .then(() => tm.invoke('get_state'))
    .then((s) => apply(s && s.config), () => {});
  Promise.resolve()
    .then(() => tm.listen('farrow:config', (ev) => apply(ev && ev.payload)))
    .catch(() => {});
  window.TidemarkGlass = { apply };
})();
