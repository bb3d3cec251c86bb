// Going back over drafts with many marks at once, as a writer with refrains
// and repeated lines meets it: one to four changes scattered over one to
// three drafts (a line said again, a word typed or reworded, a sentence taken
// out, put in or rewritten), then the go-back sheet's plan to the first draft
// or a later one. Marks stand on every word, every sentence and three-word
// stretches, made now or at the draft gone back to.
//
// Each word carries who wrote it, so the truth is known whatever the words
// look like: a mark's words stand after going back when every word of it is
// in the draft in a row, else they are gone. A mark drawn anywhere but on its
// own words is on other words, whatever those words say.

import { book as makeBook, chapter, scene, paragraph, materialise } from '../core/model/book.js';
import { openBook } from '../core/model/open.js';
import { mockBackend } from '../core/backend/mock.js';
import { anchor } from '../core/model/proof.js';
import { planRollback } from '../core/model/rollback.js';
import { goBack } from '../core/model/going-back.js';

const quiet = { schedule: () => null, unschedule: () => {} };
const WORDS = ['harbour', 'quietly', 'the', 'grey', 'and', 'of', 'said', 'a', 'then', 'door', 'sea', 'The'];
const CHANGES = ['said again', 'word typed', 'word other', 'sentence out', 'sentence other', 'sentence in'];

let serial = 0;
const wordsOf = (text) => text.split(/\s+/).filter(Boolean).map((w) => ({ id: ++serial, w }));
const textOf = (ws) => ws.map((x) => x.w).join(' ');
const startOf = (ws, i) => ws.slice(0, i).reduce((n, x) => n + x.w.length + 1, 0);

// The sentences of a run of words, as [first, end) word indexes.
function sentencesOf(ws) {
  const out = [];
  let s = 0;
  ws.forEach((x, i) => {
    if (/[.!?]["”]?$/.test(x.w) || i === ws.length - 1) {
      out.push([s, i + 1]);
      s = i + 1;
    }
  });
  return out;
}

// One change of `ws`: the words it leaves, and the index of the first word it
// touched (where the writer was); null when the words have no room for it.
function change(rand, ws, pool) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const kind = pick(CHANGES);
  const ss = sentencesOf(ws);
  const [s, e] = pick(ss);
  const at = Math.floor(rand() * ws.length);
  switch (kind) {
    case 'said again': {
      // The line said again just before or just after itself.
      const copy = wordsOf(textOf(ws.slice(s, e)));
      const where = rand() < 0.5 ? s : e;
      return { ws: [...ws.slice(0, where), ...copy, ...ws.slice(where)], at: where };
    }
    case 'word typed':
      return { ws: [...ws.slice(0, at), ...wordsOf(pick(WORDS)), ...ws.slice(at)], at };
    case 'word other': {
      // A word sharing a first or last letter with the one it replaces
      // keeps those letters where they were: not a word other throughout.
      const w = pick(WORDS);
      const was = ws[at].w.toLowerCase();
      if (was[0] === w[0].toLowerCase() || was.at(-1) === w.at(-1)) return null;
      return { ws: [...ws.slice(0, at), ...wordsOf(w), ...ws.slice(at + 1)], at };
    }
    case 'sentence out':
      if (ss.length < 2) return null;
      return { ws: [...ws.slice(0, s), ...ws.slice(e)], at: s };
    case 'sentence other': {
      // Rewritten over the words it changes: those it begins and ends
      // with alike are the words that were there.
      const was = ws.slice(s, e);
      const put = wordsOf(pick(pool));
      let a = 0;
      while (a < was.length && a < put.length && was[a].w === put[a].w) put[a] = was[a++];
      let b = 0;
      while (b < was.length - a && b < put.length - a && was[was.length - 1 - b].w === put[put.length - 1 - b].w) {
        put[put.length - 1 - b] = was[was.length - 1 - b];
        b += 1;
      }
      return { ws: [...ws.slice(0, s), ...put, ...ws.slice(e)], at: s + a };
    }
    default:
      return { ws: [...ws.slice(0, s), ...wordsOf(pick(pool)), ...ws.slice(s)], at: s };
  }
}

