// Each control of the settings window calls the right command with the right arguments.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { launch, notices, noticesShown } from './support/harness.mjs';
import { baseState, item } from './support/fixtures.mjs';
import { png } from './support/images.mjs';

let h;
before(async () => (h = await launch()));
after(async () => h && h.close());
afterEach(async () => h && h.closePages());

const lastConfig = async (page) => {
  const calls = await page.tm.calls('set_config');
  return calls.length ? calls[calls.length - 1].config : null;
};

// [view, action, key, expected value]. Switches are clicked; segmented buttons are clicked;
// sliders are set and released.
const CONFIG_CONTROLS = [
  ['isla', ['click', '#s-isla'], 'isla', false],
  ['isla', ['click', '#s-islastyle [data-v="notch"]'], 'islaStyle', 'notch'],
  ['settings', ['click', '#s-battery'], 'pauseOnBattery', false],
  ['settings', ['click', '#s-sound'], 'sound', true],
  ['settings', ['click', '#s-fit [data-v="contain"]'], 'fit', 'contain'],
  ['settings', ['click', '#s-fps [data-n="60"]'], 'sceneFps', 60],
  ['settings', ['click', '#s-wallq [data-v="2160"]'], 'wallQuality', '2160'],
  ['settings', ['click', '#s-rotate'], 'rotateEnabled', true],
  ['settings', ['click', '#s-minutes [data-n="60"]'], 'rotateMinutes', 60],
  ['settings', ['click', '#s-shuffle'], 'rotateShuffle', false],
  ['settings', ['click', '#s-rotfav'], 'rotateFavorites', true],
  ['settings', ['click', '#s-autostart'], 'autostart', true],
  ['dock', ['click', '#s-dock'], 'dock', true],
  ['dock', ['range', '#s-docksize', '64'], 'dockSize', 64],
  ['dock', ['click', '#s-dockmag'], 'dockMagnify', false],
  ['dock', ['range', '#s-dockmaglvl', '2.1'], 'dockMag', 2.1],
  ['dock', ['click', '#s-dockmac'], 'dockMacIcons', false],
  ['dock', ['click', '#s-dockglass'], 'dockGlassIcons', true],
  ['dock', ['click', '#s-dockpos [data-v="left"]'], 'dockPosition', 'left'],
  ['dock', ['click', '#s-docktint [data-v="wall"]'], 'dockTint', 'wall'],
  ['dock', ['click', '#s-dockhide [data-v="always"]'], 'dockAutohide', 'always'],
  ['dock', ['click', '#s-menubar'], 'menuBar', true],
  ['dock', ['click', '#s-control'], 'controlCenter', true],
  ['dock', ['click', '#s-glass'], 'glass', true],
  ['dock', ['fill', '#s-city', '  Lyon  '], 'weatherCity', 'Lyon'],
];

