// The pure parts of the page-side interface (src/shell/js/helpers.js): held calls, answers,
// routing of event records, drag-and-drop records, drag-region decisions and file addresses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { createHmac } from 'node:crypto';

const require = createRequire(import.meta.url);
const h = require('../../src/shell/js/helpers.js');

const BASE = 'http://127.0.0.1:4242/abcd';

test('file addresses encode each segment and keep the slashes', () => {
  const cases = [
    ['/data/library/clip.mp4', '/data/library/clip.mp4'],
    ['/data/my clips/a b.mp4', '/data/my%20clips/a%20b.mp4'],
    ["/d/keep-_.!~*'()", "/d/keep-_.!~*'()"],
    ['/d/100%#?&=+,;:@$.webm', '/d/100%25%23%3F%26%3D%2B%2C%3B%3A%40%24.webm'],
    ['/d/Canción ñ.mov', '/d/Canci%C3%B3n%20%C3%B1.mov'],
    ['/d/back\\slash', '/d/back%5Cslash'],
    ['/d/emoji 🎬.mp4', '/d/emoji%20%F0%9F%8E%AC.mp4'],
    ['/d/lone\ud800.mp4', '/d/lone%EF%BF%BD.mp4'],
    ['relative/x', '/relative/x'],
  ];
  for (const [path, tail] of cases) {
    assert.equal(h.makeFileSrc(BASE, path), BASE + tail, path);
  }
  // A relative address inside a served scene folder lands next to its page.
  const page = new URL(h.makeFileSrc(BASE, '/data/library/scene one/index.html'));
  assert.equal(new URL('style.css', page).href, BASE + '/data/library/scene%20one/style.css');
});

test('scene addresses carry the HMAC-SHA256 of their folder and keep the scene inside it', () => {
  // RFC 4231 cases 2 and 6 (a key longer than a block), and a message of several blocks.
  assert.equal(h.hmacSha256Hex('Jefe', 'what do ya want for nothing?'),
    '5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843');
  assert.equal(h.hmacSha256Hex('key', 'The quick brown fox jumps over the lazy dog'),
    'f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8');
  // Against Node's own: keys and texts around the block sizes, non-ASCII texts.
  for (const [k, m] of [['x'.repeat(64), 'a'.repeat(55)], ['y'.repeat(65), 'b'.repeat(56)],
    ['z'.repeat(200), 'c'.repeat(119)], ['clé', '/datos/canción 🎬/' + 'd'.repeat(300)], ['', '']]) {
    assert.equal(h.hmacSha256Hex(k, m), createHmac('sha256', k).update(m, 'utf8').digest('hex'), k + m);
  }
  const key = 'k'.repeat(64);
  const base = 'http://127.0.0.1:4242/scene';
  const folder = '/data/library/scene one ñ';
  const src = h.makeSceneSrc(base, key, folder + '/index.html');
  const mac = h.hmacSha256Hex(key, folder);
  assert.equal(src, `${base}/${mac}/${encodeURIComponent(folder)}/index.html`);
  // Relative addresses stay in the folder; climbing out leaves the folder's segment behind.
  assert.equal(new URL('js/a.js', src).href, `${base}/${mac}/${encodeURIComponent(folder)}/js/a.js`);
  assert.equal(new URL('../config.json', src).href, `${base}/${mac}/config.json`);
  // A lone surrogate is signed as the address carries it (U+FFFD).
  const odd = h.makeSceneSrc(base, key, '/d/x\ud800/index.html');
  assert.equal(odd, `${base}/${h.hmacSha256Hex(key, '/d/x\ufffd')}/${encodeURIComponent('/d/x\ufffd')}/index.html`);
});

test('calls made before the channel connects are held and sent in order', async () => {
  const caller = h.createCaller();
  const sent = [];
  const a = caller.invoke('first', { n: 1 });
  const b = caller.invoke('second');
  assert.equal(caller.heldCount(), 2);
  caller.connect((m) => sent.push(m));
  const c = caller.invoke('third');
  assert.deepEqual(
    sent.map((m) => [m.kind, m.id, m.cmd, m.args]),
    [
      ['call', 1, 'first', { n: 1 }],
      ['call', 2, 'second', {}],
      ['call', 3, 'third', {}],
    ],
  );
  assert.equal(caller.receive({ id: 2, ok: false, error: 'Command second not found' }), true);
  assert.equal(caller.receive({ id: 1, ok: true, value: { done: true } }), true);
  assert.equal(caller.receive({ id: 3, ok: true }), true);
  assert.deepEqual(await a, { done: true });
  await assert.rejects(b, (e) => e === 'Command second not found');
  assert.equal(await c, null);
  assert.equal(caller.pendingCount(), 0);
});

