// The Island page in headless Chromium with the stand-in page interface, for the Island's page
// tests: `islaPage()` registers the browser's set-up and clean-up with node:test and answers
// `open(options)`, which loads isla.html with the given command answers, language, geometry, fake
// clock, motion preference, Web Audio stand-in and wake counter (wakes.mjs).
import { before, after, afterEach } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';
import { WAKE_COUNTER } from './wakes.mjs';
import { PATIENCE_MS } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const STANDIN = fs.readFileSync(path.join(here, 'standin.js'), 'utf8');

export const PILL = { style: 'pill', notchW: 0.0, notchH: 0.0, hardware: false, sides: false, mac: true };

// A Web Audio stand-in: every node made is kept in window.__audio with what was done to it (starts,
// stops, gain values and their scheduled changes, connections), and time is whatever the test sets
// as currentTime.
const FAKE_AUDIO = `(() => {
  const made = { contexts: [], nodes: [] };
  window.__audio = made;
  class Param {
    constructor(v) { this.value = v; this.events = []; }
    setValueAtTime(v, t) { this.events.push(['set', v, t]); this.value = v; return this; }
    linearRampToValueAtTime(v, t) { this.events.push(['ramp', v, t]); return this; }
    exponentialRampToValueAtTime(v, t) { this.events.push(['exp', v, t]); return this; }
    cancelScheduledValues(t) { this.events.push(['cancel', t]); return this; }
  }
  class Node {
    constructor(ctx, kind) { this.ctx = ctx; this.kind = kind; this.outs = []; this.id = made.nodes.length; made.nodes.push(this); }
    connect(n) { this.outs.push(n); return n; }
  }
  class Source extends Node {
    constructor(ctx, kind) { super(ctx, kind); this.started = null; this.stopped = null; }
    start(t) {
      if (this.started !== null) throw new Error('started twice');
      this.started = t === undefined ? this.ctx.currentTime : t;
    }
    stop(t) {
      if (this.started === null) throw new Error('stopped before it started');
      // A later stop replaces an earlier one, as in Web Audio.
      this.stopped = t === undefined ? this.ctx.currentTime : t;
    }
  }
  class FakeAudioContext {
    constructor() {
      this.currentTime = 0;
      this.sampleRate = 4000;
      this.state = 'running';
      this.suspends = 0;
      this.destination = new Node(this, 'destination');
      made.contexts.push(this);
    }
    resume() { this.state = 'running'; return Promise.resolve(); }
    suspend() { this.state = 'suspended'; this.suspends++; return Promise.resolve(); }
    createGain() { const n = new Node(this, 'gain'); n.gain = new Param(1); return n; }
    createOscillator() { const n = new Source(this, 'osc'); n.frequency = new Param(440); n.type = 'sine'; return n; }
    createBufferSource() { const n = new Source(this, 'buffer'); n.buffer = null; n.loop = false; return n; }
    createBiquadFilter() { const n = new Node(this, 'filter'); n.frequency = new Param(350); n.type = 'lowpass'; return n; }
    createDelay() { const n = new Node(this, 'delay'); n.delayTime = new Param(0); return n; }
    createBuffer(channels, length, rate) {
      const data = Array.from({ length: channels }, () => new Float32Array(length));
      return { numberOfChannels: channels, length, sampleRate: rate, getChannelData: (i) => data[i] };
    }
  }
  window.AudioContext = FakeAudioContext;
  // Sources as plain records; each with the gains on its way out to the speakers (none when it never
  // gets there).
  made.sources = () => made.nodes.filter((n) => n.kind === 'osc' || n.kind === 'buffer').map((n) => {
    const path = (node, seen) => {
      if (node.kind === 'destination') return [];
      for (const out of node.outs) {
        if (!(out instanceof Node) || seen.has(out)) continue;
        seen.add(out);
        const rest = path(out, seen);
        if (rest) return out.kind === 'gain' ? [out, ...rest] : rest;
      }
      return null;
    };
    const gains = path(n, new Set());
    return {
      id: n.id, kind: n.kind, started: n.started, stopped: n.stopped, loop: n.loop,
      freq: n.frequency ? n.frequency.value : null,
      channels: n.buffer ? n.buffer.numberOfChannels : 0, seconds: n.buffer ? n.buffer.length / n.buffer.sampleRate : 0,
      audible: gains !== null,
      gains: (gains || []).map((g) => ({ value: g.gain.value, events: g.gain.events })),
    };
  });
})();`;

export function islaPage() {
  let browser;
  let server;
  const contexts = new Set();

  before(async () => {
    server = await startServer();
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  afterEach(async () => {
    for (const c of contexts) await c.close().catch(() => {});
    contexts.clear();
  });

  async function open({ answers = {}, lang = 'es', info = PILL, clock = false, reducedMotion = 'no-preference', audio = false, wakes = false } = {}) {
    const context = await browser.newContext({ viewport: { width: 420, height: 340 } });
    context.setDefaultTimeout(PATIENCE_MS);
    contexts.add(context);
    const page = await context.newPage();
    await page.emulateMedia({ reducedMotion });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const setup = {
      answers: Object.assign({
        get_lang: { value: lang }, isla_info: { value: info }, isla_resize: { value: null }, isla_peek: { value: null },
        media_control: { value: null }, reveal_file: { value: null }, update_show: { value: null },
        convert_cancel: { value: null }, install_ffmpeg: { value: null }, rotate_now: { value: null },
        open_music: { value: null }, convert_pick: { value: [] },
      }, answers),
    };
    await page.addInitScript(({ setup, lang }) => {
      window.__TM_SETUP = setup;
      try { localStorage.setItem('tidemark-lang', lang); } catch (_) { /* none */ }
    }, { setup, lang });
    await page.addInitScript({ content: STANDIN });
    if (audio) await page.addInitScript({ content: FAKE_AUDIO });
    if (clock) {
      // The installed clock runs on until it is paused: leave room for a slow machine.
      await page.clock.install({ time: new Date('2025-03-01T10:00:00Z') });
      await page.clock.pauseAt(new Date('2025-03-01T10:00:10Z'));
    }
    // On the context, after the fake clock's own scripts, so that it counts the clock's timers.
    if (wakes) await context.addInitScript({ content: WAKE_COUNTER });
    await page.goto(server.url + '/isla.html');
    if (clock) await page.clock.runFor(50);
    await page.waitForFunction(() => window.S && window.S.ready === true);
    page.errors = errors;
    page.calls = (name) => page.evaluate((n) => window.__tm.callsOf(n), name);
    page.fire = (event, payload) => page.evaluate(([e, p]) => window.__tm.emit(e, p), [event, payload]);
    page.mode = () => page.evaluate(() => window.S.mode);
    // The newest match: a layer that is fading out stays in the page for 200 ms.
    page.sources = () => page.evaluate(() => window.__audio.sources());
    page.text = (sel) => page.$$eval(sel, (els) => (els.length ? els[els.length - 1].textContent : null));
    return page;
  }

  return open;
}
