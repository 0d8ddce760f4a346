// Pure parts of the page-side interface: no DOM, no globals. The shell wraps this file together
// with channel.js in one closure per page load; the Node tests load it as a CommonJS module.

// ---- local file addresses ----

// Percent-encodes one path segment: letters, digits and - _ . ! ~ * ' ( ) stay, everything
// else (spaces, "%", "#", "?", non-ASCII as UTF-8) is escaped.
function encodeSegment(segment) {
  try {
    return encodeURIComponent(segment);
  } catch (_) {
    // A lone surrogate cannot be encoded: replace it as the platform would.
    let clean = '';
    for (let i = 0; i < segment.length; i++) {
      const c = segment.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff) {
        const d = segment.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) {
          clean += segment[i] + segment[i + 1];
          i++;
          continue;
        }
        clean += '\ufffd';
      } else if (c >= 0xdc00 && c <= 0xdfff) {
        clean += '\ufffd';
      } else {
        clean += segment[i];
      }
    }
    return encodeURIComponent(clean);
  }
}

// The address under which the asset server serves the local file `path`: the base
// ("http://127.0.0.1:<port>/<token>") followed by the path's segments, each encoded, with the
// "/" separators kept so that relative addresses inside a served folder keep working.
function makeFileSrc(base, path) {
  const segments = String(path).split('/');
  if (segments.length > 1 && segments[0] === '') segments.shift();
  return base + '/' + segments.map(encodeSegment).join('/');
}

// ---- command calls ----

// The size of `text` in UTF-8 bytes, as the shell measures a message (a lone surrogate arrives
// as U+FFFD, 3 bytes).
function utf8Length(text) {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n += 4;
        i++;
      } else {
        n += 3;
      }
    } else n += 3;
  }
  return n;
}

// Calls made before the channel is connected are held and sent in order once it is.
// `send(message)` posts one call message; it may throw (the call then fails with its text).
function createCaller() {
  let send = null;
  let nextId = 1;
  const held = [];
  const pending = new Map();

  function dispatch(message) {
    try {
      send(message);
    } catch (e) {
      const p = pending.get(message.id);
      pending.delete(message.id);
      if (p) p.reject(e && e.message ? e.message : String(e));
    }
  }

  return {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        if (typeof cmd !== 'string' || cmd === '') {
          reject('the command name must be a non-empty text');
          return;
        }
        const id = nextId++;
        pending.set(id, { resolve, reject });
        const message = { kind: 'call', id, cmd, args: args === undefined ? {} : args };
        if (send) dispatch(message);
        else held.push(message);
      });
    },
    connect(sendFn) {
      send = sendFn;
      while (held.length) dispatch(held.shift());
    },
    // One answer from the back end: {id, ok, value} or {id, ok: false, error}. False when no
    // call waits for it (an answer for a call of an earlier page, or a second answer).
    receive(reply) {
      const p = pending.get(reply && reply.id);
      if (!p) return false;
      pending.delete(reply.id);
      if (reply.ok) p.resolve(reply.value === undefined ? null : reply.value);
      else p.reject(reply.error === undefined ? 'unknown error' : reply.error);
      return true;
    },
    heldCount() {
      return held.length;
    },
    pendingCount() {
      return pending.size;
    },
  };
}

// ---- events ----

// Subscriptions of one page by the number the back end gave them. An event message names the
// subscriptions it is for ({event, ids, payload}); each matching handler gets the event record
// {event, id, payload}. Answers the [handler, record] pairs to call, in subscription order.
function routeEvent(subscriptions, message) {
  const calls = [];
  if (!message || typeof message.event !== 'string' || !Array.isArray(message.ids)) return calls;
  for (const id of message.ids) {
    const sub = subscriptions.get(id);
    if (!sub || sub.event !== message.event) continue;
    calls.push([sub.handler, { event: message.event, id, payload: message.payload }]);
  }
  return calls;
}

// The back end's file-drag payloads rewritten into the page's drag-and-drop records.
function dragRecord(type, payload) {
  const p = payload || {};
  const position = p.position || { x: 0, y: 0 };
  switch (type) {
    case 'enter':
    case 'drop':
      return { type, paths: Array.isArray(p.paths) ? p.paths : [], position };
    case 'over':
      return { type, position };
    default:
      return { type: 'leave' };
  }
}

// ---- drag regions ----

const DRAG_MARKER = 'data-tidemark-drag-region';
const CLICKABLE_TAGS = ['BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'OPTION', 'SUMMARY'];

// Elements that react to clicks: links, buttons, form fields, editable elements and elements
// that take the keyboard focus.
function isInteractive(el) {
  const tag = String(el.tagName || '').toUpperCase();
  if (CLICKABLE_TAGS.includes(tag)) return true;
  if (tag === 'A' && el.hasAttribute('href')) return true;
  if (el.isContentEditable) return true;
  if (el.hasAttribute('tabindex')) {
    const t = Number(el.getAttribute('tabindex'));
    if (Number.isFinite(t) && t >= 0) return true;
  }
  return false;
}

// Whether a press on `target` may move the window: it lies in an element with the marker, and
// no element between them reacts to clicks (unless that element carries the marker itself).
function inDragRegion(target) {
  for (let el = target; el && el.nodeType === 1; el = el.parentElement) {
    if (el.hasAttribute(DRAG_MARKER)) return true;
    if (isInteractive(el)) return false;
  }
  return false;
}

// Click versus drag in a drag region. A press alone does nothing; moving beyond `threshold`
// pixels with the main button held starts dragging the window ("drag"); the release of a second
// press (a double click) at the point of that press toggles maximizing ("toggle").
function createDragTracker(threshold = 4) {
  let press = null;
  const far = (e) => Math.hypot(e.screenX - press.x, e.screenY - press.y) > threshold;
  return {
    down(e, inRegion) {
      press = null;
      if (e.button !== 0 || !inRegion) return null;
      press = { x: e.screenX, y: e.screenY, double: (e.detail || 1) >= 2 };
      return null;
    },
    move(e) {
      if (!press) return null;
      if (!(e.buttons & 1)) {
        press = null;
        return null;
      }
      if (!far(e)) return null;
      press = null;
      return 'drag';
    },
    up(e) {
      if (!press || e.button !== 0) return null;
      const wasDouble = press.double && !far(e);
      press = null;
      return wasDouble ? 'toggle' : null;
    },
  };
}

if (typeof module === 'object' && module && module.exports) {
  module.exports = {
    encodeSegment,
    makeFileSrc,
    utf8Length,
    createCaller,
    routeEvent,
    dragRecord,
    isInteractive,
    inDragRegion,
    createDragTracker,
    DRAG_MARKER,
  };
}
