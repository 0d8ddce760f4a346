// The first-run tour with Pim and the lessons.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './support/harness.mjs';
import { baseState } from './support/fixtures.mjs';

let h;
before(async () => (h = await launch()));
after(async () => h && h.close());
afterEach(async () => h && h.closePages());

const textShown = (page) => page.waitForFunction(() => {
  const t = document.querySelector('.tour .tour-text');
  return t && t.textContent.length > 0 && !document.querySelector('.tour-pim.talk') && t.textContent;
}).then((h) => h.jsonValue());
const forgetTour = (page) => page.evaluate(() => localStorage.removeItem('tm_tour_done_v1'));
const visibleButtons = (page) => page.$$eval('.tour-btns button', (b) => b.filter((x) => !x.hidden).map((x) => x.textContent));

test('first start: the tour opens 1.6 s after start-up, on the library; skipping it marks it done', async () => {
  const page = await h.open({ clock: true, tourDone: false });
  await page.click('.nav-btn[data-view="settings"]');
  await page.clock.runFor(1_500);
  assert.equal(await page.$('.tour'), null);
  await page.clock.runFor(200);
  assert.ok(await page.$('.tour'));
  await page.clock.runFor(1_000);
  assert.equal(await page.$eval('.main > .view.active', (v) => v.id), 'view-library');
  assert.deepEqual(await page.$$eval('.tour-dots i', (d) => d.length), 8); // macOS: no desktop step
  await page.click('.tour-skip');
  assert.equal(await page.evaluate(() => localStorage.getItem('tm_tour_done_v1')), '1');
  await page.clock.runFor(400);
  assert.equal(await page.$('.tour'), null);
});

test('a finished tour does not open again; the settings button replays it anyway', async () => {
  const page = await h.open({ clock: true, tourDone: true });
  await page.clock.runFor(5_000);
  assert.equal(await page.$('.tour'), null);
  await page.click('.nav-btn[data-view="settings"]');
  await page.click('#tour-btn');
  await page.clock.runFor(1_000);
  assert.ok(await page.$('.tour'));
});

test('walking the tour: steps open their views, back and next, "¡Vamos!" on the last', async () => {
  const page = await h.open({ reducedMotion: 'reduce' });
  await page.evaluate(() => Tour.start());
  assert.match(await textShown(page), /Soy Pim/);
  assert.deepEqual(await visibleButtons(page), ['Saltar la guía', 'Siguiente']);
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.querySelector('.tour-dots i:nth-child(2).on'));
  assert.equal(await page.$eval('.tour-spot', (s) => s.classList.contains('shown')), true);
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction(() => document.querySelector('.tour-dots i:nth-child(1).on'));
  for (let i = 1; i < 8; i++) {
    await page.click('.tour-next');
    await page.waitForFunction((n) => document.querySelector(`.tour-dots i:nth-child(${n}).on`), i + 1);
  }
  assert.equal(await page.$eval('.main > .view.active', (v) => v.id), 'view-settings');
  await textShown(page);
  assert.deepEqual(await visibleButtons(page), ['Saltar la guía', 'Atrás', '¡Vamos!']);
  await page.click('.tour-next');
  await page.waitForFunction(() => !document.querySelector('.tour'));
  assert.equal(await page.$eval('.main > .view.active', (v) => v.id), 'view-library');
  assert.equal(await page.evaluate(() => localStorage.getItem('tm_tour_done_v1')), '1');
});

test('on Windows the tour has the desktop step and the menu lists five lessons', async () => {
  const page = await h.open({ state: baseState({ platform: 'windows' }), reducedMotion: 'reduce' });
  await page.evaluate(() => Tour.start());
  await textShown(page);
  assert.equal(await page.$$eval('.tour-dots i', (d) => d.length), 9);
  await page.evaluate(() => Tour.menu());
  await page.waitForFunction(() => document.querySelectorAll('.tour-lesson').length === 6);
  assert.deepEqual(await page.$$eval('.tour-lesson', (b) => b.map((x) => x.textContent)), [
    'Convertir un archivo', 'Poner un fondo', 'Un fondo distinto en cada pantalla', 'Activar el Dock', 'Buscar con Alt+Espacio', 'La guía completa (1 minuto)',
  ]);
});

