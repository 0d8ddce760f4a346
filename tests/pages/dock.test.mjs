// The Dock page in headless Chromium with the stand-in page interface: layout, menus, drags,
// drops, the solid area and idle behaviour; and its pure logic under node.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { launch, ARTIFACTS } from './support/harness.mjs';
import { wakesDuring, setHidden, endlessAnimations } from './support/wakes.mjs';
import fs from 'node:fs';
import path from 'node:path';

const require = createRequire(import.meta.url);
const L = require('../../ui/dock_layout.js');

const fixed = (key, name, kind, running = false) => ({ key, name, kind, pinned: true, fixed: true, running, active: false });
const pin = (key, kind = 'app') => ({ key, name: key, kind, pinned: true, fixed: false, running: false, active: false });

function dockState(pins = [], over = {}) {
  return {
    items: [fixed('::start', 'Inicio', 'start'), fixed('::search', 'Buscar', 'search'), fixed('::tidemark', 'Tidemark', 'tidemark', true),
      ...pins, fixed('sep', '', 'sep'), fixed('trash:///', 'trash:///', 'trash')],
    size: 52, magnify: true, mac: true, glassIcons: false, autohide: 'smart', position: 'bottom',
    magLevel: 1.8, tint: 'auto', tintColor: '', ...over,
  };
}

let h;
before(async () => {
  h = await launch();
});
after(async () => {
  await h?.close();
});
afterEach(async () => {
  await h.closePages();
});

async function openDock(state, opts = {}) {
  const page = await h.open({
    page: 'dock.html',
    waitReady: false,
    viewport: opts.viewport || { width: 1200, height: 380 },
    clock: opts.clock,
    wakes: opts.wakes,
    answers: Object.assign({
      dock_state: { value: state },
      dock_icon: { error: 'sin icono' },
      dock_hit: { value: null },
      dock_click: { value: false },
      dock_menu: { value: null },
      dock_drop: { value: null },
      dock_reorder: { value: null },
      get_state: { value: { config: { glass: true, glassLevel: 0.8 } } },
    }, opts.answers || {}),
  });
  await page.waitForFunction(() => window.__dock && window.__dock.ready === true);
  return page;
}

const visible = async (page) => {
  await page.tm.emit('dock:visible', true);
  await page.waitForTimeout(450);
};
const itemBox = (page, key) => page.$eval(`.item[data-key="${key}"]`, (el) => {
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };
});

test('layout: 30 pins on a narrow display keep icons of at least 20 px inside the window', async () => {
  const pins = Array.from({ length: 30 }, (_, i) => pin('/Apps/App' + i + '.app', 'folder'));
  const page = await openDock(dockState(pins), { viewport: { width: 1280, height: 380 } });
  const sizes = await page.$$eval('.item', (els) => els.map((e) => e.getBoundingClientRect().width));
  assert.equal(sizes.length, 34);
  for (const s of sizes) assert.ok(s >= 20 && s < 52, `icon ${s}`);
  const row = await page.$eval('#row', (e) => e.getBoundingClientRect().toJSON());
  assert.ok(row.left >= 0 && row.right <= 1280, JSON.stringify(row));
  // Narrower still, the icons stop at 20 pixels.
  assert.equal(L.iconSize(dockState(pins), 700, dockState(pins).items), 20);
  assert.deepEqual(page.errors, []);
});

test('start-up reports the area once as if visible; a left Dock reports from x = 0', async () => {
  let page = await openDock(dockState());
  let hits = await page.tm.calls('dock_hit');
  assert.equal(hits.length, 1);
  assert.ok(hits[0].w > 0 && hits[0].h > 0);
  await page.close();
  page = await openDock(dockState([], { position: 'left' }), { viewport: { width: 380, height: 900 } });
  await visible(page);
  hits = await page.tm.calls('dock_hit');
  assert.ok(hits.length >= 1);
  for (const hit of hits) assert.equal(hit.x, 0);
  assert.ok(await page.$eval('html', (e) => e.classList.contains('left') && e.classList.contains('glass')));
});

