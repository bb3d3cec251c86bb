// Shared fixtures for the session tests: a hand-driven clock, predictable ids,
// a seeded random source, and the page's view of a chapter.
import { createLog } from '../../core/model/log.js';
import { createSession } from '../../core/model/session.js';

export function clock(start = 1_700_000_000_000) {
  let t = start;
  const now = () => t;
  now.advance = (ms) => {
    t += ms;
  };
  return now;
}

/** Ids in the real form, numbered so a failure is readable. */
export function counterIds() {
  let n = 0;
  return () => `00000000-0000-4000-8000-${(++n).toString(16).padStart(12, '0')}`;
}

/** mulberry32: small, fast and good enough to drive a script. */
export function seeded(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (n) => Math.floor(next() * n);
  next.pick = (list) => list[Math.floor(next() * list.length)];
  next.chance = (p) => next() < p;
  return next;
}

/** A session over an in-memory log, with everything it tells recorded. */
export function harness({ entries = [], book, stillbornMs, marking } = {}) {
  const now = clock();
  const log = createLog(entries);
  const told = { text: [], structure: 0, commits: [] };
  const session = createSession({
    book,
    log,
    now,
    newId: counterIds(),
    ...(stillbornMs !== undefined ? { stillbornMs } : {}),
    ...(marking ? { marking } : {}),
    onText: (id, text, marks) => told.text.push({ id, text, marks }),
    onStructure: () => {
      told.structure += 1;
    },
    onCommit: (c) => told.commits.push(c),
  });
  return { session, log, now, told };
}

/** The chapter as the writing surface hands it back: paragraphs and scene boundaries. */
export function pageOf(ch) {
  const rows = [];
  ch.scenes.forEach((sc, i) => {
    if (i > 0) rows.push({ boundary: true, sceneId: sc.id });
    for (const p of sc.paragraphs) rows.push({ id: p.id, text: p.text, ...(p.marks ? { marks: p.marks } : {}) });
  });
  return rows;
}

/** The live book as a replay would show it: labels are not history, and nothing is pending. */
export function settledView(bk) {
  return {
    id: bk.id,
    title: bk.title,
    chapters: bk.chapters.map((c) => ({
      id: c.id,
      title: c.title,
      dropCap: 0,
      wordTarget: 0,
      scenes: c.scenes.map((s) => ({
        id: s.id,
        title: s.title,
        paragraphs: s.paragraphs.map((p) => ({ ...p, parents: [...p.parents] })),
      })),
    })),
  };
}