test('answers for unknown callbacks and second answers are refused', async () => {
  const caller = h.createCaller();
  caller.connect(() => {});
  const p = caller.invoke('x');
  assert.equal(caller.receive({ id: 99, ok: true, value: 1 }), false);
  assert.equal(caller.receive({ id: 1, ok: true, value: 'one' }), true);
  assert.equal(caller.receive({ id: 1, ok: true, value: 'two' }), false);
  assert.equal(caller.receive(null), false);
  assert.equal(await p, 'one');
});

test('a call that cannot be sent rejects instead of hanging', async () => {
  const caller = h.createCaller();
  caller.connect((m) => JSON.stringify(m));
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(caller.invoke('x', cyclic));
  await assert.rejects(caller.invoke(''));
  await assert.rejects(caller.invoke(42));
  assert.equal(caller.pendingCount(), 0);
});

test('event records reach the subscriptions they name', () => {
  const calls = [];
  const subs = new Map([
    [1, { event: 'farrow:config', handler: (r) => calls.push(['a', r]) }],
    [2, { event: 'farrow:toast', handler: (r) => calls.push(['b', r]) }],
    [3, { event: 'farrow:config', handler: (r) => calls.push(['c', r]) }],
  ]);
  const route = (m) => h.routeEvent(subs, m).forEach(([fn, rec]) => fn(rec));
  route({ kind: 'event', event: 'farrow:config', target: null, ids: [1, 3], payload: { x: 1 } });
  route({ kind: 'event', event: 'farrow:config', ids: [2], payload: 0 }); // id of another event
  route({ kind: 'event', event: 'farrow:toast', ids: [7], payload: 0 }); // unlistened already
  route({ kind: 'event', event: 'farrow:toast', payload: 0 }); // malformed
  assert.deepEqual(calls, [
    ['a', { event: 'farrow:config', id: 1, payload: { x: 1 } }],
    ['c', { event: 'farrow:config', id: 3, payload: { x: 1 } }],
  ]);
});

test('drag-and-drop payloads become the page records', () => {
  const pos = { x: 20, y: 40 };
  assert.deepEqual(h.dragRecord('enter', { paths: ['/a b.mp4'], position: pos }), {
    type: 'enter',
    paths: ['/a b.mp4'],
    position: pos,
  });
  assert.deepEqual(h.dragRecord('over', { paths: ['/x'], position: pos }), { type: 'over', position: pos });
  assert.deepEqual(h.dragRecord('drop', { position: pos }), { type: 'drop', paths: [], position: pos });
  assert.deepEqual(h.dragRecord('leave', null), { type: 'leave' });
});

// A small element tree: tag, attributes, children.
function el(tag, attrs = {}, parent = null, extra = {}) {
  return {
    nodeType: 1,
    tagName: tag.toUpperCase(),
    parentElement: parent,
    isContentEditable: false,
    hasAttribute: (n) => Object.prototype.hasOwnProperty.call(attrs, n),
    getAttribute: (n) => (n in attrs ? attrs[n] : null),
    ...extra,
  };
}

test('drag regions: marked elements drag, interactive ones inside do not', () => {
  const M = h.DRAG_MARKER;
  const bar = el('div', { [M]: '' }, el('body'));
  const title = el('span', {}, bar);
  const logo = el('img', { [M]: '' }, el('div', { [M]: '' }, bar));
  const button = el('button', {}, bar);
  const svgInButton = el('svg', {}, button);
  const markedButton = el('button', { [M]: '' }, bar);
  const link = el('a', { href: '#' }, bar);
  const anchorNoHref = el('a', {}, bar);
  const input = el('input', {}, bar);
  const focusable = el('div', { tabindex: '0' }, bar);
  const unfocusable = el('div', { tabindex: '-1' }, bar);
  const editable = el('div', {}, bar, { isContentEditable: true });
  const outside = el('div', {}, el('body'));
  const cases = [
    [bar, true],
    [title, true],
    [logo, true],
    [button, false],
    [svgInButton, false],
    [markedButton, true],
    [link, false],
    [anchorNoHref, true],
    [input, false],
    [focusable, false],
    [unfocusable, true],
    [editable, false],
    [outside, false],
    [null, false],
  ];
  cases.forEach(([target, expected], i) => assert.equal(h.inDragRegion(target), expected, `case ${i}`));
});