test('a right click on empty shelf space offers only auto-hide and settings', async () => {
  const page = await openDock(dockState());
  await visible(page);
  await page.mouse.click(20, 20, { button: 'right' });
  const labels = await page.$$eval('#menu button', (bs) => bs.map((b) => b.dataset.action));
  assert.deepEqual(labels, ['autohide', 'settings']);
  assert.equal(await page.$eval('#menu button', (b) => b.textContent), 'Desactivar ocultación automática');
  await page.click('#menu button[data-action="settings"]');
  assert.deepEqual(await page.tm.calls('dock_menu'), [{ key: '', action: 'settings' }]);
  assert.equal(await page.$eval('#menu', (m) => m.hidden), true);
});

test("the program's own item offers Abrir and Salir while running; Abrir clicks", async () => {
  const page = await openDock(dockState([pin('/Apps/Mail.app', 'folder')]));
  await visible(page);
  const t = await itemBox(page, '::tidemark');
  await page.mouse.click(t.x, t.y, { button: 'right' });
  const actions = await page.$$eval('#menu button', (bs) => bs.map((b) => b.dataset.action));
  assert.deepEqual(actions, ['open', 'close', 'autohide', 'settings']);
  assert.equal(await page.$eval('#menu .title', (e) => e.textContent), 'Tidemark');
  await page.click('#menu button[data-action="open"]');
  assert.deepEqual(await page.tm.calls('dock_click'), [{ key: '::tidemark' }]);
  const m = await itemBox(page, '/Apps/Mail.app');
  await page.mouse.click(m.x, m.y, { button: 'right' });
  assert.deepEqual(await page.$$eval('#menu button', (bs) => bs.map((b) => b.dataset.action)), ['open', 'unpin', 'autohide', 'settings']);
});

test('fixed items never move: dragging Start is a click; a pin dragged far away is unpinned', async () => {
  const page = await openDock(dockState([pin('/a'), pin('/b')]));
  await visible(page);
  const s = await itemBox(page, '::start');
  await page.mouse.move(s.x, s.y);
  await page.mouse.down();
  await page.mouse.move(s.x + 150, s.y - 150, { steps: 5 });
  assert.equal(await page.$eval('.item[data-key="::start"]', (e) => e.style.transform), '');
  await page.mouse.up();
  assert.deepEqual(await page.tm.calls('dock_click'), [{ key: '::start' }]);
  assert.deepEqual(await page.tm.calls('dock_reorder'), []);

  const a = await itemBox(page, '/a');
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(a.x, a.y - 120, { steps: 6 });
  await page.mouse.up();
  assert.deepEqual(await page.tm.calls('dock_menu'), [{ key: '/a', action: 'unpin' }]);

  const b = await itemBox(page, '/b');
  const a2 = await itemBox(page, '/a');
  await page.mouse.move(b.x, b.y);
  await page.mouse.down();
  await page.mouse.move(a2.x - a2.w, b.y, { steps: 6 });
  await page.mouse.up();
  assert.deepEqual(await page.tm.calls('dock_reorder'), [{ keys: ['/b', '/a'] }]);
});

test('drops: empty space pins, the program item converts, labels name the target', async () => {
  const page = await openDock(dockState([pin('/Apps/Editor')]));
  await visible(page);
  const t = await itemBox(page, '::tidemark');
  const e = await itemBox(page, '/Apps/Editor');
  await page.tm.drag({ type: 'enter', paths: ['/tmp/a.png'], position: { x: 5, y: 300 } });
  assert.equal(await page.$eval('#droplabel', (l) => l.textContent), 'Suelta para añadir al Dock');
  await page.tm.drag({ type: 'over', position: { x: e.x, y: e.y } });
  assert.equal(await page.$eval('#droplabel', (l) => l.textContent), 'Abrir con /Apps/Editor');
  await page.tm.drag({ type: 'over', position: { x: t.x, y: t.y } });
  assert.equal(await page.$eval('#droplabel', (l) => l.textContent), 'Convertir con Tidemark');
  assert.ok(await page.$eval('.item[data-key="::tidemark"]', (el) => el.classList.contains('target')));
  await page.tm.drag({ type: 'drop', paths: ['/tmp/a.png'], position: { x: t.x, y: t.y } });
  await page.tm.drag({ type: 'drop', paths: ['/tmp/b.png', 7], position: { x: 5, y: 300 } });
  await page.tm.drag({ type: 'drop', position: { x: 5, y: 300 } });
  assert.deepEqual(await page.tm.calls('dock_drop'), [
    { paths: ['/tmp/a.png'], target: '::tidemark' },
    { paths: ['/tmp/b.png'], target: null },
    { paths: [], target: null },
  ]);
  assert.equal(await page.$eval('#droplabel', (l) => l.hidden), true);
});

