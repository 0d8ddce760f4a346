// The widget editor page: the widgets in editing mode over the whole primary display, with a bar to
// add widgets, switch the grid, reset, and finish. Escape closes without saving.
(() => {
  'use strict';

  const tm = window.tidemark;
  const W = window.TideWidgets;
  const L = window.WidgetsLogic;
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
  // Why "Listo" stored nothing: the editor stays open with the user's work as it is.
  let saveError = null;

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
    } else if (saveError !== null) {
      hint.classList.add('err');
      hint.textContent = saveError.long
        ? tr('Una nota tiene {n} bytes y caben {max}: acórtala para guardar', saveError.long)
        : tr('No se pudieron guardar los widgets: {e}', { e: saveError.text });
    }
  }

  const errText = (e) => String(e && e.message ? e.message : e);
  const save = (layout, grid) => Promise.resolve().then(() => tm.invoke('widgets_save', { layout, grid }));

  // Stores the layout; the back end closes the editor once it is stored. A note longer than can be
  // stored is named here, in the page's language, before anything is sent.
  function done() {
    if (!loaded) return;
    const layout = W.layout();
    const long = layout.map((i) => (typeof i.text === 'string' ? L.utf8Bytes(i.text) : 0)).find((n) => n > L.NOTE_MAX_BYTES);
    if (long !== undefined) {
      saveError = { long: { n: long, max: L.NOTE_MAX_BYTES } };
      label();
      return;
    }
    save(layout, W.grid()).catch((e) => {
      saveError = { text: errText(e) };
      label();
    });
  }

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
  doneBtn.addEventListener('click', done);
  // Escape closes without storing anything, so a failure has nothing to say.
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      save(null, null).catch(() => {});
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
        readError = errText(e);
        label();
      },
    );
})();
