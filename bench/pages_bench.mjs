#!/usr/bin/env node
// Settings page: time from load to the library grid drawn, with a library of 500 items, in
// Debian's headless Chromium with the stand-in page interface. Prints the figures; asserts nothing.
//   node bench/pages_bench.mjs [runs]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const PAGES = path.join(ROOT, 'tests/pages');
const { chromium } = createRequire(path.join(PAGES, 'package.json'))('playwright-core');
const { startServer } = await import(pathToFileURL(path.join(PAGES, 'support/server.mjs')));
const { baseState, builtinItems, item, defaultAnswers } = await import(pathToFileURL(path.join(PAGES, 'support/fixtures.mjs')));
const { scenery } = await import(pathToFileURL(path.join(PAGES, 'support/images.mjs')));
const STANDIN = fs.readFileSync(path.join(PAGES, 'support/standin.js'), 'utf8');

const RUNS = Number(process.argv[2]) || 7;
const ITEMS = 500;

const files = fs.mkdtempSync(path.join(os.tmpdir(), 'tm-bench-'));
const thumbs = [0, 1, 2, 3].map((i) => {
  const p = path.join(files, `t${i}.png`);
  fs.writeFileSync(p, scenery(320, 180, [40 + i * 50, 60, 120], [10, 20 + i * 30, 40]));
  return p;
});
const kinds = ['video', 'image', 'scene'];
const library = [...builtinItems()];
for (let i = library.length; i < ITEMS; i++) {
  const kind = kinds[i % 3];
  library.push(item('w' + i.toString(16).padStart(6, '0'), `Fondo ${i}`, kind, {
    thumb: kind === 'scene' ? null : thumbs[i % thumbs.length], added: 1700000000 + i, size: 1_000_000 * (i % 900),
  }));
}
const state = baseState({ library, config: { assignments: { 0: library[ITEMS - 1].id } } });

const server = await startServer({ filesRoot: files });
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

const figures = [];
for (let run = 0; run < RUNS; run++) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  const answers = Object.assign(defaultAnswers(state), { native_thumb: { error: 'bench' } });
  await page.addInitScript(({ setup }) => {
    if (window.top !== window) return;
    window.__TM_SETUP = setup;
    localStorage.setItem('tm_tour_done_v1', '1');
    localStorage.setItem('tidemark-lang', 'es');
    // no scene captures during the measurement
    localStorage.setItem('farrow-scene-thumbs-v3', JSON.stringify(Object.fromEntries(setup.state.library.filter((i) => i.builtin).map((i) => [i.id, 'data:image/gif;base64,R0lGODlhAQABAAAAACw=']))));
  }, { setup: { state, answers, filesBase: server.url + '/files/' } });
  await page.addInitScript({ content: STANDIN });
  await page.goto(server.url + '/index.html');
  await page.waitForFunction(() => performance.getEntriesByName('tidemark-grid-drawn').length > 0, null, { timeout: 60_000 });
  const t = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    return {
      grid: performance.getEntriesByName('tidemark-grid-drawn')[0].startTime,
      dcl: nav.domContentLoadedEventEnd,
      cards: document.querySelectorAll('#grid .card').length,
    };
  });
  if (t.cards !== ITEMS) throw new Error(`expected ${ITEMS} cards, got ${t.cards}`);
  figures.push(t);
  await context.close();
}
await browser.close();
await server.close();
fs.rmSync(files, { recursive: true, force: true });

const stat = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], min: s[0], max: s[s.length - 1] };
};
const g = stat(figures.map((f) => f.grid));
const d = stat(figures.map((f) => f.dcl));
const fmt = (x) => x.toFixed(1).padStart(7) + ' ms';
console.log(`settings page, ${ITEMS} library items, ${RUNS} runs, headless Chromium`);
console.log(`  load -> library grid drawn:  median ${fmt(g.median)}   min ${fmt(g.min)}   max ${fmt(g.max)}`);
console.log(`  load -> DOMContentLoaded:    median ${fmt(d.median)}   min ${fmt(d.min)}   max ${fmt(d.max)}`);
