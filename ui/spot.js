// The search launcher page: one search line, then rows for the calculator, applications, files and
// folders, and a web search. Every text that comes from outside is set as text.
(() => {
  'use strict';

  const tm = window.tidemark;
  const L = window.SpotLogic;
  const tr = (t, v) => (window.I18N ? I18N.tr(t, v) : t);
  const panel = document.getElementById('panel');
  const input = document.getElementById('q');
  const hint = document.getElementById('hint');
  const list = document.getElementById('list');
  const rowsEl = document.getElementById('rows');

  let apps = null; // loaded once
  let appsLoading = null;
  const icons = new Map(); // application key -> data URL ('' while asked or after a failure)
  let rows = [];
  let sel = 0;
  let seq = 0;

  const call = (name, args) => Promise.resolve().then(() => tm.invoke(name, args));

  function loadApps() {
    if (apps) return Promise.resolve(apps);
    if (!appsLoading) {
      appsLoading = call('spot_apps')
        .then((list) => (Array.isArray(list) ? list : []), () => [])
        .then((list) => {
          apps = list;
          return apps;
        });
    }
    return appsLoading;
  }

  const SVG = 'http://www.w3.org/2000/svg';
  function symbol(paths) {
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('width', '22');
    svg.setAttribute('height', '22');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', 'currentColor');
    svg.setAttribute('stroke-width', '1.8');
    svg.setAttribute('stroke-linecap', 'round');
    svg.setAttribute('stroke-linejoin', 'round');
    for (const d of paths) {
      const p = document.createElementNS(SVG, 'path');
      p.setAttribute('d', d);
      svg.appendChild(p);
    }
    return svg;
  }
  const SYMBOLS = {
    calc: ['M6 3h12v18H6z', 'M9 7h6', 'M9 12h.01M12 12h.01M15 12h.01M9 16h.01M12 16h.01M15 16h.01'],
    web: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M3 12h18', 'M12 3c3 3.5 3 14.5 0 18M12 3c-3 3.5-3 14.5 0 18'],
    file: ['M6 3h8l4 4v14H6z', 'M14 3v4h4'],
    folder: ['M3 6h6l2 2h10v11H3z'],
  };

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function iconFor(row) {
    const box = el('span', 'ico');
    if (row.kind === 'app') {
      const url = icons.get(row.key);
      if (url) {
        const img = el('img');
        img.src = url;
        img.alt = '';
        box.appendChild(img);
      } else {
        box.appendChild(el('span', 'blank'));
      }
    } else {
      box.appendChild(symbol(SYMBOLS[row.kind] || SYMBOLS.file));
    }
    return box;
  }

  function face(row) {
    const r = el('div', 'row ' + row.kind);
    r.appendChild(iconFor(row));
    if (row.kind === 'calc') {
      const fmt = row.value.toLocaleString(window.I18N ? I18N.locale() : undefined, { maximumFractionDigits: 10 });
      r.appendChild(el('span', 'label', '= ' + fmt));
      r.appendChild(el('span', 'tip', tr('Intro para copiar')));
    } else if (row.kind === 'web') {
      const label = el('span', 'label', tr('Buscar en la web') + ': ');
      label.appendChild(el('b', '', row.label));
      r.appendChild(label);
    } else {
      r.appendChild(el('span', 'label', row.label));
      if (row.sub !== undefined) r.appendChild(el('span', 'sub', row.sub));
    }
    return r;
  }

  function headerFor(row, index) {
    if (row.kind === 'calc') return 'Calculadora';
    const prev = index > 0 ? rows[index - 1].kind : null;
    const group = (k) => (k === 'file' || k === 'folder' ? 'files' : k);
    if (prev !== null && group(prev) === group(row.kind)) return null;
    if (row.kind === 'app') return 'Aplicaciones';
    if (row.kind === 'file' || row.kind === 'folder') return 'Archivos';
    if (row.kind === 'web' && rows.length > 1) return 'Web';
    return null;
  }

  function askIcon(key) {
    if (icons.has(key) && icons.get(key) !== '') return;
    if (icons.get(key) === '' && pendingIcons.has(key)) return;
    icons.set(key, '');
    pendingIcons.add(key);
    call('dock_icon', { key, mac: true })
      .then((url) => (typeof url === 'string' && url.startsWith('data:') ? url : ''), () => '')
      .then((url) => {
        pendingIcons.delete(key);
        icons.set(key, url);
        if (!url) return;
        for (const r of rowsEl.querySelectorAll('.row.app')) {
          if (r.dataset.key === key) {
            const box = r.querySelector('.ico');
            box.textContent = '';
            const img = el('img');
            img.src = url;
            img.alt = '';
            box.appendChild(img);
          }
        }
      });
  }
  const pendingIcons = new Set();

  function render() {
    rowsEl.textContent = '';
    rows.forEach((row, i) => {
      const head = headerFor(row, i);
      if (head) rowsEl.appendChild(el('div', 'head', tr(head)));
      const r = face(row);
      r.dataset.index = String(i);
      if (row.key !== undefined) r.dataset.key = row.key;
      if (i === sel) r.classList.add('sel');
      rowsEl.appendChild(r);
      if (row.kind === 'app' && !icons.get(row.key)) askIcon(row.key);
    });
    list.classList.toggle('some', rows.length > 0);
    const full = rows.length ? rowsEl.scrollHeight + 8 : 0;
    list.style.height = Math.min(full, 380) + 'px';
    const chosen = rowsEl.querySelector('.row.sel');
    if (chosen && chosen.scrollIntoView) chosen.scrollIntoView({ block: 'nearest' });
  }

  function select(i) {
    sel = i;
    for (const r of rowsEl.querySelectorAll('.row')) r.classList.toggle('sel', Number(r.dataset.index) === sel);
  }

  function search() {
    const mine = ++seq;
    const trimmed = input.value.trim();
    if (!L.normalise(trimmed)) {
      rows = [];
      render();
      return;
    }
    loadApps().then((list) => {
      if (mine !== seq) return;
      rows = L.buildRows(trimmed, list, []);
      sel = 0;
      render();
      call('spot_files', { q: trimmed })
        .then((files) => (Array.isArray(files) ? files : []), () => [])
        .then((files) => {
          if (mine !== seq || files.length === 0) return;
          rows = L.buildRows(trimmed, list, files);
          if (sel >= rows.length) sel = 0;
          render();
        });
    });
  }

  function hide() {
    call('spot_hide').catch(() => {});
  }

  function open(row) {
    if (!row) return;
    if (row.kind === 'calc') {
      const text = String(row.value);
      Promise.resolve()
        .then(() => navigator.clipboard.writeText(text))
        .catch(() => {})
        .then(hide);
      return;
    }
    // The window hides as it is answered: a failure is said in a message of its own.
    call('spot_open', { key: row.key }).catch((e) => window.alert(String(e)));
  }

  input.addEventListener('input', search);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      hide();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!rows.length) return;
      sel = (sel + (e.key === 'ArrowDown' ? 1 : -1) + rows.length) % rows.length;
      render();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      open(rows[sel]);
    }
  });
  rowsEl.addEventListener('mousemove', (e) => {
    const r = e.target.closest('.row');
    if (r && Number(r.dataset.index) !== sel) select(Number(r.dataset.index));
  });
  rowsEl.addEventListener('click', (e) => {
    const r = e.target.closest('.row');
    if (r) open(rows[Number(r.dataset.index)]);
  });
  document.addEventListener('mousedown', (e) => {
    if (!panel.contains(e.target)) hide();
  });

  function replay() {
    panel.classList.remove('opening');
    void panel.offsetWidth;
    panel.classList.add('opening');
  }
  function focusSoon() {
    setTimeout(() => input.focus(), 30);
  }

  tm.listen('spot:open', () => {
    replay();
    input.value = '';
    seq++;
    rows = [];
    render();
    focusSoon();
    call('spot_hotkey')
      .then((t) => (typeof t === 'string' ? t : ''), () => '')
      .then((t) => {
        hint.textContent = t;
      });
    loadApps();
  });

  if (window.I18N) {
    I18N.onchange = () => render();
  }
  focusSoon();
  loadApps();
})();
