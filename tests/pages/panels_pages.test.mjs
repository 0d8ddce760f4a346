// The search launcher, Start and widget pages in headless Chromium with the stand-in interface.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launch, ARTIFACTS } from './support/harness.mjs';
import { wakesDuring, setHidden } from './support/wakes.mjs';

let h;
before(async () => {
  h = await launch();
});
afterEach(async () => h.closePages());
after(async () => h.close());

const XSS = '<img src=x onerror="window.__pwned=1">';

async function openSpot(answers = {}, opts = {}) {
  const page = await h.open({
    page: 'spot.html', waitReady: false, viewport: { width: 780, height: 540 },
    answers: Object.assign({ spot_apps: { value: [] }, spot_hotkey: { value: '' }, spot_files: { value: [] }, spot_hide: { value: null }, spot_open: { error: 'The Dock is only on Windows' } }, answers),
    ...opts,
  });
  await page.waitForFunction(() => window.SpotLogic && document.getElementById('q'));
  return page;
}

const rowKinds = (page) => page.$$eval('#rows .row', (rs) => rs.map((r) => r.className.replace('row ', '').replace(' sel', '')));

test('search: calculator row, then the web row; Enter copies and hides', async () => {
  const page = await openSpot();
  await page.fill('#q', '12+3*2');
  await page.waitForFunction(() => document.querySelectorAll('#rows .row').length === 2);
  assert.deepEqual(await rowKinds(page), ['calc', 'web']);
  assert.equal(await page.textContent('#rows .row.calc .label'), '= 18');
  assert.equal(await page.textContent('#rows .row.calc .tip'), 'Intro para copiar');
  assert.deepEqual(await page.$$eval('#rows .head', (hs) => hs.map((x) => x.textContent)), ['Calculadora', 'Web']);
  assert.deepEqual(await page.tm.calls('spot_files'), [{ q: '12+3*2' }]);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__tm.callsOf('spot_hide').length === 1);
  assert.equal((await page.tm.calls('spot_open')).length, 0);
});

