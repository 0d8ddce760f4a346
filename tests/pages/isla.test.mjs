// The Island page in headless Chromium with the stand-in page interface: sizes it reports, song
// alerts, handed files, the conversion's end, timers on a fake clock, and outside text kept as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { islaPage } from './support/isla_page.mjs';
import { wakesDuring, setHidden, endlessAnimations } from './support/wakes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const open = islaPage();

const IMAGE_OPTS = {
  kind: 'image', count: 1, name: 'a.png', needsFfmpeg: false,
  formats: [{ id: 'jpg', label: 'JPG', hint: 'Foto ligera' }, { id: 'png', label: 'PNG', hint: 'Sin pérdida' },
    { id: 'half', label: '½', hint: 'Mitad de tamaño, misma forma' }],
};

test('loads compact, asks for the geometry, and reports no size for the idle pill', async () => {
  const page = await open();
  assert.equal((await page.calls('isla_info')).length, 1);
  assert.equal(await page.mode(), 'compact');
  assert.deepEqual(await page.calls('isla_resize'), []);
  assert.match(await page.text('.layer.compact .clock'), /^\d\d:\d\d$/);
  assert.deepEqual(page.errors, []);
});

test('two size changes within 470 ms send unions at once and the exact size only for the last', async () => {
  const page = await open({ clock: true });
  await page.fire('isla:hover', true); // card: W 330 × its height
  await page.clock.runFor(100);
  const card = await page.evaluate(() => [window.S.curW, window.S.curH]);
  assert.equal(card[0], 330);
  await page.fire('isla:alert', { icon: 'check', title: 'A', text: 'B', ms: 3500, important: false });
  await page.clock.runFor(300);
  const early = await page.calls('isla_resize');
  assert.deepEqual(early, [{ w: 330, h: card[1] }, { w: 330, h: Math.max(50, card[1]) }]);
  await page.clock.runFor(200);
  assert.deepEqual((await page.calls('isla_resize')).slice(2), [{ w: 290, h: 50 }]);
});

test('a new song shows an alert, but not while the pointer is over the Island', async () => {
  const page = await open();
  await page.fire('isla:hover', true);
  await page.fire('isla:media', { title: 'Song A', artist: 'Artist', app: 'Spotify', playing: true, position: 3, duration: 200, art: null });
  assert.equal(await page.mode(), 'expanded');
  assert.equal(await page.text('.card .title'), 'Song A');
  assert.deepEqual(await page.calls('isla_peek'), []);

  await page.fire('isla:hover', false);
  await page.waitForFunction(() => window.S.mode === 'compact');
  await page.fire('isla:media', { title: 'Song B', artist: '', app: 'Music', playing: true, position: 0, duration: 100, art: null });
  assert.equal(await page.mode(), 'alert');
  assert.equal(await page.text('.alert .a-title'), 'Song B');
  assert.equal(await page.text('.alert .a-text'), 'Music');
  assert.deepEqual(await page.calls('isla_peek'), [{ ms: 3300, important: false }]);
  // The same song again is no new alert.
  await page.fire('isla:media', { title: 'Song B', artist: '', app: 'Music', playing: true, position: 1, duration: 100, art: null });
  assert.equal((await page.calls('isla_peek')).length, 1);
});

test('handed files open the wheel; more files are ignored while a conversion runs', async () => {
  const page = await open({ answers: { convert_options: { value: IMAGE_OPTS }, convert_start: { never: true } } });
  await page.fire('isla:files', []);
  assert.deepEqual(await page.calls('convert_options'), []);
  await page.fire('isla:files', ['/tmp/a.png']);
  await page.waitForFunction(() => window.S.mode === 'ring');
  assert.deepEqual(await page.$$eval('.fmt b', (els) => els.map((e) => e.textContent)), ['JPG', 'PNG', '½']);
  assert.equal(await page.$eval('.fmt[data-id="half"] span', (e) => e.textContent), 'Mitad de tamaño');
  assert.equal(await page.text('.wheel .mid .file-name'), 'a.png');
  await page.click('.fmt[data-id="png"]');
  assert.equal(await page.mode(), 'busy');
  assert.deepEqual(await page.calls('convert_start'), [{ paths: ['/tmp/a.png'], format: 'png' }]);
  await page.fire('isla:files', ['/tmp/b.png']);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal((await page.calls('convert_options')).length, 1);
  assert.equal(await page.mode(), 'busy');
  await page.fire('isla:convert', { done: 0, total: 1, pct: 0.5, file: 'a.png', finished: false, ok: 0, error: null, out: null });
  assert.equal(await page.text('.busy-pct'), '50%');
  assert.equal(await page.text('.busy .sub'), 'a PNG');
  await page.click('[data-act="cancel-conv"]');
  assert.equal((await page.calls('convert_cancel')).length, 1);
});

