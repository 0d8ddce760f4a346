// The widget editor page: the widgets in editing mode over the whole primary display, with a bar to
// add widgets, switch the grid, reset, and finish. Escape closes without saving.
(() => {
  'use strict';

  const tm = window.tidemark;
  const W = window.TideWidgets;
  const tr = (t, v) => (window.I18N ? I18N.tr(t, v) : t);
  const kinds = document.getElementById('kinds');
  const gridBtn = document.getElementById('grid');
  const doneBtn = document.getElementById('done');
  const resetBtn = document.getElementById('reset');
  const hint = document.getElementById('hint');
  // The bar works only once the stored layout is in: "Listo" before that (or after a failed read)
  // would store a layout the editor never loaded over the user's own.
  let loaded = false;
  let readError = null;

  function label() {
    gridBtn.textContent = tr('Cuadrícula: {v}', { v: tr(W.grid() ? 'sí' : 'no') });
    kinds.textContent = '';
    for (const kind of Object.keys(W.NAMES)) {
      const b = document.createElement('button');
      b.dataset.kind = kind;
      b.textContent = tr(W.NAMES[kind]);
      b.disabled = !loaded;
      kinds.appendChild(b);
    }
    for (const b of [gridBtn, resetBtn, doneBtn]) b.disabled = !loaded;
    if (readError !== null) {
      hint.classList.add('err');
      hint.textContent = tr('No se pudieron leer los widgets guardados: {e}', { e: readError });
    }
  }

  const save = (layout, grid) => Promise.resolve().then(() => tm.invoke('widgets_save', { layout, grid })).catch(() => {});

  kinds.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-kind]');
    if (b && loaded) W.add(b.dataset.kind);
  });
  gridBtn.addEventListener('click', () => {
    if (!loaded) return;
    W.setGrid(!W.grid());
    label();
  });
  resetBtn.addEventListener('click', () => loaded && W.reset());
  doneBtn.addEventListener('click', () => loaded && save(W.layout(), W.grid()));
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      save(null, null);
    }
  });

  if (window.I18N) {
    I18N.onchange = () => {
      label();
      W.relang();
    };
  }

  label();
  Promise.resolve()
    .then(() => tm.invoke('get_state'))
    .then((s) => {
      const c = s && s.config;
      if (!c || typeof c !== 'object' || Array.isArray(c)) throw new Error('no configuration in the answer');
      return c;
    })
    .then(
      (c) => {
        loaded = true;
        W.editor(c);
        label();
      },
      (e) => {
        readError = String(e && e.message ? e.message : e);
        label();
      },
    );
})();