test('search: files arrive as rows set as text; a stale answer is dropped', async () => {
  const page = await openSpot({ spot_files: { hold: true } });
  await page.fill('#q', 'ab');
  await page.waitForFunction(() => window.__tm.heldCount('spot_files') === 1);
  await page.fill('#q', 'abc');
  await page.waitForFunction(() => window.__tm.heldCount('spot_files') === 2);
  // The answer of the older search arrives after the newer search started: it is dropped.
  await page.tm.release('spot_files', [{ name: 'old.txt', path: '/h/old.txt', dir: false }]);
  await page.waitForTimeout(50);
  assert.equal(await page.$$eval('#rows .row.file', (r) => r.length), 0);
  await page.tm.release('spot_files', [{ name: 'abc-new.txt', path: '/h/Documents/abc-new.txt', dir: false }]);
  await page.waitForFunction(() => document.querySelectorAll('#rows .row.file').length === 1);
  assert.deepEqual(await page.$$eval('#rows .row.file .label', (l) => l.map((x) => x.textContent)), ['abc-new.txt']);
  assert.equal(await page.textContent('#rows .row.file .sub'), '/h/Documents');
  // Outside names are text, never markup.
  await page.tm.set('spot_files', { value: [{ name: XSS, path: '/h/' + XSS, dir: true }] });
  await page.fill('#q', 'img');
  await page.waitForFunction(() => document.querySelectorAll('#rows .row.folder').length === 1);
  assert.equal(await page.textContent('#rows .row.folder .label'), XSS);
  assert.equal(await page.$$eval('#rows img', (i) => i.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  // Opening a folder asks the back end, which refuses; the page says so in a message.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__tm.callsOf('spot_open').length === 1);
  const [open] = await page.tm.calls('spot_open');
  assert.match(open.key, /\/search\?q=img$/);
  await page.waitForFunction(() => window.__tm.callsOf('alert').length === 1);
  assert.deepEqual(await page.tm.calls('alert'), [{ text: 'The Dock is only on Windows' }]);
  assert.deepEqual(page.errors, []);
});

test('search: one character shows only the web row; no rows, no height', async () => {
  const page = await openSpot();
  await page.fill('#q', 'x');
  await page.waitForFunction(() => document.querySelectorAll('#rows .row').length === 1);
  assert.deepEqual(await rowKinds(page), ['web']);
  assert.deepEqual(await page.$$eval('#rows .head', (hs) => hs.length), 0);
  await page.fill('#q', '');
  await page.waitForFunction(() => document.getElementById('list').style.height === '0px');
});

test('search: Escape and a click in the margin hide; a click in the panel does not', async () => {
  const page = await openSpot();
  await page.mouse.click(400, 60);
  await page.waitForTimeout(50);
  assert.equal((await page.tm.calls('spot_hide')).length, 0);
  await page.mouse.click(10, 500);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__tm.callsOf('spot_hide').length === 2);
});

test('search: spot:open empties the line and shows the key hint', async () => {
  const page = await openSpot({ spot_hotkey: { value: 'Alt+Space' } });
  await page.fill('#q', 'abc');
  await page.tm.emit('spot:open', null);
  await page.waitForFunction(() => document.getElementById('hint').textContent === 'Alt+Space');
  assert.equal(await page.inputValue('#q'), '');
  assert.equal(await page.$$eval('#rows .row', (r) => r.length), 0);
});

async function openStart(opts = {}) {
  const page = await h.open({
    page: 'start.html', waitReady: false, clock: true, viewport: { width: 800, height: 680 },
    answers: Object.assign({ spot_apps: { value: [] }, start_do: { value: null }, start_hide: { value: null }, start_open: { error: 'The Dock is only on Windows' } }, opts.answers || {}),
    lang: opts.lang,
  });
  await page.waitForFunction(() => document.getElementById('empty') || document.querySelector('.tile'));
  return page;
}

test('start: the empty grid, and Enter or arrows do nothing', async () => {
  const page = await openStart({ lang: 'en' });
  await page.waitForFunction(() => document.getElementById('title').textContent === 'All apps');
  assert.equal(await page.textContent('#empty'), "I couldn't find an app with that name.");
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal((await page.tm.calls('start_open')).length, 0);
});

test('start: two clicks for restart; another armed button loses its red at once', async () => {
  const page = await openStart();
  const label = (a) => page.textContent(`button[data-action="${a}"] span`);
  const armed = (a) => page.$eval(`button[data-action="${a}"]`, (b) => b.classList.contains('armed'));
  await page.click('button[data-action="restart"]');
  assert.equal(await label('restart'), '¿Seguro?');
  assert.equal((await page.tm.calls('start_do')).length, 0);
  await page.clock.runFor(1000);
  await page.click('button[data-action="shutdown"]');
  assert.equal(await armed('restart'), false);
  assert.equal(await label('restart'), '¿Seguro?');
  assert.equal(await armed('shutdown'), true);
  await page.clock.runFor(2600);
  assert.equal(await label('restart'), 'Reiniciar');
  await page.click('button[data-action="shutdown"]');
  assert.deepEqual(await page.tm.calls('start_do'), [{ action: 'shutdown' }]);
  // Unconfirmed, the label comes back after 3.5 s.
  await page.click('button[data-action="restart"]');
  await page.clock.runFor(3600);
  assert.equal(await label('restart'), 'Reiniciar');
  assert.equal(await armed('restart'), false);
  await page.click('button[data-action="search"]');
  assert.deepEqual((await page.tm.calls('start_do')).map((a) => a.action), ['shutdown', 'search']);
});

test('start: applications filter, arrows move by rows and Enter opens', async () => {
  const apps = Array.from({ length: 14 }, (_, i) => ({ name: 'App ' + i, key: 'k' + i }));
  apps.push({ name: XSS, key: 'x' });
  const page = await openStart({ answers: { spot_apps: { value: apps }, dock_icon: { value: '' } } });
  assert.equal(await page.$$eval('.tile', (t) => t.length), 15);
  await page.fill('#q', 'app');
  assert.equal(await page.textContent('#title'), 'Resultados');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.tm.calls('start_open'), [{ key: 'k7' }]);
  await page.fill('#q', '');
  assert.equal(await page.$$eval('.tile .name', (t) => t[14].textContent), XSS);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.mouse.click(400, 660);
  await page.waitForFunction(() => window.__tm.callsOf('start_hide').length === 1);
});

