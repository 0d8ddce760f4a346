// The Control Center and menu bar pages in headless Chromium with the stand-in interface.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, ARTIFACTS } from './support/harness.mjs';
import { wakesDuring, setHidden } from './support/wakes.mjs';

let h;
before(async () => {
  h = await launch();
});
afterEach(async () => h.closePages());
after(async () => h.close());

const ABSENT = { volume: null, muted: false, wifi: null, wifiName: null, bluetooth: null, brightness: null, battery: null };

async function openControl(status = ABSENT, answers = {}, lang = 'es', wakes = false) {
  const page = await h.open({
    page: 'control.html', waitReady: false, clock: true, viewport: { width: 380, height: 640 }, lang, wakes,
    answers: Object.assign({
      control_state: { value: status }, control_hit: { value: null }, control_focus: { value: null },
      control_action: { error: 'Windows only' }, control_set: { error: 'Windows only' },
      control_wifi_list: { error: 'Windows only' }, control_battery: { value: null }, get_state: { value: { config: {} } },
    }, answers),
  });
  await page.waitForFunction(() => document.querySelector('#pill .seg'));
  return page;
}

test('control: opens 140 ms after the pointer enters and closes 380 ms after hover ends', async () => {
  const page = await openControl();
  await page.tm.emit('control:visible', true);
  await page.hover('#pill');
  await page.clock.runFor(100);
  assert.equal(await page.evaluate(() => document.body.classList.contains('open')), false);
  await page.clock.runFor(60);
  assert.equal(await page.evaluate(() => document.body.classList.contains('open')), true);
  assert.equal(await page.textContent('#wifiSub'), 'No disponible');
  await page.tm.emit('control:hover', false);
  await page.clock.runFor(300);
  assert.equal(await page.evaluate(() => document.body.classList.contains('open')), true);
  await page.clock.runFor(100);
  assert.equal(await page.evaluate(() => document.body.classList.contains('open')), false);
  // Absent values: the switches send nothing.
  await page.evaluate(() => document.body.classList.add('open'));
  await page.click('#tWifi [data-switch]');
  await page.click('#tBt [data-switch]');
  assert.equal((await page.tm.calls('control_set')).length, 0);
});

test('control: a refresh without brightness keeps the brightness it has', async () => {
  const page = await openControl(Object.assign({}, ABSENT, { brightness: 70, wifi: true, wifiName: '<b>Net</b>' }));
  await page.tm.set('control_state', { fn: '(a) => ({ volume: 0.5, muted: false, wifi: true, wifiName: "<b>Net</b>", bluetooth: false, brightness: a.brightness ? 70 : null, battery: null })' });
  await page.tm.emit('control:visible', true);
  await page.click('#pill', { position: { x: 4, y: 14 } });
  await page.clock.runFor(500);
  await page.evaluate(() => window.__tm.emit('control:hover', true));
  assert.equal(await page.$eval('#brightCard', (c) => c.style.display), '');
  assert.equal(await page.textContent('#wifiSub'), '<b>Net</b>');
  await page.clock.runFor(30000);
  assert.equal(await page.$eval('#brightCard input', (i) => i.value), '70');
  await page.screenshot({ path: ARTIFACTS + '/control_open.png' });
});

test('control: an open password row keeps the panel open; closing takes the focus away', async () => {
  const nets = [{ ssid: 'Cafe <x>', profile: '', auth: 3, secure: true, known: false, connected: false, signal: 80 }];
  const page = await openControl(Object.assign({}, ABSENT, { wifi: true }), { control_wifi_list: { value: nets } });
  await page.tm.emit('control:visible', true);
  await page.click('#pill', { position: { x: 4, y: 14 } });
  await page.click('#tWifi [data-go]');
  await page.waitForFunction(() => document.querySelector('.item[data-net="0"]'));
  assert.equal(await page.textContent('.item[data-net="0"] .nm div'), 'Cafe <x>');
  await page.click('.item[data-net="0"]');
  await page.waitForFunction(() => document.querySelector('.pw input'));
  assert.deepEqual((await page.tm.calls('control_focus')).at(-1), { on: true });
  await page.tm.emit('control:hover', false);
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => document.body.classList.contains('open')), true);
  await page.click('#pill', { position: { x: 4, y: 14 } });
  assert.equal(await page.evaluate(() => document.body.classList.contains('open')), false);
  assert.equal(await page.$$eval('.pw', (r) => r.length), 0);
  assert.deepEqual((await page.tm.calls('control_focus')).at(-1), { on: false });
});

