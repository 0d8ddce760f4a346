// The guided tour with Pim, and the short lessons that each teach one task. Nothing here runs
// while the tour is closed; the overlay is built when it opens and removed when it ends.
(function () {
  'use strict';

  const DONE_KEY = 'tm_tour_done_v1';
  const reduced = !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);

  // key -> [English, Spanish, French]
  const T = {
    tr_next: ['Next', 'Siguiente', 'Suivant'],
    tr_back: ['Back', 'Atrás', 'Retour'],
    tr_skip: ['Skip the tour', 'Saltar la guía', 'Passer le guide'],
    tr_done: ["Let's go!", '¡Vamos!', "C'est parti !"],
    lm_close: ['Close', 'Cerrar', 'Fermer'],
    lm_more: ['Other lessons', 'Otras lecciones', 'Autres leçons'],
    lm_got: ['Got it!', '¡Entendido!', 'Compris !'],
    lm_try: ['Try it now', 'Probar ahora', 'Essayer'],
    lm_tour: ['The full tour (1 minute)', 'La guía completa (1 minuto)', 'Le guide complet (1 minute)'],
    ln_convert: ['Convert a file', 'Convertir un archivo', 'Convertir un fichier'],
    ln_wall: ['Put on a wallpaper', 'Poner un fondo', 'Mettre un fond'],
    ln_screens: ['A different wallpaper per screen', 'Un fondo distinto en cada pantalla', 'Un fond différent par écran'],
    ln_dock: ['Turn on the Dock', 'Activar el Dock', 'Activer le Dock'],
    ln_spot: ['Search with {key}', 'Buscar con {key}', 'Chercher avec {key}'],

    tr_1: ["Hi! I'm Pim. Shall I show you around Tidemark? It takes one minute.", '¡Hola! Soy Pim. ¿Te enseño Tidemark? Es solo un minuto.', "Salut ! Moi, c'est Pim. Je vous fais visiter Tidemark ? Ça prend une minute."],
    tr_2: ["This is the menu: Library, Displays, Island and Settings. Everything's one click away.", 'Este es el menú: Biblioteca, Pantallas, Isla y Ajustes. Todo está a un clic.', 'Voici le menu : Bibliothèque, Écrans, Île et Réglages. Tout est à un clic.'],
    tr_3: ["These are your wallpapers. Click one and it's on at once. Hover over a video to see it move; the arrows open it full screen. Wallpapers only move while you can see them.", 'Estos son tus fondos. Haz clic en uno y se pone al instante. Pasa el ratón por un video para verlo moverse; las flechas lo abren a pantalla completa. Solo se mueven cuando se ven.', "Voici vos fonds. Cliquez sur l'un d'eux, il s'applique aussitôt. Survolez une vidéo pour la voir bouger ; les flèches l'ouvrent en plein écran. Ils ne s'animent que lorsqu'ils sont visibles."],
    tr_4: ['Add your own videos (MP4, WebM), pictures or scenes here. Each one gets its own preview.', 'Aquí añades tus propios videos (MP4, WebM), imágenes o escenas. Cada uno con su vista previa.', 'Ajoutez ici vos propres vidéos (MP4, WebM), images ou scènes. Chacune a son aperçu.'],
    tr_5: ['Got more than one display? Each one can have a different wallpaper.', '¿Tienes varias pantallas? Cada una puede llevar un fondo distinto.', "Plusieurs écrans ? Chacun peut avoir un fond différent."],
    tr_6: ['The Island: your music with its cover, timers, alerts, and a wheel that converts the files you drop on it. Hover over it to open it.', 'La Isla: tu música con carátula, temporizadores, avisos y una rueda que convierte los archivos que sueltas encima. Pasa el ratón por ella para abrirla.', "L'Île : votre musique avec sa pochette, des minuteurs, des alertes et une roue qui convertit les fichiers que vous y déposez. Survolez-la pour l'ouvrir."],
    tr_7: ['Here live the Dock, the menu bar, the Control Center and the widgets. All optional.', 'Aquí viven el Dock, la barra de menús, el Centro de control y los widgets. Todo opcional.', 'Ici vivent le Dock, la barre des menus, le Centre de contrôle et les widgets. Tout est facultatif.'],
    tr_8: ['{key} opens the search from anywhere. Down here: the live status, the pause button and the way out.', '{key} abre el buscador desde donde estés. Aquí abajo: el estado, la pausa y la salida.', "{key} ouvre la recherche où que vous soyez. Ici en bas : l'état, la pause et la sortie."],
    tr_9: ['Settings has everything else, and you can replay this tour from there any time. Enjoy!', 'En Ajustes está todo lo demás, y desde ahí puedes repetir esta guía cuando quieras. ¡A disfrutar!', "Les Réglages contiennent tout le reste, et vous pouvez y relancer ce guide quand vous voulez. Profitez-en !"],
    lm_title: ['What would you like to learn?', '¿Qué quieres aprender?', 'Que voulez-vous apprendre ?'],

    lc_1: ['You can turn a photo, a video or a sound into another format, right on your computer.', 'Puedes convertir una foto, un video o un sonido a otro formato, sin salir de tu ordenador.', 'Vous pouvez convertir une photo, une vidéo ou un son dans un autre format, directement sur votre ordinateur.'],
    lc_2: ['First, the Island has to be on: this switch.', 'Primero, la Isla tiene que estar encendida: este interruptor.', "D'abord, l'Île doit être allumée : cet interrupteur."],
    lc_3: ['Drag the file onto the Island at the top of the screen and pick the format on its wheel.', 'Arrastra el archivo encima de la Isla, arriba de la pantalla, y elige el formato en su rueda.', "Faites glisser le fichier sur l'Île, en haut de l'écran, et choisissez le format sur sa roue."],
    lc_4: ['Rather choose it? This button opens the file chooser.', '¿Prefieres elegirlo? Este botón abre el selector de archivos.', 'Vous préférez le choisir ? Ce bouton ouvre le sélecteur de fichiers.'],
    lc_5: ['The new file is saved right next to the original. Done!', 'El archivo nuevo se guarda al lado del original. ¡Listo!', "Le nouveau fichier est enregistré juste à côté de l'original. C'est fait !"],
    lw_1: ["Putting on a wallpaper takes one click: pick one and it's on at once.", 'Poner un fondo es un clic: eliges uno y se pone al instante.', "Mettre un fond, c'est un clic : choisissez-en un, il s'applique aussitôt."],
    lw_2: ['These are your wallpapers. Click one to put it on.', 'Estos son tus fondos. Haz clic en uno para ponerlo.', "Voici vos fonds. Cliquez sur l'un d'eux pour le mettre."],
    lw_3: ['Import adds videos or pictures, Scene adds a folder with an HTML scene. You can also drag them onto this window.', 'Importar añade videos o imágenes; Escena, una carpeta con una escena HTML. También puedes arrastrarlos a esta ventana.', 'Importer ajoute des vidéos ou des images, Scène un dossier avec une scène HTML. Vous pouvez aussi les glisser sur cette fenêtre.'],
    lw_4: ['Mark favorites with the heart and use these filters to find them fast.', 'Marca favoritos con el corazón y usa estos filtros para encontrarlos rápido.', "Marquez vos favoris d'un cœur et utilisez ces filtres pour les retrouver vite."],
    ls_1: ['Each display can have its own wallpaper.', 'Cada pantalla puede tener su propio fondo.', 'Chaque écran peut avoir son propre fond.'],
    ls_2: ['First choose here which display it goes on…', 'Primero elige aquí en qué pantalla va…', "Choisissez d'abord ici sur quel écran le mettre…"],
    ls_3: ['…then click the wallpaper.', '…y luego haz clic en el fondo.', '…puis cliquez sur le fond.'],
    ls_4: ['Displays shows what each one has, and lets you remove it.', 'En Pantallas ves qué tiene cada una y puedes quitarlo.', "Dans Écrans, vous voyez ce que chacun affiche et pouvez l'enlever."],
    ld_1: ["The Dock is an app bar like the Mac's.", 'El Dock es una barra de apps como la del Mac.', "Le Dock est une barre d'apps comme sur Mac."],
    ld_2: ['Turn it on with this switch.', 'Enciéndelo con este interruptor.', 'Allumez-le avec cet interrupteur.'],
    ld_3: ["Type an app's name here to add it; the × takes it off again.", 'Escribe aquí el nombre de una app para añadirla; la × la quita.', "Tapez ici le nom d'une app pour l'ajouter ; le × la retire."],
    ld_4: ['And here you choose when it hides.', 'Y aquí eliges cuándo se esconde.', 'Et ici, vous choisissez quand il se cache.'],
    lq_1: ['The search finds anything without touching the mouse.', 'El buscador encuentra lo que sea sin tocar el ratón.', "La recherche trouve n'importe quoi sans toucher la souris."],
    lq_2: ['Press {key} at any time.', 'Pulsa {key} cuando quieras.', 'Appuyez sur {key} à tout moment.'],
    lq_3: ['Type apps, files, sums like 25*4, or anything to search the web. Enter opens, Esc closes.', 'Escribe apps, archivos, cuentas como 25*4 o lo que quieras buscar en la web. Intro abre, Esc cierra.', 'Tapez des apps, des fichiers, des calculs comme 25*4 ou une recherche web. Entrée ouvre, Échap ferme.'],
    lq_4: ['You can also open it with the magnifier in the menu bar.', 'También lo abres con la lupa de la barra de menús.', "Vous pouvez aussi l'ouvrir avec la loupe de la barre des menus."],
  };

  let keyName = 'Alt+Espacio';

  function langIndex() {
    const l = window.I18N ? window.I18N.lang : '';
    return l === 'en' ? 0 : l === 'fr' ? 2 : 1;
  }
  function shownKey() {
    const l = langIndex();
    return l === 0 ? keyName.replace(/Espacio/g, 'Space') : l === 2 ? keyName.replace(/Espacio/g, 'Espace') : keyName;
  }
  function text(key) {
    const row = T[key];
    const s = row ? row[langIndex()] : key;
    return s.replace(/\{key\}/g, shownKey());
  }

  function platform() {
    try {
      return typeof S === 'object' && S ? S.platform : '';
    } catch (_) {
      return '';
    }
  }

  // ---------------------------------------------------------------- lists of steps

  function tourSteps() {
    const steps = [
      { key: 'tr_1', view: 'library' },
      { key: 'tr_2', sel: '.nav', view: 'library' },
      { key: 'tr_3', sel: '#grid', view: 'library' },
      { key: 'tr_4', sel: '#view-library .top-actions', view: 'library' },
      { key: 'tr_5', sel: '#view-screens', view: 'screens' },
      { key: 'tr_6', sel: '.nav-btn[data-view="isla"]', view: 'isla' },
    ];
    if (platform() === 'windows') steps.push({ key: 'tr_7', sel: '.nav-btn[data-view="dock"]', view: 'dock' });
    steps.push({ key: 'tr_8', sel: '.side-foot', view: 'library' }, { key: 'tr_9', sel: '.nav-btn[data-view="settings"]', view: 'settings' });
    return steps;
  }

  const LESSONS = {
    convert: {
      icon: 'sparkles',
      steps: [
        { key: 'lc_1', view: 'isla' },
        { key: 'lc_2', sel: '#view-isla .big-switch', view: 'isla' },
        { key: 'lc_3', sel: '.nav-btn[data-view="isla"]', view: 'isla', pic: 'isla' },
        { key: 'lc_4', sel: '#conv-pick', view: 'isla', try: () => document.getElementById('conv-pick') && document.getElementById('conv-pick').click() },
        { key: 'lc_5', view: 'isla', pic: 'ring' },
      ],
    },
    wall: {
      icon: 'image',
      steps: [
        { key: 'lw_1', view: 'library' },
        { key: 'lw_2', sel: '#grid', view: 'library' },
        { key: 'lw_3', sel: '#view-library .top-actions', view: 'library' },
        { key: 'lw_4', sel: '#filters', view: 'library' },
      ],
    },
    screens: {
      icon: 'monitor',
      steps: [
        { key: 'ls_1', view: 'library' },
        { key: 'ls_2', sel: '#target', view: 'library' },
        { key: 'ls_3', sel: '#grid', view: 'library' },
        { key: 'ls_4', sel: '#screens', view: 'screens' },
      ],
    },
    dock: {
      icon: 'dock',
      winOnly: true,
      steps: [
        { key: 'ld_1', view: 'dock' },
        { key: 'ld_2', sel: '#view-dock .big-switch', view: 'dock' },
        { key: 'ld_3', sel: '#dock-search', view: 'dock' },
        { key: 'ld_4', sel: '#s-dockhide', view: 'dock' },
      ],
    },
    spot: {
      icon: 'search',
      winOnly: true,
      steps: [
        { key: 'lq_1' },
        { key: 'lq_2', pic: 'keys' },
        { key: 'lq_3', try: () => typeof call === 'function' && call('spot_toggle').catch(() => {}) },
        { key: 'lq_4' },
      ],
    },
  };

  // ---------------------------------------------------------------- drawings

  const PIM =
    '<svg class="pim-svg" viewBox="0 0 200 260" xmlns="http://www.w3.org/2000/svg" aria-hidden="true">' +
    '<defs><linearGradient id="pimHood" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#8f7dff"/><stop offset="1" stop-color="#5a45e0"/></linearGradient>' +
    '<linearGradient id="pimFace" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#ffe3cf"/><stop offset="1" stop-color="#f6c8a8"/></linearGradient></defs>' +
    '<ellipse class="pim-shadow" cx="100" cy="246" rx="52" ry="9" fill="rgba(0,0,0,.28)"/>' +
    '<g class="pim-body">' +
    '<path d="M62 150 Q60 120 100 116 Q140 120 138 150 L146 226 Q146 236 134 236 L66 236 Q54 236 54 226 Z" fill="url(#pimHood)"/>' +
    '<path d="M86 176 h28 v22 q0 6 -6 6 h-16 q-6 0 -6 -6 z" fill="rgba(255,255,255,.16)"/>' +
    '<rect x="72" y="230" width="22" height="12" rx="6" fill="#2b2350"/><rect x="106" y="230" width="22" height="12" rx="6" fill="#2b2350"/>' +
    '<g class="pim-arm-l"><path d="M64 150 Q44 170 48 198" stroke="#6a56ee" stroke-width="16" stroke-linecap="round" fill="none"/><circle cx="48" cy="200" r="9" fill="url(#pimFace)"/></g>' +
    '<g class="pim-arm-r"><path d="M136 150 Q156 170 152 198" stroke="#6a56ee" stroke-width="16" stroke-linecap="round" fill="none"/><circle cx="152" cy="200" r="9" fill="url(#pimFace)"/></g>' +
    '</g>' +
    '<g class="pim-head">' +
    '<path d="M44 84 Q44 26 100 24 Q156 26 156 84 Q156 132 100 134 Q44 132 44 84 Z" fill="url(#pimHood)"/>' +
    '<path d="M92 26 Q100 8 112 14" stroke="#8f7dff" stroke-width="6" stroke-linecap="round" fill="none"/>' +
    '<ellipse cx="100" cy="88" rx="42" ry="38" fill="url(#pimFace)"/>' +
    '<ellipse cx="72" cy="100" rx="8" ry="5" fill="#ff9bb0" opacity=".55"/><ellipse cx="128" cy="100" rx="8" ry="5" fill="#ff9bb0" opacity=".55"/>' +
    '<g class="pim-eyes"><ellipse class="pim-eye" cx="84" cy="86" rx="6" ry="8" fill="#1d1a33"/><ellipse class="pim-eye" cx="116" cy="86" rx="6" ry="8" fill="#1d1a33"/>' +
    '<circle cx="86" cy="83" r="2" fill="#fff"/><circle cx="118" cy="83" r="2" fill="#fff"/></g>' +
    '<g class="pim-lids" opacity="0"><path d="M77 86 q7 5 14 0" stroke="#1d1a33" stroke-width="3" stroke-linecap="round" fill="none"/><path d="M109 86 q7 5 14 0" stroke="#1d1a33" stroke-width="3" stroke-linecap="round" fill="none"/></g>' +
    '<path class="pim-mouth" d="M90 106 Q100 115 110 106" stroke="#8a3d4f" stroke-width="3.5" stroke-linecap="round" fill="#c9546d"/>' +
    '</g></svg>';

  function picture(kind) {
    const box = document.createElement('div');
    box.className = 'tour-art tour-art-' + kind;
    if (kind === 'isla') {
      box.innerHTML =
        '<div class="ta-pill"><span class="ta-art"></span><span class="ta-eq"><i></i><i></i><i></i></span></div>' +
        '<div class="ta-tabs"><span class="on"></span><span></span><span></span></div>';
    } else if (kind === 'ring') {
      const ring = document.createElement('div');
      ring.className = 'ta-ring';
      const file = document.createElement('span');
      file.className = 'ta-file';
      ring.appendChild(file);
      const fmts = ['JPG', 'PNG', 'WEBP', 'MP4', 'MP3', 'GIF'];
      fmts.forEach((f, i) => {
        const s = document.createElement('span');
        s.className = 'ta-fmt';
        s.textContent = f;
        const a = (i / fmts.length) * Math.PI * 2 - Math.PI / 2;
        s.style.left = 50 + Math.cos(a) * 40 + '%';
        s.style.top = 50 + Math.sin(a) * 40 + '%';
        ring.appendChild(s);
      });
      box.appendChild(ring);
    } else if (kind === 'keys') {
      shownKey()
        .split('+')
        .forEach((k, i) => {
          if (i) box.appendChild(Object.assign(document.createElement('span'), { className: 'ta-plus', textContent: '+' }));
          box.appendChild(Object.assign(document.createElement('kbd'), { className: 'ta-key', textContent: k }));
        });
    }
    return box;
  }

  function useIcon(name) {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('class', 'ic');
    const use = document.createElementNS(ns, 'use');
    use.setAttribute('href', '#i-' + name);
    svg.appendChild(use);
    return svg;
  }

  // ---------------------------------------------------------------- overlay

  let ov = null;
  let parts = {};
  let list = [];
  let idx = 0;
  let mode = null; // 'tour' or 'learn'
  let showGen = 0;
  let typeGen = 0;
  let placed = null;

  const wait = (ms) => new Promise((r) => setTimeout(r, ms));

  // ---------------------------------------------------------------- Pim's idle motion

  // Pim bobs 5 px up and down every 2.6 s (easing in and out) and blinks every 4.2 s. The motion is
  // drawn by one timer that wakes only when the drawing changes: when the bob reaches the next
  // device pixel or the eyes close or open, a few times a second, where an animation would
  // redraw on every frame of the display. Nothing runs while the page is hidden.
  const BOB_MS = 2600;
  const BOB_PX = 5;
  const BLINK_MS = 4200;
  const BLINK_SHUT = [0.955, 0.995]; // the part of the blink's period the eyes are closed
  let bobSteps = null; // [{ at: ms into the period, y: px }], each where the drawn offset changes
  let motion = null; // { timer, t0, y, shut }

  function easeInOut(u) {
    // cubic-bezier(.42, 0, .58, 1): find the curve's parameter for time u, then its value.
    const bx = (s) => 3 * 0.42 * s * (1 - s) * (1 - s) + 3 * 0.58 * s * s * (1 - s) + s * s * s;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 30; i++) {
      const mid = (lo + hi) / 2;
      if (bx(mid) < u) lo = mid;
      else hi = mid;
    }
    const s = (lo + hi) / 2;
    return 3 * s * s * (1 - s) + s * s * s;
  }
  function bobAt(ms) {
    const p = ms / BOB_MS;
    return -BOB_PX * (p < 0.5 ? easeInOut(p * 2) : 1 - easeInOut(p * 2 - 1));
  }
  function makeBobSteps() {
    const px = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
    const snap = (y) => Math.round(y * px) / px || 0;
    const steps = [{ at: 0, y: 0 }];
    for (let ms = 1; ms < BOB_MS; ms++) {
      const y = snap(bobAt(ms));
      if (y !== steps[steps.length - 1].y) steps.push({ at: ms, y });
    }
    return steps;
  }

  function moveOnce(m) {
    if (m.stopped) return;
    const t = performance.now() - m.t0;
    const inBob = t % BOB_MS;
    let i = bobSteps.length - 1;
    while (bobSteps[i].at > inBob) i--;
    const y = bobSteps[i].y;
    const nextBob = (i + 1 < bobSteps.length ? bobSteps[i + 1].at : BOB_MS) - inBob;
    const inBlink = (t % BLINK_MS) / BLINK_MS;
    const shut = inBlink >= BLINK_SHUT[0] && inBlink < BLINK_SHUT[1];
    const nextBlink =
      (inBlink < BLINK_SHUT[0] ? BLINK_SHUT[0] : inBlink < BLINK_SHUT[1] ? BLINK_SHUT[1] : 1 + BLINK_SHUT[0]) * BLINK_MS - (t % BLINK_MS);
    if (y !== m.y) {
      m.y = y;
      m.svg.style.transform = y ? 'translateY(' + y + 'px)' : '';
    }
    if (shut !== m.shut) {
      m.shut = shut;
      m.lids.setAttribute('opacity', shut ? '1' : '0');
      m.eyes.setAttribute('opacity', shut ? '0' : '1');
    }
    m.timer = setTimeout(() => moveOnce(m), Math.max(1, Math.ceil(Math.min(nextBob, nextBlink))));
  }
  function startMotion() {
    if (reduced || motion || !ov || document.hidden) return;
    if (!bobSteps) bobSteps = makeBobSteps();
    motion = { svg: parts.svg, lids: parts.lids, eyes: parts.eyes, t0: performance.now(), y: 0, shut: false, timer: null, stopped: false };
    moveOnce(motion);
  }
  // Stops the motion of the current overlay, at once or once it has faded out.
  function stopMotion(after) {
    const m = motion;
    motion = null;
    if (!m) return;
    const stop = () => {
      m.stopped = true;
      clearTimeout(m.timer);
    };
    if (after) setTimeout(stop, after);
    else stop();
  }
  function onVisibility() {
    if (document.hidden) stopMotion();
    else startMotion();
  }

  function build() {
    ov = document.createElement('div');
    ov.className = 'tour';
    ov.setAttribute('role', 'dialog');
    ov.setAttribute('aria-modal', 'true');
    ov.innerHTML =
      '<div class="tour-dim"></div><div class="tour-spot"></div>' +
      '<div class="tour-portal a"></div><div class="tour-portal b"></div>' +
      '<div class="tour-pim">' + PIM + '</div>' +
      '<div class="tour-bubble"><div class="tour-text"></div><div class="tour-pic"></div><div class="tour-menu"></div>' +
      '<div class="tour-foot"><div class="tour-dots"></div><div class="tour-btns">' +
      '<button type="button" class="tour-skip"></button><button type="button" class="tour-more"></button>' +
      '<button type="button" class="tour-try"></button><button type="button" class="tour-back"></button>' +
      '<button type="button" class="tour-next"></button></div></div></div>';
    const q = (c) => ov.querySelector('.' + c);
    parts = {
      spot: q('tour-spot'),
      a: ov.querySelector('.tour-portal.a'),
      b: ov.querySelector('.tour-portal.b'),
      pim: q('tour-pim'),
      svg: ov.querySelector('.pim-svg'),
      lids: ov.querySelector('.pim-lids'),
      eyes: ov.querySelector('.pim-eyes'),
      bubble: q('tour-bubble'),
      text: q('tour-text'),
      pic: q('tour-pic'),
      menu: q('tour-menu'),
      dots: q('tour-dots'),
      skip: q('tour-skip'),
      more: q('tour-more'),
      tryb: q('tour-try'),
      back: q('tour-back'),
      next: q('tour-next'),
    };
    parts.next.addEventListener('click', next);
    parts.back.addEventListener('click', back);
    parts.skip.addEventListener('click', finish);
    parts.more.addEventListener('click', () => menu());
    parts.tryb.addEventListener('click', tryNow);
    document.addEventListener('keydown', onKey);
    window.addEventListener('resize', onResize);
    document.addEventListener('visibilitychange', onVisibility);
    document.body.appendChild(ov);
    startMotion();
  }

  function onKey(e) {
    if (!ov) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      finish();
    } else if (e.key === 'ArrowRight') {
      e.preventDefault();
      next();
    } else if (e.key === 'ArrowLeft') {
      e.preventDefault();
      back();
    }
  }
  function onResize() {
    if (ov) place();
  }

  function current() {
    return list[idx] || {};
  }
  function next() {
    if (!ov || current().menu) return;
    if (idx + 1 < list.length) show(idx + 1, false);
    else finish();
  }
  function back() {
    if (ov && idx > 0 && !current().menu) show(idx - 1, false);
  }
  function tryNow() {
    const act = current().try;
    finish();
    if (typeof act !== 'function') return;
    const run = () => {
      try {
        act();
      } catch (_) {
        /* ignored */
      }
    };
    if (reduced) run();
    else setTimeout(run, 400);
  }

  function rectOf(step) {
    if (!step.sel) return null;
    const el = document.querySelector(step.sel);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 ? r : null;
  }

  function place() {
    if (!ov) return null;
    const W = window.innerWidth;
    const H = window.innerHeight;
    const r = rectOf(current());
    const mw = Math.min(170, 0.16 * W);
    const mh = 1.3 * mw;
    let mx, my;
    const spot = parts.spot.style;
    if (r) {
      spot.left = r.left - 6 + 'px';
      spot.top = r.top - 6 + 'px';
      spot.width = r.width + 12 + 'px';
      spot.height = r.height + 12 + 'px';
      parts.spot.classList.add('shown');
      mx = r.right + 24 + mw < W ? r.right + 24 : Math.max(12, r.left - mw - 24);
      if (r.width > W / 2) mx = Math.min(W - mw - 24, r.left + 0.6 * r.width);
      my = Math.min(H - mh - 20, Math.max(60, r.top + Math.min(r.height, 360) / 2 - mh / 2));
    } else {
      spot.left = W / 2 + 'px';
      spot.top = H / 2 + 'px';
      spot.width = '0px';
      spot.height = '0px';
      parts.spot.classList.remove('shown');
      mx = W / 2 - mw - 40;
      my = H / 2 - mh / 2;
    }
    Object.assign(parts.pim.style, { left: mx + 'px', top: my + 'px', width: mw + 'px', height: mh + 'px' });

    const bw = Math.min(380, W - 40);
    parts.bubble.style.width = bw + 'px';
    const bh = Math.max(200, parts.bubble.offsetHeight);
    let bx = mx + mw + 14;
    let by = my + 10;
    if (bx + bw > W - 16) bx = Math.max(16, mx - bw - 14);
    if (by + bh + 20 > H) by = H - bh - 20;
    if (r && bx < r.right && bx + bw > r.left && by < r.bottom && by + bh > r.top) {
      by = r.bottom + bh + 20 < H ? r.bottom + 18 : Math.max(50, r.top - bh - 18);
    }
    parts.bubble.style.left = bx + 'px';
    parts.bubble.style.top = Math.max(50, by) + 'px';
    parts.bubble.classList.toggle('left', bx < mx);
    placed = { x: mx + mw / 2, y: my + mh - 6 };
    return placed;
  }

  function portal(p, at, open) {
    if (open && at) {
      p.style.left = at.x + 'px';
      p.style.top = at.y + 'px';
    }
    clearTimeout(p.shutTimer);
    if (!open && p.classList.contains('open')) {
      // The ring keeps turning while the portal fades out (.25 s), then stops.
      p.classList.add('shutting');
      p.shutTimer = setTimeout(() => p.classList.remove('shutting'), 300);
    } else if (open) {
      p.classList.remove('shutting');
    }
    p.classList.toggle('open', !!open);
  }

  function type(s) {
    const my = ++typeGen;
    const out = parts.text;
    if (reduced) {
      out.textContent = s;
      return;
    }
    let n = 0;
    parts.pim.classList.add('talk');
    const tick = () => {
      if (my !== typeGen || !ov) return;
      n = Math.min(s.length, n + 2);
      out.textContent = s.slice(0, n);
      if (n < s.length) setTimeout(tick, 16);
      else parts.pim.classList.remove('talk');
    };
    tick();
  }

  function fill(step) {
    const last = idx === list.length - 1;
    const isMenu = !!step.menu;
    parts.pic.replaceChildren();
    if (step.pic) parts.pic.appendChild(picture(step.pic));
    parts.menu.replaceChildren();
    if (isMenu) {
      const ids = Object.keys(LESSONS).filter((id) => !LESSONS[id].winOnly || platform() === 'windows');
      ids.forEach((id, i) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'tour-lesson';
        b.style.animationDelay = i * 60 + 'ms';
        b.dataset.lesson = id;
        b.append(useIcon(LESSONS[id].icon), Object.assign(document.createElement('span'), { textContent: text('ln_' + id) }));
        b.addEventListener('click', () => learn(id));
        parts.menu.appendChild(b);
      });
      const full = document.createElement('button');
      full.type = 'button';
      full.className = 'tour-lesson tour-full';
      full.style.animationDelay = ids.length * 60 + 'ms';
      full.append(useIcon('play'), Object.assign(document.createElement('span'), { textContent: text('lm_tour') }));
      full.addEventListener('click', () => start());
      parts.menu.appendChild(full);
    }
    parts.dots.replaceChildren();
    if (!isMenu) {
      for (let i = 0; i < list.length; i++) {
        const d = document.createElement('i');
        if (i === idx) d.className = 'on';
        parts.dots.appendChild(d);
      }
    }
    parts.back.hidden = idx === 0 || isMenu;
    parts.next.hidden = isMenu;
    parts.next.textContent = mode === 'learn' && last ? text('lm_got') : mode === 'tour' && last ? text('tr_done') : text('tr_next');
    parts.back.textContent = text('tr_back');
    parts.skip.textContent = mode === 'learn' || isMenu ? text('lm_close') : text('tr_skip');
    parts.more.textContent = text('lm_more');
    parts.more.hidden = !(mode === 'learn' && !isMenu && last);
    parts.tryb.textContent = text('lm_try');
    parts.tryb.hidden = typeof step.try !== 'function';
    parts.pim.classList.toggle('wave', idx === 0 || last);
    if (isMenu || step.pic) place();
  }

  async function show(i, first) {
    const my = ++showGen;
    if (!ov) {
      build();
      first = true;
    }
    if (!first && !reduced) {
      portal(parts.a, placed, true);
      ov.classList.add('diving');
      await wait(520);
      if (!ov || my !== showGen) return;
    }
    idx = Math.max(0, Math.min(i, list.length - 1));
    const step = current();
    if (step.view && typeof goView === 'function') {
      try {
        goView(step.view);
      } catch (_) {
        /* a view that cannot open leaves the step where it is */
      }
    }
    await wait(first ? 450 : 380);
    if (!ov || my !== showGen) return;
    if (step.sel) {
      const el = document.querySelector(step.sel);
      const r = el && el.getBoundingClientRect();
      if (r && r.width > 0 && r.height > 0 && (r.top < 40 || r.bottom > window.innerHeight - 40)) {
        el.scrollIntoView({ block: 'center' });
        await wait(60);
        if (!ov || my !== showGen) return;
      }
    }
    ov.classList.remove('diving');
    portal(parts.a, null, false);
    const foot = place();
    if (!reduced) {
      portal(parts.b, foot, true);
      ov.classList.add('rising');
      setTimeout(() => {
        if (!ov) return;
        ov.classList.remove('rising');
        setTimeout(() => ov && portal(parts.b, null, false), 260);
      }, 560);
    }
    fill(step);
    type(text(step.key));
  }

  function openList(steps, newMode) {
    list = steps;
    mode = newMode;
    return show(0, !ov);
  }

  function finish() {
    if (!ov) return;
    if (mode === 'tour') {
      try {
        localStorage.setItem(DONE_KEY, '1');
      } catch (_) {
        /* ignored */
      }
    }
    const wasTour = mode === 'tour';
    document.removeEventListener('keydown', onKey);
    window.removeEventListener('resize', onResize);
    document.removeEventListener('visibilitychange', onVisibility);
    stopMotion(reduced ? 0 : 380);
    const node = ov;
    ov = null;
    showGen++;
    typeGen++;
    node.classList.add('bye');
    if (reduced) node.remove();
    else setTimeout(() => node.remove(), 380);
    if (wasTour && typeof goView === 'function') {
      try {
        goView('library');
      } catch (_) {
        /* ignored */
      }
    }
  }

  async function refreshKey() {
    try {
      const k = typeof invoke === 'function' ? await invoke('spot_hotkey') : '';
      if (typeof k === 'string' && k.trim()) keyName = k.trim();
    } catch (_) {
      /* keep the default name */
    }
  }

  function start() {
    return openList(tourSteps(), 'tour');
  }
  async function menu() {
    await refreshKey();
    return openList([{ key: 'lm_title', sel: '#learn-btn', menu: true }], 'learn');
  }
  async function learn(id) {
    if (!Object.prototype.hasOwnProperty.call(LESSONS, id)) return;
    await refreshKey();
    return openList(LESSONS[id].steps.slice(), 'learn');
  }
  // The language changed: the open step shows its texts in the new language at once.
  function relang() {
    if (!ov) return;
    const step = current();
    fill(step);
    typeGen++; // a step still being typed stops; its whole text comes in the new language
    parts.pim.classList.remove('talk');
    parts.text.textContent = text(step.key);
    place();
  }
  function maybeFirstRun() {
    let done = false;
    try {
      done = localStorage.getItem(DONE_KEY) === '1';
    } catch (_) {
      done = false;
    }
    // A tour or lesson the user opened meanwhile is left as it is.
    if (!done) setTimeout(() => ov || start(), 1600);
  }

  window.Tour = { start, menu, learn, maybeFirstRun, relang };
})();
