// The side bar's labels fit their boxes in every language (long French labels wrap instead of
// running past the buttons' edges); a screenshot of the side bar per language under artifacts/.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, ARTIFACTS } from './support/harness.mjs';
import { baseState } from './support/fixtures.mjs';

let h;
before(async () => (h = await launch()));
after(async () => h && h.close());
afterEach(async () => h && h.closePages());

// Every text of the side bar that runs past the box it sits in: [text, how far].
function overflows(page) {
  return page.evaluate(() => {
    const out = [];
    const side = document.querySelector('.side');
    const boxes = side.querySelectorAll('button, .live');
    for (const box of boxes) {
      if (box.offsetParent === null) continue;
      const b = box.getBoundingClientRect();
      const cs = getComputedStyle(box);
      const right = b.right - parseFloat(cs.paddingRight) - parseFloat(cs.borderRightWidth);
      for (const span of box.querySelectorAll('span')) {
        if (!span.textContent.trim() || span.offsetParent === null) continue;
        const s = span.getBoundingClientRect();
        if (s.width === 0) continue;
        if (s.right > right + 0.5 || span.scrollWidth > Math.ceil(s.width) + 1) out.push([span.textContent, Math.round(s.right - right)]);
      }
      if (box.scrollWidth > box.clientWidth + 1) out.push([box.textContent.trim(), box.scrollWidth - box.clientWidth]);
    }
    return out;
  });
}

test('side bar labels fit in Spanish, English and French, paused or not', async () => {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  for (const width of [1200, 900]) {
    for (const lang of ['es', 'en', 'fr']) {
      for (const pausedAll of [false, true]) {
        const state = baseState({
          config: { pausedAll },
          statuses: [{ playing: false, reason: 'covered', visible: 0 }, { playing: false, reason: 'empty', visible: 100 }],
        });
        const page = await h.open({ lang, state, reducedMotion: 'reduce', viewport: { width, height: 760 } });
        await page.waitForTimeout(200);
        assert.deepEqual(await overflows(page), [], `${lang} ${width} pausedAll=${pausedAll}`);
        if (width === 1200 && !pausedAll) {
          const box = await page.locator('.side').boundingBox();
          await page.screenshot({ path: path.join(ARTIFACTS, `settings-side-${lang}.png`), clip: box });
        }
        assert.deepEqual(page.errors, []);
        await h.closePages();
      }
    }
  }
});