test('control: hit reports once per rounded change, again after visibility changes', async () => {
  const page = await openControl();
  await page.clock.runFor(3000);
  const n = (await page.tm.calls('control_hit')).length;
  assert.equal(n, 1);
  await page.tm.emit('control:visible', true);
  await page.clock.runFor(400);
  assert.equal((await page.tm.calls('control_hit')).length, 2);
  // The back end repeats the visibility every 2 s: a repeat is no change and sends nothing.
  for (let i = 0; i < 5; i++) {
    await page.tm.emit('control:visible', true);
    await page.clock.runFor(2000);
  }
  assert.equal((await page.tm.calls('control_hit')).length, 2);
  await page.tm.emit('control:visible', false);
  await page.clock.runFor(400);
  assert.equal((await page.tm.calls('control_hit')).length, 3);
  assert.equal(await page.evaluate(() => document.body.classList.contains('hidden')), true);
});

// The last area sent once no report has come for a while of real time (the panels' CSS motions run
// on the real clock, not the test's).
async function settledHit(page, name) {
  let n = -1;
  for (;;) {
    const now = (await page.tm.calls(name)).length;
    if (now === n) break;
    n = now;
    await page.waitForTimeout(700);
  }
  return (await page.tm.calls(name)).at(-1);
}

test('control: the areas go out at start and when the window moves them; at rest nothing wakes the page', async () => {
  const page = await openControl(ABSENT, {}, 'es', true);
  await page.waitForFunction(() => window.__tm.callsOf('control_hit').length === 1);
  await page.tm.emit('control:visible', true);
  await page.clock.runFor(400);
  const first = await settledHit(page, 'control_hit');
  assert.ok(first.pill[2] > 0 && first.panel === null, JSON.stringify(first));
  // A narrower window moves the pill, which keeps to the right edge: sent with no clock running.
  const n = (await page.tm.calls('control_hit')).length;
  await page.setViewportSize({ width: 300, height: 640 });
  await page.waitForFunction((k) => window.__tm.callsOf('control_hit').length > k, n);
  const moved = (await page.tm.calls('control_hit')).at(-1);
  assert.equal(Math.round(moved.pill[0]), Math.round(first.pill[0]) - 80);
  // Nothing changes for 10 s: no timer runs and nothing is sent.
  const sent = (await page.tm.calls('control_hit')).length;
  assert.deepEqual(await wakesDuring(page, () => page.clock.runFor(10_000)), []);
  assert.equal((await page.tm.calls('control_hit')).length, sent);
  // Opening the panel sends its area too.
  await page.click('#pill', { position: { x: 4, y: 14 } });
  await page.clock.runFor(300);
  await page.waitForFunction(() => (window.__tm.callsOf('control_hit').at(-1) || {}).panel);
  assert.ok((await page.tm.calls('control_hit')).at(-1).panel[3] > 100);
  assert.deepEqual(page.errors, []);
});

test('control: a hidden pill or window runs no timers; shown again, the clock is right at once', async () => {
  const page = await openControl(ABSENT, {}, 'es', true);
  const clockText = () => page.textContent('#pill [data-seg="cal"]');
  const now = () => page.evaluate(() => String(new Date().getHours()).padStart(2, '0') + ':' + String(new Date().getMinutes()).padStart(2, '0'));
  // Before the first "visible" the pill is hidden: nothing runs.
  assert.deepEqual(await wakesDuring(page, () => page.clock.runFor(5 * 60_000)), []);
  await page.tm.emit('control:visible', true);
  assert.equal(await clockText(), await now());
  await page.clock.runFor(400);
  // Shown: the clock follows each new minute, and the status is read every 30 s.
  const asked = (await page.tm.calls('control_state')).length;
  await page.clock.runFor(60_000);
  assert.equal(await clockText(), await now());
  assert.equal((await page.tm.calls('control_state')).length, asked + 2);
  for (const [hide, show] of [
    [() => setHidden(page, true), () => setHidden(page, false)],
    [() => page.tm.emit('control:visible', false), () => page.tm.emit('control:visible', true)],
  ]) {
    await hide();
    await page.clock.runFor(400); // the area sent 320 ms after the pill hides
    const before = (await page.tm.calls('control_state')).length;
    assert.deepEqual(await wakesDuring(page, () => page.clock.runFor(5 * 60_000)), []);
    assert.equal((await page.tm.calls('control_state')).length, before);
    await show();
    assert.equal(await clockText(), await now());
    // The status, not read for more than 30 s, is read at once.
    await page.clock.runFor(0);
    assert.equal((await page.tm.calls('control_state')).length, before + 1);
  }
  assert.deepEqual(page.errors, []);
});

