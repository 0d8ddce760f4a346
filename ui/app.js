// The settings window: one page state S read once with get_state, changed only through commands,
// kept current by the "farrow:" events. Texts are written in Spanish and translated with tr().
'use strict';

const tm = window.tidemark || null;
const DOWNLOAD_HOST = 'downloads.quenby-os.example';
const CAPTURE_KEY = 'farrow-scene-thumbs-v3';
const ERR_MS = 7000;
const INFO_MS = 3200;
const QUIET_MS = 15000; // a command silent for this long is reported as not answering
const LONG_COMMANDS = new Set([
  'pick_files', 'import_paths', 'native_thumb', 'convert_pick', 'update_check', 'update_install',
  'remove_item', 'optimize_videos', 'mac_install', 'app_quit', 'widgets_edit', 'dock_apps', 'dock_icon',
]);

const S = {
  library: [],
  config: {},
  monitors: [],
  statuses: [],
  platform: '',
  filter: 'all',
  q: '',
  target: 0,
  ready: false,
};

// ---------------------------------------------------------------- small helpers

const $ = (id) => document.getElementById(id);
const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const str = (v) => (typeof v === 'string' ? v : '');
const num = (v, d) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  try {
    return JSON.stringify(e);
  } catch (_) {
    return String(e);
  }
}

function el(tag, cls, text) {
  const n = document.createElement(tag);
  if (cls) n.className = cls;
  if (text != null) n.textContent = text;
  return n;
}

function icon(name, cls) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('class', 'ic' + (cls ? ' ' + cls : ''));
  const use = document.createElementNS(ns, 'use');
  use.setAttribute('href', '#i-' + name);
  svg.appendChild(use);
  return svg;
}

function button(cls, label, iconName, title) {
  const b = el('button', cls);
  b.type = 'button';
  if (iconName) b.appendChild(icon(iconName));
  if (label != null) b.appendChild(el('span', null, label));
  if (title) b.title = title;
  return b;
}

function fileSrc(path) {
  if (!path) return '';
  try {
    return tm && typeof tm.fileSrc === 'function' ? tm.fileSrc(path) : '';
  } catch (_) {
    return '';
  }
}

// An imported scene's own address: it reaches only the scene's folder (or, for a page stored
// alone, only that page).
function sceneSrc(path) {
  if (!path) return '';
  try {
    return tm && typeof tm.sceneSrc === 'function' ? tm.sceneSrc(path) : '';
  } catch (_) {
    return '';
  }
}

// Built-in scenes live in the page table under scenes/; nothing else is loaded from a built-in src.
function builtinScenePath(item) {
  return /^scenes\/[A-Za-z0-9_-]+\.html$/.test(item.src) ? item.src : '';
}

