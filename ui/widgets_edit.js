// The widget editor page: the widgets in editing mode over the whole primary display, with a bar to
// add widgets, switch the grid, reset, and finish. Escape closes without saving.
(() => {
  'use strict';

  const tm = window.tidemark;
  const W = window.TideWidgets;
  const tr = (t, v) => (window.I18N ? I18N.tr(t, v) : t);
  const kinds = document.getElementById('kinds');
  const gridBtn = document.getElementById('grid');

  function label() {
    gridBtn.textContent = tr('Cuadrícula: {v}', { v: tr(W.grid() ? 'sí' : 'no') });
    kinds.textContent = '';
    for (const kind of Object.keys(W.NAMES)) {
      const b = document.createElement('button');
      b.dataset.kind = kind;
      b.textContent = tr(W.NAMES[kind]);
      kinds.appendChild(b);
    }
  }

  const save = (layout, grid) => Promise.resolve().then(() => tm.invoke('widgets_save', { layout, grid })).catch(() => {});

  kinds.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-kind]');
    if (b) W.add(b.dataset.kind);
  });
  gridBtn.addEventListener('click', () => {
    W.setGrid(!W.grid());
    label();
  });
  document.getElementById('reset').addEventListener('click', () => W.reset());
  document.getElementById('done').addEventListener('click', () => save(W.layout(), W.grid()));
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

  W.editor({});
  label();
  Promise.resolve()
    .then(() => tm.invoke('get_state'))
    .then(
      (s) => {
        W.editor((s && s.config) || {});
        label();
      },
      () => {},
    );
})();
