// The page interface: creates the global read-only object `window.tidemark` that every page of
// the program uses (see ui/README.md). Runs after the shell's start-up script and before the
// page's own scripts; does nothing outside the shell.
(function () {
  'use strict';
  const core = window.__tidemarkInternals;
  if (!core || window.tidemark) return;

  const readOnly = (obj, name, value) =>
    Object.defineProperty(obj, name, { value, writable: false, configurable: false, enumerable: true });

  const tidemark = {};
  const own = core.label;

  readOnly(tidemark, 'label', own);
  readOnly(tidemark, 'isShell', true);
  readOnly(tidemark, 'invoke', (cmd, args) => core.invoke(cmd, args));
  readOnly(tidemark, 'listen', (event, handler, options) =>
    core.listen(event, options && options.target != null ? options.target : null, handler));
  readOnly(tidemark, 'listenOwn', (event, handler) => core.listen(event, own, handler));
  readOnly(tidemark, 'fileSrc', (path) => core.fileSrc(path));
  readOnly(tidemark, 'sceneSrc', (path) => core.sceneSrc(path));

  // Native file drags over this window: four subscriptions behind one handler.
  readOnly(tidemark, 'onDragDrop', (handler) => {
    const kinds = [
      ['enter', core.events.dragEnter],
      ['over', core.events.dragOver],
      ['drop', core.events.dragDrop],
      ['leave', core.events.dragLeave],
    ];
    return Promise.all(
      kinds.map(([type, event]) =>
        core.listen(event, own, (record) => handler(core.dragRecord(type, record.payload)))),
    ).then((stops) => () => Promise.all(stops.map((stop) => stop())).then(() => undefined));
  });

  // Native video under the page, only in windows that have it (see ui/README.md).
  if (core.video) {
    const video = {};
    readOnly(video, 'open', (path, state, onEvent) => core.video(path, state, onEvent));
    readOnly(tidemark, 'video', Object.freeze(video));
  }

  const win = {};
  readOnly(win, 'label', own);
  readOnly(win, 'isMaximized', () => core.invoke('plugin:window|is_maximized', { label: own }));
  readOnly(win, 'minimize', () => core.invoke('plugin:window|minimize', { label: own }));
  readOnly(win, 'toggleMaximize', () => core.invoke('plugin:window|toggle_maximize', { label: own }));
  readOnly(win, 'close', () => core.invoke('plugin:window|close', { label: own }));
  readOnly(win, 'startDragging', () => core.invoke('plugin:window|start_dragging'));
  readOnly(win, 'onResized', (handler) =>
    core.listen(core.events.resized, own, (record) => handler(record.payload)));
  readOnly(tidemark, 'window', Object.freeze(win));

  Object.defineProperty(window, 'tidemark', {
    value: tidemark,
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
