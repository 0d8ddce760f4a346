// The shared script of the built-in scenes: a frame loop that obeys the wallpaper page's
// play/pause messages and frame cap, a full-window 2D canvas or fragment shader, pre-drawn layers,
// cartoon clouds and repeatable random numbers.
(function (root) {
  'use strict';

  const FPS_MIN = 15;
  const FPS_MAX = 144;

  // Mulberry32 on a 32-bit state: the same numbers for the same seed, so every fixed part of a
  // scene looks the same at every start and after every resize.
  function rng(seed) {
    let a = (seed === undefined ? 1 : seed) >>> 0;
    return function next() {
      a = (a + 0x6d2b79f5) >>> 0;
      let t = a;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  function clampFps(v) {
    return Math.min(FPS_MAX, Math.max(FPS_MIN, v));
  }

  const thumbMode = (() => {
    try {
      return /thumb/.test(String((root.location && root.location.search) || ''));
    } catch (_) {
      return false;
    }
  })();

  const now = () => root.performance.now();
  const raf = (fn) => root.requestAnimationFrame(fn);
  const caf = (id) => (root.cancelAnimationFrame ? root.cancelAnimationFrame(id) : undefined);

  // The frame loop. Only one runs per page; draw gets the scene time in seconds, which does not
  // count paused periods.
  let loop = null;
  function start(draw) {
    if (loop) {
      loop.draws.push(draw);
      return;
    }
    loop = { running: true, fps: 30, last: 0, t0: now(), pausedAt: 0, offset: 0, pending: 0, draws: [draw] };
    const L = loop;
    function frame(ts) {
      L.pending = 0;
      if (!L.running) return;
      L.pending = raf(frame);
      if (ts - L.last < 1000 / L.fps - 2) return;
      L.last = ts;
      const t = (ts - L.t0 - L.offset) / 1000;
      for (const d of L.draws) d(t);
    }
    L.pending = raf(frame);
    root.addEventListener('message', (ev) => {
      const m = ev && ev.data;
      if (!m || typeof m !== 'object') return;
      const fps = Number(m.fps);
      if (fps) L.fps = clampFps(fps);
      if (m.farrow === 'pause' && L.running) {
        L.running = false;
        L.pausedAt = now();
        // The frame already asked for is dropped, so a quick play never starts a second loop.
        if (L.pending) caf(L.pending);
        L.pending = 0;
      } else if (m.farrow === 'play' && !L.running) {
        L.running = true;
        L.offset += now() - L.pausedAt;
        L.pending = raf(frame);
      }
    });
  }

  function fixedCanvas() {
    const doc = root.document;
    const c = doc.createElement('canvas');
    c.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;display:block';
    doc.body.appendChild(c);
    return c;
  }

  function viewSize(scale) {
    const W = Math.max(2, Math.round((root.innerWidth || 0) * scale));
    const H = Math.max(2, Math.round((root.innerHeight || 0) * scale));
    return [W, H];
  }

  // A full-window 2D canvas: setup pre-draws the fixed layers (at start and on every resize),
  // draw paints one frame.
  function canvas2d(setup, draw, opts) {
    const maxScale = (opts && opts.maxScale) || 2;
    const c = fixedCanvas();
    const ctx = c.getContext('2d', { alpha: false });
    let W = 2;
    let H = 2;
    let prev = 0;
    function size() {
      const s = Math.min(root.devicePixelRatio || 1, maxScale);
      [W, H] = viewSize(s);
      c.width = W;
      c.height = H;
      if (setup) setup(ctx, W, H);
    }
    size();
    root.addEventListener('resize', size);
    start((t) => {
      const dt = Math.min(0.1, t - prev);
      prev = t;
      draw(ctx, t, dt, W, H);
    });
    return c;
  }

  // An off-screen canvas painted once.
  function layer(w, h, paint) {
    const c = root.document.createElement('canvas');
    c.width = Math.max(1, Math.ceil(w));
    c.height = Math.max(1, Math.ceil(h));
    paint(c.getContext('2d'), c.width, c.height);
    return c;
  }

  // A cartoon cloud of w × h: a row of puffs over a flat base, a shadow, a body and a light rim.
  function cloud(w, h, seed, colours) {
    const col = Object.assign({ shadow: '#c98bb0', body: '#ffe3ea', light: '#fff8f2' }, colours || {});
    const r = rng(seed);
    const n = 9 + Math.floor(6 * r());
    const puffs = [];
    for (let i = 0; i < n; i++) {
      const k = i / (n - 1);
      const x = w * (0.12 + 0.76 * k) + (r() - 0.5) * 0.06 * w;
      const mid = 1 - 2 * Math.abs(k - 0.5);
      const rad = h * (0.16 + 0.22 * mid + 0.1 * r());
      const y = 0.72 * h - rad * (0.55 + 0.35 * r());
      puffs.push({ x, y, rad });
    }
    // The puffs may rise above the top edge: the layer has room above h (its `top`), and a
    // scene draws it at y − top.
    const top = Math.ceil(0.3 * h);
    const img = layer(w, h + top, (g) => {
      g.translate(0, top);
      const shape = (dy, f) => {
        g.beginPath();
        for (const p of puffs) {
          g.moveTo(p.x + p.rad * f, p.y + dy);
          g.arc(p.x, p.y + dy, p.rad * f, 0, Math.PI * 2);
        }
        g.rect(0.12 * w, 0.55 * h + dy, 0.76 * w, 0.17 * h);
        g.fill();
      };
      g.fillStyle = col.shadow;
      shape(0, 1);
      g.fillStyle = col.body;
      shape(-0.07 * h, 0.96);
      g.globalCompositeOperation = 'source-atop';
      g.fillStyle = col.light;
      g.beginPath();
      for (const p of puffs) {
        const rr = 0.7 * p.rad;
        const cx = p.x - 0.1 * p.rad;
        const cy = p.y - 0.38 * p.rad;
        g.moveTo(cx + rr, cy);
        g.arc(cx, cy, rr, 0, Math.PI * 2);
      }
      g.fill();
      g.globalCompositeOperation = 'source-over';
    });
    img.top = top;
    return img;
  }

  const VERTEX = 'attribute vec2 p;void main(){gl_Position=vec4(p,0.0,1.0);}';
  // Medium precision by default; the size and the time keep full precision where the driver has
  // it, since some drivers make medium precision 16-bit and the time grows for hours.
  const HEADER =
    'precision mediump float;\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nuniform highp vec2 R;\nuniform highp float T;\n' +
    '#else\nuniform vec2 R;\nuniform float T;\n#endif\n';

  // A full-window fragment shader at `scale` of the device resolution, scaled up by the page.
  // The uniforms R (canvas size in pixels) and T (scene time in seconds) are set every frame.
  function shader(source, scale) {
    const sc = scale || 0.5;
    const c = fixedCanvas();
    const gl = c.getContext('webgl', {
      antialias: false,
      alpha: false,
      powerPreference: 'low-power',
      preserveDrawingBuffer: thumbMode,
    });
    if (!gl) {
      // No WebGL: the page's background colour stays, and no blank canvas is left to copy.
      c.remove();
      return null;
    }
    const compile = (type, text) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s) || 'shader');
      return s;
    };
    const prog = gl.createProgram();
    gl.attachShader(prog, compile(gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(prog, compile(gl.FRAGMENT_SHADER, HEADER + source));
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(prog) || 'link');
    gl.useProgram(prog);
    const buf = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buf);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    const at = gl.getAttribLocation(prog, 'p');
    gl.enableVertexAttribArray(at);
    gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
    const uR = gl.getUniformLocation(prog, 'R');
    const uT = gl.getUniformLocation(prog, 'T');
    let W = 2;
    let H = 2;
    function size() {
      [W, H] = viewSize((root.devicePixelRatio || 1) * sc);
      c.width = W;
      c.height = H;
      gl.viewport(0, 0, W, H);
    }
    size();
    root.addEventListener('resize', size);
    start((t) => {
      gl.uniform2f(uR, W, H);
      gl.uniform1f(uT, t);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    });
    return c;
  }

  root.FarrowScene = { start, canvas2d, layer, rng, cloud, shader, thumb: thumbMode };
})(typeof window !== 'undefined' ? window : globalThis);