async function act(page, [kind, sel, value]) {
  if (kind === 'click') return page.click(sel);
  if (kind === 'fill') {
    await page.fill(sel, value);
    return page.press(sel, 'Tab');
  }
  // a slider: set and release (the "change" event)
  return page.$eval(sel, (n, v) => {
    n.value = v;
    n.dispatchEvent(new Event('input', { bubbles: true }));
    n.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

test('every setting control sends the whole configuration with its one change', async () => {
  const state = baseState({ platform: 'windows' });
  const page = await h.open({ state });
  for (const [view, action, key, want] of CONFIG_CONTROLS) {
    await page.click(`.nav-btn[data-view="${view}"]`);
    const before = (await page.tm.calls('set_config')).length;
    const prev = await page.evaluate(() => JSON.parse(JSON.stringify(S.config)));
    await act(page, action);
    await page.waitForFunction((n) => window.__tm.callsOf('set_config').length > n, before);
    const sent = await lastConfig(page);
    assert.deepEqual(sent[key], want, key);
    assert.deepEqual({ ...sent, [key]: prev[key] }, prev, `only ${key} changes`);
    assert.equal(Object.keys(sent).length, 44);
  }
  assert.deepEqual(page.errors, []);
});

test('sliders are disabled while their switch is off', async () => {
  const page = await h.open({ state: baseState({ platform: 'windows' }) });
  assert.equal(await page.isDisabled('#s-volume'), true);
  assert.equal(await page.isDisabled('#s-glasslvl'), true);
  assert.equal(await page.isDisabled('#s-dockmaglvl'), false);
  await page.click('.nav-btn[data-view="settings"]');
  await page.click('#s-sound');
  await page.waitForFunction(() => !document.getElementById('s-volume').disabled);
  await page.click('.nav-btn[data-view="dock"]');
  await page.click('#s-dockmag');
  await page.waitForFunction(() => document.getElementById('s-dockmaglvl').disabled);
  assert.equal(await page.textContent('#s-dockmaglvl-v'), '1.8×');
});

test('a failing set_config leaves the controls on the previous configuration and says why', async () => {
  const page = await h.open({ answers: { set_config: { error: 'invalid args `config` for command `set_config`: bad' } } });
  await page.click('.nav-btn[data-view="settings"]');
  await page.click('#s-rotate');
  await page.waitForFunction(() => document.querySelector('#toasts .toast.err'));
  assert.equal(await page.isChecked('#s-rotate'), false);
  assert.deepEqual(await notices(page), [['invalid args `config` for command `set_config`: bad', true]]);
});

test('hiding the Windows taskbar saves three keys at once and warns when the Dock is off', async () => {
  const page = await h.open({ state: baseState({ platform: 'windows' }) });
  await page.click('.nav-btn[data-view="dock"]');
  await page.click('#s-hidetb');
  await page.waitForFunction(() => window.__tm.callsOf('set_config').length === 1);
  const sent = await lastConfig(page);
  assert.deepEqual([sent.hideTaskbar, sent.controlCenter, sent.dockAutohide], [true, true, 'smart']);
  assert.deepEqual(await notices(page), [['Se desactiva en cuanto enciendas el Dock', false]]);
  await page.click('#s-hidetb');
  await page.waitForFunction(() => window.__tm.callsOf('set_config').length === 2);
  assert.equal((await lastConfig(page)).hideTaskbar, false);
});

// [view, selector, command, arguments]
const COMMAND_BUTTONS = [
  ['settings', '#rotate-now', 'rotate_now', {}],
  ['settings', '#s-optimize', 'optimize_videos', {}],
  ['settings', '#tb-settings', 'taskbar_settings', {}],
  ['settings', '#s-lang [data-v="fr"]', 'set_lang', { lang: 'fr' }],
  ['settings', '#s-lang [data-v=""]', 'set_lang', { lang: '' }],
  ['settings', '#s-taskbar [data-v="dark"]', 'taskbar_set', { mode: 'dark' }],
  ['isla', '#test-alert', 'isla_alert', { icon: 'bell', title: 'Hola desde Tidemark', text: 'Así se ven los avisos en la Isla' }],
  ['isla', '#conv-pick', 'convert_pick', {}],
  ['dock', '#w-edit', 'widgets_edit', {}],
  ['dock', '#s-deskicons', 'desktop_icons', { on: true }],
  ['library', '#import', 'pick_files', { folder: false }],
  ['library', '#import-scene', 'pick_files', { folder: true }],
  ['library', '#pause-all', 'toggle_pause', {}],
  ['library', '#tb-toggle', 'toggle_win_taskbar', {}],
  ['library', '#hero .hero-acts .btn:first-child', 'rotate_now', {}],
];

test('command buttons call their command with its arguments', async () => {
  const page = await h.open({ state: baseState({ platform: 'windows' }) });
  for (const [view, sel, cmd, args] of COMMAND_BUTTONS) {
    await page.click(`.nav-btn[data-view="${view}"]`);
    const before = (await page.tm.calls(cmd)).length;
    await page.click(sel);
    await page.waitForFunction(([c, n]) => window.__tm.callsOf(c).length > n, [cmd, before]);
    const calls = await page.tm.calls(cmd);
    assert.deepEqual(calls[calls.length - 1], args, sel);
  }
});

test('answers of the side-bar and taskbar commands update the page', async () => {
  const page = await h.open();
  await page.click('#pause-all');
  await page.waitForFunction(() => document.querySelector('#pause-all').textContent === 'Reanudar');
  await page.click('#tb-toggle');
  await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === 'Barra de Windows oculta'));
  assert.equal(await page.evaluate(() => S.config.hideTaskbar), true);
  await page.click('.nav-btn[data-view="settings"]');
  await page.click('#s-taskbar [data-v="dark"]');
  await page.waitForFunction(() => document.querySelector('#s-taskbar [data-v="dark"]').classList.contains('active'));
  assert.ok((await notices(page)).some(([t]) => t === 'Barra de tareas actualizada'));
  await page.click('#s-optimize');
  assert.ok(!(await notices(page)).some(([t]) => t === 'No tienes videos propios todavía'));
  await page.tm.set('optimize_videos', { value: 0 });
  await page.click('#s-optimize');
  await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === 'No tienes videos propios todavía'));
});

