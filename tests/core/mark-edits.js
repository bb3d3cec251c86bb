// Reading marks on ordinary prose and one edit the writer makes outside the
// marked words: a word typed, deleted or replaced, Enter at a word or at a
// sentence's end, a join with the paragraph above or below. Each case says
// where the marked words are after the edit, so a finder can be scored on
// marks found elsewhere and marks lost. Seeded, so a run can be repeated.

import fs from 'node:fs';
import { book, chapter, scene, paragraph } from '../../core/model/book.js';
import { contextOf } from '../../core/model/proof.js';
import { harness } from './session-helpers.js';

/** The licence texts every Debian machine carries: paragraphs of plain English. */
export function licenceParagraphs(names = ['GPL-3', 'Apache-2.0', 'LGPL-2.1', 'MPL-2.0', 'GFDL-1.3']) {
  const out = [];
  for (const name of names) {
    const file = `/usr/share/common-licenses/${name}`;
    if (!fs.existsSync(file)) continue;
    for (const block of fs.readFileSync(file, 'utf8').split(/\n\s*\n/)) {
      const text = block.replace(/\s+/g, ' ').trim();
      if (text.length >= 120 && /[a-z]/.test(text)) out.push(text);
    }
  }
  return out;
}

/** A small fast generator of numbers in [0, 1) from a seed. */
export function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = ['harbour', 'quietly', 'the', 'grey', 'and', 'of', 'licence', 'a', 'then', 'work'];

// The words of a text as [start, end] each.
function wordsIn(text) {
  const out = [];
  for (const m of text.matchAll(/\S+/g)) out.push([m.index, m.index + m[0].length]);
  return out;
}

const pick = (rand, list) => list[Math.floor(rand() * list.length)];

// A book of one scene with the paragraphs [id, text, parents].
export function bookOf(rows) {
  const ps = rows.map(([id, text, parents = []]) => paragraph(id, text, { parents }));
  return book('b', 'B', [chapter('c', '', [scene('s', ps)])]);
}

// One edit of `text` outside [from, to): the text it leaves and where the
// marked words start now; null when the edit chosen would reach them.
function textEdit(rand, text, from, to, kind) {
  const words = wordsIn(text).filter(([s, e]) => e < from || s > to);
  if (!words.length) return null;
  const [s, e] = pick(rand, words);
  if (kind === 'type') {
    const w = `${pick(rand, WORDS)} `;
    return { now: text.slice(0, s) + w + text.slice(s), at: from + (s < from ? w.length : 0) };
  }
  if (kind === 'delete') {
    const end = text[e] === ' ' ? e + 1 : e;
    if (end > from && s < to) return null;
    return { now: text.slice(0, s) + text.slice(end), at: from - (s < from ? end - s : 0) };
  }
  const w = pick(rand, WORDS);
  if (text.slice(s, e) === w) return null;
  return { now: text.slice(0, s) + w + text.slice(e), at: from + (s < from ? w.length - (e - s) : 0) };
}

// Where Enter may go outside the marked words: before a word or after one,
// or at a sentence's end, beside the mark half the time.
function splitPoint(rand, text, from, to, atSentence) {
  const spots = [];
  if (atSentence) {
    for (const m of text.matchAll(/[.;:]( )/g)) spots.push(m.index + 1 + (rand() < 0.5 ? 1 : 0));
  } else {
    for (const [s, e] of wordsIn(text)) spots.push(rand() < 0.5 ? s : e);
  }
  let out = spots.filter((at) => at > 0 && at < text.length && (at <= from || at >= to) && !(at > from && at < to));
  const near = out.filter((at) => Math.abs(at - from) < 40 || Math.abs(at - to) < 40);
  if (near.length && rand() < 0.5) out = near;
  return out.length ? pick(rand, out) : null;
}

/**
 * Up to `count` cases, each {kind, mark, book, parentsOf, where}: `where` is
 * {paragraphId, from} of the marked words after the edit.
 */
export function markEdits({ seed = 1, count = 500, texts = licenceParagraphs() } = {}) {
  const rand = seeded(seed);
  const kinds = ['type', 'delete', 'replace', 'enter', 'sentence', 'join-below', 'join-above'];
  const cases = [];
  let tries = 0;
  while (cases.length < count && tries++ < count * 20) {
    const text = pick(rand, texts);
    const words = wordsIn(text);
    const n = 1 + Math.floor(rand() * 4);
    const first = Math.floor(rand() * (words.length - n));
    const from = words[first][0];
    const to = words[first + n - 1][1];
    const mark = { id: 'm', paragraphId: 'p1', kind: 'note', from, to, quote: text.slice(from, to), ...contextOf(text, from, to) };
    const kind = kinds[cases.length % kinds.length];
    const parents = {};
    let rows;
    let where;
    let op;
    if (kind === 'type' || kind === 'delete' || kind === 'replace') {
      const got = textEdit(rand, text, from, to, kind);
      if (!got) continue;
      rows = [['p1', got.now]];
      where = { paragraphId: 'p1', from: got.at };
      op = { now: got.now };
    } else if (kind === 'enter' || kind === 'sentence') {
      const at = splitPoint(rand, text, from, to, kind === 'sentence');
      if (at === null) continue;
      rows = [['p1', text.slice(0, at)], ['p2', text.slice(at), ['p1']]];
      parents.p2 = ['p1'];
      op = { split: at };
      where = at <= from ? { paragraphId: 'p2', from: from - at } : { paragraphId: 'p1', from };
    } else {
      // Delete at the end of the upper paragraph, and a space typed there.
      const other = pick(rand, texts);
      if (other === text) continue;
      const gap = rand() < 0.5 ? ' ' : '';
      const below = kind === 'join-below';
      rows = [['p3', below ? text + gap + other : other + gap + text, below ? ['p1', 'p2'] : ['p2', 'p1']]];
      parents.p3 = rows[0][2];
      op = { other, gap, below };
      where = { paragraphId: 'p3', from: below ? from : other.length + gap.length + from };
    }
    const parentsOf = (id) => parents[id] ?? [];
    cases.push({ kind, mark, book: bookOf(rows), parentsOf, where, rows, text, op });
  }
  return cases;
}