// The accent of an item is a CSS gradient; anything that could fetch (url(...)) is refused.
function safeAccent(v) {
  return typeof v === 'string' && /^(linear|radial|conic)-gradient\([#%(),.\w\s-]*\)$/.test(v) ? v : '';
}
const FALLBACK_ACCENT = 'linear-gradient(135deg,#22243a,#3b2f6b 60%,#1b6b75)';

// ---------------------------------------------------------------- commands and notices

function invoke(cmd, args) {
  if (!tm || typeof tm.invoke !== 'function') return Promise.reject('Tidemark no está disponible');
  try {
    return Promise.resolve(tm.invoke(cmd, args || {}));
  } catch (e) {
    return Promise.reject(e);
  }
}

function toast(text, err) {
  const box = $('toasts');
  if (!box) return;
  const t = el('div', 'toast' + (err ? ' err' : ''), String(text));
  box.appendChild(t);
  const ms = err ? ERR_MS : INFO_MS;
  setTimeout(() => t.classList.add('out'), ms - 200);
  setTimeout(() => t.remove(), ms);
}

// Reports a command that stays silent; the call itself keeps waiting for its answer.
function watch(cmd, p) {
  if (LONG_COMMANDS.has(cmd)) return p;
  const timer = setTimeout(() => toast(tr('{cmd} no responde. Vuelve a intentarlo.', { cmd }), true), QUIET_MS);
  p.then(() => clearTimeout(timer), () => clearTimeout(timer));
  return p;
}

// Runs a command; a failure becomes an error notice and fails in turn so the caller stops.
async function call(cmd, args) {
  try {
    return await watch(cmd, invoke(cmd, args));
  } catch (e) {
    toast(errText(e), true);
    throw e;
  }
}

// ---------------------------------------------------------------- reading the state

const CONFIG_TYPES = {
  assignments: 'map', pauseOnBattery: 'bool', sound: 'bool', volume: 'num', fit: 'str', pausedAll: 'bool',
  sceneFps: 'num', favorites: 'list', rotateEnabled: 'bool', rotateMinutes: 'num', rotateShuffle: 'bool',
  rotateFavorites: 'bool', isla: 'bool', islaStyle: 'str', islaSides: 'bool', islaFsHide: 'bool',
  clipHistory: 'bool', wallQuality: 'str', autostart: 'bool', taskbar: 'str', taskbarColor: 'str', dock: 'bool',
  dockPinned: 'list', dockSeeded: 'bool', dockSize: 'num', dockMagnify: 'bool', dockAutohide: 'str',
  dockMacIcons: 'bool', dockGlassIcons: 'bool', dockPosition: 'str', dockMag: 'num', dockTint: 'str',
  hideTaskbar: 'bool', desktopMacIcons: 'bool', controlCenter: 'bool', menuBar: 'bool', glass: 'bool',
  glassLevel: 'num', widgets: 'list', weatherCity: 'str', widgetsSide: 'str', widgetLayout: 'array',
  widgetsGrid: 'bool', lang: 'str',
};

function typeOk(kind, v) {
  switch (kind) {
    case 'bool': return typeof v === 'boolean';
    case 'num': return typeof v === 'number' && Number.isFinite(v);
    case 'str': return typeof v === 'string';
    case 'list': return Array.isArray(v) && v.every((x) => typeof x === 'string');
    case 'array': return Array.isArray(v);
    case 'map': return isObj(v) && Object.values(v).every((x) => typeof x === 'string');
    default: return true;
  }
}

// A member of the wrong type is dropped: it would make every later set_config fail, and the back
// end gives a missing key its default.
function normConfig(c) {
  const out = {};
  if (!isObj(c)) return out;
  for (const k of Object.keys(c)) {
    if (!has(CONFIG_TYPES, k) || typeOk(CONFIG_TYPES[k], c[k])) out[k] = c[k];
  }
  return out;
}

function normItem(it) {
  if (!isObj(it) || typeof it.id !== 'string' || !it.id) return null;
  return {
    id: it.id,
    name: str(it.name),
    kind: str(it.kind),
    src: str(it.src),
    thumb: typeof it.thumb === 'string' && it.thumb ? it.thumb : null,
    builtin: it.builtin === true,
    added: num(it.added, 0),
    accent: typeof it.accent === 'string' ? it.accent : null,
    size: num(it.size, 0),
  };
}

function normItems(list) {
  return (Array.isArray(list) ? list : []).map(normItem).filter(Boolean);
}

function normMonitors(list) {
  return (Array.isArray(list) ? list : []).filter(isObj).map((m, i) => ({
    index: Number.isInteger(m.index) && m.index >= 0 ? m.index : i,
    name: str(m.name),
    x: num(m.x, 0),
    y: num(m.y, 0),
    w: num(m.w, 0),
    h: num(m.h, 0),
    scale: num(m.scale, 1),
    primary: m.primary === true,
  }));
}

function normStatuses(list) {
  return (Array.isArray(list) ? list : []).map((s) =>
    isObj(s) ? { playing: s.playing === true, reason: str(s.reason), visible: num(s.visible, 100) } : null);
}

const cfg = () => S.config;
const assignments = () => (isObj(S.config.assignments) ? S.config.assignments : {});
const favorites = () => (Array.isArray(S.config.favorites) ? S.config.favorites : []);
const itemById = (id) => S.library.find((it) => it.id === id) || null;
const statusOf = (idx) => S.statuses[idx] || null;

function primaryIndex() {
  const m = S.monitors.find((x) => x.primary);
  return m ? m.index : 0;
}

function monitorLabel(m) {
  const base = m.primary ? tr('Principal') : tr('Pantalla {n}', { n: m.index + 1 });
  return base + ' · ' + m.w + '×' + m.h;
}

const REASONS = {
  visible: 'En vivo',
  covered: 'En pausa · tapado por ventanas',
  fullscreen: 'En pausa · pantalla completa',
  battery: 'En pausa · con batería',
  paused: 'En pausa (manual)',
  empty: 'Sin fondo',
};
const reasonText = (r) => (has(REASONS, r) ? tr(REASONS[r]) : tr('En pausa'));

const KINDS = {
  video: ['Video', 'film'],
  scene: ['Escena', 'sparkles'],
  image: ['Imagen', 'image'],
};
const kindLabel = (k) => (has(KINDS, k) ? tr(KINDS[k][0]) : '');
const kindIcon = (k) => (has(KINDS, k) ? KINDS[k][1] : 'image');

// ---------------------------------------------------------------- scene captures

let captures = {};
try {
  const raw = JSON.parse(localStorage.getItem(CAPTURE_KEY) || '{}');
  if (isObj(raw)) captures = raw;
} catch (_) {
  captures = {};
}
function saveCaptures() {
  try {
    localStorage.setItem(CAPTURE_KEY, JSON.stringify(captures));
  } catch (_) {
    /* storage full or missing: the captures live for this page only */
  }
}

// The picture of an item: a capture for a built-in scene, else its thumbnail file.
function pictureOf(item) {
  if (!item) return '';
  if (item.builtin && typeof captures[item.id] === 'string' && captures[item.id].startsWith('data:image/')) {
    return captures[item.id];
  }
  if (item.thumb) return fileSrc(item.thumb);
  return '';
}

function placeholder(item, cls) {
  const ph = el('div', (cls || '') + ' ph');
  ph.style.background = safeAccent(item && item.accent) || FALLBACK_ACCENT;
  ph.appendChild(icon(kindIcon(item && item.kind)));
  return ph;
}

function pictureBox(item, cls) {
  const pic = pictureOf(item);
  if (!pic) return placeholder(item, cls);
  const img = el('img', cls);
  img.alt = '';
  img.decoding = 'async';
  img.loading = 'lazy';
  // A thumbnail that cannot be read shows the placeholder instead of a broken picture.
  img.addEventListener('error', () => img.replaceWith(placeholder(item, cls)), { once: true });
  img.src = pic;
  return img;
}

// ---------------------------------------------------------------- configuration saving

// One set_config at a time. Changes made while one is in flight wait and are merged into the next
// call, which is built on the configuration that the first call answered, so a quick second change
// never undoes the first.
const cfgQ = { pending: null, inflight: null, waiters: [], busy: false, seq: 0, applied: 0 };
const CONFIG_WAIT_MS = 15000;

function cfgView() {
  return Object.assign({}, S.config, cfgQ.inflight || {}, cfgQ.pending || {});
}

function saveConfig(changes) {
  return new Promise((resolve, reject) => {
    cfgQ.pending = Object.assign(cfgQ.pending || {}, changes);
    cfgQ.waiters.push({ resolve, reject });
    pumpConfig();
  });
}

function takeConfigAnswer(seq, res) {
  if (seq <= cfgQ.applied) return false;
  cfgQ.applied = seq;
  if (isObj(res)) S.config = normConfig(res);
  return true;
}

async function pumpConfig() {
  if (cfgQ.busy || !cfgQ.pending) return;
  cfgQ.busy = true;
  const changes = cfgQ.pending;
  const waiters = cfgQ.waiters;
  cfgQ.pending = null;
  cfgQ.waiters = [];
  cfgQ.inflight = changes;
  const seq = ++cfgQ.seq;
  const before = JSON.stringify(assignments());
  const sent = Object.assign({}, S.config, changes);
  const p = invoke('set_config', { config: sent });
  let timer;
  const late = new Promise((_, rej) => {
    timer = setTimeout(() => rej(tr('{cmd} no responde. Vuelve a intentarlo.', { cmd: 'set_config' })), CONFIG_WAIT_MS);
  });
  let ok = false;
  let failure;
  try {
    const res = await Promise.race([p, late]);
    ok = true;
    takeConfigAnswer(seq, isObj(res) ? res : sent);
  } catch (e) {
    failure = e;
    toast(errText(e), true);
    // An answer that comes after the wait still counts unless a newer one was taken meanwhile.
    p.then((res) => {
      if (takeConfigAnswer(seq, res)) configChanged(before);
    }, () => {});
  } finally {
    clearTimeout(timer);
  }
  cfgQ.inflight = null;
  cfgQ.busy = false;
  configChanged(before);
  for (const w of waiters) (ok ? w.resolve(S.config) : w.reject(failure));
  pumpConfig();
}

function configChanged(assignBefore) {
  renderSettings();
  renderLive();
  if (assignBefore !== JSON.stringify(assignments())) {
    renderHero();
    renderGrid();
    renderScreens();
    updateWallColor();
  }
}

// ---------------------------------------------------------------- navigation

let currentView = 'library';
function goView(view) {
  const section = $('view-' + view);
  if (!section) return;
  currentView = view;
  for (const b of document.querySelectorAll('.nav-btn')) b.classList.toggle('active', b.dataset.view === view);
  for (const v of document.querySelectorAll('.main > .view')) v.classList.toggle('active', v === section);
  const main = document.querySelector('.main');
  if (main) main.scrollTop = 0;
}

// ---------------------------------------------------------------- side bar

function renderLive() {
  const live = $('live');
  const text = $('live-text');
  const st = S.statuses.filter(Boolean);
  live.classList.remove('on', 'idle');
  if (!st.length || st.every((s) => s.reason === 'empty')) {
    text.textContent = tr('Sin fondo');
  } else if (st.some((s) => s.playing)) {
    live.classList.add('on');
    text.textContent = tr('En vivo');
  } else {
    live.classList.add('idle');
    const first = st.find((s) => s.reason !== 'empty');
    text.textContent = first && has(REASONS, first.reason) ? tr(REASONS[first.reason]) : tr('En pausa');
  }
  const btn = $('pause-all');
  btn.replaceChildren();
  if (cfg().pausedAll === true) {
    btn.append(icon('play'), el('span', null, tr('Reanudar')));
  } else {
    btn.append(icon('pause'), el('span', null, tr('Pausar todo')));
  }
}

function openQuit() {
  const m = $('quit-modal');
  m.hidden = false;
  requestAnimationFrame(() => m.classList.add('show'));
  setTimeout(() => $('quit-cancel').focus(), 50);
}
function closeQuit() {
  const m = $('quit-modal');
  if (m.hidden) return;
  m.classList.remove('show');
  setTimeout(() => {
    m.hidden = true;
  }, 200);
}

// ---------------------------------------------------------------- library

function renderTarget() {
  const box = $('target');
  box.replaceChildren();
  if (S.monitors.length < 2) {
    if (S.monitors.length === 1) {
      box.append(icon('monitor'), el('span', 'target-one', monitorLabel(S.monitors[0])));
    }
    return;
  }
  box.appendChild(el('span', 'target-lbl', tr('Poner en')));
  const chips = S.monitors.map((m) => ({ v: m.index, label: monitorLabel(m) }));
  chips.push({ v: -1, label: tr('Todas') });
  for (const c of chips) {
    const b = el('button', 'chip' + (S.target === c.v ? ' active' : ''), c.label);
    b.type = 'button';
    b.dataset.target = String(c.v);
    box.appendChild(b);
  }
}

function visibleItems() {
  const q = S.q.trim().toLowerCase();
  const fav = new Set(favorites());
  return S.library
    .filter((it) => {
      if (S.filter === 'fav' ? !fav.has(it.id) : S.filter !== 'all' && it.kind !== S.filter) return false;
      return !q || it.name.toLowerCase().includes(q);
    })
    .map((it, i) => [it, i])
    .sort((a, b) => (b[0].added || 0) - (a[0].added || 0) || a[1] - b[1])
    .map((p) => p[0]);
}

function sizeText(item) {
  if (item.builtin) return tr('Incluido');
  if (!item.size) return '';
  if (item.size > 1e9) return (item.size / 1e9).toFixed(1) + ' GB';
  return Math.round(item.size / 1e6) + ' MB';
}

function displaysOf(id) {
  return Object.values(assignments()).filter((v) => v === id).length;
}

function buildCard(item, currentId, fav) {
  const card = el('div', 'card' + (item.id === currentId ? ' current' : ''));
  card.dataset.id = item.id;
  const pic = el('div', 'pic');
  pic.appendChild(pictureBox(item, 'pic-img'));
  const kind = el('span', 'kind');
  kind.append(icon(kindIcon(item.kind)), el('span', null, kindLabel(item.kind)));
  pic.appendChild(kind);
  if (item.kind === 'video') {
    const hint = el('span', 'play-hint');
    hint.title = tr('Pasa el ratón para verlo en movimiento');
    hint.appendChild(icon('play'));
    pic.appendChild(hint);
  }
  const n = displaysOf(item.id);
  if (n > 0) pic.appendChild(el('span', 'on-badge', n === 1 ? tr('Puesto') : tr('En {n}', { n })));
  const acts = el('div', 'acts');
  const setLabel = item.id === currentId ? tr('Puesto') : S.target === -1 ? tr('Poner en todas') : tr('Poner fondo');
  acts.appendChild(button('btn btn-glass b-set', setLabel, item.id === currentId ? 'check' : 'plus'));
  acts.appendChild(button('btn btn-glass btn-icon b-view', null, 'expand', tr('Ver a pantalla completa')));
  if (!item.builtin) acts.appendChild(button('btn btn-glass btn-icon b-del', null, 'trash', tr('Borrar')));
  pic.appendChild(acts);
  const isFav = fav.has(item.id);
  const heart = button('heart' + (isFav ? ' on' : ''), null, 'heart', isFav ? tr('Quitar de favoritos') : tr('Añadir a favoritos'));
  pic.appendChild(heart);
  card.appendChild(pic);
  const meta = el('div', 'meta');
  meta.append(el('span', 'name', item.name), el('span', 'size', sizeText(item)));
  card.appendChild(meta);
  if (item.kind === 'video') {
    card.addEventListener('mouseenter', () => startHoverVideo(card, item));
    card.addEventListener('mouseleave', () => stopHoverVideo(card));
  }
  return card;
}

let gridDrawn = false;
function renderGrid() {
  const grid = $('grid');
  const items = visibleItems();
  const currentId = S.target === -1 ? null : assignments()[String(S.target)] || null;
  const fav = new Set(favorites());
  const frag = document.createDocumentFragment();
  for (const it of items) frag.appendChild(buildCard(it, currentId, fav));
  grid.replaceChildren(frag);
  $('empty').hidden = S.library.some((it) => !it.builtin);
  if (S.ready && !gridDrawn) {
    gridDrawn = true;
    try {
      performance.mark('tidemark-grid-drawn');
    } catch (_) {
      /* marks are only for measuring */
    }
  }
}

function startHoverVideo(card, item) {
  const pic = card.querySelector('.pic');
  if (!pic || pic.querySelector('video')) return;
  const src = fileSrc(item.src);
  if (!src) return;
  const v = el('video', 'pic-video');
  v.muted = true;
  v.loop = true;
  v.playsInline = true;
  v.preload = 'auto';
  v.addEventListener('playing', () => v.classList.add('shown'));
  v.src = src;
  pic.insertBefore(v, pic.children[1] || null);
  const p = v.play();
  if (p && p.catch) p.catch(() => {});
}

function stopHoverVideo(card) {
  const v = card.querySelector('video.pic-video');
  if (!v) return;
  v.pause();
  v.removeAttribute('src');
  v.load();
  v.remove();
}

async function onGridClick(ev) {
  const card = ev.target.closest('.card');
  if (!card) return;
  const item = itemById(card.dataset.id);
  if (!item) return;
  if (ev.target.closest('.heart')) {
    try {
      const list = await call('toggle_favorite', { id: item.id });
      if (Array.isArray(list)) S.config.favorites = list.filter((x) => typeof x === 'string');
    } catch (_) {
      return;
    }
    renderGrid();
  } else if (ev.target.closest('.b-view')) {
    openPreview(item);
  } else if (ev.target.closest('.b-del')) {
    removeItem(item);
  } else if (ev.target.closest('.b-set')) {
    setWallpaper(item.id);
  }
}

async function removeItem(item) {
  let ok = false;
  try {
    ok = (await window.confirm(tr('¿Borrar “{name}” de la biblioteca? Se elimina la copia guardada en Tidemark.', { name: item.name }))) === true;
  } catch (_) {
    ok = false;
  }
  if (!ok) return;
  try {
    await call('remove_item', { id: item.id });
  } catch (_) {
    return;
  }
  S.library = S.library.filter((it) => it.id !== item.id);
  const a = assignments();
  for (const k of Object.keys(a)) if (a[k] === item.id) delete a[k];
  renderAll();
}

async function setWallpaper(id) {
  const targets = S.target === -1 ? S.monitors.map((m) => m.index) : [S.target];
  if (!isObj(S.config.assignments)) S.config.assignments = {};
  for (const monitor of targets) {
    try {
      await call('set_wallpaper', { monitor, id });
    } catch (_) {
      break;
    }
    S.config.assignments[String(monitor)] = id;
  }
  renderHero();
  renderGrid();
  renderScreens();
  updateWallColor();
}

function renderHero() {
  const hero = $('hero');
  const idx = S.target === -1 ? primaryIndex() : S.target;
  const item = itemById(assignments()[String(idx)]);
  hero.replaceChildren();
  if (!item) {
    hero.hidden = true;
    return;
  }
  hero.hidden = false;
  hero.appendChild(pictureBox(item, 'hero-bg'));
  hero.appendChild(el('div', 'hero-shade'));
  const body = el('div', 'hero-body');
  const m = S.monitors.find((x) => x.index === idx);
  let line = tr('Ahora en tu escritorio');
  if (S.monitors.length > 1 && m) line += ' · ' + monitorLabel(m);
  body.appendChild(el('div', 'hero-line', line));
  body.appendChild(el('div', 'hero-title', item.name));
  const st = statusOf(idx);
  const state = el('div', 'state' + (!st || st.reason === 'empty' ? '' : st.playing ? ' on' : ' idle'));
  state.append(el('span', 'dot'), el('span', null, st ? reasonText(st.reason) : tr('En vivo')));
  body.appendChild(state);
  hero.appendChild(body);
  const acts = el('div', 'hero-acts');
  const next = button('btn btn-glass', tr('Siguiente'), 'next');
  next.addEventListener('click', () => call('rotate_now').catch(() => {}));
  const view = button('btn btn-glass', tr('Ver'), 'expand');
  view.addEventListener('click', () => openPreview(item));
  acts.append(next, view);
  hero.appendChild(acts);
}

// ---------------------------------------------------------------- preview

let previewItem = null;
function openPreview(item) {
  previewItem = item;
  const media = $('pv-media');
  media.replaceChildren();
  $('pv-name').textContent = item.name;
  if (item.kind === 'video') {
    const v = el('video');
    v.muted = true;
    v.loop = true;
    v.playsInline = true;
    v.autoplay = true;
    v.src = fileSrc(item.src);
    media.appendChild(v);
    const p = v.play();
    if (p && p.catch) p.catch(() => {});
  } else if (item.kind === 'image') {
    const img = el('img');
    img.alt = '';
    img.src = fileSrc(item.src);
    media.appendChild(img);
  } else if (item.kind === 'scene') {
    const f = el('iframe');
    if (item.builtin) {
      f.src = builtinScenePath(item);
    } else {
      // Imported scenes are other people's pages: scripts yes, our origin no.
      f.setAttribute('sandbox', 'allow-scripts');
      f.src = sceneSrc(item.src);
    }
    media.appendChild(f);
  }
  $('preview').hidden = false;
}

function closePreview() {
  const media = $('pv-media');
  for (const v of media.querySelectorAll('video')) {
    v.pause();
    v.removeAttribute('src');
    v.load();
  }
  media.replaceChildren();
  $('preview').hidden = true;
  previewItem = null;
}

// ---------------------------------------------------------------- displays view

function renderScreens() {
  const box = $('screens');
  const frag = document.createDocumentFragment();
  for (const m of S.monitors) {
    const item = itemById(assignments()[String(m.index)]);
    const card = el('div', 'screen');
    const pic = el('div', 'screen-pic');
    if (item) pic.appendChild(pictureBox(item, 'pic-img'));
    else {
      const ph = el('div', 'pic-img ph ph-monitor');
      ph.appendChild(icon('monitor'));
      pic.appendChild(ph);
    }
    card.appendChild(pic);
    const body = el('div', 'screen-body');
    const head = el('div', 'screen-head');
    head.appendChild(el('b', null, monitorLabel(m)));
    if (item) {
      const q = button('btn btn-sm b-clear', tr('Quitar'), 'x');
      q.addEventListener('click', () => clearWallpaper(m.index));
      head.appendChild(q);
    }
    body.appendChild(head);
    body.appendChild(el('div', 'screen-item' + (item ? '' : ' none'), item ? item.name : tr('Elige un fondo en la Biblioteca')));
    const st = statusOf(m.index);
    const state = el('div', 'state' + (!st || st.reason === 'empty' ? '' : st.playing ? ' on' : ' idle'));
    state.append(el('span', 'dot'), el('span', null, st ? reasonText(st.reason) : tr('Sin fondo')));
    body.appendChild(state);
    if (item) {
      const meter = el('div', 'meter');
      meter.title = tr('Escritorio visible');
      const bar = el('i');
      bar.style.width = Math.max(0, Math.min(100, st ? st.visible : 100)) + '%';
      meter.appendChild(bar);
      body.appendChild(meter);
    }
    card.appendChild(body);
    frag.appendChild(card);
  }
  box.replaceChildren(frag);
}

async function clearWallpaper(monitor) {
  try {
    await call('clear_wallpaper', { monitor });
  } catch (_) {
    return;
  }
  delete assignments()[String(monitor)];
  renderAll();
}

// ---------------------------------------------------------------- import and thumbnails

async function importFrom(cmd, args) {
  let items;
  try {
    items = await call(cmd, args);
  } catch (_) {
    return;
  }
  const added = normItems(items);
  if (!added.length) return;
  S.library.push(...added);
  renderGrid();
  toast(added.length === 1 ? tr('“{name}” añadido', { name: added[0].name }) : tr('{n} fondos añadidos', { n: added.length }));
  for (const it of added) {
    if (it.kind === 'video' && !it.thumb) await makeThumb(it);
  }
}

function mergeItem(id, answer) {
  const upd = normItem(answer);
  const it = itemById(id);
  if (!upd || !it || upd.id !== id) return false;
  Object.assign(it, upd);
  return true;
}

function timeout(p, ms) {
  let t;
  return Promise.race([p, new Promise((_, rej) => (t = setTimeout(() => rej('timeout'), ms)))]).finally(() => clearTimeout(t));
}

async function makeThumb(item) {
  try {
    const res = await timeout(invoke('native_thumb', { id: item.id }), 30000);
    if (mergeItem(item.id, res)) {
      renderGrid();
      renderScreens();
      return;
    }
  } catch (_) {
    /* fall back to a frame grabbed here */
  }
  let frame = await grabFrame(item, true);
  if (frame === 'unplayable') frame = await grabFrame(item, false);
  if (frame === 'unplayable') {
    toast(tr('“{name}” no se puede reproducir. Usa MP4 (H.264/H.265) o WebM.', { name: item.name }), true);
    return;
  }
  if (!frame) return;
  try {
    const res = await invoke('save_thumb', { id: item.id, data: frame });
    if (mergeItem(item.id, res)) {
      renderGrid();
      renderScreens();
      renderHero();
    }
  } catch (_) {
    /* silent */
  }
}

// Loads the video and draws one frame: a JPEG data URL, null for a black or unreadable frame,
// or 'unplayable' when the video does not load at all.
function grabFrame(item, cors) {
  return new Promise((resolve) => {
    const src = fileSrc(item.src);
    if (!src) return resolve('unplayable');
    const v = document.createElement('video');
    let done = false;
    const finish = (r) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      v.removeAttribute('src');
      v.load();
      resolve(r);
    };
    const timer = setTimeout(() => finish('unplayable'), 20000);
    v.muted = true;
    v.preload = 'auto';
    if (cors) v.crossOrigin = 'anonymous';
    v.addEventListener('error', () => finish('unplayable'));
    v.addEventListener('loadedmetadata', () => {
      const d = v.duration;
      v.currentTime = Number.isFinite(d) && d > 0 ? Math.min(1.5, d / 3) : 2;
    });
    // A seek can end before the decoder has handed the frame over: the canvas then stays
    // transparent (a black frame is opaque), so look again a little later before judging it.
    let looks = 0;
    const draw = () => {
      if (done) return;
      try {
        const w = 640;
        const h = v.videoWidth > 0 && v.videoHeight > 0 ? Math.round((w * v.videoHeight) / v.videoWidth) : 360;
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        c.getContext('2d').drawImage(v, 0, 0, w, h);
        const small = document.createElement('canvas');
        small.width = 16;
        small.height = 9;
        const sx = small.getContext('2d');
        sx.drawImage(c, 0, 0, 16, 9);
        const px = sx.getImageData(0, 0, 16, 9).data;
        let sum = 0;
        let alpha = 0;
        for (let i = 0; i < px.length; i += 4) {
          sum += px[i] + px[i + 1] + px[i + 2];
          alpha += px[i + 3];
        }
        if (alpha === 0 && ++looks < 40) return void setTimeout(draw, 250);
        if (sum / ((px.length / 4) * 3) < 8) return finish(null);
        finish(c.toDataURL('image/jpeg', 0.82));
      } catch (_) {
        finish(null);
      }
    };
    v.addEventListener('seeked', draw, { once: true });
    v.src = src;
  });
}

// A built-in scene's picture is drawn by the back end in a window of its own that is never on
// screen: the scenes drawn with WebGL load a software renderer into the process that runs them,
// and that process ends with the picture instead of staying with this window.
function captureScene(item) {
  if (!builtinScenePath(item)) return Promise.resolve();
  return invoke('capture_scene', { id: item.id }).then(
    (picture) => {
      if (typeof picture !== 'string' || !picture.startsWith('data:image/jpeg;base64,')) return;
      captures[item.id] = picture;
      saveCaptures();
      renderGrid();
      renderScreens();
      renderHero();
      updateWallColor();
    },
    () => {
      /* a scene that cannot be drawn keeps its gradient */
    },
  );
}

async function backgroundPictures() {
  for (const it of S.library.slice()) {
    if (it.kind === 'video' && !it.thumb && itemById(it.id)) await makeThumb(it);
  }
  for (const it of S.library.slice()) {
    if (it.builtin && it.kind === 'scene' && !captures[it.id]) await captureScene(it);
  }
  updateWallColor();
}

// ---------------------------------------------------------------- wallpaper colour

let lastWallPicture = '';
async function updateWallColor(force) {
  const idx = primaryIndex();
  const item = itemById(assignments()[String(idx)]);
  if (!item) return;
  let pic = pictureOf(item);
  if (!pic && item.kind === 'image') pic = fileSrc(item.src);
  if (!pic || (!force && pic === lastWallPicture)) return;
  let color;
  try {
    color = await dominantColor(pic);
  } catch (_) {
    return;
  }
  lastWallPicture = pic;
  S.config.taskbarColor = color;
  renderSettings();
  invoke('taskbar_color', { color }).catch(() => {});
}

// The colour of a picture, read from a 48×27 copy. The picture is decoded into a bitmap that is
// closed as soon as the copy is drawn: decoded through an image element, its full-size pixels
// (8 MB for a 1920×1080 picture) would stay in the page's memory cache for as long as the window
// lives, hidden or not.
async function dominantColor(src) {
  const res = await fetch(src);
  if (!res.ok) throw new Error('picture');
  const bitmap = await createImageBitmap(await res.blob());
  try {
    const c = document.createElement('canvas');
    c.width = 48;
    c.height = 27;
    const x = c.getContext('2d', { willReadFrequently: true });
    x.drawImage(bitmap, 0, 0, 48, 27);
    return colorOfPixels(x.getImageData(0, 0, 48, 27).data);
  } finally {
    bitmap.close();
  }
}

// Weighted towards saturated mid-tones; the plain mean when the picture is grey.
function colorOfPixels(px) {
  let wr = 0, wg = 0, wb = 0, wt = 0, pr = 0, pg = 0, pb = 0, n = 0;
  for (let i = 0; i < px.length; i += 4) {
    const r = px[i] / 255, g = px[i + 1] / 255, b = px[i + 2] / 255;
    const mx = Math.max(r, g, b), mn = Math.min(r, g, b);
    const l = (mx + mn) / 2;
    const s = mx === mn ? 0 : (mx - mn) / (1 - Math.abs(2 * l - 1));
    const k = s * s * (1 - Math.abs(l - 0.5) * 1.4);
    wr += r * k; wg += g * k; wb += b * k; wt += k;
    pr += r; pg += g; pb += b; n++;
  }
  const ch = wt > 0.5 ? [wr / wt, wg / wt, wb / wt] : [pr / n, pg / n, pb / n];
  return '#' + ch.map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255).toString(16).padStart(2, '0')).join('');
}