test('with the Island off, "Probar" and "Elegir archivos…" only say to switch it on', async () => {
  const page = await h.open({ state: baseState({ config: { isla: false } }) });
  await page.click('.nav-btn[data-view="isla"]');
  await page.click('#test-alert');
  await page.click('#conv-pick');
  assert.deepEqual(await notices(page), [['Enciende la Isla primero', true], ['Enciende la Isla primero', true]]);
  assert.deepEqual(await page.tm.calls('isla_alert'), []);
  assert.deepEqual(await page.tm.calls('convert_pick'), []);
});

test('chosen files go to the Island; a failed or empty pick sends nothing, a failed one says why', async () => {
  const cases = [
    // [convert_pick's answer, files sent to the Island, notices]
    [{ value: ['/a.png', '/b.mov'] }, [{ paths: ['/a.png', '/b.mov'] }], []],
    [{ value: [] }, [], []], // the chooser was closed
    [{ error: 'Ya hay un diálogo abierto' }, [], [['Ya hay un diálogo abierto', true]]],
  ];
  for (const [answer, want, shown] of cases) {
    const page = await h.open({ answers: { convert_pick: answer } });
    await page.click('.nav-btn[data-view="isla"]');
    await page.click('#conv-pick');
    await page.waitForTimeout(100);
    assert.deepEqual(await page.tm.calls('isla_convert_files'), want);
    assert.deepEqual(await notices(page), shown);
  }
});

// [what the user presses, the command that fails, other answers]
const REFUSED = [
  ['"Elegir archivos…"', async (p) => {
    await p.click('.nav-btn[data-view="isla"]');
    await p.click('#conv-pick');
  }, 'convert_pick', {}],
  ['"Elegir archivos…", files chosen', async (p) => {
    await p.click('.nav-btn[data-view="isla"]');
    await p.click('#conv-pick');
  }, 'isla_convert_files', { convert_pick: { value: ['/a.png'] } }],
  ['the taskbar switch of the side bar', (p) => p.click('#tb-toggle'), 'toggle_win_taskbar', {}],
  ['"Salir" of the quit dialog', async (p) => {
    await p.click('#quit-app');
    await p.click('#quit-ok');
  }, 'app_quit', {}],
  ['"Probar ahora" of the search lesson', async (p) => {
    await p.evaluate(() => Tour.learn('spot'));
    for (const n of [2, 3]) {
      await p.click('.tour-next');
      await p.waitForFunction((k) => document.querySelector(`.tour-dots i:nth-child(${k}).on`), n);
    }
    await p.click('.tour-try');
  }, 'spot_toggle', {}],
];