test('a batch of 3 with 1 failure says 2 ready and 1 with errors, and reveals the output', async () => {
  for (const [lang, title, text] of [
    ['es', '2 archivos listos', '1 con error · Toca para ver dónde está'],
    ['en', '2 files ready', '1 with errors · Tap to see where it is'],
  ]) {
    const page = await open({ lang });
    await page.fire('isla:convert', { done: 3, total: 3, pct: 1, file: 'c.png', finished: true, ok: 2, error: 'bad file', out: '/tmp/b.jpg' });
    assert.equal(await page.mode(), 'alert');
    assert.equal(await page.text('.alert .a-title'), title);
    assert.equal(await page.text('.alert .a-text'), text);
    await page.click('#isla');
    assert.deepEqual(await page.calls('reveal_file'), [{ path: '/tmp/b.jpg' }]);
    assert.equal(await page.mode(), 'compact');
  }
});

test('files that cannot be converted go back to compact with an alert', async () => {
  const page = await open({ answers: { convert_options: { value: { kind: 'none', count: 0, name: 'x.txt', formats: [], needsFfmpeg: false } } } });
  await page.fire('isla:files', ['/tmp/x.txt']);
  await page.waitForFunction(() => window.S.mode === 'alert');
  assert.equal(await page.text('.alert .a-title'), 'No puedo convertir esto');
  const failing = await open({ answers: { convert_options: { error: 'boom' } } });
  await failing.fire('isla:files', ['/tmp/x.txt']);
  await failing.waitForFunction(() => window.S.mode === 'alert');
});

test('a failing conversion start is shown as an alert with its text', async () => {
  const page = await open({ answers: { convert_options: { value: IMAGE_OPTS }, convert_start: { error: 'Ya hay una conversión en marcha' } } });
  await page.fire('isla:files', ['/tmp/a.png']);
  await page.waitForFunction(() => window.S.mode === 'ring');
  await page.click('.fmt[data-id="jpg"]');
  await page.waitForFunction(() => window.S.mode === 'alert');
  assert.equal(await page.text('.alert .a-text'), 'Ya hay una conversión en marcha');
});

const VIDEO_NO_FFMPEG = {
  kind: 'video', count: 1, name: 'a.mov', needsFfmpeg: true,
  formats: [{ id: 'mp4', label: 'MP4', hint: 'Compatible' }],
};

test('the wheel and the FFmpeg view close after 20 s untouched, but not under the pointer', async () => {
  // [convert options, mode they open, pointer over the Island at the end, mode after 20 s]
  const cases = [
    [IMAGE_OPTS, 'ring', false, 'compact'],
    [VIDEO_NO_FFMPEG, 'need', false, 'compact'],
    [IMAGE_OPTS, 'ring', true, 'ring'],
    [VIDEO_NO_FFMPEG, 'need', true, 'need'],
  ];
  for (const [opts, opened, hovered, after] of cases) {
    const page = await open({ clock: true, answers: { convert_options: { value: opts } } });
    await page.fire('isla:files', ['/tmp/a']);
    await page.waitForFunction((m) => window.S.mode === m, opened);
    await page.clock.runFor(19900);
    assert.equal(await page.mode(), opened, `${opened}: still open before 20 s`);
    if (hovered) await page.fire('isla:hover', true);
    await page.clock.runFor(200);
    assert.equal(await page.mode(), after, `${opened}, hovered ${hovered}`);
    if (!hovered) assert.equal(await page.evaluate(() => Object.keys(window.S.conv).length), 0);
  }
});

