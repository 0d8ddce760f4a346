// The Start page: a search line over a grid of applications six columns wide, and a footer of
// shortcuts and power buttons. Restart and shut down ask for a second click.
(() => {
  'use strict';

  const tm = window.tidemark;
  const tr = (t, v) => (window.I18N ? I18N.tr(t, v) : t);
  const panel = document.getElementById('panel');
  const input = document.getElementById('q');
  const title = document.getElementById('title');
  const grid = document.getElementById('grid');
  const foot = document.getElementById('foot');
  const COLS = 6;
  const CONFIRM_MS = 3500;

  let apps = null;
  let appsLoading = null;
  let shown = [];
  let sel = -1;
  const icons = new Map(); // key -> data URL; '' while asked and after a failure (not asked again)

  const call = (name, args) => Promise.resolve().then(() => tm.invoke(name, args));
  const normalise = (t) => String(t).toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');

  function loadApps() {
    if (apps) return Promise.resolve(apps);
    if (!appsLoading) {
      appsLoading = call('spot_apps')
        .then((l) => (Array.isArray(l) ? l : []), () => [])
        .then((l) => {
          apps = l;
          return apps;
        });
    }
    return appsLoading;
  }

  // Icons load when a tile comes within 120 px of the grid's visible area.
  const watcher =
    'IntersectionObserver' in window
      ? new IntersectionObserver(
          (entries) => {
            for (const e of entries) {
              if (!e.isIntersecting) continue;
              watcher.unobserve(e.target);
              loadIcon(e.target.dataset.key);
            }
          },
          { root: grid, rootMargin: '120px' },
        )
      : null;

  function paint(key, url) {
    for (const t of grid.querySelectorAll('.tile')) {
      if (t.dataset.key !== key) continue;
      const img = document.createElement('img');
      img.src = url;
      img.alt = '';
      t.firstChild.replaceWith(img);
    }
  }

  function loadIcon(key) {
    if (icons.has(key)) {
      if (icons.get(key)) paint(key, icons.get(key));
      return;
    }
    icons.set(key, '');
    call('dock_icon', { key, mac: true })
      .then((url) => (typeof url === 'string' && url.startsWith('data:') ? url : ''), () => '')
      .then((url) => {
        icons.set(key, url);
        if (url) paint(key, url);
      });
  }

  function draw() {
    const q = normalise(input.value.trim());
    const list = apps || [];
    shown = q ? list.filter((a) => normalise(a.name || '').includes(q)) : list.slice();
    title.textContent = tr(q ? 'Resultados' : 'Todas las apps');
    if (watcher) watcher.disconnect();
    grid.textContent = '';
    if (!shown.length) {
      const empty = document.createElement('div');
      empty.id = 'empty';
      empty.textContent = tr('No encontré ninguna app con ese nombre.');
      grid.appendChild(empty);
    }
    shown.forEach((app, i) => {
      const tile = document.createElement('div');
      tile.className = 'tile';
      tile.dataset.key = app.key;
      tile.dataset.index = String(i);
      tile.title = app.name;
      const blank = document.createElement('span');
      blank.className = 'blank';
      tile.appendChild(blank);
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = app.name;
      tile.appendChild(name);
      grid.appendChild(tile);
      if (watcher) watcher.observe(tile);
      else loadIcon(app.key);
    });
    sel = q && shown.length ? 0 : -1;
    highlight();
  }

  function highlight() {
    for (const t of grid.querySelectorAll('.tile')) t.classList.toggle('sel', Number(t.dataset.index) === sel);
    const t = grid.querySelector('.tile.sel');
    if (t && t.scrollIntoView) t.scrollIntoView({ block: 'nearest' });
  }

  function openTile(i) {
    const app = shown[i];
    if (!app) return;
    // The window hides as it is answered: a failure is said in a message of its own.
    call('start_open', { key: app.key }).catch((e) => window.alert(String(e)));
  }

  // Footer: two clicks for restart and shut down. The red goes as soon as another button is armed;
  // each label comes back when its own 3.5 s have passed.
  const labelTimers = new Map();
  const buttonOf = (action) => foot.querySelector('button[data-action="' + action + '"]');
  const confirm = window.PanelKit.createConfirm({
    timeout: CONFIRM_MS,
    onDisarm: (action) => {
      const b = buttonOf(action);
      if (b) b.classList.remove('armed');
    },
  });
  function restoreLabel(b) {
    const span = b.querySelector('span');
    if (span) span.textContent = tr(b.dataset.confirm);
  }
  function arm(b) {
    b.classList.add('armed');
    b.querySelector('span').textContent = tr('¿Seguro?');
    clearTimeout(labelTimers.get(b));
    labelTimers.set(
      b,
      setTimeout(() => {
        labelTimers.delete(b);
        restoreLabel(b);
      }, CONFIRM_MS),
    );
  }
  function disarmAll() {
    confirm.reset();
  }

  foot.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-action]');
    if (!b) return;
    const action = b.dataset.action;
    if (b.dataset.confirm && !confirm.press(action)) {
      arm(b);
      return;
    }
    if (b.dataset.confirm) b.classList.remove('armed');
    call('start_do', { action }).catch((err) => window.alert(String(err)));
  });

  grid.addEventListener('click', (e) => {
    const t = e.target.closest('.tile');
    if (t) openTile(Number(t.dataset.index));
  });
  input.addEventListener('input', draw);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      call('start_hide').catch(() => {});
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (shown.length) openTile(sel >= 0 ? sel : 0);
    } else if (e.key.startsWith('Arrow') && shown.length) {
      const step = { ArrowDown: COLS, ArrowUp: -COLS, ArrowRight: 1, ArrowLeft: -1 }[e.key];
      if (step === undefined) return;
      e.preventDefault();
      sel = sel < 0 ? 0 : Math.min(shown.length - 1, Math.max(0, sel + step));
      highlight();
    }
  });
  document.addEventListener('mousedown', (e) => {
    if (!panel.contains(e.target)) call('start_hide').catch(() => {});
  });

  function replay() {
    panel.classList.remove('opening');
    void panel.offsetWidth;
    panel.classList.add('opening');
  }

  tm.listen('start:open', () => {
    replay();
    input.value = '';
    disarmAll();
    loadApps().then(() => {
      draw();
      grid.scrollTop = 0;
    });
    setTimeout(() => input.focus(), 30);
  });

  if (window.I18N) {
    I18N.onchange = () => {
      draw();
      for (const b of foot.querySelectorAll('button[data-confirm]')) {
        if (!labelTimers.has(b)) restoreLabel(b);
      }
    };
  }
  loadApps().then(draw);
  setTimeout(() => input.focus(), 30);
})();
