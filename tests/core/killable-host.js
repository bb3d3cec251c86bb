// The headless host as the page's bridge, for rows that kill it between
// writes. The host is build/quirel-headless, or the program named by
// QUIREL_HEADLESS.
import { spawn } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { after } from 'node:test';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { useBridge } from '../../core/backend/file-backend.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const host = process.env.QUIREL_HEADLESS || join(root, 'build', 'quirel-headless');
/** Why the rows on the host are skipped, or false when it is there. */
export const missing = existsSync(host) ? false : `no headless host at ${host}: build it first (or set QUIREL_HEADLESS)`;

const WRITES = new Set(['save_text', 'save_structure', 'append_entries', 'save_together']);

// The headless host as the page's bridge. Once `killAt` ({write, when}) is
// set, the host is killed with SIGKILL at the write-th write from then on, as
// it is `sent` or once `answered`; every call left waiting is refused, as a
// page whose program died would never hear.
export function startHost(dir) {
  const child = spawn(host, [], {
    env: { ...process.env, HOME: dir, XDG_DATA_HOME: join(dir, 'data'), XDG_CONFIG_HOME: join(dir, 'config'), XDG_RUNTIME_DIR: dir, APPDATA: '' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  child.stdin.on('error', () => {});
  const waiting = new Map();
  const exited = new Promise((r) => child.on('exit', () => r()));
  let next = 0;
  let writes = 0;
  let killAt = null;
  let dead = false;
  const kill = () => {
    dead = true;
    child.kill('SIGKILL');
    for (const w of waiting.values()) w.reject('killed');
    waiting.clear();
  };
  createInterface({ input: child.stdout }).on('line', (line) => {
    const reply = JSON.parse(line);
    const w = waiting.get(reply.id);
    if (!w) return;
    waiting.delete(reply.id);
    if ('error' in reply) w.reject(reply.error);
    else w.resolve(reply.ok);
    if (killAt?.when === 'answered' && (w.write === killAt.write || w.name === killAt.name)) kill();
  });
  return {
    exited,
    get writes() {
      return writes;
    },
    killAt(write, when) {
      killAt = { write: writes + write, when };
    },
    /** Killed once the next call named `name` is answered. */
    killWhenAnswered(name) {
      killAt = { name, when: 'answered' };
    },
    invoke(name, args) {
      if (dead) return Promise.reject('killed');
      const id = ++next;
      const write = WRITES.has(name) ? ++writes : 0;
      return new Promise((resolve_, reject) => {
        waiting.set(id, { resolve: resolve_, reject, write, name });
        child.stdin.write(`${JSON.stringify({ id, command: name, args: args ?? {} })}\n`);
        if (killAt?.when === 'sent' && write === killAt.write) kill();
      });
    },
    end() {
      child.stdin.end();
      return exited;
    },
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill();
    },
  };
}

/**
 * The host a test file talks to through the real bridge, one at a time:
 * `hosted(dir)` starts one there and puts the bridge on it; `dirs` takes the
 * folders to remove. Both are undone once the file's tests are over.
 */
export function hostsForFile() {
  let running = null;
  const dirs = [];
  after(() => {
    useBridge(null);
    running?.stop();
    for (const d of dirs) rmSync(d, { recursive: true, force: true });
  });
  return {
    dirs,
    hosted(dir) {
      running = startHost(dir);
      useBridge(running);
      return running;
    },
  };
}
