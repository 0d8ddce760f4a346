// The settings window: views, the state snapshot, the events that keep it current.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './support/harness.mjs';
import { baseState, item, monitor } from './support/fixtures.mjs';

let h;
before(async () => (h = await launch()));
after(async () => h && h.close());
afterEach(async () => h && h.closePages());

const visibleView = (page) => page.$eval('.main > .view.active', (v) => v.id);
const cardNames = (page) => page.$$eval('#grid .card .name', (els) => els.map((e) => e.textContent));

test('navigation buttons and "farrow:goto" switch the one visible view', async () => {
  const page = await h.open();
  assert.equal(await visibleView(page), 'view-library');
  for (const view of ['screens', 'isla', 'mac', 'settings', 'library']) {
    await page.click(`.nav-btn[data-view="${view}"]`);
    assert.equal(await visibleView(page), 'view-' + view);
    assert.deepEqual(await page.$$eval('.nav-btn.active', (b) => b.map((x) => x.dataset.view)), [view]);
  }
  await page.tm.emit('farrow:goto', 'settings');
  assert.equal(await visibleView(page), 'view-settings');
  await page.tm.emit('farrow:goto', 'nowhere');
  assert.equal(await visibleView(page), 'view-settings');
  assert.deepEqual(page.errors, []);
});

test('on macOS the Mac view is reachable and the desktop view is not; on Windows the reverse', async () => {
  const mac = await h.open();
  await mac.waitForFunction(() => document.body.classList.contains('on-mac'));
  assert.equal(await mac.isVisible('.nav-btn[data-view="mac"]'), true);
  assert.equal(await mac.isVisible('.nav-btn[data-view="dock"]'), false);

  const win = await h.open({ state: baseState({ platform: 'windows' }) });
  await win.waitForTimeout(400); // the Mac script looks for the platform every 150 ms
  assert.equal(await win.isVisible('.nav-btn[data-view="dock"]'), true);
  assert.equal(await win.isVisible('.nav-btn[data-view="mac"]'), false);
  assert.deepEqual(await win.tm.calls('mac_info'), []);
});

test('the state arrives: grid newest first, hero, chooser, displays and live indicator', async () => {
  const page = await h.open();
  const names = await cardNames(page);
  assert.deepEqual(names.slice(0, 3), ['Océano al amanecer', 'Montaña', 'Lluvia en la ciudad']);
  assert.equal(names.length, 9);
  assert.equal(await page.textContent('#hero .hero-title'), 'Océano al amanecer');
  assert.match(await page.textContent('#hero .hero-line'), /Ahora en tu escritorio · Principal · 2560×1440/);
  assert.deepEqual(await page.$$eval('#target .chip', (c) => c.map((x) => [x.textContent, x.classList.contains('active')])), [
    ['Principal · 2560×1440', true], ['Pantalla 2 · 1920×1080', false], ['Todas', false],
  ]);
  // sizes: GB with one decimal above 10^9, MB otherwise, "Incluido" for built-ins
  assert.deepEqual(await page.$$eval('#grid .card .size', (s) => s.slice(0, 4).map((x) => x.textContent)), ['1.6 GB', '3 MB', '48 MB', 'Incluido']);
  assert.equal(await page.textContent('#grid .card.current .name'), 'Océano al amanecer');
  assert.equal(await page.textContent('#live-text'), 'En vivo');
  assert.equal(await page.isHidden('#empty'), true);
  await page.click('.nav-btn[data-view="screens"]');
  assert.deepEqual(await page.$$eval('#screens .screen-item', (s) => s.map((x) => x.textContent)), ['Océano al amanecer', 'Elige un fondo en la Biblioteca']);
  assert.deepEqual(await page.$$eval('#screens .screen .state', (s) => s.map((x) => x.textContent)), ['En vivo', 'Sin fondo']);
});

test('filters and search narrow the grid; blanks and capitals in the search do not matter', async () => {
  const page = await h.open({ state: baseState({ config: { favorites: ['w0a2', 'builtin-seda'] } }) });
  const cases = [
    ['fav', '', ['Montaña', 'Seda líquida']],
    ['video', '', ['Océano al amanecer', 'Lluvia en la ciudad']],
    ['image', '', ['Montaña']],
    ['scene', '  CIUDAD ', ['Ciudad de noche']],
    ['all', ' lluvia', ['Lluvia en la ciudad']],
  ];
  for (const [filter, q, want] of cases) {
    await page.click(`#filters .chip[data-filter="${filter}"]`);
    await page.fill('#q', q);
    assert.deepEqual(await cardNames(page), want, `${filter} / "${q}"`);
  }
});

