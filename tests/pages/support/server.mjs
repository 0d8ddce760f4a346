// A tiny static server on 127.0.0.1 for the page tests: the ui/ folder at "/", and files of one
// test folder under "/files/<percent-encoded absolute path>" (what the stand-in's fileSrc makes).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../ui');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.mp4': 'video/mp4',
  '.webm': 'video/webm',
};

function inside(root, p) {
  const rel = path.relative(root, p);
  return rel && !rel.startsWith('..') && !path.isAbsolute(rel);
}

export function startServer({ filesRoot = null } = {}) {
  const server = http.createServer((req, res) => {
    let file = null;
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname.startsWith('/files/') && filesRoot) {
      const p = path.resolve(decodeURIComponent(url.pathname.slice('/files/'.length)));
      if (inside(filesRoot, p)) file = p;
    } else {
      const p = path.resolve(UI_DIR, '.' + decodeURIComponent(url.pathname));
      if (inside(UI_DIR, p)) file = p;
    }
    if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      return res.end('not found');
    }
    res.writeHead(200, {
      'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
      'access-control-allow-origin': '*',
      'cache-control': 'no-store',
    });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}
