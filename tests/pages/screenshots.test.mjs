// Screenshots of every view of the settings window, in Spanish and English, kept under
// artifacts/ for people to look at (they are not compared with anything).
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, ARTIFACTS } from './support/harness.mjs';
import { baseState, item } from './support/fixtures.mjs';
import { scenery } from './support/images.mjs';

let h;
before(async () => (h = await launch()));
after(async () => h && h.close());
afterEach(async () => h && h.closePages());

function stateWithPictures(platform) {
  const pic = (name, top, bottom, glow) => h.writeFile(name, scenery(320, 180, top, bottom, glow));
  const state = baseState({ platform });
  state.library = [
    ...state.library.filter((i) => i.builtin),
    item('w0a1', 'Océano al amanecer', 'video', { thumb: pic('ocean.png', [255, 170, 120], [20, 60, 120]), added: 1700000300, size: 1_600_000_000 }),
    item('w0a2', 'Montaña', 'image', { thumb: pic('mountain.png', [120, 170, 230], [40, 70, 50], [255, 255, 255]), added: 1700000200, size: 3_200_000 }),
    item('w0a3', 'Lluvia en la ciudad', 'video', { thumb: pic('rain.png', [30, 30, 60], [90, 40, 110], [255, 120, 200]), added: 1700000100 }),
    item('w0a4', 'Bosque de niebla', 'video', { thumb: pic('forest.png', [180, 200, 190], [20, 60, 40]), added: 1700000050, size: 240_000_000 }),
  ];
  state.config.favorites = ['w0a2'];
  state.config.widgets = ['clock', 'weather'];
  return state;
}

const VIEWS = ['library', 'screens', 'isla', 'mac', 'settings'];

test('screenshots of each view in Spanish and English', async () => {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const written = [];
  for (const lang of ['es', 'en']) {
    for (const platform of ['macos', 'windows']) {
      const views = platform === 'macos' ? VIEWS : ['dock'];
      const page = await h.open({ lang, state: stateWithPictures(platform), reducedMotion: 'reduce', viewport: { width: 1200, height: 820 } });
      await page.waitForTimeout(300);
      for (const view of views) {
        await page.click(`.nav-btn[data-view="${view}"]`);
        if (view === 'mac') await page.waitForFunction(() => document.querySelector('#mac-status .mac-row'));
        if (view === 'library') await page.hover('#grid .card[data-id="w0a2"]');
        await page.waitForTimeout(350);
        const file = path.join(ARTIFACTS, `settings-${view}-${lang}.png`);
        await page.screenshot({ path: file });
        written.push(file);
      }
      if (platform === 'macos') {
        await page.click('.nav-btn[data-view="library"]');
        await page.evaluate(() => Tour.start());
        await page.waitForTimeout(900);
        await page.click('.tour-next');
        await page.click('.tour-next');
        await page.waitForTimeout(900);
        const file = path.join(ARTIFACTS, `settings-tour-${lang}.png`);
        await page.screenshot({ path: file });
        written.push(file);
        await page.keyboard.press('Escape');
        await page.waitForTimeout(50);
        await page.click('#quit-app');
        await page.waitForTimeout(350);
        const quit = path.join(ARTIFACTS, `settings-quit-${lang}.png`);
        await page.screenshot({ path: quit });
        written.push(quit);
      }
      assert.deepEqual(page.errors, []);
      await h.closePages();
    }
  }
  // the light appearance once
  const light = await h.open({ state: stateWithPictures('macos'), colorScheme: 'light' });
  await light.waitForTimeout(300);
  await light.screenshot({ path: path.join(ARTIFACTS, 'settings-library-es-light.png') });
  for (const f of written) assert.ok(fs.statSync(f).size > 10_000, f);
});