test('"Instalar FFmpeg" asks for the install and closes the view; a drop with FFmpeg present opens the wheel', async () => {
  const page = await open({ clock: true, answers: { convert_options: { value: VIDEO_NO_FFMPEG } } });
  await page.fire('isla:files', ['/tmp/a.mov']);
  await page.waitForFunction(() => window.S.mode === 'need');
  assert.equal(await page.text('.drop .big'), 'Para videos y audios hace falta FFmpeg');
  assert.equal(await page.text('.drop .sub'), 'Es gratis y de código abierto. Tidemark no lo incluye para seguir pesando 1 MB.');
  assert.deepEqual(await page.$$eval('.fmt', (e) => e.length), 0);
  await page.click('[data-act="install-ffmpeg"]');
  assert.deepEqual(await page.calls('install_ffmpeg'), [{}]);
  assert.notEqual(await page.mode(), 'need');
  assert.deepEqual(await page.evaluate(() => window.S.conv), {});
  // The closed view's idle timer is gone with it: 20 s later nothing changes.
  const mode = await page.mode();
  await page.clock.runFor(21000);
  assert.equal(await page.mode(), mode);
  assert.equal((await page.calls('install_ffmpeg')).length, 1);
  // Once FFmpeg is there the same drop opens the wheel.
  await page.evaluate(() => window.__tm.set('convert_options', { value: { kind: 'video', count: 1, name: 'a.mov', needsFfmpeg: false, formats: [{ id: 'mp4', label: 'MP4', hint: 'Compatible' }] } }));
  await page.fire('isla:files', ['/tmp/a.mov']);
  await page.waitForFunction(() => window.S.mode === 'ring');
  assert.deepEqual(await page.$$eval('.fmt b', (e) => e.map((b) => b.textContent)), ['MP4']);
});

test('timers run on the page clock: a Pomodoro rings after 25 minutes, +1 min adds a minute', async () => {
  const page = await open({ clock: true });
  await page.fire('isla:hover', true);
  await page.click('.tab[data-page="1"]');
  await page.click('[data-act="timer"][data-s="1500"]');
  assert.equal(await page.text('.card .t-left'), '25:00');
  await page.click('[data-act="plus"]');
  assert.equal(await page.text('.card .t-left'), '26:00');
  await page.clock.runFor(60_000);
  await page.fire('isla:hover', false);
  await page.clock.runFor(1000);
  assert.equal(await page.mode(), 'compact');
  assert.ok(await page.$('.compact .chip-timer'));
  await page.clock.runFor(25 * 60_000 - 2000); // 26 minutes in all, 1 s left
  assert.equal(await page.mode(), 'compact');
  assert.match(await page.text('.compact .t-left'), /^0:0[12]$/);
  await page.clock.runFor(2000);
  assert.equal(await page.mode(), 'alert');
  assert.equal(await page.text('.alert .a-title'), '¡Tiempo!');
  assert.equal(await page.text('.alert .a-text'), 'Pomodoro terminado · toma 5 minutos');
  assert.deepEqual((await page.calls('isla_peek')).at(-1), { ms: 8500, important: true });
  await page.clock.runFor(8000);
  assert.equal(await page.mode(), 'compact');
  assert.equal(await page.$('.compact .chip-timer'), null);
});

test('outside text stays text: titles, artists, alert texts and cover art', async () => {
  const page = await open();
  const evil = '<img src=x onerror="window.__xss=1">';
  await page.fire('isla:alert', { icon: 'bell', title: evil, text: evil, ms: 3500, important: true });
  assert.equal(await page.text('.alert .a-title'), evil);
  await page.fire('isla:hover', true);
  await page.fire('isla:media', { title: evil, artist: evil, app: evil, playing: false, position: 0, duration: 0, art: 'x") ; background: url(http://evil/' });
  await page.click('#isla'); // leaves the alert for the card
  await page.waitForFunction(() => window.S.mode === 'expanded');
  assert.equal(await page.text('.card .title'), evil);
  assert.equal(await page.$$eval('img', (els) => els.length), 0);
  assert.equal(await page.$eval('.layer.card:not(.leave) .art', (e) => e.style.backgroundImage), '');
  await page.fire('isla:media', { title: 'T', artist: 'A', app: 'B', playing: false, position: 0, duration: 0, art: 'data:image/png;base64,AAAA") , url("http://evil/x.png' });
  // One quoted address: the quote and brackets of the value stay inside it.
  const bg = await page.$eval('.layer.card:not(.leave) .art', (e) => e.style.backgroundImage);
  assert.equal(bg, 'url("data:image/png;base64,AAAA\\") , url(\\"http://evil/x.png")');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.equal(await page.evaluate(() => window.__xss), undefined);
});

test('"isla:visible" false tucks the Island away and true brings it back', async () => {
  const page = await open();
  await page.fire('isla:visible', false);
  assert.equal(await page.evaluate(() => document.body.classList.contains('tucked')), true);
  await page.fire('isla:visible', true);
  assert.equal(await page.evaluate(() => document.body.classList.contains('tucked')), false);
});