// The stretches marked on `ws`: every word, every sentence, and a three-word
// stretch from every third word, as [first, end) word indexes.
function stretches(ws) {
  const out = ws.map((_, i) => [i, i + 1]);
  for (const s of sentencesOf(ws)) if (s[1] - s[0] > 1) out.push(s);
  for (let i = 0; i + 3 <= ws.length; i += 3) out.push([i, i + 3]);
  return out;
}

// The words of `now` that are words of `then`, by id: their own, and
// between two such, the words a change put back as they were and where they
// were (a sentence taken out and the same one put in, a line said again and
// the first of the two taken out): those it begins and ends with alike, as a
// sentence rewritten keeps them. Nothing in the words or around them tells
// them from those that were there.
function sameWords(now, then) {
  const at = new Map(then.map((x, j) => [x.id, j]));
  const same = new Map();
  let i0 = 0;
  let j0 = 0;
  const stays = now.flatMap((x, i) => (at.has(x.id) ? [[i, at.get(x.id)]] : []));
  for (const [i1, j1] of [...stays, [now.length, then.length]]) {
    alike(now.slice(i0, i1), then.slice(j0, j1), same);
    if (i1 < now.length) same.set(now[i1].id, then[j1].id);
    i0 = i1 + 1;
    j0 = j1 + 1;
  }
  return same;
}

// The words of `now` taken for those of `then` between two words both keep:
// those the two begin and end with alike, and, where the rest differ only
// by a word or two typed or reworded (a line said again, the first taken
// out and a word typed into the copy), each word of the rest in order.
function alike(now, then, same) {
  let a = 0;
  for (; a < now.length && a < then.length && now[a].w === then[a].w; a++) same.set(now[a].id, then[a].id);
  let b = 0;
  for (; now.length - b > a && then.length - b > a && now[now.length - 1 - b].w === then[then.length - 1 - b].w; b++) {
    same.set(now[now.length - 1 - b].id, then[then.length - 1 - b].id);
  }
  const x = now.slice(a, now.length - b);
  const y = then.slice(a, then.length - b);
  if (!x.length || !y.length) return;
  // The most words kept in order over each pair of endings.
  const w = y.length + 1;
  const kept = new Uint16Array((x.length + 1) * w);
  for (let i = x.length - 1; i >= 0; i--) {
    for (let j = y.length - 1; j >= 0; j--) {
      kept[i * w + j] = x[i].w === y[j].w ? kept[(i + 1) * w + j + 1] + 1 : Math.max(kept[(i + 1) * w + j], kept[i * w + j + 1]);
    }
  }
  if (Math.max(x.length, y.length) - kept[0] > 2) return;
  for (let i = 0, j = 0; i < x.length && j < y.length; ) {
    if (x[i].w === y[j].w && kept[i * w + j] === kept[(i + 1) * w + j + 1] + 1) same.set(x[i++].id, y[j++].id);
    else if (kept[(i + 1) * w + j] >= kept[i * w + j + 1]) i += 1;
    else j += 1;
  }
}

// Where the words `ids` stand in a row in `ws`: their start, or null.
function standing(ws, ids) {
  const i = ws.findIndex((x) => x.id === ids[0]);
  if (i < 0 || ids.some((id, k) => ws[i + k]?.id !== id)) return null;
  return startOf(ws, i);
}

/**
 * One case on three paragraphs of `texts`: the middle one changed over
 * drafts and gone back. Null when the words had no room for the changes.
 * Answers a tally {standing, other, lost, gone, said}.
 */
