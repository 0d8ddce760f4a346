// Notices, the title bar and the Mac view of the settings window.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, notices } from './support/harness.mjs';
import { baseState } from './support/fixtures.mjs';
import { wakesDuring, setHidden, endlessAnimations } from './support/wakes.mjs';

let h;
before(async () => (h = await launch()));
after(async () => h && h.close());
afterEach(async () => h && h.closePages());

test('error notices stay 7 s and other notices 3.2 s', async () => {
  const page = await h.open({ clock: true, answers: { rotate_now: { error: 'No hay otro fondo' } } });
  await page.click('.nav-btn[data-view="settings"]');
  await page.click('#rotate-now'); // error
  await page.click('#s-taskbar [data-v="off"]'); // "Barra de tareas como antes"
  await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length === 2);
  assert.deepEqual(await notices(page), [['No hay otro fondo', true], ['Barra de tareas como antes', false]]);
  await page.clock.runFor(3_150);
  assert.equal((await notices(page)).length, 2);
  await page.clock.runFor(100);
  assert.deepEqual(await notices(page), [['No hay otro fondo', true]]);
  await page.clock.runFor(3_700);
  assert.equal((await notices(page)).length, 1);
  await page.clock.runFor(100);
  assert.deepEqual(await notices(page), []);
});

test('the title bar: shown with its buttons, window operations and the restore symbol', async () => {
  const page = await h.open({ clock: true });
  assert.equal(await page.isVisible('#tbar'), true);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('has-tbar')), true);
  assert.deepEqual(await page.$$eval('.tb-btn', (b) => b.map((x) => x.title)), ['Minimizar', 'Maximizar', 'Cerrar']);
  assert.equal(await page.getAttribute('#tbar', 'data-tidemark-drag-region'), '');
  await page.click('#tbMin');
  await page.click('#tbMax');
  await page.clock.runFor(130);
  await page.waitForFunction(() => document.documentElement.classList.contains('is-max'));
  assert.equal(await page.getAttribute('#tbMax', 'title'), 'Restaurar');
  assert.equal(await page.$$eval('#tbMax svg rect', (r) => r.length), 1);
  assert.equal(await page.$$eval('#tbMax svg path', (r) => r.length), 1);
  await page.click('#tbClose');
  const ops = (await page.tm.allCalls()).filter((c) => c.startsWith('window.') && c !== 'window.isMaximized');
  assert.deepEqual(ops, ['window.minimize', 'window.toggleMaximize', 'window.close']);
});

test('the title bar repaints after a resize reported by the window', async () => {
  const page = await h.open();
  await page.evaluate(() => window.__tm.set('noop', {}));
  const before = (await page.tm.calls('window.isMaximized')).length;
  await page.evaluate(() => window.__tm.resize({ width: 800, height: 600 }));
  await page.waitForFunction((n) => window.__tm.callsOf('window.isMaximized').length > n, before);
});

test('without the page interface the bar stays hidden and the page still draws', async () => {
  const page = await h.open({ waitReady: false });
  const p2 = await page.context().newPage();
  await p2.goto(h.server.url + '/index.html');
  await p2.waitForFunction(() => typeof S === 'object' && S.ready);
  assert.equal(await p2.isHidden('#tbar'), true);
  assert.equal(await p2.isVisible('#view-library'), true);
});

test('Mac view: status rows from mac_info and mac_state', async () => {
  const cases = [
    [{ hasNotch: true, notchW: 185.4, notchH: 31.6, music: 'fallback', inApplications: false, macos: '13.6' },
      [['Tu Mac', 'macOS 13.6 · x86_64', ''], ['Notch', 'Sí (185 × 32)', ''], ['Música del sistema', 'Modo básico: solo Spotify y Música (el sistema no dejó leer más)', 'warn'], ['Instalación', 'No está en Aplicaciones', 'warn']]],
    [{ hasNotch: false, notchW: 0, notchH: 0, music: 'ok', inApplications: true, macos: null },
      [['Tu Mac', 'macOS ? · x86_64', ''], ['Notch', 'No tiene', ''], ['Música del sistema', 'Funciona: leo lo que suena en todo el Mac', 'good'], ['Instalación', 'En Aplicaciones', 'good']]],
  ];
  for (const [info, want] of cases) {
    const page = await h.open({ answers: { mac_info: { value: { mac: true, musicDetail: '', fromDiskImage: false, bundle: null, arch: 'x86_64', ...info } } } });
    await page.click('.nav-btn[data-view="mac"]');
    await page.waitForFunction(() => document.querySelector('#mac-status .mac-row'));
    const rows = await page.$$eval('#mac-status .mac-row', (r) => r.map((x) => [x.querySelector('.mac-k').textContent, x.querySelector('.mac-v').textContent, x.querySelector('.mac-v').classList[1] || '']));
    assert.deepEqual(rows, want);
    assert.equal(await page.isChecked('#m-dark'), true);
    assert.equal(await page.inputValue('#m-vol'), '40');
    assert.equal(await page.textContent('#m-vol-txt'), '40 %');
  }
});