// ---------------------------------------------------------------- settings controls

function setSwitch(id, on) {
  const n = $(id);
  if (n) n.checked = !!on;
}
function setSeg(id, value) {
  const box = $(id);
  if (!box) return;
  for (const b of box.querySelectorAll('button')) {
    const v = b.dataset.n != null ? Number(b.dataset.n) : b.dataset.v;
    b.classList.toggle('active', v === value);
  }
}
function setRange(id, value, disabled) {
  const n = $(id);
  if (!n) return;
  if (!n.matches(':active')) n.value = String(value);
  n.disabled = !!disabled;
}

function renderSettings() {
  const c = cfgView();
  const pick = (k, d) => (c[k] === undefined || c[k] === null ? d : c[k]);
  // Island
  setSwitch('s-isla', c.isla !== false);
  setSeg('s-islastyle', pick('islaStyle', 'auto'));
  // Settings
  setSwitch('s-battery', c.pauseOnBattery !== false);
  setSwitch('s-sound', c.sound === true);
  setRange('s-volume', num(c.volume, 0.5), c.sound !== true);
  setSeg('s-fit', pick('fit', 'cover'));
  setSeg('s-fps', num(c.sceneFps, 30));
  setSeg('s-wallq', pick('wallQuality', 'auto'));
  setSwitch('s-rotate', c.rotateEnabled === true);
  setSeg('s-minutes', num(c.rotateMinutes, 30));
  setSwitch('s-shuffle', c.rotateShuffle !== false);
  setSwitch('s-rotfav', c.rotateFavorites === true);
  setSeg('s-taskbar', pick('taskbar', 'off'));
  const color = str(c.taskbarColor);
  $('tb-swatch').style.background = /^#[0-9a-fA-F]{6}$/.test(color) ? color : 'transparent';
  $('tb-swatch').classList.toggle('none', !color);
  $('tb-hex').textContent = color || '—';
  setSeg('s-lang', str(c.lang));
  setSwitch('s-autostart', c.autostart === true);
  // Desktop
  setSwitch('s-dock', c.dock === true);
  const size = num(c.dockSize, 52);
  setRange('s-docksize', size, false);
  if (!$('s-docksize').matches(':active')) $('s-docksize-v').textContent = String(size);
  setSwitch('s-dockmag', c.dockMagnify !== false);
  setSwitch('s-dockmac', c.dockMacIcons !== false);
  setSwitch('s-dockglass', c.dockGlassIcons === true);
  setSeg('s-dockpos', pick('dockPosition', 'bottom'));
  const mag = num(c.dockMag, 1.8);
  setRange('s-dockmaglvl', mag, c.dockMagnify === false);
  $('s-dockmaglvl-v').textContent = mag.toFixed(1) + '×';
  setSeg('s-docktint', pick('dockTint', 'auto'));
  setSeg('s-dockhide', pick('dockAutohide', 'smart'));
  setSwitch('s-hidetb', c.hideTaskbar === true);
  setSwitch('s-menubar', c.menuBar === true);
  setSwitch('s-control', c.controlCenter === true);
  setSwitch('s-glass', c.glass === true);
  setRange('s-glasslvl', num(c.glassLevel, 0.5), c.glass !== true);
  const layout = Array.isArray(c.widgetLayout) ? c.widgetLayout.length : 0;
  const kinds = Array.isArray(c.widgets) ? c.widgets.length : 0;
  const n = layout || kinds;
  $('w-count').textContent = n ? tr('{n} en el escritorio', { n }) : tr('Ninguno todavía.');
  const city = $('s-city');
  if (document.activeElement !== city) city.value = str(c.weatherCity);
  setSwitch('s-deskicons', c.desktopMacIcons === true);
  $('tb-toggle').classList.toggle('on', c.hideTaskbar === true);
  renderPins();
}