// [what the user does with the pins /a and /b, the command that fails]
const DOCK_PRESSES = [
  ['a click on a pin', async (p) => {
    const a = await itemBox(p, '/a');
    await p.mouse.click(a.x, a.y);
  }, 'dock_click'],
  ['"Abrir" in its menu', async (p) => {
    const a = await itemBox(p, '/a');
    await p.mouse.click(a.x, a.y, { button: 'right' });
    await p.click('#menu button[data-action="open"]');
  }, 'dock_click'],
  ['"Quitar del Dock" in its menu', async (p) => {
    const a = await itemBox(p, '/a');
    await p.mouse.click(a.x, a.y, { button: 'right' });
    await p.click('#menu button[data-action="unpin"]');
  }, 'dock_menu'],
  ['a pin dragged away', async (p) => {
    const a = await itemBox(p, '/a');
    await p.mouse.move(a.x, a.y);
    await p.mouse.down();
    await p.mouse.move(a.x, a.y - 120, { steps: 6 });
    await p.mouse.up();
  }, 'dock_menu'],
  ['a pin moved along', async (p) => {
    const a = await itemBox(p, '/a');
    const b = await itemBox(p, '/b');
    await p.mouse.move(b.x, b.y);
    await p.mouse.down();
    await p.mouse.move(a.x - a.w, b.y, { steps: 6 });
    await p.mouse.up();
  }, 'dock_reorder'],
  ['files dropped', (p) => p.tm.drag({ type: 'drop', paths: ['/tmp/a.png'], position: { x: 5, y: 300 } }), 'dock_drop'],
];

test('a click, menu entry, drag or drop whose command fails says why in a message', async () => {
  for (const [what, press, cmd] of DOCK_PRESSES) {
    const page = await openDock(dockState([pin('/a', 'folder'), pin('/b', 'folder')]), { answers: { [cmd]: { error: 'El Dock solo está en Windows' } } });
    await visible(page);
    await press(page);
    await page.waitForFunction(() => window.__tm.callsOf('alert').length > 0);
    assert.deepEqual(await page.tm.calls('alert'), [{ text: 'El Dock solo está en Windows' }], what);
    assert.equal((await page.tm.calls(cmd)).length, 1, what);
    assert.deepEqual(page.errors, []);
  }
});

test('icons: failures draw the fallback, Start and search never ask, names stay text', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const page = await openDock(dockState([pin(evil), pin('/ok')]), {
    answers: { dock_icon: { fn: "(a) => a.key === '/ok' ? 'data:image/png;base64,iVBORw0KGgo=' : Promise.reject('sin icono')" } },
  });
  await page.waitForTimeout(100);
  const asked = (await page.tm.calls('dock_icon')).map((c) => c.key);
  assert.ok(!asked.includes('::start') && !asked.includes('::search'));
  assert.ok(asked.includes('::tidemark') && asked.includes('trash:///'));
  assert.ok((await page.tm.calls('dock_icon')).every((c) => c.mac === true));
  assert.equal(await page.$eval('.item[data-key="/ok"] img', (i) => i.src.slice(0, 22)), 'data:image/png;base64,');
  assert.equal(await page.$$eval('.item[data-key="::tidemark"] svg', (s) => s.length), 1);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$eval(`.item[data-key="${evil.replace(/"/g, '\\"')}"] .tip`, (t) => t.textContent), evil);
});

test('a key listed twice is drawn once and its icon asked for once, however often the Dock redraws', async () => {
  const state = dockState([pin('/a'), pin('/b'), pin('/a')]);
  const page = await openDock(state);
  await page.waitForFunction(() => window.__tm.callsOf('dock_icon').some((c) => c.key === '/b'));
  for (let i = 0; i < 3; i++) await page.tm.emit('dock:state', state);
  assert.equal(await page.$$eval('.item[data-key="/a"]', (e) => e.length), 1);
  assert.deepEqual(await page.$$eval('#row > div', (e) => e.map((d) => d.dataset.key || d.className)),
    ['::start', '::search', '::tidemark', '/a', '/b', 'sep', 'trash:///']);
  assert.equal((await page.tm.calls('dock_icon')).filter((c) => c.key === '/a').length, 1);
});

