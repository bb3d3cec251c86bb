// Reading copies for window tests, written by the headless program from a
// book made to order, as a writer's Export proof… would write them.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { dirname, join } from 'node:path';
import { programs } from './desktop.js';

/** Writes `book` as a reading copy for the reader Ann at `path`. */
export async function writeProofCopy(path, book) {
  const request = { id: 1, command: 'save_proof', args: { to: path, book, reader: 'Ann', draft: 'First', byline: '', atSeq: 1 } };
  // The maker keeps whatever it writes of its own beside the copy, never in this machine's folders.
  const own = join(dirname(path), 'maker');
  const child = execFile(programs.headless, [], {
    env: { ...process.env, HOME: own, XDG_DATA_HOME: own, XDG_CONFIG_HOME: own, XDG_CACHE_HOME: own, XDG_RUNTIME_DIR: own },
  });
  child.stdin.end(`${JSON.stringify(request)}\n`);
  let out = '';
  child.stdout.on('data', (chunk) => {
    out += chunk;
  });
  await new Promise((done) => child.once('exit', done));
  assert.match(out, /"ok"/, out);
}