function wireSettings() {
  const switches = {
    's-isla': 'isla', 's-battery': 'pauseOnBattery', 's-sound': 'sound', 's-rotate': 'rotateEnabled',
    's-shuffle': 'rotateShuffle', 's-rotfav': 'rotateFavorites', 's-autostart': 'autostart', 's-dock': 'dock',
    's-dockmag': 'dockMagnify', 's-dockmac': 'dockMacIcons', 's-dockglass': 'dockGlassIcons',
    's-menubar': 'menuBar', 's-control': 'controlCenter', 's-glass': 'glass',
  };
  for (const [id, key] of Object.entries(switches)) {
    $(id).addEventListener('change', (e) => saveConfig({ [key]: e.target.checked }).catch(() => {}));
  }
  const segs = {
    's-islastyle': 'islaStyle', 's-fit': 'fit', 's-fps': 'sceneFps', 's-wallq': 'wallQuality',
    's-minutes': 'rotateMinutes', 's-dockpos': 'dockPosition', 's-docktint': 'dockTint', 's-dockhide': 'dockAutohide',
  };
  for (const [id, key] of Object.entries(segs)) {
    $(id).addEventListener('click', (e) => {
      const b = e.target.closest('button');
      if (!b) return;
      const v = b.dataset.n != null ? Number(b.dataset.n) : b.dataset.v;
      saveConfig({ [key]: v }).catch(() => {});
    });
  }
  const ranges = { 's-volume': 'volume', 's-docksize': 'dockSize', 's-dockmaglvl': 'dockMag', 's-glasslvl': 'glassLevel' };
  for (const [id, key] of Object.entries(ranges)) {
    $(id).addEventListener('change', (e) => saveConfig({ [key]: Number(e.target.value) }).catch(() => {}));
  }
  $('s-docksize').addEventListener('input', (e) => ($('s-docksize-v').textContent = e.target.value));
  $('s-dockmaglvl').addEventListener('input', (e) => ($('s-dockmaglvl-v').textContent = Number(e.target.value).toFixed(1) + '×'));

  $('s-hidetb').addEventListener('change', (e) => {
    if (e.target.checked) {
      saveConfig({ hideTaskbar: true, controlCenter: true, dockAutohide: 'smart' }).catch(() => {});
      if (cfgView().dock !== true) toast(tr('Se desactiva en cuanto enciendas el Dock'));
    } else {
      saveConfig({ hideTaskbar: false }).catch(() => {});
    }
  });
  $('s-city').addEventListener('change', (e) => {
    const v = e.target.value.trim();
    if (v !== str(cfgView().weatherCity)) saveConfig({ weatherCity: v }).catch(() => {});
  });

  // Island
  $('conv-pick').addEventListener('click', async () => {
    if (cfgView().isla === false) return toast(tr('Enciende la Isla primero'), true);
    let paths = [];
    try {
      const r = await call('convert_pick');
      if (Array.isArray(r)) paths = r.filter((p) => typeof p === 'string');
    } catch (_) {
      return; // shown
    }
    if (paths.length) call('isla_convert_files', { paths }).catch(() => {});
  });
  $('test-alert').addEventListener('click', () => {
    if (cfgView().isla === false) return toast(tr('Enciende la Isla primero'), true);
    call('isla_alert', { icon: 'bell', title: tr('Hola desde Tidemark'), text: tr('Así se ven los avisos en la Isla') }).catch(() => {});
  });

  // Settings
  $('s-optimize').addEventListener('click', async () => {
    try {
      const n = await call('optimize_videos');
      if (n === 0) toast(tr('No tienes videos propios todavía'));
    } catch (_) {
      /* shown */
    }
  });
  $('rotate-now').addEventListener('click', () => call('rotate_now').catch(() => {}));
  $('s-taskbar').addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    const mode = b.dataset.v;
    if (mode === 'color') await updateWallColor(true);
    try {
      const res = await call('taskbar_set', { mode });
      if (isObj(res)) S.config = normConfig(res);
    } catch (_) {
      renderSettings();
      return;
    }
    renderSettings();
    toast(mode === 'off' ? tr('Barra de tareas como antes') : tr('Barra de tareas actualizada'));
  });
  $('tb-settings').addEventListener('click', () => call('taskbar_settings').catch(() => {}));
  $('s-lang').addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    const lang = b.dataset.v;
    S.config.lang = lang;
    renderSettings();
    try {
      const code = await call('set_lang', { lang });
      if (typeof code === 'string') I18N.set(code);
    } catch (_) {
      /* shown */
    }
  });
  $('learn-btn2').addEventListener('click', () => window.Tour && Tour.menu());
  $('tour-btn').addEventListener('click', () => window.Tour && Tour.start());

  // Desktop
  $('w-edit').addEventListener('click', () => call('widgets_edit').catch(() => {}));
  $('s-deskicons').addEventListener('change', async (e) => {
    const sw = e.target;
    const on = sw.checked;
    sw.disabled = true;
    try {
      const n = await call('desktop_icons', { on });
      toast(on ? tr('{n} iconos del escritorio con estilo Mac', { n }) : tr('{n} iconos devueltos a como estaban', { n }));
    } catch (_) {
      sw.checked = !on;
    }
    sw.disabled = false;
  });
  $('dock-search').addEventListener('input', searchApps);
}