test('click versus drag, and the double click that toggles maximizing', () => {
  const press = (x, y, detail = 1, button = 0) => ({ screenX: x, screenY: y, detail, button, buttons: 1 });
  const move = (x, y, buttons = 1) => ({ screenX: x, screenY: y, buttons });
  const up = (x, y, button = 0) => ({ screenX: x, screenY: y, button });

  const t = h.createDragTracker(4);
  // A click: no drag, no toggle.
  t.down(press(10, 10), true);
  assert.equal(t.move(move(12, 11)), null);
  assert.equal(t.up(up(12, 11)), null);
  // Moving beyond the threshold starts a drag once.
  t.down(press(10, 10), true);
  assert.equal(t.move(move(20, 10)), 'drag');
  assert.equal(t.move(move(30, 10)), null);
  // A double click released where it was pressed toggles.
  t.down(press(10, 10), true);
  t.up(up(10, 10));
  t.down(press(10, 10, 2), true);
  assert.equal(t.up(up(11, 10)), 'toggle');
  // A double press released elsewhere does not.
  t.down(press(10, 10, 2), true);
  assert.equal(t.up(up(60, 10)), null);
  // Outside a drag region, or with another button, nothing happens.
  t.down(press(10, 10), false);
  assert.equal(t.move(move(50, 50)), null);
  t.down(press(10, 10, 1, 2), true);
  assert.equal(t.move(move(50, 50)), null);
  // Moving with the button already released forgets the press.
  t.down(press(10, 10), true);
  assert.equal(t.move(move(50, 50, 0)), null);
  assert.equal(t.move(move(60, 60)), null);
});

// ---- the whole start-up stack in a stand-in window ----

import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const js = (name) => readFileSync(new URL(`../../src/shell/js/${name}`, import.meta.url), 'utf8');

const CHANNEL = { post: 'tidemark:post', deliver: 'tidemark:deliver', ready: 'tidemark:ready' };

// Loads the start scripts the way the bridge wraps them, in two worlds of one stand-in window:
// the page's world (the channel and the page interface) and the program's own world (the relay),
// which alone has the message handler; the handler records what the page posts. The worlds share
// only the document. `relayFirst` false starts the relay after the page's scripts.
function loadPage(label = 'main', { relayFirst = true } = {}) {
  const posted = [];
  const listeners = {};
  // One document for both worlds; the drag tests call the page's mouse listeners directly.
  const document = new EventTarget();
  const addEventListener = document.addEventListener.bind(document);
  document.addEventListener = (type, fn, options) => {
    listeners[type] = fn;
    addEventListener(type, fn, options);
  };
  const world = (window) => {
    window.window = window;
    return vm.createContext({
      window,
      document,
      CustomEvent,
      console: { warn: () => {}, error: () => {} },
      Promise,
      JSON,
      Object,
      Map,
      Array,
      Error,
      Number,
      String,
      Math,
      encodeURIComponent,
    });
  };
  const window = {};
  const page = world(window);
  const relayWindow = {
    webkit: { messageHandlers: { tidemark: { postMessage: (t) => posted.push(JSON.parse(t)) } } },
  };
  const relay = world(relayWindow);
  const config = {
    label,
    secret: 'per-load-secret',
    channel: CHANNEL,
    assetBase: BASE,
    sceneBase: 'http://127.0.0.1:4242/scene',
    sceneKey: 'k'.repeat(64),
    maxMessage: 1 << 20,
    video: false,
    events: {
      dragEnter: 'tidemark://drag-enter',
      dragOver: 'tidemark://drag-over',
      dragDrop: 'tidemark://drag-drop',
      dragLeave: 'tidemark://drag-leave',
      resized: 'tidemark://resized',
    },
  };
  const relayConfig = { handler: 'tidemark', receiver: '__tidemarkReceive', channel: CHANNEL };
  const startRelay = () =>
    vm.runInContext(`(function (config) {\n'use strict';\n${js('relay.js')}\n})(${JSON.stringify(relayConfig)});`, relay);
  if (relayFirst) startRelay();
  const start = `(function (config) {\n'use strict';\n${js('helpers.js')}\n${js('channel.js')}\n})(${JSON.stringify(config)});`;
  for (const source of [start, js('page_interface.js'), js('dialog.js'), js('updater.js')]) {
    vm.runInContext(source, page);
  }
  // What the shell does: call the receiver of its own world with a text.
  const deliver = (text) => relayWindow.__tidemarkReceive(text);
  const reply = (id, value, ok = true) =>
    deliver(JSON.stringify(ok ? { kind: 'reply', id, ok, value } : { kind: 'reply', id, ok, error: value }));
  return { window, document, posted, listeners, reply, deliver, startRelay };
}