test('a command the user pressed that fails shows its error as a notice', async () => {
  for (const [what, press, cmd, answers] of REFUSED) {
    const error = 'No se pudo: ' + cmd;
    const page = await h.open({ state: baseState({ platform: 'windows' }), reducedMotion: 'reduce', answers: Object.assign({ [cmd]: { error } }, answers) });
    await press(page);
    await page.waitForFunction((c) => window.__tm.callsOf(c).length === 1, cmd);
    await page.waitForFunction((e) => (window.__notices || []).some(([t]) => t === e), error);
    assert.deepEqual((await noticesShown(page)).filter(([, err]) => err), [[error, true]], what);
  }
});

test('Dock app search: a list that cannot be read says so where the results go, and is asked again', async () => {
  const page = await h.open({ state: baseState({ platform: 'windows' }), answers: { dock_apps: { error: 'sin menú' }, dock_icon: { value: '' } } });
  await page.click('.nav-btn[data-view="dock"]');
  await page.fill('#dock-search', 'edi');
  await page.waitForFunction(() => document.querySelector('#dock-results .muted'));
  assert.equal(await page.textContent('#dock-results'), 'No pude leer las apps del menú Inicio: sin menú');
  await page.tm.set('dock_apps', { value: [{ name: 'Editor <b>', key: 'e' }] });
  await page.fill('#dock-search', 'edit');
  await page.waitForFunction(() => document.querySelector('#dock-results .pin-name'));
  assert.equal(await page.textContent('#dock-results .pin-name'), 'Editor <b>');
  assert.equal((await page.tm.calls('dock_apps')).length, 2);
});

test('the desktop-icons switch turns back when the command fails', async () => {
  const page = await h.open({ state: baseState({ platform: 'windows' }) });
  await page.click('.nav-btn[data-view="dock"]');
  await page.click('#s-deskicons');
  await page.waitForFunction(() => document.querySelector('#toasts .toast.err'));
  assert.equal(await page.isChecked('#s-deskicons'), false);
  assert.equal(await page.isDisabled('#s-deskicons'), false);
  assert.deepEqual(await notices(page), [['Solo en Windows', true]]);
});

test('putting a wallpaper: one display, or every display in order with "Todas"', async () => {
  const three = baseState();
  three.monitors.push({ index: 2, name: '', x: 0, y: 1440, w: 1920, h: 1080, scale: 1, primary: false });
  const page = await h.open({ state: three });
  await page.hover('#grid .card[data-id="w0a2"]');
  await page.click('#grid .card[data-id="w0a2"] .b-set');
  await page.waitForFunction(() => window.__tm.callsOf('set_wallpaper').length === 1);
  assert.deepEqual(await page.tm.calls('set_wallpaper'), [{ monitor: 0, id: 'w0a2' }]);
  assert.equal(await page.textContent('#hero .hero-title'), 'Montaña');

  await page.click('#target .chip[data-target="-1"]');
  assert.equal(await page.textContent('#grid .card[data-id="w0a3"] .b-set'), 'Poner en todas');
  await page.hover('#grid .card[data-id="w0a3"]');
  await page.click('#grid .card[data-id="w0a3"] .b-set');
  await page.waitForFunction(() => window.__tm.callsOf('set_wallpaper').length === 4);
  assert.deepEqual((await page.tm.calls('set_wallpaper')).slice(1), [0, 1, 2].map((m) => ({ monitor: m, id: 'w0a3' })));
  assert.equal(await page.textContent('#hero .hero-title'), 'Lluvia en la ciudad');
  assert.equal(await page.textContent('#grid .card[data-id="w0a3"] .on-badge'), 'En 3');
});

test('a failing set_wallpaper stops the loop and shows the error', async () => {
  const page = await h.open({ answers: { set_wallpaper: { fn: '(a) => a.monitor === 1 ? Promise.reject("Pantalla ocupada") : null' } } });
  await page.click('#target .chip[data-target="-1"]');
  await page.hover('#grid .card[data-id="w0a3"]');
  await page.click('#grid .card[data-id="w0a3"] .b-set');
  await page.waitForFunction(() => document.querySelector('#toasts .toast.err'));
  assert.deepEqual(await page.tm.calls('set_wallpaper'), [{ monitor: 0, id: 'w0a3' }, { monitor: 1, id: 'w0a3' }]);
  assert.deepEqual(await page.evaluate(() => S.config.assignments), { 0: 'w0a3' });
});

