// The built-in scenes' shared script under node: the seeded generator, the frame cap and the
// play/pause protocol, driven by a fake clock and fake animation frames.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const SRC = readFileSync(new URL('../../ui/scenes/farrow-scene.js', import.meta.url), 'utf8');

// A window with a clock the test moves and animation frames it fires by hand.
function load(search = '') {
  const frames = new Map();
  let nextId = 1;
  let clock = 1000;
  const listeners = {};
  const win = {
    location: { search },
    performance: { now: () => clock },
    requestAnimationFrame: (fn) => {
      frames.set(nextId, fn);
      return nextId++;
    },
    cancelAnimationFrame: (id) => frames.delete(id),
    addEventListener: (name, fn) => (listeners[name] = listeners[name] || []).push(fn),
  };
  win.window = win;
  vm.runInNewContext(SRC, win);
  return {
    FS: win.FarrowScene,
    pending: () => frames.size,
    // Moves the clock by `ms` and fires the frames that were asked for.
    tick(ms) {
      clock += ms;
      const due = [...frames.values()];
      frames.clear();
      for (const fn of due) fn(clock);
    },
    post(data) {
      for (const fn of listeners.message || []) fn({ data });
    },
  };
}

test('the generator gives the Mulberry32 numbers for a seed', () => {
  const { FS } = load();
  const first = (seed, n) => Array.from({ length: n }, ((g) => () => g())(FS.rng(seed)));
  const expect = (ints) => ints.map((v) => v / 4294967296);
  assert.deepEqual(first(1, 4), expect([2693262067, 11749833, 2265367787, 4213581821]));
  assert.deepEqual(first(42, 4), expect([2581720956, 1925393290, 3661312704, 2876485805]));
  assert.deepEqual(first(undefined, 2), first(1, 2));
  // Two generators of one seed are independent and equal.
  const a = FS.rng(7);
  const b = FS.rng(7);
  a();
  assert.equal(b(), 50271532 / 4294967296);
  for (let i = 0; i < 1000; i++) {
    const v = a();
    assert.ok(v >= 0 && v < 1);
  }
});

function frameLoop(search) {
  const env = load(search);
  const times = [];
  env.FS.start((t) => times.push(t));
  return { env, times };
}

// Draw count over one second of frames at `hz` (60 by default).
function drawsPerSecond(env, times, hz = 60) {
  const before = times.length;
  for (let i = 0; i < hz; i++) env.tick(1000 / hz);
  return times.length - before;
}

test('the frame cap: 30 by default, kept within 15 … 144, 0 or none leaves it', () => {
  const { env, times } = frameLoop();
  assert.equal(drawsPerSecond(env, times), 30);
  // [message, draws a second, frame rate of the display]: a cap is seen only with frames faster than it.
  const cases = [
    [{ fps: 300 }, 144, 288], // kept at 144: every second frame
    [{ fps: 5 }, 15],
    [{ fps: 0 }, 15],
    [{ farrow: 'play' }, 15],
    [{ fps: 'x' }, 15],
    [{ fps: 60, farrow: 'play' }, 60, 120],
    [{ fps: 20 }, 20],
  ];
  for (const [msg, per, hz] of cases) {
    env.post(msg);
    drawsPerSecond(env, times, hz); // settle
    assert.equal(drawsPerSecond(env, times, hz), per, JSON.stringify(msg));
  }
});

test('pause stops drawing and scheduling; play continues from the paused scene time', () => {
  const { env, times } = frameLoop();
  env.post({ farrow: 'play', fps: 60 });
  drawsPerSecond(env, times);
  drawsPerSecond(env, times);
  const atPause = times.at(-1);
  env.post({ farrow: 'pause', fps: 60 });
  assert.equal(env.pending(), 0, 'nothing scheduled while paused');
  env.tick(10000);
  assert.equal(times.at(-1), atPause);
  env.post({ farrow: 'play', fps: 60 });
  env.tick(1000 / 60);
  const resumed = times.at(-1);
  assert.ok(resumed > atPause && resumed - atPause < 0.05, `${atPause} → ${resumed}`);
});

test('repeated messages change nothing: one loop, one resume', () => {
  const { env, times } = frameLoop();
  env.post({ farrow: 'pause' });
  env.post({ farrow: 'pause' });
  env.tick(5000);
  env.post({ farrow: 'play' });
  env.post({ farrow: 'play' });
  assert.equal(env.pending(), 1, 'one frame asked for');
  const n = drawsPerSecond(env, times);
  assert.equal(n, 30);
  assert.ok(times.at(-1) < 1.1, `scene time ${times.at(-1)}`);
  // A quick pause and play between two frames does not start a second loop.
  env.post({ farrow: 'pause' });
  env.post({ farrow: 'play' });
  assert.equal(env.pending(), 1);
  for (const junk of [null, 'play', 42, { farrow: 'stop' }]) env.post(junk);
  assert.equal(drawsPerSecond(env, times), 30);
});

test('thumbnail mode follows the address', () => {
  assert.equal(load('?thumb=1').FS.thumb, true);
  assert.equal(load('').FS.thumb, false);
});