// [page, what the user presses, the command that fails]
const LAUNCHER_PRESSES = [
  ['spot', async (p) => {
    await p.fill('#q', 'abc');
    await p.waitForFunction(() => document.querySelectorAll('#rows .row').length > 0);
    await p.keyboard.press('Enter');
  }, 'spot_open'],
  ['spot', async (p) => {
    await p.fill('#q', 'abc');
    await p.waitForFunction(() => document.querySelector('#rows .row.file'));
    await p.click('#rows .row.file');
  }, 'spot_open'],
  ['start', (p) => p.click('.tile'), 'start_open'],
  ['start', (p) => p.click('button[data-action="lock"]'), 'start_do'],
  ['start', async (p) => {
    await p.click('button[data-action="shutdown"]');
    await p.click('button[data-action="shutdown"]');
  }, 'start_do'],
];

test('search and Start: opening something or a power button whose command fails says why in a message', async () => {
  const refusal = 'El Dock solo está en Windows';
  for (const [which, press, cmd] of LAUNCHER_PRESSES) {
    const page = which === 'spot'
      ? await openSpot({ spot_files: { value: [{ name: 'abc.txt', path: '/h/abc.txt', dir: false }] }, spot_open: { error: refusal } })
      : await openStart({ answers: { spot_apps: { value: [{ name: 'App', key: 'k' }] }, dock_icon: { value: '' }, [cmd]: { error: refusal } } });
    await press(page);
    await page.waitForFunction(() => window.__tm.callsOf('alert').length > 0);
    assert.deepEqual(await page.tm.calls('alert'), [{ text: refusal }], `${which} ${cmd}`);
    assert.equal((await page.tm.calls(cmd)).length, 1);
  }
});

// A stand-in of the weather services on this machine.
function weatherStub() {
  let forecasts = 0;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    res.setHeader('access-control-allow-origin', '*');
    res.setHeader('content-type', 'application/json');
    if (url.pathname === '/v1/search') {
      const name = url.searchParams.get('name');
      if (name === 'Nowhere') return res.end('{}');
      if (name === 'Garbage') return res.end('not json');
      if (name === 'Silent') return; // never answers
      return res.end(JSON.stringify({ results: [{ latitude: 40.4, longitude: -3.7, name: name === 'Evil' ? XSS : 'Madrid' }] }));
    }
    if (url.pathname === '/v1/forecast') {
      // Each forecast a degree warmer than the last, so a new fetch shows.
      const temp = 21.6 + forecasts++;
      return res.end(JSON.stringify({ current: { temperature_2m: temp, weather_code: 2 }, daily: { temperature_2m_max: [25.4], temperature_2m_min: [12.5] } }));
    }
    res.statusCode = 404;
    res.end();
  });
  server.forecasts = () => forecasts;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function openWall(config, extra = {}) {
  const page = await h.open({
    page: 'wall.html', waitReady: false, clock: true, viewport: { width: 1920, height: 1080 }, wakes: extra.wakes,
    answers: Object.assign({
      wall_ready: { value: { item: null, playing: false, config, primary: extra.primary !== false } },
      widgets_hit: { value: null }, battery_state: { value: [false, 15] },
      media_now: { value: { title: XSS, artist: 'Ar<b>t</b>', app: 'mpv', playing: true, position: 1, duration: 2, art: 'javascript:alert(1)' } },
    }, extra.answers || {}),
  });
  return page;
}

