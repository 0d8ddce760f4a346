// The wallpaper page: one library item full-screen (a looping video, a still image or a scene
// page), cross-faded when it changes, played or paused as the back end says.
(() => {
  'use strict';

  const tm = window.tidemark;
  const stage = document.getElementById('stage');
  const label = tm.label;

  let item = null;
  let playing = false;
  let cfg = { sound: false, volume: 0.5, fit: 'cover', sceneFps: 30 };
  let primary = false;
  let media = null;
  // Pages of the built-in scenes that answered, by address (checked once each).
  const sceneExists = new Map();
  // Where the window draws videos natively under the page, a video is a transparent stand-in
  // element whose state the shell mirrors onto a native player; the page's own black gives way
  // to the window's, under the players.
  const native = tm.video && typeof tm.video.open === 'function' ? tm.video : null;
  if (native) {
    for (const el of [document.documentElement, document.body, stage]) {
      el.style.background = 'transparent';
    }
  }

  const widgets = () => window.TideWidgets || null;
  function handWidgets() {
    const w = widgets();
    if (w && typeof w.config === 'function') {
      try {
        w.config(cfg, primary);
      } catch (_) {
        // The widgets layer's faults never touch the wallpaper.
      }
    }
  }

  // Built-in scenes are pages of the program; an imported scene gets an address of its own that
  // reaches only its folder (or only itself, for a page stored alone); everything else is a file
  // of the data folder.
  function mediaSrc(it) {
    if (it.builtin) return it.src;
    return it.kind === 'scene' ? tm.sceneSrc(it.src) : tm.fileSrc(it.src);
  }

  function kindOf(el) {
    if (!el) return null;
    return el.dataset.kind;
  }

  function applyCfg() {
    if (!media) return;
    const kind = kindOf(media);
    const v = Number(cfg.volume);
    const volume = Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : null;
    if (kind === 'video' && media.player) {
      const change = { muted: !cfg.sound, fit: cfg.fit || 'cover' };
      if (volume !== null) change.volume = volume;
      media.player.set(change);
    } else if (kind === 'video') {
      media.muted = !cfg.sound;
      if (volume !== null) media.volume = volume;
    }
    if (kind === 'video' || kind === 'image') {
      media.style.objectFit = cfg.fit || 'cover';
    }
  }

  function sync() {
    if (!media) return;
    const kind = kindOf(media);
    if (kind === 'video' && media.player) {
      media.player.set({ playing });
    } else if (kind === 'video') {
      if (playing) {
        const p = media.play();
        if (p && typeof p.catch === 'function') p.catch(() => {});
      } else {
        media.pause();
      }
    } else if (kind === 'scene') {
      try {
        media.contentWindow.postMessage(
          { farrow: playing ? 'play' : 'pause', fps: cfg.sceneFps },
          '*'
        );
      } catch (_) {
        // A frame that is not there yet learns the state on its load.
      }
    }
  }

  function makeVideo(src) {
    const v = document.createElement('video');
    v.dataset.kind = 'video';
    v.loop = true;
    v.playsInline = true;
    v.setAttribute('playsinline', '');
    v.preload = 'auto';
    v.disablePictureInPicture = true;
    v.muted = true;
    v.addEventListener('loadeddata', () => v.classList.add('on'), { once: true });
    v.src = src;
    return v;
  }

  // The stand-in of a natively drawn video: transparent, "on" once the first frame is on screen.
  function makeNativeVideo(path) {
    const d = document.createElement('div');
    d.dataset.kind = 'video';
    d.className = 'native-video';
    const v = Number(cfg.volume);
    const state = { fit: cfg.fit || 'cover', muted: !cfg.sound, playing, opacity: 0 };
    if (Number.isFinite(v)) state.volume = Math.min(1, Math.max(0, v));
    d.player = native.open(path, state, (event) => {
      if (event !== 'ready' || d.classList.contains('on')) return;
      d.classList.add('on');
      revealNative(d);
    });
    return d;
  }

  // A native video fades in under the page. Pictures and scenes of the page that lie below its
  // stand-in would hide it, so they fade out instead while the video shows at full strength
  // beneath them: the same blend as the video fading in over them.
  function revealNative(d) {
    const below = [];
    for (let el = d.previousElementSibling; el; el = el.previousElementSibling) {
      if (kindOf(el) !== 'video' && el.classList.contains('on')) below.push(el);
    }
    if (below.length) {
      for (const el of below) el.style.opacity = '0';
      d.player.set({ opacity: 1 }, 0);
    } else {
      d.player.set({ opacity: 1 }, 600);
    }
  }

  // Takes an element off the stage; a native player goes with its stand-in.
  function drop(el) {
    if (el.player) el.player.close();
    if (el.parentNode) el.parentNode.removeChild(el);
  }

  function makeImage(src) {
    const img = document.createElement('img');
    img.dataset.kind = 'image';
    img.decoding = 'async';
    img.alt = '';
    img.addEventListener('load', () => img.classList.add('on'), { once: true });
    img.src = src;
    return img;
  }

  function makeScene(src, imported) {
    const f = document.createElement('iframe');
    f.dataset.kind = 'scene';
    // Imported scenes are other people's code: scripts yes, our origin, the window and popups no.
    if (imported) f.setAttribute('sandbox', 'allow-scripts');
    f.setAttribute('allow', 'autoplay');
    f.setAttribute('scrolling', 'no');
    f.addEventListener('load', () => {
      f.classList.add('on');
      if (media === f) sync();
    });
    f.src = src;
    return f;
  }

  // A quiet stand-in for a built-in scene whose page is not there: its accent colours.
  function makeFallback(it) {
    const d = document.createElement('div');
    d.dataset.kind = 'fallback';
    d.className = 'fallback';
    if (it && typeof it.accent === 'string' && it.accent) d.style.background = it.accent;
    requestAnimationFrame(() => d.classList.add('on'));
    return d;
  }

  function show(el) {
    const old = media;
    media = el;
    applyCfg();
    stage.appendChild(el);
    if (old) {
      setTimeout(() => drop(old), 650);
    }
    sync();
  }

  function clearStage() {
    media = null;
    while (stage.firstChild) drop(stage.firstChild);
  }

  let renderSeq = 0;

  function render() {
    const seq = ++renderSeq;
    if (!item) {
      clearStage();
      return;
    }
    const it = item;
    const src = mediaSrc(it);
    if (it.kind === 'video') return show(native && !it.builtin ? makeNativeVideo(it.src) : makeVideo(src));
    if (it.kind === 'image') return show(makeImage(src));
    if (!it.builtin) return show(makeScene(src, true));
    // A built-in scene page is shown when the program has it; otherwise the quiet stand-in.
    builtinSceneExists(src).then((exists) => {
      if (seq !== renderSeq) return; // another item came meanwhile
      show(exists ? makeScene(src) : makeFallback(it));
    });
  }

  function builtinSceneExists(src) {
    if (sceneExists.has(src)) return Promise.resolve(sceneExists.get(src));
    let check;
    try {
      check = fetch(src, { method: 'GET', cache: 'no-store' })
        .then((r) => r.ok)
        .catch(() => false);
    } catch (_) {
      check = Promise.resolve(false);
    }
    return check.then((ok) => {
      sceneExists.set(src, ok);
      return ok;
    });
  }

  // Start-up: subscriptions first, so nothing sent during the start-up call is lost.
  if (window.I18N) {
    window.I18N.onchange = () => {
      const w = widgets();
      if (w && typeof w.relang === 'function') {
        try {
          w.relang();
        } catch (_) {}
      }
    };
  }

  tm.listenOwn('farrow:load', (ev) => {
    const p = ev && ev.payload;
    if (!p || p.label !== label) return;
    item = p.item || null;
    render();
  });

  tm.listenOwn('farrow:state', (ev) => {
    const p = ev && ev.payload;
    if (!p || p.label !== label) return;
    playing = !!p.playing;
    sync();
  });

  tm.listen('farrow:config', (ev) => {
    const p = ev && ev.payload;
    if (!p || typeof p !== 'object') return;
    cfg = p;
    applyCfg();
    sync();
    handWidgets();
  });

  tm.invoke('wall_ready', { label })
    .then((init) => {
      if (!init || typeof init !== 'object') return;
      item = init.item || null;
      playing = !!init.playing;
      if (init.config && typeof init.config === 'object') cfg = init.config;
      primary = !!init.primary;
      render();
      handWidgets();
    })
    .catch(() => {});
})();