// ---------------------------------------------------------------- Dock pins (Windows only)

let pinsDrawn = null;
let dockNames = null;
let dockApps = null;
const iconCache = new Map();

function pinName(key) {
  if (dockNames && has(dockNames, key)) return dockNames[key];
  const last = String(key).split(/[\\/]/).pop() || String(key);
  return last.replace(/\.(lnk|exe)$/i, '');
}

function appIcon(key, mac) {
  const k = key + '|' + mac;
  if (!iconCache.has(k)) {
    iconCache.set(k, invoke('dock_icon', { key, mac }).then((u) => (typeof u === 'string' && u.startsWith('data:image/') ? u : ''), () => ''));
  }
  return iconCache.get(k);
}

function appEntry(key, name, mac) {
  const row = el('div', 'pin');
  const img = el('img', 'pin-ic');
  img.alt = '';
  appIcon(key, mac).then((u) => {
    if (u) img.src = u;
    else img.classList.add('none');
  });
  row.append(img, el('span', 'pin-name', name));
  return row;
}

async function renderPins() {
  if (S.platform !== 'windows') return;
  const c = cfgView();
  const pins = Array.isArray(c.dockPinned) ? c.dockPinned : [];
  const mac = c.dockMacIcons !== false;
  const sig = JSON.stringify([pins, mac, c.dock === true]);
  if (sig === pinsDrawn) return;
  pinsDrawn = sig;
  iconCache.clear();
  if (!dockNames) {
    dockNames = {};
    try {
      const st = await invoke('dock_state');
      for (const it of isObj(st) && Array.isArray(st.items) ? st.items : []) {
        if (isObj(it) && typeof it.key === 'string' && typeof it.name === 'string') dockNames[it.key] = it.name;
      }
    } catch (_) {
      /* names fall back to the file name */
    }
  }
  const box = $('dock-pins');
  box.replaceChildren();
  if (!pins.length) {
    box.appendChild(el('div', 'muted', tr('Todavía no hay apps ancladas.')));
    return;
  }
  for (const key of pins) {
    const row = appEntry(key, pinName(key), mac);
    const x = button('pin-x', '×', null, tr('Quitar del Dock'));
    x.addEventListener('click', () => call('dock_menu', { key, action: 'unpin' }).catch(() => {}));
    row.appendChild(x);
    box.appendChild(row);
  }
}

