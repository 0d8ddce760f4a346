// The settings window under bad input: odd snapshots, early events, failing and silent commands,
// hostile names, and the one-at-a-time configuration saving.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, notices } from './support/harness.mjs';
import { baseState, defaultConfig, item } from './support/fixtures.mjs';

let h;
before(async () => (h = await launch()));
after(async () => h && h.close());
afterEach(async () => h && h.closePages());

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

test('one set_config at a time: a change made meanwhile is merged into the next call', async () => {
  const page = await h.open({ answers: { set_config: { hold: true } } });
  await page.click('.nav-btn[data-view="settings"]');
  await page.click('#s-rotate');
  await page.click('#s-shuffle');
  await page.click('#s-fps [data-n="60"]');
  assert.equal((await page.tm.heldArgs('set_config')).length, 1, 'only one call in flight');
  // The switches show what the user asked for while the call runs.
  assert.deepEqual([await page.isChecked('#s-rotate'), await page.isChecked('#s-shuffle')], [true, false]);

  // The back end answers the first call with its stored configuration (clamped etc.).
  const first = (await page.tm.heldArgs('set_config'))[0].config;
  assert.deepEqual([first.rotateEnabled, first.rotateShuffle, first.sceneFps], [true, true, 30]);
  await page.tm.release('set_config', { ...first, rotateMinutes: 45 });
  await page.waitForFunction(() => window.__tm.heldCount('set_config') === 1);
  const second = (await page.tm.heldArgs('set_config'))[0].config;
  assert.deepEqual([second.rotateEnabled, second.rotateShuffle, second.sceneFps, second.rotateMinutes], [true, false, 60, 45]);
  await page.tm.releaseEcho('set_config', 'config');
  await page.waitForFunction(() => S.config.sceneFps === 60);
  assert.equal(await page.evaluate(() => S.config.rotateEnabled && !S.config.rotateShuffle), true);
  assert.equal((await page.tm.calls('set_config')).length, 2);
});

test('a failed first call does not lose the change queued behind it', async () => {
  const page = await h.open({ answers: { set_config: { hold: true } } });
  await page.click('.nav-btn[data-view="settings"]');
  await page.click('#s-rotate');
  await page.click('#s-autostart');
  await page.tm.refuse('set_config', 'No pude escribir config.json');
  await page.waitForFunction(() => window.__tm.heldCount('set_config') === 1);
  const second = (await page.tm.heldArgs('set_config'))[0].config;
  assert.deepEqual([second.rotateEnabled, second.autostart], [false, true]);
  await page.tm.releaseEcho('set_config', 'config');
  await page.waitForFunction(() => S.config.autostart === true);
  assert.equal(await page.isChecked('#s-rotate'), false);
  assert.deepEqual(await notices(page), [['No pude escribir config.json', true]]);
});

test('a set_config that never answers is reported and does not block later changes', async () => {
  const page = await h.open({ clock: true, answers: { set_config: { hold: true } } });
  await page.click('.nav-btn[data-view="settings"]');
  await page.click('#s-rotate');
  await page.click('#s-autostart');
  await page.clock.runFor(15_100);
  await page.waitForFunction(() => window.__tm.heldCount('set_config') === 2);
  assert.deepEqual(await notices(page), [['set_config no responde. Vuelve a intentarlo.', true]]);
  const [first, second] = (await page.tm.heldArgs('set_config')).map((a) => a.config);
  assert.deepEqual([first.rotateEnabled, first.autostart, second.rotateEnabled, second.autostart], [true, false, false, true]);
  // The second call answers first; the late answer of the silent first call is older and must not win.
  await page.tm.releaseEcho('set_config', 'config', true);
  await page.waitForFunction(() => S.config.autostart === true);
  await page.tm.releaseEcho('set_config', 'config');
  await page.evaluate(() => Promise.resolve());
  assert.equal(await page.evaluate(() => S.config.autostart), true);
  assert.equal(await page.isChecked('#s-autostart'), true);
});

// Snapshots with missing or odd members: the page draws what it can, navigation keeps working,
// no script error.
const ODD_SNAPSHOTS = [
  ['empty object', {}],
  ['members of the wrong type', { library: 'x', config: [], monitors: {}, statuses: 7, platform: 3 }],
  ['items without id, nulls and odd fields', {
    library: [null, { name: 'sin id' }, { id: 'w1', name: 5, kind: 'hologram', added: 'ayer', size: -1, accent: 'url(https://x)' }, item('w2', 'Bien', 'image')],
    config: { assignments: { 0: 'w1', 1: 7 }, volume: 'alto', favorites: [1, 'w2'], sound: null },
    monitors: [null, { index: 'a' }, { index: 0, name: 'P', w: 100, h: 50, primary: true }],
    statuses: [null, { reason: 3 }],
    platform: 'macos',
  }],
  ['null', null],
  ['a text', 'estado'],
];

for (const [name, snapshot] of ODD_SNAPSHOTS) {
  test(`an odd state snapshot leaves the page usable: ${name}`, async () => {
    const page = await h.open({ state: snapshot });
    for (const view of ['screens', 'isla', 'settings', 'library']) {
      await page.click(`.nav-btn[data-view="${view}"]`);
      assert.equal(await page.$eval('.main > .view.active', (v) => v.id), 'view-' + view);
    }
    await page.click('.nav-btn[data-view="settings"]');
    await page.click('#s-rotate');
    await page.waitForFunction(() => window.__tm.callsOf('set_config').length === 1);
    const sent = (await page.tm.calls('set_config'))[0].config;
    // a member of the wrong type is never sent back (the back end would refuse the whole call)
    assert.ok(sent.volume === undefined || typeof sent.volume === 'number');
    assert.ok(sent.sound === undefined || typeof sent.sound === 'boolean');
    assert.ok(sent.favorites === undefined || sent.favorites.every((f) => typeof f === 'string'));
    assert.equal(sent.rotateEnabled, true);
    assert.deepEqual(page.errors, []);
  });
}

