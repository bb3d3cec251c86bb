// The program's own page bundle (every page and module as the program packs
// them), built once per test file into a temporary folder, with one browser
// to look at it. Each window gets its own server on 127.0.0.1; a fake native
// side given to it answers the page's `/ipc/<command>` and `/shell/<op>`
// calls, and without one the page runs on its in-memory book.
//
//   const bundle = bundleForFile();           // at the top of a test file
//   const site = await bundle.serve({ native, page: 'setup.html' });
//   const page = await bundle.browser.newPage(); await page.goto(site.url);
//   await site.close();
//
// `native` is {ipc, shell, calls}: handler tables by name, each taking the
// call's arguments and answering a JSON value or throwing its refusal (an
// Error gives its message); every call is pushed on `calls` as
// {kind, name, args}. A name without a handler is refused as the program
// refuses an unknown command.

import { after, before } from 'node:test';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './browser.js';
import { sendFile } from './page-server.js';

const root = resolve(fileURLToPath(new URL('../../..', import.meta.url)));

function answerCall(native, kind, name, req, res) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', async () => {
    let args = {};
    try {
      args = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
    } catch {
      args = {};
    }
    native.calls?.push({ kind, name, args });
    const handler = native[kind]?.[name];
    const send = (status, value) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value ?? null));
    };
    if (!handler) return send(404, `Command ${name} not found`);
    try {
      send(200, await handler(args));
    } catch (e) {
      send(400, e instanceof Error ? e.message : e);
    }
  });
}

/** Builds the bundle and starts the browser: {pages, browser, serve, close}. */
export async function pageBundle() {
  const pages = mkdtempSync(join(tmpdir(), 'quirel-pages-'));
  let browser;
  try {
    execFileSync(process.execPath, [join(root, 'scripts/build-pages.mjs'), pages], { stdio: 'inherit' });
    browser = await launchBrowser();
  } catch (e) {
    rmSync(pages, { recursive: true, force: true });
    throw e;
  }
  return {
    pages,
    browser,
    /** A server for one window on `page` of the bundle: {url, close}. */
    async serve({ native = null, page = 'index.html' } = {}) {
      const server = createServer((req, res) => {
        const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
        const kind = path.startsWith('/ipc/') ? 'ipc' : path.startsWith('/shell/') ? 'shell' : null;
        if (req.method === 'POST' && kind && native) return answerCall(native, kind, path.slice(kind.length + 2), req, res);
        if (req.method !== 'GET') {
          res.writeHead(404);
          return res.end();
        }
        return sendFile(res, pages, path, { index: page });
      });
      await new Promise((done) => server.listen(0, '127.0.0.1', done));
      return {
        url: `http://127.0.0.1:${server.address().port}/${page === 'index.html' ? '' : page}`,
        async close() {
          server.closeAllConnections();
          await new Promise((done) => server.close(done));
        },
      };
    },
    async close() {
      await browser.close();
      rmSync(pages, { recursive: true, force: true });
    },
  };
}

/**
 * The bundle of one test file, built before its first test and closed after
 * its last; its fields (those of pageBundle) are there once the tests run.
 */
export function bundleForFile() {
  const shared = {};
  before(async () => Object.assign(shared, await pageBundle()));
  after(async () => shared.close?.());
  return shared;
}
