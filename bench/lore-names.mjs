// Finding world names in prose: a generated world of 2,000 entries (aliases,
// surnames, never-phrases) against a 20,000-word chapter. Per keystroke: the
// spans and the names of one 200-word paragraph; per world read: building the
// names and the lower-case rule; once: the spans of the whole chapter. The
// baseline in the same run is a plain scan that looks every name's lower-cased
// text up with indexOf. Also: compiling a calendar at the longest leap cycle.
//
//   node bench/lore-names.mjs [--entries 2000] [--words 20000] [--runs 200]

import { namesOf, namedIn, spansIn, allowLowerCase, wordsToCheck } from '../core/lore/mentions.js';
import { compile, MAX_CYCLE_YEARS } from '../core/lore/clock.js';
import { madeUpNames } from './made-up-names.js';
import { numberArg as arg } from './args.mjs';

const ENTRIES = arg('entries', 2000);
const WORDS = arg('words', 20_000);
const RUNS = arg('runs', 200);

const { rand, word } = madeUpNames();
const TYPES = ['character', 'location', 'faction', 'item', 'creature', 'concept'];

const entries = [];
const details = [];
for (let i = 0; i < ENTRIES; i++) {
  const type = TYPES[i % TYPES.length];
  const name = rand(3) === 0 ? `${word()} ${word()}` : word();
  entries.push({
    id: `e${i}`,
    type,
    name,
    aliases: rand(2) ? [`the ${word()} ${word()}`] : [],
    notNames: rand(5) === 0 ? [`${name} you`] : [],
  });
  if (type === 'character' && rand(2)) details.push({ entryId: `e${i}`, key: 'surname', value: word() });
}
const COMMON = 'the a and of to in she he was had over under stones tide waited river light long night'.split(' ');
const prose = (n) => {
  const out = [];
  for (let i = 0; i < n; i++) {
    if (rand(40) === 0) out.push(entries[rand(entries.length)].name);
    else out.push(COMMON[rand(COMMON.length)]);
  }
  return `${out.join(' ')}.`;
};
const chapter = Array.from({ length: Math.ceil(WORDS / 200) }, () => prose(200));
const paragraph = chapter[Math.floor(chapter.length / 2)];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(0.95 * xs.length))];
function time(runs, fn) {
  for (let i = 0; i < Math.min(20, runs); i++) fn();
  const xs = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    fn();
    xs.push(performance.now() - t);
  }
  return xs;
}
const ms = (x) => `${x.toFixed(3)} ms`;
const report = (label, xs, base) =>
  console.log(`${label.padEnd(34)} median ${ms(median(xs))}  p95 ${ms(p95(xs))}${base ? `  ×${(median(xs) / median(base)).toFixed(2)} of baseline` : ''}`);

let names = namesOf(entries, details);
const ordinary = new Set(wordsToCheck(names).filter((w) => COMMON.includes(w)));
names = allowLowerCase(names, ordinary);
const plain = names.map((n) => n.text.toLowerCase());
const baseline = (text) => {
  const lower = text.toLowerCase();
  let hits = 0;
  for (const t of plain) if (lower.indexOf(t) >= 0) hits++;
  return hits;
};

console.log(`${entries.length} entries, ${names.length} names, ${chapter.length} paragraphs, ${WORDS} words`);
const base = time(RUNS, () => baseline(paragraph));
report('baseline: indexOf every name', base);
report('keystroke: spansIn + namedIn', time(RUNS, () => {
  spansIn(paragraph, names);
  namedIn(paragraph, names);
}), base);
report('world read: namesOf + allowLowerCase', time(Math.max(5, RUNS / 10), () => allowLowerCase(namesOf(entries, details), ordinary)));
const chapterBase = time(5, () => chapter.forEach(baseline));
report('baseline: whole chapter', chapterBase);
report('whole chapter: spansIn', time(5, () => chapter.forEach((p) => spansIn(p, names))), chapterBase);

const longest = {
  secondsPerMinute: 60,
  minutesPerHour: 60,
  hoursPerDay: 24,
  months: [{ name: 'One', days: 30 }, { name: 'Two', days: 30 }],
  leapRules: [
    { every: MAX_CYCLE_YEARS, days: 1, month: 0 },
    { every: 4, days: 1, month: 1 },
    { every: 25, days: -1, month: 1 },
  ],
  calendars: [{ id: 'c', name: 'C', yearOne: 1 }],
};
report(`compile: ${MAX_CYCLE_YEARS.toLocaleString('en-US')}-year cycle`, time(10, () => compile(longest)));