const tick = () => new Promise((r) => setImmediate(r));
// Objects made inside the stand-in window belong to another realm: compare their JSON form.
const plain = (v) => JSON.parse(JSON.stringify(v));

test('the page object calls with the secret and resolves with the answer', async () => {
  const { window, posted, reply } = loadPage();
  const tm = window.tidemark;
  assert.equal(tm.label, 'main');
  assert.equal(tm.fileSrc('/d/a b.mp4'), BASE + '/d/a%20b.mp4');
  assert.equal(tm.sceneSrc('/d/s/index.html'),
    'http://127.0.0.1:4242/scene/' + h.hmacSha256Hex('k'.repeat(64), '/d/s') + '/%2Fd%2Fs/index.html');
  const answer = tm.invoke('get_state', { a: 1 });
  assert.deepEqual(posted[0], { secret: 'per-load-secret', kind: 'call', id: 1, cmd: 'get_state', args: { a: 1 } });
  reply(1, { ok: 'yes' });
  assert.deepEqual(await answer, { ok: 'yes' });
  // Nothing global gives the secret away.
  assert.equal(JSON.stringify(window.__tidemarkInternals).includes('per-load-secret'), false);
  assert.equal(Object.keys(window).some((k) => String(window[k]).includes('per-load-secret')), false);
  // The page object cannot be replaced.
  assert.throws(() => {
    'use strict';
    window.tidemark = {};
  });
  assert.equal(typeof tm.dialog.confirm, 'function');
  assert.equal(typeof tm.updater.check, 'function');
});

test('only the relay has the handler; the page talks to it through its document', async () => {
  const { window, document, posted, reply } = loadPage();
  // The page's world has no handler and no receiver of the shell.
  assert.equal(window.webkit, undefined);
  assert.equal(window.__tidemarkReceive, undefined);
  // What is not a text, and the empty probe, never reaches the handler.
  for (const detail of [undefined, null, 42, { cmd: 'x' }, '']) {
    document.dispatchEvent(new CustomEvent(CHANNEL.post, { detail, cancelable: true }));
  }
  assert.equal(posted.length, 0);
  // The shell's messages reach the page as texts only.
  const answer = window.tidemark.invoke('echo');
  document.dispatchEvent(new CustomEvent(CHANNEL.deliver, { detail: { kind: 'reply', id: 1, ok: true, value: 'forged' } }));
  reply(1, 'real');
  assert.equal(await answer, 'real');
});

test('calls made before the relay starts wait for it and go in order', async () => {
  const { window, posted, reply, startRelay } = loadPage('main', { relayFirst: false });
  const first = window.tidemark.invoke('first', { n: 1 });
  const second = window.tidemark.invoke('second');
  await tick();
  assert.equal(posted.length, 0);
  startRelay();
  assert.deepEqual(posted.map((m) => [m.secret, m.id, m.cmd]), [
    ['per-load-secret', 1, 'first'],
    ['per-load-secret', 2, 'second'],
  ]);
  reply(1, 'a');
  reply(2, 'b');
  assert.deepEqual([await first, await second], ['a', 'b']);
  window.tidemark.invoke('third');
  assert.equal(posted.at(-1).cmd, 'third');
});

test('subscriptions receive their events; unlisten ends them', async () => {
  const { window, posted, reply, deliver } = loadPage('wall-1');
  const got = [];
  const pending = window.tidemark.listenOwn('farrow:load', (r) => got.push(r));
  assert.deepEqual(posted[0].args, { event: 'farrow:load', target: 'wall-1' });
  reply(1, 5);
  const stop = await pending;
  deliver(JSON.stringify({ kind: 'event', event: 'farrow:load', target: 'wall-1', ids: [5], payload: { id: 'x' } }));
  assert.deepEqual(plain(got), [{ event: 'farrow:load', id: 5, payload: { id: 'x' } }]);
  const stopped = stop();
  assert.deepEqual(posted[1].args, { event: 'farrow:load', eventId: 5 });
  reply(2, null);
  await stopped;
  deliver(JSON.stringify({ kind: 'event', event: 'farrow:load', ids: [5], payload: 1 }));
  assert.equal(got.length, 1);
  // Garbage from the back end is ignored.
  deliver('not json');
  deliver(JSON.stringify({ kind: 'reply', id: 77, ok: true }));
});

