// Fixtures for the page tests: a state snapshot like the back end's, and the default answers of
// the stand-in's command table.

export function defaultConfig() {
  return {
    assignments: {}, pauseOnBattery: true, sound: false, volume: 0.5, fit: 'cover', pausedAll: false,
    sceneFps: 30, favorites: [], rotateEnabled: false, rotateMinutes: 30, rotateShuffle: true,
    rotateFavorites: false, isla: true, islaStyle: 'auto', islaSides: true, islaFsHide: false,
    clipHistory: false, wallQuality: 'auto', autostart: false, taskbar: 'off', taskbarColor: '', dock: false,
    dockPinned: [], dockSeeded: false, dockSize: 52, dockMagnify: true, dockAutohide: 'smart',
    dockMacIcons: true, dockGlassIcons: false, dockPosition: 'bottom', dockMag: 1.8, dockTint: 'auto',
    hideTaskbar: false, desktopMacIcons: false, controlCenter: false, menuBar: false, glass: false,
    glassLevel: 0.5, widgets: [], weatherCity: '', widgetsSide: 'right', widgetLayout: [], widgetsGrid: true,
    lang: '',
  };
}

const BUILTINS = [
  ['sakura', 'Sakura al atardecer', 'linear-gradient(180deg,#1d2766 0%,#4b47a6 30%,#c46fa8 58%,#ff9e8a 80%,#ffd49a 100%)'],
  ['ciudad', 'Ciudad de noche', 'linear-gradient(180deg,#04061a 0%,#101848 45%,#33296b 80%,#6b3a78 100%)'],
  ['espada', 'La colina de la espada', 'linear-gradient(180deg,#2a6fd0 0%,#79bff0 45%,#dff3ff 60%,#56ad5d 70%,#3d9150 100%)'],
  ['aurora', 'Aurora boreal', 'linear-gradient(160deg,#04111f 0%,#0b3b4a 45%,#2fd3a0 70%,#7b5cff 100%)'],
  ['seda', 'Seda líquida', 'linear-gradient(135deg,#1a0b2e 0%,#5b2a86 40%,#ff6aa2 75%,#ffc48a 100%)'],
  ['estrellas', 'Viaje estelar', 'radial-gradient(circle at 50% 50%,#2b3a8a 0%,#0a0f2c 45%,#000 100%)'],
];

export function builtinItems() {
  return BUILTINS.map(([w, name, accent]) => ({
    id: 'builtin-' + w, name, kind: 'scene', src: 'scenes/' + w + '.html', thumb: null, builtin: true,
    added: 0, accent, size: 0,
  }));
}

export function item(id, name, kind, extra = {}) {
  return Object.assign(
    { id, name, kind, src: '/data/library/' + id + (kind === 'image' ? '.png' : kind === 'scene' ? '/index.html' : '.mp4'),
      thumb: null, builtin: false, added: 1700000000, accent: null, size: 48_000_000 },
    extra,
  );
}

export function monitor(index, primary, w = 2560, h = 1440) {
  return { index, name: 'Pantalla ' + (index + 1), x: index * w, y: 0, w, h, scale: 2.0, primary };
}

// Two displays, the built-in scenes and three imported items; the first display shows the ocean.
export function baseState(over = {}) {
  const config = Object.assign(defaultConfig(), { assignments: { 0: 'w0a1' } }, over.config || {});
  return {
    library: over.library || [
      ...builtinItems(),
      item('w0a1', 'Océano al amanecer', 'video', { thumb: '/data/library/thumbs/w0a1.jpg', added: 1700000300, size: 1_600_000_000 }),
      item('w0a2', 'Montaña', 'image', { thumb: '/data/library/w0a2.png', added: 1700000200, size: 3_200_000 }),
      item('w0a3', 'Lluvia en la ciudad', 'video', { added: 1700000100 }),
    ],
    config,
    monitors: over.monitors || [monitor(0, true), monitor(1, false, 1920, 1080)],
    statuses: over.statuses || [
      { playing: true, reason: 'visible', visible: 100 },
      { playing: false, reason: 'empty', visible: 100 },
    ],
    platform: over.platform || 'macos',
  };
}

// The stand-in's default command table; a test overrides what it needs.
export function defaultAnswers(state) {
  return {
    get_state: { value: state },
    get_lang: { value: 'es' },
    set_lang: { fn: '(a) => (["es","en","fr"].includes(a.lang) ? a.lang : "es")' },
    set_config: { echo: 'config' },
    update_last: { value: { current: '0.9.0', available: null, notes: null, error: null, checked: true, store: false } },
    update_check: { value: { current: '0.9.0', available: null, notes: null, error: null, checked: true, store: false } },
    update_install: { value: null },
    toggle_favorite: {
      fn: `(a, tm) => { const f = tm.state.config.favorites; const i = f.indexOf(a.id);
             if (i >= 0) f.splice(i, 1); else f.push(a.id); return f; }`,
    },
    native_thumb: {
      fn: `(a, tm) => { const it = tm.state.library.find((i) => i.id === a.id);
             return it ? { ...it, thumb: '/data/library/thumbs/' + a.id + '.jpg' } : Promise.reject('no existe'); }`,
    },
    save_thumb: { value: null },
    capture_scene: { value: null },
    set_wallpaper: { value: null },
    clear_wallpaper: { value: null },
    remove_item: { value: null },
    rotate_now: { value: null },
    taskbar_color: { value: null },
    toggle_pause: { fn: '(a, tm) => (tm.state.config.pausedAll = !tm.state.config.pausedAll)' },
    toggle_win_taskbar: { fn: '(a, tm) => (tm.state.config.hideTaskbar = !tm.state.config.hideTaskbar)' },
    app_quit: { value: null },
    pick_files: { value: [] },
    import_paths: { value: [] },
    convert_pick: { value: [] },
    isla_convert_files: { value: null },
    isla_alert: { value: null },
    optimize_videos: { value: 2 },
    taskbar_set: { fn: '(a, tm) => Object.assign({}, tm.state.config, { taskbar: a.mode })' },
    taskbar_settings: { value: null },
    widgets_edit: { value: null },
    dock_state: { value: { items: [] } },
    dock_icon: { error: 'sin icono' },
    dock_apps: { value: '[]' },
    dock_menu: { value: null },
    desktop_icons: { error: 'Solo en Windows' },
    spot_hotkey: { value: '' },
    spot_toggle: { value: null },
    mac_info: {
      value: { mac: true, hasNotch: false, notchW: 0, notchH: 0, music: 'ok', musicDetail: '', inApplications: true,
        fromDiskImage: false, bundle: '/Applications/Tidemark.app', macos: '14.5', arch: 'x86_64' },
    },
    mac_state: { value: { awake: false, dark: true, desktopIcons: true, hiddenFiles: false, volume: 40, muted: false } },
    mac_do: { value: null },
    mac_open_pref: { value: null },
    mac_install: { value: null },
    mac_clip_list: { value: [] },
    mac_clip_clear: { value: null },
    mac_clip_copy: { value: null },
  };
}
