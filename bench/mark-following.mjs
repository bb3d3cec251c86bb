// Whether a reader's mark keeps to its words through the edits a writer
// makes, driven through the writing session as the page drives it: typing
// and rewording hand the session the paragraph's new words, Enter divides
// it, Backspace at a paragraph's start joins it, a cut and a paste are two
// rewordings. After each edit the mark is read back as the window reads it
// (`placedMarks`, then where its words are in the paragraph it stands in).
//
// Going back to a draft is driven as the go-back sheet drives it: the book
// replayed to the draft, the plan, and the going back written as one act
// over an in-memory file. It tells the session nothing of where its change
// stood: the words alone.
//
// Eighteen kinds of edit, each on ordinary prose (the licence texts every
// Debian machine carries) and on repetitive dialogue and refrains, where
// like words stand everywhere. While the marked words stand, a mark must be
// on them, or, where the words alone cannot tell them from like words
// beside them, read "words changed"; once they are gone (deleted, reworded
// inside, their sentence cut and pasted into another paragraph or not yet
// written at the draft gone back to) it must read "words changed".
//
// Then going back over drafts with marks on every word, sentence and
// three-word stretch (`drafts-gone-back.mjs`), on the licence texts, man
// pages, dialogue and poems with refrains: no mark may be drawn on other
// words.
//
//   node bench/mark-following.mjs [--cases 1000] [--drafts 300] [--seed 7] [--words-alone]
//
// `--cases` is per kind and per kind of text, `--drafts` the cases of going
// back over drafts per kind of text. Each rewording tells the
// session where in the old words the change began, as the page does from
// its steps; with `--words-alone` the session sees the words alone.

import { book as makeBook, chapter, scene, paragraph } from '../core/model/book.js';
import { createLog } from '../core/model/log.js';
import { createSession } from '../core/model/session.js';
import { anchor } from '../core/model/proof.js';
import { openBook } from '../core/model/open.js';
import { mockBackend } from '../core/backend/mock.js';
import { materialise } from '../core/model/book.js';
import { planRollback } from '../core/model/rollback.js';
import { goBack } from '../core/model/going-back.js';
import { licenceParagraphs, seeded } from '../tests/core/mark-edits.js';
import { numberArg as arg } from './args.mjs';
import { measureDrafts } from './drafts-gone-back.mjs';
import { manParagraphs } from './man-pages.mjs';

const CASES = arg('cases', 1000);
const DRAFTS = arg('drafts', 300);
const SEED = arg('seed', 7);
const NEAR = !process.argv.includes('--words-alone');

const DIALOGUE = [
  'She looked at the door.', '"Come in," he said.', '"Sit down," he said.', '"Sit down," she said.', 'Nobody answered.',
  '"Not yet," he said.', 'He looked at the door.', '"Come in," she said.', 'Nobody moved.', 'The clock struck.',
];
const REFRAINS = [
  'It rained all day.', 'The gulls cry over the water.', 'The boats came in late.', 'The gulls cry over the water.',
  'The boats came in early.', 'It rained all night.', 'The gulls cry over the harbour.', 'The wind rose.',
];
// Lines of poems that come back, some with a word other.
const POEM = [
  'And the sea came in.', 'The door closed.', 'And the sea came in.', 'Nobody spoke.', 'The light is low, the light is low.',
  'And the sea came in again.', 'The door closed behind her.', 'Outside, the dogs barked.', 'The light is low.',
];
const WORDS = ['harbour', 'quietly', 'the', 'grey', 'and', 'of', 'said', 'a', 'then', 'door'];

const STAND = ['typed beside', 'typed away', 'deleted beside', 'deleted away', 'reworded beside', 'reworded away',
  'Enter beside', 'Enter away', 'joined above', 'joined below', 'sentence dropped', 'gone back beside', 'gone back away',
  'gone back twice'];
const GONE = ['sentence moved', 'reworded inside', 'marked deleted', 'gone back over it'];
const KINDS = [...STAND, ...GONE];