test('an update alert opens the settings when clicked; other alerts open the card', async () => {
  const page = await open();
  await page.fire('isla:alert', { icon: 'download', title: 'Tidemark 1.2', text: 'Lista', ms: 8000, important: false });
  await page.click('#isla');
  assert.equal((await page.calls('update_show')).length, 1);
  await page.fire('isla:alert', { icon: 'check', title: 'Hola', text: 'x' });
  await page.click('#isla');
  assert.equal(await page.mode(), 'expanded');
});

test('no animation frames run while the Island is idle', async () => {
  const page = await open();
  await page.fire('isla:hover', true);
  await page.fire('isla:hover', false);
  await page.waitForFunction(() => window.S.mode === 'compact');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1500)));
  const before = await page.evaluate(() => window.S.frames);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 2000)));
  assert.equal(await page.evaluate(() => window.S.frames), before);
  assert.equal(await page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').length), 0);
});

test('tucked away or hidden the Island wakes for nothing but a timer\'s end; back, its clock is current', async () => {
  const page = await open({ clock: true, wakes: true });
  const now = () => page.evaluate(() => String(new Date().getHours()).padStart(2, '0') + ':' + String(new Date().getMinutes()).padStart(2, '0'));
  await page.clock.runFor(1000);
  // Shown and idle: one wake-up a minute, for the clock.
  const idle = await wakesDuring(page, () => page.clock.runFor(10 * 60_000));
  assert.deepEqual(idle.map((w) => w.kind), Array(10).fill('timeout'));
  assert.equal(await page.text('.compact .clock'), await now());
  const away = [
    [() => page.fire('isla:visible', false), () => page.fire('isla:visible', true)],
    [() => setHidden(page, true), () => setHidden(page, false)],
  ];
  for (const [hide, show] of away) {
    await hide();
    assert.deepEqual(await wakesDuring(page, () => page.clock.runFor(10 * 60_000)), []);
    await show();
    assert.equal(await page.text('.compact .clock'), await now());
  }
  // A running timer still rings on time while tucked away, from a single wake-up.
  await page.fire('isla:hover', true);
  await page.click('.tab[data-page="1"]');
  await page.click('[data-act="timer"][data-s="300"]');
  await page.fire('isla:hover', false);
  await page.clock.runFor(1000);
  await page.fire('isla:visible', false);
  const ran = await wakesDuring(page, () => page.clock.runFor(4 * 60_000 + 58_000));
  assert.equal(await page.mode(), 'compact');
  assert.deepEqual(ran, []);
  await page.clock.runFor(2000);
  assert.equal(await page.mode(), 'alert');
  assert.deepEqual(page.errors, []);
});

test('a playing song\'s equalizer stops while the Island is tucked away or hidden', async () => {
  const page = await open();
  await page.fire('isla:media', { title: 'T', artist: 'A', app: 'Música', playing: true, position: 0, duration: 200, art: null });
  await page.waitForFunction(() => window.S.mode === 'compact' && document.querySelector('.layer:not(.leave) .eq.on'));
  await page.waitForFunction(() => !document.querySelector('.layer.leave'));
  assert.equal((await endlessAnimations(page)).length, 4);
  for (const [hide, show] of [
    [() => page.fire('isla:visible', false), () => page.fire('isla:visible', true)],
    [() => setHidden(page, true), () => setHidden(page, false)],
  ]) {
    await hide();
    assert.deepEqual(await endlessAnimations(page), []);
    await show();
    assert.equal((await endlessAnimations(page)).length, 4);
  }
});

test('shoulders of a hardware notch show the time and the battery', async () => {
  const page = await open({ answers: { isla_info: { value: { style: 'notch', notchW: 185.0, notchH: 32.0, hardware: true, sides: true, mac: true } } } });
  await page.fire('isla:power', { ac: true, pct: 81 });
  assert.match(await page.text('.compact .shoulder.clock'), /^\d\d:\d\d$/);
  assert.equal(await page.text('.compact .pct'), '81%');
  // The union at once and, 470 ms later, the same exact size.
  const sizes = await page.calls('isla_resize');
  assert.ok(sizes.length >= 1 && sizes.length <= 2, JSON.stringify(sizes));
  for (const s of sizes) assert.deepEqual(s, { w: 301, h: 32 });
});