test('removing an item asks first: Cancel does nothing, OK removes it and its assignments', async () => {
  const state = baseState({ config: { assignments: { 0: 'w0a2', 1: 'w0a2' } } });
  const page = await h.open({ state, confirm: false });
  await page.hover('#grid .card[data-id="w0a2"]');
  await page.click('#grid .card[data-id="w0a2"] .b-del');
  await page.waitForFunction(() => window.__tm.callsOf('confirm').length === 1);
  assert.deepEqual(await page.tm.calls('confirm'), [{ text: '¿Borrar “Montaña” de la biblioteca? Se elimina la copia guardada en Tidemark.' }]);
  await page.waitForTimeout(50);
  assert.deepEqual(await page.tm.calls('remove_item'), []);
  assert.ok(await page.$('#grid .card[data-id="w0a2"]'));

  await page.tm.setConfirm(true);
  await page.click('#grid .card[data-id="w0a2"] .b-del');
  await page.waitForFunction(() => !document.querySelector('#grid .card[data-id="w0a2"]'));
  assert.deepEqual(await page.tm.calls('remove_item'), [{ id: 'w0a2' }]);
  assert.deepEqual(await page.evaluate(() => S.config.assignments), {});
  assert.equal(await page.isHidden('#hero'), true);
  // built-in items cannot be deleted
  assert.equal(await page.$('#grid .card[data-id="builtin-aurora"] .b-del'), null);
});

test('a failed removal keeps the item', async () => {
  const page = await h.open({ answers: { remove_item: { error: 'No pude borrar el archivo' } } });
  await page.hover('#grid .card[data-id="w0a3"]');
  await page.click('#grid .card[data-id="w0a3"] .b-del');
  await page.waitForFunction(() => document.querySelector('#toasts .toast.err'));
  assert.ok(await page.$('#grid .card[data-id="w0a3"]'));
  assert.deepEqual(await notices(page), [['No pude borrar el archivo', true]]);
});

test('the heart toggles a favourite and redraws with the answered list', async () => {
  const page = await h.open();
  await page.hover('#grid .card[data-id="w0a3"]');
  await page.click('#grid .card[data-id="w0a3"] .heart');
  await page.waitForFunction(() => document.querySelector('#grid .card[data-id="w0a3"] .heart.on'));
  assert.deepEqual(await page.tm.calls('toggle_favorite'), [{ id: 'w0a3' }]);
  assert.equal(await page.getAttribute('#grid .card[data-id="w0a3"] .heart', 'title'), 'Quitar de favoritos');
  assert.deepEqual(await page.evaluate(() => S.config.favorites), ['w0a3']);
});

test('displays: "Quitar" clears the wallpaper of that display', async () => {
  const page = await h.open();
  await page.click('.nav-btn[data-view="screens"]');
  await page.click('#screens .b-clear');
  await page.waitForFunction(() => !document.querySelector('#screens .b-clear'));
  assert.deepEqual(await page.tm.calls('clear_wallpaper'), [{ monitor: 0 }]);
  assert.equal(await page.isHidden('#hero'), true);
});

test('preview: a double click opens it; "Poner fondo" closes it and puts the wallpaper; Esc closes', async () => {
  const page = await h.open();
  await page.dblclick('#grid .card[data-id="w0a2"] .meta');
  assert.equal(await page.isVisible('#preview'), true);
  assert.equal(await page.textContent('#pv-name'), 'Montaña');
  assert.match(await page.getAttribute('#pv-media img', 'src'), /\/files\/%2Fdata%2Flibrary%2Fw0a2\.png$/);
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#preview'), true);
  assert.equal(await page.$('#pv-media *'), null);

  await page.hover('#grid .card[data-id="builtin-aurora"]');
  await page.click('#grid .card[data-id="builtin-aurora"] .b-view');
  assert.equal(await page.getAttribute('#pv-media iframe', 'src'), 'scenes/aurora.html');
  await page.click('#pv-set');
  await page.waitForFunction(() => window.__tm.callsOf('set_wallpaper').length === 1);
  assert.deepEqual(await page.tm.calls('set_wallpaper'), [{ monitor: 0, id: 'builtin-aurora' }]);
  assert.equal(await page.isHidden('#preview'), true);
});

