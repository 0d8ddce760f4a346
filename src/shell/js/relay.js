// The shell's relay for one page load: the only script that reaches the bridge's message
// handler. It runs in the program's own script world, which neither the page's scripts nor any
// frame can enter, and in the top frame only, so a frame inside a page (an imported scene) finds
// no handler at all.
//
// The shell wraps this file in a closure that receives `config` = {handler, receiver, channel:
// {post, deliver, ready}}. It carries texts between the handler and the page's channel
// (channel.js, in the page's world) as the string details of events on the page's document,
// which frames of other origins can neither dispatch nor hear:
//   channel.post     page → shell: the relay cancels the event to say it took the text, and
//                    posts it (an empty text only asks whether the relay is there);
//   channel.deliver  shell → page: the shell calls this world's receiver with a text, which
//                    reaches the page as the detail of this event;
//   channel.ready    the relay is there, for a channel that started before it.

const handler = window.webkit.messageHandlers[config.handler];
const postToShell = handler.postMessage.bind(handler);

document.addEventListener(
  config.channel.post,
  (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (text !== '') postToShell(text);
  },
  true,
);

Object.defineProperty(window, config.receiver, {
  value: function receive(text) {
    document.dispatchEvent(new CustomEvent(config.channel.deliver, { detail: String(text) }));
  },
  writable: false,
  configurable: false,
  enumerable: false,
});

document.dispatchEvent(new CustomEvent(config.channel.ready));
