// Draws one built-in scene in a window that is never on screen and hands its picture back: the
// scene runs for 1.6 s, then its first canvas is drawn at 640 × 360 and sent as a JPEG data URL
// (an empty text when there is no picture).
(() => {
  'use strict';

  const tm = window.tidemark;
  const DELAY_MS = 1600;
  let sent = false;

  function send(picture) {
    if (sent) return;
    sent = true;
    Promise.resolve()
      .then(() => tm.invoke('scene_captured', { picture }))
      .catch(() => {
        // The settings window gives up on its own after a while; the scene keeps its gradient.
      });
  }

  function grab(frame) {
    try {
      const src = frame.contentDocument && frame.contentDocument.querySelector('canvas');
      if (!src) return send('');
      const c = document.createElement('canvas');
      c.width = 640;
      c.height = 360;
      c.getContext('2d').drawImage(src, 0, 0, 640, 360);
      send(c.toDataURL('image/jpeg', 0.82));
    } catch (_) {
      send('');
    }
  }

  const name = new URLSearchParams(location.search).get('scene') || '';
  if (!/^[A-Za-z0-9_-]+$/.test(name)) {
    send('');
    return;
  }
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.addEventListener('load', () => setTimeout(() => grab(frame), DELAY_MS), { once: true });
  frame.src = 'scenes/' + name + '.html?thumb=1';
  document.body.appendChild(frame);
})();