test('import: one item, several items, and files dropped on the window', async () => {
  const one = [item('wb01', 'Bosque', 'image', { thumb: '/data/library/wb01.png', added: 1800000000 })];
  const two = [item('wb02', 'Nieve', 'video', { thumb: '/t.jpg', added: 1800000001 }), item('wb03', 'Luz', 'image', { added: 1800000002 })];
  const page = await h.open({ answers: { pick_files: { value: one }, import_paths: { value: two } } });
  await page.click('#import');
  await page.waitForFunction(() => document.querySelector('#grid .card[data-id="wb01"]'));
  assert.equal(await page.textContent('#grid .card .name'), 'Bosque');

  await page.tm.drag({ type: 'enter', paths: ['/home/u/n.mp4'], position: { x: 5, y: 5 } });
  assert.equal(await page.isVisible('#drop'), true);
  await page.tm.drag({ type: 'over', position: { x: 9, y: 9 } });
  assert.equal(await page.isVisible('#drop'), true);
  await page.tm.drag({ type: 'drop', paths: ['/home/u/n.mp4', '/home/u/l.png'], position: { x: 9, y: 9 } });
  assert.equal(await page.isHidden('#drop'), true);
  await page.waitForFunction(() => document.querySelector('#grid .card[data-id="wb03"]'));
  assert.deepEqual(await page.tm.calls('import_paths'), [{ paths: ['/home/u/n.mp4', '/home/u/l.png'] }]);
  assert.deepEqual((await noticesShown(page)).map(([t]) => t), ['“Bosque” añadido', '2 fondos añadidos']);

  await page.tm.drag({ type: 'enter', paths: ['/x'], position: { x: 1, y: 1 } });
  await page.tm.drag({ type: 'leave' });
  assert.equal(await page.isHidden('#drop'), true);
});

test('a new video without a thumbnail asks native_thumb and merges the answer', async () => {
  const thumb = h.writeFile('thumbs/wc01.png', png(32, 18, () => [40, 120, 200]));
  const vid = item('wc01', 'Cascada', 'video', { added: 1800000000 });
  const page = await h.open({
    answers: {
      pick_files: { value: [vid] },
      native_thumb: { fn: '(a) => ({ ...' + JSON.stringify(vid) + ', thumb: ' + JSON.stringify(thumb) + ' })' },
    },
  });
  await page.click('#import');
  await page.waitForFunction(() => S.library.find((i) => i.id === 'wc01' && i.thumb));
  assert.deepEqual((await page.tm.calls('native_thumb')).filter((a) => a.id === 'wc01'), [{ id: 'wc01' }]);
  await page.waitForFunction(() => document.querySelector('#grid .card[data-id="wc01"] img.pic-img')?.naturalWidth === 32);
});

// Serves the test files under /files/ like the harness server but without CORS headers, and keeps
// the Origin header of every request (a cross-origin load sends one, a plain one does not).
function plainFileServer(root) {
  const seen = [];
  const server = http.createServer((req, res) => {
    const p = path.resolve(decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname.slice('/files/'.length)));
    seen.push({ name: path.basename(p), origin: req.headers.origin || null });
    if (!p.startsWith(root + path.sep) || !fs.existsSync(p)) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'content-type': 'video/webm', 'cache-control': 'no-store' });
    fs.createReadStream(p).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, seen, base: `http://127.0.0.1:${server.address().port}/files/` })));
}