test('media buttons and shortcuts reach their commands', async () => {
  const page = await open({ answers: { convert_pick: { value: ['/tmp/a.png'] }, convert_options: { value: IMAGE_OPTS } } });
  await page.fire('isla:hover', true);
  await page.fire('isla:media', { title: 'S', artist: 'A', app: 'Spotify', playing: true, position: 10, duration: 100, art: null });
  await page.click('[data-action="next"]');
  await page.click('[data-action="toggle"]');
  assert.deepEqual(await page.calls('media_control'), [{ action: 'next' }, { action: 'toggle' }]);
  assert.equal(await page.evaluate(() => window.S.media.playing), false);
  await page.click('.tab[data-page="2"]');
  await page.click('[data-app="spotify"]');
  await page.click('[data-act="wallpaper"]');
  assert.deepEqual(await page.calls('open_music'), [{ app: 'spotify' }]);
  assert.equal((await page.calls('rotate_now')).length, 1);
  await page.click('[data-act="convert"]');
  await page.waitForFunction(() => window.S.mode === 'ring');
});

// [language, how the user gets to press it, the command that fails, the alert's title]
const SONG = { title: 'S', artist: 'A', app: 'Spotify', playing: true, position: 10, duration: 100, art: null };
const PRESSED = [
  ['es', async (p) => {
    await p.fire('isla:hover', true);
    await p.fire('isla:media', SONG);
    await p.click('[data-action="next"]');
  }, 'media_control', 'No se pudo controlar la música'],
  ['en', async (p) => {
    await p.fire('isla:hover', true);
    await p.click('.tab[data-page="2"]');
    await p.click('[data-app="spotify"]');
  }, 'open_music', "Couldn't open the music"],
  ['fr', async (p) => {
    await p.fire('isla:hover', true);
    await p.click('.tab[data-page="2"]');
    await p.click('[data-act="wallpaper"]');
  }, 'rotate_now', 'Impossible de changer de fond'],
  ['es', async (p) => {
    await p.fire('isla:hover', true);
    await p.click('.tab[data-page="2"]');
    await p.click('[data-act="convert"]');
  }, 'convert_pick', 'No se pudieron elegir los archivos'],
  ['es', async (p) => {
    await p.fire('isla:files', ['/tmp/a.mov']);
    await p.waitForFunction(() => window.S.mode === 'need');
    await p.click('[data-act="install-ffmpeg"]');
  }, 'install_ffmpeg', 'No se pudo instalar FFmpeg'],
  ['es', async (p) => {
    await p.fire('isla:convert', { done: 1, total: 1, pct: 1, file: 'a.png', finished: true, ok: 1, error: null, out: '/tmp/a.jpg' });
    await p.click('#isla');
  }, 'reveal_file', 'No se pudo mostrar'],
];

test('a button the user pressed whose command fails says so in an alert, in the page language', async () => {
  for (const [lang, press, cmd, title] of PRESSED) {
    const error = 'falló ' + cmd;
    const page = await open({ lang, answers: { [cmd]: { error }, convert_options: { value: VIDEO_NO_FFMPEG } } });
    await page.waitForFunction((l) => document.documentElement.lang === l, lang);
    await press(page);
    await page.waitForFunction((t) => window.S.mode === 'alert' && document.querySelector('.layer.alert:not(.leave) .a-title').textContent === t, title);
    assert.equal(await page.text('.alert .a-text'), error, cmd);
    assert.equal((await page.calls(cmd)).length, 1, cmd);
    assert.deepEqual(page.errors, []);
  }
});

test('a refused play or pause puts the shown state back; a refused cancel brings the ring back', async () => {
  const page = await open({ answers: { media_control: { hold: true } } });
  await page.fire('isla:hover', true);
  await page.fire('isla:media', SONG);
  await page.click('[data-action="toggle"]');
  assert.equal(await page.evaluate(() => window.S.media.playing), false);
  await page.evaluate(() => window.__tm.refuse('media_control', 'sin reproductor'));
  await page.waitForFunction(() => window.S.mode === 'alert');
  assert.equal(await page.evaluate(() => window.S.media.playing), true);

  const busy = await open({ clock: true, answers: { convert_options: { value: IMAGE_OPTS }, convert_start: { never: true }, convert_cancel: { error: 'no se deja' } } });
  await busy.fire('isla:files', ['/tmp/a.png']);
  await busy.waitForFunction(() => window.S.mode === 'ring');
  await busy.click('.fmt[data-id="png"]');
  await busy.click('[data-act="cancel-conv"]');
  await busy.waitForFunction(() => window.S.mode === 'alert');
  assert.equal(await busy.text('.alert .a-title'), 'No se pudo cancelar');
  await busy.clock.runFor(4100);
  assert.equal(await busy.mode(), 'busy');
  assert.equal(await busy.$$eval('.layer.busy:not(.leave) [data-act="cancel-conv"]', (b) => b.length), 1);
});

