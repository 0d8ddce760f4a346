// The search launcher's pure logic: text normalising, application scoring, the calculator and the
// rows of a search. No page access, so node tests load it as it is.
(function (root) {
  'use strict';

  // Lower-case without accents.
  function normalise(text) {
    return String(text).toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  }

  // Where a name (normalised) ranks for a query (normalised); null when it is not shown.
  function appScore(name, q) {
    if (name.startsWith(q)) return 0;
    const words = name.split(/[\s\-_.]+/).filter((w) => w.length > 0);
    if (words.some((w) => w.startsWith(q))) return 1;
    if (name.includes(q)) return 2;
    if ([...q].length >= 2 && words.map((w) => w[0]).join('').startsWith(q)) return 1.5;
    return null;
  }

  // The application rows for a query: at most 6, by score, then shorter names first.
  function rankApps(apps, q) {
    const kept = [];
    for (const app of apps || []) {
      const name = normalise(app.name || '');
      const score = appScore(name, q);
      if (score !== null) kept.push({ app, score, len: (app.name || '').length });
    }
    kept.sort((a, b) => a.score - b.score || a.len - b.len);
    return kept.slice(0, 6).map((k) => k.app);
  }

  // Arithmetic: + - * / with the usual precedence, % remainder, ^ power (right to left), unary
  // minus, parentheses. A small parser: nothing is ever evaluated as code.
  const MAX_DEPTH = 64;
  function evaluate(src) {
    let i = 0;
    let depth = 0;
    const fail = () => {
      throw new Error('bad expression');
    };
    const peek = () => src[i];
    function number() {
      const m = /^(\d+\.?\d*|\.\d+)/.exec(src.slice(i));
      if (!m) fail();
      i += m[0].length;
      return parseFloat(m[0]);
    }
    function primary() {
      if (peek() === '(') {
        if (++depth > MAX_DEPTH) fail();
        i++;
        const v = expr();
        if (peek() !== ')') fail();
        i++;
        depth--;
        return v;
      }
      return number();
    }
    function unary() {
      if (peek() === '-' || peek() === '+') {
        const neg = src[i++] === '-';
        if (++depth > MAX_DEPTH) fail();
        const v = unary();
        depth--;
        return neg ? -v : v;
      }
      return power();
    }
    function power() {
      const base = primary();
      if (peek() === '^') {
        i++;
        if (++depth > MAX_DEPTH) fail();
        const exp = unary();
        depth--;
        return Math.pow(base, exp);
      }
      return base;
    }
    function term() {
      let v = unary();
      while (peek() === '*' || peek() === '/' || peek() === '%') {
        const op = src[i++];
        const r = unary();
        v = op === '*' ? v * r : op === '/' ? v / r : v % r;
      }
      return v;
    }
    function expr() {
      let v = term();
      while (peek() === '+' || peek() === '-') {
        const op = src[i++];
        const r = term();
        v = op === '+' ? v + r : v - r;
      }
      return v;
    }
    const v = expr();
    if (i !== src.length) fail();
    return v;
  }

  // The calculator's value for an input, or null when it gives no row.
  function calc(input) {
    const text = String(input).trim().replace(/,/g, '.').replace(/\s+/g, '');
    if (!/^[\d.+\-*/()%^]+$/.test(text) || !/\d[+\-*/%^]/.test(text)) return null;
    let v;
    try {
      v = evaluate(text);
    } catch (_) {
      return null;
    }
    if (typeof v !== 'number' || !Number.isFinite(v)) return null;
    return Math.round(v * 1e10) / 1e10;
  }

  // The web search address for an input.
  const SEARCH_BASE = 'https://www.bing.com/search?q=';
  function webAddress(input) {
    return SEARCH_BASE + encodeURIComponent(input);
  }

  // The folder that holds a path (cut at its last "/" or "\").
  function parentOf(path) {
    const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return at > 0 ? path.slice(0, at) : '';
  }

  // The rows of a search: calculator, applications, files (when given), then the web row.
  function buildRows(input, apps, files) {
    const trimmed = String(input).trim();
    const q = normalise(trimmed);
    if (!q) return [];
    const rows = [];
    const value = calc(trimmed);
    if (value !== null) rows.push({ kind: 'calc', label: String(value), value });
    for (const app of rankApps(apps, q)) rows.push({ kind: 'app', label: app.name, key: app.key });
    for (const f of files || []) {
      rows.push({ kind: f.dir ? 'folder' : 'file', label: f.name, key: f.path, sub: parentOf(f.path) });
    }
    rows.push({ kind: 'web', label: trimmed, key: webAddress(trimmed) });
    return rows;
  }

  const api = { normalise, appScore, rankApps, evaluate, calc, webAddress, parentOf, buildRows };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.SpotLogic = api;
})(typeof window !== 'undefined' ? window : globalThis);