test('widgets on the wallpaper: cards drawn, zones reported once, outside texts as text', async () => {
  const config = { widgets: [], widgetLayout: [
    { id: 'a', kind: 'clock', x: 0.5, y: 0.1, size: 's', text: null, tz: null },
    { id: 'b', kind: 'music', x: 0.1, y: 0.5, size: 'm', text: null, tz: null },
    { id: 'c', kind: 'battery', x: 0.8, y: 0.5, size: 's', text: null, tz: null },
    { id: 'd', kind: 'notes', x: 0.3, y: 0.7, size: 's', text: XSS, tz: null },
    { id: 'e', kind: 'mystery', x: 0.3, y: 0.7, size: 's', text: null, tz: null },
  ], widgetsGrid: false, weatherCity: '', glass: false, widgetsSide: 'right' };
  const page = await openWall(config);
  await page.waitForFunction(() => document.querySelectorAll('#widgets .wcard').length === 4);
  await page.waitForFunction(() => document.querySelector('#widgets .music .line') && document.querySelector('#widgets .music .line').textContent.includes('onerror'));
  assert.equal(await page.textContent('#widgets .music .line'), XSS);
  assert.equal(await page.textContent('#widgets .music .sub'), 'Ar<b>t</b> · mpv');
  assert.equal(await page.$$eval('#widgets .music .art img', (i) => i.length), 0); // not a data: image
  assert.equal(await page.textContent('#widgets .notes .notetext'), XSS);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.waitForFunction(() => document.querySelector('#widgets .bat .pct'));
  assert.equal(await page.textContent('#widgets .bat .pct'), '15 %');
  assert.equal(await page.$eval('#widgets .bat circle:last-of-type', (c) => c.getAttribute('stroke')), '#ff5b5b');
  const hits = await page.tm.calls('widgets_hit');
  assert.equal(hits.length, 1);
  assert.deepEqual(hits[0].items[0], { kind: 'clock', x: 960, y: 108, w: 170, h: 170 });
  // The 20 s redraw sends no new zones; a configuration that touches nothing of the widgets restarts nothing.
  await page.clock.runFor(20000);
  await page.tm.emit('farrow:config', Object.assign({}, config, { sound: true }));
  await page.clock.runFor(100);
  assert.equal((await page.tm.calls('widgets_hit')).length, 1);
  assert.equal((await page.tm.calls('battery_state')).length, 1);
  // A new song arrives with the event.
  await page.tm.emit('farrow:media', { title: 'Song', artist: 'Band', app: '', playing: false, art: 'data:image/png;base64,iVBORw0KGgo=' });
  assert.equal(await page.textContent('#widgets .music .title'), 'EN PAUSA');
  assert.equal(await page.textContent('#widgets .music .sub'), 'Band');
  assert.equal(await page.$$eval('#widgets .music .art img', (i) => i.length), 1);
  await page.screenshot({ path: ARTIFACTS + '/widgets_wall.png' });
});

test('widgets in a hidden window neither redraw nor read the battery; shown again they catch up at once', async () => {
  const config = { widgets: [], widgetLayout: [
    { id: 'a', kind: 'clock', x: 0.5, y: 0.1, size: 's', text: null, tz: null },
    { id: 'c', kind: 'battery', x: 0.8, y: 0.5, size: 's', text: null, tz: null },
  ], widgetsGrid: false, weatherCity: '', glass: false, widgetsSide: 'right' };
  const page = await openWall(config, { wakes: true });
  await page.waitForFunction(() => document.querySelector('#widgets .bat .pct'));
  const battery = () => page.tm.calls('battery_state').then((c) => c.length);
  // Shown: a redraw every 20 s and the battery every minute.
  const shown = await wakesDuring(page, () => page.clock.runFor(60_000));
  assert.deepEqual(shown.map((w) => w.delay).sort((a, b) => a - b), [20000, 20000, 20000, 60000]);
  assert.equal(await battery(), 2);
  await setHidden(page, true);
  assert.deepEqual(await wakesDuring(page, () => page.clock.runFor(5 * 60_000)), []);
  assert.equal(await battery(), 2);
  await page.tm.set('battery_state', { value: [true, 80] });
  await setHidden(page, false);
  await page.waitForFunction(() => document.querySelector('#widgets .bat .pct').textContent === '80 %');
  assert.equal(await battery(), 3);
  assert.deepEqual(page.errors, []);
});

