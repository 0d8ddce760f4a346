// The desktop widgets: cards drawn on the primary display's wallpaper (wallpaper mode) and in the
// full-screen editor (editing mode). Every text from outside (titles, artists, app names, city
// names, notes, zone names, error texts) is set as text; cover art only as data: addresses.
(() => {
  'use strict';

  const tm = window.tidemark;
  const L = window.WidgetsLogic;
  const tr = (t, v) => (window.I18N ? I18N.tr(t, v) : t);
  const locale = () => (window.I18N ? I18N.locale() : undefined);

  // The weather services, in one place (tests point them at a local stub).
  const HOSTS = Object.assign(
    { geocoding: 'https://geocoding-api.open-meteo.com', forecast: 'https://api.open-meteo.com' },
    window.__TM_WEATHER_HOSTS || {},
  );
  // Only https, or plain http to this machine.
  const allowedHost = (base) => /^https:\/\//.test(base) || /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/.test(base);

  const NAMES = { clock: 'Reloj', calendar: 'Calendario', weather: 'El tiempo', battery: 'Batería', music: 'Música', notes: 'Notas', world: 'Hora mundial' };
  const CLASSES = { clock: 'clock', calendar: 'cal', weather: 'weather', battery: 'bat', music: 'music', notes: 'notes', world: 'world' };

  let box = null; // the widgets container
  let cfg = {};
  let layout = [];
  let primary = false;
  let edit = false;
  let gridOn = true;
  let timers = [];
  let weather = null; // {city, temp, code, max, min} or {error}
  let weatherFor = null;
  // When the weather was last asked for, and for which city: a restart fetches again only when that
  // is older than the interval, so restarts more frequent than the interval never starve the card.
  let weatherAskedAt = 0;
  let weatherAskedFor = null;
  let weatherTimer = null;
  let media = null;
  let battery; // undefined: not asked; null: none; [mains, percent]
  let lastZones = null;
  let signature = null;

  const container = () => box || (box = document.getElementById('widgets'));
  const W = () => window.innerWidth;
  const H = () => window.innerHeight;
  const call = (name, args) => Promise.resolve().then(() => tm.invoke(name, args));

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  const SVG = 'http://www.w3.org/2000/svg';
  function svg(size, paths, extra) {
    const s = document.createElementNS(SVG, 'svg');
    s.setAttribute('width', String(size));
    s.setAttribute('height', String(size));
    s.setAttribute('viewBox', '0 0 24 24');
    s.setAttribute('fill', 'none');
    s.setAttribute('stroke', 'currentColor');
    s.setAttribute('stroke-width', '1.8');
    s.setAttribute('stroke-linecap', 'round');
    s.setAttribute('stroke-linejoin', 'round');
    for (const d of paths) {
      const p = document.createElementNS(SVG, 'path');
      p.setAttribute('d', d);
      s.appendChild(p);
    }
    if (extra) extra(s);
    return s;
  }
  const ICONS = {
    sun: ['M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8z', 'M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4'],
    cloud: ['M7 18h10a4 4 0 0 0 0-8a6 6 0 0 0-11.6 1.5A3.3 3.3 0 0 0 7 18z'],
    suncloud: ['M8 4v1.5M3.5 8.5H5M4.9 5l1 1M11 5.9l-1 1', 'M6 11a3 3 0 0 1 5-2.3', 'M9 19h8a3.5 3.5 0 0 0 0-7a5 5 0 0 0-9.6 1.4A2.8 2.8 0 0 0 9 19z'],
    rain: ['M7 15h10a4 4 0 0 0 0-8a6 6 0 0 0-11.6 1.5A3.3 3.3 0 0 0 7 15z', 'M8 18l-1 3M12 18l-1 3M16 18l-1 3'],
    snow: ['M7 14h10a4 4 0 0 0 0-8a6 6 0 0 0-11.6 1.5A3.3 3.3 0 0 0 7 14z', 'M8 18h.01M12 20h.01M16 18h.01M10 22h.01M14 22h.01'],
    storm: ['M7 14h10a4 4 0 0 0 0-8a6 6 0 0 0-11.6 1.5A3.3 3.3 0 0 0 7 14z', 'M13 14l-2 4h3l-2 4'],
  };

  const two = (n) => String(n).padStart(2, '0');
  const cap = (s) => (s ? s.charAt(0).toUpperCase() + s.slice(1) : s);

  function clockCard(card) {
    const now = new Date();
    card.appendChild(el('div', 'big', two(now.getHours()) + ':' + two(now.getMinutes())));
    card.appendChild(el('div', 'line', cap(now.toLocaleDateString(locale(), { weekday: 'long' }))));
    card.appendChild(el('div', 'sub', now.toLocaleDateString(locale(), { day: 'numeric', month: 'long' })));
  }

  function calendarCard(card, it) {
    const now = new Date();
    if (it.size === 'm') {
      const side = el('div', 'calside');
      side.appendChild(el('div', 'wd', now.toLocaleDateString(locale(), { weekday: 'long' }).toUpperCase()));
      side.appendChild(el('div', 'today', String(now.getDate())));
      card.appendChild(side);
    }
    const main = el('div', 'calmain');
    main.appendChild(el('div', 'month', now.toLocaleDateString(locale(), { month: 'long' }).toUpperCase()));
    const g = el('div', 'calgrid');
    for (const d of tr('L M X J V S D').split(' ')) g.appendChild(el('span', 'dow', d));
    for (const d of L.monthCells(now)) {
      const cell = el('span', d === now.getDate() ? 'day now' : 'day', d === null ? '' : String(d));
      g.appendChild(cell);
    }
    main.appendChild(g);
    card.appendChild(main);
  }

  function weatherCard(card, it) {
    const city = String(cfg.weatherCity || '').trim();
    if (!city) {
      card.appendChild(el('div', 'title', tr('EL TIEMPO')));
      card.appendChild(el('div', 'sub', tr('Escribe tu ciudad en Tidemark › Escritorio')));
      return;
    }
    if (!weather) {
      card.appendChild(el('div', 'title', city));
      card.appendChild(el('div', 'sub', tr('Cargando…')));
      return;
    }
    if (weather.error) {
      card.appendChild(el('div', 'title', city));
      card.appendChild(el('div', 'sub', tr(weather.error)));
      return;
    }
    const cond = L.condition(weather.code);
    card.appendChild(el('div', 'title', weather.city));
    card.appendChild(el('div', 'big', Math.round(weather.temp) + '°'));
    const row = el('div', 'cond');
    row.appendChild(svg(it.size === 'l' ? 40 : 26, ICONS[cond.icon]));
    row.appendChild(el('span', '', tr(cond.text)));
    card.appendChild(row);
    card.appendChild(el('div', 'sub', tr('Máx. {max}° · Mín. {min}°', { max: Math.round(weather.max), min: Math.round(weather.min) })));
  }

  function batteryCard(card) {
    if (!Array.isArray(battery)) {
      card.appendChild(el('div', 'title', tr('BATERÍA')));
      card.appendChild(el('div', 'sub', tr('Este equipo no tiene batería')));
      return;
    }
    const [mains, pct] = battery;
    const p = Math.max(0, Math.min(100, Number(pct) || 0));
    const color = p <= 20 && !mains ? '#ff5b5b' : '#5fe08a';
    const r = 34;
    const len = 2 * Math.PI * r;
    const gauge = document.createElementNS(SVG, 'svg');
    gauge.setAttribute('width', '96');
    gauge.setAttribute('height', '96');
    gauge.setAttribute('viewBox', '0 0 96 96');
    gauge.setAttribute('class', 'gauge');
    const ring = (stroke, dash) => {
      const c = document.createElementNS(SVG, 'circle');
      c.setAttribute('cx', '48');
      c.setAttribute('cy', '48');
      c.setAttribute('r', String(r));
      c.setAttribute('fill', 'none');
      c.setAttribute('stroke', stroke);
      c.setAttribute('stroke-width', '9');
      if (dash) {
        c.setAttribute('stroke-dasharray', (len * p) / 100 + ' ' + len);
        c.setAttribute('stroke-linecap', 'round');
        c.setAttribute('transform', 'rotate(-90 48 48)');
      }
      gauge.appendChild(c);
    };
    ring('rgba(255,255,255,0.15)', false);
    ring(color, true);
    const wrap = el('div', 'gaugewrap');
    wrap.appendChild(gauge);
    wrap.appendChild(el('div', 'pct', p + ' %'));
    card.appendChild(wrap);
    card.appendChild(el('div', 'sub', tr(mains ? 'Cargando' : 'Batería')));
  }

  function musicCard(card) {
    const art = el('div', 'art');
    if (media && typeof media.art === 'string' && media.art.startsWith('data:image/')) {
      const img = el('img');
      img.src = media.art;
      img.alt = '';
      art.appendChild(img);
    }
    card.appendChild(art);
    const text = el('div', 'mtext');
    if (!media || !media.title) {
      text.appendChild(el('div', 'title', tr('MÚSICA')));
      text.appendChild(el('div', 'line', tr('Nada sonando')));
      text.appendChild(el('div', 'sub', tr('Pon música y aparece aquí')));
    } else {
      text.appendChild(el('div', 'title', tr(media.playing ? 'SONANDO' : 'EN PAUSA')));
      text.appendChild(el('div', 'line', String(media.title)));
      const who = String(media.artist || '') + (media.app ? ' · ' + String(media.app) : '');
      text.appendChild(el('div', 'sub', who));
    }
    card.appendChild(text);
  }

  function notesCard(card, it) {
    card.appendChild(el('div', 'title', tr('NOTAS')));
    if (edit) {
      const area = el('textarea', 'note');
      area.placeholder = tr('Escribe aquí…');
      area.value = it.text || '';
      const room = el('div', 'room');
      // What the note held after the last edit: typing or pasting beyond what can be saved keeps
      // only what fits, and the line under the note says so.
      let kept = area.value;
      const take = (e) => {
        if (e && e.isComposing) return; // the text being composed is looked at once it is done
        const fit = L.fitNote(kept, area.value, L.NOTE_MAX_BYTES);
        if (fit.cut) {
          area.value = fit.text;
          area.setSelectionRange(fit.caret, fit.caret);
        }
        kept = area.value;
        it.text = kept;
        showRoom(room, kept, fit.cut);
      };
      area.addEventListener('input', take);
      area.addEventListener('compositionend', take);
      card.appendChild(area);
      card.appendChild(room);
      showRoom(room, kept, false);
    } else {
      card.appendChild(el('div', 'notetext', it.text ? it.text : tr('Edita los widgets para escribir aquí.')));
    }
  }

  // Near the bound (or past it, for a note stored before it was kept), the line under a note in
  // the editor tells how many bytes are left or too many; after a cut, that the note is full.
  const ROOM_SHOWN = 1000;
  function showRoom(room, text, cut) {
    const left = L.NOTE_MAX_BYTES - L.utf8Bytes(text);
    room.classList.toggle('over', left < 0);
    if (left < 0) room.textContent = tr('Sobran {n} bytes: acorta la nota para guardarla', { n: -left });
    else if (cut) room.textContent = tr('Nota llena: lo que no cabía no se ha añadido');
    else if (left <= ROOM_SHOWN) room.textContent = tr('Quedan {n} bytes', { n: left });
    else room.textContent = '';
  }

  function zoneName(tz) {
    const z = L.ZONES.find((e) => e[0] === tz);
    return z ? tr(z[1]) : tz;
  }

  function worldCard(card, it) {
    const tz = it.tz || 'America/New_York';
    card.appendChild(el('div', 'title', tr('HORA MUNDIAL')));
    if (edit) {
      const pick = el('select', 'zone');
      for (const [id] of L.ZONES) {
        const o = el('option', '', zoneName(id));
        o.value = id;
        if (id === tz) o.selected = true;
        pick.appendChild(o);
      }
      pick.addEventListener('change', () => {
        it.tz = pick.value;
        render();
      });
      card.appendChild(pick);
    } else {
      card.appendChild(el('div', 'line', zoneName(tz)));
    }
    let time = '--:--';
    try {
      time = new Date().toLocaleTimeString(locale(), { hour: '2-digit', minute: '2-digit', timeZone: tz });
    } catch (_) {
      /* an unknown zone reads --:-- */
    }
    card.appendChild(el('div', 'big', time));
  }

  const DRAW = { clock: clockCard, calendar: calendarCard, weather: weatherCard, battery: batteryCard, music: musicCard, notes: notesCard, world: worldCard };

  function render() {
    const root = container();
    if (!root) return;
    if (!primary) {
      root.textContent = '';
      return;
    }
    root.classList.toggle('editing', edit);
    const active = document.activeElement;
    if (edit && active && active.classList && active.classList.contains('note') && root.contains(active)) return;
    root.textContent = '';
    const w = W();
    const h = H();
    if (edit && gridOn) {
      const g = L.grid(w, h);
      for (let c = 0; c < g.cols; c++) {
        for (let r = 0; r < g.rows; r++) {
          const cell = el('div', 'cell');
          cell.style.left = g.x0 + c * L.PITCH + 'px';
          cell.style.top = g.y0 + r * L.PITCH + 'px';
          root.appendChild(cell);
        }
      }
    }
    const zones = [];
    layout.forEach((it, index) => {
      if (!DRAW[it.kind]) return;
      const b = L.cardBox(it, w, h);
      const card = el('div', 'wcard ' + CLASSES[it.kind] + ' size-' + (L.SIZES[it.size] ? it.size : 's'));
      card.style.left = b.left + 'px';
      card.style.top = b.top + 'px';
      card.style.width = b.w + 'px';
      card.style.height = b.h + 'px';
      card.dataset.index = String(index);
      DRAW[it.kind](card, it);
      if (edit) {
        const rm = el('button', 'rm', '−');
        rm.title = tr('Quitar');
        rm.dataset.act = 'remove';
        card.appendChild(rm);
        const sizes = el('div', 'sizes');
        for (const s of ['s', 'm', 'l']) {
          const sb = el('button', s === (it.size || 's') ? 'on' : '', s.toUpperCase());
          sb.dataset.act = 'size';
          sb.dataset.size = s;
          sizes.appendChild(sb);
        }
        card.appendChild(sizes);
      }
      root.appendChild(card);
      zones.push({ kind: it.kind, x: b.left, y: b.top, w: b.w, h: b.h });
    });
    if (!edit) reportZones(zones);
  }

  function reportZones(zones) {
    const text = JSON.stringify(zones);
    if (text === lastZones) return;
    lastZones = text;
    call('widgets_hit', { items: zones }).catch(() => {});
  }

  // ---- data ----
  // A service that never answers counts as no connection after 15 s.
  const FETCH_LIMIT_MS = 15000;
  function fetchJson(url) {
    const stop = typeof AbortController === 'function' ? new AbortController() : null;
    const timer = stop ? setTimeout(() => stop.abort(), FETCH_LIMIT_MS) : null;
    return fetch(url, { credentials: 'omit', signal: stop ? stop.signal : undefined })
      .then((r) => {
        if (!r.ok) throw new Error('status ' + r.status);
        return r.json();
      })
      .finally(() => clearTimeout(timer));
  }

  function fetchWeather() {
    const city = String(cfg.weatherCity || '').trim();
    if (!city) {
      weather = null;
      render();
      return Promise.resolve();
    }
    const lang = window.I18N ? I18N.lang : 'es';
    if (!allowedHost(HOSTS.geocoding) || !allowedHost(HOSTS.forecast)) {
      weather = { error: 'Sin conexión' };
      render();
      return Promise.resolve();
    }
    const asked = city;
    weatherAskedAt = Date.now();
    weatherAskedFor = city;
    const lookup = HOSTS.geocoding + '/v1/search?count=1&language=' + encodeURIComponent(lang) + '&name=' + encodeURIComponent(city);
    return fetchJson(lookup)
      .then((geo) => {
        const place = geo && Array.isArray(geo.results) ? geo.results[0] : null;
        if (!place) return { error: 'No encuentro esa ciudad' };
        const lat = Number(place.latitude);
        const lon = Number(place.longitude);
        if (!Number.isFinite(lat) || !Number.isFinite(lon)) throw new Error('bad place');
        const url = HOSTS.forecast + '/v1/forecast?latitude=' + lat + '&longitude=' + lon +
          '&current=temperature_2m,weather_code&daily=temperature_2m_max,temperature_2m_min&timezone=auto&forecast_days=1';
        return fetchJson(url).then((f) => {
          const cur = f && f.current;
          const daily = f && f.daily;
          const out = {
            city: String(place.name || city),
            temp: Number(cur && cur.temperature_2m),
            code: Number(cur && cur.weather_code),
            max: Number(daily && daily.temperature_2m_max && daily.temperature_2m_max[0]),
            min: Number(daily && daily.temperature_2m_min && daily.temperature_2m_min[0]),
          };
          if (![out.temp, out.code, out.max, out.min].every(Number.isFinite)) throw new Error('bad forecast');
          return out;
        });
      })
      .catch(() => ({ error: 'Sin conexión' }))
      .then((result) => {
        if (String(cfg.weatherCity || '').trim() !== asked) return;
        weather = result;
        weatherFor = asked;
        render();
      });
  }

  function fetchBattery() {
    return call('battery_state')
      .then((b) => (Array.isArray(b) && b.length === 2 ? b : null), () => null)
      .then((b) => {
        battery = b;
        render();
      });
  }

  function fetchMedia() {
    return call('media_now').then(
      (m) => {
        media = m && typeof m === 'object' ? m : null;
        render();
      },
      () => {},
    );
  }

  const has = (kind) => layout.some((i) => i.kind === kind);

  function stopTimers() {
    for (const t of timers) clearInterval(t);
    timers = [];
    clearTimeout(weatherTimer);
    weatherTimer = null;
  }

  const WEATHER_EVERY_MS = 30 * 60 * 1000;
  // Fetches the weather when the last ask is older than the interval (or was for another city), then
  // comes back when the next one is due.
  function planWeather() {
    const age = Date.now() - weatherAskedAt;
    const fresh = weatherAskedFor === String(cfg.weatherCity || '').trim() && age >= 0 && age < WEATHER_EVERY_MS;
    if (!fresh) fetchWeather();
    weatherTimer = setTimeout(planWeather, fresh ? WEATHER_EVERY_MS - age : WEATHER_EVERY_MS);
  }

  function start() {
    stopTimers();
    document.documentElement.classList.toggle('glass', cfg.glass === true);
    const level = typeof cfg.glassLevel === 'number' && Number.isFinite(cfg.glassLevel) ? cfg.glassLevel : 0.5;
    document.documentElement.style.setProperty('--glass-level', String(level));
    gridOn = cfg.widgetsGrid !== false;
    const stored = Array.isArray(cfg.widgetLayout) ? cfg.widgetLayout : [];
    layout = stored.length
      ? stored.map((i) => Object.assign({}, i))
      : L.defaultLayout(cfg.widgets, gridOn, cfg.widgetsSide, W(), H());
    if (gridOn) layout = L.resnap(layout, W(), H());
    render();
    if (!primary || !layout.length) return;
    repeat();
    if (has('weather')) planWeather();
    if (has('battery')) fetchBattery();
    if (has('music')) fetchMedia();
  }

  // The cards are redrawn every 20 s and the battery read every minute only while the window is
  // shown; shown again, both catch up at once.
  function repeat() {
    for (const t of timers) clearInterval(t);
    timers = [];
    if (!primary || !layout.length || document.hidden) return;
    timers.push(setInterval(render, 20000));
    if (has('battery')) timers.push(setInterval(fetchBattery, 60000));
  }
  document.addEventListener('visibilitychange', () => {
    if (!primary || !layout.length) return;
    if (!document.hidden) {
      render();
      if (has('battery')) fetchBattery();
    }
    repeat();
  });

  function sig(c, isPrimary) {
    return JSON.stringify([c.widgets, c.widgetLayout, c.weatherCity, c.glass, c.glassLevel, c.widgetsSide, !!isPrimary]);
  }

  // Wallpaper mode.
  function config(c, isPrimary) {
    c = c && typeof c === 'object' ? c : {};
    const next = sig(c, isPrimary);
    if (next === signature) return;
    if (cfg.weatherCity !== c.weatherCity) {
      weather = null;
      weatherFor = null;
      weatherAskedFor = null;
    }
    signature = next;
    cfg = c;
    primary = !!isPrimary;
    edit = false;
    start();
  }

  // Editing mode.
  function editor(c) {
    cfg = c && typeof c === 'object' ? c : {};
    primary = true;
    edit = true;
    start();
    attachEditing();
  }

  function add(kind) {
    const size = kind === 'music' ? 'm' : 's';
    const [w, h] = L.sizeOf(size);
    const it = L.item(kind, size, (W() - w) / 2 / W(), (H() - h) / 2.6 / H());
    if (gridOn) L.snapItem(it, layout, W(), H());
    layout.push(it);
    render();
    if (kind === 'weather' && !weather) fetchWeather();
    if (kind === 'battery' && battery === undefined) fetchBattery();
    if (kind === 'music' && !media) fetchMedia();
  }

  function setGrid(on) {
    gridOn = !!on;
    if (gridOn) layout = L.resnap(layout, W(), H());
    render();
  }

  function relang() {
    if (String(cfg.weatherCity || '').trim() && has('weather')) fetchWeather();
    else render();
  }

  function reset() {
    layout = L.suggested(W(), H());
    render();
    if (!weather) fetchWeather();
    if (battery === undefined) fetchBattery();
    fetchMedia();
  }

  // ---- editing ----
  let attached = false;
  function attachEditing() {
    if (attached) return;
    attached = true;
    const root = container();
    root.addEventListener('click', (e) => {
      const b = e.target.closest('button[data-act]');
      if (!b) return;
      const card = b.closest('.wcard');
      const it = layout[Number(card.dataset.index)];
      if (!it) return;
      if (b.dataset.act === 'remove') {
        layout.splice(layout.indexOf(it), 1);
      } else if (b.dataset.act === 'size') {
        it.size = b.dataset.size;
        if (gridOn) L.snapItem(it, layout.filter((o) => o !== it), W(), H());
      }
      render();
    });
    root.addEventListener('pointerdown', (e) => {
      const card = e.target.closest('.wcard');
      if (!card || e.target.closest('button,textarea,select,.sizes')) return;
      const it = layout[Number(card.dataset.index)];
      if (!it) return;
      if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
      e.preventDefault();
      const startX = e.clientX;
      const startY = e.clientY;
      const left0 = parseFloat(card.style.left);
      const top0 = parseFloat(card.style.top);
      const w = card.offsetWidth;
      const h = card.offsetHeight;
      card.classList.add('drag');
      let left = left0;
      let top = top0;
      const move = (ev) => {
        left = Math.min(Math.max(0, left0 + ev.clientX - startX), Math.max(0, W() - w));
        top = Math.min(Math.max(0, top0 + ev.clientY - startY), Math.max(0, H() - h));
        card.style.left = left + 'px';
        card.style.top = top + 'px';
      };
      const up = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', up);
        it.x = left / W();
        it.y = top / H();
        if (gridOn) L.snapItem(it, layout.filter((o) => o !== it), W(), H());
        render();
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
    });
  }

  // The now-playing record arrives from the back end whenever it changes.
  if (tm && typeof tm.listen === 'function') {
    Promise.resolve()
      .then(() =>
        tm.listen('farrow:media', (ev) => {
          media = ev && ev.payload && typeof ev.payload === 'object' ? ev.payload : null;
          if (has('music')) render();
        }),
      )
      .catch(() => {});
  }

  window.TideWidgets = {
    NAMES,
    config,
    editor,
    add,
    layout: () => layout,
    grid: () => gridOn,
    setGrid,
    relang,
    reset,
    render,
  };
})();