test('idle: no animation frames once settled; hover magnifies and shrinks back', async () => {
  const page = await openDock(dockState([pin('/a'), pin('/b')]));
  await visible(page);
  const a = await itemBox(page, '/a');
  await page.mouse.move(a.x, a.y);
  await page.waitForTimeout(400);
  const big = await itemBox(page, '/a');
  assert.ok(big.w > 52 * 1.6, `magnified ${big.w}`);
  await page.tm.emit('dock:hover', false);
  await page.waitForTimeout(400);
  assert.equal((await itemBox(page, '/a')).w, 52);
  // Leaving the page shrinks the icons back as well.
  await page.mouse.move(a.x, a.y);
  await page.waitForTimeout(300);
  await page.evaluate(() => document.documentElement.dispatchEvent(new MouseEvent('mouseleave')));
  await page.waitForTimeout(400);
  assert.equal((await itemBox(page, '/a')).w, 52);
  const f0 = await page.evaluate(() => window.__dock.frames);
  await page.waitForTimeout(1200);
  assert.equal(await page.evaluate(() => window.__dock.frames), f0);
  const hits = await page.tm.calls('dock_hit');
  // Never once per frame (some 180 frames of movement above); a busy machine adds a few reports.
  assert.ok(hits.length < 40, `reports ${hits.length}`);
  // The back end's 2-second reminder of the same visibility sends nothing new.
  for (let i = 0; i < 3; i++) await page.tm.emit('dock:visible', true);
  await page.waitForTimeout(500);
  assert.equal((await page.tm.calls('dock_hit')).length, hits.length);
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.mouse.move(a.x, a.y);
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(ARTIFACTS, 'dock-page.png') });
});

test('the area goes out at start, when it changes and on a resize; at rest or hidden nothing wakes the page', async () => {
  const page = await openDock(dockState([pin('/a')]), { clock: true, wakes: true });
  const hits = () => page.tm.calls('dock_hit');
  assert.equal((await hits()).length, 1);
  const first = (await hits())[0];
  await page.tm.emit('dock:visible', true);
  await page.clock.runFor(400);
  assert.equal((await hits()).length, 2);
  // Two more pins widen the shelf.
  await page.tm.emit('dock:state', dockState([pin('/a'), pin('/b'), pin('/c')]));
  await page.clock.runFor(1000);
  const wider = (await hits()).at(-1);
  assert.ok(wider.w > first.w + 100, `${first.w} -> ${wider.w}`);
  // A narrower window moves the centred shelf.
  await page.setViewportSize({ width: 1000, height: 380 });
  await page.waitForFunction((x) => window.__tm.callsOf('dock_hit').at(-1).x < x - 50, wider.x);
  await page.clock.runFor(1000);
  await page.waitForFunction(() => document.getAnimations().length === 0); // the slide, on the real clock
  // Nothing changes for 10 s: no timer or frame runs and nothing is sent, shown or hidden.
  const sent = (await hits()).length;
  assert.deepEqual(await wakesDuring(page, () => page.clock.runFor(10_000)), []);
  await setHidden(page, true);
  assert.deepEqual(await wakesDuring(page, () => page.clock.runFor(10_000)), []);
  assert.deepEqual(await endlessAnimations(page), []);
  await setHidden(page, false);
  await page.clock.runFor(100);
  assert.equal((await hits()).length, sent + 1, 'the window shown again sends its area once');
  const round = (r) => [r.x, r.y, r.w, r.h].map(Math.round);
  assert.deepEqual(round((await hits()).at(-1)), round((await hits()).at(-2)));
  assert.deepEqual(page.errors, []);
});