test('widgets: not primary draws nothing; an empty layout reports an empty list once', async () => {
  const config = { widgets: [], widgetLayout: [{ id: 'a', kind: 'clock', x: 0.5, y: 0.1, size: 's', text: null, tz: null }], widgetsGrid: true };
  const page = await openWall(config, { primary: false });
  await page.clock.runFor(500);
  assert.equal(await page.$$eval('#widgets .wcard', (c) => c.length), 0);
  assert.equal((await page.tm.calls('widgets_hit')).length, 0);
  const empty = await openWall({ widgets: [], widgetLayout: [], widgetsGrid: true });
  await empty.waitForFunction(() => window.__tm.callsOf('widgets_hit').length === 1);
  assert.deepEqual(await empty.tm.calls('widgets_hit'), [{ items: [] }]);
  await empty.clock.runFor(40000);
  assert.equal((await empty.tm.calls('widgets_hit')).length, 1);
});

test('widgets: weather from the services, an unknown city, garbage', async () => {
  const stub = await weatherStub();
  try {
    const base = 'http://127.0.0.1:' + stub.address().port;
    for (const [city, want] of [['Madrid', 'Madrid'], ['Nowhere', 'No encuentro esa ciudad'], ['Garbage', 'Sin conexión'], ['Evil', XSS], ['Silent', 'Sin conexión']]) {
      const config = { widgets: [], widgetLayout: [{ id: 'w', kind: 'weather', x: 0.1, y: 0.1, size: 'l', text: null, tz: null }], widgetsGrid: false, weatherCity: city };
      const p2 = await h.open({
        page: 'wall.html', waitReady: false, viewport: { width: 1920, height: 1080 },
        answers: { wall_ready: { value: { item: null, playing: false, config, primary: true } }, widgets_hit: { value: null } },
        init: `window.__TM_WEATHER_HOSTS = ${JSON.stringify({ geocoding: base, forecast: base })};`,
        clock: city === 'Silent',
      });
      if (city === 'Silent') {
        await p2.waitForFunction(() => document.body.textContent.includes('Cargando'));
        await p2.clock.runFor(16000);
      }
      await p2.waitForFunction((w) => document.body.textContent.includes(w), want, { timeout: 5000 });
      if (city === 'Madrid') {
        assert.equal(await p2.textContent('#widgets .weather .big'), '22°');
        assert.equal(await p2.textContent('#widgets .weather .cond span'), 'Algo nublado');
        assert.equal(await p2.textContent('#widgets .weather .sub'), 'Máx. 25° · Mín. 13°');
      }
      assert.equal(await p2.evaluate(() => window.__pwned), undefined);
    }
  } finally {
    stub.closeAllConnections();
    stub.close();
  }
});

test('widgets: the weather is fetched again every 30 minutes, however often the widgets restart', async () => {
  const stub = await weatherStub();
  try {
    const base = 'http://127.0.0.1:' + stub.address().port;
    const config = { widgets: [], widgetLayout: [{ id: 'w', kind: 'weather', x: 0.1, y: 0.1, size: 'l', text: null, tz: null }], widgetsGrid: false, weatherCity: 'Madrid', glassLevel: 0.5 };
    const page = await h.open({
      page: 'wall.html', waitReady: false, clock: true, viewport: { width: 1920, height: 1080 },
      answers: { wall_ready: { value: { item: null, playing: false, config, primary: true } }, widgets_hit: { value: null } },
      init: `window.__TM_WEATHER_HOSTS = ${JSON.stringify({ geocoding: base, forecast: base })};`,
    });
    const temp = () => page.evaluate(() => (document.querySelector('#widgets .weather .big') || {}).textContent);
    await page.waitForFunction(() => document.querySelector('#widgets .weather .big'));
    assert.equal(await temp(), '22°');
    // A restart of the widgets every 10 minutes (their part of the configuration changes each time).
    for (let i = 1; i <= 6; i++) {
      await page.clock.runFor(10 * 60 * 1000);
      await page.tm.emit('farrow:config', Object.assign({}, config, { glassLevel: 0.5 + i / 100 }));
      const want = i < 3 ? 1 : i < 6 ? 2 : 3;
      // The fetch is on the real network: wait for it, then give a wrong extra fetch time to show.
      await page.waitForFunction((n) => document.querySelector('#widgets .weather .big').textContent === 21 + n + '°', want, { timeout: 5000 });
      await new Promise((r) => setTimeout(r, 100));
      assert.equal(stub.forecasts(), want, `after ${i * 10} minutes`);
    }
  } finally {
    stub.closeAllConnections();
    stub.close();
  }
});

