// The wallpaper page in a window that draws videos natively (the stand-in page interface offers
// `tidemark.video`): each video is a transparent stand-in element whose lifetime, opacity, fit,
// sound and play state reach a native player; the page's behaviour is otherwise unchanged.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from './support/server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const STANDIN = fs.readFileSync(path.join(here, 'support/standin.js'), 'utf8');
const CFG = { sound: false, volume: 0.5, fit: 'cover', sceneFps: 30 };

let browser;
let server;
let media;

function item(kind, src, extra = {}) {
  return { id: 'w1', name: 'Clip', kind, src, thumb: null, builtin: false, added: 1, accent: null, size: 1, ...extra };
}

before(async () => {
  media = fs.mkdtempSync(path.join(os.tmpdir(), 'tidemark-wallnative-'));
  fs.writeFileSync(path.join(media, 'pic.svg'), '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="red"/></svg>');
  server = await startServer({ filesRoot: media });
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium' });
});

after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(media, { recursive: true, force: true });
});

async function open(init) {
  const page = await browser.newPage();
  await page.addInitScript(`window.__TM_SETUP = ${JSON.stringify({
    answers: { wall_ready: { value: init } },
    filesBase: server.url + '/files/',
    nativeVideo: true,
    label: 'wall-0',
  })};`);
  await page.addInitScript(STANDIN);
  await page.goto(server.url + '/wall.html');
  return page;
}

const stageKinds = (page) => page.$$eval('#stage > *', (els) => els.map((e) => e.dataset.kind));
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__tm.emit(e, p), [event, payload]);
const players = (page) => page.evaluate(() => window.__tm.players());
const live = (page) => page.evaluate(() => window.__tm.livePlayers());
const fire = (page, id, event) => page.evaluate(([i, e]) => window.__tm.videoEvent(i, e), [id, event]);
const videoPath = (name) => path.join(media, name);

test('a video is a transparent stand-in whose player fades in once its first frame is there', async () => {
  const page = await open({ item: item('video', videoPath('a.mp4')), playing: true, config: CFG, primary: true });
  await page.waitForFunction(() => window.__tm.players().length === 1);
  const [p] = await players(page);
  // The shell gets the file itself, not a page address, and the state the page would give <video>.
  assert.equal(p.path, videoPath('a.mp4'));
  assert.deepEqual({ fit: p.state.fit, muted: p.state.muted, volume: p.state.volume, playing: p.state.playing, opacity: p.state.opacity },
    { fit: 'cover', muted: true, volume: 0.5, playing: true, opacity: 0 });
  assert.equal(await page.$$eval('#stage video', (v) => v.length), 0);
  const look = await page.$eval('#stage > *', (d) => ({ tag: d.tagName, on: d.classList.contains('on'), bg: getComputedStyle(d).backgroundColor }));
  assert.deepEqual(look, { tag: 'DIV', on: false, bg: 'rgba(0, 0, 0, 0)' });
  // The page's own black gives way to the native layer under it.
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
  assert.equal(await page.$eval('#stage', (s) => getComputedStyle(s).backgroundColor), 'rgba(0, 0, 0, 0)');

  await fire(page, p.id, 'ready');
  assert.equal(await page.$eval('#stage > *', (d) => d.classList.contains('on')), true);
  const [after] = await players(page);
  assert.deepEqual(after.changes.at(-1), { state: { opacity: 1 }, fadeMs: 600 });
  // A second ready (never sent by the shell, but harmless) fades nothing again.
  await fire(page, p.id, 'ready');
  assert.equal((await players(page))[0].changes.length, after.changes.length);
  await page.close();
});

test('play state, sound, volume and fit reach the same player at once; another label changes nothing', async () => {
  const page = await open({ item: item('video', videoPath('a.mp4')), playing: true, config: CFG, primary: false });
  await page.waitForFunction(() => window.__tm.players().length === 1);
  await fire(page, 1, 'ready');
  const before = (await players(page))[0].changes.length;
  await emit(page, 'farrow:state', { label: 'wall-9', playing: false });
  await emit(page, 'farrow:load', { label: 'wall-9', item: null });
  let [p] = await players(page);
  assert.equal(p.changes.length, before, 'events for another display');
  assert.equal(p.state.playing, true);

  await emit(page, 'farrow:state', { label: 'wall-0', playing: false });
  [p] = await players(page);
  assert.equal(p.state.playing, false);
  await emit(page, 'farrow:state', { label: 'wall-0', playing: true });
  await emit(page, 'farrow:config', { sound: true, volume: 0.3, fit: 'contain', sceneFps: 30 });
  const all = await players(page);
  assert.equal(all.length, 1, 'no reload');
  assert.deepEqual({ muted: all[0].state.muted, volume: all[0].state.volume, fit: all[0].state.fit, playing: all[0].state.playing },
    { muted: false, volume: 0.3, fit: 'contain', playing: true });
  assert.equal(await page.$eval('#stage > *', (d) => d.style.objectFit), 'contain');
  // A volume the page cannot read leaves the player's volume as it is; an unknown fit goes as said.
  await emit(page, 'farrow:config', { sound: true, volume: 'loud', fit: 'scale-down', sceneFps: 30 });
  [p] = await players(page);
  assert.equal(p.state.volume, 0.3);
  assert.equal(p.state.fit, 'scale-down');
  await page.close();
});

