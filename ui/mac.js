// The Mac view of the settings window: what the program knows about the Mac, the quick switches,
// the Island's notch settings, the clipboard history and the System Settings shortcuts.
(function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  let timer = null;
  let refreshing = false;

  // Failures become a notice and an answer of null, never a thrown error.
  async function mcall(cmd, args) {
    try {
      return await invoke(cmd, args || {});
    } catch (e) {
      toast(errText(e), true);
      return null;
    }
  }

  function statusRow(title, value, look, extra) {
    const row = document.createElement('div');
    row.className = 'mac-row';
    const t = document.createElement('span');
    t.className = 'mac-k';
    t.textContent = tr(title);
    const v = document.createElement('span');
    v.className = 'mac-v' + (look ? ' ' + look : '');
    v.textContent = value;
    row.append(t, v);
    if (extra) row.appendChild(extra);
    return row;
  }

  const MUSIC = {
    ok: ['Funciona: leo lo que suena en todo el Mac', 'good'],
    starting: ['Arrancando…', ''],
    fallback: ['Modo básico: solo Spotify y Música (el sistema no dejó leer más)', 'warn'],
    off: ['Apagado', 'warn'],
  };

  function drawStatus(info) {
    const box = $('mac-status');
    const rows = [];
    const os = typeof info.macos === 'string' ? info.macos : '?';
    rows.push(statusRow('Tu Mac', 'macOS ' + os + ' · ' + String(info.arch == null ? '' : info.arch)));
    rows.push(statusRow('Notch', info.hasNotch === true
      ? tr('Sí ({w} × {h})', { w: Math.round(Number(info.notchW) || 0), h: Math.round(Number(info.notchH) || 0) })
      : tr('No tiene')));
    const m = Object.prototype.hasOwnProperty.call(MUSIC, info.music) ? MUSIC[info.music] : null;
    rows.push(statusRow('Música del sistema', m ? tr(m[0]) : '', m ? m[1] : ''));
    if (info.inApplications === true) {
      rows.push(statusRow('Instalación', tr('En Aplicaciones'), 'good'));
    } else {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'btn btn-sm';
      b.textContent = tr('Mover a Aplicaciones');
      b.addEventListener('click', async () => {
        b.disabled = true;
        await mcall('mac_install');
        b.disabled = false;
      });
      rows.push(statusRow('Instalación', tr('No está en Aplicaciones'), 'warn', b));
    }
    box.replaceChildren(...rows);
  }

  function setSwitch(id, on) {
    const n = $(id);
    if (n) n.checked = !!on;
  }

  async function drawClips(on) {
    const box = $('m-cliplist');
    if (!on) return box.replaceChildren();
    let list;
    try {
      list = await invoke('mac_clip_list');
    } catch (_) {
      list = [];
    }
    if (!Array.isArray(list)) list = [];
    const lines = [];
    if (!list.length) {
      const e = document.createElement('div');
      e.className = 'clip clip-empty';
      e.textContent = tr('Aún no has copiado nada');
      lines.push(e);
    } else {
      list.forEach((entry, i) => {
        const line = document.createElement('button');
        line.type = 'button';
        line.className = 'clip';
        line.title = tr('Clic para copiar otra vez');
        line.textContent = typeof entry === 'string' ? entry : String(entry);
        line.addEventListener('click', async () => {
          await mcall('mac_clip_copy', { i });
          refresh();
        });
        lines.push(line);
      });
      const row = document.createElement('div');
      row.className = 'clip-foot';
      const clear = document.createElement('button');
      clear.type = 'button';
      clear.className = 'btn btn-sm';
      clear.textContent = tr('Borrar historial');
      clear.addEventListener('click', async () => {
        await mcall('mac_clip_clear');
        refresh();
      });
      row.appendChild(clear);
      lines.push(row);
    }
    box.replaceChildren(...lines);
  }

  async function refresh() {
    if (refreshing) return;
    refreshing = true;
    try {
      const [info, state] = await Promise.all([mcall('mac_info'), mcall('mac_state')]);
      if (info === null || state === null || typeof info !== 'object' || typeof state !== 'object') return;
      drawStatus(info);
      setSwitch('m-awake', state.awake === true);
      setSwitch('m-dark', state.dark === true);
      setSwitch('m-icons', state.desktopIcons === true);
      setSwitch('m-hidden', state.hiddenFiles === true);
      const vol = $('m-vol');
      const v = Math.max(0, Math.min(100, Math.round(Number(state.volume) || 0)));
      if (document.activeElement !== vol) vol.value = String(v);
      $('m-vol-txt').textContent = state.muted === true ? tr('Silenciado') : v + ' %';
      const c = cfgView();
      setSwitch('m-sides', c.islaSides !== false);
      setSwitch('m-fshide', c.islaFsHide === true);
      setSwitch('m-clip', c.clipHistory === true);
      await drawClips(c.clipHistory === true);
    } finally {
      refreshing = false;
    }
  }

  function stopTimer() {
    if (timer) clearInterval(timer);
    timer = null;
  }

  // The view last chosen from the side bar refreshes every 3 s while the window is shown; hidden,
  // it waits, and shown again it refreshes at once.
  let chosen = false;
  function startTimer() {
    stopTimer();
    if (chosen && !document.hidden) timer = setInterval(refresh, 3000);
  }
  function onVisibility() {
    if (!chosen) return;
    if (document.hidden) return stopTimer();
    refresh();
    startTimer();
  }

  function setup() {
    document.body.classList.add('on-mac');
    const pairs = {
      'm-awake': ['awake_on', 'awake_off'],
      'm-dark': ['dark_on', 'dark_off'],
      'm-icons': ['icons_show', 'icons_hide'],
      'm-hidden': ['hidden_show', 'hidden_hide'],
    };
    for (const [id, [on, off]] of Object.entries(pairs)) {
      $(id).addEventListener('change', async (e) => {
        await mcall('mac_do', { action: e.target.checked ? on : off, arg: null });
        refresh();
      });
    }
    $('m-vol').addEventListener('change', (e) => mcall('mac_do', { action: 'volume', arg: Number(e.target.value) }));
    $('m-vol').addEventListener('input', (e) => ($('m-vol-txt').textContent = e.target.value + ' %'));
    $('m-lock').addEventListener('click', () => mcall('mac_do', { action: 'lock', arg: null }));
    $('m-saver').addEventListener('click', () => mcall('mac_do', { action: 'screensaver', arg: null }));
    const keys = { 'm-sides': 'islaSides', 'm-fshide': 'islaFsHide', 'm-clip': 'clipHistory' };
    for (const [id, key] of Object.entries(keys)) {
      $(id).addEventListener('change', async (e) => {
        try {
          await saveConfig({ [key]: e.target.checked });
        } catch (_) {
          /* the notice is shown */
        }
        refresh();
      });
    }
    for (const b of document.querySelectorAll('#view-mac [data-pane]')) {
      b.addEventListener('click', () => mcall('mac_open_pref', { pane: b.dataset.pane }));
    }
    for (const b of document.querySelectorAll('.nav-btn')) {
      b.addEventListener('click', () => {
        stopTimer();
        chosen = b.dataset.view === 'mac';
        if (chosen) {
          refresh();
          startTimer();
        }
      });
    }
    document.addEventListener('visibilitychange', onVisibility);
    I18N.apply($('view-mac'));
  }

  // The platform comes with the window's state: looked for every 150 ms until it is known, and
  // only while the window is shown.
  let look = null;
  let known = false;
  function lookNow() {
    let platform = '';
    try {
      platform = typeof S === 'object' && S && S.ready ? S.platform : '';
    } catch (_) {
      platform = '';
    }
    if (!platform) return;
    known = true;
    keepLooking();
    if (platform === 'macos') setup();
  }
  function keepLooking() {
    if (known || document.hidden) {
      clearInterval(look);
      look = null;
      if (known) document.removeEventListener('visibilitychange', keepLooking);
    } else if (look === null) {
      look = setInterval(lookNow, 150);
    }
  }
  document.addEventListener('visibilitychange', keepLooking);
  keepLooking();
})();