test('control: a power confirmation goes back after 3.5 s; a Sunday month has six leading days', async () => {
  const page = await openControl();
  await page.tm.emit('control:visible', true);
  await page.click('#pill', { position: { x: 4, y: 14 } });
  await page.click('[data-action="shutdown"]');
  assert.equal(await page.textContent('[data-action="shutdown"]'), '¿Seguro?');
  await page.clock.runFor(3600);
  assert.equal(await page.textContent('[data-action="shutdown"]'), 'Apagar');
  assert.equal((await page.tm.calls('control_action')).length, 0);
  await page.evaluate(() => {
    window.__calTest = true;
  });
  await page.click('.head');
  // Walk the calendar to June 2025 (starts on a Sunday).
  const target = await page.evaluate(() => {
    const now = new Date();
    return (2025 - now.getFullYear()) * 12 + (5 - now.getMonth());
  });
  for (let i = 0; i < Math.abs(target); i++) await page.click(target < 0 ? '#calPrev' : '#calNext');
  assert.match(await page.textContent('#calTitle'), /^Junio/i);
  assert.equal(await page.$$eval('#calGrid .d', (d) => d.findIndex((x) => !x.classList.contains('out'))), 6);
});

test('control: a power button armed again after the panel closed keeps its full 3.5 s', async () => {
  const page = await openControl();
  const pill = () => page.click('#pill', { position: { x: 4, y: 14 } });
  const restart = () => page.textContent('[data-action="restart"]');
  await page.tm.emit('control:visible', true);
  await pill();
  await page.click('[data-action="restart"]');
  await page.clock.runFor(2000);
  await pill(); // closing the panel takes the mark away
  assert.equal(await restart(), 'Reiniciar');
  await pill();
  await page.click('[data-action="restart"]');
  // The first arming's time is over; the second one still holds.
  await page.clock.runFor(3000);
  assert.equal(await restart(), '¿Seguro?');
  await page.clock.runFor(600);
  assert.equal(await restart(), 'Reiniciar');
  assert.equal((await page.tm.calls('control_action')).length, 0);
  // Each button asks on its own; the second click acts and leaves the label as it was.
  await page.click('[data-action="shutdown"]');
  await page.click('[data-action="restart"]');
  assert.equal(await page.textContent('[data-action="shutdown"]'), '¿Seguro?');
  await page.click('[data-action="restart"]');
  await page.waitForFunction(() => window.__tm.callsOf('control_action').length === 1);
  assert.deepEqual(await page.tm.calls('control_action'), [{ name: 'restart' }]);
  assert.equal(await restart(), 'Reiniciar');
  assert.equal(await page.textContent('[data-action="shutdown"]'), 'Apagar');
});

