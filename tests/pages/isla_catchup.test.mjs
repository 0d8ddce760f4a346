// A newly made Island page (after sleep, or the Island switched off and on) asks the back end for
// the current record and the power state, since the loop sent them before the page existed; an
// event that arrives before the answer wins.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { islaPage } from './support/isla_page.mjs';

const SIDES = { style: 'pill', notchW: 0.0, notchH: 0.0, hardware: false, sides: true, mac: true };
const SONG = { title: 'Tide Song', artist: 'The Marks', app: 'mpv', playing: false, position: 5, duration: 60, art: null };

const openIsla = islaPage();
const open = (answers) => openIsla({ answers, lang: 'en', info: SIDES });

test('on load the page asks for the record and the power state and shows them', async () => {
  const page = await open({ media_now: { value: SONG }, battery_state: { value: [false, 42] } });
  await page.waitForFunction(() => window.S.media && window.S.power);
  assert.equal((await page.calls('media_now')).length, 1);
  assert.equal((await page.calls('battery_state')).length, 1);
  assert.deepEqual(await page.evaluate(() => window.S.power), { ac: false, pct: 42 });
  assert.equal(await page.evaluate(() => window.S.media.title), 'Tide Song');
  assert.equal(await page.evaluate(() => window.S.mode), 'compact'); // no song alert for a catch-up
  assert.deepEqual(await page.calls('isla_peek'), []);
  await page.fire('isla:hover', true);
  await page.waitForFunction(() => window.S.mode === 'expanded');
  assert.equal(await page.$eval('.card .title', (e) => e.textContent), 'Tide Song');
  assert.deepEqual(page.errors, []);
});

test('nothing playing, no battery, or failing commands leave the page as it was', async () => {
  for (const answers of [
    { media_now: { value: null }, battery_state: { value: null } },
    { media_now: { error: 'boom' }, battery_state: { error: 'boom' } },
    { media_now: { value: { title: 5 } }, battery_state: { value: [true] } },
  ]) {
    const page = await open(answers);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    assert.equal(await page.evaluate(() => window.S.media), null);
    assert.equal(await page.evaluate(() => window.S.power), null);
    assert.deepEqual(page.errors, []);
  }
});

test('an event that arrives before the answer wins over it', async () => {
  const page = await open({ media_now: { hold: true }, battery_state: { hold: true } });
  await page.waitForFunction(() => window.__tm.callsOf('media_now').length === 1);
  await page.fire('isla:media', null);
  await page.fire('isla:power', { ac: true, pct: 90 });
  await page.evaluate(() => {
    window.__tm.release('media_now', { title: 'Old', artist: '', app: '', playing: true, position: 0, duration: 0, art: null });
    window.__tm.release('battery_state', [false, 10]);
  });
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.equal(await page.evaluate(() => window.S.media), null);
  assert.deepEqual(await page.evaluate(() => window.S.power), { ac: true, pct: 90 });
});

// An Island opened while the setting is off (it was handed files) finds the record kept from before
// the setting went off: nothing follows what plays then, so the card shows no song rather than
// that one. The first record after the setting is back on is shown.
test('with the Island setting off the kept record is not shown; the next record sent is', async () => {
  const playing = Object.assign({}, SONG, { playing: true });
  const page = await open({ get_state: { value: { config: { isla: false } } }, media_now: { value: playing } });
  await page.waitForFunction(() => window.__tm.callsOf('media_now').length === 1 && window.S.islaOff === true);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.equal(await page.evaluate(() => window.S.media), null);
  await page.fire('isla:hover', true);
  await page.waitForFunction(() => window.S.mode === 'expanded');
  assert.equal(await page.$('.card .title'), null);
  assert.equal(await page.$eval('.layer.card:not(.leave) .hint', (e) => e.textContent), 'Play music or a video and it shows up here');

  await page.fire('farrow:config', { isla: true });
  await page.fire('isla:media', Object.assign({}, SONG, { title: 'Now' }));
  assert.equal(await page.$eval('.layer.card:not(.leave) .title', (e) => e.textContent), 'Now');
  assert.deepEqual(page.errors, []);
});

test('the setting going off clears a shown record; on, or an unknown setting, keeps the catch-up', async () => {
  const page = await open({ get_state: { value: { config: { isla: true } } }, media_now: { value: SONG } });
  await page.waitForFunction(() => window.S.media !== null);
  await page.fire('farrow:config', { isla: true, dock: false });
  assert.equal(await page.evaluate(() => window.S.media.title), 'Tide Song');
  await page.fire('farrow:config', { isla: false });
  assert.equal(await page.evaluate(() => window.S.media), null);
  // A malformed configuration changes nothing.
  await page.fire('farrow:config', { isla: 'no' });
  assert.equal(await page.evaluate(() => window.S.islaOff), true);

  for (const state of [{ error: 'boom' }, { value: null }, { value: { config: { isla: 0 } } }]) {
    const other = await open({ get_state: state, media_now: { value: SONG } });
    await other.waitForFunction(() => window.S.media !== null);
    assert.equal(await other.evaluate(() => window.S.media.title), 'Tide Song');
  }
});

// The setting answer counts only if no configuration event came before it.
test('a configuration event before the state answer wins over it', async () => {
  const page = await open({ get_state: { hold: true }, media_now: { value: SONG } });
  await page.waitForFunction(() => window.__tm.callsOf('get_state').length === 1);
  await page.fire('farrow:config', { isla: true });
  await page.evaluate(() => window.__tm.release('get_state', { config: { isla: false } }));
  await page.waitForFunction(() => window.S.media !== null);
  assert.equal(await page.evaluate(() => window.S.islaOff), false);
});
