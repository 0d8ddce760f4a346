// The desktop widgets' pure logic: sizes, the grid and snapping, the default layouts, weather
// conditions and the month grid. No page access, so node tests load it as it is.
(function (root) {
  'use strict';

  const SIZES = { s: [170, 170], m: [356, 170], l: [356, 356] };
  const SPANS = { s: [1, 1], m: [2, 1], l: [2, 2] };
  const PITCH = 186;
  const TOP = 64;
  const BOTTOM = 120;
  const KINDS = ['clock', 'calendar', 'weather', 'battery', 'music', 'notes', 'world'];

  const sizeOf = (size) => SIZES[size] || SIZES.s;
  const spanOf = (size) => SPANS[size] || SPANS.s;
  // The nearest integer, halves rounded up.
  const near = (v) => Math.floor(v + 0.5);

  // The grid of a W × H page.
  function grid(W, H) {
    const cols = Math.max(2, Math.floor((W - 80 + 16) / PITCH));
    const rows = Math.max(2, Math.floor((H - TOP - BOTTOM + 16) / PITCH));
    return { cols, rows, x0: near((W - (cols * PITCH - 16)) / 2), y0: TOP };
  }

  function cellOf(item, g, W, H) {
    return { c: near((item.x * W - g.x0) / PITCH), r: near((item.y * H - g.y0) / PITCH) };
  }

  // The free top-left cell nearest to (c, r) for an item of `size`, against the other items; the
  // first found wins ties (column by column, top to bottom). With no free place, (c, r) clamped.
  function snapCell(size, c, r, others, g, W, H) {
    const [sw, sh] = spanOf(size);
    const busy = new Set();
    for (const o of others) {
      const oc = cellOf(o, g, W, H);
      const [ow, oh] = spanOf(o.size);
      for (let dx = 0; dx < ow; dx++) for (let dy = 0; dy < oh; dy++) busy.add(oc.c + dx + ',' + (oc.r + dy));
    }
    let best = null;
    for (let cc = 0; cc <= g.cols - sw; cc++) {
      for (let rr = 0; rr <= g.rows - sh; rr++) {
        let free = true;
        for (let dx = 0; dx < sw && free; dx++) for (let dy = 0; dy < sh && free; dy++) if (busy.has(cc + dx + ',' + (rr + dy))) free = false;
        if (!free) continue;
        const d = (cc - c) ** 2 + (rr - r) ** 2;
        if (!best || d < best.d) best = { cc, rr, d };
      }
    }
    if (!best) {
      best = {
        cc: Math.min(Math.max(c, 0), Math.max(0, g.cols - sw)),
        rr: Math.min(Math.max(r, 0), Math.max(0, g.rows - sh)),
      };
    }
    return best;
  }

  function placeAt(item, cc, rr, g, W, H) {
    item.x = (g.x0 + cc * PITCH) / W;
    item.y = (g.y0 + rr * PITCH) / H;
    return item;
  }

  // Snaps one item near its own cell against the others.
  function snapItem(item, others, W, H) {
    const g = grid(W, H);
    const { c, r } = cellOf(item, g, W, H);
    const best = snapCell(item.size, c, r, others, g, W, H);
    return placeAt(item, best.cc, best.rr, g, W, H);
  }

  // Items in order, each snapped against the ones already placed.
  function resnap(layout, W, H) {
    const placed = [];
    for (const item of layout) placed.push(snapItem(item, placed, W, H));
    return placed;
  }

  function newId() {
    return Math.random().toString(36).slice(2, 9);
  }

  function item(kind, size, x, y) {
    return { id: newId(), kind, x, y, size, text: null, tz: kind === 'world' ? 'America/New_York' : null };
  }

  // The suggested layout, with c = columns − 2.
  function suggested(W, H) {
    const g = grid(W, H);
    const c = g.cols - 2;
    const at = (kind, size, cc, rr) => placeAt(item(kind, size, 0, 0), cc, rr, g, W, H);
    return [at('clock', 's', c, 0), at('calendar', 's', c + 1, 0), at('weather', 's', c, 1), at('battery', 's', c + 1, 1), at('music', 'm', c, 2)];
  }

  // The layout made from the older list of kinds, when no layout is stored.
  function defaultLayout(kinds, gridOn, side, W, H) {
    kinds = Array.isArray(kinds) ? kinds : [];
    if (!kinds.length) return [];
    if (gridOn) return suggested(W, H).filter((i) => kinds.includes(i.kind));
    const out = [];
    let col = 0;
    let row = 0;
    for (const kind of kinds) {
      const size = kind === 'music' ? 'm' : 's';
      if (size === 'm' && col === 1) {
        col = 0;
        row++;
      }
      const x = side === 'left' ? 140 + col * PITCH : W - 40 - 356 + col * PITCH;
      out.push(item(kind, size, x / W, (TOP + row * PITCH) / H));
      if (size === 'm' || col === 1) {
        col = 0;
        row++;
      } else {
        col = 1;
      }
    }
    return out;
  }

  // Weather code → [text, icon]; a code takes the last row that does not exceed it.
  const CONDITIONS = [
    [0, 'Despejado', 'sun'], [1, 'Casi despejado', 'sun'], [2, 'Algo nublado', 'suncloud'], [3, 'Nublado', 'cloud'],
    [45, 'Niebla', 'cloud'], [51, 'Llovizna', 'rain'], [61, 'Lluvia', 'rain'], [65, 'Lluvia fuerte', 'rain'],
    [71, 'Nieve', 'snow'], [75, 'Mucha nieve', 'snow'], [80, 'Chubascos', 'rain'], [82, 'Chubascos fuertes', 'rain'],
    [95, 'Tormenta', 'storm'],
  ];
  function condition(code) {
    let found = CONDITIONS[0];
    for (const row of CONDITIONS) if (row[0] <= code) found = row;
    return { text: found[1], icon: found[2] };
  }

  // The month of `date` as cells for a Monday-first grid: nulls before the 1st, then the days.
  function monthCells(date) {
    const first = new Date(date.getFullYear(), date.getMonth(), 1);
    const blanks = (first.getDay() + 6) % 7;
    const days = new Date(date.getFullYear(), date.getMonth() + 1, 0).getDate();
    const cells = [];
    for (let i = 0; i < blanks; i++) cells.push(null);
    for (let d = 1; d <= days; d++) cells.push(d);
    return cells;
  }

  // The left and top of a card, kept inside the page.
  function cardBox(it, W, H) {
    const [w, h] = sizeOf(it.size);
    const left = Math.min(Math.max(0, it.x * W), Math.max(0, W - w));
    const top = Math.min(Math.max(0, it.y * H), Math.max(0, H - h));
    return { left, top, w, h };
  }

  // The most a note may hold: the back end stores a note's text only within 16,384 bytes of UTF-8
  // and refuses the whole layout otherwise.
  const NOTE_MAX_BYTES = 16384;

  // The length of `text` in UTF-8, as the back end counts it. A lone surrogate counts as the three
  // bytes of the replacement character it becomes.
  function utf8Bytes(text) {
    let n = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c <= 0xdbff && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        n += 4;
        i++;
      } else n += 3;
    }
    return n;
  }

  // The longest start of `text` within `budget` bytes of UTF-8, never half a surrogate pair.
  function cutToBytes(text, budget) {
    let n = 0;
    let i = 0;
    while (i < text.length) {
      const c = text.charCodeAt(i);
      const pair = c >= 0xd800 && c <= 0xdbff && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00;
      const size = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
      if (n + size > budget) break;
      n += size;
      i += pair ? 2 : 1;
    }
    return text.slice(0, i);
  }

  const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
  const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

  // A note edited from `before` to `after` (typing, pasting, dropping), kept within `max` bytes:
  // what was put in is cut where it no longer fits; what was taken out stays out. Answers the text
  // and where the caret goes (after what was kept of the insertion), and whether anything was cut.
  function fitNote(before, after, max) {
    if (utf8Bytes(after) <= max || utf8Bytes(after) <= utf8Bytes(before)) return { text: after, caret: null, cut: false };
    let head = 0;
    const most = Math.min(before.length, after.length);
    while (head < most && before.charCodeAt(head) === after.charCodeAt(head)) head++;
    if (head > 0 && isHigh(after.charCodeAt(head - 1))) head--;
    let tail = 0;
    while (tail < most - head && before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)) tail++;
    if (tail > 0 && isLow(after.charCodeAt(after.length - tail))) tail--;
    const start = after.slice(0, head);
    const end = after.slice(after.length - tail);
    const room = max - utf8Bytes(start) - utf8Bytes(end);
    const kept = room > 0 ? cutToBytes(after.slice(head, after.length - tail), room) : '';
    return { text: start + kept + end, caret: start.length + kept.length, cut: true };
  }

  const ZONES = [
    ['Europe/Madrid', 'Madrid'], ['Europe/Paris', 'París'], ['Europe/London', 'Londres'], ['America/New_York', 'Nueva York'],
    ['America/Mexico_City', 'Ciudad de México'], ['America/Los_Angeles', 'Los Ángeles'], ['America/Bogota', 'Bogotá'],
    ['America/Buenos_Aires', 'Buenos Aires'], ['Asia/Tokyo', 'Tokio'], ['Asia/Shanghai', 'Shanghái'], ['Asia/Dubai', 'Dubái'],
    ['Australia/Sydney', 'Sídney'],
  ];

  const api = { SIZES, KINDS, ZONES, PITCH, sizeOf, spanOf, grid, cellOf, snapCell, snapItem, resnap, suggested, defaultLayout, condition, monthCells, cardBox, item, newId, NOTE_MAX_BYTES, utf8Bytes, cutToBytes, fitNote };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.WidgetsLogic = api;
})(typeof window !== 'undefined' ? window : globalThis);
