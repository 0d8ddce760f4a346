// Pure logic of the search launcher and the desktop widgets, under node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const S = require('../../ui/spot_logic.js');
const Wd = require('../../ui/widgets_logic.js');

test('the calculator evaluates the grammar without running code', () => {
  const cases = [
    ['12+3*2', 18], ['2^10', 1024], ['1/0', null], ['5', null], ['1,5*2', 3], [' 7 % 3 ', 1],
    ['2^3^2', 512], ['-2^2', -4], ['(1+2)*-3', -9], ['0.1+0.2', 0.3], ['1/3', 0.3333333333],
    ['2*(3', null], ['2**3', null], ['alert(1)+1', null], ['1e3+1', null], ['0/0', null],
    ['('.repeat(10000) + '1' + ')'.repeat(10000) + '+1', null], ['-'.repeat(10000) + '1+1', null],
  ];
  for (const [input, want] of cases) assert.equal(S.calc(input), want, input.slice(0, 30));
});

test('applications score by prefix, word, contained text and initials', () => {
  const n = S.normalise;
  assert.equal(n('Ágata Café'), 'agata cafe');
  assert.equal(S.appScore('visual studio code', 'vis'), 0);
  assert.equal(S.appScore('visual studio code', 'stu'), 1);
  assert.equal(S.appScore('visual studio code', 'udi'), 2);
  assert.equal(S.appScore('visual studio code', 'vsc'), 1.5);
  assert.equal(S.appScore('visual studio code', 'v'), 0);
  assert.equal(S.appScore('notes', 'xyz'), null);
  const apps = ['Calendar', 'Calculator', 'My Cal', 'Cal', 'Recall', 'Xcalc', 'Call me', 'Cal 2'].map((name) => ({ name, key: name }));
  assert.deepEqual(S.rankApps(apps, 'cal').map((a) => a.name), ['Cal', 'Cal 2', 'Call me', 'Calendar', 'Calculator', 'My Cal']);
});

test('rows: calculator, applications, files, then the web row', () => {
  const rows = S.buildRows(' 12+3*2 ', [], [{ name: 'a', path: '/h/Documents/a', dir: true }]);
  assert.deepEqual(rows.map((r) => r.kind), ['calc', 'folder', 'web']);
  assert.equal(rows[1].sub, '/h/Documents');
  assert.equal(rows[2].label, '12+3*2');
  assert.equal(new URL(rows[2].key).pathname, '/search');
  assert.equal(new URL(rows[2].key).searchParams.get('q'), '12+3*2');
  assert.deepEqual(S.buildRows('   ', [], []), []);
  assert.equal(S.parentOf('C:\\Users\\x\\f.txt'), 'C:\\Users\\x');
});

test('the widget grid, snapping and default layouts', () => {
  const W = 1920, H = 1080;
  const g = Wd.grid(W, H);
  assert.deepEqual(g, { cols: 9, rows: 4, x0: 131, y0: 64 });
  assert.deepEqual(Wd.grid(300, 300), { cols: 2, rows: 2, x0: -28, y0: 64 });
  // Two small widgets dropped on one cell: the second moves to the nearest free one.
  const a = Wd.item('clock', 's', 0.5, 0.5);
  const b = Wd.item('notes', 's', 0.5, 0.5);
  const placed = Wd.resnap([a, b], W, H).map((i) => Wd.cellOf(i, g, W, H));
  assert.deepEqual(placed, [{ c: 4, r: 3 }, { c: 3, r: 3 }]);
  // A full grid: the added widget is clamped onto the grid.
  const full = [];
  for (let i = 0; i < g.cols * g.rows; i++) full.push(Wd.snapItem(Wd.item('clock', 's', 0, 0), full, W, H));
  const extra = Wd.snapItem(Wd.item('clock', 'l', 5, 5), full, W, H);
  const cell = Wd.cellOf(extra, g, W, H);
  assert.deepEqual(cell, { c: g.cols - 2, r: g.rows - 2 });
  // The suggested layout sits at the right two columns.
  const sug = Wd.suggested(W, H).map((i) => [i.kind, Wd.cellOf(i, g, W, H)]);
  assert.deepEqual(sug[0], ['clock', { c: 7, r: 0 }]);
  assert.deepEqual(sug[4], ['music', { c: 7, r: 2 }]);
  assert.deepEqual(Wd.defaultLayout(['music', 'clock'], true, 'right', W, H).map((i) => i.kind), ['clock', 'music']);
  assert.deepEqual(Wd.defaultLayout([], true, 'right', W, H), []);
  // Without the grid: two columns at the chosen side; "m" takes a row of its own.
  const side = Wd.defaultLayout(['clock', 'music', 'notes', 'battery', 'world'], false, 'left', W, H);
  assert.deepEqual(side.map((i) => [Math.round(i.x * W), Math.round(i.y * H), i.size]),
    [[140, 64, 's'], [140, 250, 'm'], [140, 436, 's'], [326, 436, 's'], [140, 622, 's']]);
  assert.equal(side[4].tz, 'America/New_York');
});