test('a snapshot that is not an object says what failed', async () => {
  const page = await h.open({ state: null });
  assert.match((await notices(page))[0][0], /^No pude leer el estado de Tidemark: /);
});

test('an odd item still shows, as text, without its unsafe accent', async () => {
  const snap = ODD_SNAPSHOTS[2][1];
  const page = await h.open({ state: snap });
  assert.deepEqual(await page.$$eval('#grid .card', (c) => c.map((x) => x.dataset.id)).then((ids) => ids.sort()), ['w1', 'w2']);
  const bg = await page.$eval('#grid .card[data-id="w1"] .ph', (p) => p.style.background);
  assert.doesNotMatch(bg, /url/);
});

test('events that arrive before get_state answers are applied after it', async () => {
  const page = await h.open({ answers: { get_state: { hold: true } }, waitReady: false });
  await page.waitForFunction(() => window.__tm.heldCount('get_state') === 1 && window.__tm.listeners().includes('farrow:status'));
  await page.tm.emit('farrow:status', [{ playing: false, reason: 'paused', visible: 100 }]);
  await page.tm.emit('farrow:config', { ...defaultConfig(), assignments: { 0: 'w0a2' }, pausedAll: true });
  await page.tm.emit('farrow:toast', 'Algo pasó');
  await page.tm.emit('farrow:goto', 'screens');
  assert.equal(await page.$eval('.main > .view.active', (v) => v.id), 'view-screens');
  await page.tm.release('get_state', baseState());
  await page.waitForFunction(() => S.ready);
  assert.equal(await page.textContent('#live-text'), 'En pausa (manual)');
  assert.equal(await page.textContent('#pause-all'), 'Reanudar');
  assert.equal(await page.textContent('#screens .screen-item'), 'Montaña');
  assert.deepEqual((await notices(page)).map(([t]) => t), ['Algo pasó']);
  assert.deepEqual(page.errors, []);
});

test('a get_state that fails or never answers: the page says so and stays usable', async () => {
  const failed = await h.open({ answers: { get_state: { error: 'estado no disponible' } } });
  assert.deepEqual(await notices(failed), [['No pude leer el estado de Tidemark: estado no disponible', true]]);
  await failed.click('.nav-btn[data-view="isla"]');
  assert.equal(await failed.isVisible('#view-isla'), true);

  const silent = await h.open({ clock: true, answers: { get_state: { never: true } }, waitReady: false });
  await silent.clock.runFor(8_100);
  await silent.waitForFunction(() => S.ready);
  assert.deepEqual(await notices(silent), [['get_state no responde. Vuelve a intentarlo.', true]]);
  await silent.tm.emit('farrow:status', [{ playing: true, reason: 'visible', visible: 100 }]);
  assert.equal(await silent.textContent('#live-text'), 'En vivo');
  await silent.click('.nav-btn[data-view="settings"]');
  assert.equal(await silent.isVisible('#view-settings'), true);
});

test('a command that never answers is reported after 15 s, once', async () => {
  const page = await h.open({ clock: true, answers: { rotate_now: { never: true } } });
  await page.click('.nav-btn[data-view="settings"]');
  await page.click('#rotate-now');
  await page.clock.runFor(14_000);
  assert.deepEqual(await notices(page), []);
  await page.clock.runFor(1_500);
  assert.deepEqual(await notices(page), [['rotate_now no responde. Vuelve a intentarlo.', true]]);
});

test('names from users and other programs are shown as text, never as markup', async () => {
  const state = baseState({
    library: [item('wx', HOSTILE, 'video', { thumb: '/t.jpg', added: 5 }), ...baseState().library],
    config: { assignments: { 0: 'wx' } },
  });
  const page = await h.open({
    state,
    answers: {
      pick_files: { value: [item('wy', '<b onmouseover=alert(1)>x</b>', 'image')] },
      mac_clip_list: { value: [HOSTILE] },
      update_last: { value: { current: '<i>0.9</i>', available: '<img src=y onerror=window.__pwned=2>', checked: true, error: null, store: false } },
    },
  });
  assert.equal(await page.textContent('#grid .card[data-id="wx"] .name'), HOSTILE);
  assert.equal(await page.textContent('#hero .hero-title'), HOSTILE);
  await page.click('#import');
  await page.waitForFunction(() => document.querySelector('#toasts .toast'));
  assert.equal(await page.textContent('#toasts .toast'), '“<b onmouseover=alert(1)>x</b>” añadido');
  await page.dblclick('#grid .card[data-id="wx"] .meta');
  assert.equal(await page.textContent('#pv-name'), HOSTILE);
  await page.keyboard.press('Escape');
  await page.click('.nav-btn[data-view="screens"]');
  assert.equal(await page.textContent('#screens .screen-item'), HOSTILE);
  await page.tm.emit('farrow:toast', HOSTILE);
  // the update row keeps its own emphasis but shows the versions as text
  assert.equal(await page.$eval('#upd-text b', (b) => b.textContent), 'Hay una versión nueva: <img src=y onerror=window.__pwned=2>');
  // the clipboard history in the Mac view
  await page.tm.emit('farrow:config', { ...state.config, clipHistory: true });
  await page.click('.nav-btn[data-view="mac"]');
  await page.waitForFunction(() => document.querySelector('#m-cliplist .clip'));
  assert.equal(await page.textContent('#m-cliplist .clip'), HOSTILE);
  assert.equal(await page.$$eval('img[src="x"], img[src="y"], b[onmouseover]', (n) => n.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});
