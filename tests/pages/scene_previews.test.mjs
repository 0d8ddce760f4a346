// The settings page asks the back end for pictures of the built-in scenes, one after the other;
// the back end draws each in the capture page, which loads the scene in picture mode. Here the
// capture page runs in a page of its own, as it does in its own window: every scene gives a
// picture that is not one flat colour, kept in local storage and shown in the library grid
// instead of the gradient.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './support/harness.mjs';

let h;
before(async () => (h = await launch()));
after(async () => h && h.close());
afterEach(async () => h && h.closePages());

const SCENES = ['sakura', 'ciudad', 'espada', 'aurora', 'seda', 'estrellas'];

// Six capture pages one after the other, each running its scene for 1.6 s: minutes on a busy machine.
test('each built-in scene gets a real picture in the grid', { timeout: 600_000 }, async () => {
  const page = await h.open({
    reducedMotion: 'reduce',
    viewport: { width: 1200, height: 820 },
    answers: { capture_scene: { hold: true } },
  });
  const asked = [];
  for (let i = 0; i < SCENES.length; i++) {
    await page.waitForFunction(() => window.__tm.heldCount('capture_scene') === 1, null, { polling: 100 });
    const [{ id }] = await page.tm.heldArgs('capture_scene');
    asked.push(id);
    const name = id.replace(/^builtin-/, '');
    const shot = await h.open({
      page: 'capture.html?scene=' + name,
      waitReady: false,
      viewport: { width: 640, height: 360 },
      answers: { scene_captured: { value: null } },
    });
    await shot.waitForFunction(() => window.__tm.callsOf('scene_captured').length === 1, null, { polling: 100 });
    const [{ picture }] = await shot.tm.calls('scene_captured');
    assert.match(picture, /^data:image\/jpeg;base64,/, name);
    assert.deepEqual(shot.errors, [], name);
    await page.tm.release('capture_scene', picture);
  }
  assert.deepEqual(asked, SCENES.map((n) => 'builtin-' + n));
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

test('a scene without a picture keeps its gradient and the next one is asked for', async () => {
  const page = await h.open({ answers: { capture_scene: { hold: true } } });
  await page.waitForFunction(() => window.__tm.heldCount('capture_scene') === 1, null, { polling: 100 });
  await page.tm.refuse('capture_scene', 'a scene capture is already running');
  await page.waitForFunction(() => window.__tm.heldCount('capture_scene') === 1, null, { polling: 100 });
  await page.tm.release('capture_scene', null);
  await page.waitForFunction(() => window.__tm.heldCount('capture_scene') === 1, null, { polling: 100 });
  await page.tm.release('capture_scene', 'javascript:alert(1)');
  await page.waitForFunction(() => window.__tm.heldCount('capture_scene') === 1, null, { polling: 100 });
  const asked = (await page.tm.calls('capture_scene')).map((a) => a.id);
  assert.deepEqual(asked, SCENES.slice(0, 4).map((n) => 'builtin-' + n));
  assert.equal(await page.evaluate(() => localStorage.getItem('farrow-scene-thumbs-v3')), null);
  const pictures = await page.$$eval('#grid .card img', (imgs) => imgs.filter((i) => i.src.startsWith('data:')).length);
  assert.equal(pictures, 0);
  assert.deepEqual(page.errors, []);
});
