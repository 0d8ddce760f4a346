// Opens the program's pages in Debian's headless Chromium with the stand-in page interface.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';
import { baseState, defaultAnswers } from './fixtures.mjs';
import { WAKE_COUNTER } from './wakes.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const STANDIN = fs.readFileSync(path.join(HERE, 'standin.js'), 'utf8');
export const ARTIFACTS = path.resolve(HERE, '../artifacts');
// How long one browser action may wait for its element: generous, as the suites also run on a
// small machine beside other work, where a page can stall for many seconds.
export const PATIENCE_MS = 90_000;
// Records every notice the page shows, so that a test can read one that has already gone.
const NOTICE_LOG = `(() => {
  if (window.top !== window) return;
  window.__notices = [];
  new MutationObserver((changes) => {
    for (const c of changes) for (const n of c.addedNodes)
      if (n.nodeType === 1 && n.classList.contains('toast')) window.__notices.push([n.textContent, n.classList.contains('err')]);
  }).observe(document, { childList: true, subtree: true });
})();`;

export async function launch() {
  // Playwright gives every launch a fresh, temporary user data dir; each page gets its own context
  // (own storage, own fake clock).
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  // Files that the stand-in's fileSrc may serve: pictures written by the tests.
  const filesRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'tm-files-'));
  const server = await startServer({ filesRoot });
  const open = new Set();
  return {
    server,
    files: filesRoot,
    writeFile(name, data) {
      const p = path.join(filesRoot, name);
      fs.mkdirSync(path.dirname(p), { recursive: true });
      fs.writeFileSync(p, data);
      return p;
    },
    // Closes the pages of the last test (each test starts from fresh pages).
    async closePages() {
      for (const c of open) await c.close().catch(() => {});
      open.clear();
    },
    async close() {
      await browser.close();
      await server.close();
      fs.rmSync(filesRoot, { recursive: true, force: true });
    },
    // Opens the settings window page. Options: state, answers (merged over the defaults), lang,
    // confirm, tourDone (default true), clock (install Playwright's fake clock first), viewport,
    // filesBase (where fileSrc addresses point; default the test server's /files/),
    // page (another page than index.html), storage (extra local storage entries), init (a script
    // run before the page's own), wakes (record the page's timer and frame callbacks, see wakes.mjs).
    async open(opts = {}) {
      const state = 'state' in opts ? opts.state : baseState();
      const answers = Object.assign(defaultAnswers(state), { get_lang: { value: opts.lang || 'es' } }, opts.answers || {});
      const setup = {
        state, answers, confirm: opts.confirm,
        filesBase: opts.filesBase || server.url + '/files/',
      };
      const context = await browser.newContext({ viewport: opts.viewport || { width: 1200, height: 800 } });
      context.setDefaultTimeout(PATIENCE_MS);
      open.add(context);
      const page = await context.newPage();
      await page.emulateMedia({ colorScheme: opts.colorScheme || 'dark', reducedMotion: opts.reducedMotion || 'no-preference' });
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      const storage = Object.assign({}, opts.tourDone === false ? {} : { tm_tour_done_v1: '1' }, opts.storage || {});
      storage['tidemark-lang'] = opts.lang || 'es';
      await page.addInitScript(({ setup, storage }) => {
        if (window.top !== window) return; // frames (scene captures) get nothing, as in the program
        window.__TM_SETUP = setup;
        try {
          localStorage.clear();
          for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
        } catch (_) {
          /* no storage */
        }
      }, { setup, storage });
      await page.addInitScript({ content: STANDIN });
      await page.addInitScript({ content: NOTICE_LOG });
      // Extra script before the page's own (e.g. where a page's outside services live).
      if (opts.init) await page.addInitScript({ content: opts.init });
      if (opts.clock) {
        // A paused fake clock: page timers move only when the test runs the clock.
        await page.clock.install({ time: new Date('2025-03-01T10:00:00Z') });
        await page.clock.pauseAt(new Date('2025-03-01T10:00:10Z'));
      }
      // On the context, after the fake clock's own scripts, so that it counts the clock's timers.
      if (opts.wakes) await context.addInitScript({ content: WAKE_COUNTER });
      await page.goto(server.url + '/' + (opts.page || 'index.html'));
      if (opts.waitReady !== false) await page.waitForFunction(() => typeof S === 'object' && S.ready === true);
      page.errors = errors;
      page.tm = {
        calls: (name) => page.evaluate((n) => window.__tm.callsOf(n), name),
        allCalls: () => page.evaluate(() => window.__tm.calls.map((c) => c.name)),
        emit: (event, payload) => page.evaluate(([e, p]) => window.__tm.emit(e, p), [event, payload]),
        set: (name, spec) => page.evaluate(([n, s]) => window.__tm.set(n, s), [name, spec]),
        release: (name, value) => page.evaluate(([n, v]) => window.__tm.release(n, v), [name, value]),
        releaseEcho: (name, key, last = false) => page.evaluate(([n, k, l]) => window.__tm.releaseEcho(n, k, l), [name, key, last]),
        refuse: (name, err) => page.evaluate(([n, e]) => window.__tm.refuse(n, e), [name, err]),
        heldArgs: (name) => page.evaluate((n) => window.__tm.heldArgs(n), name),
        drag: (ev) => page.evaluate((e) => window.__tm.drag(e), ev),
        setConfirm: (v) => page.evaluate((x) => window.__tm.setConfirm(x), v),
      };
      return page;
    },
  };
}

// Texts of the notices on screen, [text, isError].
export function notices(page) {
  return page.$$eval('#toasts .toast', (els) => els.map((e) => [e.textContent, e.classList.contains('err')]));
}

// Every notice the page has shown since it opened, gone or not, in order: [text, isError].
export function noticesShown(page) {
  return page.evaluate(() => window.__notices || []);
}
