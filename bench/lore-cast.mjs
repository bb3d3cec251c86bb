// The scene index built over a 250,000-word book (paragraphs of about 100
// words, 20 to a scene) for worlds of growing size, in Node: the whole
// build's time, its steps (a step per name to ready the names' index, then
// a paragraph a step), the longest step and a step's 99th percentile. The
// aim is a build that grows with the book, not with the book times the
// world's names.
//
//   node bench/lore-cast.mjs [--words 250000] [--worlds 0,500,2000,5000,50000]

import { namesOf, allowLowerCase, wordsToCheck } from '../core/lore/mentions.js';
import { createCast } from '../core/lore/cast.js';
import { madeUpWorld, COMMON } from './made-up-names.js';
import { arg } from './args.mjs';

const WORDS = Number(arg('words', 250_000));
const WORLDS = String(arg('worlds', '0,500,2000,5000,50000')).split(',').map(Number);

for (const count of WORLDS) {
  const { rand, entries, details, prose } = madeUpWorld(Math.max(count, 1));
  const names0 = namesOf(count ? entries : [], count ? details : []);
  const names = allowLowerCase(names0, new Set(wordsToCheck(names0).filter((w) => COMMON.includes(w))));
  const chapters = [];
  for (let c = 0, n = 0; n < WORDS; c++) {
    const scenes = [];
    for (let s = 0; s < 5 && n < WORDS; s++) {
      const paragraphs = [];
      for (let p = 0; p < 20 && n < WORDS; p++, n += 100) paragraphs.push({ id: `p${c}-${s}-${p}`, text: prose(60 + rand(80)) });
      scenes.push({ id: `s${c}-${s}`, paragraphs });
    }
    chapters.push({ id: `c${c}`, scenes });
  }
  const steps = [];
  const build = createCast(names).build({ chapters });
  const start = performance.now();
  for (;;) {
    const t = performance.now();
    const step = build.next();
    steps.push(performance.now() - t);
    if (step.done) break;
  }
  const total = performance.now() - start;
  steps.sort((a, b) => a - b);
  const p99 = steps[Math.floor(0.99 * (steps.length - 1))];
  console.log(
    `${count.toLocaleString('en-US').padStart(6)} entries (${names.length.toLocaleString('en-US')} names): build ${total.toFixed(0)} ms in ${steps.length} steps; ` +
      `step p99 ${p99.toFixed(2)} ms, longest ${steps.at(-1).toFixed(1)} ms`,
  );
}