test('control: on this platform every value is absent and each page says so, in the page language', async () => {
  const rows = [
    // [language, the back end's "Windows only", No disponible, the Wi-Fi note, no Bluetooth, no battery]
    ['es', 'Solo en Windows', 'No disponible', 'No pude leer las redes: Solo en Windows', 'Este equipo no tiene Bluetooth.', 'Este equipo no tiene batería.'],
    ['en', 'Windows only', 'Not available', "Couldn't read the networks: Windows only", 'This computer has no Bluetooth.', 'This computer has no battery.'],
  ];
  for (const [lang, only, absent, wifiNote, noBt, noBat] of rows) {
    const refuse = { error: only };
    const page = await openControl(ABSENT, {
      control_wifi_list: refuse, control_bt_list: refuse, control_audio_list: refuse, control_battery: refuse, control_action: refuse,
    }, lang);
    await page.waitForFunction((l) => document.documentElement.lang === l, lang);
    await page.tm.emit('control:visible', true);
    // The pill holds the clock only.
    assert.deepEqual(await page.$$eval('#pill .seg', (s) => s.map((e) => e.dataset.seg)), ['cal']);
    await page.click('#pill', { position: { x: 4, y: 14 } });
    for (const [tile, sub] of [['#tWifi', '#wifiSub'], ['#tBt', '#btSub']]) {
      assert.equal(await page.textContent(sub), absent);
      assert.equal(await page.$eval(tile, (t) => t.classList.contains('dim') && !t.classList.contains('on')), true, tile);
    }
    assert.equal(await page.$eval('#batBtn', (b) => b.style.display), 'none');
    assert.equal(await page.$eval('#brightCard', (b) => b.style.display), 'none');
    const pageText = (name) => page.$eval(`.page[data-page="${name}"] .list, .page[data-page="${name}"] #batNote`, (e) => e.textContent);
    await page.click('[data-go="wifi"]');
    await page.waitForFunction(() => document.querySelector('#wifiList .note') && !/…/.test(document.querySelector('#wifiList').textContent));
    assert.equal(await pageText('wifi'), wifiNote);
    await page.click('.page.on .back');
    await page.click('[data-go="bt"]');
    assert.equal(await pageText('bt'), noBt);
    assert.deepEqual(await page.tm.calls('control_bt_list'), []);
    await page.click('.page.on .back');
    await page.click('.card [data-go="snd"]');
    await page.waitForFunction(() => document.querySelector('#sndList .note'));
    assert.equal(await pageText('snd'), only);
    await page.click('.page.on .back');
    // The display and battery pages have no link on this platform (their card and button are
    // hidden); opened all the same, they show their notes.
    await page.evaluate(() => document.querySelector('#brightCard [data-go="disp"]').click());
    assert.equal(await page.$eval('#dispSlider', (e) => e.style.display), 'none');
    assert.equal(await page.$eval('#dispNote', (e) => e.style.display), '');
    await page.click('.page.on .back');
    await page.evaluate(() => document.querySelector('#batBtn').click());
    await page.waitForFunction(() => document.querySelector('#batBig').textContent === '—');
    assert.equal(await pageText('bat'), noBat);
    assert.deepEqual(page.errors, []);
  }
});

test('control: a switch flips at once and goes back when control_set fails', async () => {
  const status = Object.assign({}, ABSENT, { wifi: true, wifiName: 'Casa', bluetooth: false });
  const page = await openControl(status, { control_set: { hold: true } });
  await page.tm.emit('control:visible', true);
  await page.click('#pill', { position: { x: 4, y: 14 } });
  const look = () => page.evaluate(() => ({
    wifi: [document.getElementById('tWifi').classList.contains('on'), document.getElementById('wifiSub').textContent],
    bt: [document.getElementById('tBt').classList.contains('on'), document.getElementById('btSub').textContent],
  }));
  assert.deepEqual(await look(), { wifi: [true, 'Casa'], bt: [false, 'Desactivado'] });
  const asked = (await page.tm.calls('control_state')).length;
  await page.click('#tWifi [data-switch]');
  await page.click('#tBt [data-switch]');
  assert.deepEqual(await page.tm.heldArgs('control_set'), [{ what: 'wifi', value: 0 }, { what: 'bluetooth', value: 1 }]);
  assert.deepEqual(await look(), { wifi: [false, 'Desactivado'], bt: [true, 'Activado'] });
  // Both fail before the status is asked again (the clock stands still): each goes back on its own.
  await page.tm.refuse('control_set', 'Solo en Windows');
  await page.waitForFunction(() => document.getElementById('tWifi').classList.contains('on'));
  assert.deepEqual(await look(), { wifi: [true, 'Casa'], bt: [true, 'Activado'] });
  await page.tm.refuse('control_set', 'Solo en Windows');
  await page.waitForFunction(() => !document.getElementById('tBt').classList.contains('on'));
  assert.deepEqual(await look(), { wifi: [true, 'Casa'], bt: [false, 'Desactivado'] });
  assert.equal((await page.tm.calls('control_state')).length, asked, 'restored by the failure, not by a new status');
});

