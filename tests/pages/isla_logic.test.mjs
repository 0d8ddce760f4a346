// Pure logic of the Island page: the size table, the spring, times, resize reports and texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const L = createRequire(import.meta.url)('../../ui/isla_logic.js');

test('size table for each geometry', () => {
  const cases = [
    [{ style: 'pill' }, { idle: [100, 26], media: [168, 28], timer: [138, 28], both: [206, 28], alert: [290, 50], W: 330 }],
    [{ style: 'notch', notchW: 150, notchH: 30, hardware: false }, { idle: [124, 30], media: [172, 30], timer: [142, 30], both: [210, 30], alert: [296, 54], W: 330 }],
    [{ style: 'notch', notchW: 185.4, notchH: 32, hardware: true, sides: true }, { idle: [301, 32], media: [317, 32], timer: [353, 32], both: [367, 32], alert: [330, 82], W: 383 }],
    [{ style: 'notch', notchW: 185, notchH: 32, hardware: true, sides: false }, { idle: [185, 32], media: [261, 32], timer: [321, 32], both: [385, 32], alert: [330, 82], W: 330 }],
    [null, { idle: [100, 26], media: [168, 28], timer: [138, 28], both: [206, 28], alert: [290, 50], W: 330 }],
    [{ style: 'notch', notchW: 'x', notchH: -3, hardware: true, sides: true }, { idle: [116, 0], media: [132, 0], timer: [168, 0], both: [182, 0], alert: [330, 50], W: 330 }],
  ];
  for (const [geo, want] of cases) assert.deepEqual(L.sizes(geo), want, JSON.stringify(geo));
  assert.equal(L.compactKind(false, false, false), 'idle');
  assert.equal(L.compactKind(true, false, true), 'both');
  assert.equal(L.compactKind(false, true, false), 'media');
  assert.equal(L.compactKind(false, false, true), 'timer');
});

test('corner radius by style and size', () => {
  assert.equal(L.radius({ style: 'pill' }, 26, false), 13);
  assert.equal(L.radius({ style: 'pill' }, 200, true), 26);
  assert.equal(L.radius({ style: 'notch', hardware: true }, 32, false), 10);
  assert.equal(L.radius({ style: 'notch' }, 30, false), 12);
  assert.equal(L.radius({ style: 'notch' }, 200, true), 22);
});

test('the spring settles on its target, slightly overshooting on the way', () => {
  const ch = [{ x: 100, v: 0 }];
  let max = 0;
  let frames = 0;
  while (!L.advance(ch, [330], 1 / 60)) {
    max = Math.max(max, ch[0].x);
    if (++frames > 600) break;
  }
  assert.equal(ch[0].x, 330);
  assert.ok(max > 330, 'a damping ratio under 1 overshoots');
  assert.ok(frames > 10 && frames < 120, String(frames));
  // A long frame (a stalled page) counts as at most 50 ms.
  const a = [{ x: 0, v: 0 }];
  const b = [{ x: 0, v: 0 }];
  L.advance(a, [100], 5);
  L.advance(b, [100], 0.05);
  assert.deepEqual(a, b);
});

test('times as m:ss or h:mm:ss', () => {
  for (const [s, want] of [[0, '0:00'], [59.9, '0:59'], [61, '1:01'], [3599, '59:59'], [3600, '1:00:00'], [3725, '1:02:05'], [-4, '0:00'], [NaN, '0:00']]) {
    assert.equal(L.fmtTime(s), want, String(s));
  }
  const m = { title: 't', playing: true, position: 10, duration: 30 };
  assert.equal(L.mediaPosition(m, 1000, 6000), 15);
  assert.equal(L.mediaPosition(m, 1000, 100000), 30);
  assert.equal(L.mediaPosition({ ...m, playing: false }, 1000, 100000), 10);
  assert.equal(L.mediaPosition({ ...m, duration: 0 }, 1000, 3000), 12);
});

