// The Island page: one black shape at the top centre of a transparent window. Compact pill, an
// expanded card with three pages, alerts, and the drop-and-convert wheel. Every text that comes
// from outside (titles, artists, apps, file names, alert texts) is set as text.
(function () {
  'use strict';

  const L = window.IslaLogic;
  const tm = window.tidemark;
  const tr = (s, v) => (window.I18N && typeof I18N.tr === 'function' ? I18N.tr(s, v) : s);
  const locale = () => (window.I18N && typeof I18N.locale === 'function' ? I18N.locale() : undefined);
  const DROP_MODES = ['drop', 'ring', 'busy', 'need'];

  const S = {
    media: null,
    mediaAt: 0,
    timer: null,
    mode: 'compact',
    page: 0,
    hover: false,
    geo: Object.assign({}, L.DEFAULT_GEO),
    power: null,
    islaOff: false,
    noise: null,
    conv: {},
    curW: 100,
    curH: 26,
    alert: null,
    ready: false,
    frames: 0,
  };
  window.S = S;

  const $isla = document.getElementById('isla');
  const $layers = document.getElementById('layers');
  let sig = '';
  let alertTimer = null;
  let hoverTimer = null;
  let swallowClick = false;

  function invoke(name, args) {
    try {
      return Promise.resolve(tm.invoke(name, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  const quiet = (name, args) => invoke(name, args).catch(() => null);
  // A command the user pressed: a failure is said in an alert with its text. `undo` takes back
  // what the page showed ahead of the answer; `back` names the view to return to after the alert.
  function pressed(name, args, title, how = {}) {
    return invoke(name, args).catch((err) => {
      if (how.undo) how.undo();
      alertShow({ icon: how.icon || 'bell', title: tr(title), text: String(err), ms: 4000 }, null, how.back);
    });
  }

  // ---- tiny DOM builder: strings become text nodes, never markup ----
  function h(tag, attrs, ...kids) {
    const el = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === null || v === undefined || v === false) continue;
      if (k === 'class') el.className = v;
      else if (k === 'text') el.textContent = v;
      else if (k === 'style') Object.assign(el.style, v);
      else el.setAttribute(k, v === true ? '' : String(v));
    }
    for (const kid of kids.flat()) {
      if (kid === null || kid === undefined || kid === false) continue;
      el.appendChild(typeof kid === 'string' ? document.createTextNode(kid) : kid);
    }
    return el;
  }

  const SVG = 'http://www.w3.org/2000/svg';
  const ICONS = {
    check: ['M5 12.5l4.5 4.5L19 7.5'],
    file: ['M7 3h7l5 5v13H7z', 'M14 3v5h5'],
    timer: ['M12 8v5l3 2', 'M9 2h6', 'M12 21a8 8 0 1 0 0-16 8 8 0 0 0 0 16z'],
    bell: ['M6 16V11a6 6 0 1 1 12 0v5l2 2H4z', 'M10 21h4'],
    plug: ['M9 2v5', 'M15 2v5', 'M6 7h12v4a6 6 0 0 1-12 0z', 'M12 17v5'],
    battery: ['M3 8h15v8H3z', 'M21 11v2', 'M5 10h9v4H5z'],
    'battery-low': ['M3 8h15v8H3z', 'M21 11v2', 'M5 10h3v4H5z'],
    image: ['M4 5h16v14H4z', 'M4 16l5-5 4 4 3-3 4 4', 'M15 9h.01'],
    music: ['M9 18V6l11-2v12', 'M9 18a3 3 0 1 1-6 0 3 3 0 0 1 6 0z', 'M20 16a3 3 0 1 1-6 0 3 3 0 0 1 6 0z'],
    download: ['M12 3v12', 'M7 10l5 5 5-5', 'M4 20h16'],
    prev: ['M18 6v12L9 12z', 'M6 6v12'],
    next: ['M6 6v12l9-6z', 'M18 6v12'],
    play: ['M7 5v14l12-7z'],
    pause: ['M7 5h3v14H7z', 'M14 5h3v14h-3z'],
    rain: ['M7 15a5 5 0 1 1 1-9.9A6 6 0 0 1 19 9a4 4 0 0 1-1 7.9', 'M8 19l-1 2', 'M12 18l-1 3', 'M16 19l-1 2'],
    wave: ['M2 12c3-4 5-4 8 0s5 4 8 0 3-2 4-1', 'M2 17c3-4 5-4 8 0s5 4 8 0 3-2 4-1'],
    x: ['M6 6l12 12', 'M18 6L6 18'],
    spotify: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z', 'M7 9.5c3.5-1 7-.6 10 1', 'M7.5 12.5c3-.8 5.8-.4 8.5 1', 'M8 15.5c2.4-.6 4.6-.3 6.5.8'],
    apple: ['M9 18V6l11-2v12', 'M9 18a3 3 0 1 1-6 0 3 3 0 0 1 6 0z'],
    wallpaper: ['M4 5h16v14H4z', 'M4 15l4-4 5 5', 'M14 13l2-2 4 4'],
    convert: ['M4 7h13l-3-3', 'M20 17H7l3 3'],
    drop: ['M12 4v11', 'M7 10l5 5 5-5', 'M5 20h14'],
  };
  function icon(name, cls) {
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('class', 'ic' + (cls ? ' ' + cls : ''));
    svg.setAttribute('aria-hidden', 'true');
    for (const d of ICONS[name] || ICONS.bell) {
      const p = document.createElementNS(SVG, 'path');
      p.setAttribute('d', d);
      svg.appendChild(p);
    }
    return svg;
  }
  function ring(size, stroke, frac, cls) {
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('class', cls);
    svg.setAttribute('width', size);
    svg.setAttribute('height', size);
    svg.setAttribute('viewBox', `0 0 ${size} ${size}`);
    const r = (size - stroke) / 2;
    const c = 2 * Math.PI * r;
    for (const part of ['bg', 'fg']) {
      const el = document.createElementNS(SVG, 'circle');
      el.setAttribute('class', part);
      el.setAttribute('cx', size / 2);
      el.setAttribute('cy', size / 2);
      el.setAttribute('r', r);
      if (part === 'fg') {
        el.setAttribute('stroke-dasharray', String(c));
        el.setAttribute('stroke-dashoffset', String(c * (1 - frac)));
      }
      svg.appendChild(el);
    }
    return svg;
  }
  function setRing(svg, frac) {
    if (!svg) return;
    const fg = svg.querySelector('.fg');
    const c = Number(fg.getAttribute('stroke-dasharray'));
    fg.setAttribute('stroke-dashoffset', String(c * (1 - Math.min(1, Math.max(0, frac)))));
  }
  function eq(on, blue) {
    return h('div', { class: 'eq' + (on ? ' on' : '') + (blue ? ' blue' : '') }, h('i'), h('i'), h('i'), h('i'));
  }
  function setText(el, text) {
    if (el && el.textContent !== text) el.textContent = text;
  }

  // ---- shape and spring ----
  const reducedMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : { matches: false };
  const chans = [{ x: 100, v: 0 }, { x: 26, v: 0 }, { x: 13, v: 0 }];
  let targets = [100, 26, 13];
  let first = true;
  let raf = 0;
  let lastFrame = 0;
  const sizer = L.makeSizer((w, hh) => quiet('isla_resize', { w, h: hh }), {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (id) => clearTimeout(id),
  });

  function paint() {
    $isla.style.width = chans[0].x + 'px';
    $isla.style.height = Math.max(4, chans[1].x) + 'px';
    const r = Math.max(0, chans[2].x) + 'px';
    $isla.style.borderRadius = S.geo.style === 'notch' ? `0 0 ${r} ${r}` : r;
    document.body.style.setProperty('--shape-h', Math.max(4, chans[1].x) + 'px');
  }
  function frame(t) {
    raf = 0;
    S.frames++;
    const dt = lastFrame ? (t - lastFrame) / 1000 : 1 / 60;
    lastFrame = t;
    const settled = L.advance(chans, targets, dt);
    paint();
    if (!settled) raf = requestAnimationFrame(frame);
    else lastFrame = 0;
  }
  function setShape(w, hh, big) {
    if (w !== S.curW || hh !== S.curH) {
      sizer.change(w, hh);
      S.curW = w;
      S.curH = hh;
    }
    targets = [w, hh, L.radius(S.geo, hh, big)];
    if (first || reducedMotion.matches) {
      first = false;
      chans.forEach((c, i) => {
        c.x = targets[i];
        c.v = 0;
      });
      if (raf) cancelAnimationFrame(raf);
      raf = 0;
      paint();
      return;
    }
    if (!raf) {
      lastFrame = 0;
      raf = requestAnimationFrame(frame);
    }
  }

  function swapLayer(el) {
    for (const old of Array.from($layers.children)) {
      if (old.classList.contains('leave')) continue;
      old.classList.add('leave');
      setTimeout(() => old.remove(), 200);
    }
    $layers.appendChild(el);
    return el;
  }
  function liveLayer() {
    const all = $layers.querySelectorAll('.layer:not(.leave)');
    return all[all.length - 1] || null;
  }

  // ---- texts of the moment ----
  function clockText() {
    try {
      return new Date().toLocaleTimeString(locale(), { hour: '2-digit', minute: '2-digit' });
    } catch (_) {
      const d = new Date();
      return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
    }
  }
  function dateText() {
    try {
      return new Date().toLocaleDateString(locale(), { weekday: 'long', day: 'numeric', month: 'long' });
    } catch (_) {
      return new Date().toDateString();
    }
  }
  function artBox(cls, size) {
    const el = h('div', { class: cls });
    const url = S.media ? L.cssUrl(S.media.art) : null;
    if (url) el.style.backgroundImage = url;
    else el.appendChild(icon('music'));
    if (size) el.style.width = el.style.height = size;
    return el;
  }
  function timerChip(withIcon) {
    const t = L.timerLeft(S.timer, Date.now());
    return h('div', { class: 'chip-timer' }, withIcon ? icon('timer') : null, ring(16, 2.6, t.frac, 'ring'),
      h('span', { class: 't-left', text: L.fmtTime(Math.ceil(t.left)) }));
  }
  function noiseIcon() {
    return icon(S.noise === 'rain' ? 'rain' : S.noise === 'calm' ? 'music' : 'wave');
  }

  // ---- layers ----
  function buildCompact() {
    const sz = L.sizes(S.geo);
    const hasMedia = !!S.media;
    const hasSound = !!S.noise;
    const hasTimer = !!S.timer;
    const kind = L.compactKind(hasMedia, hasSound, hasTimer);
    const g = S.geo;
    const [w, hh] = sz[kind];
    const el = h('div', { class: 'layer compact' });
    if (kind === 'idle') {
      if (g.hardware && g.sides) {
        const right = h('div', { class: 'shoulder' });
        if (S.power) {
          if (S.power.ac) right.appendChild(icon('plug'));
          right.appendChild(h('span', { class: 'pct', text: S.power.pct + '%' }));
        }
        el.append(h('div', { class: 'shoulder clock', text: clockText() }), h('div', { class: 'gap', style: { width: Math.round(g.notchW) + 'px' } }), right);
      } else if (!g.hardware) {
        el.classList.add('center');
        el.append(h('div', { class: 'clock', text: clockText() }));
      }
    } else {
      let left = null;
      let right = null;
      if (hasMedia) {
        left = artBox('mini-art');
        right = eq(S.media.playing);
      } else if (hasSound) {
        left = h('div', { class: 'mini-art' }, noiseIcon());
        right = eq(true, true);
      }
      if (hasTimer) {
        if (right) right = h('div', { class: 'shoulder' }, timerChip(false), right);
        else {
          left = icon('timer');
          left.style.color = '#ff9f0a';
          right = timerChip(false);
        }
      }
      el.append(left || h('span'));
      if (g.hardware) el.append(h('div', { class: 'gap', style: { width: Math.round(g.notchW) + 'px' } }));
      el.append(right || h('span'));
    }
    swapLayer(el);
    setShape(w, hh, false);
  }

  function tabButtons() {
    const labels = ['Ahora', 'Temporizador y ambiente', 'Atajos'];
    return h('div', { class: 'tabs' }, labels.map((l, i) =>
      h('button', { class: 'tab' + (S.page === i ? ' on' : ''), 'data-act': 'tab', 'data-page': i, title: tr(l), 'aria-label': tr(l) },
        i === 1 && (S.noise || S.timer) ? h('span', { class: 'dot' }) : null)));
  }

  function pageNowPlaying() {
    if (!S.media) {
      return h('div', {},
        h('div', { class: 'big-clock', text: clockText() }),
        h('div', { class: 'date', text: dateText() }),
        h('div', { class: 'hint', text: tr('Pon música o un vídeo y aparece aquí') }));
    }
    const m = S.media;
    const pos = L.mediaPosition(m, S.mediaAt, Date.now());
    const bar = m.duration > 0
      ? h('div', { class: 'bar' }, h('span', { class: 'pos', text: L.fmtTime(pos) }),
        h('div', { class: 'track' }, h('i', { style: { width: (100 * pos / m.duration).toFixed(2) + '%' } })),
        h('span', { class: 'rem', text: '-' + L.fmtTime(m.duration - pos) }))
      : null;
    return h('div', {},
      h('div', { class: 'np' }, artBox('art'),
        h('div', { class: 'np-text' }, h('div', { class: 'title', text: m.title }), h('div', { class: 'artist', text: m.artist || '—' }),
          h('div', { class: 'app', text: m.app })), eq(m.playing)),
      bar,
      h('div', { class: 'controls' },
        h('button', { class: 'btn', 'data-act': 'media', 'data-action': 'prev', title: tr('Anterior') }, icon('prev', 'fill')),
        h('button', { class: 'btn', 'data-act': 'media', 'data-action': 'toggle', title: tr('Reproducir / pausar') }, icon(m.playing ? 'pause' : 'play', 'fill')),
        h('button', { class: 'btn', 'data-act': 'media', 'data-action': 'next', title: tr('Siguiente') }, icon('next', 'fill'))));
  }

  const TIMERS = [['1 m', 60], ['5 m', 300], ['15 m', 900], ['Pomodoro', 1500]];
  const SOUNDS = [['calm', 'Calma'], ['rain', 'Lluvia'], ['sea', 'Mar'], ['white', 'Blanco'], ['brown', 'Marrón']];
  function pageTimer() {
    let timerRow;
    if (S.timer) {
      const t = L.timerLeft(S.timer, Date.now());
      timerRow = h('div', { class: 'timer-row' }, ring(26, 3, t.frac, 'ring'),
        h('span', { class: 't t-left', text: L.fmtTime(Math.ceil(t.left)) }),
        h('span', { class: 'lbl', text: tr(S.timer.label) }),
        h('button', { class: 'chip', 'data-act': 'plus', text: '+1 min' }),
        h('button', { class: 'chip', 'data-act': 'cancel-timer', text: tr('Cancelar') }));
    } else {
      timerRow = h('div', { class: 'row' }, icon('timer'), TIMERS.map(([label, s]) =>
        h('button', { class: 'chip', 'data-act': 'timer', 'data-s': s, 'data-label': s === 1500 ? 'Pomodoro' : '', title: s === 1500 ? tr('25 minutos') : null, text: label })));
    }
    return h('div', {}, h('div', { class: 'row-title', text: tr('Temporizador') }), timerRow,
      h('div', { class: 'row-title', text: tr('Relajarse y concentrarse') }),
      h('div', { class: 'row' }, SOUNDS.map(([k, label]) =>
        h('button', { class: 'chip' + (S.noise === k ? ' on' : ''), 'data-act': 'sound', 'data-kind': k, text: tr(label) }))));
  }

  function pageShortcuts() {
    return h('div', {},
      h('div', { class: 'shortcuts' },
        h('button', { class: 'sc', 'data-act': 'music', 'data-app': 'spotify' }, icon('spotify'), 'Spotify'),
        h('button', { class: 'sc', 'data-act': 'music', 'data-app': 'apple' }, icon('apple'), 'Apple Music'),
        h('button', { class: 'sc', 'data-act': 'wallpaper', title: tr('Pasar al siguiente fondo') }, icon('wallpaper'), tr('Fondo')),
        h('button', { class: 'sc', 'data-act': 'convert', title: tr('Convertir una foto, un video o un audio') }, icon('convert'), tr('Convertir'))),
      h('div', { class: 'hint' }, tr('Pulsa') + ' ', h('b', { text: tr('Convertir') }), ' ' + tr('y elige una foto, un video o un audio')));
  }

  let shownPage = 0;
  function buildCard() {
    const sz = L.sizes(S.geo);
    const content = S.page === 0 ? pageNowPlaying() : S.page === 1 ? pageTimer() : pageShortcuts();
    const pg = h('div', { class: 'pg' + (S.page < shownPage ? ' from-left' : '') }, content);
    if (S.page === shownPage && liveLayer() && liveLayer().classList.contains('card')) pg.style.animation = 'none';
    shownPage = S.page;
    const el = h('div', { class: 'layer card', style: { width: sz.W + 'px' } }, pg, tabButtons());
    swapLayer(el);
    setShape(sz.W, Math.max(60, Math.min(340, el.offsetHeight)), true);
  }

  function notchPad() {
    return S.geo.hardware ? Math.round(S.geo.notchH) : 0;
  }

  function buildDrop() {
    const sz = L.sizes(S.geo);
    const c = S.conv;
    let el;
    let height;
    if (S.mode === 'drop') {
      el = h('div', { class: 'layer drop' }, h('div', { class: 'drop-ic' }, icon('drop')),
        h('div', { class: 'big', text: tr('Suelta para convertir') }), h('div', { class: 'sub', text: tr('Fotos, videos y audios') }));
      height = 124;
    } else if (S.mode === 'need') {
      el = h('div', { class: 'layer drop' }, h('button', { class: 'close', 'data-act': 'close-conv', 'aria-label': tr('Cerrar') }, icon('x')),
        h('div', { class: 'big', text: tr('Para videos y audios hace falta FFmpeg') }),
        h('div', { class: 'sub', text: tr('Es gratis y de código abierto. Tidemark no lo incluye para seguir pesando 1 MB.') }),
        h('button', { class: 'primary', 'data-act': 'install-ffmpeg', text: tr('Instalar FFmpeg') }));
      height = 190;
    } else if (S.mode === 'busy') {
      const v = L.busyView(c.prog, c.fmtLabel, tr);
      el = h('div', { class: 'layer drop busy' }, ring(64, 6, v.frac, 'busy-ring'), h('div', { class: 'busy-pct', text: v.percent }),
        h('div', { class: 'file-name', text: v.file }), h('div', { class: 'sub', text: v.line }),
        h('button', { class: 'secondary', 'data-act': 'cancel-conv', text: tr('Cancelar') }));
      height = 190;
    } else {
      const formats = (c.opts && Array.isArray(c.opts.formats) ? c.opts.formats : []).filter((f) => f && typeof f.id === 'string');
      const pos = L.wheel(formats.length);
      const count = Array.isArray(c.paths) ? c.paths.length : 0;
      const name = count > 1 ? tr('{n} archivos', { n: count }) : (c.opts && typeof c.opts.name === 'string' && c.opts.name) || L.baseName(c.paths && c.paths[0]);
      el = h('div', { class: 'layer drop' }, h('button', { class: 'close', 'data-act': 'close-conv', 'aria-label': tr('Cerrar') }, icon('x')),
        h('div', { class: 'wheel' },
          formats.map((f, i) => h('button', {
            class: 'fmt', 'data-act': 'format', 'data-id': f.id, title: typeof f.hint === 'string' ? f.hint : null,
            style: { left: pos[i].x + 'px', top: pos[i].y + 'px', animationDelay: i * 40 + 'ms' },
          }, h('b', { text: typeof f.label === 'string' ? f.label : f.id }), h('span', { text: L.shortHint(f.hint) }))),
          h('div', { class: 'mid' }, h('div', { class: 'file-name', text: name }), h('div', { class: 'q', text: tr('¿A qué lo convierto?') }))));
      height = 262;
    }
    el.style.width = sz.W + 'px';
    swapLayer(el);
    setShape(sz.W, height + notchPad(), true);
  }

  function signature() {
    const m = S.media;
    const p = S.power;
    return [S.mode, S.page, S.conv.kind, S.conv.step, S.geo.style, S.geo.hardware, S.geo.sides, p ? p.pct : '', p ? p.ac : '',
      S.noise, m ? m.title : '', m ? m.artist : '', m ? m.playing : '', m && m.art ? m.art.length : 0, m ? m.duration > 0 : '',
      !!S.timer, S.timer ? S.timer.label : ''].join('|');
  }

  function render(force) {
    if (S.mode === 'alert') return;
    const s = signature();
    if (!force && s === sig && liveLayer()) {
      refreshNumbers();
      return;
    }
    sig = s;
    if (needsSeconds() && !fastTick) schedule();
    if (DROP_MODES.includes(S.mode)) buildDrop();
    else if (S.mode === 'expanded') buildCard();
    else buildCompact();
  }

  // The numbers of the current layer: timer rings and texts, the clock, the media bar, the busy ring.
  function refreshNumbers() {
    const layer = liveLayer();
    if (!layer) return;
    const now = Date.now();
    const clock = clockText();
    layer.querySelectorAll('.clock, .big-clock').forEach((el) => setText(el, clock));
    if (S.timer) {
      const t = L.timerLeft(S.timer, now);
      layer.querySelectorAll('.t-left').forEach((el) => setText(el, L.fmtTime(Math.ceil(t.left))));
      layer.querySelectorAll('svg.ring').forEach((el) => setRing(el, t.frac));
    }
    if (S.media && S.mode === 'expanded' && S.page === 0 && S.media.duration > 0) {
      const pos = L.mediaPosition(S.media, S.mediaAt, now);
      setText(layer.querySelector('.pos'), L.fmtTime(pos));
      setText(layer.querySelector('.rem'), '-' + L.fmtTime(S.media.duration - pos));
      const bar = layer.querySelector('.track i');
      if (bar) bar.style.width = (100 * pos / S.media.duration).toFixed(2) + '%';
    }
    if (S.mode === 'busy') {
      const v = L.busyView(S.conv.prog, S.conv.fmtLabel, tr);
      setRing(layer.querySelector('svg.busy-ring'), v.frac);
      setText(layer.querySelector('.busy-pct'), v.percent);
      setText(layer.querySelector('.file-name'), v.file);
      setText(layer.querySelector('.sub'), v.line);
    }
  }

  // ---- alerts ----
  // The view an alert goes back to when it asked for one that still applies.
  const backFrom = (alert) => (alert && alert.back ? alert.back() : null);

  function alertShow(raw, action, back) {
    const a = L.cleanAlert(raw);
    clearTimeout(alertTimer);
    S.alert = { action: action || null, back: back || null };
    S.mode = 'alert';
    sig = '';
    const tone = L.iconTone(a.icon);
    const bubble = h('div', { class: 'bubble ' + tone + (a.icon === 'bell' || a.icon === 'timer' ? ' swing' : '') }, icon(a.icon));
    const el = h('div', { class: 'layer alert', 'data-act': 'alert' }, bubble,
      h('div', { class: 'a-body' }, h('div', { class: 'a-title', text: a.title }), h('div', { class: 'a-text', text: a.text })));
    swapLayer(el);
    const [w, hh] = L.sizes(S.geo).alert;
    setShape(w, hh, true);
    quiet('isla_peek', { ms: Math.round(a.ms) + 500, important: a.important });
    alertTimer = setTimeout(() => {
      alertTimer = null;
      if (S.mode !== 'alert') return;
      const back = backFrom(S.alert);
      S.alert = null;
      S.mode = back || (S.hover ? 'expanded' : 'compact');
      render(true);
    }, a.ms);
  }

  function alertClick() {
    clearTimeout(alertTimer);
    alertTimer = null;
    const action = S.alert && S.alert.action;
    const back = backFrom(S.alert);
    S.alert = null;
    if (back) {
      S.mode = back;
    } else if (action) {
      pressed(action.cmd, action.args, 'No se pudo mostrar');
      S.mode = 'compact';
    } else {
      S.mode = 'expanded';
      S.page = 0;
    }
    render(true);
  }

  // ---- hover ----
  function setHover(on) {
    S.hover = on;
    if (on) {
      clearTimeout(hoverTimer);
      if (S.mode === 'alert' || DROP_MODES.includes(S.mode)) return;
      if (S.mode !== 'expanded') {
        S.page = 0;
        S.mode = 'expanded';
      }
      render(false);
      return;
    }
    clearTimeout(hoverTimer);
    hoverTimer = setTimeout(() => {
      if (!S.hover && S.mode === 'expanded') {
        S.mode = 'compact';
        render(false);
      }
    }, 250);
  }

  // ---- conversion ----
  function closeConv() {
    if (S.conv.idle) clearTimeout(S.conv.idle);
    S.conv = {};
    S.mode = S.hover ? 'expanded' : 'compact';
    render(true);
  }

  function onDropped(paths) {
    const list = (Array.isArray(paths) ? paths : []).filter((p) => typeof p === 'string');
    if (!list.length) return;
    invoke('convert_options', { paths: list }).then((opts) => opts, () => null).then((opts) => {
      if (S.mode === 'busy') return;
      if (!opts || !Array.isArray(opts.formats) || opts.formats.length === 0) {
        S.mode = 'compact';
        S.conv = {};
        render(true);
        alertShow({ icon: 'file', title: tr('No puedo convertir esto'), text: tr('Prueba con una foto, un video o un audio'), ms: 3500 });
        return;
      }
      if (S.conv.idle) clearTimeout(S.conv.idle);
      S.conv = { paths: list, opts, kind: opts.kind, step: 'ring' };
      S.mode = opts.needsFfmpeg === true ? 'need' : 'ring';
      S.conv.idle = setTimeout(() => {
        if ((S.mode === 'ring' || S.mode === 'need') && !S.hover) closeConv();
      }, 20000);
      if (S.mode !== 'alert') render(true);
    });
  }

  function startConvert(id) {
    const c = S.conv;
    const f = (c.opts && c.opts.formats || []).find((x) => x.id === id);
    if (c.idle) clearTimeout(c.idle);
    c.idle = null;
    c.fmtLabel = f && typeof f.label === 'string' ? f.label : id;
    c.step = 'busy';
    c.prog = null;
    S.mode = 'busy';
    render(true);
    invoke('convert_start', { paths: c.paths, format: id }).catch((err) => {
      S.conv = {};
      S.mode = 'compact';
      render(true);
      alertShow({ icon: 'file', title: tr('No se pudo convertir'), text: String(err), ms: 4000 });
    });
  }

  function onProgress(p) {
    if (!p || typeof p !== 'object') return;
    if (!p.finished) {
      S.conv.prog = p;
      if (S.mode === 'busy') render(false);
      return;
    }
    S.conv = {};
    if (DROP_MODES.includes(S.mode)) S.mode = 'compact';
    render(true);
    const a = L.finishAlert(p, tr);
    if (a.chime) window.IslaAudio && IslaAudio.successChime();
    alertShow(a, a.action);
  }

  // ---- timers ----
  // Every second while a timer runs or a playing song's bar shows; otherwise only when the clock's
  // minute changes, so that the idle Island wakes its page once a minute. Tucked away or in a
  // hidden window the Island shows nothing: its numbers wait, and a running timer keeps a single
  // wake-up, at its end, so that it still rings.
  let tickTimer = null;
  let fastTick = false;
  const away = () => document.body.classList.contains('tucked') || document.hidden === true;
  function needsSeconds() {
    return !!S.timer || (S.mode === 'expanded' && !!S.media && S.media.playing);
  }
  function schedule() {
    clearTimeout(tickTimer);
    tickTimer = null;
    if (away()) {
      fastTick = false;
      if (S.timer) {
        tickTimer = setTimeout(() => {
          tick();
          schedule();
        }, Math.max(0, S.timer.end - Date.now()) + 20);
      }
      return;
    }
    fastTick = needsSeconds();
    const delay = fastTick ? 1000 : 60000 - (Date.now() % 60000) + 20;
    tickTimer = setTimeout(() => {
      tick();
      schedule();
    }, delay);
  }

  function tick() {
    if (S.timer && L.timerLeft(S.timer, Date.now()).done) {
      const done = S.timer;
      S.timer = null;
      window.IslaAudio && IslaAudio.timerChime();
      const a = L.timerDoneAlert(done);
      alertShow(Object.assign({}, a, { title: tr(a.title), text: tr(a.text) }));
      return;
    }
    if (S.mode !== 'alert') render(false);
  }

  // ---- clicks and paging ----
  function onClick(ev) {
    if (swallowClick) {
      swallowClick = false;
      return;
    }
    if (S.mode === 'alert') {
      alertClick();
      return;
    }
    const el = ev.target.closest('[data-act]');
    if (!el) return;
    const act = el.dataset.act;
    if (act === 'media') {
      const action = el.dataset.action;
      const shown = S.media;
      const was = shown ? [shown.playing, shown.position, S.mediaAt] : null;
      pressed('media_control', { action }, 'No se pudo controlar la música', {
        undo: () => {
          // The play state shown ahead of the answer goes back, unless a newer record came since.
          if (action !== 'toggle' || !was || S.media !== shown) return;
          [shown.playing, shown.position, S.mediaAt] = was;
        },
      });
      if (action === 'toggle' && S.media) {
        S.media.position = L.mediaPosition(S.media, S.mediaAt, Date.now());
        S.media.playing = !S.media.playing;
        S.mediaAt = Date.now();
        render(false);
      }
    } else if (act === 'timer') {
      S.timer = L.startTimer(Date.now(), Number(el.dataset.s), el.dataset.label || 'Temporizador');
      render(false);
    } else if (act === 'plus') {
      S.timer = L.addMinute(S.timer);
      render(false);
    } else if (act === 'cancel-timer') {
      S.timer = null;
      render(false);
    } else if (act === 'sound') {
      S.noise = window.IslaAudio ? IslaAudio.toggle(el.dataset.kind) : S.noise === el.dataset.kind ? null : el.dataset.kind;
      render(false);
    } else if (act === 'music') {
      pressed('open_music', { app: el.dataset.app }, 'No se pudo abrir la música');
    } else if (act === 'wallpaper') {
      pressed('rotate_now', {}, 'No se pudo cambiar el fondo');
    } else if (act === 'convert') {
      invoke('convert_pick').then(
        (paths) => {
          if (Array.isArray(paths) && paths.length) onDropped(paths);
        },
        (err) => alertShow({ icon: 'file', title: tr('No se pudieron elegir los archivos'), text: String(err), ms: 4000 }),
      );
    } else if (act === 'tab') {
      S.page = Number(el.dataset.page) || 0;
      render(false);
    } else if (act === 'format') {
      startConvert(el.dataset.id);
    } else if (act === 'close-conv') {
      closeConv();
    } else if (act === 'cancel-conv') {
      // The conversion goes on: after the alert its ring comes back, with its Cancel button.
      pressed('convert_cancel', {}, 'No se pudo cancelar', { icon: 'file', back: () => (S.conv.step === 'busy' ? 'busy' : null) });
    } else if (act === 'install-ffmpeg') {
      pressed('install_ffmpeg', {}, 'No se pudo instalar FFmpeg', { icon: 'file' });
      closeConv();
    }
  }

  const pager = L.makePager();
  function onWheel(ev) {
    if (S.mode !== 'expanded') return;
    ev.preventDefault();
    const next = pager.wheel(ev.deltaX, ev.deltaY, Date.now(), S.page);
    if (next !== S.page) {
      S.page = next;
      render(false);
    }
  }
  let dragStart = null;
  function onPointerDown(ev) {
    dragStart = S.mode === 'expanded' ? ev.clientX : null;
  }
  function onPointerUp(ev) {
    if (dragStart === null) return;
    const dx = ev.clientX - dragStart;
    dragStart = null;
    if (Math.abs(dx) > 50) {
      const next = Math.min(2, Math.max(0, S.page + (dx < 0 ? 1 : -1)));
      swallowClick = true;
      setTimeout(() => (swallowClick = false), 0);
      if (next !== S.page) {
        S.page = next;
        render(false);
      }
    }
  }

  // ---- drags of files from other programs ----
  function onDrag(ev) {
    const type = ev && ev.type;
    if (S.mode === 'busy') return;
    if (type === 'enter' || type === 'over') {
      if (S.mode === 'drop' || S.mode === 'ring' || S.mode === 'need') return;
      clearTimeout(alertTimer);
      alertTimer = null;
      S.alert = null;
      S.mode = 'drop';
      render(true);
    } else if (type === 'leave') {
      if (S.mode === 'drop') {
        S.mode = S.hover ? 'expanded' : 'compact';
        render(true);
      }
    } else if (type === 'drop') {
      const paths = ev && Array.isArray(ev.paths) ? ev.paths.filter((p) => typeof p === 'string') : [];
      if (paths.length) onDropped(paths);
      else if (S.mode === 'drop') {
        S.mode = 'compact';
        render(true);
      }
    }
  }

  // ---- back-end events ----
  function applyGeo(g) {
    S.geo = L.cleanGeo(g);
    const b = document.body.classList;
    b.toggle('notch', S.geo.style === 'notch');
    b.toggle('pill', S.geo.style !== 'notch');
    b.toggle('hw', S.geo.hardware);
    document.body.style.setProperty('--notch-h', Math.round(S.geo.notchH) + 'px');
    render(true);
  }

  // Events heard so far: an answer to the catch-up below counts only if none came first.
  const heard = { media: 0, power: 0, config: 0 };

  // While the Island setting is off nothing follows what plays, so the record the back end keeps
  // is the one from before: an Island open then (it was handed files) shows no song at all. The
  // first record after the setting is back on comes as "isla:media".
  function setIslaOff(off) {
    S.islaOff = off;
    if (!off || !S.media) return;
    S.media = null;
    S.mediaAt = Date.now();
    if (S.mode !== 'alert') render(false);
  }

  // A page made anew (after sleep, or the Island switched off and on) has missed what the back end
  // sent before it: it asks for the current record and the power state once it listens.
  function catchUp() {
    const media = heard.media;
    const power = heard.power;
    const config = heard.config;
    Promise.all([quiet('get_state'), quiet('media_now')]).then(([st, m]) => {
      const cfg = st && typeof st === 'object' ? st.config : null;
      if (heard.config === config && cfg && typeof cfg === 'object' && cfg.isla === false) setIslaOff(true);
      const next = L.cleanMedia(m);
      if (heard.media !== media || !next || S.islaOff) return;
      S.media = next;
      S.mediaAt = Date.now();
      if (S.mode !== 'alert') render(false);
    });
    quiet('battery_state').then((b) => {
      if (heard.power !== power || !Array.isArray(b) || b.length !== 2) return;
      S.power = { ac: b[0] === true, pct: Math.round(Number(b[1]) || 0) };
      if (S.geo.sides && S.mode === 'compact') render(false);
    });
  }

  const handlers = {
    'isla:media': (p) => {
      heard.media++;
      const next = L.cleanMedia(p);
      const prev = S.media;
      S.media = next;
      S.mediaAt = Date.now();
      const a = L.songAlert(prev, next, S.hover);
      if (a) alertShow(a);
      else if (S.mode !== 'alert') render(false);
    },
    'isla:alert': (p) => {
      const a = L.cleanAlert(p);
      alertShow(a, a.icon === 'download' ? { cmd: 'update_show', args: {} } : null);
    },
    'isla:visible': (p) => {
      if (document.body.classList.contains('tucked') === (p === false)) return;
      document.body.classList.toggle('tucked', p === false);
      awayChanged();
    },
    'isla:hover': (p) => setHover(p === true),
    'isla:power': (p) => {
      heard.power++;
      if (!p || typeof p !== 'object') return;
      S.power = { ac: p.ac === true, pct: Math.round(Number(p.pct) || 0) };
      if (S.geo.sides && S.mode === 'compact') render(false);
    },
    'isla:style': (p) => applyGeo(p),
    'farrow:config': (p) => {
      heard.config++;
      if (p && typeof p === 'object' && typeof p.isla === 'boolean') setIslaOff(!p.isla);
    },
    'isla:convert': (p) => onProgress(p),
    'isla:files': (p) => {
      if (Array.isArray(p) && p.length && S.mode !== 'busy') onDropped(p);
    },
  };

  // Away, the equalizer's bars stop too (body.away); back, the numbers are brought up to date.
  function awayChanged() {
    const now = away();
    document.body.classList.toggle('away', now);
    if (!now) tick();
    schedule();
  }

  function start() {
    document.addEventListener('visibilitychange', awayChanged);
    $isla.addEventListener('click', onClick);
    $isla.addEventListener('wheel', onWheel, { passive: false });
    $isla.addEventListener('pointerdown', onPointerDown);
    window.addEventListener('pointerup', onPointerUp);
    if (tm) {
      const listening = Object.entries(handlers).map(([name, fn]) =>
        Promise.resolve()
          .then(() => tm.listen(name, (e) => fn(e ? e.payload : null)))
          .catch(() => {}));
      Promise.all(listening).then(catchUp);
      if (typeof tm.onDragDrop === 'function') Promise.resolve().then(() => tm.onDragDrop(onDrag)).catch(() => {});
    }
    if (window.I18N) {
      I18N.onchange = () => {
        if (typeof I18N.apply === 'function') I18N.apply(document);
        render(true);
      };
    }
    render(true);
    schedule();
    invoke('isla_info').then((g) => applyGeo(g), () => applyGeo(null)).finally(() => {
      S.ready = true;
    });
  }

  start();
})();