test('widget editor: add, snap, size, remove, save; Escape saves nothing', async () => {
  const state = { library: [], monitors: [], statuses: [], platform: 'macos', config: { widgets: [], widgetLayout: [], widgetsGrid: true } };
  const page = await h.open({
    page: 'widgets_edit.html', waitReady: false, viewport: { width: 1920, height: 1080 }, state,
    answers: { get_state: { value: state }, widgets_save: { value: null }, battery_state: { value: null }, media_now: { value: null } },
  });
  await page.waitForFunction(() => document.querySelectorAll('#kinds button').length === 7);
  assert.equal(await page.textContent('#grid'), 'Cuadrícula: sí');
  await page.click('#kinds button[data-kind="clock"]');
  await page.click('#kinds button[data-kind="clock"]');
  await page.click('#kinds button[data-kind="notes"]');
  const cells = await page.evaluate(() => {
    const L = window.WidgetsLogic;
    const g = L.grid(innerWidth, innerHeight);
    return TideWidgets.layout().map((i) => L.cellOf(i, g, innerWidth, innerHeight));
  });
  assert.equal(new Set(cells.map((c) => c.c + ',' + c.r)).size, 3);
  // A note keeps its focus and text across the 20 s redraw.
  await page.click('#widgets .notes textarea');
  await page.keyboard.type('hello');
  await page.evaluate(() => TideWidgets.render());
  assert.equal(await page.evaluate(() => document.activeElement.value), 'hello');
  // Size L on the first clock, then remove the second.
  await page.click('#widgets .wcard[data-index="0"] .sizes button:nth-child(3)');
  assert.equal(await page.evaluate(() => TideWidgets.layout()[0].size), 'l');
  await page.click('#widgets .wcard[data-index="1"] .rm');
  assert.equal(await page.evaluate(() => TideWidgets.layout().length), 2);
  await page.click('#grid');
  assert.equal(await page.textContent('#grid'), 'Cuadrícula: no');
  await page.screenshot({ path: ARTIFACTS + '/widgets_editor.png' });
  await page.click('#done');
  const [saved] = await page.tm.calls('widgets_save');
  assert.equal(saved.grid, false);
  assert.deepEqual(saved.layout.map((i) => i.kind), ['clock', 'notes']);
  assert.equal(saved.layout[1].text, 'hello');
  await page.keyboard.press('Escape');
  assert.deepEqual((await page.tm.calls('widgets_save'))[1], { layout: null, grid: null });
});

