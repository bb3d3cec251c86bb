// The editor's world-name underlines when a new world is read, over a chapter
// of 100 paragraphs of 200 words: the longest task when every paragraph is
// drawn at once, and when the paragraphs are drawn stepwise in slices of 8 ms
// (each slice timed with its transaction, in Node, without a page: the view's
// own drawing of the changed paragraphs comes on top in the window). Worlds as
// the index benchmark makes them; median of the runs.
//
//   node bench/lore-underlines.mjs [--worlds 2239,5039] [--paragraphs 100] [--words 200] [--runs 5]

import { editorOn } from '../tests/core/editor-fixture.js';
import { showLoreLinks, showLoreLinksStepwise, loreLinksKey } from '../core/editor/lorelinks.js';
import { namesOf, prepareNames } from '../core/lore/mentions.js';
import { madeUpNames } from './made-up-names.js';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const WORLDS = String(arg('worlds', '2239,5039')).split(',').map(Number);
const PARAGRAPHS = Number(arg('paragraphs', 100));
const WORDS = Number(arg('words', 200));
const RUNS = Number(arg('runs', 5));
const ms = (x) => `${x.toFixed(1)} ms`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function world(count) {
  const { rand, word } = madeUpNames();
  const TYPES = ['character', 'location', 'faction', 'item', 'creature', 'concept'];
  const entries = [];
  const details = [];
  for (let i = 0; i < count; i++) {
    const type = TYPES[i % TYPES.length];
    entries.push({ id: `e${i}`, type, name: rand(3) === 0 ? `${word()} ${word()}` : word(), aliases: rand(2) ? [`the ${word()} ${word()}`] : [] });
    if (type === 'character' && rand(2)) details.push({ id: `d${i}`, entryId: `e${i}`, key: 'surname', value: word() });
  }
  const COMMON = 'the a and of to in she he was had over under stones tide waited river light long night'.split(' ');
  const prose = () => {
    const out = [];
    for (let i = 0; i < WORDS; i++) out.push(rand(40) === 0 ? entries[rand(entries.length)].name : COMMON[rand(COMMON.length)]);
    return `${out.join(' ')}.`;
  };
  return { entries, details, texts: Array.from({ length: PARAGRAPHS }, prose) };
}

// A world read as the window has it: the names made afresh, already prepared.
const readAgain = ({ entries, details }) => {
  const names = namesOf(entries, details);
  prepareNames(names);
  return names;
};

function viewOf(ed) {
  return {
    get state() {
      return ed.state;
    },
    dispatch: ed.dispatch,
  };
}

function atOnce(w) {
  const ed = editorOn([w.texts]);
  showLoreLinks(viewOf(ed), [], { names: readAgain(w) });
  const names = readAgain(w);
  const t = performance.now();
  showLoreLinks(viewOf(ed), [], { names });
  return { longest: performance.now() - t, drawn: loreLinksKey.getState(ed.state).set.find().length };
}

async function stepwise(w) {
  const ed = editorOn([w.texts]);
  showLoreLinks(viewOf(ed), [], { names: readAgain(w) });
  const names = readAgain(w);
  const tasks = [];
  const timed = (fn) => () => {
    const t = performance.now();
    fn();
    tasks.push(performance.now() - t);
  };
  const t = performance.now();
  const done = showLoreLinksStepwise(viewOf(ed), [], { names }, (fn) => setImmediate(timed(fn)));
  tasks.push(performance.now() - t);
  await done;
  return { longest: Math.max(...tasks), slices: tasks.length - 1, drawn: loreLinksKey.getState(ed.state).set.find().length };
}

for (const count of WORLDS) {
  const w = world(count);
  const once = [];
  const sliced = [];
  for (let i = 0; i < RUNS; i++) {
    once.push(atOnce(w));
    sliced.push(await stepwise(w));
  }
  if (once.some((r, i) => r.drawn !== sliced[i].drawn)) throw new Error('the stepwise drawing differs from the one at once');
  console.log(
    `${count.toLocaleString('en-US')} entries, ${PARAGRAPHS} paragraphs, ${once[0].drawn} underlines: ` +
      `at once ${ms(median(once.map((r) => r.longest)))}; stepwise, longest task ${ms(median(sliced.map((r) => r.longest)))}` +
      ` (worst of ${RUNS} ${ms(Math.max(...sliced.map((r) => r.longest)))}) over ${median(sliced.map((r) => r.slices))} slices`,
  );
}
