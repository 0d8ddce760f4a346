// The wallpaper page in headless Chromium with the stand-in page interface: what it shows for
// each kind of item, cross-fades, play/pause on "farrow:state", settings on "farrow:config".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from './support/server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const STANDIN = fs.readFileSync(path.join(here, 'support/standin.js'), 'utf8');

let browser;
let server;
let media;

function item(kind, src, extra = {}) {
  return { id: 'w1', name: 'Clip', kind, src, thumb: null, builtin: false, added: 1, accent: null, size: 1, ...extra };
}

before(async () => {
  media = fs.mkdtempSync(path.join(os.tmpdir(), 'tidemark-wallpage-'));
  // A short WebM video (VP8 plays in every Chromium build), a picture and a scene page that
  // records the messages it gets.
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=160x90:rate=15',
    '-t', '3', '-c:v', 'libvpx', '-b:v', '200k', path.join(media, 'clip.webm')]);
  fs.writeFileSync(path.join(media, 'pic.svg'), '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="red"/></svg>');
  fs.writeFileSync(path.join(media, 'scene.html'),
    '<!doctype html><script>window.got=[];addEventListener("message",e=>{got.push(e.data);parent.postMessage({echo:e.data},"*")});</script>');
  // A hostile scene: it tries to take the window over and to open a popup, then says so.
  fs.writeFileSync(path.join(media, 'hostile.html'), `<!doctype html><script>
    let popup = 'threw';
    try { popup = window.open('/files/popup-page') === null ? 'null' : 'window'; } catch (e) {}
    let top_ = 'assigned';
    try { top.location = '/wall.html?taken'; } catch (e) { top_ = 'threw'; }
    parent.postMessage({ echo: { popup, top: top_ } }, '*');
  </script>`);
  server = await startServer({ filesRoot: media });
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--autoplay-policy=no-user-gesture-required'] });
});

after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(media, { recursive: true, force: true });
});

async function open(init, watch = () => {}) {
  const page = await browser.newPage();
  watch(page);
  await page.addInitScript(`window.__TM_SETUP = ${JSON.stringify({
    answers: { wall_ready: { value: init } },
    filesBase: server.url + '/files/',
  })};`);
  await page.addInitScript(STANDIN);
  // Scene frames echo the messages they get back to the page, where the test reads them.
  await page.addInitScript(() => {
    window.__sceneMsgs = [];
    addEventListener('message', (e) => { if (e.data && e.data.echo) window.__sceneMsgs.push(e.data.echo); });
  });
  await page.goto(server.url + '/wall.html');
  return page;
}

