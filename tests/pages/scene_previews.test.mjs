// The settings page takes pictures of the built-in scenes by loading their pages in picture mode:
// every scene gives a picture that is not one flat colour, kept in local storage and shown in the
// library grid instead of the gradient.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './support/harness.mjs';

let h;
before(async () => (h = await launch()));
after(async () => h && h.close());
afterEach(async () => h && h.closePages());

const SCENES = ['sakura', 'ciudad', 'espada', 'aurora', 'seda', 'estrellas'];

test('each built-in scene gets a real picture in the grid', { timeout: 120_000 }, async () => {
  const page = await h.open({ reducedMotion: 'reduce', viewport: { width: 1200, height: 820 } });
  await page.waitForFunction(
    (n) => Object.keys(JSON.parse(localStorage.getItem('farrow-scene-thumbs-v3') || '{}')).length >= n,
    SCENES.length,
    { timeout: 100_000, polling: 500 },
  );
  // How much each picture varies: the spread of its grey levels over a 32 × 18 reduction.
  const spread = await page.evaluate(async () => {
    const caps = JSON.parse(localStorage.getItem('farrow-scene-thumbs-v3'));
    const out = {};
    for (const [id, url] of Object.entries(caps)) {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = 32;
      c.height = 18;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0, 32, 18);
      const px = g.getImageData(0, 0, 32, 18).data;
      let min = 255, max = 0;
      for (let i = 0; i < px.length; i += 4) {
        const v = (px[i] + px[i + 1] + px[i + 2]) / 3;
        min = Math.min(min, v);
        max = Math.max(max, v);
      }
      out[id] = { w: img.naturalWidth, h: img.naturalHeight, range: max - min };
    }
    return out;
  });
  for (const name of SCENES) {
    const s = spread['builtin-' + name];
    assert.ok(s, name);
    assert.equal(s.w, 640, name);
    assert.equal(s.h, 360, name);
    assert.ok(s.range > 25, `${name}: ${s.range}`);
  }
  const cards = await page.$$eval('#grid .card', (cs) =>
    cs.filter((c) => c.dataset.id.startsWith('builtin-')).map((c) => {
      const img = c.querySelector('img');
      return img && img.src.startsWith('data:image/jpeg') ? c.dataset.id : null;
    }),
  );
  assert.deepEqual(cards, SCENES.map((n) => 'builtin-' + n));
  assert.deepEqual(page.errors, []);
});