// The messages the page asked for (window.alert), in order.
const alerts = (page) => page.tm.calls('alert').then((a) => a.map((x) => x.text));

// [what the user presses in the open panel, the command that fails]
const CONTROL_PRESSES = [
  ['Bloquear', (p) => p.click('[data-action="lock"]'), 'control_action'],
  ['Apagar, twice', async (p) => {
    await p.click('[data-action="shutdown"]');
    await p.click('[data-action="shutdown"]');
  }, 'control_action'],
  ['Proyectar', (p) => p.click('#tCast'), 'control_action'],
  ['Notificaciones', (p) => p.click('[data-action="notifications"]'), 'control_action'],
  ['the speaker', (p) => p.click('.card .spk'), 'control_set'],
  ['the volume, by key', async (p) => {
    await p.focus('.card input[data-slider="vol"]');
    await p.keyboard.press('ArrowRight');
    await p.clock.runFor(100);
  }, 'control_set'],
];

test('control: a button whose command fails says why in a message', async () => {
  for (const [what, press, cmd] of CONTROL_PRESSES) {
    const page = await openControl(ABSENT, { [cmd]: { error: 'Solo en Windows' } });
    await page.tm.emit('control:visible', true);
    await page.click('#pill', { position: { x: 4, y: 14 } });
    await press(page);
    await page.waitForFunction(() => window.__tm.callsOf('alert').length > 0);
    assert.deepEqual(await alerts(page), ['Solo en Windows'], what);
    assert.equal((await page.tm.calls(cmd)).length, 1, what);
  }
});

test('control: a refused mute puts the speaker back; a slider says its failure once per drag', async () => {
  const page = await openControl(Object.assign({}, ABSENT, { volume: 0.5 }), { control_set: { hold: true } });
  await page.tm.emit('control:visible', true);
  await page.click('#pill', { position: { x: 4, y: 14 } });
  const speaker = () => page.$eval('.card .spk path:last-child', (p) => p.getAttribute('d'));
  const loud = await speaker();
  await page.click('.card .spk');
  assert.notEqual(await speaker(), loud);
  await page.tm.refuse('control_set', 'Solo en Windows');
  await page.waitForFunction((d) => document.querySelector('.card .spk path:last-child').getAttribute('d') === d, loud);
  assert.deepEqual(await alerts(page), ['Solo en Windows']);
  // One drag sends several volumes, every one refused: one message. The next drag may say it again.
  await page.tm.set('control_set', { error: 'Solo en Windows' });
  const drag = async () => {
    const r = await page.$eval('.card input[data-slider="vol"]', (e) => e.getBoundingClientRect().toJSON());
    const y = r.top + r.height / 2;
    await page.mouse.move(r.left + 4, y);
    await page.mouse.down();
    for (const f of [0.2, 0.4, 0.6, 0.8]) {
      await page.mouse.move(r.left + r.width * f, y);
      await page.clock.runFor(100);
    }
    await page.mouse.up();
    await page.clock.runFor(100);
  };
  const sent = (await page.tm.calls('control_set')).length;
  await drag();
  assert.ok((await page.tm.calls('control_set')).length >= sent + 3);
  await page.waitForFunction(() => window.__tm.callsOf('alert').length === 2);
  await drag();
  await page.waitForFunction(() => window.__tm.callsOf('alert').length === 3);
  assert.deepEqual(await alerts(page), ['Solo en Windows', 'Solo en Windows', 'Solo en Windows']);
});

test('control: a refused disconnection says why in its row and reads nothing again', async () => {
  const nets = [{ ssid: 'Casa', profile: 'Casa', auth: 3, secure: true, known: true, connected: true, signal: 80 }];
  const page = await openControl(Object.assign({}, ABSENT, { wifi: true }), { control_wifi_list: { value: nets }, control_wifi_disconnect: { error: 'Solo en Windows' } });
  await page.tm.emit('control:visible', true);
  await page.click('#pill', { position: { x: 4, y: 14 } });
  await page.click('#tWifi [data-go]');
  await page.waitForFunction(() => document.querySelector('.item[data-net="0"]'));
  await page.clock.runFor(3000); // the scan's own second look
  const lists = (await page.tm.calls('control_wifi_list')).length;
  await page.click('.item[data-net="0"]');
  await page.waitForFunction(() => document.querySelector('.item[data-net="0"] .sub').textContent === 'Solo en Windows');
  await page.clock.runFor(5000);
  assert.equal(await page.textContent('.item[data-net="0"] .sub'), 'Solo en Windows');
  assert.equal((await page.tm.calls('control_wifi_list')).length, lists);
});