test('the chooser shows one label with one display and none without displays', async () => {
  const one = await h.open({ state: baseState({ monitors: [monitor(0, true)], statuses: [{ playing: true, reason: 'visible', visible: 100 }] }) });
  assert.equal(await one.textContent('#target'), 'Principal · 2560×1440');
  assert.equal(await one.$$eval('#target .chip', (c) => c.length), 0);
  const none = await h.open({ state: baseState({ monitors: [], statuses: [] }) });
  assert.equal(await none.textContent('#target'), '');
  assert.equal(await none.textContent('#live-text'), 'Sin fondo');
});

test('the empty hint shows only while no imported item exists', async () => {
  const page = await h.open({ state: baseState({ library: baseState().library.filter((i) => i.builtin), config: { assignments: {} } }) });
  assert.equal(await page.isVisible('#empty'), true);
  assert.equal(await page.isHidden('#hero'), true);
});

test('"farrow:status" redraws the live indicator, the displays and the hero', async () => {
  const page = await h.open();
  const table = [
    [[{ playing: false, reason: 'covered', visible: 35 }, { playing: false, reason: 'empty', visible: 100 }], 'idle', 'En pausa · tapado por ventanas'],
    [[{ playing: false, reason: 'battery', visible: 100 }, null], 'idle', 'En pausa · con batería'],
    [[{ playing: false, reason: 'empty', visible: 100 }, { playing: false, reason: 'empty', visible: 100 }], '', 'Sin fondo'],
    [[{ playing: false, reason: 'weird', visible: 100 }], 'idle', 'En pausa'],
    [[{ playing: true, reason: 'visible', visible: 100 }, { playing: false, reason: 'paused', visible: 100 }], 'on', 'En vivo'],
  ];
  for (const [statuses, look, text] of table) {
    await page.tm.emit('farrow:status', statuses);
    assert.equal(await page.textContent('#live-text'), text);
    assert.equal(await page.$eval('#live', (l) => (l.classList.contains('on') ? 'on' : l.classList.contains('idle') ? 'idle' : '')), look);
  }
  await page.tm.emit('farrow:status', [{ playing: false, reason: 'fullscreen', visible: 35 }]);
  assert.equal(await page.textContent('#hero .state'), 'En pausa · pantalla completa');
  assert.equal(await page.$eval('#screens .meter i', (i) => i.style.width), '35%');
});

test('"farrow:config" redraws the grid only when the assignments change', async () => {
  const page = await h.open();
  await page.$eval('#grid', (g) => g.firstElementChild.setAttribute('data-marker', 'old'));
  const cfg = baseState().config;
  await page.tm.emit('farrow:config', { ...cfg, sound: true });
  assert.equal(await page.$eval('#grid', (g) => g.firstElementChild.getAttribute('data-marker')), 'old');
  assert.equal(await page.isChecked('#s-sound'), true);
  await page.tm.emit('farrow:config', { ...cfg, assignments: { 0: 'w0a2' } });
  assert.equal(await page.$('#grid [data-marker]'), null);
  assert.equal(await page.textContent('#grid .card.current .name'), 'Montaña');
  assert.equal(await page.textContent('#hero .hero-title'), 'Montaña');
});

test('"farrow:optimized" replaces the item; "farrow:toast" shows an error notice', async () => {
  const page = await h.open();
  await page.tm.emit('farrow:optimized', item('w0a3', 'Lluvia (ligero)', 'video', { size: 12_000_000, added: 1700000100 }));
  assert.ok((await cardNames(page)).includes('Lluvia (ligero)'));
  await page.tm.emit('farrow:toast', 'No hay espacio');
  assert.deepEqual(await page.$$eval('#toasts .toast.err', (t) => t.map((x) => x.textContent)).then((t) => t.filter((x) => x === 'No hay espacio')), ['No hay espacio']);
});

test('a video card plays its video on hover and removes it on leave', async () => {
  const page = await h.open();
  const card = '#grid .card[data-id="w0a1"]';
  await page.hover(card);
  assert.match(await page.$eval(card + ' video', (v) => v.src), /\/files\/%2Fdata%2Flibrary%2Fw0a1\.mp4$/);
  assert.equal(await page.$eval(card + ' video', (v) => v.muted && v.loop), true);
  await page.hover('h1');
  assert.equal(await page.$(card + ' video'), null);
});