const near = (a, b) => Math.abs(a - b) < 1e-9;

test('an ambient sound loops through its volume; the same chip fades it out and stops it', async () => {
  const page = await open({ audio: true });
  await page.fire('isla:hover', true);
  await page.click('.tab[data-page="1"]');
  assert.deepEqual(await page.sources(), []);
  await page.click('.chip[data-kind="rain"]');
  assert.equal(await page.evaluate(() => window.S.noise), 'rain');
  assert.ok(await page.$('.layer.card:not(.leave) .chip.on[data-kind="rain"]'));
  const [rain, ...others] = await page.sources();
  assert.deepEqual(others, []);
  assert.equal(rain.kind, 'buffer');
  assert.equal(rain.started, 0);
  assert.equal(rain.stopped, null);
  assert.equal(rain.loop, true);
  assert.deepEqual([rain.channels, rain.seconds], [2, 6]);
  assert.equal(rain.audible, true);
  // The rain's own level, then the master that rises from silence to full in 1.2 s.
  assert.deepEqual(rain.gains.map((g) => g.value), [0.42, 0]);
  assert.deepEqual(rain.gains[1].events, [['set', 0, 0], ['ramp', 1, 1.2]]);

  await page.evaluate(() => { window.__audio.contexts[0].currentTime = 10; });
  await page.click('.layer.card:not(.leave) .chip[data-kind="rain"]');
  assert.equal(await page.evaluate(() => window.S.noise), null);
  assert.equal(await page.$('.layer.card:not(.leave) .chip.on'), null);
  const master = (await page.sources())[0].gains[1].events;
  assert.deepEqual(master.slice(2, 3), [['cancel', 10]]);
  assert.deepEqual(master.at(-1), ['ramp', 0, 10.6]);
  await page.waitForFunction(() => window.__audio.sources()[0].stopped !== null);
  assert.equal((await page.sources())[0].stopped, 10);
  assert.equal(await page.evaluate(() => window.__audio.contexts.length), 1);
  // Then the sound output rests, having run all the time the rain played.
  await page.waitForFunction(() => window.__audio.contexts[0].state === 'suspended');
  assert.equal(await page.evaluate(() => window.__audio.contexts[0].suspends), 1);
  assert.deepEqual(page.errors, []);
});

test('each ambient sound has its own volume, and choosing another stops the one playing', async () => {
  const page = await open({ audio: true });
  await page.fire('isla:hover', true);
  await page.click('.tab[data-page="1"]');
  // kind → its level before the master (null: the master only), the master's full volume and rise.
  const cases = [
    ['white', 0.16, 1, 1.2],
    ['brown', 0.5, 1, 1.2],
    ['rain', 0.42, 1, 1.2],
    ['sea', 0.6, 1, 1.2],
    ['calm', null, 0.9, 2],
  ];
  let seen = [];
  for (const [kind, level, full, rise] of cases) {
    await page.click(`.layer.card:not(.leave) .chip[data-kind="${kind}"]`);
    assert.equal(await page.evaluate(() => window.S.noise), kind);
    const fresh = (await page.sources()).filter((x) => !seen.includes(x.id));
    const audible = fresh.filter((x) => x.audible);
    assert.ok(audible.length >= 1, kind);
    for (const x of audible) {
      // Started; a note of the calm music also has its end scheduled, a noise runs until stopped.
      assert.ok(x.started !== null && x.started >= 0, kind);
      assert.ok(kind === 'calm' ? x.stopped > x.started : x.stopped === null, kind);
      const master = x.gains.at(-1);
      assert.deepEqual(master.events, [['set', 0, 0], ['ramp', full, rise]], kind);
      if (level !== null) assert.equal(x.gains.at(-2).value, level, kind);
    }
    if (kind === 'sea') {
      // The swell: one slow oscillator that moves a gain, never heard itself.
      const lfo = fresh.filter((x) => !x.audible);
      assert.deepEqual(lfo.map((x) => [x.kind, x.freq, x.started]), [['osc', 0.1, 0]]);
    }
    if (kind === 'calm') {
      assert.ok(audible.every((x) => x.kind === 'osc'));
      assert.ok(audible.length >= 8, String(audible.length));
    } else {
      assert.deepEqual(audible.map((x) => [x.kind, x.loop]), [['buffer', true]], kind);
    }
    // The one before stops (after its fade), every source of it.
    const before = seen;
    await page.waitForFunction((ids) => window.__audio.sources().filter((x) => ids.includes(x.id)).every((x) => x.stopped !== null), before);
    seen = (await page.sources()).map((x) => x.id);
  }
  // Calm music goes on making notes as its time passes, and stops making them once stopped.
  const count = () => page.evaluate(() => window.__audio.sources().length);
  const playing = await count();
  await page.evaluate(() => { window.__audio.contexts[0].currentTime = 7.5; });
  await page.waitForFunction((n) => window.__audio.sources().length > n, playing);
  await page.click('.layer.card:not(.leave) .chip[data-kind="calm"]');
  assert.equal(await page.evaluate(() => window.S.noise), null);
  // Every note is stopped now, also those scheduled to end later or not yet begun.
  await page.waitForFunction(() => window.__audio.sources().every((x) => x.stopped !== null && x.stopped <= 7.5));
  const stopped = await count();
  await page.evaluate(() => { window.__audio.contexts[0].currentTime = 100; });
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1000)));
  assert.equal(await count(), stopped);
  assert.deepEqual(page.errors, []);
});

