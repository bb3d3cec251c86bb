// The page model's opening (`openBook`, core/model/open.js) of books whose log
// lacks most of what the file holds, so the levelling writes it at opening:
//   chapters-only N  the log knows the book's 50 chapters and nothing below
//                    them (N paragraphs in N/25 scenes, 25 words each): every
//                    scene, paragraph and version is written;
//   no-ids           250,000 words in 60 chapters, 400 scenes and 10,000
//                    paragraphs, whose log holds every creation and version
//                    but no scene's chapterId and no paragraph's sceneId or
//                    chapterId: every scene and paragraph is created again;
//   breaks-gone      the no-ids book, whose log knows every paragraph where
//                    it stands (handed over as the file hands it, with the
//                    outline kept beside the log), while the file has lost
//                    every scene break: 8,500 paragraphs are moved and 340
//                    scenes removed.
// Each contender is a tree's core/ folder; the rounds alternate them, each
// round in a fresh Node process that opens every book once to warm up, then
// `--runs` times. Per book and contender: the median of the rounds' medians,
// the range of those medians, the same for the processor time the process
// used (steadier on a busy machine), and how many entries the opening wrote with a
// digest of them (times taken out), so two trees that write the same history
// show the same digest.
//
//   node bench/open-levelling.mjs [--cores core,/other/tree/core] [--rounds 5] [--runs 5] [--paragraphs 2500,10000]

import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { resolve, dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { arg, numberArg } from './args.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const CORES = arg('cores', join(here, '..', 'core')).split(',').map((c) => resolve(c));
const ROUNDS = numberArg('rounds', 5);
const RUNS = numberArg('runs', 5);
const SIZES = arg('paragraphs', '2500,10000').split(',').map(Number);
const AT = '2024-01-01T00:00:00.000Z';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

let seed = 20240501;
const rand = (n) => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return (seed >>> 8) % n;
};
const WORDS = ['the', 'night', 'was', 'long', 'and', 'she', 'walked', 'along', 'river', 'where', 'lights', 'fell',
  'through', 'silent', 'houses', 'of', 'stone', 'before', 'morning', 'came', 'with', 'rain', 'over', 'hills'];
const sentence = (n) => {
  const text = Array.from({ length: n }, () => WORDS[rand(WORDS.length)]).join(' ');
  return `${text[0].toUpperCase()}${text.slice(1)}.`;
};

// `paragraphs` spread evenly over `scenes` and those over `chapters`.
function bookOf(chapters, scenes, paragraphs, words) {
  seed = 20240501;
  let sceneNo = 0;
  let paragraphNo = 0;
  return {
    id: 'book',
    title: 'A Large Book',
    chapters: Array.from({ length: chapters }, (_, ci) => ({
      id: `c${ci}`,
      title: `Chapter ${ci + 1}`,
      dropCap: 3,
      wordTarget: 4000,
      scenes: Array.from({ length: Math.floor((scenes * (ci + 1)) / chapters) - Math.floor((scenes * ci) / chapters) }, (_, si) => {
        const sc = sceneNo++;
        const count = Math.floor((paragraphs * (sc + 1)) / scenes) - Math.floor((paragraphs * sc) / scenes);
        return {
          id: `s${sc}`,
          title: si === 0 ? '' : 'Scene',
          paragraphs: Array.from({ length: count }, () => {
            const pn = paragraphNo++;
            return { id: `p${pn}`, text: sentence(words), parents: pn % 20 === 0 && pn > 0 ? [`p${pn - 1}`] : [] };
          }),
        };
      }),
    })),
  };
}

function chaptersOnly(paragraphs) {
  const book = bookOf(50, paragraphs / 25, paragraphs, 25);
  const entries = book.chapters.map((c, i) => ({ seq: i + 1, at: AT, kind: 'chapter.created', id: c.id, title: c.title, index: i }));
  return { book, entries };
}

function noIds() {
  const book = bookOf(60, 400, 10_000, 25);
  const entries = [];
  const add = (e) => entries.push({ seq: entries.length + 1, at: AT, ...e });
  book.chapters.forEach((c, ci) => {
    add({ kind: 'chapter.created', id: c.id, title: c.title, index: ci });
    c.scenes.forEach((s, si) => {
      add({ kind: 'scene.created', id: s.id, index: si, ...(s.title ? { title: s.title } : {}) });
      s.paragraphs.forEach((p, pi) => {
        add({ kind: 'paragraph.created', id: p.id, index: pi, after: pi ? s.paragraphs[pi - 1].id : null, text: '', parents: p.parents });
        add({ kind: 'paragraph.version', id: p.id, text: p.text });
      });
    });
  });
  return { book, entries };
}