test('Mac view: switches and buttons call the Mac tools', async () => {
  const page = await h.open({ answers: { mac_info: { value: { inApplications: false, music: 'off' } } } });
  await page.click('.nav-btn[data-view="mac"]');
  await page.waitForFunction(() => document.querySelector('#mac-status button'));
  const steps = [
    ['#m-awake', { action: 'awake_on', arg: null }],
    ['#m-dark', { action: 'dark_off', arg: null }],
    ['#m-icons', { action: 'icons_hide', arg: null }],
    ['#m-hidden', { action: 'hidden_show', arg: null }],
    ['#m-lock', { action: 'lock', arg: null }],
    ['#m-saver', { action: 'screensaver', arg: null }],
  ];
  for (const [sel] of steps) await page.click(sel);
  await page.$eval('#m-vol', (n) => {
    n.value = '73';
    n.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await page.waitForFunction(() => window.__tm.callsOf('mac_do').length === 7);
  assert.deepEqual(await page.tm.calls('mac_do'), [...steps.map((s) => s[1]), { action: 'volume', arg: 73 }]);
  for (const pane of ['automation', 'login', 'notifications']) await page.click(`#view-mac [data-pane="${pane}"]`);
  assert.deepEqual(await page.tm.calls('mac_open_pref'), [{ pane: 'automation' }, { pane: 'login' }, { pane: 'notifications' }]);
  await page.click('#mac-status button');
  await page.waitForFunction(() => window.__tm.callsOf('mac_install').length === 1);
  // the switches follow the back end, not the click
  await page.waitForFunction(() => document.getElementById('m-awake').checked === false);
});

test('Mac view: a failing tool shows its error and the next refresh shows the real state', async () => {
  const hint = 'Permite Tidemark en Privacidad y seguridad › Automatización';
  const page = await h.open({ answers: { mac_do: { error: hint } } });
  await page.click('.nav-btn[data-view="mac"]');
  await page.waitForFunction(() => document.querySelector('#mac-status .mac-row'));
  await page.click('#m-dark');
  await page.waitForFunction(() => document.querySelector('#toasts .toast.err'));
  assert.deepEqual(await notices(page), [[hint, true]]);
  await page.waitForFunction(() => document.getElementById('m-dark').checked === true);
});

test('Mac view: the volume slider is not moved by a refresh while it has the focus', async () => {
  const page = await h.open({ clock: true });
  await page.clock.runFor(200); // the Mac script looks for the platform every 150 ms
  await page.click('.nav-btn[data-view="mac"]');
  await page.waitForFunction(() => document.querySelector('#mac-status .mac-row'));
  await page.focus('#m-vol');
  await page.$eval('#m-vol', (n) => (n.value = '90'));
  await page.tm.set('mac_state', { value: { awake: false, dark: false, desktopIcons: true, hiddenFiles: false, volume: 10, muted: true } });
  await page.clock.runFor(3_100);
  await page.waitForFunction(() => document.getElementById('m-vol-txt').textContent === 'Silenciado');
  assert.equal(await page.inputValue('#m-vol'), '90');
});

test('Mac view: refreshes every 3 s only while chosen from the side bar', async () => {
  const page = await h.open({ clock: true });
  await page.clock.runFor(200);
  await page.click('.nav-btn[data-view="mac"]');
  await page.clock.runFor(9_100);
  const n = (await page.tm.calls('mac_state')).length;
  assert.equal(n, 4);
  await page.click('.nav-btn[data-view="library"]');
  await page.clock.runFor(9_000);
  assert.equal((await page.tm.calls('mac_state')).length, n);
});

test('a hidden settings window wakes for nothing: the Mac view and the live mark wait until it is shown', async () => {
  const page = await h.open({ clock: true, wakes: true });
  await page.clock.runFor(200);
  await page.click('.nav-btn[data-view="mac"]');
  await page.clock.runFor(40_000); // past the start-up work (the scenes' pictures)
  await page.waitForFunction(() => document.querySelector('#mac-status .mac-row'));
  // A wallpaper plays: the side bar's live mark pulses while the window is shown.
  assert.ok((await endlessAnimations(page)).some((a) => a.endsWith(': pulse')), JSON.stringify(await endlessAnimations(page)));
  await setHidden(page, true);
  const n = (await page.tm.calls('mac_state')).length;
  assert.deepEqual(await wakesDuring(page, () => page.clock.runFor(60_000)), []);
  assert.equal((await page.tm.calls('mac_state')).length, n);
  assert.deepEqual(await endlessAnimations(page), []);
  // Shown again: the view refreshes at once and then every 3 s; the mark pulses again.
  await setHidden(page, false);
  await page.waitForFunction((k) => window.__tm.callsOf('mac_state').length === k + 1, n);
  await page.clock.runFor(6_100);
  assert.equal((await page.tm.calls('mac_state')).length, n + 3);
  assert.ok((await endlessAnimations(page)).some((a) => a.endsWith(': pulse')));
});

test('a settings window hidden before its state came looks for the platform only once shown', async () => {
  const page = await h.open({ clock: true, wakes: true, waitReady: false, answers: { get_state: { hold: true } } });
  await setHidden(page, true);
  assert.deepEqual(await wakesDuring(page, () => page.clock.runFor(5_000)), []);
  await setHidden(page, false);
  await page.tm.release('get_state', baseState());
  await page.clock.runFor(200);
  await page.waitForFunction(() => document.body.classList.contains('on-mac'));
  // Found: no more looking, shown or not.
  await page.clock.runFor(200);
  const later = await wakesDuring(page, () => page.clock.runFor(2_000));
  assert.ok(!later.some((w) => w.delay === 150), JSON.stringify(later));
});

test('Mac view: clipboard history lines, copy and clear; empty and off', async () => {
  const state = baseState({ config: { clipHistory: true } });
  const page = await h.open({ state, answers: { mac_clip_list: { value: ['tercero', 'segundo', 'primero'] } } });
  await page.click('.nav-btn[data-view="mac"]');
  await page.waitForFunction(() => document.querySelectorAll('#m-cliplist .clip').length === 3);
  assert.equal(await page.isChecked('#m-clip'), true);
  await page.click('#m-cliplist .clip:nth-child(3)');
  await page.waitForFunction(() => window.__tm.callsOf('mac_clip_copy').length === 1);
  assert.deepEqual(await page.tm.calls('mac_clip_copy'), [{ i: 2 }]);
  await page.click('#m-cliplist .clip-foot button');
  await page.waitForFunction(() => window.__tm.callsOf('mac_clip_clear').length === 1);

  await page.tm.set('mac_clip_list', { value: [] });
  await page.click('.nav-btn[data-view="mac"]');
  await page.waitForFunction(() => document.querySelector('#m-cliplist .clip-empty'));
  assert.equal(await page.textContent('#m-cliplist'), 'Aún no has copiado nada');

  await page.click('#m-clip');
  await page.waitForFunction(() => window.__tm.callsOf('set_config').length === 1);
  assert.equal((await page.tm.calls('set_config'))[0].config.clipHistory, false);
  await page.waitForFunction(() => document.getElementById('m-cliplist').children.length === 0);
});

test('Mac view on another platform: nothing is set up', async () => {
  const page = await h.open({ state: baseState({ platform: 'windows' }) });
  await page.waitForTimeout(400);
  assert.equal(await page.evaluate(() => document.body.classList.contains('on-mac')), false);
  assert.deepEqual(await page.tm.calls('mac_info'), []);
});