const wordsIn = (text) => [...text.matchAll(/\S+/g)].map((m) => [m.index, m.index + m[0].length]);
const sentencesIn = (text) => [...text.matchAll(/[^.!?]+[.!?]+["”]?(\s+|$)/g)].map((m) => [m.index, m.index + m[0].length]);

function repetitive(rand, count, pools = [DIALOGUE, REFRAINS]) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const pool = pools[Math.floor(rand() * pools.length)];
    const n = 4 + Math.floor(rand() * 6);
    const said = [];
    for (let k = 0; k < n; k++) said.push(pool[Math.floor(rand() * pool.length)]);
    out.push(said.join(' '));
  }
  return out;
}

// A session over one scene of three settled paragraphs, as a book opened
// from its file: the log knows every paragraph.
function sessionOf(texts) {
  let n = 0;
  const newId = () => `00000000-0000-4000-8000-${(++n).toString(16).padStart(12, '0')}`;
  const ps = texts.map((t) => paragraph(newId(), t));
  const sc = scene(newId(), ps);
  const ch = chapter(newId(), 'One', [sc]);
  const bk = makeBook(newId(), 'Bench', [ch]);
  const head = { lastSeq: 0, parents: Object.fromEntries(ps.map((p) => [p.id, []])), chapters: [ch.id], scenes: [sc.id] };
  return { session: createSession({ book: bk, log: createLog(head), newId }), ids: ps.map((p) => p.id) };
}

const quiet = { schedule: () => null, unschedule: () => {} };

// A sentence of `pool` unlike `not`, or null after a few tries.
function otherSentence(rand, pool, not) {
  for (let i = 0; i < 8; i++) {
    const said = pool[Math.floor(rand() * pool.length)];
    if (said !== not) return said;
  }
  return null;
}

/**
 * Three paragraphs picked from `texts` and one to three words of the middle
 * one to mark, with the picker of the same seeded draws; null when that paragraph is too short to mark inside.
 */
function pickCase(rand, texts) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const [above, text, below] = [pick(texts), pick(texts), pick(texts)];
  const words = wordsIn(text);
  if (words.length < 8) return null;
  const n = 1 + Math.floor(rand() * 3);
  const first = 1 + Math.floor(rand() * (words.length - n - 1));
  return { pick, above, text, below, words, n, first, from: words[first][0], to: words[first + n - 1][1] };
}

/**
 * One case of going back on three paragraphs of `texts`: the middle one
 * holds other words at the draft D1 than now (a sentence it lacked, or one
 * it had and has not now, or a word other, or two words apart), and the
 * mark is made on its words now. Null when the text has no room for the
 * kind.
 */
async function goingBack(rand, kind, texts, pool) {
  const picked = pickCase(rand, texts);
  if (!picked) return null;
  const { pick, above, text, below, words, n, first, from, to } = picked;
  const sentences = sentencesIn(text);
  const holding = sentences.findIndex(([s, e]) => s <= from && e >= to);
  let then;
  let gone = false;
  let shift = 0;
  if (kind === 'gone back over it') {
    if (holding < 0 || sentences.length < 2) return null;
    const [s, e] = sentences[holding];
    then = text.slice(0, s) + text.slice(e);
    gone = true;
  } else if (kind === 'gone back beside') {
    if (holding < 0) return null;
    // The sentence before or after the marked one, taken out since the
    // draft or written since it.
    const [s, e] = sentences[holding];
    const side = rand() < 0.5 ? holding - 1 : holding + 1;
    if (rand() < 0.5 && side >= 0 && side < sentences.length) {
      const said = otherSentence(rand, pool, null);
      const at = side < holding ? s : e;
      const put = at === text.length ? ` ${said}` : `${said} `;
      then = text.slice(0, at) + put + text.slice(at);
      if (at <= from) shift = put.length;
    } else {
      if (side < 0 || side >= sentences.length) return null;
      const [a, b] = sentences[side];
      then = text.slice(0, a) + text.slice(b);
      if (b <= from) shift = -(b - a);
    }
  } else {
    // One word other at the draft, or two apart (`twice`).
    const away = words.filter(([s, e]) => e < from - 20 || s > to + 20);
    if (!away.length) return null;
    const chosen = [pick(away)];
    if (kind === 'gone back twice') chosen.push(pick(away));
    if (chosen.length === 2 && chosen[0] === chosen[1]) return null;
    then = text;
    for (const [s, e] of chosen.sort((a, b) => b[0] - a[0])) {
      const w = pick(WORDS);
      if (text.slice(s, e) === w) return null;
      then = then.slice(0, s) + w + then.slice(e);
      if (s < from) shift += w.length - (e - s);
    }
  }
  if (then === text) return null;
  // The book at D1, then the words since, all written.
  const ps = [above, then, below].map((t, i) => paragraph(`p${i}`, t));
  for (const p of ps) delete p.pending;
  const backend = mockBackend({ book: makeBook('bench', 'Bench', [chapter('c', 'One', [scene('s', ps)])]) });
  const session = await openBook(backend, quiet);
  const d1 = session.makeDraft('D1');
  session.caretTo('p1');
  session.edit('p1', text);
  session.caretTo('p0');
  await session.save();
  session.markWhileReading('p1', '', { kind: 'replace', from, to, text: 'X', by: 'Bench' });
  const past = materialise(await session.allEntries(), { id: 'bench', title: 'Bench', upToSeq: d1.seq });
  await goBack(session, planRollback(past, session.book), 'Before going back');
  return { session, truth: gone ? { gone: true } : { paragraphId: 'p1', from: from + shift } };
}

