// The Dock page: draws the Dock's items, magnifies them under the pointer, shows tooltips and a
// context menu, lets the user reorder and unpin by dragging, accepts dropped files, and reports
// its solid area so that the rest of the window lets clicks through.
(function () {
  'use strict';

  const tm = window.tidemark;
  const L = window.DockLayout;
  const tr = (t, v) => (window.I18N ? window.I18N.tr(t, v) : t);
  const root = document.documentElement;
  const dockEl = document.getElementById('dock');
  const rowEl = document.getElementById('row');
  const menuEl = document.getElementById('menu');
  const labelEl = document.getElementById('droplabel');
  const PNG = 'data:image/png;base64,';

  const S = {
    state: { items: [], size: 52, magnify: true, mac: true, glassIcons: false, position: 'bottom', magLevel: 1.8, tint: 'auto', tintColor: '' },
    icons: new Map(),
    els: [],
    mouse: null,
    hovering: false,
    visible: false,
    drag: null,
    menuItem: undefined, // undefined: closed; null: open on no item
    size: 52,
    M: 1.8,
    frame: 0,
    lastFrame: 0,
    dropTarget: null,
    ready: false,
    frames: 0, // animation frames run (read by the page tests)
  };
  window.__dock = S;

  const hit = PanelKit.createHitReporter((v) => invoke('dock_hit', v));

  function invoke(name, args) {
    if (!tm || typeof tm.invoke !== 'function') return Promise.reject('no bridge');
    return tm.invoke(name, args);
  }
  // A command the user pressed (a click, a menu entry, a drag, a drop) that fails is said in a
  // message (the shell's own dialog).
  const say = (e) => window.alert(String(e));

  const macLook = () => S.state.mac === true && S.state.glassIcons !== true;
  const vertical = () => L.isVertical(S.state.position);
  const winLength = () => (vertical() ? window.innerHeight : window.innerWidth);
  const along = (e) => (vertical() ? e.clientY : e.clientX);

  // ---- icons ----
  const SVG = {
    start(mac) {
      const cols = ['#ff5f57', '#febc2e', '#28c840', '#3b82f6', '#a855f7', '#ec4899', '#14b8a6', '#f97316', '#eab308'];
      let cells = '';
      cols.forEach((c, i) => {
        const x = 30 + (i % 3) * 46;
        const y = 30 + Math.floor(i / 3) * 46;
        cells += `<rect x="${x}" y="${y}" width="38" height="38" rx="10" fill="${c}"/>`;
      });
      const tile = mac ? '<rect x="8" y="8" width="176" height="176" rx="42" fill="#1f2430"/>' : '';
      return `<svg viewBox="0 0 192 192" xmlns="http://www.w3.org/2000/svg">${tile}${cells}</svg>`;
    },
    search(mac) {
      const tile = mac ? '<rect x="8" y="8" width="176" height="176" rx="42" fill="#2f7cf6"/>' : '';
      const stroke = mac ? '#fff' : '#2f7cf6';
      return `<svg viewBox="0 0 192 192" xmlns="http://www.w3.org/2000/svg">${tile}<circle cx="84" cy="84" r="40" fill="none" stroke="${stroke}" stroke-width="14"/><line x1="114" y1="114" x2="146" y2="146" stroke="${stroke}" stroke-width="16" stroke-linecap="round"/></svg>`;
    },
    fallback() {
      return '<svg viewBox="0 0 192 192" xmlns="http://www.w3.org/2000/svg"><rect x="8" y="8" width="176" height="176" rx="42" fill="#9aa0a8"/><rect x="56" y="56" width="80" height="80" rx="18" fill="#fff"/></svg>';
    },
  };

  function setIcon(entry) {
    const item = entry.item;
    const mac = macLook();
    entry.mac = mac;
    const box = entry.iconEl;
    if (item.kind === 'start' || item.kind === 'search') {
      box.innerHTML = SVG[item.kind](mac); // our own drawing, no outside text
      return;
    }
    const cacheKey = (mac ? '1' : '0') + '|' + item.key;
    const known = S.icons.get(cacheKey);
    if (known) {
      showImage(box, known);
      return;
    }
    box.innerHTML = SVG.fallback();
    invoke('dock_icon', { key: item.key, mac }).then(
      (url) => {
        if (typeof url !== 'string' || !url.startsWith(PNG)) return;
        S.icons.set(cacheKey, url);
        if (entry.iconEl === box && entry.mac === mac && entry.item.key === item.key) showImage(box, url);
      },
      () => {},
    );
  }

  function showImage(box, url) {
    const img = document.createElement('img');
    img.alt = '';
    img.draggable = false;
    img.src = url;
    box.replaceChildren(img);
  }

  // ---- drawing ----
  function draw() {
    const st = S.state;
    // Each key is drawn once: a key listed twice would otherwise get a new element (and a new icon
    // request) on every redraw.
    const seen = new Set();
    const items = (Array.isArray(st.items) ? st.items : []).filter((item) => {
      if (!item || typeof item !== 'object') return false;
      if (item.kind === 'sep') return true;
      if (seen.has(item.key)) return false;
      seen.add(item.key);
      return true;
    });
    S.size = L.iconSize(st, winLength(), items);
    S.M = L.maxMagnification(st, S.size);
    root.style.setProperty('--icon', S.size + 'px');
    root.classList.toggle('vertical', vertical());
    root.classList.toggle('glass-icons', st.glassIcons === true);
    for (const p of ['bottom', 'left', 'right']) root.classList.toggle(p, (L.isVertical(st.position) ? st.position : 'bottom') === p);
    const tint = st.tint === '' || st.tint == null ? 'auto' : st.tint;
    for (const t of ['auto', 'dark', 'light', 'wall']) root.classList.toggle('tint-' + t, tint === t);
    // An empty colour falls back to the style sheet's, never keeps the one sent before.
    if (typeof st.tintColor === 'string' && st.tintColor) root.style.setProperty('--tint-color', st.tintColor);
    else root.style.removeProperty('--tint-color');

    const before = new Map();
    const mags = new Map();
    S.els.forEach((e, i) => {
      if (e.item.kind !== 'sep' && !before.has(e.item.key)) before.set(e.item.key, e);
      mags.set(i, e.cur);
    });
    const els = [];
    const nodes = [];
    items.forEach((item, i) => {
      if (item.kind === 'sep') {
        const el = document.createElement('div');
        el.className = 'sep';
        els.push({ item, el, cur: 1, target: 1 });
        nodes.push(el);
        return;
      }
      let entry = before.get(item.key);
      if (entry) {
        before.delete(item.key);
      } else {
        const el = document.createElement('div');
        el.className = 'item';
        const iconEl = document.createElement('div');
        iconEl.className = 'icon';
        const tip = document.createElement('div');
        tip.className = 'tip';
        const dot = document.createElement('div');
        dot.className = 'dot';
        el.append(iconEl, tip, dot);
        entry = { el, iconEl, tip, mac: null, cur: 1, target: 1 };
      }
      const changedLook = entry.mac !== macLook() || !entry.item || entry.item.kind !== item.kind;
      entry.item = item;
      entry.cur = mags.has(i) ? mags.get(i) || 1 : entry.cur || 1;
      entry.target = 1;
      entry.el.classList.toggle('running', item.running === true);
      entry.el.classList.toggle('active', item.active === true);
      entry.tip.textContent = item.name == null ? '' : String(item.name);
      entry.el.dataset.key = item.key;
      if (changedLook) setIcon(entry);
      els.push(entry);
      nodes.push(entry.el);
    });
    S.els = els;
    rowEl.replaceChildren(...nodes);
    animate();
  }

  // ---- magnification ----
  function targets() {
    const centres = L.restCentres(S.els.map((e) => e.item), S.size, winLength());
    S.els.forEach((e, i) => {
      e.target = L.targetMagnification({
        sep: e.item.kind === 'sep',
        pointer: S.mouse,
        hovering: S.hovering,
        dragging: !!(S.drag && S.drag.moved),
        M: S.M,
        size: S.size,
        centre: centres[i],
      });
    });
  }

  function paint() {
    for (const e of S.els) {
      if (e.item.kind === 'sep') continue;
      const px = S.size * e.cur;
      e.el.style.width = px + 'px';
      e.el.style.height = px + 'px';
    }
    tips();
  }

  function tips() {
    const under = S.mouse == null || !S.hovering ? -1 : indexAt(S.mouse);
    S.els.forEach((e, i) => {
      if (!e.tip) return;
      const on = i === under && (!S.state.magnify || e.cur > 1.05) && !(S.drag && S.drag.moved);
      e.el.classList.toggle('tip-on', on);
    });
  }

  function animate() {
    targets();
    if (S.frame) return;
    S.lastFrame = 0;
    reportHit();
    S.frame = requestAnimationFrame(step);
  }

  function step(t) {
    S.frames++;
    const dt = S.lastFrame ? (t - S.lastFrame) / 1000 : 1 / 60;
    S.lastFrame = t;
    const cur = S.els.map((e) => e.cur);
    const moving = L.smooth(cur, S.els.map((e) => e.target), dt);
    S.els.forEach((e, i) => (e.cur = cur[i]));
    paint();
    if (moving) {
      S.frame = requestAnimationFrame(step);
    } else {
      S.frame = 0;
      reportHit();
    }
  }

  // ---- solid area ----
  function spans() {
    return S.els.map((e) => {
      const r = e.el.getBoundingClientRect();
      return vertical() ? [r.top, r.bottom] : [r.left, r.right];
    });
  }
  function indexAt(pos) {
    return L.itemAt(S.els.map((e) => e.item), spans(), pos);
  }

  // Rectangles where they are when the Dock is shown: the slide of a hidden Dock is taken out, so
  // the area reported while hidden is the one the shown Dock will have.
  function rect(el) {
    const r = el.getBoundingClientRect();
    const d = dockEl.getBoundingClientRect();
    const ox = vertical() ? d.left - (S.state.position === 'right' ? window.innerWidth - d.width : 0) : 0;
    const oy = vertical() ? 0 : d.top;
    return { left: r.left - ox, top: r.top - oy, right: r.right - ox, bottom: r.bottom - oy };
  }

  // The area is measured as the shown shelf's, hidden or not (the slide moves the shelf, not its
  // items' places in it): the back end needs it to bring a hidden shelf out where it will be, so
  // a resize or a new state while hidden must reach it as well.
  function reportHit() {
    const extra = S.hovering && S.M > 1 ? S.size * (S.M - 1) + 30 : 0;
    const area = L.solidArea({
      position: S.state.position,
      row: rect(rowEl),
      items: S.els.filter((e) => e.item.kind !== 'sep').map((e) => ({ rect: rect(e.el), mag: e.cur })),
      extra,
      menu: menuEl.hidden ? null : rect(menuEl),
      dragging: !!(S.drag && S.drag.moved),
      width: window.innerWidth,
      height: window.innerHeight,
    });
    hit.report({ x: area.x, y: area.y, w: area.w, h: area.h });
  }

  // ---- context menu ----
  function closeMenu() {
    if (S.menuItem === undefined) return;
    S.menuItem = undefined;
    menuEl.hidden = true;
    menuEl.replaceChildren();
    root.classList.remove('menu-open');
    reportHit();
  }

  function openMenu(item, e) {
    S.menuItem = item;
    const nodes = [];
    for (const entry of L.menuEntries(item, S.state)) {
      if (entry.type === 'title') {
        const t = document.createElement('div');
        t.className = 'title';
        t.textContent = entry.label == null ? '' : String(entry.label);
        nodes.push(t);
      } else if (entry.type === 'sep') {
        nodes.push(document.createElement('hr'));
      } else {
        const b = document.createElement('button');
        b.type = 'button';
        b.dataset.action = entry.action;
        b.textContent = tr(entry.label);
        b.addEventListener('click', () => choose(item, entry.action));
        nodes.push(b);
      }
    }
    menuEl.replaceChildren(...nodes);
    menuEl.hidden = false;
    root.classList.add('menu-open');
    placeMenu(item, e);
    reportHit();
  }

  function placeMenu(item, e) {
    const m = menuEl.getBoundingClientRect();
    const W = window.innerWidth;
    const H = window.innerHeight;
    const row = rowEl.getBoundingClientRect();
    const entry = item ? S.els.find((x) => x.item === item) : null;
    const r = entry ? entry.el.getBoundingClientRect() : row;
    let x;
    let y;
    const pos = S.state.position;
    if (pos === 'left') {
      x = Math.max(row.right, r.right) + 12;
      y = r.top + r.height / 2 - m.height / 2;
    } else if (pos === 'right') {
      x = Math.min(row.left, r.left) - 12 - m.width;
      y = r.top + r.height / 2 - m.height / 2;
    } else {
      x = r.left + r.width / 2 - m.width / 2;
      y = Math.min(row.top, r.top) - 12 - m.height;
      x = Math.min(Math.max(x, 8), W - 8 - m.width);
      y = Math.max(y, 4);
    }
    if (pos === 'left' || pos === 'right') {
      y = Math.min(Math.max(y, 8), H - 8 - m.height);
      x = Math.min(Math.max(x, 4), W - 4 - m.width);
    }
    menuEl.style.left = x + 'px';
    menuEl.style.top = y + 'px';
    void e;
  }

  function choose(item, action) {
    closeMenu();
    const key = item ? item.key : '';
    if (action === 'open') invoke('dock_click', { key }).catch(say);
    else invoke('dock_menu', { key, action }).catch(say);
  }

  function itemUnder(e) {
    const el = e.target && e.target.closest ? e.target.closest('.item') : null;
    if (el) {
      const entry = S.els.find((x) => x.el === el);
      if (entry) return entry;
    }
    const i = indexAt(along(e));
    if (i < 0) return null;
    // Only presses on the row count when no icon is under the pointer.
    const r = rowEl.getBoundingClientRect();
    const inRow = vertical() ? e.clientX >= r.left - 3 && e.clientX <= r.right + 3 : e.clientY >= r.top - 3 && e.clientY <= r.bottom + 3;
    return inRow ? S.els[i] : null;
  }

  // ---- pointer and dragging ----
  function outward(dx, dy) {
    const p = S.state.position;
    return p === 'left' ? dx : p === 'right' ? -dx : -dy;
  }

  document.addEventListener('mousemove', (e) => {
    S.mouse = along(e);
    S.hovering = true;
    const d = S.drag;
    if (d) {
      const dx = e.clientX - d.sx;
      const dy = e.clientY - d.sy;
      if (!d.moved && Math.hypot(dx, dy) > 7 && L.isUserPin(d.entry.item)) {
        d.moved = true;
        d.entry.el.classList.add('moving');
      }
      if (d.moved) {
        const out = Math.max(0, outward(dx, dy));
        const alongD = vertical() ? dy : dx;
        const p = S.state.position;
        const ox = vertical() ? (p === 'left' ? out : -out) : alongD;
        const oy = vertical() ? alongD : -out;
        d.entry.el.style.transform = `translate(${ox}px, ${oy}px)`;
        d.entry.el.classList.toggle('faded', out > 80);
        d.out = out;
        d.at = S.mouse;
      }
    }
    animate();
  });

  root.addEventListener('mouseleave', () => {
    if (S.drag && S.drag.moved) return;
    S.hovering = false;
    S.mouse = null;
    animate();
  });

  rowEl.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const entry = itemUnder(e);
    if (!entry) return;
    closeMenu();
    S.drag = { entry, sx: e.clientX, sy: e.clientY, moved: false, out: 0, at: along(e) };
  });

  document.addEventListener('mousedown', (e) => {
    if (S.menuItem !== undefined && !menuEl.contains(e.target)) closeMenu();
  }, true);

  document.addEventListener('mouseup', (e) => {
    const d = S.drag;
    if (!d || e.button !== 0) return;
    S.drag = null;
    const item = d.entry.item;
    d.entry.el.classList.remove('moving', 'faded');
    d.entry.el.style.transform = '';
    if (!d.moved) {
      invoke('dock_click', { key: item.key }).then((r) => {
        if (r === true && item.kind === 'app') bounce(d.entry);
      }, say);
    } else if (d.out > 80) {
      invoke('dock_menu', { key: item.key, action: 'unpin' }).catch(say);
    } else {
      const sp = spans();
      const entries = S.els.map((x, i) => ({ item: x.item, centre: (sp[i][0] + sp[i][1]) / 2 }));
      invoke('dock_reorder', { keys: L.reorderKeys(entries, item.key, d.at) }).catch(say);
    }
    animate();
  });

  function bounce(entry) {
    entry.el.classList.add('bounce');
    setTimeout(() => entry.el.classList.remove('bounce'), 1900);
  }

  document.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    const entry = itemUnder(e);
    openMenu(entry ? entry.item : null, e);
  });

  // ---- file drops ----
  function clearDrop() {
    if (S.dropTarget) S.dropTarget.el.classList.remove('target');
    S.dropTarget = null;
    labelEl.hidden = true;
  }

  function onDrag(ev) {
    if (!ev || typeof ev !== 'object') return;
    const ratio = window.devicePixelRatio || 1;
    const pos = ev.position || {};
    const a = (vertical() ? Number(pos.y) : Number(pos.x)) / ratio;
    if (ev.type === 'leave') {
      clearDrop();
      return;
    }
    const i = Number.isFinite(a) ? indexAt(a) : -1;
    const entry = i >= 0 ? S.els[i] : null;
    const target = L.dropTarget(entry ? entry.item : null) ? entry : null;
    if (ev.type === 'drop') {
      clearDrop();
      const paths = Array.isArray(ev.paths) ? ev.paths.filter((p) => typeof p === 'string') : [];
      invoke('dock_drop', { paths, target: target ? target.item.key : null }).catch(say);
      return;
    }
    S.hovering = true;
    if (Number.isFinite(a)) S.mouse = a;
    if (S.dropTarget !== target) {
      if (S.dropTarget) S.dropTarget.el.classList.remove('target');
      if (target) target.el.classList.add('target');
      S.dropTarget = target;
    }
    const [text, values] = L.dropLabel(target ? target.item : null);
    labelEl.textContent = tr(text, values);
    labelEl.hidden = false;
    const r = rowEl.getBoundingClientRect();
    const l = labelEl.getBoundingClientRect();
    const p = S.state.position;
    if (p === 'left') {
      labelEl.style.left = r.right + 12 + 'px';
      labelEl.style.top = r.top + r.height / 2 - l.height / 2 + 'px';
    } else if (p === 'right') {
      labelEl.style.left = r.left - 12 - l.width + 'px';
      labelEl.style.top = r.top + r.height / 2 - l.height / 2 + 'px';
    } else {
      labelEl.style.left = Math.max(8, r.left + r.width / 2 - l.width / 2) + 'px';
      labelEl.style.top = r.top - S.size * (S.M - 1) - 44 + 'px';
    }
    animate();
  }

  // ---- back-end events ----
  function applyState(payload) {
    if (!payload || typeof payload !== 'object' || !Array.isArray(payload.items)) return;
    S.state = Object.assign({}, S.state, payload);
    draw();
  }

  // The back end sends the visibility when it changes, and gives the last one at once to a page
  // that subscribes (loaded again); only a change slides the Dock and sends its area again.
  function setVisible(v) {
    const on = v === true;
    const changed = on !== S.visible;
    S.visible = on;
    dockEl.classList.toggle('shown', on);
    if (on && changed) {
      hit.forget();
      setTimeout(reportHit, 360);
    } else if (!on) {
      closeMenu();
    }
  }

  function onHover(v) {
    if (v !== false || S.drag) return;
    S.hovering = false;
    S.mouse = null;
    animate();
    if (S.menuItem !== undefined && !menuEl.matches(':hover')) closeMenu();
  }

  dockEl.addEventListener('transitionend', reportHit);
  window.addEventListener('resize', () => {
    draw();
    reportHit();
  });
  // Everything else that moves the shelf is watched, never polled; the magnification's frames
  // report once they come to rest.
  PanelKit.watchArea({ report: reportHit, forget: () => hit.forget(), elements: [dockEl, rowEl, menuEl], busy: () => S.frame !== 0 });

  function start() {
    if (window.I18N) window.I18N.apply(document.body);
    if (!tm) return;
    tm.listen('dock:state', (ev) => applyState(ev && ev.payload)).catch(() => {});
    tm.listen('dock:visible', (ev) => setVisible(ev && ev.payload)).catch(() => {});
    tm.listen('dock:hover', (ev) => onHover(ev && ev.payload)).catch(() => {});
    if (typeof tm.onDragDrop === 'function') Promise.resolve(tm.onDragDrop(onDrag)).catch(() => {});
    invoke('dock_state').then(
      (s) => {
        applyState(s);
        // The back end needs the area even though the Dock starts hidden.
        reportHit();
        S.ready = true;
      },
      (e) => {
        console.error('dock_state', e);
        S.ready = true;
      },
    );
  }

  start();
})();