test('resize reports: the union at once, the exact size 470 ms after the last change', () => {
  const sent = [];
  let now = 0;
  let timers = [];
  const sizer = L.makeSizer((w, h) => sent.push([w, h]), {
    set: (fn, ms) => { const t = { at: now + ms, fn }; timers.push(t); return t; },
    clear: (t) => { timers = timers.filter((x) => x !== t); },
  });
  const run = (ms) => {
    now += ms;
    for (const t of timers.filter((x) => x.at <= now)) { timers = timers.filter((x) => x !== t); t.fn(); }
  };
  assert.equal(sizer.change(100, 26), false);
  sizer.change(330, 180);
  run(200);
  sizer.change(290, 50);
  run(469);
  assert.deepEqual(sent, [[330, 180], [330, 180]]);
  run(1);
  assert.deepEqual(sent, [[330, 180], [330, 180], [290, 50]]);
});

test('song alerts only for a new playing title away from the pointer', () => {
  const a = { title: 'A', artist: 'X', app: 'Spotify', playing: true };
  assert.deepEqual(L.songAlert(null, a, false), { icon: 'music', title: 'A', text: 'X · Spotify', ms: 2800, important: false });
  assert.equal(L.songAlert(a, { ...a }, false), null);
  assert.equal(L.songAlert(null, a, true), null);
  assert.equal(L.songAlert(null, { ...a, playing: false }, false), null);
  assert.equal(L.songAlert(null, { ...a, artist: '' }, false).text, 'Spotify');
  assert.equal(L.cleanMedia({ title: 5 }), null);
  assert.deepEqual(L.cleanAlert({}), { icon: 'bell', title: '', text: '', ms: 3500, important: false });
  assert.equal(L.cleanAlert({ ms: -1 }).ms, 3500);
});

test('conversion texts', () => {
  const tr = (s, v) => s.replace(/\{(\w+)\}/g, (_, k) => String(v[k]));
  const one = L.finishAlert({ done: 1, total: 1, ok: 1, error: null, out: '/o.jpg' }, tr);
  assert.equal(one.title, 'Listo');
  assert.equal(one.text, 'Toca para ver dónde está');
  assert.deepEqual(one.action, { cmd: 'reveal_file', args: { path: '/o.jpg' } });
  const none = L.finishAlert({ done: 2, total: 2, ok: 0, error: null, out: null }, tr);
  assert.deepEqual([none.icon, none.title, none.text], ['file', 'No se pudo convertir', 'Error desconocido']);
  const busy = L.busyView({ done: 1, total: 3, pct: 0.5, file: '' }, 'webp', tr);
  assert.deepEqual(busy, { frac: 0.5, percent: '50%', file: 'Convirtiendo…', line: '2 de 3 · a WEBP' });
  assert.equal(L.shortHint('720p, pesa menos'), '720p');
  const w = L.wheel(4);
  assert.deepEqual(w.map((p) => [Math.round(p.x), Math.round(p.y)]), [[118, 30], [206, 118], [118, 206], [30, 118]]);
});

test('cover art inside url() cannot end the address', () => {
  assert.equal(L.cssUrl('javascript:alert(1)'), null);
  assert.equal(L.cssUrl('/etc/passwd'), null);
  assert.equal(L.cssUrl(42), null);
  assert.equal(L.cssUrl('https://i.example/a.jpg'), 'url("https://i.example/a.jpg")');
  const v = L.cssUrl('data:image/jpeg;base64,AA")\n;x\\y');
  assert.equal(v, 'url("data:image/jpeg;base64,AA\\22 \\29 \\a ;x\\5c y")');
});

test('paging turns one page beyond 45 px and then waits 420 ms', () => {
  const p = L.makePager();
  assert.equal(p.wheel(0, 30, 0, 0), 0);
  assert.equal(p.wheel(5, 20, 10, 0), 1);
  assert.equal(p.wheel(0, 100, 100, 1), 1);
  assert.equal(p.wheel(0, 100, 500, 1), 2);
  assert.equal(p.wheel(0, 100, 1000, 2), 2);
  assert.equal(p.wheel(-100, 10, 2000, 2), 1);
});
