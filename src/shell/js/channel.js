// The shell's start-up script for one page load: the call machinery, event delivery, the page's
// own label, local file addresses, drag regions and the alert/confirm replacements.
//
// The shell runs it in the top frame only, before any other script of the page, inside a closure
// that receives `config` = {label, secret, channel, assetBase, sceneBase, sceneKey, maxMessage,
// video, events}. The message handler is not in this world: the shell's relay (relay.js), in a
// script world of the program's own, takes the messages of this page as events on its document
// (`config.channel`) and hands the shell's messages over the same way. The secret is new for
// every load and stays in this closure: every message to the back end carries it, and messages
// without it are ignored.

const caller = createCaller();
const subscriptions = new Map();
// Native video players of this page by number: their event handlers.
const videoHandlers = new Map();
let nextVideo = firstVideoNumber();

// Gives a text to the relay on this page's document: whether the relay took it.
function handOver(text) {
  const e = new CustomEvent(config.channel.post, { detail: text, cancelable: true });
  return !document.dispatchEvent(e);
}

function send(message) {
  const text = JSON.stringify(Object.assign({ secret: config.secret }, message));
  // The shell ignores messages of more than maxMessage bytes, so such a call must fail here; a
  // text of n code units takes between n and 3n bytes.
  if (
    text.length > config.maxMessage ||
    (text.length * 3 > config.maxMessage && utf8Length(text) > config.maxMessage)
  ) {
    throw new Error('the call is too large');
  }
  if (!handOver(text)) throw new Error('the shell does not answer');
}

function receive(text) {
  let message = text;
  if (typeof text === 'string') {
    try {
      message = JSON.parse(text);
    } catch (_) {
      return;
    }
  }
  if (!message || typeof message !== 'object') return;
  if (message.kind === 'reply') {
    if (!caller.receive(message)) {
      console.warn('tidemark: an answer arrived for unknown callback ' + message.id);
    }
  } else if (message.kind === 'video') {
    const handler = videoHandlers.get(message.id);
    if (handler) {
      try {
        handler(message.event);
      } catch (e) {
        console.error(e);
      }
    }
  } else if (message.kind === 'event') {
    for (const [handler, record] of routeEvent(subscriptions, message)) {
      try {
        handler(record);
      } catch (e) {
        console.error(e);
      }
    }
  }
}

document.addEventListener(config.channel.deliver, (e) => {
  if (typeof e.detail === 'string') receive(e.detail);
});

function invoke(cmd, args) {
  return caller.invoke(cmd, args);
}

// Subscribes `handler` to `event`: target null for events sent to every window and to this
// window; a label for the events sent to that label. A promise of the function that ends it.
function listen(event, target, handler) {
  if (typeof handler !== 'function') return Promise.reject('the handler must be a function');
  return invoke('plugin:event|listen', { event, target: target == null ? null : String(target) }).then(
    (id) => {
      subscriptions.set(id, { event, handler });
      return () => {
        if (!subscriptions.delete(id)) return Promise.resolve();
        return invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
      };
    },
  );
}

function fileSrc(path) {
  return makeFileSrc(config.assetBase, path);
}

function sceneSrc(path) {
  return makeSceneSrc(config.sceneBase, config.sceneKey, path);
}

// ---- native video (windows that draw videos under their page) ----

function videoPost(message) {
  try {
    send(Object.assign({ kind: 'video' }, message));
  } catch (_) {
    // Too large or no shell: the player simply does not change.
  }
}

// Every load numbers its players from a random start, so that an event still on its way for a
// player of the page this one replaced never names one of this page's players.
function firstVideoNumber() {
  const word = new Uint32Array(1);
  if (typeof crypto === 'object' && crypto && typeof crypto.getRandomValues === 'function') {
    crypto.getRandomValues(word);
  } else {
    word[0] = Math.floor(Math.random() * 0x100000000);
  }
  // Below 2^52, with 2^20 numbers for this load: whole numbers the shell reads exactly.
  return word[0] * 0x100000 + 1;
}

// Opens a native player for the local file `path`; `onEvent('ready' | 'failed')`. The handle
// mirrors the page's stand-in: set(state, fadeMs) and close().
function videoOpen(path, state, onEvent) {
  const id = nextVideo++;
  if (typeof onEvent === 'function') videoHandlers.set(id, onEvent);
  videoPost({ op: 'open', id, path: String(path), state: state || {} });
  let closed = false;
  return Object.freeze({
    id,
    set(change, fadeMs) {
      if (closed) return;
      videoPost({ op: 'set', id, state: change || {}, fadeMs: Number(fadeMs) || 0 });
    },
    close() {
      if (closed) return;
      closed = true;
      videoHandlers.delete(id);
      videoPost({ op: 'close', id });
    },
  });
}

// ---- drag regions ----

const tracker = createDragTracker();
document.addEventListener(
  'mousedown',
  (e) => {
    const inRegion = inDragRegion(e.target);
    tracker.down(e, inRegion);
    // Keep a press on the title from selecting text.
    if (inRegion && e.button === 0) e.preventDefault();
  },
  true,
);
document.addEventListener(
  'mousemove',
  (e) => {
    if (tracker.move(e) === 'drag') invoke('plugin:window|start_dragging').catch(() => {});
  },
  true,
);
document.addEventListener(
  'mouseup',
  (e) => {
    if (tracker.up(e) === 'toggle') {
      invoke('plugin:window|internal_toggle_maximize').catch(() => {});
    }
  },
  true,
);

// ---- alert and confirm ----

function messageText(args) {
  return args.length ? String(args[0]) : '';
}

window.alert = function alert() {
  invoke('plugin:dialog|message', { message: messageText(arguments) }).catch(() => {});
};
window.confirm = function confirm() {
  return invoke('plugin:dialog|message', {
    message: messageText(arguments),
    buttons: 'OkCancel',
  }).then(
    (answer) => answer === 'Ok',
    () => false,
  );
};

// ---- what the page interface script builds on ----

Object.defineProperty(window, '__tidemarkInternals', {
  value: Object.freeze({
    label: config.label,
    invoke,
    listen,
    fileSrc,
    sceneSrc,
    dragRecord,
    video: config.video ? videoOpen : null,
    events: Object.freeze(Object.assign({}, config.events)),
  }),
  writable: false,
  configurable: false,
  enumerable: false,
});

// The relay may start before this script or after it: calls are held until it is there.
let connected = false;
function connect() {
  if (connected) return;
  connected = true;
  caller.connect(send);
}
document.addEventListener(config.channel.ready, connect);
if (handOver('')) connect();
