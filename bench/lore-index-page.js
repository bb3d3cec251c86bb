// The Lore panel over a generated book and world, for bench/lore-index.mjs:
// a 250,000-word book in chapters of scenes and a 2,000-entry world. The
// page times every slice of the scene index's build and, as the baseline,
// one synchronous `namedIn` pass over every paragraph. `?noidle` takes idle
// callbacks away, so the slices run on 16 ms timers. `?phases` runs nothing
// by itself: the bench calls `connect()` and `reread()` (the world program
// saved), each answering once the panel has taken the world in, drawn the
// scene and gone quiet, with the longest task it ran: a probe of timers
// times the gaps between the tasks it lets in (a gap holds all of a task,
// the promise callbacks it runs included, and at most the timers' 4 ms
// clamp besides), and the idle slices are timed from inside too. A probe
// of posted messages keeps the page from ever being idle, and the
// lower-case names and the index wait for idle moments: it waited for ever.
import { createLorePanel } from '../shell/lore/lore-panel.js';
import { namesOf, namedIn } from '../core/lore/mentions.js';
import { paragraphsIn } from '../core/lore/cast.js';
import { COMMON, madeUpWorld } from './made-up-names.js';

const query = new URLSearchParams(location.search);
const WORDS = Number(query.get('words') ?? 250_000);
const ENTRIES = Number(query.get('entries') ?? 2000);
if (query.has('noidle')) delete globalThis.requestIdleCallback;

const { rand, entries, details, prose } = madeUpWorld(ENTRIES);
// Paragraphs of about 100 words, 20 to a scene, 5 scenes to a chapter.
const chapters = [];
let n = 0;
for (let c = 0; n < WORDS; c++) {
  const scenes = [];
  for (let s = 0; s < 5 && n < WORDS; s++) {
    const paragraphs = [];
    for (let p = 0; p < 20 && n < WORDS; p++, n += 100) paragraphs.push({ id: `p${c}-${s}-${p}`, text: prose(60 + rand(80)) });
    scenes.push({ id: `s${c}-${s}`, paragraphs });
  }
  chapters.push({ id: `c${c}`, title: `Chapter ${c + 1}`, scenes });
}
const book = { id: 'b', title: 'Bench', chapters };

// Every slice the build runs, timed from inside, and the ones that draw
// rows of the scene's list.
const slices = [];
const drawing = [];
let pending = 0;
const rowCount = () => host.querySelectorAll('.lore-item').length;
const timed = (fn) => {
  pending += 1;
  return (...args) => {
    const rows = rowCount();
    const t = performance.now();
    try {
      return fn(...args);
    } finally {
      const took = performance.now() - t;
      slices.push(took);
      if (rowCount() !== rows) drawing.push(took);
      pending -= 1;
    }
  };
};
if (globalThis.requestIdleCallback) {
  const idle = globalThis.requestIdleCallback.bind(globalThis);
  globalThis.requestIdleCallback = (fn, o) => idle(timed(fn), o);
} else {
  const later = globalThis.setTimeout.bind(globalThis);
  globalThis.setTimeout = (fn, ms, ...rest) => later(ms === 16 ? timed(fn) : fn, ms, ...rest);
}