test('alert returns at once; confirm is a promise of a boolean', async () => {
  const { window, posted, reply } = loadPage();
  assert.equal(window.alert('Failed: x'), undefined);
  assert.deepEqual(posted[0].args, { message: 'Failed: x' });
  const yes = window.confirm('Remove?');
  const no = window.confirm(42);
  assert.deepEqual(posted[1].args, { message: 'Remove?', buttons: 'OkCancel' });
  assert.deepEqual(posted[2].args, { message: '42', buttons: 'OkCancel' });
  reply(2, 'Ok');
  reply(3, 'Cancel');
  assert.equal(await yes, true);
  assert.equal(await no, false);
});

test('a call the shell would ignore as too large fails at once, counted in UTF-8 bytes', async () => {
  const { window, posted, deliver } = loadPage(); // the shell takes messages of up to 1 MiB here
  const outcome = (p) => p.then(() => 'sent', (e) => e);
  const cases = [
    // [argument text, what happens]: 'é' is one code unit but two bytes, '🎬' two and four.
    ['é'.repeat(400000), 'sent'],
    ['é'.repeat(600000), 'the call is too large'],
    ['🎬'.repeat(300000), 'the call is too large'],
    ['a'.repeat(1 << 20), 'the call is too large'],
  ];
  for (const [text, want] of cases) {
    const before = posted.length;
    const call = window.tidemark.invoke('import_text', { text });
    const sent = posted.length > before;
    if (sent) deliver(JSON.stringify({ kind: 'reply', id: posted.at(-1).id, ok: true, value: null }));
    assert.equal(await outcome(call), want, `${text.length} code units of ${text.slice(0, 1)}`);
    assert.equal(sent, want === 'sent');
  }
  assert.equal(h.utf8Length('aé€🎬\ud800'), 1 + 2 + 3 + 4 + 3);
});

test('file drags arrive as drag-and-drop records on one handler', async () => {
  const { window, posted, reply, deliver } = loadPage();
  const got = [];
  const pending = window.tidemark.onDragDrop((r) => got.push(r));
  await tick();
  assert.deepEqual(
    plain(posted.map((m) => m.args)),
    ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'].map((e) => ({ event: `tidemark://${e}`, target: 'main' })),
  );
  posted.forEach((m, i) => reply(m.id, 10 + i));
  await pending;
  const send = (event, id, payload) =>
    deliver(JSON.stringify({ kind: 'event', event: `tidemark://${event}`, ids: [id], payload }));
  send('drag-enter', 10, { paths: ['/a.mp4'], position: { x: 1, y: 2 } });
  send('drag-over', 11, { position: { x: 3, y: 4 } });
  send('drag-drop', 12, { paths: ['/a.mp4'], position: { x: 5, y: 6 } });
  send('drag-leave', 13, null);
  assert.deepEqual(plain(got), [
    { type: 'enter', paths: ['/a.mp4'], position: { x: 1, y: 2 } },
    { type: 'over', position: { x: 3, y: 4 } },
    { type: 'drop', paths: ['/a.mp4'], position: { x: 5, y: 6 } },
    { type: 'leave' },
  ]);
});

test('a drag region press that moves asks the shell to drag the window', () => {
  const { posted, listeners } = loadPage();
  const region = el('div', { [h.DRAG_MARKER]: '' }, null);
  let prevented = false;
  listeners.mousedown({ target: region, button: 0, detail: 1, screenX: 0, screenY: 0, preventDefault: () => (prevented = true) });
  listeners.mousemove({ screenX: 30, screenY: 0, buttons: 1 });
  assert.equal(prevented, true);
  assert.equal(posted.at(-1).cmd, 'plugin:window|start_dragging');
  listeners.mousedown({ target: region, button: 0, detail: 2, screenX: 5, screenY: 5, preventDefault() {} });
  listeners.mouseup({ button: 0, screenX: 5, screenY: 5 });
  assert.equal(posted.at(-1).cmd, 'plugin:window|internal_toggle_maximize');
});
