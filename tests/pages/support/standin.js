// Stand-in of the page interface (window.tidemark) for page tests. Injected before the page's own
// scripts. It answers commands from a table, records every call, and lets the test fire events,
// drags and window resizes. Configured by window.__TM_SETUP, which the harness defines first.
(() => {
  if (window.top !== window) return; // like the program: frames inside a page get no interface
  const setup = window.__TM_SETUP || {};
  const answers = Object.assign({}, setup.answers || {});
  const calls = [];
  const listeners = [];
  const dragHandlers = [];
  const resizeHandlers = [];
  const held = {};
  let nextId = 1;
  let maximized = false;
  let confirmAnswer = setup.confirm !== undefined ? !!setup.confirm : true;
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  // Native video players (setup.nativeVideo): each records its mirrored state and changes.
  const players = [];

  // Answer spec: {value}, {error}, {never: true}, {hold: true}, {echo: "key"}, {fn: "(args, tm) => ..."}
  function answer(name, args) {
    const spec = answers[name];
    if (!spec) return Promise.reject('Command ' + name + ' not found');
    if (spec.never) return new Promise(() => {});
    if (spec.hold) {
      return new Promise((resolve, reject) => (held[name] = held[name] || []).push({ resolve, reject, args }));
    }
    if (spec.error !== undefined) return Promise.reject(spec.error);
    if (spec.echo) return Promise.resolve(clone(args[spec.echo]));
    if (spec.fn) {
      try {
        const f = (0, eval)('(' + spec.fn + ')');
        const out = f(args, api);
        return out && typeof out.then === 'function' ? out : Promise.resolve(clone(out));
      } catch (e) {
        return Promise.reject(String(e && e.message ? e.message : e));
      }
    }
    return Promise.resolve(clone(spec.value));
  }

  const api = {
    calls,
    state: setup.state || {},
    set(name, spec) {
      answers[name] = spec;
    },
    callsOf(name) {
      return calls.filter((c) => c.name === name).map((c) => c.args);
    },
    heldCount(name) {
      return (held[name] || []).length;
    },
    heldArgs(name) {
      return (held[name] || []).map((h) => h.args);
    },
    release(name, value) {
      const h = (held[name] || []).shift();
      if (h) h.resolve(clone(value));
      return !!h;
    },
    releaseEcho(name, key, last) {
      const list = held[name] || [];
      const h = last ? list.pop() : list.shift();
      if (h) h.resolve(clone(h.args[key]));
      return !!h;
    },
    refuse(name, error) {
      const h = (held[name] || []).shift();
      if (h) h.reject(error);
      return !!h;
    },
    emit(event, payload) {
      for (const l of listeners.slice()) {
        if (l.event === event) l.handler({ event, id: l.id, payload: clone(payload) });
      }
    },
    listeners() {
      return listeners.map((l) => l.event);
    },
    drag(ev) {
      for (const h of dragHandlers.slice()) h(clone(ev));
    },
    resize(size) {
      for (const h of resizeHandlers.slice()) h(size || { width: 1200, height: 800 });
    },
    setConfirm(v) {
      confirmAnswer = !!v;
    },
    get maximized() {
      return maximized;
    },
    // Players as plain records: {id, path, state, changes: [{state, fadeMs}], closed}.
    players() {
      return players.map((p) => ({ id: p.id, path: p.path, state: clone(p.state), changes: clone(p.changes), closed: p.closed }));
    },
    livePlayers() {
      return this.players().filter((p) => !p.closed);
    },
    // Fires a player's event ('ready' or 'failed') as the shell would.
    videoEvent(id, event) {
      const p = players.find((q) => q.id === id);
      if (p && !p.closed && p.onEvent) p.onEvent(event);
    },
  };

  const video = Object.freeze({
    open(path, state, onEvent) {
      const p = { id: players.length + 1, path, state: Object.assign({}, clone(state)), changes: [], closed: false, onEvent };
      players.push(p);
      return Object.freeze({
        id: p.id,
        set(change, fadeMs) {
          if (p.closed) return;
          p.changes.push({ state: clone(change), fadeMs: Number(fadeMs) || 0 });
          Object.assign(p.state, clone(change));
        },
        close() {
          p.closed = true;
        },
      });
    },
  });

  function record(name, args) {
    calls.push({ name, args: clone(args) });
  }

  window.tidemark = Object.freeze({
    ...(setup.nativeVideo ? { video } : {}),
    label: setup.label || 'main',
    invoke(name, args = {}) {
      record(name, args);
      return answer(name, args);
    },
    listen(event, handler) {
      const id = nextId++;
      listeners.push({ event, handler, id });
      return Promise.resolve(() => {
        const i = listeners.findIndex((l) => l.id === id);
        if (i >= 0) listeners.splice(i, 1);
      });
    },
    listenOwn(event, handler) {
      return this.listen(event, handler);
    },
    fileSrc(p) {
      return (setup.filesBase || 'http://127.0.0.1:9/files/') + encodeURIComponent(p);
    },
    sceneSrc(p) {
      return (setup.filesBase || 'http://127.0.0.1:9/files/') + encodeURIComponent(p);
    },
    onDragDrop(handler) {
      dragHandlers.push(handler);
      return Promise.resolve(() => {});
    },
    window: Object.freeze({
      isMaximized() {
        record('window.isMaximized', {});
        return Promise.resolve(maximized);
      },
      minimize() {
        record('window.minimize', {});
        return Promise.resolve();
      },
      toggleMaximize() {
        record('window.toggleMaximize', {});
        maximized = !maximized;
        return Promise.resolve();
      },
      close() {
        record('window.close', {});
        return Promise.resolve();
      },
      onResized(handler) {
        resizeHandlers.push(handler);
        return Promise.resolve(() => {});
      },
    }),
  });

  window.alert = (text) => {
    record('alert', { text: String(text) });
  };
  window.confirm = (text) => {
    record('confirm', { text: String(text) });
    return Promise.resolve(confirmAnswer);
  };
  window.__tm = api;
})();
