// Reads and writes a book or world file with sqlite3 while the program may
// be writing it: a busy file is waited out, as any other reader of it would,
// never reported as "database is locked".
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);
const WAIT = ['-cmd', '.timeout 10000'];

/** sqlite3's output for `statements` (and any of its switches) on the file at `path`. */
export const sql = async (path, ...statements) => (await run('sqlite3', [...WAIT, path, ...statements])).stdout;

/** The same, at once, for a change the test makes before its next step. */
export const sqlNow = (path, ...statements) => execFileSync('sqlite3', [...WAIT, path, ...statements], { encoding: 'utf8' });