test('the timer chime plays when a timer ends, not before; a finished conversion chimes too', async () => {
  const page = await open({ clock: true, audio: true });
  await page.fire('isla:hover', true);
  await page.click('.tab[data-page="1"]');
  await page.click('[data-act="timer"][data-s="60"]');
  await page.clock.runFor(58_000);
  assert.deepEqual(await page.sources(), []);
  await page.clock.runFor(3000);
  assert.equal(await page.mode(), 'alert');
  const chime = await page.sources();
  assert.deepEqual(chime.map((x) => x.freq), [880, 1318.5, 1760]);
  chime.forEach((x, i) => {
    assert.ok(near(x.started, 0.02 + i * 0.16), String(x.started));
    assert.ok(near(x.stopped, x.started + 0.95), String(x.stopped));
    assert.equal(x.audible, true);
    assert.deepEqual(x.gains.map((g) => g.events.map((e) => e[0])), [['set', 'ramp', 'exp']]);
    assert.equal(x.gains[0].events[1][1], 0.18);
  });
  // Once the chime has ended the sound output rests; the next chime wakes it.
  const ctx = () => page.evaluate(() => [window.__audio.contexts[0].state, window.__audio.contexts[0].suspends]);
  await page.clock.runFor(2000);
  assert.deepEqual(await ctx(), ['suspended', 1]);
  await page.fire('isla:convert', { done: 1, total: 1, pct: 1, file: 'a.png', finished: true, ok: 1, error: null, out: '/tmp/a.jpg' });
  assert.deepEqual((await page.sources()).slice(3).map((x) => x.freq), [1046.5, 1568]);
  assert.deepEqual(await ctx(), ['running', 1]);
  // Not before this chime's last tone (0.12 s to 0.67 s) has ended.
  await page.clock.runFor(700);
  assert.deepEqual(await ctx(), ['running', 1]);
  await page.clock.runFor(300);
  assert.deepEqual(await ctx(), ['suspended', 2]);
  assert.deepEqual(page.errors, []);
});

test('dragging the card more than 50 px turns its page; 50 px or less does not', async () => {
  const page = await open();
  const cardBox = () => page.$eval('.layer.card:not(.leave)', (e) => {
    const r = e.getBoundingClientRect();
    return { left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top) };
  });
  const drag = async (x, y, dx) => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + Math.round(dx / 2), y);
    await page.mouse.move(x + dx, y);
    await page.mouse.up();
  };
  // From the card's side padding (below its rounded corners): left drags from its right side,
  // right drags from its left side.
  const dragCard = async (dx) => {
    await settled();
    const b = await cardBox();
    await drag(dx < 0 ? b.right - 6 : b.left + 6, b.top + 40, dx);
    return page.evaluate(() => window.S.page);
  };
  // Measured once the card has grown to its size and nothing moves any more.
  const settled = () => page.waitForFunction(() => {
    const r = document.getElementById('isla').getBoundingClientRect();
    return Math.round(r.width) === window.S.curW && Math.round(r.height) === window.S.curH &&
      document.getAnimations().every((a) => a.playState !== 'running');
  });
  await page.fire('isla:hover', true);
  await page.waitForFunction(() => window.S.mode === 'expanded');
  await settled();
  const steps = [[-60, 1], [-50, 1], [-51, 2], [-80, 2], [40, 2], [50, 2], [60, 1], [120, 0], [60, 0]];
  for (const [dx, want] of steps) assert.equal(await dragCard(dx), want, `drag ${dx}`);

  // A drag that turns the page is no click on what it started on; a short one is.
  await page.click('.tab[data-page="2"]');
  await settled();
  const sc = await page.$eval('.layer.card:not(.leave) .sc[data-act="wallpaper"]', (e) => {
    const r = e.getBoundingClientRect();
    return { left: Math.round(r.left), right: Math.round(r.right), y: Math.round(r.top + r.height / 2) };
  });
  assert.ok(sc.right - sc.left - 8 > 50, JSON.stringify(sc));
  await drag(sc.right - 4, sc.y, -(sc.right - sc.left - 8));
  assert.deepEqual(await page.calls('rotate_now'), []);
  assert.equal(await page.evaluate(() => window.S.page), 2);
  await drag(sc.left + 4, sc.y, 40);
  assert.equal((await page.calls('rotate_now')).length, 1);

  // The compact pill does not page.
  await page.fire('isla:hover', false);
  await page.waitForFunction(() => window.S.mode === 'compact');
  await drag(210, 10, -60);
  assert.equal(await page.evaluate(() => window.S.page), 2);
  assert.deepEqual(page.errors, []);
});