async function oneCase(rand, texts, pool) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const [above, middle, below] = [pick(texts), pick(texts), pick(texts)];
  let ws = wordsOf(middle);
  if (ws.length < 4) return null;
  const drafts = 1 + Math.floor(rand() * 3);
  const count = Math.max(drafts, 1 + Math.floor(rand() * 4));
  // Which change comes after which draft: at least one after each.
  const after = Array.from({ length: count }, (_, i) => (i < drafts ? i : Math.floor(rand() * drafts)));
  after.sort((a, b) => a - b);
  const target = Math.floor(rand() * drafts);
  const nowMarks = rand() < 0.5;

  const ps = [above, middle, below].map((t, i) => paragraph(`p${i}`, t));
  for (const p of ps) delete p.pending;
  const backend = mockBackend({ book: makeBook('bench', 'Bench', [chapter('c', 'One', [scene('s', ps)])]) });
  const session = await openBook(backend, quiet);
  const marked = new Map();
  const mark = () => {
    const text = textOf(ws);
    for (const [a, b] of stretches(ws)) {
      const from = startOf(ws, a);
      const to = from + textOf(ws.slice(a, b)).length;
      const m = session.markWhileReading('p1', '', { kind: 'note', from, to, text: '', by: 'Bench' });
      marked.set(m.id, { ids: ws.slice(a, b).map((x) => x.id), quote: text.slice(from, to) });
    }
  };
  const versions = [];
  let draftSeq = null;
  for (let d = 0; d < drafts; d++) {
    const draft = session.makeDraft(`D${d + 1}`);
    versions.push(ws);
    if (d === target) {
      draftSeq = draft.seq;
      if (!nowMarks) mark();
    }
    for (const k of after.keys()) {
      if (after[k] !== d) continue;
      const c = change(rand, ws, pool);
      if (!c) return null;
      const near = startOf(ws, Math.min(c.at, ws.length));
      ws = c.ws;
      session.rewordInPlace([{ id: 'p1', text: textOf(ws), marks: [], near }]);
    }
    await session.save();
  }
  if (textOf(ws) === textOf(versions[target])) return null;
  if (nowMarks) mark();
  const past = materialise(await session.allEntries(), { id: 'bench', title: 'Bench', upToSeq: draftSeq });
  await goBack(session, planRollback(past, session.book), 'Before going back');

  const then = versions[target];
  const same = sameWords(ws, then);
  const tally = { standing: 0, other: 0, lost: 0, gone: 0, said: 0 };
  const words = session.text('p1');
  for (const placed of session.placedMarks()) {
    const own = marked.get(placed.id);
    if (!own) continue;
    const text = session.text(placed.paragraphId);
    const at = placed.changed || text == null ? { state: 'lost' } : anchor(placed, text);
    const drawn = at.state === 'lost' ? null : { paragraphId: placed.paragraphId, from: at.from, words: text.slice(at.from, at.to) };
    const truth = standing(then, own.ids.map((id) => same.get(id) ?? id));
    if (truth === null) {
      tally.gone += 1;
      if (drawn) tally.other += 1;
      else tally.said += 1;
      continue;
    }
    tally.standing += 1;
    if (!drawn) tally.lost += 1;
    else if (drawn.paragraphId !== 'p1' || drawn.from !== truth || drawn.words !== own.quote || words.slice(truth, truth + own.quote.length) !== own.quote) tally.other += 1;
  }
  return tally;
}

/** Runs `cases` cases on `texts` and prints the figures under `name`. */
export async function measureDrafts(name, texts, rand, pool, cases) {
  const all = { cases: 0, standing: 0, other: 0, lost: 0, gone: 0, said: 0 };
  let tries = 0;
  while (all.cases < cases && tries++ < cases * 20) {
    const t = await oneCase(rand, texts, pool);
    if (!t) continue;
    all.cases += 1;
    for (const k of Object.keys(t)) all[k] += t[k];
  }
  const pct = (x, of) => `${of ? ((100 * x) / of).toFixed(2) : '0.00'} %`;
  const marks = all.standing + all.gone;
  console.log(`${name}, gone back over drafts: ${all.cases} cases, ${marks} marks`);
  console.log(`  on other words ${all.other}; words standing (${all.standing}): "words changed" ${pct(all.lost, all.standing)}; words gone (${all.gone}): "words changed" ${pct(all.said, all.gone)}`);
  return all;
}