/**
 * One case of `kind` on three paragraphs of `texts`: null when the text has
 * no room for it, else {kind, got, truth}. `truth` is {paragraphId, from} of
 * the marked words standing, {gone: true, moved: {paragraphId, from}?}.
 */
async function oneCase(rand, kind, texts, pool) {
  if (kind.startsWith('gone back')) {
    const c = await goingBack(rand, kind, texts, pool);
    return c && { kind, got: placedNow(c.session), truth: c.truth };
  }
  const picked = pickCase(rand, texts);
  if (!picked) return null;
  const { pick, above, text, below, words, n, first, from, to } = picked;
  const { session, ids } = sessionOf([above, text, below]);
  const [up, own, down] = ids;
  session.markWhileReading(own, '', { kind: 'replace', from, to, text: 'X', by: 'Bench' });
  const reword = (id, now, near) => session.rewordInPlace([{ id, text: now, marks: [], ...(NEAR ? { near } : {}) }]);

  const outside = words.filter(([s, e]) => e < from || s > to);
  const besideIdx = [first - 1, first + n].filter((i) => i >= 0 && i < words.length);
  const beside = besideIdx.map((i) => words[i]);
  const away = outside.filter(([s, e]) => e < from - 20 || s > to + 20);
  let truth;
  const shift = (at, by) => ({ paragraphId: own, from: at < from ? from + by : from });

  if (kind.startsWith('typed') || kind.startsWith('deleted ') || kind.startsWith('reworded ') && kind !== 'reworded inside') {
    const list = kind.endsWith('beside') ? beside : away;
    if (!list.length) return null;
    const [s, e] = pick(list);
    if (kind.startsWith('typed')) {
      const w = `${pick(WORDS)} `;
      reword(own, text.slice(0, s) + w + text.slice(s), s);
      truth = shift(s, w.length);
    } else if (kind.startsWith('deleted')) {
      const end = text[e] === ' ' ? e + 1 : e;
      if (end > from && s < to) return null;
      reword(own, text.slice(0, s) + text.slice(end), s);
      truth = shift(s, -(end - s));
    } else {
      const w = pick(WORDS);
      if (text.slice(s, e) === w) return null;
      reword(own, text.slice(0, s) + w + text.slice(e), s);
      truth = shift(s, w.length - (e - s));
    }
  } else if (kind.startsWith('Enter')) {
    let spots;
    if (kind === 'Enter beside') spots = [from, text[to] === ' ' ? to + 1 : to];
    else spots = away.map(([s]) => s);
    spots = spots.filter((at) => at > 0 && at < text.length && (at <= from || at >= to));
    if (!spots.length) return null;
    const at = pick(spots);
    const halves = session.splitAt(own, at);
    if (!halves) return null;
    truth = at <= from ? { paragraphId: halves.bottomId, from: from - at } : { paragraphId: halves.topId, from };
  } else if (kind === 'joined above' || kind === 'joined below') {
    const [a, b] = kind === 'joined above' ? [up, own] : [own, down];
    const joined = session.join(a, b);
    if (joined == null) return null;
    truth = { paragraphId: joined, from: kind === 'joined above' ? above.length + from : from };
  } else if (kind === 'sentence dropped') {
    const others = sentencesIn(text).filter(([s, e]) => e <= from || s >= to);
    if (!others.length) return null;
    const [s, e] = pick(others);
    reword(own, text.slice(0, s) + text.slice(e), s);
    truth = shift(s, -(e - s));
  } else if (kind === 'sentence moved') {
    const holding = sentencesIn(text).find(([s, e]) => s <= from && e >= to);
    if (!holding || holding[1] - holding[0] === text.length) return null;
    const [s, e] = holding;
    const cut = text.slice(s, e);
    reword(own, text.slice(0, s) + text.slice(e), s);
    // Pasted at the start or the end of the paragraph below.
    const atStart = rand() < 0.5;
    const put = atStart ? `${cut.trimEnd()} ` : ` ${cut.trimEnd()}`;
    reword(down, atStart ? put + below : below + put, atStart ? 0 : below.length);
    truth = { gone: true, moved: { paragraphId: down, from: (atStart ? 0 : below.length + 1) + (from - s) } };
  } else if (kind === 'reworded inside') {
    const [s, e] = pick(words.slice(first, first + n));
    const w = pick(WORDS);
    // Case never tells one place from another (a Capitals Apply beside a
    // mark keeps it): "The" made "the" leaves the marked words standing.
    if (text.slice(s, e).toLowerCase() === w) return null;
    reword(own, text.slice(0, s) + w + text.slice(e), s);
    truth = { gone: true };
  } else {
    const end = text[to] === ' ' ? to + 1 : to;
    reword(own, text.slice(0, from) + text.slice(end), from);
    truth = { gone: true };
  }

  return { kind, got: placedNow(session), truth };
}

