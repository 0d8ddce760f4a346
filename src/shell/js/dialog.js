// The dialog part of the page interface: `tidemark.dialog`. The pages use the alert and confirm
// replacements instead; this part is here for completeness. Needs the page interface script.
(function () {
  'use strict';
  const tm = window.tidemark;
  if (!tm || tm.dialog) return;

  const options = (o) => (o && typeof o === 'object' ? o : {});
  const message = (text, o, buttons) =>
    tm.invoke('plugin:dialog|message', {
      message: String(text),
      title: options(o).title,
      kind: options(o).kind,
      buttons: buttons || options(o).buttons,
      okLabel: options(o).okLabel,
      cancelLabel: options(o).cancelLabel,
    });

  const dialog = Object.freeze({
    message: (text, o) => message(text, o).then(() => undefined),
    ask: (text, o) => message(text, o, 'YesNo').then((a) => a === 'Yes'),
    confirm: (text, o) => message(text, o, 'OkCancel').then((a) => a === 'Ok'),
    open: (o) => tm.invoke('plugin:dialog|open', { options: options(o) }),
    save: (o) => tm.invoke('plugin:dialog|save', { options: options(o) }),
  });
  Object.defineProperty(tm, 'dialog', { value: dialog, enumerable: true });
})();
