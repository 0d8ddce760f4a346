// The updater part of the page interface: `tidemark.updater`. Every updater command is refused
// to every window; pages check for and install updates through the program's own commands.
// Needs the page interface script.
(function () {
  'use strict';
  const tm = window.tidemark;
  if (!tm || tm.updater) return;

  const updater = Object.freeze({
    check: (o) => tm.invoke('plugin:updater|check', o || {}),
    download: (o) => tm.invoke('plugin:updater|download', o || {}),
    install: (o) => tm.invoke('plugin:updater|install', o || {}),
    downloadAndInstall: (o) => tm.invoke('plugin:updater|download_and_install', o || {}),
  });
  Object.defineProperty(tm, 'updater', { value: updater, enumerable: true });
})();