async function searchApps(e) {
  const q = e.target.value.trim().toLowerCase();
  const box = $('dock-results');
  if (!q) return box.replaceChildren();
  if (!dockApps) {
    try {
      let list = await invoke('dock_apps');
      if (typeof list === 'string') list = JSON.parse(list);
      dockApps = (Array.isArray(list) ? list : []).filter((a) => isObj(a) && typeof a.name === 'string');
    } catch (err) {
      // Said where the results go, and asked again at the next key.
      box.replaceChildren(el('div', 'muted', tr('No pude leer las apps del menú Inicio: {e}', { e: errText(err) })));
      return;
    }
  }
  const found = dockApps.filter((a) => a.name.toLowerCase().includes(q)).slice(0, 24);
  box.replaceChildren();
  if (!found.length) return box.appendChild(el('div', 'muted', tr('No encontré esa app en el menú Inicio.')));
  const mac = cfgView().dockMacIcons !== false;
  for (const a of found) {
    const key = str(a.key) || str(a.path) || a.name;
    const b = el('button', 'pin pin-btn');
    b.type = 'button';
    b.append(...appEntry(key, a.name, mac).childNodes);
    b.addEventListener('click', async () => {
      try {
        if (cfgView().dock !== true) await saveConfig({ dock: true });
        await call('dock_menu', { key, action: 'pin' });
        toast(tr('{name} añadida al Dock', { name: a.name }));
      } catch (_) {
        /* shown */
      }
    });
    box.appendChild(b);
  }
}