test('widget editor: "Listo" saves nothing until the stored layout is in, nor after a failed read', async () => {
  const stored = { widgets: ['clock'], widgetLayout: [{ id: 'k', kind: 'clock', x: 0.5, y: 0.1, size: 'l', text: null, tz: null }], widgetsGrid: false };
  const state = { library: [], monitors: [], statuses: [], platform: 'macos', config: stored };
  const cases = [
    // [get_state answer, text the hint shows, or null when the read is held and then answered]
    [{ hold: true }, null],
    [{ error: 'Estado no disponible' }, 'Estado no disponible'],
    [{ value: { library: [] } }, 'no configuration'],
    [{ value: null }, 'no configuration'],
  ];
  for (const [answer, shown] of cases) {
    const page = await h.open({
      page: 'widgets_edit.html', waitReady: false, viewport: { width: 1920, height: 1080 }, state,
      answers: { get_state: answer, widgets_save: { value: null }, battery_state: { value: null }, media_now: { value: null } },
    });
    await page.waitForFunction(() => document.querySelectorAll('#kinds button').length === 7 && window.__tm.callsOf('get_state').length === 1);
    if (shown) await page.waitForFunction((t) => document.getElementById('hint').textContent.includes(t), shown);
    // Every button of the bar, "Listo" first, is pressed before the layout is in.
    for (const sel of ['#done', '#kinds button[data-kind="notes"]', '#grid', '#reset', '#done']) await page.click(sel, { force: true });
    assert.deepEqual(await page.tm.calls('widgets_save'), [], JSON.stringify(answer));
    assert.equal(await page.$$eval('#widgets .wcard', (c) => c.length), 0);
    if (shown) {
      assert.equal(await page.$eval('#hint', (e) => e.classList.contains('err')), true);
      continue;
    }
    // The stored layout arrives: the bar works and "Listo" saves that layout.
    await page.evaluate((s) => window.__tm.release('get_state', s), state);
    await page.waitForFunction(() => !document.getElementById('done').disabled);
    await page.click('#done');
    assert.deepEqual(await page.tm.calls('widgets_save'), [{ layout: stored.widgetLayout, grid: false }]);
  }
});

// The editor over a stored layout; widgets_save answers as the back end does: a note over 16,384
// bytes of UTF-8 is refused, with the back end's own words.
async function openEditor(layout, opts = {}) {
  const state = { library: [], monitors: [], statuses: [], platform: 'macos', config: { widgets: [], widgetLayout: layout, widgetsGrid: false } };
  const refuse = `(a) => {
    for (const w of (a.layout || [])) {
      if (typeof w.text === 'string' && new TextEncoder().encode(w.text).length > 16384) {
        throw new Error("invalid args \`layout\` for command \`widgets_save\`: a widget's \`text\` is at most 16384 bytes");
      }
    }
    return null;
  }`;
  const page = await h.open({
    page: 'widgets_edit.html', waitReady: false, viewport: { width: 1920, height: 1080 }, state, lang: opts.lang,
    answers: Object.assign({ get_state: { value: state }, widgets_save: { fn: refuse }, battery_state: { value: null }, media_now: { value: null } }, opts.answers || {}),
  });
  await page.waitForFunction(() => !document.getElementById('done').disabled);
  if (opts.lang) await page.waitForFunction((l) => document.documentElement.lang === l, opts.lang);
  return page;
}

const NOTE = (text) => ({ id: 'n', kind: 'notes', x: 0.4, y: 0.3, size: 'l', text, tz: null });
const hintOf = (page) => page.$eval('#hint', (e) => [e.textContent, e.classList.contains('err')]);

test('widget editor: a refused "Listo" is shown in the page language; the editor keeps the work and tries again', async () => {
  const refusal = 'the settings would grow beyond 8 MiB, more than the program reads back';
  const rows = [
    ['es', 'No se pudieron guardar los widgets: '],
    ['en', "Couldn't save the widgets: "],
    ['fr', "Impossible d'enregistrer les widgets : "],
  ];
  for (const [lang, lead] of rows) {
    const page = await openEditor([NOTE('')], { lang, answers: { widgets_save: { error: refusal } } });
    await page.click('#widgets .notes textarea');
    await page.keyboard.type('hola <b>x</b>');
    await page.click('#kinds button[data-kind="clock"]');
    await page.click('#done');
    await page.waitForFunction(() => document.getElementById('hint').classList.contains('err'));
    assert.deepEqual(await hintOf(page), [lead + refusal, true], lang);
    // Nothing was lost: the note as typed, both widgets, and a second "Listo" sends the same.
    assert.equal(await page.inputValue('#widgets .notes textarea'), 'hola <b>x</b>');
    const [first] = await page.tm.calls('widgets_save');
    assert.deepEqual(first.layout.map((i) => [i.kind, i.text]), [['notes', 'hola <b>x</b>'], ['clock', null]]);
    await page.tm.set('widgets_save', { value: null });
    await page.click('#done');
    await page.waitForFunction(() => window.__tm.callsOf('widgets_save').length === 2);
    assert.deepEqual((await page.tm.calls('widgets_save'))[1], first);
    assert.equal(await page.$$eval('#hint b', (b) => b.length), 0);
    assert.deepEqual(page.errors, []);
  }
});

