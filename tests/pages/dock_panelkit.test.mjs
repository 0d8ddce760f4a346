// The panel pages' shared pieces under node: solid-area reports and the two-click confirmation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { hitKey, createHitReporter, createConfirm } = require('../../ui/panelkit.js');

test('reports go out only when the rounded area changes, and again after forget', () => {
  const sent = [];
  const r = createHitReporter((v) => sent.push(v));
  assert.equal(r.report([10.2, 20, 300.4, 80]), true);
  assert.equal(r.report([10.4, 19.6, 300.1, 80.3]), false);
  assert.equal(r.report([11, 20, 300, 80]), true);
  r.forget();
  assert.equal(r.report([11, 20, 300, 80]), true);
  assert.deepEqual(sent, [[10.2, 20, 300.4, 80], [11, 20, 300, 80], [11, 20, 300, 80]]);
});

test('two-box reports and odd numbers make stable keys; a failing send is not fatal and is tried again', async () => {
  assert.equal(hitKey({ pill: [1.4, 2.6, 3, 4], panel: null }), '{"pill":[1,3,3,4],"panel":null}');
  assert.equal(hitKey([NaN, Infinity, -0.4, 1e400]), '[0,0,0,0]');
  // Nothing repeats a report by itself, so the next report after a failed send sends the value again.
  let fail = true;
  const sent = [];
  const r = createHitReporter((v) => {
    sent.push(v);
    return fail ? Promise.reject(new Error('gone')) : Promise.resolve(null);
  });
  assert.equal(r.report([1, 2, 3, 4]), true);
  await new Promise((done) => setImmediate(done));
  fail = false;
  assert.equal(r.report([1, 2, 3, 4]), true);
  await new Promise((done) => setImmediate(done));
  assert.equal(r.report([1, 2, 3, 4]), false);
  assert.equal(sent.length, 2);
  const t = createHitReporter(() => {
    throw new Error('no bridge');
  });
  assert.equal(t.report([1, 2, 3, 4]), true);
  assert.equal(t.report([1, 2, 3, 4]), true);
});

test('a second click confirms; another action or the time limit disarms', () => {
  const timers = [];
  const disarmed = [];
  const c = createConfirm({
    timeout: 3500,
    setTimeout: (f, ms) => timers.push({ f, ms }) - 1,
    clearTimeout: (i) => (timers[i] = null),
    onDisarm: (k) => disarmed.push(k),
  });
  assert.equal(c.press('restart'), false);
  assert.equal(c.armed(), 'restart');
  assert.equal(timers[0].ms, 3500);
  assert.equal(c.press('restart'), true);
  assert.equal(c.armed(), null);

  assert.equal(c.press('restart'), false);
  assert.equal(c.press('shutdown'), false); // switching disarms the first
  assert.deepEqual(disarmed, ['restart']);
  const live = timers.filter(Boolean).pop();
  live.f(); // time runs out
  assert.deepEqual(disarmed, ['restart', 'shutdown']);
  assert.equal(c.press('shutdown'), false);
});
