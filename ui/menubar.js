// The menu bar page: a logo menu, the front application's name, six menus that unfold while the
// pointer is over the bar, and a search button. Every entry is sent to the back end.
(() => {
  'use strict';

  const tm = window.tidemark;
  const tr = (t, v) => (window.I18N ? I18N.tr(t, v) : t);
  const body = document.body;
  const bar = document.getElementById('bar');
  const drop = document.getElementById('drop');
  const appTitle = document.getElementById('app');

  let app = { name: tr('Explorador'), explorer: true };
  let openMenu = null;
  let visible = false;
  let closeT = null;
  const call = (name, args) => Promise.resolve().then(() => tm.invoke(name, args));
  // A command the user pressed that fails says why in a message (the shell's own dialog).
  const say = (err) => window.alert(String(err));

  const MENUS = {
    logo: [['about', 'Acerca de este equipo'], '-', ['settings', 'Ajustes del sistema…'], ['store', 'Microsoft Store…'], '-',
      ['@forcequit', 'Forzar salida…'], ['tasks', 'Administrador de tareas'], '-', ['sleep', 'Suspender'], ['!restart', 'Reiniciar…'],
      ['!shutdown', 'Apagar…'], '-', ['lock', 'Bloquear pantalla', 'Win+L'], '-', ['tidemark', 'Ajustes de Tidemark…'],
      ['tbtoggle', 'Mostrar / ocultar barra de Windows'], ['quittidemark', 'Salir de Tidemark']],
    app: [['minimize', 'Ocultar {n}'], '-', ['quitapp', 'Salir de {n}', 'Alt+F4'], ['!forcequit', 'Forzar salida de {n}']],
    file: [['new', 'Nueva ventana', 'Ctrl+N'], ['newtab', 'Nueva pestaña', 'Ctrl+T'], ['open', 'Abrir…', 'Ctrl+O'], '-',
      ['save', 'Guardar', 'Ctrl+S'], ['saveas', 'Guardar como…', 'Ctrl+Mayús+S'], '-', ['print', 'Imprimir…', 'Ctrl+P'], '-',
      ['closetab', 'Cerrar pestaña', 'Ctrl+W'], ['closewin', 'Cerrar ventana']],
    edit: [['undo', 'Deshacer', 'Ctrl+Z'], ['redo', 'Rehacer', 'Ctrl+Y'], '-', ['cut', 'Cortar', 'Ctrl+X'], ['copy', 'Copiar', 'Ctrl+C'],
      ['paste', 'Pegar', 'Ctrl+V'], ['selectall', 'Seleccionar todo', 'Ctrl+A'], '-', ['find', 'Buscar…', 'Ctrl+F']],
    view: [['fullscreen', 'Pantalla completa', 'F11'], '-', ['zoomin', 'Acercar', 'Ctrl++'], ['zoomout', 'Alejar', 'Ctrl+−'],
      ['zoomreset', 'Tamaño real', 'Ctrl+0'], '-', ['reload', 'Recargar', 'F5']],
    go: [['f_docs', 'Documentos'], ['f_down', 'Descargas'], ['f_desk', 'Escritorio'], ['f_pics', 'Imágenes@carpeta'],
      ['f_music', 'Música'], ['f_videos', 'Vídeos'], '-', ['f_apps', 'Aplicaciones'], ['f_new', 'Este equipo'], ['f_trash', 'Papelera']],
    window: [['minimize', 'Minimizar'], ['maximize', 'Zoom'], '-', ['closewin', 'Cerrar ventana']],
    help: [['help', 'Ayuda de {n}', 'F1']],
  };

  const box = (el) => [el.offsetLeft, el.offsetTop, el.offsetWidth, el.offsetHeight];
  const reporter = window.PanelKit.createHitReporter((v) => call('menubar_hit', v));
  function report() {
    reporter.report({ bar: box(bar), drop: drop.classList.contains('on') ? box(drop) : null });
  }
  const later = (ms) => setTimeout(report, ms);
  window.PanelKit.watchArea({ report, forget: () => reporter.forget(), elements: [bar, drop] });

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function renderApp() {
    appTitle.textContent = app.name;
    document.querySelector('.m[data-menu="go"]').classList.toggle('hide', !app.explorer);
  }

  function drawEntries(menu) {
    drop.textContent = '';
    for (const entry of MENUS[menu] || []) {
      if (entry === '-') {
        drop.appendChild(el('div', 'sep'));
        continue;
      }
      const [action, text, keys] = entry;
      const row = el('div', 'e');
      row.dataset.action = action;
      row.dataset.text = text;
      row.appendChild(el('span', 'x', tr(text, { n: app.name })));
      row.appendChild(el('span', 'k', keys ? tr(keys) : ''));
      drop.appendChild(row);
    }
  }

  function drawForceQuit() {
    drop.textContent = '';
    const view = el('div', 'fq');
    view.appendChild(el('h3', '', tr('Forzar salida de una app')));
    view.appendChild(el('p', '', tr('Si una app no responde, ciérrala aquí. Lo que no hayas guardado se pierde.')));
    const list = el('div', 'list');
    view.appendChild(list);
    drop.appendChild(view);
    let failure = null;
    call('menubar_apps')
      .then((groups) => (Array.isArray(groups) ? groups : []), (err) => {
        failure = String(err);
        return [];
      })
      .then((groups) => {
        if (openMenu !== 'forcequit') return;
        // A list that cannot be read is not an empty one.
        if (failure !== null) list.appendChild(el('div', 'none', tr('No pude leer las apps abiertas: {e}', { e: failure })));
        else if (!groups.length) list.appendChild(el('div', 'none', tr('No hay apps abiertas.')));
        for (const g of groups) {
          const row = el('div', 'row');
          row.appendChild(el('span', '', String(g.name)));
          const b = el('button', '', tr('Forzar salida'));
          b.dataset.pids = JSON.stringify((Array.isArray(g.pids) ? g.pids : []).map(Number));
          row.appendChild(b);
          list.appendChild(row);
        }
        report();
      });
  }

  function openAt(menu) {
    const title = bar.querySelector('[data-menu="' + menu + '"]') || (menu === 'forcequit' ? bar.querySelector('[data-menu="logo"]') : null);
    if (!title) return;
    for (const t of bar.querySelectorAll('.t')) t.classList.remove('open');
    title.classList.add('open');
    openMenu = menu;
    if (menu === 'forcequit') drawForceQuit();
    else drawEntries(menu);
    drop.classList.add('on');
    drop.style.left = Math.max(4, bar.offsetLeft + title.offsetLeft) + 'px';
    drop.style.top = bar.offsetTop + title.offsetTop + title.offsetHeight + 6 + 'px';
    report();
  }

  function closeAll() {
    openMenu = null;
    drop.classList.remove('on');
    for (const t of bar.querySelectorAll('.t')) t.classList.remove('open');
    report();
  }

  bar.addEventListener('click', (e) => {
    if (e.target.closest('#search')) {
      closeAll();
      call('spot_toggle').catch(say);
      return;
    }
    const t = e.target.closest('.t[data-menu]');
    if (!t) return;
    if (openMenu === t.dataset.menu) closeAll();
    else openAt(t.dataset.menu);
  });
  bar.addEventListener('mouseover', (e) => {
    const t = e.target.closest('.t[data-menu]');
    if (t && openMenu && openMenu !== t.dataset.menu) openAt(t.dataset.menu);
  });

  drop.addEventListener('click', (e) => {
    const kill = e.target.closest('button[data-pids]');
    if (kill) {
      if (!kill.classList.contains('ask')) {
        kill.classList.add('ask');
        kill.textContent = tr('¿Seguro?');
        return;
      }
      call('menubar_kill', { pids: JSON.parse(kill.dataset.pids) })
        .catch(say)
        .then(() => {
          if (openMenu === 'forcequit') drawForceQuit();
        });
      return;
    }
    const row = e.target.closest('.e[data-action]');
    if (!row) return;
    let action = row.dataset.action;
    if (action.startsWith('@')) {
      openMenu = action.slice(1);
      if (openMenu === 'forcequit') drawForceQuit();
      else drawEntries(openMenu);
      report();
      return;
    }
    if (action.startsWith('!')) {
      if (!row.classList.contains('ask')) {
        row.classList.add('ask');
        row.querySelector('.x').textContent = tr('¿Seguro? Pulsa otra vez');
        return;
      }
      action = action.slice(1);
    }
    closeAll();
    call('menubar_do', { action }).catch(say);
  });

  tm.listen('menubar:hover', (ev) => {
    if (ev && ev.payload === true) {
      clearTimeout(closeT);
      closeT = null;
      body.classList.add('wide');
      later(30);
      later(200);
      later(560);
    } else {
      clearTimeout(closeT);
      closeT = setTimeout(() => {
        closeT = null;
        closeAll();
        body.classList.remove('wide');
        later(30);
        later(560);
      }, 450);
    }
  });
  tm.listen('menubar:visible', (ev) => {
    const v = !!(ev && ev.payload);
    if (v === visible) return;
    visible = v;
    body.classList.toggle('hidden', !v);
    if (!v) {
      closeAll();
      body.classList.remove('wide');
    }
    reporter.forget();
    later(320);
  });
  tm.listen('menubar:app', (ev) => {
    const p = ev && ev.payload;
    if (!p || typeof p !== 'object') return;
    app = { name: String(p.name || ''), explorer: !!p.explorer };
    renderApp();
    if (openMenu && openMenu !== 'forcequit') drawEntries(openMenu);
    later(30);
  });

  document.addEventListener('transitionend', report);
  renderApp();
  call('menubar_app').then(
    (a) => {
      if (a && typeof a === 'object') {
        app = { name: String(a.name || ''), explorer: !!a.explorer };
        renderApp();
        report();
      }
    },
    () => {},
  );
  report();
})();
