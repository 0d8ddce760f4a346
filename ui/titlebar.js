// The settings window has no system frame: this draws and runs its own title bar.
(function () {
  'use strict';
  const tm = window.tidemark;
  const bar = document.getElementById('tbar');
  if (!tm || !tm.window || !bar) return;
  const win = tm.window;
  const t = (s) => (typeof window.tr === 'function' ? window.tr(s) : s);

  const GLYPHS = {
    min: '<path d="M1.5 6h9"/>',
    max: '<rect x="1.5" y="1.5" width="9" height="9" rx="1.4"/>',
    restore: '<rect x="1.5" y="3.5" width="7" height="7" rx="1.2"/><path d="M3.5 3.5V2.7c0-.7.5-1.2 1.2-1.2h4.6c.7 0 1.2.5 1.2 1.2v4.6c0 .7-.5 1.2-1.2 1.2h-.8"/>',
    close: '<path d="M2 2l8 8M10 2l-8 8"/>',
  };
  function glyph(btn, name) {
    btn.innerHTML =
      '<svg width="12" height="12" viewBox="0 0 12 12" fill="none" stroke="currentColor" stroke-width="1.1" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' +
      GLYPHS[name] +
      '</svg>';
  }

  const bMin = document.getElementById('tbMin');
  const bMax = document.getElementById('tbMax');
  const bClose = document.getElementById('tbClose');
  bar.hidden = false;
  document.documentElement.classList.add('has-tbar');
  glyph(bMin, 'min');
  glyph(bClose, 'close');

  async function paint() {
    let max = false;
    try {
      max = (await win.isMaximized()) === true;
    } catch (_) {
      max = false;
    }
    document.documentElement.classList.toggle('is-max', max);
    glyph(bMax, max ? 'restore' : 'max');
    bMin.title = t('Minimizar');
    bMax.title = max ? t('Restaurar') : t('Maximizar');
    bClose.title = t('Cerrar');
  }

  bMin.addEventListener('click', () => Promise.resolve().then(() => win.minimize()).catch(() => {}));
  bMax.addEventListener('click', () => {
    Promise.resolve().then(() => win.toggleMaximize()).catch(() => {});
    setTimeout(paint, 120);
  });
  bClose.addEventListener('click', () => Promise.resolve().then(() => win.close()).catch(() => {}));

  paint();
  Promise.resolve()
    .then(() => win.onResized(() => paint()))
    .catch(() => {});
  // Tooltips follow the language too.
  if (window.I18N) {
    const prev = window.I18N.onchange;
    if (typeof prev === 'function') {
      window.I18N.onchange = function (lang) {
        paint();
        return prev.call(this, lang);
      };
    }
  }
})();
