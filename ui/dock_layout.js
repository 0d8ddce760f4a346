// The Dock page's pure logic: icon size, magnification, layout along the Dock, the solid area,
// the context menu's entries, drop targets and reordering. Plain script for the page
// (window.DockLayout) and a CommonJS module for the page tests under node.
(function (root) {
  'use strict';

  const isVertical = (position) => position === 'left' || position === 'right';

  function magLevel(state) {
    const m = Number(state && state.magLevel);
    return Number.isFinite(m) && m > 0 ? m : 1.8;
  }

  // Icon size in pixels: the configured size, shrunk (never below 20) so that the magnified row
  // still fits the window's length along the Dock.
  function iconSize(state, length, items) {
    const seps = items.filter((i) => i.kind === 'sep').length;
    const n = Math.max(1, items.length - seps);
    const room = length - 48 - 13 * seps;
    const grow = state.magnify ? (Math.min(magLevel(state), 2.4) - 1) * 2.7 : 0;
    const fit = Math.floor((room - 6 * n) / (n + grow));
    const wanted = Number(state.size) || 52;
    return Math.max(20, Math.min(wanted, Number.isFinite(fit) ? fit : wanted));
  }

  // The largest magnification: a magnified icon never exceeds 160 pixels.
  function maxMagnification(state, size) {
    if (!state.magnify) return 1;
    return Math.max(1, Math.min(magLevel(state), 160 / size));
  }

  // Rest centres along the Dock of the entries (separators are 13 wide, items size + 6).
  function restCentres(items, size, length) {
    const widths = items.map((i) => (i.kind === 'sep' ? 13 : size + 6));
    const total = widths.reduce((a, b) => a + b, 0) + 16;
    let pos = (length - total) / 2 + 8;
    return widths.map((w) => {
      const c = pos + w / 2;
      pos += w;
      return c;
    });
  }

  // Target magnification of an entry whose rest centre is `centre`.
  function targetMagnification({ sep, pointer, hovering, dragging, M, size, centre }) {
    if (sep || pointer == null || !hovering || M === 1 || dragging) return 1;
    const range = 2.7 * size;
    const d = Math.abs(pointer - centre);
    if (d >= range) return 1;
    return 1 + ((M - 1) * (Math.cos((Math.PI * d) / range) + 1)) / 2;
  }

  // One animation step: every value moves toward its target by 1 - e^(-24 dt) (dt at most 0.05 s);
  // values within 0.002 snap. Answers whether anything still moves.
  function smooth(cur, target, dt) {
    const k = 1 - Math.exp(-24 * Math.min(Math.max(dt, 0), 0.05));
    let moving = false;
    for (let i = 0; i < cur.length; i++) {
      const t = target[i] == null ? 1 : target[i];
      let v = cur[i] + (t - cur[i]) * k;
      if (Math.abs(t - v) < 0.002) v = t;
      else moving = true;
      cur[i] = v;
    }
    return moving;
  }

  // The solid area {x, y, w, h} in window pixels. `row` and the item rectangles are
  // {left, top, right, bottom}; `items` carry their magnification.
  function solidArea({ position, row, items, extra, menu, dragging, width, height }) {
    let x;
    let y;
    let w;
    let h;
    if (position === 'left') {
      let right = row.right + extra;
      for (const it of items) right = Math.max(right, it.rect.right + (it.mag > 1.05 ? 30 : 0));
      x = 0;
      y = row.top;
      w = right;
      h = row.bottom - row.top;
    } else if (position === 'right') {
      let left = row.left - extra;
      for (const it of items) left = Math.min(left, it.rect.left - (it.mag > 1.05 ? 30 : 0));
      x = left;
      y = row.top;
      w = width - left;
      h = row.bottom - row.top;
    } else {
      let top = row.top - extra;
      for (const it of items) top = Math.min(top, it.rect.top - (it.mag > 1.05 ? 30 : 0));
      x = row.left;
      y = top;
      w = row.right - row.left;
      h = height - top;
    }
    if (menu) {
      const l = Math.min(x, menu.left);
      const t = Math.min(y, menu.top);
      const r = Math.max(x + w, menu.right);
      const b = Math.max(y + h, menu.bottom);
      x = l;
      y = t;
      w = r - l;
      h = b - t;
    }
    if (dragging) {
      // Every drag position counts as Dock: the whole window.
      return { x: 0, y: 0, w: width, h: height };
    }
    return { x, y, w, h };
  }

  // The item under a coordinate along the Dock: the one whose span, widened by 3 pixels on each
  // side, holds it. `spans` are [start, end] per entry; separators never count.
  function itemAt(items, spans, along) {
    for (let i = 0; i < items.length; i++) {
      if (items[i].kind === 'sep') continue;
      if (along >= spans[i][0] - 3 && along <= spans[i][1] + 3) return i;
    }
    return -1;
  }

  const isUserPin = (it) => !!it && it.pinned && !it.fixed;

  // The context menu's entries for an item (or none), in order. Labels are the Spanish source
  // texts; the page translates them.
  function menuEntries(item, state) {
    const out = [];
    if (item) {
      const k = item.kind;
      const appOrFolder = k === 'app' || k === 'folder';
      out.push({ type: 'title', label: item.name });
      if (k === 'app' && item.running) out.push({ action: 'new', label: 'Nueva ventana' });
      if (k === 'folder' || k === 'trash' || k === 'tidemark') out.push({ action: 'open', label: 'Abrir' });
      if (appOrFolder && isUserPin(item)) out.push({ action: 'unpin', label: 'Quitar del Dock' });
      if (appOrFolder && !item.pinned) out.push({ action: 'pin', label: 'Mantener en el Dock' });
      if (appOrFolder && /^[A-Za-z]:\\/.test(item.key)) out.push({ action: 'reveal', label: 'Mostrar en el Explorador' });
      if (k === 'start') out.push({ action: 'winstart', label: 'Menú Inicio de Windows' });
      if (item.running) {
        out.push({ type: 'sep' });
        out.push({ action: 'close', label: 'Salir' });
      }
      out.push({ type: 'sep' });
    }
    out.push({
      action: 'autohide',
      label: state.autohide === 'never' ? 'Activar ocultación automática' : 'Desactivar ocultación automática',
    });
    out.push({ action: 'settings', label: 'Ajustes del Dock…' });
    return out;
  }

  // Where files dropped on an item go: apps (not Start) and the program's own item.
  function dropTarget(item) {
    if (!item) return null;
    if (item.key === '::tidemark') return item;
    if (item.kind === 'app' && item.key !== '::start') return item;
    return null;
  }

  // The label shown while files are dragged over the Dock: [Spanish text, values].
  function dropLabel(target) {
    if (!target) return ['Suelta para añadir al Dock', null];
    if (target.key === '::tidemark') return ['Convertir con Tidemark', null];
    return ['Abrir con {name}', { name: target.name }];
  }

  // The user pins in the order of their centres along the Dock, the dragged one at `releasedAt`.
  function reorderKeys(entries, draggedKey, releasedAt) {
    return entries
      .filter((e) => isUserPin(e.item))
      .map((e) => ({ key: e.item.key, at: e.item.key === draggedKey ? releasedAt : e.centre }))
      .sort((a, b) => a.at - b.at)
      .map((e) => e.key);
  }

  const DockLayout = {
    isVertical,
    iconSize,
    maxMagnification,
    restCentres,
    targetMagnification,
    smooth,
    solidArea,
    itemAt,
    isUserPin,
    menuEntries,
    dropTarget,
    dropLabel,
    reorderKeys,
  };
  if (typeof module === 'object' && module && module.exports) module.exports = DockLayout;
  else root.DockLayout = DockLayout;
})(typeof window !== 'undefined' ? window : globalThis);