test('two loads 100 ms apart leave one player; a load with null closes every player at once', async () => {
  const page = await open({ item: null, playing: true, config: CFG, primary: false });
  await page.waitForFunction(() => window.__tm.callsOf('wall_ready').length === 1);
  await emit(page, 'farrow:load', { label: 'wall-0', item: item('video', videoPath('a.mp4')) });
  await page.waitForTimeout(100);
  await emit(page, 'farrow:load', { label: 'wall-0', item: item('video', videoPath('b.mp4'), { id: 'w2' }) });
  assert.equal((await live(page)).length, 2, 'both during the cross-fade');
  await fire(page, 2, 'ready');
  // The second fades over the first: both are videos, so the player fades.
  assert.deepEqual((await players(page))[1].changes.at(-1), { state: { opacity: 1 }, fadeMs: 600 });
  await page.waitForTimeout(800);
  const left = await live(page);
  assert.deepEqual(left.map((p) => p.path), [videoPath('b.mp4')]);
  assert.deepEqual(await stageKinds(page), ['video']);
  // The first one's ready coming late (after it was closed) changes nothing.
  await fire(page, 1, 'ready');
  assert.deepEqual(await stageKinds(page), ['video']);

  await emit(page, 'farrow:load', { label: 'wall-0', item: item('video', videoPath('c.mp4'), { id: 'w3' }) });
  await emit(page, 'farrow:load', { label: 'wall-0', item: null });
  assert.deepEqual(await live(page), [], 'null empties at once');
  assert.deepEqual(await stageKinds(page), []);
  await page.close();
});

test('a picture under a new video fades out while the video shows beneath it; a picture over a video fades in on the page', async () => {
  const page = await open({ item: item('image', path.join(media, 'pic.svg')), playing: false, config: CFG, primary: false });
  await page.waitForSelector('#stage > img.on');
  await emit(page, 'farrow:load', { label: 'wall-0', item: item('video', videoPath('a.mp4')) });
  const [p] = await players(page);
  assert.equal(p.state.playing, false, 'a new video in a paused window stays paused');
  assert.equal(await page.$eval('#stage > img', (i) => i.style.opacity), '', 'untouched before the first frame');
  await fire(page, p.id, 'ready');
  assert.equal(await page.$eval('#stage > img', (i) => i.style.opacity), '0');
  assert.deepEqual((await players(page))[0].changes.at(-1), { state: { opacity: 1 }, fadeMs: 0 });
  await page.waitForTimeout(800);
  assert.deepEqual(await stageKinds(page), ['video']);

  await emit(page, 'farrow:load', { label: 'wall-0', item: item('image', path.join(media, 'pic.svg'), { id: 'w2' }) });
  assert.equal((await live(page)).length, 1, 'the video stays under the picture while it fades in');
  await page.waitForTimeout(800);
  assert.deepEqual(await live(page), []);
  assert.deepEqual(await stageKinds(page), ['image']);
  await page.close();
});

test('a video the player cannot play stays silent and the next item plays', async () => {
  const page = await open({ item: item('video', videoPath('broken.mp4')), playing: true, config: CFG, primary: false });
  await page.waitForFunction(() => window.__tm.players().length === 1);
  await fire(page, 1, 'failed');
  assert.equal(await page.$eval('#stage > *', (d) => d.classList.contains('on')), false);
  assert.equal((await players(page))[0].state.opacity, 0);
  await emit(page, 'farrow:load', { label: 'wall-0', item: item('video', videoPath('good.mp4'), { id: 'w2' }) });
  await fire(page, 2, 'ready');
  await page.waitForTimeout(800);
  assert.deepEqual((await live(page)).map((p) => [p.path, p.state.opacity]), [[videoPath('good.mp4'), 1]]);
  await page.close();
});