test('a hidden Dock still tells where its shelf will be: after a resize and after a new state', async () => {
  // The window made 800 wide and then placed across a 1280-wide display, all while hidden (an
  // auto-hiding Dock): the back end must learn the shelf's new place, or the pointer at the edge
  // under the shelf brings nothing out.
  const page = await openDock(dockState([pin('/a')], { autohide: 'always' }), { viewport: { width: 800, height: 380 } });
  const last = async () => (await page.tm.calls('dock_hit')).at(-1);
  const narrow = await last();
  assert.ok(Math.abs(narrow.x + narrow.w / 2 - 400) < 2, JSON.stringify(narrow));
  await page.setViewportSize({ width: 1280, height: 380 });
  await page.waitForFunction(() => {
    const h = window.__tm.callsOf('dock_hit').at(-1);
    return Math.abs(h.x + h.w / 2 - 640) < 2;
  });
  // More pins while hidden widen the area the back end knows.
  const before = await last();
  await page.tm.emit('dock:state', dockState([pin('/a'), pin('/b'), pin('/c')], { autohide: 'always' }));
  await page.waitForFunction((w) => window.__tm.callsOf('dock_hit').at(-1).w > w + 100, before.w);
  assert.equal(await page.$eval('#dock', (e) => e.classList.contains('shown')), false);
  assert.deepEqual(page.errors, []);
});

test('pure logic: magnification curve, menu entries, drop targets, reorder', () => {
  const st = dockState();
  assert.equal(L.maxMagnification(st, 52), 1.8);
  assert.equal(L.maxMagnification({ ...st, magnify: false }, 52), 1);
  assert.equal(L.maxMagnification({ ...st, magLevel: 2.4 }, 96), 160 / 96);
  const t = (d) => L.targetMagnification({ sep: false, pointer: 100 + d, hovering: true, dragging: false, M: 1.8, size: 52, centre: 100 });
  assert.equal(t(0), 1.8);
  assert.equal(t(2.7 * 52), 1);
  assert.ok(Math.abs(t(2.7 * 26) - 1.4) < 1e-9);
  const c = L.restCentres([{ kind: 'app' }, { kind: 'sep' }, { kind: 'app' }], 52, 1000);
  const total = 58 + 13 + 58 + 16;
  assert.deepEqual(c, [(1000 - total) / 2 + 8 + 29, (1000 - total) / 2 + 8 + 58 + 6.5, (1000 - total) / 2 + 8 + 71 + 29]);
  const cur = [1, 1.5];
  assert.equal(L.smooth(cur, [1, 1.501], 0.016), false);
  assert.equal(cur[1], 1.501);
  assert.deepEqual(L.menuEntries({ key: 'C:\\x.exe', name: 'X', kind: 'app', pinned: false, fixed: false, running: true }, { autohide: 'never' })
    .map((e) => e.action || e.type), ['title', 'new', 'pin', 'reveal', 'sep', 'close', 'sep', 'autohide', 'settings']);
  assert.equal(L.dropTarget({ key: '::start', kind: 'start' }), null);
  assert.equal(L.dropTarget({ key: '/f', kind: 'folder' }), null);
  assert.deepEqual(L.dropLabel({ key: '/a', name: 'A' }), ['Abrir con {name}', { name: 'A' }]);
  const entries = [{ item: fixed('::start', '', 'start'), centre: 10 }, { item: pin('/a'), centre: 50 }, { item: pin('/b'), centre: 90 }];
  assert.deepEqual(L.reorderKeys(entries, '/a', 120), ['/b', '/a']);
  const area = L.solidArea({ position: 'bottom', row: { left: 100, top: 300, right: 500, bottom: 374 }, items: [{ rect: { left: 110, top: 250, right: 190, bottom: 368 }, mag: 1.5 }], extra: 0, menu: null, dragging: false, width: 600, height: 380 });
  assert.deepEqual(area, { x: 100, y: 220, w: 400, h: 160 });
});

test('the wall tint follows its colour, and an emptied colour goes back to the default', async () => {
  const page = await openDock(dockState([], { tint: 'wall', tintColor: '#123456' }));
  const tintColor = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--tint-color').trim());
  assert.equal(await tintColor(), '#123456');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('tint-wall')), true);
  await page.tm.emit('dock:state', dockState([], { tint: 'wall', tintColor: '#abcdef' }));
  assert.equal(await tintColor(), '#abcdef');
  await page.tm.emit('dock:state', dockState([], { tint: 'wall', tintColor: '' }));
  assert.equal(await tintColor(), '#2b3440');
});
