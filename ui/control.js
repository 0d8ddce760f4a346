// The Control Center page: a status pill at the top right that opens into a panel of quick
// settings and six sub-pages. System values this platform does not give show their absent states;
// every text from the system is set as text.
(() => {
  'use strict';

  const tm = window.tidemark;
  const tr = (t, v) => (window.I18N ? I18N.tr(t, v) : t);
  const locale = () => (window.I18N ? I18N.locale() : undefined);
  const $ = (id) => document.getElementById(id);
  const body = document.body;
  const pill = $('pill');
  const panel = $('panel');
  const call = (name, args) => Promise.resolve().then(() => tm.invoke(name, args));
  // A command the user pressed that fails says why in a message (the shell's own dialog).
  const say = (err) => window.alert(String(err));

  let st = {};
  let open = false;
  let visible = false;
  let page = 'main';
  let openT = null;
  let closeT = null;
  let wifiNets = [];
  let wifiBusy = false;
  let wifiAsk = null;
  const dragging = { vol: false, bright: false };
  // A slider sends many values in one gesture: a failure is said once per drag (or, for the wheel
  // and the keys, once while the panel stays open), not once per value.
  const sliderSaid = { vol: false, bright: false };
  let volT = null;
  let calM = new Date(new Date().getFullYear(), new Date().getMonth(), 1);

  const two = (n) => String(n).padStart(2, '0');
  const PATHS = {
    wifi: ['M2 9a15 15 0 0 1 20 0M5 12.5a10 10 0 0 1 14 0M8.5 16a5 5 0 0 1 7 0', 'M12 19.5h.01'],
    wifioff: ['M2 9a15 15 0 0 1 20 0M5 12.5a10 10 0 0 1 14 0', 'M3 3l18 18'],
    bat: ['M3 8h15v8H3z', 'M21 11v2'],
    plug: ['M9 3v5M15 3v5M7 8h10v4a5 5 0 0 1-10 0z', 'M12 17v4'],
    vol: ['M4 9h4l5-4v14l-5-4H4z', 'M16 9a4 4 0 0 1 0 6M18.5 6.5a8 8 0 0 1 0 11'],
    mute: ['M4 9h4l5-4v14l-5-4H4z', 'M16 9l5 6M21 9l-5 6'],
    headset: ['M4 15v-3a8 8 0 0 1 16 0v3', 'M4 15h3v5H4zM17 15h3v5h-3z'],
    spk: ['M4 9h4l5-4v14l-5-4H4z'],
    lock: ['M6 11h12v9H6z', 'M9 11V8a3 3 0 0 1 6 0v3'],
    check: ['M5 12l5 5 9-10'],
  };
  function icon(name) {
    const NS = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(NS, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', 'currentColor');
    svg.setAttribute('stroke-width', '2');
    svg.setAttribute('stroke-linecap', 'round');
    svg.setAttribute('stroke-linejoin', 'round');
    for (const d of PATHS[name] || []) {
      const p = document.createElementNS(NS, 'path');
      p.setAttribute('d', d);
      svg.appendChild(p);
    }
    return svg;
  }
  // An element holding an icon and, after it, a text.
  function iconText(tag, cls, name, text) {
    const e = el(tag, cls);
    e.appendChild(icon(name));
    if (text) e.appendChild(document.createTextNode(text));
    return e;
  }
  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }

  // ---- hit areas ----
  const boxOf = (e) => [e.offsetLeft, e.offsetTop, e.offsetWidth, e.offsetHeight];
  const reporter = window.PanelKit.createHitReporter((v) => call('control_hit', v));
  function report() {
    reporter.report({ pill: boxOf(pill), panel: open ? boxOf(panel) : null });
  }
  const reportIn = (ms) => setTimeout(report, ms);
  window.PanelKit.watchArea({ report, forget: () => reporter.forget(), elements: [pill, panel] });

  // ---- status ----
  function refresh(full) {
    return call('control_state', { brightness: !!full }).then(
      (s) => {
        if (s && typeof s === 'object') {
          if (!full && st.brightness !== undefined && st.brightness !== null) s.brightness = st.brightness;
          st = s;
        }
        drawPill();
        if (open) drawPanel();
      },
      () => {
        drawPill();
        if (open) drawPanel();
      },
    );
  }

  const bool = (v) => v === true || v === false;
  const battery = () => (Array.isArray(st.battery) && st.battery.length === 2 ? st.battery : null);

  function drawPill() {
    pill.textContent = '';
    if (bool(st.wifi)) {
      const s = iconText('span', 'seg', st.wifi ? 'wifi' : 'wifioff');
      s.dataset.seg = 'wifi';
      pill.appendChild(s);
    }
    const b = battery();
    if (b) {
      const s = iconText('span', 'seg', b[0] ? 'plug' : 'bat', b[1] + ' %');
      s.dataset.seg = 'bat';
      pill.appendChild(s);
    }
    const now = new Date();
    const c = el('span', 'seg', two(now.getHours()) + ':' + two(now.getMinutes()));
    c.dataset.seg = 'cal';
    pill.appendChild(c);
    report();
  }

  function tile(id, value, subId, onText) {
    const t = $(id);
    t.classList.toggle('on', value === true);
    t.classList.toggle('dim', !bool(value));
    $(subId).textContent = value === true ? onText : value === false ? tr('Desactivado') : tr('No disponible');
  }

  function setSliders(kind, value) {
    for (const s of document.querySelectorAll('input[data-slider="' + kind + '"]')) s.value = String(value);
  }

  function drawSpeakers() {
    const muted = st.muted === true || st.volume === 0;
    for (const s of document.querySelectorAll('.spk')) {
      s.textContent = '';
      s.appendChild(icon(muted ? 'mute' : 'vol'));
    }
  }

  function drawPanel() {
    const now = new Date();
    $('clock').textContent = two(now.getHours()) + ':' + two(now.getMinutes());
    $('date').textContent = now.toLocaleDateString(locale(), { weekday: 'long', day: 'numeric', month: 'long' });
    tile('tWifi', st.wifi, 'wifiSub', st.wifiName ? String(st.wifiName) : tr('Activado'));
    tile('tBt', st.bluetooth, 'btSub', tr('Activado'));
    const b = battery();
    const batBtn = $('batBtn');
    batBtn.style.display = b ? '' : 'none';
    if (b) {
      batBtn.textContent = '';
      batBtn.appendChild(icon(b[0] ? 'plug' : 'bat'));
      batBtn.appendChild(el('span', '', tr('Batería {p} %', { p: b[1] }) + (b[0] ? tr(' · cargando') : '')));
    }
    const hasBright = typeof st.brightness === 'number';
    $('brightCard').style.display = hasBright ? '' : 'none';
    $('dispSlider').style.display = hasBright ? '' : 'none';
    $('dispNote').style.display = hasBright ? 'none' : '';
    if (!dragging.vol && typeof st.volume === 'number') setSliders('vol', Math.round(st.volume * 100));
    if (!dragging.bright && hasBright) setSliders('bright', st.brightness);
    drawSpeakers();
    report();
  }

  // ---- opening and closing ----
  // Restart and shut down ask first, each on its own: the first click marks the button and shows
  // "¿Seguro?", the second acts; 3.5 s after the last arming the mark goes again.
  const CONFIRM_MS = 3500;
  const confirms = new Map();
  function unmark(b) {
    b.classList.remove('ask');
    b.textContent = tr(b.dataset.label);
  }
  function confirmFor(b) {
    const name = b.dataset.action;
    if (!confirms.has(name)) {
      confirms.set(
        name,
        window.PanelKit.createConfirm({
          timeout: CONFIRM_MS,
          onDisarm: () => unmark(b),
        }),
      );
    }
    return confirms.get(name);
  }

  function clearAsks() {
    for (const c of confirms.values()) c.reset();
    for (const b of document.querySelectorAll('.btn.ask')) unmark(b);
  }

  function closeRow() {
    wifiAsk = null;
    for (const r of document.querySelectorAll('.pw')) r.remove();
  }

  function setOpen(v) {
    if (v === open) return;
    open = v;
    body.classList.toggle('open', v);
    if (v) {
      sliderSaid.vol = sliderSaid.bright = false;
      drawPanel();
      refresh(false).then(() => refresh(true));
      reportIn(240);
    } else {
      clearAsks();
      closeRow();
      call('control_focus', { on: false }).catch(() => {});
      setTimeout(() => {
        if (!open) show('main', true);
      }, 220);
      report();
    }
  }

  function show(p, quiet) {
    page = p;
    for (const pg of document.querySelectorAll('.page')) pg.classList.toggle('on', pg.dataset.page === p);
    if (p !== 'wifi') {
      closeRow();
      if (!quiet) call('control_focus', { on: false }).catch(() => {});
    }
    if (p === 'wifi') loadWifi(true);
    else if (p === 'bt') loadBt();
    else if (p === 'snd') loadSound();
    else if (p === 'bat') loadBattery();
    else if (p === 'cal') drawCal();
    else if (p === 'disp') {
      call('control_state', { brightness: true }).then(
        (s) => {
          if (s && typeof s === 'object') st.brightness = s.brightness;
          drawPanel();
        },
        () => {},
      );
    }
    reportIn(60);
    reportIn(260);
  }

  // ---- pages ----
  function note(list, text) {
    list.textContent = '';
    list.appendChild(el('div', 'note', text));
  }

  function bars(signal) {
    const n = signal > 75 ? 4 : signal > 50 ? 3 : signal > 25 ? 2 : 1;
    return '▂▄▆█'.slice(0, n);
  }

  function loadWifi(scan) {
    const list = $('wifiList');
    if (st.wifi === false) return note(list, tr('El Wi-Fi está apagado. Enciéndelo arriba a la derecha.'));
    if (scan && !wifiNets.length) note(list, tr('Buscando redes…'));
    if (wifiBusy) return;
    wifiBusy = true;
    call('control_wifi_list', { scan: !!scan }).then(
      (nets) => {
        wifiBusy = false;
        wifiNets = Array.isArray(nets) ? nets : [];
        drawWifi();
        if (scan) {
          setTimeout(() => {
            if (page === 'wifi' && wifiAsk === null) loadWifi(false);
          }, 2500);
        }
      },
      (e) => {
        wifiBusy = false;
        wifiNets = [];
        note(list, tr('No pude leer las redes: {e}', { e: String(e) }));
      },
    );
  }

  function drawWifi() {
    const list = $('wifiList');
    list.textContent = '';
    if (!wifiNets.length) {
      note(list, tr('No veo redes cerca. Si Windows tiene la ubicación apagada, usa el botón de abajo.'));
      return;
    }
    wifiNets.forEach((n, i) => {
      const row = el('div', 'item' + (n.connected ? ' on' : ''));
      row.dataset.net = String(i);
      const nm = el('div', 'nm');
      nm.appendChild(el('div', '', String(n.ssid || '')));
      nm.appendChild(el('div', 'sub', tr(n.connected ? 'Conectado' : n.known ? 'Guardada' : n.secure ? 'Con clave' : 'Abierta')));
      row.appendChild(nm);
      if (n.secure && !n.known) row.appendChild(icon('lock'));
      const sig = el('span', '', bars(Number(n.signal) || 0));
      sig.title = (Number(n.signal) || 0) + ' %';
      row.appendChild(sig);
      if (n.connected) row.appendChild(icon('check'));
      list.appendChild(row);
      if (wifiAsk === i) list.appendChild(passwordRow(i));
    });
    report();
  }

  function passwordRow(i) {
    const row = el('div', 'pw');
    const input = el('input');
    input.type = 'password';
    input.placeholder = tr('Clave de la red');
    const go = el('button', '', tr('Conectar'));
    const connectNow = () => connect(i, input.value);
    go.addEventListener('click', connectNow);
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') connectNow();
    });
    row.appendChild(input);
    row.appendChild(go);
    setTimeout(() => input.focus(), 0);
    return row;
  }

  function connect(i, password) {
    const n = wifiNets[i];
    if (!n) return;
    const sub = document.querySelector('.item[data-net="' + i + '"] .sub');
    if (sub) sub.textContent = tr('Conectando…');
    call('control_wifi_connect', { ssid: String(n.ssid || ''), profile: String(n.profile || ''), password: password || '', auth: Number(n.auth) || 0, secure: !!n.secure }).then(
      () => {
        closeRow();
        call('control_focus', { on: false }).catch(() => {});
        setTimeout(() => {
          refresh(true);
          loadWifi(false);
        }, 3500);
      },
      (e) => {
        const s = document.querySelector('.item[data-net="' + i + '"] .sub');
        if (s) s.textContent = String(e);
      },
    );
  }

  function loadBt() {
    const list = $('btList');
    if (st.bluetooth === false) return note(list, tr('El Bluetooth está apagado.'));
    if (!bool(st.bluetooth)) return note(list, tr('Este equipo no tiene Bluetooth.'));
    note(list, tr('Buscando dispositivos…'));
    call('control_bt_list').then(
      (devs) => {
        devs = Array.isArray(devs) ? devs : [];
        list.textContent = '';
        if (!devs.length) return note(list, tr('No hay dispositivos emparejados.'));
        for (const d of devs) {
          const row = el('div', 'item' + (d.connected ? ' on' : ''));
          row.dataset.action = 'bluetooth';
          row.appendChild(el('div', 'nm', String(d.name || '')));
          row.appendChild(el('span', 'sub', tr(d.connected ? 'Conectado' : 'Emparejado')));
          list.appendChild(row);
        }
        report();
      },
      (e) => note(list, tr('No pude leer los dispositivos: {e}', { e: String(e) })),
    );
  }

  function loadSound() {
    const list = $('sndList');
    call('control_audio_list').then(
      (outs) => {
        outs = Array.isArray(outs) ? outs : [];
        list.textContent = '';
        if (!outs.length) return note(list, tr('No hay salidas de sonido.'));
        for (const o of outs) {
          const row = el('div', 'item');
          row.dataset.output = String(o.id || '');
          row.dataset.isDefault = o.default ? '1' : '';
          row.appendChild(icon(/head|auric|casque/i.test(String(o.name || '')) ? 'headset' : 'spk'));
          row.appendChild(el('div', 'nm', String(o.name || '')));
          if (o.default) row.appendChild(icon('check'));
          list.appendChild(row);
        }
        report();
      },
      (e) => note(list, String(e)),
    );
  }

  function loadBattery() {
    call('control_battery')
      .then((b) => b, () => null)
      .then((b) => {
        if (!b || typeof b !== 'object') {
          $('batBig').textContent = '—';
          $('batNote').textContent = tr('Este equipo no tiene batería.');
          $('saver').textContent = '';
          return;
        }
        const p = Number(b.percent) || 0;
        $('batBig').textContent = p + ' %';
        let text;
        if (b.plugged) text = tr(p >= 100 ? 'Cargada y enchufada.' : 'Enchufado, cargando.');
        else if (typeof b.secondsLeft === 'number') {
          text = tr('Quedan unas {h} h {m} min con la batería.', { h: Math.floor(b.secondsLeft / 3600), m: Math.round((b.secondsLeft % 3600) / 60) });
        } else text = tr('Con batería. Windows aún calcula cuánto queda.');
        $('batNote').textContent = text;
        $('saver').textContent = tr(b.saver ? 'Activado' : 'Desactivado');
      });
  }

  function drawCal() {
    const now = new Date();
    $('calClock').textContent = two(now.getHours()) + ':' + two(now.getMinutes());
    const title = calM.toLocaleDateString(locale(), { month: 'long', year: 'numeric' });
    $('calTitle').textContent = title.charAt(0).toUpperCase() + title.slice(1);
    const grid = $('calGrid');
    grid.textContent = '';
    for (let d = 1; d <= 7; d++) grid.appendChild(el('span', 'dw', new Date(2024, 0, d).toLocaleDateString(locale(), { weekday: 'narrow' })));
    const first = new Date(calM.getFullYear(), calM.getMonth(), 1);
    const lead = (first.getDay() + 6) % 7;
    const days = new Date(calM.getFullYear(), calM.getMonth() + 1, 0).getDate();
    const prevDays = new Date(calM.getFullYear(), calM.getMonth(), 0).getDate();
    for (let i = lead; i > 0; i--) grid.appendChild(el('span', 'd out', String(prevDays - i + 1)));
    for (let d = 1; d <= days; d++) {
      const today = d === now.getDate() && calM.getMonth() === now.getMonth() && calM.getFullYear() === now.getFullYear();
      grid.appendChild(el('span', today ? 'd now' : 'd', String(d)));
    }
    const tail = (7 - ((lead + days) % 7)) % 7;
    for (let d = 1; d <= tail; d++) grid.appendChild(el('span', 'd out', String(d)));
    reportIn(30);
  }
  $('calPrev').addEventListener('click', () => {
    calM = new Date(calM.getFullYear(), calM.getMonth() - 1, 1);
    drawCal();
  });
  $('calNext').addEventListener('click', () => {
    calM = new Date(calM.getFullYear(), calM.getMonth() + 1, 1);
    drawCal();
  });

  // ---- switches, sliders and actions ----
  function toggle(what) {
    const key = what === 'wifi' ? 'wifi' : 'bluetooth';
    const was = st[key];
    if (!bool(was)) return;
    st[key] = !was;
    drawPanel();
    drawPill();
    call('control_set', { what, value: was ? 0 : 1 }).catch((err) => {
      st[key] = was;
      drawPanel();
      drawPill();
      say(err);
    });
    setTimeout(() => {
      refresh(false);
      if (page === 'wifi') setTimeout(() => loadWifi(true), 2500);
      if (page === 'bt') setTimeout(loadBt, 2500);
    }, 1200);
  }

  const sliderFailed = (kind) => (err) => {
    if (sliderSaid[kind]) return;
    sliderSaid[kind] = true;
    say(err);
  };
  function sliderMoved(kind, value) {
    setSliders(kind, value);
    if (kind === 'vol') {
      st.volume = value / 100;
      st.muted = false;
      drawSpeakers();
      clearTimeout(volT);
      volT = setTimeout(() => call('control_set', { what: 'volume', value: value / 100 }).catch(sliderFailed('vol')), 40);
    }
  }
  function sliderReleased(kind, value) {
    if (kind === 'bright') {
      st.brightness = value;
      call('control_set', { what: 'brightness', value }).catch(sliderFailed('bright'));
    }
  }
  for (const s of document.querySelectorAll('input[data-slider]')) {
    const kind = s.dataset.slider;
    s.addEventListener('pointerdown', () => {
      dragging[kind] = true;
      sliderSaid[kind] = false;
    });
    s.addEventListener('input', () => sliderMoved(kind, Number(s.value)));
    s.addEventListener('change', () => {
      dragging[kind] = false;
      sliderReleased(kind, Number(s.value));
    });
    s.addEventListener('wheel', (e) => {
      e.preventDefault();
      const v = Math.max(0, Math.min(100, Number(s.value) + (e.deltaY < 0 ? 4 : -4)));
      sliderMoved(kind, v);
      sliderReleased(kind, v);
    });
  }

  function action(b) {
    const name = b.dataset.action;
    if ((name === 'restart' || name === 'shutdown') && !confirmFor(b).press(name)) {
      b.classList.add('ask');
      b.textContent = tr('¿Seguro?');
      return;
    }
    if (b.classList.contains('ask')) unmark(b);
    setOpen(false);
    call('control_action', { name }).catch(say);
  }

  panel.addEventListener('click', (e) => {
    const sw = e.target.closest('[data-switch]');
    if (sw) return toggle(sw.dataset.switch);
    if (e.target.closest('[data-mute]')) {
      const was = st.muted;
      st.muted = !was;
      drawSpeakers();
      call('control_set', { what: 'mute', value: st.muted ? 1 : 0 }).catch((err) => {
        st.muted = was;
        drawSpeakers();
        say(err);
      });
      return;
    }
    if (e.target.closest('#tCast')) {
      setOpen(false);
      call('control_action', { name: 'cast' }).catch(say);
      return;
    }
    if (e.target.closest('#rescan')) return loadWifi(true);
    const net = e.target.closest('.item[data-net]');
    if (net) {
      const i = Number(net.dataset.net);
      const n = wifiNets[i];
      if (!n) return;
      if (n.connected) {
        // Refused, the row says why (as a refused connection does) and nothing is read again.
        call('control_wifi_disconnect').then(
          () =>
            setTimeout(() => {
              refresh(false);
              loadWifi(false);
            }, 1200),
          (err) => {
            const s = document.querySelector('.item[data-net="' + i + '"] .sub');
            if (s) s.textContent = String(err);
          },
        );
      } else if (n.secure && !n.known) {
        wifiAsk = wifiAsk === i ? null : i;
        drawWifi();
        call('control_focus', { on: wifiAsk !== null }).catch(() => {});
      } else {
        connect(i, '');
      }
      return;
    }
    const out = e.target.closest('.item[data-output]');
    if (out) {
      if (!out.dataset.isDefault) {
        call('control_audio_default', { id: out.dataset.output })
          .catch(say)
          .then(loadSound);
      }
      return;
    }
    const go = e.target.closest('[data-go]');
    if (go) return show(go.dataset.go);
    const act = e.target.closest('[data-action]');
    if (act) action(act);
  });

  pill.addEventListener('mouseenter', () => {
    clearTimeout(closeT);
    clearTimeout(openT);
    openT = setTimeout(() => setOpen(true), 140);
  });
  pill.addEventListener('click', (e) => {
    clearTimeout(openT);
    const seg = e.target.closest('[data-seg]');
    if (!seg || seg.dataset.seg === undefined) return setOpen(!open);
    const target = seg.dataset.seg;
    if (open && page === target) return setOpen(false);
    if (!open) setOpen(true);
    show(target);
  });
  panel.addEventListener('mouseenter', () => clearTimeout(closeT));

  tm.listen('control:hover', (ev) => {
    if (ev && ev.payload === true) {
      clearTimeout(closeT);
      return;
    }
    clearTimeout(openT);
    clearTimeout(closeT);
    closeT = setTimeout(() => {
      if (wifiAsk === null) setOpen(false);
    }, 380);
  });
  // The back end sends the visibility when it changes, and gives the last one at once to a page
  // that subscribes (loaded again); only a change shows or hides the pill and sends its area again.
  tm.listen('control:visible', (ev) => {
    const v = !!(ev && ev.payload);
    if (v === visible) return;
    visible = v;
    body.classList.toggle('hidden', !v);
    if (!v) setOpen(false);
    reporter.forget();
    reportIn(320);
    shownChanged();
  });

  // ---- while shown ----
  // The clocks are redrawn when their minute changes and the status is read every 30 s, both only
  // while the pill is shown: a hidden pill or a hidden window wakes the page for nothing. Shown
  // again, the clocks are redrawn at once and the status is read when its 30 s have passed.
  const REFRESH_MS = 30000;
  let clockT = null;
  let refreshT = null;
  let refreshedAt = Date.now();
  const shown = () => visible && !document.hidden;

  function drawClocks() {
    drawPill();
    if (open) drawPanel();
    if (open && page === 'cal') drawCal();
  }
  function planClock() {
    clearTimeout(clockT);
    clockT = null;
    if (!shown()) return;
    clockT = setTimeout(() => {
      drawClocks();
      planClock();
    }, 60000 - (Date.now() % 60000) + 20);
  }
  function planRefresh() {
    clearTimeout(refreshT);
    refreshT = null;
    if (!shown()) return;
    refreshT = setTimeout(() => {
      refreshedAt = Date.now();
      refresh(false);
      planRefresh();
    }, Math.max(0, refreshedAt + REFRESH_MS - Date.now()));
  }
  let wasShown = false;
  function shownChanged() {
    const now = shown();
    if (now && !wasShown) drawClocks();
    wasShown = now;
    planClock();
    planRefresh();
  }
  document.addEventListener('visibilitychange', shownChanged);

  document.addEventListener('transitionend', report);
  refresh(false).then(report);
})();