// Polls `ready` every 50 ms for up to 20 s; rejects when it never holds.
async function waitUntil(ready) {
  for (let i = 0; i < 400; i++) {
    if (ready()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('never happened');
}

const stageKinds = (page) => page.$$eval('#stage > *', (els) => els.map((e) => e.dataset.kind));
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__tm.emit(e, p), [event, payload]);

test('asks for its item once with its own label and plays a video when told', async () => {
  const clip = path.join(media, 'clip.webm');
  const page = await open({ item: item('video', clip), playing: true, config: { sound: false, volume: 0.5, fit: 'cover', sceneFps: 30 }, primary: true });
  await page.waitForSelector('#stage > video.on');
  assert.deepEqual(await page.evaluate(() => window.__tm.callsOf('wall_ready')), [{ label: 'main' }]);
  const v = await page.$eval('#stage > video', (v) => ({ loop: v.loop, muted: v.muted, src: v.src, pip: v.disablePictureInPicture }));
  assert.equal(v.loop, true);
  assert.equal(v.muted, true);
  assert.equal(v.pip, true);
  assert.equal(v.src, server.url + '/files/' + encodeURIComponent(clip));
  await page.waitForFunction(() => !document.querySelector('#stage > video').paused);

  await emit(page, 'farrow:state', { label: 'wall-9', playing: false });
  assert.equal(await page.$eval('#stage > video', (v) => v.paused), false, 'another display');
  await emit(page, 'farrow:state', { label: 'main', playing: false });
  assert.equal(await page.$eval('#stage > video', (v) => v.paused), true);
  await emit(page, 'farrow:state', { label: 'main', playing: true });
  await page.waitForFunction(() => !document.querySelector('#stage > video').paused);

  // Sound, volume and fit apply to the running video without reloading it.
  const before = await page.$eval('#stage > video', (v) => v.currentSrc);
  await emit(page, 'farrow:config', { sound: true, volume: 0.3, fit: 'contain', sceneFps: 30 });
  const after = await page.$eval('#stage > video', (v) => ({ muted: v.muted, volume: v.volume, fit: v.style.objectFit, src: v.currentSrc }));
  assert.deepEqual(after, { muted: false, volume: 0.3, fit: 'contain', src: before });
  await page.close();
});

test('a new item stays paused in a paused window and cross-fades over the old one', async () => {
  const page = await open({ item: item('image', path.join(media, 'pic.svg')), playing: false, config: { sound: false, volume: 0.5, fit: 'cover', sceneFps: 30 }, primary: false });
  await page.waitForSelector('#stage > img.on');
  await emit(page, 'farrow:load', { label: 'main', item: item('video', path.join(media, 'clip.webm')) });
  await page.waitForTimeout(100);
  assert.equal(await page.$eval('#stage > video', (v) => v.paused), true, 'paused window');
  await emit(page, 'farrow:load', { label: 'main', item: item('image', path.join(media, 'pic.svg'), { id: 'w2' }) });
  assert.deepEqual(await stageKinds(page), ['image', 'video', 'image']);
  await page.waitForTimeout(800);
  assert.deepEqual(await stageKinds(page), ['image']);
  assert.equal(await page.$eval('#stage > img', (i) => i.style.objectFit), 'cover');

  await emit(page, 'farrow:load', { label: 'other', item: null });
  assert.deepEqual(await stageKinds(page), ['image']);
  await emit(page, 'farrow:load', { label: 'main', item: null });
  assert.deepEqual(await stageKinds(page), [], 'null empties the stage at once');
  await page.close();
});

test('a scene frame is told play or pause with the frame cap, and fit leaves it alone', async () => {
  const page = await open({ item: item('scene', path.join(media, 'scene.html')), playing: true, config: { sound: false, volume: 0.5, fit: 'cover', sceneFps: 30 }, primary: false });
  await page.waitForFunction(() => window.__sceneMsgs.length >= 1);
  assert.deepEqual(await page.evaluate(() => window.__sceneMsgs[0]), { farrow: 'play', fps: 30 });
  await emit(page, 'farrow:config', { sound: false, volume: 0.5, fit: 'contain', sceneFps: 60 });
  await emit(page, 'farrow:state', { label: 'main', playing: false });
  await page.waitForFunction(() => window.__sceneMsgs.length >= 3);
  const msgs = await page.evaluate(() => window.__sceneMsgs);
  assert.deepEqual(msgs.at(-1), { farrow: 'pause', fps: 60 });
  assert.equal(await page.$eval('#stage > iframe', (f) => f.style.objectFit), '');
  await page.close();
});

test('an imported scene runs sandboxed with scripts only: it keeps the window and opens no popup', async () => {
  const refusals = [];
  const popups = [];
  const navigations = [];
  const page = await open({ item: item('scene', path.join(media, 'hostile.html')), playing: true, config: { sound: false, volume: 0.5, fit: 'cover', sceneFps: 30 }, primary: true }, (p) => {
    p.on('console', (m) => refusals.push(m.text()));
    p.context().on('page', (other) => popups.push(other.url()));
    p.on('framenavigated', (f) => { if (f === p.mainFrame()) navigations.push(f.url()); });
  });
  await page.waitForSelector('#stage > iframe');
  const sandbox = await page.$eval('#stage > iframe', (f) => [...f.sandbox].sort());
  assert.deepEqual(sandbox, ['allow-scripts'], 'no allow-same-origin, allow-top-navigation or allow-popups');
  const said = await page.waitForFunction(() => window.__sceneMsgs.find((m) => m.popup)).then((h) => h.jsonValue());
  assert.equal(said.popup, 'null');
  // Both refusals are told on the console once the attempts are made; the window stays itself.
  await assert.doesNotReject(waitUntil(() => refusals.some((t) => /sandbox/i.test(t) && /navigat/i.test(t))), JSON.stringify(refusals));
  await assert.doesNotReject(waitUntil(() => refusals.some((t) => /sandbox/i.test(t) && /popup|new window/i.test(t))), JSON.stringify(refusals));
  assert.equal(page.url(), server.url + '/wall.html');
  assert.deepEqual(navigations, [server.url + '/wall.html'], 'loaded once, never left');
  assert.deepEqual(popups, []);
  assert.equal(await page.evaluate(() => location.search), '');
  await page.close();
});

test('a built-in scene whose page is missing shows its accent quietly', async () => {
  const accent = 'linear-gradient(160deg, rgb(4, 17, 31) 0%, rgb(123, 92, 255) 100%)';
  const page = await open({
    item: { id: 'builtin-nope', name: 'X', kind: 'scene', src: 'scenes/nope.html', thumb: null, builtin: true, added: 0, accent, size: 0 },
    playing: true, config: { sound: false, volume: 0.5, fit: 'cover', sceneFps: 30 }, primary: true,
  });
  await page.waitForSelector('#stage > .fallback.on');
  assert.equal(await page.$eval('#stage > .fallback', (d) => d.style.background), accent);
  assert.equal(await page.$$eval('#stage iframe', (f) => f.length), 0);
  await page.close();
});

test('a language change leaves the wallpaper element untouched', async () => {
  const page = await open({ item: item('image', path.join(media, 'pic.svg')), playing: true, config: { sound: false, volume: 0.5, fit: 'cover', sceneFps: 30 }, primary: true });
  await page.waitForSelector('#stage > img.on');
  await page.evaluate(() => { window.__img = document.querySelector('#stage > img'); });
  await page.evaluate(() => window.I18N && typeof window.I18N.onchange === 'function' && window.I18N.onchange('fr'));
  assert.equal(await page.evaluate(() => document.querySelector('#stage > img') === window.__img), true);
  assert.equal(await page.evaluate(() => typeof (window.I18N && window.I18N.onchange)), 'function');
  await page.close();
});