// ---------------------------------------------------------------- update row

let upd = null;
let updBusy = false;
const escapeHtml = (s) => String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

function renderUpdate() {
  const text = $('upd-text');
  const btn = $('upd-btn');
  const u = isObj(upd) ? upd : { checked: false };
  const v = str(u.current) || '—';
  btn.hidden = false;
  btn.classList.remove('btn-primary');
  if (u.store === true) {
    text.textContent = tr('Versión {v} · las actualizaciones llegan solas por la Microsoft Store.', { v });
    btn.hidden = true;
    return;
  }
  if (typeof u.available === 'string' && u.available) {
    // The sentence carries its own emphasis; only the version texts come from outside, escaped.
    text.innerHTML = tr('Tienes la {cur}. <b>Hay una versión nueva: {new}</b>. Se descarga, se instala y Tidemark se reinicia sola.', {
      cur: escapeHtml(v),
      new: escapeHtml(u.available),
    });
    if (!updBusy) btn.textContent = tr('Actualizar a {v}', { v: u.available });
    btn.classList.add('btn-primary');
    return;
  }
  if (u.checked !== true) text.textContent = tr('Versión {v} · comprobando si hay una nueva…', { v });
  else if (u.error) text.textContent = tr('Versión {v}. No pude comprobar ahora (¿sin internet?).', { v });
  else text.textContent = tr('Versión {v} · estás al día. Tidemark busca versiones nuevas sola.', { v });
  if (!updBusy) btn.textContent = tr('Buscar ahora');
}

async function onUpdateClick() {
  const btn = $('upd-btn');
  if (updBusy) return;
  updBusy = true;
  btn.disabled = true;
  const available = isObj(upd) && typeof upd.available === 'string' && upd.available;
  try {
    if (available) {
      btn.textContent = tr('Descargando…');
      await invoke('update_install');
    } else {
      btn.textContent = tr('Buscando…');
      const res = await invoke('update_check');
      if (isObj(res)) upd = res;
      if (isObj(res) && !res.available && !res.error) toast(tr('Ya tienes la última versión'));
    }
  } catch (_) {
    toast(tr('No se pudo actualizar desde la app: descarga la versión nueva en downloads.quenby-os.example'), true);
  }
  updBusy = false;
  btn.disabled = false;
  renderUpdate();
}

// ---------------------------------------------------------------- drawing everything

function renderAll() {
  renderLive();
  renderTarget();
  renderHero();
  renderGrid();
  renderScreens();
  renderSettings();
  renderUpdate();
}

// ---------------------------------------------------------------- events