const host = document.createElement('section');
document.body.append(host);
const world = { id: 'w', name: 'Bench', entries, details, same: {} };
const phases = query.has('phases');
// As the window has them: the answers arrive in tasks of their own, the
// world as JSON text the bridge parses.
const worldText = JSON.stringify(world);
let stamp = '1';
let answered = 0;
let parse = 0;
const later = (fn) => new Promise((done) => setTimeout(() => done(fn()), 0));
let finished = null;
const panel = createLorePanel(host, { book, placeLinks: (l) => l }, {
  live: true,
  state: async () => ({ installed: true, connected: true, found: true, path: '/w.sagery', worldId: 'w', name: 'Bench', changed: stamp, trouble: '' }),
  read: phases
    ? () =>
        later(() => {
          const t = performance.now();
          const answer = JSON.parse(worldText);
          parse = performance.now() - t;
          return answer;
        })
    : async () => world,
  sceneLore: async () => [],
  readLinks: async () => [],
  ordinary: phases
    ? (words) =>
        later(() => {
          answered += 1;
          return words.filter((w) => COMMON.includes(w));
        })
    : undefined,
});
// The first scene of the book at the caret: its list shows once the index is whole.
const first = chapters[0].scenes[0];
async function run() {
  const start = performance.now();
  await panel.refresh();
  // The first drawing, before the index, matches the paragraph against every name.
  const t0 = performance.now();
  panel.show(first.paragraphs[0].id, first.paragraphs[0].text, first.id);
  const firstDrawing = performance.now() - t0;
  await new Promise((done) => {
    // Done when the last slice has run and scheduled no other.
    const look = () => (slices.length > 0 && pending === 0 ? done() : setTimeout(look, 0));
    look();
  });
  finished = performance.now() - start;
  
  const names = namesOf(entries, details);
  const t = performance.now();
  let hits = 0;
  for (const p of paragraphsIn(book)) hits += namedIn(p.text, names).length;
  const baseline = performance.now() - t;
  // A paragraph's usual cost is a high percentile, not the single worst:
  // one paragraph that a busy machine paused would set any budget.
  const each = [];
  for (const p of paragraphsIn(book)) {
    const t1 = performance.now();
    namedIn(p.text, names);
    each.push(performance.now() - t1);
  }
  each.sort((a, b) => a - b);
  const longestParagraph = each.at(-1) ?? 0;
  const usualParagraph = each[Math.floor(0.99 * (each.length - 1))] ?? 0;
  // The last slice also draws the scene's list: reported apart.
  const building = slices.slice(0, -1).sort((a, b) => a - b);
  globalThis.result = { all: slices, drawing: slices.at(-1), drawSlices: drawing.length, longestDrawing: Math.max(0, ...drawing), rows: rowCount(), firstDrawing, p95: building[Math.floor(0.95 * (building.length - 1))] ?? 0, words: n, paragraphs: [...paragraphsIn(book)].length, entries: ENTRIES, total: finished, slices: slices.length, longest: building.at(-1) ?? 0, baseline, hits, longestParagraph, usualParagraph };
  globalThis.ready = true;
}
// Quiet: the lower-case names came back, the list is drawn and no slice
// has been pending for a tenth of a second.
async function quiet(after) {
  let still = 0;
  while (still < 3) {
    await new Promise((done) => setTimeout(done, 35));
    still = answered > after && pending === 0 && rowCount() > 0 ? still + 1 : 0;
  }
}
// Timers, not posted messages: idle callbacks still come between them.
let probing = false;
let last = 0;
let gap = 0;
const tick = () => {
  const now = performance.now();
  gap = Math.max(gap, now - last);
  last = now;
  if (probing) setTimeout(tick, 0);
};
const startProbe = () => {
  probing = true;
  gap = 0;
  last = performance.now();
  setTimeout(tick, 0);
};
async function phase(work) {
  const after = answered;
  const sliced = slices.length;
  const start = performance.now();
  startProbe();
  await work();
  await quiet(after);
  probing = false;
  return { took: performance.now() - start, longest: Math.max(gap, ...slices.slice(sliced)), parse };
}
globalThis.idleFor = async (ms) => {
  startProbe();
  await new Promise((done) => setTimeout(done, ms));
  probing = false;
  return gap;
};
if (phases) {
  globalThis.connect = () =>
    phase(async () => {
      panel.show(first.paragraphs[0].id, first.paragraphs[0].text, first.id);
      await panel.refresh();
    });
  globalThis.reread = () =>
    phase(async () => {
      stamp = String(Number(stamp) + 1);
      await panel.refresh();
    });
  globalThis.ready = true;
} else run().catch((e) => (globalThis.failed = String(e?.stack ?? e)));