// Where the window reads the mark: null when its words changed.
function placedNow(session) {
  const placed = session.placedMarks()[0];
  const words = session.text(placed.paragraphId);
  const at = placed.changed || words == null ? { state: 'lost' } : anchor(placed, words);
  return at.state === 'lost' ? null : { paragraphId: placed.paragraphId, from: at.from };
}

async function measure(name, texts, rand, pool) {
  const by = new Map(KINDS.map((k) => [k, { cases: 0, other: 0, lost: 0, said: 0, along: 0 }]));
  for (const kind of KINDS) {
    const k = by.get(kind);
    let tries = 0;
    while (k.cases < CASES && tries++ < CASES * 20) {
      const c = await oneCase(rand, kind, texts, pool);
      if (!c) continue;
      k.cases += 1;
      const same = (a, b) => a && b && a.paragraphId === b.paragraphId && a.from === b.from;
      if (!c.truth.gone) {
        if (!c.got) k.lost += 1;
        else if (!same(c.got, c.truth)) k.other += 1;
      } else if (!c.got) k.said += 1;
      else if (same(c.got, c.truth.moved)) k.along += 1;
      else k.other += 1;
    }
  }
  const pct = (x, of) => `${of ? ((100 * x) / of).toFixed(2) : '0.00'} %`;
  const sum = (kinds, f) => kinds.reduce((a, kind) => a + by.get(kind)[f], 0);
  const standing = sum(STAND, 'cases');
  const gone = sum(GONE, 'cases');
  console.log(`${name}: ${standing + gone} cases`);
  console.log(`  words standing (${standing}): on other words ${sum(STAND, 'other')}, lost ${sum(STAND, 'lost')} (${pct(sum(STAND, 'lost'), standing)})`);
  console.log(`  words gone (${gone}): "words changed" ${pct(sum(GONE, 'said'), gone)}, on other words ${sum(GONE, 'other')} (${pct(sum(GONE, 'other'), gone)}), on the moved words ${sum(GONE, 'along')}`);
  for (const [kind, k] of by) {
    const tail = GONE.includes(kind)
      ? `"words changed" ${pct(k.said, k.cases)}, on other words ${k.other}, on the moved words ${k.along}`
      : `on other words ${k.other}, lost ${pct(k.lost, k.cases)}`;
    console.log(`    ${kind.padEnd(17)} ${String(k.cases).padStart(6)} cases, ${tail}`);
  }
}

const rand = seeded(SEED);
const licences = licenceParagraphs();
// Sentences put in by going back come from the same kind of writing.
await measure('licence texts', licences, rand, licences.flatMap((t) => sentencesIn(t).map(([s, e]) => t.slice(s, e).trim())));
await measure('dialogue and refrains', repetitive(rand, 400), rand, [...DIALOGUE, ...REFRAINS]);
const sentencesOfAll = (texts) => texts.flatMap((t) => sentencesIn(t).map(([s, e]) => t.slice(s, e).trim()));
const man = manParagraphs();
await measureDrafts('licence texts', licences, rand, sentencesOfAll(licences), DRAFTS);
if (man.length) await measureDrafts('man pages', man, rand, sentencesOfAll(man), DRAFTS);
await measureDrafts('dialogue and refrains', repetitive(rand, 400), rand, [...DIALOGUE, ...REFRAINS], DRAFTS);
await measureDrafts('poems with refrains', repetitive(rand, 400, [POEM]), rand, POEM, DRAFTS);