/** How a finder does on the cases: {cases, wrong, lost, byKind, wrongCases}. */
export function score(cases, placeMark) {
  const byKind = {};
  const wrongCases = [];
  let wrong = 0;
  let lost = 0;
  for (const c of cases) {
    const k = (byKind[c.kind] ??= { cases: 0, wrong: 0, lost: 0 });
    k.cases += 1;
    const at = placeMark(c);
    if (at.state === 'lost') {
      lost += 1;
      k.lost += 1;
    } else if (at.paragraphId !== c.where.paragraphId || at.from !== c.where.from) {
      wrong += 1;
      k.wrong += 1;
      wrongCases.push({ ...c, got: at });
    }
  }
  return { cases: cases.length, wrong, lost, byKind, wrongCases };
}

/**
 * A reading mark and a world link made through the session on [from, to) of
 * `text`, then the writer's `steps`, each one act: a text is the paragraph
 * typed into those words, {text, near} the same typed at `near` as the page
 * says it, a function (session, id, other ids) any other act. Answers
 * the mark and the link as the session places them, each with the words of
 * the paragraph it is placed in, and the session.
 */
export function throughSession(text, from, to, steps, { kind = 'replace', others = [], above = false } = {}) {
  const { session: s } = harness();
  const sc = s.addChapter().scenes[0];
  const more = above ? others.map((t) => s.addParagraph({ sceneId: sc.id, text: t }).id) : [];
  const id = s.addParagraph({ sceneId: sc.id, text }).id;
  if (!above) more.push(...others.map((t) => s.addParagraph({ sceneId: sc.id, text: t }).id));
  s.flush();
  const mark = s.markWhileReading(id, '', { kind, from, to, text: 'X' });
  const link = { id: 'l1', paragraphId: id, entryId: 'e', how: 'added', from, to, quote: text.slice(from, to), ...contextOf(text, from, to), at: '' };
  s.placeLinks([link]);
  for (const step of steps) {
    s.caretTo(id);
    if (typeof step === 'string') s.edit(id, step);
    else if (typeof step === 'object') s.rewordInPlace([{ id, text: step.text, near: step.near }]);
    else step(s, id, more);
    s.caretTo(more[0] ?? id);
    s.placeLinks([link]);
  }
  s.flush();
  const placed = s.placedMarks().find((m) => m.id === mark.id);
  const [linked] = s.placeLinks([link]);
  return { s, mark: placed, link: linked, textOf: (pid) => s.text(pid) };
}

/** Where a placed mark or link stands: [its words, their start] or null when its words changed. */
export function standing(placed, textOf) {
  if (!placed || placed.changed) return null;
  const text = textOf(placed.paragraphId);
  return [text.slice(placed.from, placed.to), placed.from, placed.paragraphId];
}

/**
 * A case of `markEdits` made by the writer through the session, its mark
 * carried by it: where the session places the mark, {paragraphId, from,
 * state}, the paragraph named as the case names it.
 */
export function placedInSession(c) {
  const { from, to } = c.mark;
  const names = new Map();
  let step;
  if (c.op.now !== undefined) step = c.op.now;
  else if (c.op.split !== undefined) {
    step = (s, id) => {
      const { topId, bottomId } = s.splitAt(id, c.op.split);
      names.set(topId, 'p1').set(bottomId, 'p2');
    };
  } else {
    step = (s, id, [other]) => {
      const joined = c.op.below ? s.join(id, other) : s.join(other, id);
      const text = s.text(joined);
      const seam = c.op.below ? c.text.length : c.op.other.length;
      if (c.op.gap) s.edit(joined, text.slice(0, seam) + c.op.gap + text.slice(seam));
      names.set(joined, 'p3');
    };
  }
  const got = throughSession(c.text, from, to, [step], { kind: 'note', others: c.op.other ? [c.op.other] : [], above: c.op.other && !c.op.below });
  const m = got.mark;
  if (m.changed) return { paragraphId: null, from: null, state: 'lost' };
  const id = names.get(m.paragraphId) ?? (c.op.now !== undefined ? 'p1' : m.paragraphId);
  return { paragraphId: id, from: m.from, state: 'placed' };
}