test('a lesson ends on its view with "¡Entendido!" and "Otras lecciones"; closing it does not mark the tour', async () => {
  const page = await h.open({ reducedMotion: 'reduce' });
  await forgetTour(page);
  await page.click('#learn-btn');
  await page.waitForFunction(() => document.querySelectorAll('.tour-lesson').length === 4); // macOS: three lessons and the tour
  assert.deepEqual(await visibleButtons(page), ['Cerrar']);
  await page.click('.tour-lesson[data-lesson="screens"]');
  await page.waitForFunction(() => document.querySelectorAll('.tour-dots i').length === 4);
  for (let i = 1; i < 4; i++) {
    await page.click('.tour-next');
    await page.waitForFunction((n) => document.querySelector(`.tour-dots i:nth-child(${n}).on`), i + 1);
  }
  await textShown(page);
  assert.deepEqual(await visibleButtons(page), ['Cerrar', 'Otras lecciones', 'Atrás', '¡Entendido!']);
  await page.click('.tour-next');
  await page.waitForFunction(() => !document.querySelector('.tour'));
  assert.equal(await page.$eval('.main > .view.active', (v) => v.id), 'view-screens');
  assert.equal(await page.evaluate(() => localStorage.getItem('tm_tour_done_v1')), null);
});

test('opening the lesson menu while the tour runs keeps the overlay and switches to the menu', async () => {
  const page = await h.open({ reducedMotion: 'reduce' });
  await forgetTour(page);
  await page.evaluate(() => Tour.start());
  await textShown(page);
  await page.evaluate(() => (document.querySelector('.tour').dataset.mark = 'same'));
  await page.evaluate(() => Tour.menu());
  await page.waitForFunction(() => document.querySelectorAll('.tour-lesson').length > 0);
  assert.equal(await page.$$eval('.tour', (t) => t.length), 1);
  assert.equal(await page.$eval('.tour', (t) => t.dataset.mark), 'same');
  assert.equal(await page.isHidden('.tour-next'), true);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.tour'));
  assert.equal(await page.evaluate(() => localStorage.getItem('tm_tour_done_v1')), null);
});

test('the convert lesson: "Probar ahora" ends it and opens the file chooser', async () => {
  const page = await h.open({ reducedMotion: 'reduce', answers: { convert_pick: { value: [] } } });
  await page.evaluate(() => Tour.learn('convert'));
  await page.waitForFunction(() => document.querySelectorAll('.tour-dots i').length === 5);
  for (let i = 1; i < 4; i++) await page.click('.tour-next').then(() => page.waitForFunction((n) => document.querySelector(`.tour-dots i:nth-child(${n}).on`), i + 1));
  await textShown(page);
  assert.ok((await visibleButtons(page)).includes('Probar ahora'));
  await page.click('.tour-try');
  await page.waitForFunction(() => window.__tm.callsOf('convert_pick').length === 1);
  assert.equal(await page.$('.tour'), null);
  await page.evaluate(() => Tour.learn('nope'));
  assert.equal(await page.$('.tour'), null);
});

test('the search shortcut comes from spot_hotkey, with "Espacio" in the page language', async () => {
  for (const [lang, want] of [['en', 'Search with Ctrl+Space'], ['fr', 'Chercher avec Ctrl+Espace'], ['es', 'Buscar con Ctrl+Espacio']]) {
    const page = await h.open({ lang, state: baseState({ platform: 'windows' }), reducedMotion: 'reduce', answers: { spot_hotkey: { value: 'Ctrl+Espacio' } } });
    await page.evaluate(() => Tour.menu());
    await page.waitForFunction(() => document.querySelector('.tour-lesson[data-lesson="spot"]'));
    assert.equal(await page.textContent('.tour-lesson[data-lesson="spot"]'), want);
  }
  const page = await h.open({ state: baseState({ platform: 'windows' }), reducedMotion: 'reduce', answers: { spot_hotkey: { error: 'x' } } });
  await page.evaluate(() => Tour.learn('spot'));
  await page.click('.tour-next').catch(() => {});
  await page.waitForFunction(() => document.querySelectorAll('.tour-art-keys .ta-key').length === 2);
  assert.deepEqual(await page.$$eval('.ta-key', (k) => k.map((x) => x.textContent)), ['Alt', 'Espacio']);
});