const early = [];
function onEvent(name, payload) {
  if (!S.ready && name !== 'farrow:toast' && name !== 'farrow:goto') {
    early.push([name, payload]);
    return;
  }
  switch (name) {
    case 'farrow:status':
      S.statuses = normStatuses(payload);
      renderLive();
      renderScreens();
      renderHero();
      break;
    case 'farrow:config': {
      if (!isObj(payload)) break;
      const before = JSON.stringify(assignments());
      S.config = normConfig(payload);
      configChanged(before);
      break;
    }
    case 'farrow:optimized': {
      const it = normItem(payload);
      if (it && mergeItem(it.id, it)) renderGrid();
      break;
    }
    case 'farrow:toast':
      toast(typeof payload === 'string' ? payload : errText(payload), true);
      break;
    case 'farrow:goto':
      if (typeof payload === 'string') goView(payload);
      break;
    case 'farrow:update':
      if (isObj(payload)) upd = payload;
      renderUpdate();
      break;
    case 'farrow:update-progress':
      if (updBusy && Number.isFinite(Number(payload))) $('upd-btn').textContent = tr('Descargando… {p} %', { p: Math.round(Number(payload)) });
      break;
  }
}

function subscribe() {
  if (!tm || typeof tm.listen !== 'function') return;
  const names = ['farrow:status', 'farrow:config', 'farrow:optimized', 'farrow:toast', 'farrow:goto', 'farrow:update', 'farrow:update-progress'];
  for (const name of names) {
    Promise.resolve()
      .then(() => tm.listen(name, (ev) => onEvent(name, ev ? ev.payload : undefined)))
      .catch(() => {});
  }
  if (typeof tm.onDragDrop === 'function') {
    Promise.resolve()
      .then(() =>
        tm.onDragDrop((ev) => {
          const type = ev && ev.type;
          const drop = $('drop');
          if (type === 'enter' || type === 'over') {
            drop.hidden = false;
            return;
          }
          drop.hidden = true;
          if (type === 'drop') {
            const paths = (ev && Array.isArray(ev.paths) ? ev.paths : []).filter((p) => typeof p === 'string');
            if (paths.length) importFrom('import_paths', { paths });
          }
        }))
      .catch(() => {});
  }
}

// ---------------------------------------------------------------- start-up

function wireFrame() {
  document.querySelector('.nav').addEventListener('click', (e) => {
    const b = e.target.closest('.nav-btn');
    if (b) goView(b.dataset.view);
  });
  $('learn-btn').addEventListener('click', () => window.Tour && Tour.menu());
  $('pause-all').addEventListener('click', async () => {
    try {
      const v = await call('toggle_pause');
      if (typeof v === 'boolean') S.config.pausedAll = v;
    } catch (_) {
      return;
    }
    renderLive();
  });
  $('tb-toggle').addEventListener('click', async () => {
    let v;
    try {
      v = await call('toggle_win_taskbar');
    } catch (_) {
      return; // shown
    }
    if (typeof v !== 'boolean') return;
    S.config.hideTaskbar = v;
    renderSettings();
    toast(v ? tr('Barra de Windows oculta') : tr('Barra de Windows visible'));
  });
  $('quit-app').addEventListener('click', openQuit);
  $('quit-cancel').addEventListener('click', closeQuit);
  $('quit-modal').addEventListener('click', (e) => {
    if (e.target === e.currentTarget) closeQuit();
  });
  $('quit-ok').addEventListener('click', () => call('app_quit').catch(() => {}));

  $('q').addEventListener('input', (e) => {
    S.q = e.target.value;
    renderGrid();
  });
  $('import').addEventListener('click', () => importFrom('pick_files', { folder: false }));
  $('import-scene').addEventListener('click', () => importFrom('pick_files', { folder: true }));
  $('filters').addEventListener('click', (e) => {
    const b = e.target.closest('.chip');
    if (!b) return;
    S.filter = b.dataset.filter;
    for (const c of $('filters').querySelectorAll('.chip')) c.classList.toggle('active', c === b);
    renderGrid();
  });
  $('target').addEventListener('click', (e) => {
    const b = e.target.closest('.chip');
    if (!b) return;
    S.target = Number(b.dataset.target);
    renderTarget();
    renderHero();
    renderGrid();
  });
  const grid = $('grid');
  grid.addEventListener('click', onGridClick);
  grid.addEventListener('dblclick', (e) => {
    if (e.target.closest('button')) return;
    const card = e.target.closest('.card');
    const item = card && itemById(card.dataset.id);
    if (item) openPreview(item);
  });
  $('pv-close').addEventListener('click', closePreview);
  $('pv-set').addEventListener('click', () => {
    const item = previewItem;
    closePreview();
    if (item) setWallpaper(item.id);
  });
  $('upd-btn').addEventListener('click', onUpdateClick);
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    if (!$('preview').hidden) closePreview();
    else if (!$('quit-modal').hidden) closeQuit();
  });
}

function takeState(st) {
  S.library = normItems(st.library);
  S.config = normConfig(st.config);
  S.monitors = normMonitors(st.monitors);
  S.statuses = normStatuses(st.statuses);
  S.platform = str(st.platform);
}

async function start() {
  const hiddenClass = () => document.documentElement.classList.toggle('page-hidden', document.hidden === true);
  document.addEventListener('visibilitychange', hiddenClass);
  hiddenClass();
  I18N.apply(document.body);
  wireFrame();
  wireSettings();
  renderAll();
  subscribe();
  invoke('update_last').then((u) => {
    if (isObj(u) && !isObj(upd)) upd = u;
    renderUpdate();
  }, () => {});

  // Without an answer the page still works on what the events bring, and says what is missing.
  const slow = setTimeout(() => {
    toast(tr('{cmd} no responde. Vuelve a intentarlo.', { cmd: 'get_state' }), true);
    becomeReady();
  }, 8000);
  let st = null;
  try {
    st = await invoke('get_state');
    if (!isObj(st)) throw new Error('get_state: ' + (st === undefined ? 'undefined' : JSON.stringify(st)));
  } catch (e) {
    st = null;
    toast(tr('No pude leer el estado de Tidemark: {e}', { e: errText(e) }), true);
  }
  clearTimeout(slow);
  if (st) {
    takeState(st);
    const prim = S.monitors.find((m) => m.primary);
    S.target = prim ? prim.index : 0;
  }
  becomeReady();
  renderAll();
  if (st) backgroundPictures();
}

let readyOnce = false;
function becomeReady() {
  document.body.classList.toggle('on-windows', S.platform === 'windows');
  S.ready = true;
  renderAll();
  for (const [name, payload] of early.splice(0)) onEvent(name, payload);
  if (readyOnce) return;
  readyOnce = true;
  if (window.Tour && typeof Tour.maybeFirstRun === 'function') Tour.maybeFirstRun();
}

// Language change: the fixed texts are already translated; read the state again and redraw.
I18N.onchange = async () => {
  if (window.Tour && typeof Tour.relang === 'function') Tour.relang();
  try {
    const st = await invoke('get_state');
    if (isObj(st)) {
      S.library = normItems(st.library);
      S.config = normConfig(st.config);
    }
  } catch (_) {
    /* keep what the page has */
  }
  pinsDrawn = null;
  dockNames = null;
  renderAll();
};

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
