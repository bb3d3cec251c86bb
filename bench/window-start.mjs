// Start-up in the real window: from the launch (the driver asked to start
// the program) to the book's first paragraph visible on the page with its
// face loaded, polled from the page through WebKitWebDriver. Contenders,
// alternating in every round: build/quirel on a small book, build/quirel on
// the 250,000-word book, and bench/bare_window.c (a bare GTK 3 + WebKitGTK
// window showing one paragraph).
// Warm: the same profile round after round, after one start that opened the
// book. Fresh: a new profile every round (no web view cache or storage); the
// writer's program keeps only its own note of the last book, so it opens it.
// Also the peak memory of all the program's processes (the sum of each one's
// peak resident size) once the paragraph shows.
//
//   cmake --build build --target quirel_bare_window
//   node bench/window-start.mjs [--rounds 7] [--only warm|fresh] [--churn no]

import { execFile } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { programs, startDesktop, waitFor } from '../tests/window/support/desktop.js';
import { makeBook } from './book-maker.mjs';
import { arg } from './args.mjs';

const run = promisify(execFile);
const ROUNDS = Number(arg('rounds', 7));
const ONLY = arg('only', null);
const CHURN = arg('churn', 'yes') !== 'no';
const bareProgram = join(dirname(programs.quirel), 'quirel_bare_window');
if (!existsSync(bareProgram)) throw new Error('Build the bare window first: cmake --build build --target quirel_bare_window');

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => {
  const s = sorted(xs);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const VISIBLE = `
  const p = document.querySelector(arguments[0]);
  if (!p || !p.textContent.trim()) return false;
  const r = p.getBoundingClientRect();
  const style = getComputedStyle(p);
  // A face that blocks until it has loaded draws nothing before then.
  if (!document.fonts.check(style.font, p.textContent.slice(0, 80))) return false;
  return r.height > 0 && r.bottom > 0 && r.top < innerHeight && style.visibility !== 'hidden';`;

function peakMemory(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'));
      if (m) kib += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return kib / 1024;
}

// A writer's session has the desktop portal running. A new test session
// starts it only when the first GTK application asks it for the Inhibit
// interface, and that wait (0.4–0.7 s here) is the session's, not the
// program's: the bare window, which is no GtkApplication, never asks.
async function portalRunning(d) {
  await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.portal.Desktop', '--object-path',
    '/org/freedesktop/portal/desktop', '--method', 'org.freedesktop.DBus.Properties.GetAll',
    'org.freedesktop.portal.Inhibit'], { env: d.env }).catch(() => {});
}

/** One timed start on `d`: launch → the paragraph `selector` finds is visible. */
async function timedStart(d, selector) {
  const started = performance.now();
  await d.launch();
  for (;;) {
    if (await d.execute(VISIBLE, selector).catch(() => false)) break;
    if (performance.now() - started > 120000) throw new Error('the first paragraph never showed');
    await sleep(10);
  }
  const ms = performance.now() - started;
  // Where the time went, from the page's own marks: ms after the launch.
  const launchedAt = performance.timeOrigin + started;
  const marks = await d.execute(
    `const at = performance.timeOrigin - arguments[0];
     const out = { page: at };
     const nav = performance.getEntriesByType('navigation')[0];
     if (nav) out.loaded = at + nav.loadEventStart;
     for (const m of performance.getEntriesByType('mark')) out[m.name] = at + m.startTime;
     const fcp = performance.getEntriesByName('first-contentful-paint')[0];
     if (fcp) out.firstPaint = at + fcp.startTime;
     return out;`, launchedAt).catch(() => ({}));
  await sleep(1500);
  const mib = peakMemory(await d.processes());
  await d.end();
  return { ms, mib, marks };
}

const contenders = {
  small: { program: programs.quirel, selector: '#page .writing p' },
  big: { program: programs.quirel, selector: '#page .writing p' },
  ...(CHURN && {
    big10k: { program: programs.quirel, selector: '#page .writing p', churn: 10000 },
    big100k: { program: programs.quirel, selector: '#page .writing p', churn: 100000 },
  }),
  bare: { program: bareProgram, selector: 'p' },
};
const names = Object.keys(contenders);

