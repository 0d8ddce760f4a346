// The Island page in headless Chromium with the stand-in page interface: animation frames and
// running animations while the Island is idle, after it opened and closed once.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const pagesDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../tests/pages');
const require = createRequire(path.join(pagesDir, 'package.json'));
const { chromium } = require('playwright-core');
const { startServer } = await import(path.join(pagesDir, 'support/server.mjs'));
const STANDIN = fs.readFileSync(path.join(pagesDir, 'support/standin.js'), 'utf8');
const seconds = Number(process.env.BENCH_FRAMES_SECONDS || 10);

const server = await startServer();
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const page = await browser.newPage({ viewport: { width: 420, height: 340 } });
  const setup = { answers: { get_lang: { value: 'es' }, isla_resize: { value: null }, isla_peek: { value: null },
    isla_info: { value: { style: 'pill', notchW: 0, notchH: 0, hardware: false, sides: false, mac: true } } } };
  await page.addInitScript(`window.__TM_SETUP = ${JSON.stringify(setup)};`);
  await page.addInitScript(STANDIN);
  await page.addInitScript(() => {
    window.__frames = 0;
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) => raf((t) => { window.__frames++; fn(t); });
  });
  await page.goto(server.url + '/isla.html');
  await page.waitForFunction(() => window.S && window.S.ready);
  const emit = (e, p) => page.evaluate(([e, p]) => window.__tm.emit(e, p), [e, p]);
  await emit('isla:hover', true);
  await page.waitForTimeout(1500);
  const opening = await page.evaluate(() => window.__frames);
  await emit('isla:hover', false);
  await page.waitForTimeout(2000);
  const before = await page.evaluate(() => window.__frames);
  await page.waitForTimeout(seconds * 1000);
  const idle = (await page.evaluate(() => window.__frames)) - before;
  const running = await page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').length);
  console.log(`island page: ${opening} animation frames to open the card; idle ${idle} frames over ${seconds} s (goal 0), ${running} CSS animations running`);
} finally {
  await browser.close();
  await server.close();
}
