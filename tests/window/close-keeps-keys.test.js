// Every key a writer presses before closing the window reaches the book,
// however busy the machine: the program, its desktop and the keys share one
// core with three processes that never rest, and the window is closed with
// Alt+F4 right after the last letter, through the window manager, in rounds.
// The file is read once the program has ended.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { programs, startDesktop, waitFor, windowIds } from './support/desktop.js';
import { id, sql, writeBook, writerHands } from './support/marked-book.js';

const run = promisify(execFile);
const onPage = (d, script, ...args) => d.execute(script, ...args);

const ROUNDS = 3;
const OPENING = 'Nobody came.';
const FIRST = ' kept words';
const THEN = ' and more';
// The last core: every process of the round is held to it.
const CORE = String(availableParallelism() - 1);
const ALL_CORES = `0-${availableParallelism() - 1}`;

// The desktop's own processes, found by their command line on its display.
function desktopProcesses(display) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const words = readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0');
      const name = words[0].split('/').pop();
      const environ = readFileSync(`/proc/${pid}/environ`, 'latin1');
      const onDisplay = name === 'Xvfb' ? words.includes(display) : `\0${environ}`.includes(`\0DISPLAY=${display}\0`);
      if ((name === 'Xvfb' || name === 'openbox') && onDisplay) out.push(Number(pid));
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return out;
}

// Every thread of each process held to `cores`; threads made later inherit it.
async function holdTo(cores, pids) {
  for (const pid of pids) await run('taskset', ['-a', '-p', '-c', cores, String(pid)]).catch(() => {});
}

// Three processes that never rest, on the one core.
function busyCore() {
  const loops = [1, 2, 3].map(() => spawn('taskset', ['-c', CORE, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }));
  return async () => {
    for (const loop of loops) {
      const ended = new Promise((done) => loop.once('exit', done));
      if (loop.exitCode === null && loop.signalCode === null) loop.kill('SIGKILL');
      await ended;
    }
  };
}

// openbox, apart from the program's processes, which are waited out by
// their application id.
async function windowManager(env) {
  const { QUIREL_APP_ID: _, ...apart } = env;
  const manager = spawn('openbox', ['--sm-disable'], { env: apart, stdio: 'ignore' });
  await waitFor(async () => (await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env })).stdout.includes('window id'), {
    what: 'the window manager',
  });
  return async () => {
    const ended = new Promise((done) => manager.once('exit', done));
    if (manager.exitCode === null && manager.signalCode === null) manager.kill('SIGTERM');
    await ended;
  };
}

test(
  'the keys pressed right before Alt+F4 are in the book, on one core shared with three busy processes, round after round',
  { timeout: 900000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-close-keys-'));
    const path = join(books, 'Harbour.quirel');
    const pid = id('a', 1);
    const d = await startDesktop({ program: programs.quirel, args: [path], launch: false });
    const { caretTo } = writerHands(d);
    const display = d.env.DISPLAY;
    const xdo = (...words) => run('taskset', ['-c', CORE, 'xdotool', ...words], { env: d.env });
    let stopLoops = null;
    let manager = null;
    try {
      await writeBook(d, path, [{ scene: id('b', 1), paragraphs: [[pid, OPENING]] }]);
      manager = await windowManager(d.env);
      let want = OPENING;
      const lost = [];
      for (let round = 1; round <= ROUNDS; round += 1) {
        await d.launch();
        await d.pageReady();
        await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p[data-pid]")'), { what: 'the book on the page' });
        const [win] = (await windowIds(d.env)).slice(-1);
        await run('xdotool', ['windowactivate', '--sync', win], { env: d.env });
        await waitFor(() => onPage(d, 'return document.hasFocus()'), { what: 'the window active' });
        await caretTo(pid, want.length, true);

        await holdTo(CORE, [...d.processes(), ...desktopProcesses(display)]);
        stopLoops = busyCore();
        await xdo('type', FIRST);
        await xdo('type', THEN);
        await xdo('key', 'alt+F4');
        await waitFor(() => d.processes().length === 0, { timeout: 120000, what: `the program to end, round ${round}` });
        await stopLoops();
        stopLoops = null;
        await holdTo(ALL_CORES, desktopProcesses(display));
        await d.end();

        want += FIRST + THEN;
        const kept = (await sql(path, `SELECT text FROM paragraphs WHERE id = '${pid}'`)).trim();
        if (kept !== want) lost.push(`round ${round}: ${JSON.stringify(kept)}`);
        // The next round goes on from what the book holds.
        want = kept;
      }
      assert.deepEqual(lost, [], 'every key pressed before the close is in the book');
    } finally {
      await stopLoops?.();
      await manager?.();
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