test('a narrow window puts the bubble on the left of Pim', async () => {
  const page = await h.open({ reducedMotion: 'reduce', viewport: { width: 820, height: 700 } });
  await page.evaluate(() => Tour.start());
  await textShown(page);
  await page.click('.tour-next'); // the side menu: Pim stands right of it
  await page.click('.tour-next'); // the grid, wider than half the window
  await page.waitForFunction(() => document.querySelector('.tour-dots i:nth-child(3).on'));
  await textShown(page);
  const box = await page.evaluate(() => {
    const b = document.querySelector('.tour-bubble');
    const p = document.querySelector('.tour-pim');
    return { left: b.classList.contains('left'), bubbleLeft: parseFloat(b.style.left), pimLeft: parseFloat(p.style.left) };
  });
  assert.equal(box.left, true, JSON.stringify(box));
  assert.ok(box.bubbleLeft < box.pimLeft, JSON.stringify(box));
});

test('the open step follows a language change at once, also while it is being typed', async () => {
  for (const reducedMotion of ['reduce', 'no-preference']) {
    const page = await h.open({ reducedMotion });
    await page.evaluate(() => Tour.start());
    if (reducedMotion === 'reduce') assert.match(await textShown(page), /Soy Pim/);
    else await page.waitForFunction(() => document.querySelector('.tour-pim.talk'));
    await page.tm.emit('farrow:lang', 'fr');
    await page.waitForFunction(() => I18N.lang === 'fr');
    // No next step: the same step, now in French, with French buttons.
    assert.match(await textShown(page), /^Salut ! Moi, c'est Pim/);
    assert.deepEqual(await visibleButtons(page), ['Passer le guide', 'Suivant']);
    await page.waitForTimeout(300);
    assert.match(await page.$eval('.tour-text', (t) => t.textContent), /^Salut ! Moi, c'est Pim/);
    await page.tm.emit('farrow:lang', 'en');
    await page.waitForFunction(() => I18N.lang === 'en');
    assert.match(await textShown(page), /^Hi! I'm Pim/);
    assert.deepEqual(page.errors, []);
    await h.closePages();
  }
});

// Pim's idle motion, sampled every 50 ms of the fake clock over one bob and one blink: the
// offsets of the drawing, whether the eyes were seen shut, the timers the tour started meanwhile
// and the animation frames asked for.
async function watchPim(page, ms) {
  await page.evaluate(() => {
    window.__timers = 0;
    window.__frames = 0;
    if (window.__counting) return;
    window.__counting = true;
    // Timers started by the tour's script; animation frames asked by anyone.
    const set = window.setTimeout;
    window.setTimeout = (...a) => (/tour\.js/.test(new Error().stack) && window.__timers++, set(...a));
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = (...a) => (window.__frames++, raf(...a));
  });
  const seen = { offsets: new Set(), shut: false, reopened: false };
  for (let t = 0; t < ms; t += 50) {
    await page.clock.runFor(50);
    const s = await page.evaluate(() => ({
      y: document.querySelector('.pim-svg').style.transform,
      lids: document.querySelector('.pim-lids').getAttribute('opacity'),
      eyes: document.querySelector('.pim-eyes').getAttribute('opacity'),
    }));
    seen.offsets.add(s.y);
    if (s.lids === '1' && s.eyes === '0') seen.shut = true;
    else if (seen.shut && s.lids === '0' && s.eyes === '1') seen.reopened = true;
  }
  const counts = await page.evaluate(() => ({ timers: window.__timers, frames: window.__frames }));
  return Object.assign(seen, counts);
}

test('Pim bobs and blinks while the tour shows, waking the page only when the drawing changes', async () => {
  const page = await h.open({ clock: true, tourDone: false });
  await page.clock.runFor(1_700);
  assert.ok(await page.$('.tour'));
  await page.clock.runFor(6_000); // the first step is typed; Pim has waved
  const seen = await watchPim(page, 4_400);
  // The whole bob, a pixel at a time, up to 5 px and back; and one blink that opens again.
  assert.deepEqual([...seen.offsets].sort(), ['', ...[1, 2, 3, 4, 5].map((n) => `translateY(-${n}px)`)]);
  assert.equal(seen.shut, true);
  assert.equal(seen.reopened, true);
  // About twenty timers for 4.4 s of motion (one per pixel of the bob, two per blink), never a
  // frame each: 264 at 60 frames a second.
  assert.ok(seen.timers <= 40, `timers: ${seen.timers}`);
  assert.equal(seen.frames, 0);
  // And nothing drawn by the style sheet on every frame for as long as the tour shows. The
  // wave is two swings and runs on the page's real clock, not the test's, so it may still be
  // running here on a busy machine; what must not run is an animation without an end.
  const endless = await page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === 'running' && a.effect.target.closest('.tour') && a.effect.getComputedTiming().iterations === Infinity)
      .map((a) => a.animationName),
  );
  assert.deepEqual(endless, []);
  assert.deepEqual(page.errors, []);
});

test('Pim stands still while the window is hidden, with reduced motion, and after the tour ends', async () => {
  const page = await h.open({ clock: true, tourDone: false });
  await page.clock.runFor(1_700);
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  let seen = await watchPim(page, 3_000);
  assert.equal(seen.offsets.size, 1, [...seen.offsets].join());
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  seen = await watchPim(page, 3_000);
  assert.ok(seen.offsets.size > 3, [...seen.offsets].join());
  await page.click('.tour-skip');
  await page.clock.runFor(400);
  assert.equal(await page.$('.tour'), null);
  await page.evaluate(() => (window.__timers = 0));
  await page.clock.runFor(10_000);
  assert.equal(await page.evaluate(() => window.__timers), 0);

  const still = await h.open({ clock: true, tourDone: false, reducedMotion: 'reduce' });
  await still.clock.runFor(3_000);
  assert.ok(await still.$('.tour'));
  seen = await watchPim(still, 4_400);
  assert.deepEqual([...seen.offsets], ['']);
  assert.equal(seen.shut, false);
});

test('the first-run tour leaves a lesson menu opened before it alone', async () => {
  const page = await h.open({ clock: true, tourDone: false });
  await page.evaluate(() => void Tour.menu());
  await page.clock.runFor(4_000);
  assert.ok((await page.$$('.tour-lesson')).length > 0, 'the lessons menu still shows');
  assert.equal(await page.$('.tour-dots i'), null, 'no tour step replaced it');
});

test('a closed portal does not keep its ring turning', async () => {
  const page = await h.open({ tourDone: false });
  await page.evaluate(() => Tour.start());
  await textShown(page);
  await page.click('.tour-next');
  await page.waitForFunction(() => document.querySelector('.tour-dots i:nth-child(2).on'));
  await page.waitForFunction(() => !document.querySelector('.tour-portal.open, .tour-portal.shutting'));
  await page.waitForFunction(() => !document.querySelector('.tour-pim.talk'));
  const spinning = () => page.evaluate(() => document.getAnimations().filter((a) => a.animationName === 'spin' && a.playState === 'running').length);
  assert.equal(await spinning(), 0);
  // While the next step's portals show, their rings turn.
  await page.click('.tour-next');
  await page.waitForFunction(() => document.querySelector('.tour-portal.open'));
  assert.ok((await spinning()) > 0);
});
