// How well and how fast reading marks are found again after the writer edits
// beside them. Prints the share of marks found on other words and lost over
// seeded single edits of ordinary prose (the licence texts every Debian
// machine carries), and what one redraw of a long paragraph costs.
//
//   node bench/mark-finding.mjs [--cases 20000] [--seed 7] [--finder path/to/proof.js]
//
// `--finder` measures another copy of the finder (say, the tree before a
// change) on the same cases.
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { performance } from 'node:perf_hooks';
import { licenceParagraphs, markEdits, score, seeded } from '../tests/core/mark-edits.js';
import { contextOf } from '../core/model/proof.js';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const count = Number(opt('cases', 20000));
const seed = Number(opt('seed', 7));
const finder = opt('finder', null);
const { place, anchor } = await import(finder ? pathToFileURL(path.resolve(finder)).href : '../core/model/proof.js');

const texts = licenceParagraphs();
const cases = markEdits({ seed, count, texts });
const got = score(cases, (c) => place(c.mark, { book: c.book, parentsOf: c.parentsOf }));
const pct = (n, of) => `${((100 * n) / of).toFixed(2)} %`;
console.log(`marks on prose, one edit outside each: ${got.cases} cases, seed ${seed}`);
console.log(`  on other words  ${got.wrong}`);
console.log(`  lost            ${got.lost} (${pct(got.lost, got.cases)})`);
for (const [kind, k] of Object.entries(got.byKind)) {
  console.log(`  ${kind.padEnd(11)} ${String(k.cases).padStart(6)} cases, ${k.wrong} on other words, ${pct(k.lost, k.cases)} lost`);
}

// One redraw: every mark of a 2,000-word paragraph found again, each asked
// for on its own as the page does, after a word typed at the paragraph's
// start (no mark is where it was), and after that and a word retyped on each
// side of every mark as well (neither side of its surroundings whole).
const rand = seeded(seed);
const words = texts.join(' ').split(/\s+/).slice(0, 2000);
const long = words.join(' ');
const picked = new Set();
const marks = [];
while (marks.length < 50) {
  const first = 2 + Math.floor(rand() * (words.length - 8));
  const n = 1 + Math.floor(rand() * 4);
  if ([...Array(n + 2).keys()].some((k) => picked.has(first - 1 + k))) continue;
  for (let k = 0; k < n + 2; k++) picked.add(first - 1 + k);
  marks.push({ first, n });
}
const offsetOf = (ws, i) => ws.slice(0, i).join(' ').length + (i > 0 ? 1 : 0);
const made = marks.map(({ first, n }, i) => {
  const from = offsetOf(words, first);
  const to = offsetOf(words, first + n) - 1;
  return { id: `m${i}`, kind: 'note', from, to, quote: long.slice(from, to), ...contextOf(long, from, to) };
});
const retyped = words.map((w, i) => (picked.has(i) && !marks.some(({ first, n }) => i >= first && i < first + n) ? `${w}s` : w));

function redraw(name, text) {
  const rounds = 200;
  const times = [];
  let found = 0;
  for (let r = 0; r < rounds; r++) {
    // A fresh string each round, as the page reads the paragraph's text anew.
    const fresh = [...text].join('');
    const t0 = performance.now();
    found = 0;
    for (const m of made) if (anchor(m, fresh).state !== 'lost') found += 1;
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  console.log(`redraw, ${words.length} words, ${made.length} marks, ${name}: best ${times[0].toFixed(2)} ms, median ${times[rounds >> 1].toFixed(2)} ms (${found} found)`);
}
redraw('a word typed at the start', `Then ${long}`);
redraw('and a word retyped either side of each', `Then ${retyped.join(' ')}`);