test('screenshots of every mode (tests/pages/artifacts/isla-*.png)', async () => {
  const dir = path.resolve(here, 'artifacts');
  fs.mkdirSync(dir, { recursive: true });
  const NEED = { kind: 'video', count: 1, name: 'clip.mov', needsFfmpeg: true, formats: [{ id: 'mp4', label: 'MP4', hint: 'Compatible' }] };
  const page = await open({ reducedMotion: 'reduce', answers: { convert_options: { value: IMAGE_OPTS }, convert_start: { never: true } } });
  await page.evaluate(() => { document.body.style.background = '#6a7f99'; });
  const snap = async (name) => {
    await page.waitForTimeout(450);
    await page.screenshot({ path: path.join(dir, `isla-${name}.png`) });
  };
  await snap('compact');
  await page.fire('isla:hover', true);
  await page.fire('isla:media', { title: 'Blue in Green', artist: 'Miles Davis', app: 'Spotify', playing: true, position: 95, duration: 337, art: null });
  await snap('card-now-playing');
  await page.click('.tab[data-page="1"]');
  await page.click('[data-act="timer"][data-s="300"]');
  await snap('card-timer');
  await page.click('.tab[data-page="2"]');
  await snap('card-shortcuts');
  await page.fire('isla:hover', false);
  await page.waitForFunction(() => window.S.mode === 'compact');
  await snap('compact-media-timer');
  await page.fire('isla:alert', { icon: 'bell', title: 'Hola desde Tidemark', text: 'Así se ven los avisos en la Isla', ms: 3500, important: true });
  await snap('alert');
  await page.evaluate(() => window.__tm.drag({ type: 'enter', paths: [] }));
  await snap('drop');
  await page.evaluate(() => window.__tm.drag({ type: 'drop', paths: ['/tmp/a.png'] }));
  await page.waitForFunction(() => window.S.mode === 'ring');
  await snap('ring');
  await page.click('.fmt[data-id="jpg"]');
  await page.fire('isla:convert', { done: 0, total: 3, pct: 0.4, file: 'a.png', finished: false, ok: 0, error: null, out: null });
  await snap('busy');
  await page.evaluate(() => window.__tm.set('convert_options', { value: {} }));
  await page.fire('isla:convert', { done: 3, total: 3, pct: 1, file: 'c.png', finished: true, ok: 3, error: null, out: '/tmp/c.jpg' });
  await snap('done');
  await page.evaluate((v) => window.__tm.set('convert_options', { value: v }), NEED);
  await page.click('#isla');
  await page.fire('isla:files', ['/tmp/clip.mov']);
  await page.waitForFunction(() => window.S.mode === 'need');
  await snap('need');
  const notch = await open({ reducedMotion: 'reduce', answers: { isla_info: { value: { style: 'notch', notchW: 185.0, notchH: 32.0, hardware: true, sides: true, mac: true } } } });
  await notch.evaluate(() => { document.body.style.background = '#6a7f99'; });
  await notch.fire('isla:power', { ac: true, pct: 81 });
  await notch.waitForTimeout(300);
  await notch.screenshot({ path: path.join(dir, 'isla-notch-sides.png') });
  assert.deepEqual(page.errors, []);
});
