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
import { madeUpWorld } from './made-up-names.js';
import { arg } from './args.mjs';

const WORLDS = String(arg('worlds', '2239,5039')).split(',').map(Number);
const PARAGRAPHS = Number(arg('paragraphs', 100));
const WORDS = Number(arg('words', 200));
const RUNS = Number(arg('runs', 5));
const ms = (x) => `${x.toFixed(1)} ms`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function world(count) {
  const { entries, details, prose } = madeUpWorld(count);
  return { entries, details, texts: Array.from({ length: PARAGRAPHS }, () => prose(WORDS)) };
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