test('widget editor: a note takes no more than can be saved, counted in UTF-8 bytes as the back end counts', async () => {
  const bytes = (s) => Buffer.byteLength(s, 'utf8');
  const page = await openEditor([NOTE('')]);
  const area = '#widgets .notes textarea';
  const room = () => page.textContent('#widgets .notes .room');
  await page.click(area);
  // 6,000 "€" pasted: 5,461 of them fit (16,383 bytes); the note says it is full.
  await page.keyboard.insertText('€'.repeat(6000));
  assert.equal(await page.inputValue(area), '€'.repeat(5461));
  assert.equal(await room(), 'Nota llena: lo que no cabía no se ha añadido');
  // One byte is left: an "a" fits, a "b" after it does not, nor a pasted emoji.
  await page.keyboard.type('ab');
  await page.keyboard.insertText('😀');
  assert.equal(await page.inputValue(area), '€'.repeat(5461) + 'a');
  // Taken out, the room shows; 20,000 characters typed over everything keep 16,384.
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  assert.equal(await room(), 'Quedan 4 bytes');
  await page.fill(area, 'x'.repeat(20000));
  assert.equal((await page.inputValue(area)).length, 16384);
  await page.click('#done');
  await page.waitForFunction(() => window.__tm.callsOf('widgets_save').length === 1);
  const [saved] = await page.tm.calls('widgets_save');
  assert.equal(bytes(saved.layout[0].text), 16384);
  assert.equal(await page.$eval('#hint', (e) => e.classList.contains('err')), false);
});

test('widget editor: a note stored longer than can be saved says so and is refused in the page, not lost', async () => {
  const long = 'x'.repeat(16000) + '€'.repeat(200); // 16,600 bytes
  const page = await openEditor([NOTE(long)], { lang: 'en' });
  const area = '#widgets .notes textarea';
  assert.equal(await page.textContent('#widgets .notes .room'), '216 bytes too many: shorten the note to save it');
  // Typing more changes nothing; "Done" names the note and sends nothing.
  await page.click(area);
  await page.keyboard.type('more');
  assert.equal(await page.inputValue(area), long);
  await page.click('#done');
  assert.deepEqual(await hintOf(page), ['A note has 16600 bytes and 16384 fit: shorten it to save', true]);
  assert.deepEqual(await page.tm.calls('widgets_save'), []);
  // Shortened, it saves.
  await page.focus(area);
  await page.keyboard.press('Control+End');
  for (let i = 0; i < 72; i++) await page.keyboard.press('Backspace');
  assert.equal(await page.textContent('#widgets .notes .room'), '0 bytes left');
  await page.click('#done');
  await page.waitForFunction(() => window.__tm.callsOf('widgets_save').length === 1);
  assert.equal((await page.tm.calls('widgets_save'))[0].layout[0].text, long.slice(0, long.length - 72));
});

test('widgets draw when the web view reports the locale "C"', async () => {
  const config = { widgets: [], widgetLayout: [{ id: 'a', kind: 'clock', x: 0.5, y: 0.1, size: 's', text: null, tz: null }], widgetsGrid: false };
  const page = await h.open({
    page: 'wall.html', waitReady: false, lang: 'en', viewport: { width: 1920, height: 1080 },
    answers: { wall_ready: { value: { item: null, playing: false, config, primary: true } }, widgets_hit: { value: null } },
    init: "Object.defineProperty(navigator, 'language', { get: () => 'C' });",
  });
  await page.waitForFunction(() => document.querySelector('#widgets .clock .line'));
  assert.notEqual(await page.evaluate(() => I18N.locale()), 'C');
});