// A three-second WebM made from an ffmpeg test source, under the test files.
function grabVideo(name, source) {
  const out = path.join(h.files, 'grab', name);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  if (!fs.existsSync(out)) execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', source, '-t', '3', '-c:v', 'libvpx', '-b:v', '200k', out]);
  return out;
}
const brightVideo = () => grabVideo('bright.webm', 'testsrc2=size=160x90:rate=15');
const blackVideo = () => grabVideo('black.webm', 'color=c=black:size=160x90:rate=15');
const grabAnswers = { native_thumb: { error: 'FFmpeg no está instalado' }, save_thumb: { fn: '(a, tm) => ({ ...tm.state.library.find((i) => i.id === a.id), thumb: "/data/library/thumbs/" + a.id + ".jpg" })' } };

test('without ffmpeg the page grabs a frame itself: black frames dropped, a retry without CORS, a notice for what cannot play', async () => {
  const bright = brightVideo();
  const black = blackVideo();
  const junk = h.writeFile('grab/junk.webm', Buffer.alloc(4096, 7));
  const library = [
    item('wg01', 'Colores', 'video', { src: bright }),
    item('wg02', 'Negro', 'video', { src: black }),
    item('wg03', 'Roto', 'video', { src: junk }),
  ];
  const answers = grabAnswers;
  const page = await h.open({ state: baseState({ library }), answers });
  // The broken file fails at once; the good one's frame may come later on a busy machine.
  await page.waitForFunction(() => document.querySelectorAll('#toasts .toast.err').length > 0, null, { timeout: 60000 });
  await page.waitForFunction(() => S.library.find((i) => i.id === 'wg01').thumb !== null, null, { timeout: 60000 });
  // Only the frame with something in it is saved, as a JPEG, and the card takes the answer.
  const saved = await page.tm.calls('save_thumb');
  assert.deepEqual(saved.map((a) => a.id), ['wg01']);
  assert.match(saved[0].data, /^data:image\/jpeg;base64,/);
  assert.equal(await page.evaluate(() => S.library.find((i) => i.id === 'wg01').thumb), '/data/library/thumbs/wg01.jpg');
  assert.equal(await page.evaluate(() => S.library.find((i) => i.id === 'wg02').thumb), null);
  assert.deepEqual((await noticesShown(page)).filter(([, err]) => err), [['“Roto” no se puede reproducir. Usa MP4 (H.264/H.265) o WebM.', true]]);

  // From a server that allows no cross-origin reads, a video is loaded again without asking for
  // them: it plays, so no notice, but its frame cannot be read, so nothing is saved. The broken
  // video after it shows when the first one is done.
  const plain = await plainFileServer(h.files);
  try {
    const two = [item('wg04', 'Sin CORS', 'video', { src: bright }), item('wg05', 'Roto otra vez', 'video', { src: junk })];
    const p2 = await h.open({ state: baseState({ library: two }), answers, filesBase: plain.base });
    await p2.waitForFunction(() => document.querySelectorAll('#toasts .toast.err').length > 0, null, { timeout: 60000 });
    assert.deepEqual((await noticesShown(p2)).map(([t]) => t), ['“Roto otra vez” no se puede reproducir. Usa MP4 (H.264/H.265) o WebM.']);
    assert.deepEqual(await p2.tm.calls('save_thumb'), []);
    const loads = plain.seen.filter((r) => r.name === 'bright.webm');
    assert.ok(loads.length >= 2 && loads[0].origin, JSON.stringify(loads));
    assert.ok(loads.some((r) => r.origin === null), JSON.stringify(loads));
  } finally {
    plain.server.closeAllConnections();
    plain.server.close();
  }
});