test('weather conditions and the month grid', () => {
  assert.equal(Wd.condition(0).text, 'Despejado');
  assert.equal(Wd.condition(48).text, 'Niebla');
  assert.equal(Wd.condition(63).text, 'Lluvia');
  assert.equal(Wd.condition(99).icon, 'storm');
  // June 2025 starts on a Sunday: six blanks before the 1st.
  const cells = Wd.monthCells(new Date(2025, 5, 10));
  assert.equal(cells.indexOf(1), 6);
  assert.equal(cells.length, 6 + 30);
});

test('a note is counted in UTF-8 bytes exactly as the back end counts it', () => {
  assert.equal(Wd.NOTE_MAX_BYTES, 16384);
  // Well-formed texts: the same count as node's own encoder. A lone surrogate is the three bytes
  // of the replacement character.
  for (const text of ['', 'abc', 'ñ', '€', '😀', 'a€😀ñ\n\t\0', '👩‍👩‍👧', '€'.repeat(6000), 'x'.repeat(20000)]) {
    assert.equal(Wd.utf8Bytes(text), Buffer.byteLength(text, 'utf8'), JSON.stringify(text.slice(0, 12)));
  }
  for (const [text, bytes] of [['\ud83d', 3], ['\ude00', 3], ['a\ud83d', 4], ['\ude00\ud83d', 6], ['\ud83d\ude00\ud83d', 7]]) {
    assert.equal(Wd.utf8Bytes(text), bytes, JSON.stringify(text));
  }
});

test('a note keeps what fits of a typed or pasted text, never half a character', () => {
  const max = 10;
  const cases = [
    // [before, after the edit, text kept, caret, cut]
    ['', 'x'.repeat(12), 'x'.repeat(10), 10, true],
    ['', '€'.repeat(4), '€€€', 3, true], // 12 bytes: three of three bytes fit
    ['abcdefgh', 'abcdefgh😀', 'abcdefgh', 8, true], // 4 bytes do not fit into 2
    ['abcdefg', 'abcdefg😀', 'abcdefg', 7, true],
    ['abcdef', 'abcdef😀😀', 'abcdef😀', 8, true],
    ['ab|cd', 'ab|€€€€cd', 'ab|€cd', 4, true], // pasted in the middle, the end kept
    ['😀😀', '😀€€😀', '😀😀', 2, true], // between two pairs: 8 of 10 bytes, 3 more do not fit
    ['abcdefghij', 'abcdefghijk', 'abcdefghij', 10, true],
    ['abcdefghij', 'abXdefghij', 'abXdefghij', null, false], // a replacement of the same size
    ['abcdefghij', 'abcde', 'abcde', null, false], // taken out
    ['x'.repeat(14), 'x'.repeat(13), 'x'.repeat(13), null, false], // a note stored too long can shrink
    ['x'.repeat(14), 'x'.repeat(15), 'x'.repeat(14), 14, true], // but not grow
    ['abcde', 'abcdeééé', 'abcdeéé', 7, true],
  ];
  for (const [before, after, text, caret, cut] of cases) {
    const got = Wd.fitNote(before, after, max);
    assert.deepEqual(got, { text, caret, cut }, `${before} -> ${after}`);
    assert.ok(!/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(got.text), 'no half pair');
  }
  // Counted as the back end counts: 20,000 characters keep 16,384; 6,000 "€" keep 5,461.
  assert.equal(Wd.fitNote('', 'a'.repeat(20000), Wd.NOTE_MAX_BYTES).text.length, 16384);
  assert.equal(Wd.fitNote('', '€'.repeat(6000), Wd.NOTE_MAX_BYTES).text, '€'.repeat(5461));
});