const books = mkdtempSync(join(tmpdir(), 'quirel-start-'));
try {
  contenders.small.book = join(books, 'Small.quirel');
  contenders.big.book = join(books, 'Large.quirel');
  console.log('making the books…');
  await makeBook(programs.headless, contenders.small.book, {
    title: 'Small', chapters: 3, scenes: 6, paragraphs: 60, words: 3000, entries: 300,
  });
  await makeBook(programs.headless, contenders.big.book);
  for (const [name, c] of Object.entries(contenders)) {
    if (!c.churn) continue;
    c.book = join(books, `${name}.quirel`);
    await makeBook(programs.headless, c.book, { churn: c.churn });
  }

  // The writer's program's own note of its last book, which a fresh profile
  // keeps: everything under the data folder that is not the web view's.
  const primed = {};
  for (const [name, c] of Object.entries(contenders)) {
    const d = await startDesktop({ program: c.program, dialogAnswers: c.book ? [c.book] : undefined });
    await d.setSize(1400, 900).catch(() => {});
    if (c.book) {
      await d.choose('open');
    }
    await waitFor(() => d.execute(VISIBLE, c.selector), { what: `${name}: the first paragraph`, timeout: 120000 });
    await d.end();
    primed[name] = d;
  }
  const dataOf = (d) => join(d.home, 'data');
  const programNote = (d) =>
    existsSync(dataOf(d)) ? readdirSync(dataOf(d)).filter((n) => !/webkit|quirel-window-test/i.test(n)) : [];
  console.log(`the program's own data kept in a fresh profile: ${programNote(primed.small).join(', ') || '(none)'} (without its webview folder)`);

  const results = {};
  for (const profile of ['warm', 'fresh']) {
    if (ONLY && ONLY !== profile) continue;
    results[profile] = Object.fromEntries(names.map((n) => [n, []]));
    for (let r = 0; r < ROUNDS; r++) {
      const order = r % 2 ? [...names].reverse() : names;
      for (const name of order) {
        const c = contenders[name];
        let d = primed[name];
        if (profile === 'fresh') {
          const home = mkdtempSync(join(tmpdir(), 'quirel-fresh-'));
          mkdirSync(join(home, 'data'), { recursive: true });
          for (const n of programNote(primed[name]))
            cpSync(join(dataOf(primed[name]), n), join(home, 'data', n), {
              recursive: true,
              // The web view's storage and cache stay behind.
              filter: (from) => !/\/webview(\/|$)/.test(from),
            });
          d = await startDesktop({ program: c.program, launch: false, home });
          await portalRunning(d);
        }
        const got = await timedStart(d, c.selector);
        if (profile === 'fresh') await d.stop();
        results[profile][name].push(got);
        process.stdout.write(`${profile} round ${r + 1} ${name}: ${got.ms.toFixed(0)} ms, ${got.mib.toFixed(0)} MiB\n`);
      }
    }
  }
  console.log('');
  for (const [profile, byName] of Object.entries(results)) {
    const ms = (n) => median(byName[n].map((x) => x.ms));
    const mib = (n) => median(byName[n].map((x) => x.mib));
    for (const n of names)
      console.log(`${profile.padEnd(6)} ${n.padEnd(7)} median ${ms(n).toFixed(0)} ms  (${byName[n].map((x) => x.ms.toFixed(0)).join(' ')})  peak memory ${mib(n).toFixed(0)} MiB`);
    for (const n of names) {
      const marks = Object.keys(byName[n][0].marks || {});
      const parts = marks.map((k) => `${k} ${median(byName[n].map((x) => x.marks?.[k] ?? NaN)).toFixed(0)}`);
      console.log(`${profile.padEnd(6)} ${n.padEnd(7)} page marks, ms after launch (median): ${parts.join(', ')}`);
    }
    console.log(`${profile.padEnd(6)} ratios: small ${(ms('small') / ms('bare')).toFixed(2)}x   250,000 words ${(ms('big') / ms('bare')).toFixed(2)}x   memory with the big book ${(mib('big') / mib('bare')).toFixed(2)}x`);
    if (CHURN)
      console.log(`${profile.padEnd(6)} against the short log: 10,000 more moves and cuts ${(ms('big10k') / ms('big')).toFixed(2)}x (${(ms('big10k') / ms('bare')).toFixed(2)}x bare)   100,000 ${(ms('big100k') / ms('big')).toFixed(2)}x (${(ms('big100k') / ms('bare')).toFixed(2)}x bare)`);
  }
  for (const d of Object.values(primed)) await d.stop();
} finally {
  rmSync(books, { recursive: true, force: true });
}
