// Serves one bundled page module on 127.0.0.1 with a fake native side, so a
// page runs in a plain browser exactly as it would in the program's window:
// `/ipc/<command>` and `/shell/<op>` answer from handlers the test gives.
//
//   const page = await servePage({
//     entry: new URL('../fixtures/x-page.js', import.meta.url),
//     body: '<main id="app"></main>',
//     ipc: { book_last: () => null, about: () => ({ version: '1.0.2' }) },
//     shell: { 'open-dialog': () => '/tmp/a.quirel' },
//   });
//   ... page.url, page.calls ...
//   await page.close();
//
// A handler gets (args, request) and answers a JSON value, or throws: the
// thrown text (or Error message) is the call's refusal, as the program gives
// it. A name without a handler is refused as the program refuses an unknown
// command. Every call is recorded in `calls` as {kind, name, args}.

import * as esbuild from 'esbuild';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
};

/**
 * Answers a GET for `path` from the files under `folder` ("/" is `index`);
 * anything outside the folder or missing is a 404.
 */
export function sendFile(res, folder, path, { index = 'index.html', headers = {} } = {}) {
  const file = resolve(folder, `.${path === '/' ? `/${index}` : path}`);
  try {
    if (!file.startsWith(folder + sep)) throw new Error('outside the pages');
    const bytes = readFileSync(file);
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', ...headers });
    res.end(bytes);
  } catch {
    res.writeHead(404);
    res.end();
  }
}

const pathOf = (p) => (p instanceof URL ? fileURLToPath(p) : resolve(p));

function defaultHtml({ title, head, body, css }) {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${title}</title>
${css ? '<link rel="stylesheet" href="/main.css">' : ''}
${head}
</head>
<body>
${body}
<script type="module" src="/main.js"></script>
</body>
</html>`;
}

function readBody(req) {
  return new Promise((done, fail) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => done(Buffer.concat(chunks)));
    req.on('error', fail);
  });
}

function handlerFor(table, name) {
  if (typeof table === 'function') return (args, request) => table(name, args, request);
  if (table && Object.prototype.hasOwnProperty.call(table, name)) return table[name];
  return null;
}

/**
 * Bundles `entry` (a path or file URL) with esbuild and serves it as
 * `/main.js` (and `/main.css` when it imports style sheets) under a page at
 * `/`. Options: `html` (a whole page, replacing the default one), `title`,
 * `head`, `body`, `ipc` and `shell` (handler tables, or one function
 * (name, args, request)). Answers {url, calls, dir, close}.
 */
export async function servePage({ entry, html, title = 'Test page', head = '', body = '', ipc = {}, shell = {} } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'quirel-page-'));
  await esbuild.build({
    entryPoints: { main: pathOf(entry) },
    bundle: true,
    format: 'esm',
    splitting: true,
    outdir: dir,
    target: ['es2021'],
    loader: { '.woff2': 'file', '.woff': 'file' },
    assetNames: 'assets/[name]-[hash]',
    chunkNames: 'chunks/[name]-[hash]',
    logLevel: 'silent',
  });
  let css = false;
  try {
    css = statSync(join(dir, 'main.css')).isFile();
  } catch {
    css = false;
  }
  const page = html ?? defaultHtml({ title, head, body, css });
  const calls = [];

  async function answerCall(kind, table, name, req, res) {
    const raw = await readBody(req);
    let args = {};
    const isJson = (req.headers['content-type'] || '').startsWith('application/json');
    if (isJson && raw.length > 0) {
      try {
        args = JSON.parse(raw.toString('utf8'));
      } catch {
        args = {};
      }
    }
    calls.push({ kind, name, args });
    const handler = handlerFor(table, name);
    const send = (status, value) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value === undefined ? null : value));
    };
    if (!handler) return send(404, `Command ${name} not found`);
    try {
      send(200, await handler(args, { body: raw, headers: req.headers }));
    } catch (e) {
      send(400, typeof e === 'string' ? e : String(e?.message ?? e));
    }
  }

  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://127.0.0.1');
      const path = decodeURIComponent(url.pathname);
      if (req.method === 'POST' && path.startsWith('/ipc/')) return await answerCall('ipc', ipc, path.slice(5), req, res);
      if (req.method === 'POST' && path.startsWith('/shell/')) return await answerCall('shell', shell, path.slice(7), req, res);
      if (req.method !== 'GET') {
        res.writeHead(405);
        return res.end();
      }
      if (path === '/' || path === '/index.html') {
        res.writeHead(200, { 'Content-Type': TYPES['.html'], 'Cache-Control': 'no-store' });
        return res.end(page);
      }
      return sendFile(res, dir, path, { headers: { 'Cache-Control': 'no-store' } });
    } catch {
      res.writeHead(404);
      return res.end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();

  return {
    url: `http://127.0.0.1:${port}/`,
    calls,
    dir,
    async close() {
      server.closeAllConnections?.();
      await new Promise((done) => server.close(done));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