function breaksGone() {
  const { book, entries } = noIds();
  const shape = {
    chapters: book.chapters.map((c) => ({
      id: c.id,
      title: c.title,
      scenes: c.scenes.map((s) => ({ id: s.id, title: s.title, paragraphs: s.paragraphs.map((p) => p.id) })),
    })),
  };
  for (const c of book.chapters) c.scenes = [{ ...c.scenes[0], paragraphs: c.scenes.flatMap((s) => s.paragraphs) }];
  const log = {
    lastSeq: entries.length,
    parents: Object.fromEntries(entries.filter((e) => e.kind === 'paragraph.created').map((e) => [e.id, e.parents])),
    chapters: book.chapters.map((c) => c.id),
    scenes: shape.chapters.flatMap((c) => c.scenes.map((s) => s.id)),
    starred: [],
    drafts: [],
    removed: [],
    unsettled: [],
    shape,
  };
  return { book, log };
}

async function contender(core) {
  const { openBook } = await import(pathToFileURL(join(core, 'model', 'open.js')).href);
  const books = [...SIZES.map((n) => [`chapters-only ${n}`, chaptersOnly(n)]), ['no-ids', noIds()], ['breaks-gone', breaksGone()]];
  for (const [name, stored] of books) {
    const json = JSON.stringify(stored);
    let written = [];
    const once = async () => {
      const loaded = JSON.parse(json);
      if (loaded.log) loaded.log.ask = async () => [];
      written = [];
      // The garbage of the opening before is not this one's to collect.
      globalThis.gc?.();
      const backend = {
        load: async () => loaded,
        append: async (list) => void written.push(...list),
        saveStructure: async () => {},
        saveText: async () => {},
      };
      const start = performance.now();
      const cpu = process.cpuUsage();
      await openBook(backend, { now: () => Date.parse(AT), schedule: () => 0, unschedule: () => {} });
      const used = process.cpuUsage(cpu);
      return [performance.now() - start, (used.user + used.system) / 1000];
    };
    await once();
    const times = [];
    for (let i = 0; i < RUNS; i++) times.push(await once());
    const digest = createHash('sha256').update(JSON.stringify(written.map(({ seq, at, ...e }) => e))).digest('hex').slice(0, 12);
    const ms = median(times.map((t) => t[0]));
    const cpu = median(times.map((t) => t[1]));
    console.log(JSON.stringify({ name, ms, cpu, written: written.length, digest }));
  }
}

if (arg('core', null)) {
  await contender(resolve(arg('core')));
} else {
  const results = new Map();
  for (let round = 0; round < ROUNDS; round++) {
    // Who goes first changes every round.
    const order = CORES.map((_, i) => CORES[(i + round) % CORES.length]);
    for (const core of order) {
      const out = execFileSync(process.execPath, ['--expose-gc', fileURLToPath(import.meta.url), '--core', core, '--runs', String(RUNS), '--paragraphs', SIZES.join(',')], {
        encoding: 'utf8',
        maxBuffer: 1 << 26,
      });
      for (const line of out.trim().split('\n')) {
        const r = JSON.parse(line);
        const key = `${r.name}\t${core}`;
        if (!results.has(key)) results.set(key, { ...r, rounds: [], cpus: [] });
        results.get(key).rounds.push(r.ms);
        results.get(key).cpus.push(r.cpu);
        if (results.get(key).digest !== r.digest) results.get(key).digest = 'differs between rounds';
      }
    }
  }
  const names = [...new Set([...results.values()].map((r) => r.name))];
  console.log(`openBook, median of ${ROUNDS} rounds of ${RUNS} openings each: wall ms (range of the rounds' medians), processor ms (the same)`);
  for (const name of names) {
    console.log(name);
    for (const core of CORES) {
      const r = results.get(`${name}\t${core}`);
      const f = (ms) => ms.toFixed(1);
      const span = (xs) => `${f(median(xs)).padStart(8)} (${f(Math.min(...xs))}–${f(Math.max(...xs))})`;
      console.log(`  ${span(r.rounds)}  ${span(r.cpus)}  ${String(r.written).padStart(6)} entries written, ${r.digest}  ${core}`);
    }
  }
}
