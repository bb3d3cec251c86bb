// What a command call costs through quirel-headless, this build against an
// older one, side by side in one run: rounds take turns between the two
// programs so a machine busier in one moment burdens both alike.
//
//   node bench/call-cost.mjs --older PATH|COMMIT [--rounds 7] [--calls 300] [--burst 1000]
//
// `--older` is the other build's quirel-headless, or a commit of this
// repository, built into a folder of its own under the temporary folder
// (once; later runs reuse it). Each round times, per program: `about`,
// `log_counts` and `save_text` sent one at a time (each after the answer
// before it), and a burst of `save_text` sent without waiting. It prints
// each figure's median over the rounds and its ratio to the older build's.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { arg, numberArg } from './args.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ROUNDS = numberArg('rounds', 7);
const CALLS = numberArg('calls', 300);
const BURST = numberArg('burst', 1000);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** The older build's program: a path as given, or a commit built once. */
function olderProgram(given) {
  if (!given) throw new Error('--older PATH|COMMIT is needed');
  if (existsSync(given)) return resolve(given);
  const commit = execFileSync('git', ['-C', root, 'rev-parse', '--short', given], { encoding: 'utf8' }).trim();
  const tree = join(tmpdir(), `quirel-older-${commit}`);
  const program = join(tree, 'build', 'quirel-headless');
  if (existsSync(program)) return program;
  if (!existsSync(tree)) execFileSync('git', ['-C', root, 'worktree', 'add', '--detach', tree, commit], { stdio: 'inherit' });
  execFileSync('cmake', ['-S', tree, '-B', join(tree, 'build'), '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo'], {
    stdio: 'inherit',
  });
  execFileSync('cmake', ['--build', join(tree, 'build'), '--target', 'quirel-headless'], { stdio: 'inherit' });
  return program;
}

/** A running program with one book open in its main window. */
async function host(program) {
  const home = mkdtempSync(join(tmpdir(), 'quirel-call-cost-'));
  const child = spawn(program, [], {
    env: { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config') },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const waiting = new Map();
  createInterface({ input: child.stdout }).on('line', (line) => {
    let answer;
    try {
      answer = JSON.parse(line);
    } catch {
      return;
    }
    const done = waiting.get(answer.id);
    if (done) {
      waiting.delete(answer.id);
      done(answer);
    }
  });
  let next = 1;
  const send = (command, args = {}) => {
    const id = next++;
    const answered = new Promise((done) => waiting.set(id, done));
    child.stdin.write(`${JSON.stringify({ id, window: 'main', command, args })}\n`);
    return answered;
  };
  const book = join(home, 'bench.quirel');
  await send('book_create', { path: book, title: 'Bench' });
  const opened = await send('book_open', { path: book });
  if (!opened.ok) throw new Error(`${program}: ${JSON.stringify(opened)}`);
  const paragraph = opened.ok.book.chapters[0].scenes[0].paragraphs[0].id;
  let words = 0;
  const save = () => send('save_text', { paragraphId: paragraph, text: `Words ${++words}.`, marks: null });
  return {
    send,
    save,
    stop() {
      child.stdin.end();
      return new Promise((done) => child.on('exit', () => {
        rmSync(home, { recursive: true, force: true });
        done();
      }));
    },
  };
}

// Milliseconds per call, each sent once the one before it is answered.
async function oneAtATime(call) {
  const started = process.hrtime.bigint();
  for (let i = 0; i < CALLS; i += 1) {
    const answer = await call();
    if (answer.error) throw new Error(answer.error);
  }
  return Number(process.hrtime.bigint() - started) / 1e6 / CALLS;
}

// Milliseconds for the whole burst, every call sent before the first answer.
async function burst(h) {
  const started = process.hrtime.bigint();
  const answers = await Promise.all(Array.from({ length: BURST }, () => h.save()));
  if (answers.some((a) => a.error)) throw new Error('a save in the burst failed');
  return Number(process.hrtime.bigint() - started) / 1e6;
}

const FIGURES = {
  about: (h) => oneAtATime(() => h.send('about')),
  log_counts: (h) => oneAtATime(() => h.send('log_counts')),
  save_text: (h) => oneAtATime(() => h.save()),
  [`burst of ${BURST} save_text`]: burst,
};

const programs = { this: join(root, 'build', 'quirel-headless'), older: olderProgram(arg('older')) };
const times = { this: {}, older: {} };
for (let round = 0; round < ROUNDS; round += 1) {
  // Who goes first changes every round.
  const order = round % 2 ? ['older', 'this'] : ['this', 'older'];
  for (const which of order) {
    const h = await host(programs[which]);
    for (const [name, measure] of Object.entries(FIGURES)) (times[which][name] ??= []).push(await measure(h));
    await h.stop();
  }
}

console.log(`${ROUNDS} rounds; one at a time: ${CALLS} calls a figure`);
console.log('figure'.padEnd(28), 'this ms'.padStart(10), 'older ms'.padStart(10), 'ratio'.padStart(7));
for (const name of Object.keys(FIGURES)) {
  const mine = median(times.this[name]);
  const theirs = median(times.older[name]);
  console.log(name.padEnd(28), mine.toFixed(3).padStart(10), theirs.toFixed(3).padStart(10), (mine / theirs).toFixed(2).padStart(7));
}