async function openMenubar(answers = {}, wakes = false) {
  const page = await h.open({
    page: 'menubar.html', waitReady: false, clock: true, viewport: { width: 820, height: 640 }, wakes,
    answers: Object.assign({
      menubar_app: { value: { name: "O'Brien <App>", explorer: false } }, menubar_hit: { value: null },
      menubar_do: { error: 'Windows only' }, menubar_apps: { value: [] }, spot_toggle: { value: null }, get_state: { value: { config: {} } },
    }, answers),
  });
  await page.waitForFunction(() => document.getElementById('app').textContent.includes('Brien'));
  return page;
}

test('menubar: the titles unfold on hover, fold 450 ms after, and the folder menu follows explorer', async () => {
  const page = await openMenubar();
  assert.equal(await page.textContent('#app'), "O'Brien <App>");
  assert.equal(await page.$eval('.m[data-menu="go"]', (e) => e.classList.contains('hide')), true);
  await page.tm.emit('menubar:visible', true);
  await page.tm.emit('menubar:hover', true);
  assert.equal(await page.evaluate(() => document.body.classList.contains('wide')), true);
  await page.click('.t[data-menu="file"]');
  assert.equal(await page.$eval('#drop', (d) => d.classList.contains('on')), true);
  await page.hover('.t[data-menu="edit"]');
  assert.equal(await page.$eval('.t[data-menu="edit"]', (t) => t.classList.contains('open')), true);
  await page.hover('#search');
  assert.equal(await page.$eval('.t[data-menu="edit"]', (t) => t.classList.contains('open')), true);
  await page.tm.emit('menubar:hover', false);
  await page.clock.runFor(300);
  await page.tm.emit('menubar:hover', true);
  await page.clock.runFor(500);
  assert.equal(await page.evaluate(() => document.body.classList.contains('wide')), true);
  await page.tm.emit('menubar:hover', false);
  await page.clock.runFor(460);
  assert.equal(await page.evaluate(() => document.body.classList.contains('wide')), false);
  assert.equal(await page.$eval('#drop', (d) => d.classList.contains('on')), false);
  await page.tm.emit('menubar:app', { name: 'Explorer', explorer: true });
  assert.equal(await page.$eval('.m[data-menu="go"]', (e) => e.classList.contains('hide')), false);
});

test('menubar: restart needs two clicks; force quit shows its view; search toggles the launcher', async () => {
  const page = await openMenubar();
  await page.tm.emit('menubar:visible', true);
  await page.click('#logo');
  await page.click('.e[data-action="!restart"]');
  assert.equal(await page.textContent('.e[data-action="!restart"] .x'), '¿Seguro? Pulsa otra vez');
  assert.equal((await page.tm.calls('menubar_do')).length, 0);
  await page.click('.e[data-action="!restart"]');
  assert.deepEqual(await page.tm.calls('menubar_do'), [{ action: 'restart' }]);
  await page.click('#logo');
  await page.click('.e[data-action="@forcequit"]');
  await page.waitForFunction(() => document.querySelector('#drop .none'));
  assert.equal(await page.textContent('#drop .none'), 'No hay apps abiertas.');
  assert.equal(await page.$eval('#drop', (d) => d.classList.contains('on')), true);
  await page.click('#app');
  assert.equal(await page.textContent('.e[data-action="quitapp"] .x'), "Salir de O'Brien <App>");
  await page.click('#search');
  assert.equal((await page.tm.calls('spot_toggle')).length, 1);
  assert.equal(await page.$eval('#drop', (d) => d.classList.contains('on')), false);
  await page.screenshot({ path: ARTIFACTS + '/menubar.png' });
});