// On a busy machine a seek can end before the decoder has handed its frame to the page, and the
// first draw leaves the canvas empty: the grab looks again instead of taking it for a black frame.
test('a frame grab that draws nothing yet looks again; an opaque black frame is still dropped', async () => {
  // The black one first: once the other's frame is saved, its grab is over.
  const library = [item('wg07', 'Noche', 'video', { src: blackVideo() }), item('wg06', 'Tarde', 'video', { src: brightVideo() })];
  const init = `{
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    const skipped = new WeakMap();
    CanvasRenderingContext2D.prototype.drawImage = function (src, ...rest) {
      if (src instanceof HTMLVideoElement && (skipped.get(src) || 0) < 3) return void skipped.set(src, (skipped.get(src) || 0) + 1);
      return draw.call(this, src, ...rest);
    };
  }`;
  const page = await h.open({ state: baseState({ library }), answers: grabAnswers, init });
  await page.waitForFunction(() => S.library.find((i) => i.id === 'wg06').thumb !== null, null, { timeout: 60000 });
  const saved = await page.tm.calls('save_thumb');
  assert.deepEqual(saved.map((a) => a.id), ['wg06']);
  assert.match(saved[0].data, /^data:image\/jpeg;base64,/);
  assert.deepEqual((await noticesShown(page)).filter(([, err]) => err), []);
});

// Watches the pictures a page decodes: image elements given an address that never were part of the
// page, and the bitmaps made with createImageBitmap that are still open.
const PICTURE_WATCH = `(() => {
  const given = [];
  const shown = new WeakSet();
  const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
  Object.defineProperty(HTMLImageElement.prototype, 'src', {
    ...src,
    set(v) {
      given.push(this);
      src.set.call(this, v);
    },
  });
  const mark = (n) => {
    if (n.nodeType !== 1) return;
    if (n.tagName === 'IMG') shown.add(n);
    for (const i of n.querySelectorAll('img')) shown.add(i);
  };
  new MutationObserver((changes) => {
    for (const c of changes) for (const n of c.addedNodes) mark(n);
  }).observe(document, { childList: true, subtree: true });
  const bitmaps = [];
  const make = window.createImageBitmap;
  window.createImageBitmap = (...args) => make.apply(window, args).then((b) => (bitmaps.push(b), b));
  window.__pictures = (part) => ({
    offPage: given.filter((i) => !shown.has(i) && !i.isConnected && i.src.includes(part)).length,
    openBitmaps: bitmaps.filter((b) => b.width > 0).length,
  });
})();`;

test('the taskbar takes the colour of the wallpaper picture, and the page keeps no full-size copy of it', async () => {
  // [picture colour, taskbar colour]: a saturated picture gives its colour, a grey one its mean.
  const cases = [
    [[40, 120, 200], '#2878c8'],
    [[128, 128, 128], '#808080'],
  ];
  for (const [rgb, want] of cases) {
    const pic = h.writeFile(`wallcolour/${want.slice(1)}.png`, png(192, 108, () => rgb));
    const library = [item('wk01', 'Cuadro', 'image', { src: pic, thumb: pic })];
    const page = await h.open({
      state: baseState({ library, config: { assignments: { 0: 'wk01' } } }),
      init: PICTURE_WATCH,
    });
    await page.waitForFunction(() => window.__tm.callsOf('taskbar_color').length > 0);
    assert.deepEqual(await page.tm.calls('taskbar_color'), [{ color: want }]);
    // The picture was read once at full size to find its colour; nothing of that stays decoded.
    assert.deepEqual(await page.evaluate(() => window.__pictures('wallcolour')), { offPage: 0, openBitmaps: 0 }, want);
  }
});

test('a thumbnail file that cannot be read shows the placeholder', async () => {
  const page = await h.open();
  await page.waitForFunction(() => document.querySelector('#grid .card[data-id="w0a1"] .pic-img.ph'));
});

test('quit dialog: Cancel and Escape close it, "Salir" calls app_quit', async () => {
  const page = await h.open();
  await page.click('#quit-app');
  await page.waitForFunction(() => document.querySelector('#quit-modal.show'));
  await page.waitForFunction(() => document.activeElement.id === 'quit-cancel');
  await page.click('#quit-cancel');
  await page.waitForFunction(() => document.getElementById('quit-modal').hidden);
  await page.click('#quit-app');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('quit-modal').hidden);
  assert.deepEqual(await page.tm.calls('app_quit'), []);
  await page.click('#quit-app');
  await page.click('#quit-ok');
  await page.waitForFunction(() => window.__tm.callsOf('app_quit').length === 1);
});
