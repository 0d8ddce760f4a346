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

// ---- scene addresses ----

// The UTF-8 bytes of a text; a lone surrogate becomes U+FFFD, as in encodeSegment.
function utf8Bytes(text) {
  const out = [];
  for (const ch of String(text)) {
    let c = ch.codePointAt(0);
    if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
    if (c < 0x80) out.push(c);
    else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
    else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
  }
  return Uint8Array.from(out);
}

const SHA256_K = [
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
];

// SHA-256 of a byte array: 32 bytes.
function sha256(bytes) {
  const size = (((bytes.length + 9 + 63) / 64) | 0) * 64;
  const m = new Uint8Array(size);
  m.set(bytes);
  m[bytes.length] = 0x80;
  const view = new DataView(m.buffer);
  view.setUint32(size - 8, Math.floor(bytes.length / 0x20000000));
  view.setUint32(size - 4, (bytes.length * 8) >>> 0);
  const h = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];
  const w = new Int32Array(64);
  const ror = (x, n) => (x >>> n) | (x << (32 - n));
  for (let at = 0; at < size; at += 64) {
    for (let i = 0; i < 16; i++) w[i] = view.getUint32(at + i * 4);
    for (let i = 16; i < 64; i++) {
      const a = w[i - 15];
      const b = w[i - 2];
      w[i] = w[i - 16] + (ror(a, 7) ^ ror(a, 18) ^ (a >>> 3)) + w[i - 7] + (ror(b, 17) ^ ror(b, 19) ^ (b >>> 10));
    }
    let [a, b, c, d, e, f, g, k] = h;
    for (let i = 0; i < 64; i++) {
      const t1 = (k + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) + SHA256_K[i] + w[i]) | 0;
      const t2 = ((ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) | 0;
      k = g;
      g = f;
      f = e;
      e = (d + t1) | 0;
      d = c;
      c = b;
      b = a;
      a = (t1 + t2) | 0;
    }
    [a, b, c, d, e, f, g, k].forEach((v, i) => (h[i] = (h[i] + v) | 0));
  }
  const out = new Uint8Array(32);
  const outView = new DataView(out.buffer);
  h.forEach((v, i) => outView.setUint32(i * 4, v >>> 0));
  return out;
}

// HMAC-SHA256 of the text `message` under the text `key`, in lower-case hexadecimal.
function hmacSha256Hex(key, message) {
  let k = utf8Bytes(key);
  if (k.length > 64) k = sha256(k);
  const inner = new Uint8Array(64);
  const outer = new Uint8Array(64);
  for (let i = 0; i < 64; i++) {
    inner[i] = (k[i] || 0) ^ 0x36;
    outer[i] = (k[i] || 0) ^ 0x5c;
  }
  const msg = utf8Bytes(message);
  const first = new Uint8Array(64 + msg.length);
  first.set(inner);
  first.set(msg, 64);
  const second = new Uint8Array(96);
  second.set(outer);
  second.set(sha256(first), 64);
  return Array.from(sha256(second), (b) => (b < 16 ? '0' : '') + b.toString(16)).join('');
}

// The address of an imported scene's page `path`: an address of the scene's own. The base is
// "http://127.0.0.1:<port>/scene". A scene folder's page (its index.html) reaches the files of
// its folder and nothing else: the folder travels as one encoded segment after its mac, and the
// scene's relative addresses resolve inside it. Any other page is a scene stored alone, and
// reaches only itself: the page travels as the one segment after its mac.
function makeSceneSrc(base, key, path) {
  const text = String(path);
  const cut = text.lastIndexOf('/');
  const file = text.slice(cut + 1);
  if (file !== 'index.html') return base + '/' + hmacSha256Hex(key, text) + '/' + encodeSegment(text);
  const folder = cut > 0 ? text.slice(0, cut) : '/';
  return base + '/' + hmacSha256Hex(key, folder) + '/' + encodeSegment(folder) + '/' + encodeSegment(file);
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
    makeSceneSrc,
    hmacSha256Hex,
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