test('menubar: force quit confirms before ending a group', async () => {
  const page = await openMenubar({ menubar_apps: { value: [{ name: 'Editor', key: 'e', pids: [42, 43] }] }, menubar_kill: { error: 'Windows only' } });
  await page.tm.emit('menubar:visible', true);
  await page.click('#logo');
  await page.click('.e[data-action="@forcequit"]');
  await page.waitForFunction(() => document.querySelector('#drop button[data-pids]'));
  await page.click('#drop button[data-pids]');
  assert.equal((await page.tm.calls('menubar_kill')).length, 0);
  await page.click('#drop button[data-pids]');
  await page.waitForFunction(() => window.__tm.callsOf('menubar_kill').length === 1);
  assert.deepEqual(await page.tm.calls('menubar_kill'), [{ pids: [42, 43] }]);
  await page.waitForFunction(() => window.__tm.callsOf('alert').length === 1);
});

test('menubar: the areas go out at start and when the bar grows; at rest nothing wakes the page', async () => {
  const page = await openMenubar({}, true);
  await page.waitForFunction(() => window.__tm.callsOf('menubar_hit').length >= 1);
  await page.tm.emit('menubar:visible', true);
  await page.clock.runFor(400);
  const first = await settledHit(page, 'menubar_hit');
  assert.ok(first.bar[2] > 0 && first.drop === null, JSON.stringify(first));
  // A longer application name widens the bar: sent with no clock running.
  await page.tm.emit('menubar:app', { name: 'A much longer application name', explorer: false });
  await page.waitForFunction((w) => window.__tm.callsOf('menubar_hit').at(-1).bar[2] > w, first.bar[2]);
  // The titles unfolding send the bar where it comes to rest.
  await page.tm.emit('menubar:hover', true);
  await page.clock.runFor(600);
  const wide = await settledHit(page, 'menubar_hit');
  assert.equal(Math.round(wide.bar[2]), await page.$eval('#bar', (b) => b.offsetWidth));
  // Nothing changes for 10 s: no timer runs and nothing is sent.
  const sent = (await page.tm.calls('menubar_hit')).length;
  assert.deepEqual(await wakesDuring(page, () => page.clock.runFor(10_000)), []);
  assert.equal((await page.tm.calls('menubar_hit')).length, sent);
  // A menu opened sends its drop-down.
  await page.click('.t[data-menu="file"]');
  assert.ok((await page.tm.calls('menubar_hit')).at(-1).drop[3] > 50);
  assert.deepEqual(page.errors, []);
});

// [what the user presses, the command that fails]
const MENUBAR_PRESSES = [
  ['Acerca de este equipo', async (p) => {
    await p.click('#logo');
    await p.click('.e[data-action="about"]');
  }, 'menubar_do'],
  ['Apagar…, twice', async (p) => {
    await p.click('#logo');
    await p.click('.e[data-action="!shutdown"]');
    await p.click('.e[data-action="!shutdown"]');
  }, 'menubar_do'],
  ['Documentos', async (p) => {
    await p.tm.emit('menubar:app', { name: 'Explorer', explorer: true });
    await p.tm.emit('menubar:hover', true);
    await p.click('.t[data-menu="go"]');
    await p.click('.e[data-action="f_docs"]');
  }, 'menubar_do'],
  ['the search button', (p) => p.click('#search'), 'spot_toggle'],
];

test('menubar: an entry whose command fails says why in a message', async () => {
  for (const [what, press, cmd] of MENUBAR_PRESSES) {
    const page = await openMenubar({ [cmd]: { error: 'Solo en Windows' } });
    await page.tm.emit('menubar:visible', true);
    await press(page);
    await page.waitForFunction(() => window.__tm.callsOf('alert').length > 0);
    assert.deepEqual(await alerts(page), ['Solo en Windows'], what);
    assert.equal((await page.tm.calls(cmd)).length, 1, what);
  }
});

test('menubar: a force-quit list that cannot be read says so instead of "no open apps"', async () => {
  const page = await openMenubar({ menubar_apps: { error: 'sin <lista>' } });
  await page.tm.emit('menubar:visible', true);
  await page.click('#logo');
  await page.click('.e[data-action="@forcequit"]');
  await page.waitForFunction(() => document.querySelector('#drop .none'));
  assert.equal(await page.textContent('#drop .none'), 'No pude leer las apps abiertas: sin <lista>');
  assert.equal(await page.$$eval('#drop lista', (l) => l.length), 0);
});
