// Pure logic of the Island page: shape sizes, the spring, times, the resize reports, alerts built
// from events, and the conversion texts. No DOM here, so node can test it.
(function (root) {
  'use strict';

  const STIFFNESS = 430;
  const DAMPING = 2 * Math.sqrt(430) * 0.72;
  const STEP = 1 / 240;
  const MAX_FRAME = 0.05;

  const DEFAULT_GEO = Object.freeze({ style: 'pill', notchW: 0, notchH: 0, hardware: false, sides: false, mac: false });

  // A geometry record from the back end with every field of the right type (anything else falls
  // back to the pill).
  function cleanGeo(g) {
    if (!g || typeof g !== 'object') return Object.assign({}, DEFAULT_GEO);
    const num = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.min(v, 400) : 0);
    return {
      style: g.style === 'notch' ? 'notch' : 'pill',
      notchW: num(g.notchW),
      notchH: num(g.notchH),
      hardware: g.hardware === true,
      sides: g.sides === true,
      mac: g.mac === true,
    };
  }

  // Shape sizes [w, h] in logical px, and the card width W.
  function sizes(geo) {
    const g = cleanGeo(geo);
    if (g.style !== 'notch') {
      return { idle: [100, 26], media: [168, 28], timer: [138, 28], both: [206, 28], alert: [290, 50], W: 330 };
    }
    if (!g.hardware) {
      return { idle: [124, 30], media: [172, 30], timer: [142, 30], both: [210, 30], alert: [296, 54], W: 330 };
    }
    const w = Math.round(g.notchW);
    const h = Math.round(g.notchH);
    const alert = [Math.max(330, w + 140), h + 50];
    if (g.sides) {
      return { idle: [w + 116, h], media: [w + 132, h], timer: [w + 168, h], both: [w + 182, h], alert, W: Math.max(330, w + 198) };
    }
    return { idle: [w, h], media: [w + 76, h], timer: [w + 136, h], both: [w + 200, h], alert, W: Math.max(330, w + 140) };
  }

  // Which compact size: media or sound, a timer, both, or nothing.
  function compactKind(hasMedia, hasSound, hasTimer) {
    if ((hasMedia || hasSound) && hasTimer) return 'both';
    if (hasTimer) return 'timer';
    if (hasMedia || hasSound) return 'media';
    return 'idle';
  }

  function radius(geo, h, big) {
    const g = cleanGeo(geo);
    if (g.style === 'notch') return big ? 22 : g.hardware ? 10 : 12;
    return big ? Math.min(26, h / 2) : h / 2;
  }

  // Spring channels {x, v}; `advance` moves them towards their targets over one frame of `dt`
  // seconds and answers true when every channel has settled (it then sits on its target).
  function advance(channels, targets, dt) {
    let t = Math.min(Math.max(Number(dt) || 0, 0), MAX_FRAME);
    while (t > 1e-9) {
      const h = Math.min(t, STEP);
      for (let i = 0; i < channels.length; i++) {
        const c = channels[i];
        const a = -STIFFNESS * (c.x - targets[i]) - DAMPING * c.v;
        c.v += a * h;
        c.x += c.v * h;
      }
      t -= h;
    }
    let settled = true;
    for (let i = 0; i < channels.length; i++) {
      const c = channels[i];
      if (Math.abs(c.x - targets[i]) < 0.25 && Math.abs(c.v) < 2) {
        c.x = targets[i];
        c.v = 0;
      } else {
        settled = false;
      }
    }
    return settled;
  }

  const pad2 = (n) => String(n).padStart(2, '0');

  // m:ss, or h:mm:ss from one hour.
  function fmtTime(sec) {
    let s = Math.floor(Number(sec) || 0);
    if (s < 0) s = 0;
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    const r = s % 60;
    return h > 0 ? h + ':' + pad2(m) + ':' + pad2(r) : m + ':' + pad2(r);
  }

  function num(v) {
    return typeof v === 'number' && Number.isFinite(v) ? v : 0;
  }

  // The media position now: the reported one plus the time since it arrived while playing.
  function mediaPosition(media, mediaAt, now) {
    if (!media) return 0;
    const dur = Math.max(0, num(media.duration));
    let pos = Math.max(0, num(media.position)) + (media.playing ? Math.max(0, now - mediaAt) / 1000 : 0);
    if (dur > 0) pos = Math.min(dur, pos);
    return pos;
  }

  // Seconds left and the fraction of the timer still to run.
  function timerLeft(timer, now) {
    if (!timer) return { left: 0, frac: 0, done: true };
    const left = Math.max(0, (timer.end - now) / 1000);
    const frac = timer.total > 0 ? Math.min(1, left / timer.total) : 0;
    return { left, frac, done: now >= timer.end };
  }

  function startTimer(now, seconds, label) {
    return { end: now + seconds * 1000, total: seconds, label: label || 'Temporizador' };
  }

  function addMinute(timer) {
    return timer ? { end: timer.end + 60000, total: timer.total + 60, label: timer.label } : null;
  }

  // The alert a timer that ran out shows (texts in Spanish, translated by the page).
  function timerDoneAlert(timer) {
    return {
      icon: 'bell',
      title: '¡Tiempo!',
      text: timer && timer.label === 'Pomodoro' ? 'Pomodoro terminado · toma 5 minutos' : 'Tu temporizador terminó',
      ms: 8000,
      important: true,
    };
  }

  // A now-playing record with every field of the right type, or null.
  function cleanMedia(m) {
    if (!m || typeof m !== 'object' || typeof m.title !== 'string') return null;
    return {
      title: m.title,
      artist: typeof m.artist === 'string' ? m.artist : '',
      app: typeof m.app === 'string' ? m.app : '',
      playing: m.playing === true,
      position: num(m.position),
      duration: num(m.duration),
      art: typeof m.art === 'string' ? m.art : null,
    };
  }

  // The song alert for a new record: a new title that plays while the pointer is elsewhere.
  function songAlert(prev, next, hovered) {
    if (!next || !next.playing || hovered) return null;
    if (prev && prev.title === next.title) return null;
    return { icon: 'music', title: next.title, text: [next.artist, next.app].filter((s) => s).join(' · '), ms: 2800, important: false };
  }

  // An alert event with its defaults: ms 3500, icon "bell".
  function cleanAlert(a) {
    const o = a && typeof a === 'object' ? a : {};
    const ms = typeof o.ms === 'number' && Number.isFinite(o.ms) && o.ms > 0 ? Math.min(o.ms, 600000) : 3500;
    return {
      icon: typeof o.icon === 'string' && o.icon ? o.icon : 'bell',
      title: typeof o.title === 'string' ? o.title : '',
      text: typeof o.text === 'string' ? o.text : '',
      ms,
      important: o.important === true,
    };
  }

  // Bubble colour of an alert icon.
  function iconTone(icon) {
    if (icon === 'check' || icon === 'plug' || icon === 'music') return 'green';
    if (icon === 'timer' || icon === 'bell') return 'orange';
    if (icon === 'file' || icon === 'battery-low') return 'red';
    return 'neutral';
  }

  // Art as a CSS background value: only data pictures and web addresses, every character that
  // could end the quoted url() escaped. Anything else gives null (the note icon is shown).
  function cssUrl(art) {
    if (typeof art !== 'string' || art.length === 0 || art.length > 4000000) return null;
    if (!/^(data:image\/|https:\/\/|http:\/\/)/i.test(art)) return null;
    const safe = art.replace(/[\u0000-\u001f\u007f"'\\()<>\s]/g, (c) => '\\' + c.charCodeAt(0).toString(16) + ' ');
    return 'url("' + safe + '")';
  }

  // Size reports: a new target sends the union with the current target at once and the exact size
  // 470 ms later; a newer change cancels the pending one.
  function makeSizer(send, timers) {
    const st = { w: 100, h: 26, pending: null };
    return {
      get current() {
        return [st.w, st.h];
      },
      change(w, h) {
        if (w === st.w && h === st.h) return false;
        if (st.pending !== null) timers.clear(st.pending);
        send(Math.max(w, st.w), Math.max(h, st.h));
        st.w = w;
        st.h = h;
        st.pending = timers.set(() => {
          st.pending = null;
          send(w, h);
        }, 470);
        return true;
      },
    };
  }

  // The alert at the end of a conversion (texts translated through `tr`).
  function finishAlert(p, tr) {
    const ok = Math.max(0, Math.floor(num(p && p.ok)));
    const total = Math.max(0, Math.floor(num(p && p.total)));
    const error = p && typeof p.error === 'string' ? p.error : null;
    if (ok > 0) {
      const title = ok > 1 ? tr('{n} archivos listos', { n: ok }) : tr('Listo');
      const failed = error !== null ? tr('{n} con error · ', { n: Math.max(0, total - ok) }) : '';
      const out = p && typeof p.out === 'string' && p.out ? p.out : null;
      return {
        icon: 'check', title, text: failed + tr('Toca para ver dónde está'), ms: 6000, important: false, chime: true,
        action: out ? { cmd: 'reveal_file', args: { path: out } } : null,
      };
    }
    return { icon: 'file', title: tr('No se pudo convertir'), text: error || tr('Error desconocido'), ms: 5000, important: false, action: null };
  }

  // What the busy view shows of a progress record.
  function busyView(prog, fmtLabel, tr) {
    const p = prog || {};
    const total = Math.max(0, Math.floor(num(p.total)));
    const done = Math.max(0, Math.floor(num(p.done)));
    const pct = Math.min(1, Math.max(0, num(p.pct)));
    const frac = total > 0 ? Math.min(1, (done + pct) / total) : 0;
    const count = total > 1 ? tr('{a} de {b} · ', { a: Math.min(done + 1, total), b: total }) : '';
    return {
      frac,
      percent: Math.floor(frac * 100) + '%',
      file: typeof p.file === 'string' && p.file ? p.file : tr('Convirtiendo…'),
      line: count + tr('a {fmt}', { fmt: String(fmtLabel || '').toUpperCase() }),
    };
  }

  // Positions of n wheel buttons on a circle of radius 88 around the centre of a 236 px box,
  // from the top, clockwise.
  function wheel(n) {
    const out = [];
    for (let i = 0; i < n; i++) {
      const a = -Math.PI / 2 + (i * 2 * Math.PI) / Math.max(1, n);
      out.push({ x: 118 + 88 * Math.cos(a), y: 118 + 88 * Math.sin(a) });
    }
    return out;
  }

  // The part of a hint before its first comma.
  function shortHint(hint) {
    const s = typeof hint === 'string' ? hint : '';
    const i = s.indexOf(',');
    return i >= 0 ? s.slice(0, i) : s;
  }

  function baseName(p) {
    const s = String(p || '');
    const parts = s.split('/');
    return parts[parts.length - 1] || s;
  }

  // Wheel or trackpad paging: the dominant axis accumulates; beyond 45 px one page turns and the
  // pager locks for 420 ms.
  function makePager() {
    const st = { acc: 0, lockUntil: 0 };
    return {
      wheel(dx, dy, now, page) {
        if (now < st.lockUntil) return page;
        st.acc += Math.abs(dx) > Math.abs(dy) ? dx : dy;
        if (Math.abs(st.acc) <= 45) return page;
        const next = Math.min(2, Math.max(0, page + (st.acc > 0 ? 1 : -1)));
        st.acc = 0;
        st.lockUntil = now + 420;
        return next;
      },
    };
  }

  const api = {
    DEFAULT_GEO, cleanGeo, sizes, compactKind, radius, advance, fmtTime, mediaPosition, timerLeft, startTimer,
    addMinute, timerDoneAlert, cleanMedia, songAlert, cleanAlert, iconTone, cssUrl, makeSizer, finishAlert,
    busyView, wheel, shortHint, baseName, makePager,
  };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.IslaLogic = api;
})(typeof self !== 'undefined' ? self : this);
