// Development aid: screenshots of the built-in scenes in headless Chromium (software WebGL).
// node tests/pages/scene_shot.mjs <out-folder> [scene ...]
import { chromium } from 'playwright-core';
import { startServer } from './support/server.mjs';

const out = process.argv[2] || '/tmp';
const names = process.argv.slice(3);
const scenes = names.length ? names : ['sakura', 'ciudad', 'espada', 'aurora', 'seda', 'estrellas'];
const server = await startServer();
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--use-gl=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'],
});
for (const name of scenes) {
  const page = await browser.newPage({ viewport: { width: 960, height: 540 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && !/favicon|404/.test(m.text()) && errors.push(m.text()));
  await page.goto(`${server.url}/scenes/${name}.html`);
  await page.waitForTimeout(2500);
  await page.screenshot({ path: `${out}/${name}.png` });
  console.log(name, errors.length ? errors.join(' | ') : 'ok');
  await page.close();
}
await browser.close();
await server.close();
