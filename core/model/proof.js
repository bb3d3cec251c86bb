// The arithmetic of reading marks: the proofreading kinds, finding a mark's
// words again after the writer has edited the paragraph (`anchor`), following
// a mark into the paragraphs a split or a join made (`place`), what carrying a
// mark out does to the words (`editFor`, `splitFor`), why a mark cannot be
// made (`whyNot`) and what a mark says in words (`describe`).
//
// Which paragraph a mark belongs to is decided by paragraph ids and their
// recorded parents, never by content; content only places a mark inside a
// paragraph already chosen. Everything here is pure.

import { paragraphs } from './book.js';

/** How many code units either side of a range are remembered: about four words. */
export const CONTEXT = 24;

const kind = (label, applies, needsText, point, hint) => Object.freeze({ label, applies, needsText, point, hint });

/** The proofreading kinds, in the order they are offered. */
export const PROOF = Object.freeze({
  note: kind('Note', false, false, false, 'Leave a note about these words. Nothing in the writing changes.'),
  strike: kind('Take out', true, false, false, 'Take the selected words out, and the space in front of them.'),
  insert: kind('Insert', true, true, true, 'New words go in at the start of what you selected. Nothing is taken out.'),
  replace: kind('Replace', true, true, false, 'Swap the selected words for the ones you type.'),
  transpose: kind(
    'Transpose',
    true,
    false,
    false,
    'Select the two words that are the wrong way round, and they change places.',
  ),
  closeup: kind('Close up', true, false, false, 'Take the space out of the middle: “cup board” becomes “cupboard”.'),
  caps: kind('Capitals', true, false, false, 'Set the selected words in capitals.'),
  lower: kind('Lowercase', true, false, false, 'Set the selected words in lower case.'),
  para: kind('New paragraph', false, false, true, 'Mark where a new paragraph should start.'),
});

const known = (k) => typeof k === 'string' && Object.hasOwn(PROOF, k);

/** A kind fit for drawing: the kind itself when known, else "note". The mark keeps its own. */
export function kindOf(k) {
  return known(k) ? k : 'note';
}

// The Unicode white space set, spelled out so that trimming and word runs do
// not depend on the engine's idea of it.
const WS = '\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff';
const LEADING = new RegExp(`^[${WS}]+`);
const TRAILING = new RegExp(`[${WS}]+$`);
const ANY_WS = new RegExp(`[${WS}]`, 'g');
const EDGES = new RegExp(`^([${WS}]*)([\\s\\S]*?)([${WS}]*)$`);
const TWO_WORDS = new RegExp(`^([^${WS}]+)([${WS}]+)([^${WS}]+)$`);
const LEADING_RUN = new RegExp(`^[${WS}]*`);

// Whether a code unit is of the same set as WS. The count walks the text
// rather than matching it: a match makes one string per word, and a whole book
// is counted as it opens.
export function isWhite(c) {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

/** How many words a text holds: its runs of non-white space. */
export function countWords(s) {
  const text = String(s ?? '');
  let n = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const w = isWhite(text.charCodeAt(i));
    if (!w && !inWord) n++;
    inWord = !w;
  }
  return n;
}

/** Text without white space at its end. */
export function trimEnd(s) {
  return String(s ?? '').replace(TRAILING, '');
}

/** Text without white space at either end. */
export function trimWhite(s) {
  return trimEnd(s).replace(LEADING, '');
}

/**
 * The words of a stretch of text: [from, to] without the white space at
 * either edge, or as it is when it holds nothing else (a space chosen on its
 * own is what the reader meant).
 */
export function wordsOf(text, from, to) {
  const t = str(text);
  let [s, e] = [from, to];
  while (s < e && isWhite(t.charCodeAt(s))) s++;
  while (e > s && isWhite(t.charCodeAt(e - 1))) e--;
  return s === e ? [from, to] : [s, e];
}

const WORDS = typeof Intl?.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'word' }) : null;
const WORD = /^[\p{L}\p{M}\p{N}]+$/u;
// Letters, figures and combining marks make words.
const WORDY = /[\p{L}\p{N}\p{M}]/u;

/**
 * The word `at` lies inside, [from, to) with from < at < to, as a
 * double-click takes words; null when `at` is at a word's edge or in none.
 */
export function wordAround(text, at) {
  const t = str(text);
  if (!(at > 0 && at < t.length)) return null;
  if (WORDS) {
    const s = WORDS.segment(t).containing(at);
    const inside = s && s.index < at && (s.isWordLike || WORD.test(s.segment));
    return inside ? [s.index, s.index + s.segment.length] : null;
  }
  // Without a segmenter, letters and figures run together.
  if (!WORDY.test(t[at - 1]) || !WORDY.test(t[at])) return null;
  let [from, to] = [at, at];
  while (from > 0 && WORDY.test(t[from - 1])) from--;
  while (to < t.length && WORDY.test(t[to])) to++;
  return [from, to];
}

const str = (v) => (v == null ? '' : String(v));
const offset = (v) => (typeof v === 'number' && Number.isFinite(v) ? Math.trunc(v) : null);

// Case never tells one place from another: a capitals mark carried out beside
// a mark changes the words around it, not where it is. The marked words
// themselves are the words to the letter: "The" is not a mark's "the".
const same = (a, b) => a.length === b.length && (a === b || a.toLowerCase() === b.toLowerCase());
const endsAt = (t, at, words) => at >= words.length && same(t.slice(at - words.length, at), words);
const startsAt = (t, at, words) => same(t.slice(at, at + words.length), words);

// The text to search, case aside, and what to search it for: a text whose
// lower case is longer than itself is searched as it is. A redraw asks after
// every mark of one paragraph in turn, so the last text's case is kept.
let lastText = null;
let lastAside = null;
function caseAside(t) {
  if (t === lastText) return lastAside;
  const low = t.toLowerCase();
  lastAside = low.length === t.length ? { hay: low, needle: (w) => w.toLowerCase() } : { hay: t, needle: (w) => w };
  lastText = t;
  return lastAside;
}

// Every place the words occur in a text made by `caseAside`; occurrences may overlap.
function occurrences({ hay }, n) {
  const found = [];
  for (let at = hay.indexOf(n); at >= 0; at = hay.indexOf(n, at + 1)) found.push(at);
  return found;
}

// How many code units of its surroundings still stand beside words found
// from `start` to `end` in a searched text: the end of `before` backwards,
// the start of `after` forwards.
function backOf(hay, start, before) {
  let n = 0;
  while (n < before.length && n < start && hay[start - n - 1] === before[before.length - n - 1]) n += 1;
  return n;
}
function aheadOf(hay, end, after) {
  let n = 0;
  while (n < after.length && end + n < hay.length && hay[end + n] === after[n]) n += 1;
  return n;
}

// Two letters meeting are inside one word, except in the scripts written
// without spaces.
const within = (a, b) => a !== '' && b !== '' && WORDY.test(a) && WORDY.test(b) && !SPACELESS.test(a) && !SPACELESS.test(b);

// The finding of a place the program could not follow (a book from before
// places were carried, a file changed elsewhere): `anchor`'s answer, with
// `places`, how many places fit (so that a mark looked for in several
// paragraphs is taken only where it fits once in all of them). Its offsets
// are exact while its words and both sides of their surroundings stand
// there; words changed, with `kept`, while both sides stand there and the
// words between them are others: that is a place the session followed, its
// words changed in it. Otherwise a place is
// taken only where the words stand with both sides whole beside them, and
// only when one place does. Anything else is words changed: from a quote and
// its surroundings alone, words deleted with like words left elsewhere cannot
// be told from words whose surroundings were rewritten. Offsets belong to the
// paragraph they were measured on: in one the mark was followed into (`own`
// false) its words are found by their surroundings alone. A side that
// reached its paragraph's edge when measured asks for that edge too, unless
// the other side's edge stands and so pins the words to their place: a join
// puts other words beyond an edge, and there the words beside it are like
// words anywhere. In a paragraph a join made (`joined`) no side was cut by a
// new edge, so none stands whole short of its length, and only the first
// parent's start and the last parent's end are its own edges (`edges`); a
// lower half keeps the end it was split from.
function seek(mark, text, own = true, split = false, joined = false, edges = { start: own, end: true }) {
  const t = str(text);
  const L = t.length;
  const f = offset(mark?.from);
  const e = offset(mark?.to);
  if (f === null || e === null) return { from: 0, to: L, state: 'whole', places: 1 };
  const from = Math.min(Math.max(f, 0), L);
  const to = Math.min(Math.max(e, from), L);
  const quote = str(mark.quote);
  const before = str(mark.before);
  const after = str(mark.after);
  const lost = { from, to: quote === '' ? from : to, state: 'lost', places: 0 };
  // The text with case aside is made only for a search: a mark found at its
  // offsets, which is each mark on every key, never needs it.
  let aside = null;
  let hay = '';
  let nb = '';
  let na = '';
  const search = () => {
    if (aside) return;
    aside = caseAside(t);
    hay = aside.hay;
    nb = aside.needle(before);
    na = aside.needle(after);
  };
  // A side stands whole when all of it is beside the words. A side a split
  // cut stands whole as far as the paragraph's new edge: the start of one
  // the mark was followed into, the end of that one or of its own once a
  // split took a lower half out of it (`split`; the upper half keeps the id).
  const startEdge = f === before.length;
  const endEdge = after.length < CONTEXT && !(after.length === CONTEXT - 1 && isLead(after.charCodeAt(after.length - 1)));
  function whole(at, end) {
    const back = backOf(hay, at, nb);
    const ahead = aheadOf(hay, end, na);
    const backFull = back === before.length;
    const aheadFull = ahead === after.length;
    const pinned = (edges.start && startEdge && backFull && at === back) || (edges.end && endEdge && aheadFull && end + ahead === L);
    const backWhole = backFull ? !startEdge || pinned : !own && !joined && back === at;
    const aheadWhole = aheadFull ? !endEdge || pinned : (!own || split) && !joined && end + ahead === L;
    return backWhole && aheadWhole;
  }
  const found = (at, n) => ({ from: at, to: at + quote.length, state: 'moved', places: n });

  // At its offsets, its sides as they stand there; a side left empty asks
  // nothing (marks made before surroundings were kept have none).
  const backAt = (at) => before === '' || endsAt(t, at, before);
  const aheadAt = (end) => after === '' || startsAt(t, end, after);

  if (quote === '') {
    if (own && backAt(from) && aheadAt(from)) return { from, to: from, state: 'exact', places: 1 };
    if (before === '' && after === '') return lost;
    search();
    const spots = new Set();
    if (before !== '') for (const at of occurrences(aside, nb)) spots.add(at + before.length);
    else for (const at of occurrences(aside, na)) spots.add(at);
    const fits = [...spots].filter((at) => whole(at, at));
    return fits.length === 1 ? found(fits[0], 1) : { ...lost, places: fits.length };
  }

  const here = t.slice(from, to);
  if (own && here === quote && backAt(from) && aheadAt(to)) return { from, to, state: 'exact', places: 1 };
  // Both sides stand at its offsets and its words do not: they were changed
  // right there (the session measures the sides of such a mark anew as it
  // maps it), and like words elsewhere are other words.
  if (own && (before !== '' || after !== '') && here !== quote && backAt(from) && aheadAt(to)) {
    return { ...lost, kept: true };
  }
  search();
  const nq = aside.needle(quote);
  // Words found nowhere are lost without asking after their surroundings.
  if (!hay.includes(nq)) return lost;
  const all = occurrences(aside, nq).filter((at) => t.startsWith(quote, at));
  // Marks made before surroundings were kept have nothing else to go by:
  // their words where they stood, or the only place that holds them.
  if (before === '' && after === '') {
    if (own && here === quote) return found(from, 1);
    return all.length === 1 ? found(all[0], 1) : { ...lost, places: all.length };
  }
  // Words found again begin and end at word edges where the marked words did:
  // the "a" of a word typed before a marked "a" is not it.
  const openEdge = !within(lastOf(before), firstOf(quote));
  const closeEdge = !within(lastOf(quote), firstOf(after));
  const fits = all.filter(
    (at) =>
      (!openEdge || !within(lastOf(t.slice(Math.max(0, at - 2), at)), firstOf(quote))) &&
      (!closeEdge || !within(lastOf(quote), firstOf(t.slice(at + quote.length, at + quote.length + 2)))) &&
      whole(at, at + quote.length),
  );
  // Two places that fit alike are a refusal, never a guess.
  return fits.length === 1 ? found(fits[0], 1) : { ...lost, places: fits.length };
}

/**
 * Where a mark's words are in the paragraph's text now: {from, to, state}. A
 * mark followed out of the paragraph it was made in is found by its
 * surroundings, never its offsets.
 */
export function anchor(mark, text) {
  // A reading the session placed says when its words changed.
  if (mark?.changed === true) {
    const L = str(text).length;
    const from = Math.min(Math.max(offset(mark.from) ?? 0, 0), L);
    return { from, to: Math.min(Math.max(offset(mark.to) ?? from, from), L), state: 'lost' };
  }
  const { places: _, ...at } = seek(mark, text, !mark?.followed);
  return at;
}

// The book's paragraphs by id, and what grew out of each id by the recorded
// parents, made once for all the marks placed together (or kept, told of each
// paragraph made and taken away: `add`, `drop`). Children are indexed only
// when some mark has to be followed: most are found where they were.
export function bookIndex(book, parentsOf = () => []) {
  const all = paragraphs(book);
  const byId = new Map();
  for (const p of all) if (!byId.has(p.id)) byId.set(p.id, p);
  let children = null;
  // Every id above a paragraph of the book, each asked for its parents once,
  // so the index costs the book's ancestry, not a walk of it per mark.
  function childrenOf(id) {
    if (!children) {
      children = new Map();
      const seen = new Set();
      const stack = [...byId.keys()];
      while (stack.length) {
        const at = stack.pop();
        if (seen.has(at)) continue;
        seen.add(at);
        // A paragraph at hand says its own parents: one made since the log
        // was last written is not in it yet.
        const here = byId.get(at);
        for (const up of (here?.parents?.length ? here.parents : parentsOf(at)) || []) {
          if (!children.has(up)) children.set(up, []);
          children.get(up).push(at);
          stack.push(up);
        }
      }
    }
    return children.get(id) ?? [];
  }
  // The paragraphs of the book that grew, at any remove, out of `id`; each
  // id is visited once, so a cycle ends.
  function descendants(id) {
    const out = [];
    const seen = new Set([id]);
    const stack = [...childrenOf(id)];
    while (stack.length) {
      const at = stack.pop();
      if (seen.has(at)) continue;
      seen.add(at);
      const p = byId.get(at);
      if (p) out.push(p);
      for (const c of childrenOf(at)) stack.push(c);
    }
    return out;
  }
  // A paragraph that came to stand, or left: the index kept true without a
  // walk of the book.
  function add(p) {
    byId.set(p.id, p);
    if (children) for (const up of p.parents ?? []) (children.get(up) ?? children.set(up, []).get(up)).push(p.id);
  }
  const parentsOfOne = (p) => (p.parents?.length ? p.parents : parentsOf(p.id) || []);
  return { byId, descendants, add, drop: (id) => byId.delete(id), parentsOf: parentsOfOne };
}

function placeOne(mark, { byId, descendants, parentsOf }) {
  const own = byId.get(mark.paragraphId) ?? null;
  const ownAt = own ? seek(mark, own.text, true) : null;
  const answer = (paragraphId, { places: _, ...at }, followed) => ({ paragraphId, ...at, followed });
  if (ownAt && (ownAt.state === 'exact' || ownAt.state === 'whole' || ownAt.kept)) return answer(mark.paragraphId, ownAt, false);
  // Not where it was: its own paragraph and those that grew out of it (a
  // split or a join in a book from before places were carried) are asked
  // together, and it is taken only where it fits once in all of them.
  const grown = descendants(mark.paragraphId);
  const ownNow = own && grown.length ? seek(mark, own.text, true, true) : ownAt;
  let found = ownNow && ownNow.state !== 'lost' ? { id: mark.paragraphId, at: ownNow, followed: false } : null;
  let count = ownNow ? ownNow.places : 0;
  if (count <= 1) {
    for (const p of grown) {
      if (p.id === mark.paragraphId) continue;
      const ups = parentsOf(p);
      const joined = ups.length > 1;
      const edges = joined ? { start: ups[0] === mark.paragraphId, end: ups[ups.length - 1] === mark.paragraphId } : undefined;
      const there = seek(mark, p.text, false, false, joined, edges);
      count += there.places;
      if (count > 1) break;
      if (there.state !== 'lost') found = { id: p.id, at: there, followed: true };
    }
  }
  if (found && count === 1) return answer(found.id, found.at, found.followed);
  if (own) return answer(mark.paragraphId, { ...ownAt, state: 'lost' }, false);
  return { paragraphId: mark.paragraphId, from: 0, to: 0, state: 'lost', followed: false };
}

/**
 * Where marks' words are in the book now, following splits and joins by the
 * paragraphs' recorded parents: for each mark in order, {paragraphId, from,
 * to, state, followed}. The book is walked once for all of them, or not at
 * all when `index` (as `bookIndex` made it over the book as it stands) is
 * handed in.
 */
export function placeAll(marks, { book, parentsOf = () => [], index = null } = {}) {
  // No marks, no walk: a book without them pays nothing at each change.
  if (!marks?.length) return [];
  if (!index) index = bookIndex(book, parentsOf);
  return [...(marks || [])].map((m) => placeOne(m, index));
}

/** Where one mark's words are in the book now: `placeAll` for one. */
export function place(mark, where = {}) {
  return placeAll([mark], where)[0];
}

/** The words either side of a stretch, up to CONTEXT code units each way. */
export function contextOf(text, from, to) {
  const t = str(text);
  // Never half a surrogate pair: the native JSON reader refuses a lone half.
  let start = Math.max(0, from - CONTEXT);
  if (start > 0 && start < from && isTrail(t, start)) start += 1;
  let end = Math.min(t.length, to + CONTEXT);
  if (end < t.length && end > to && isTrail(t, end)) end -= 1;
  return { before: t.slice(start, from), after: t.slice(to, end) };
}

/**
 * A mark's place carried through one edit of its paragraph, {from, to,
 * insert} over `text` (another mark carried out): {from, to, before, after}
 * in the text the edit leaves, or null when the edit reaches into its words
 * or it has no place. Its words are untouched, so it is the same mark, now
 * measured against the words around it as they are.
 */
export function carry(mark, text, edit) {
  const t = str(text);
  const a = anchor(mark, t);
  if (a.state === 'lost' || a.state === 'whole') return null;
  const insert = str(edit.insert);
  let { from, to } = a;
  if (from >= edit.to && !(from === to && from === edit.from)) {
    const by = insert.length - (edit.to - edit.from);
    from += by;
    to += by;
  } else if (to > edit.from) return null;
  const now = t.slice(0, edit.from) + insert + t.slice(edit.to);
  return { from, to, ...contextOf(now, from, to) };
}

// Whether the code unit at i is the second half of a surrogate pair.
const isLead = (c) => c >= 0xd800 && c <= 0xdbff;

function isTrail(t, i) {
  const here = t.charCodeAt(i);
  const back = t.charCodeAt(i - 1);
  return here >= 0xdc00 && here <= 0xdfff && back >= 0xd800 && back <= 0xdbff;
}

/** Where a new-paragraph mark breaks the text: {at}, or null when it divides nothing. */
export function splitFor(text, mark) {
  if (mark?.kind !== 'para') return null;
  const t = str(text);
  const a = anchor(mark, t);
  if (a.state === 'lost' || a.state === 'whole') return null;
  const cut = trimEnd(t.slice(0, a.from)).length;
  if (cut <= 0 || cut >= trimEnd(t).length) return null;
  // Trailing space belongs to the paragraph above: the new one starts at its
  // first letter, wherever in the space the mark was set.
  return { at: cut + LEADING_RUN.exec(t.slice(cut))[0].length };
}

// Where inserted words meet the words beside them: a word's end (a letter,
// figure or combining mark) against a word's start (a letter or figure; a
// combining mark belongs to the letter before it). Opening brackets and
// quotes begin a word, and closing ones and the stops end one; anything else
// (a space, a dash, an apostrophe) is left as the writer has it.
const WORD_START = /[\p{L}\p{N}]/u;
const OPENS = /[\p{Ps}\p{Pi}]/u;
const CLOSES = /[\p{Pe}\p{Pf},.;:!?\u2026]/u;
const lastOf = (s) => (s === '' ? '' : String.fromCodePoint(s.codePointAt(s.length - 1 - (isTrail(s, s.length - 1) ? 1 : 0))));
const firstOf = (s) => (s === '' ? '' : String.fromCodePoint(s.codePointAt(0)));

// Letters of the scripts written without spaces between words (and the stops
// and full-width forms that go with them): where inserted words meet them the
// words join with nothing between.
const SPACELESS =
  /[\p{scx=Han}\p{scx=Hiragana}\p{scx=Katakana}\p{scx=Bopomofo}\p{scx=Yi}\p{scx=Thai}\p{scx=Lao}\p{scx=Khmer}\p{scx=Myanmar}\p{scx=Tibetan}\p{scx=Tai_Tham}\p{scx=Tai_Le}\p{scx=New_Tai_Lue}\p{scx=Tai_Viet}\p{scx=Balinese}\p{scx=Javanese}\u3001-\u303f\uff00-\uffef]/u;
const whiteAt = (c) => c !== '' && isWhite(c.charCodeAt(0));

// Whether two characters meeting where words go in may take a space between
// them: never two letters of a spaceless script; a spaceless letter beside
// any other only where the text there is written with spaces (a space on
// either side of the spot, or no spaceless letter beside it). Japanese words
// put into English prose are spaced; a Latin word put into Japanese is not.
function mayPart(a, b, left, right) {
  const n = SPACELESS.test(a) + SPACELESS.test(b);
  if (n === 0) return true;
  if (n === 2) return false;
  return whiteAt(left) || whiteAt(right) || !(SPACELESS.test(left) || SPACELESS.test(right));
}

// A figure, and the marks that part a number's figures: "3.5", "1,250".
const FIGURE = /\p{Nd}/u;
const IN_FIGURES = /[.,\u066b\u066c]/u;

// Whether the spot between `before` and `after` is inside a number: figures
// on both sides, or a point or comma with a figure on each side of it.
function inNumber(before, after) {
  const left = lastOf(before);
  const right = firstOf(after);
  if (!FIGURE.test(right) && !IN_FIGURES.test(right)) return false;
  if (IN_FIGURES.test(left)) return FIGURE.test(right) && FIGURE.test(lastOf(before.slice(0, -1)));
  return FIGURE.test(left) && (FIGURE.test(right) || FIGURE.test(firstOf(after.slice(1))));
}
const ofNumber = (c) => FIGURE.test(c) || IN_FIGURES.test(c);

// Inserted words with one space wherever they would otherwise run into the
// words either side, after a stop or a comma as well, and before an opening
// bracket or quote that stands apart from the words before the spot; none
// before a stop, after an opening bracket or between the figures of a
// number, and none where the text is written without spaces.
function spacedInsert(words, before, after) {
  // Words that open with a combining mark mend a letter: they go in as typed.
  if (/^\p{M}/u.test(words)) return words;
  const left = lastOf(before);
  const right = firstOf(after);
  const head = firstOf(words);
  const tail = lastOf(words);
  const number = inNumber(before, after);
  const apart = left === '' || whiteAt(left);
  const joinLeft =
    (WORDY.test(left) || CLOSES.test(left)) &&
    (WORD_START.test(head) || OPENS.test(head)) &&
    !(number && ofNumber(head)) &&
    mayPart(left, head, left, right);
  const joinRight =
    (WORDY.test(tail) || CLOSES.test(tail)) &&
    (WORD_START.test(right) || (OPENS.test(right) && apart)) &&
    !(number && ofNumber(tail)) &&
    mayPart(tail, right, left, right);
  return (joinLeft ? ' ' : '') + words + (joinRight ? ' ' : '');
}

// Typed words keep the white space at an edge only where the words beside
// may be parted from them and have no space of their own, so one space stands
// where the words meet (none in a script written without spaces); at the
// paragraph's ends it is dropped. White space alone is nothing typed.
function fitted(words, before, after) {
  const [, lead, core, trail] = EDGES.exec(words);
  if (core === '') return '';
  const left = lastOf(before);
  const right = firstOf(after);
  const keepLead = lead !== '' && left !== '' && !whiteAt(left) && mayPart(left, firstOf(core), left, right);
  const keepTrail = trail !== '' && right !== '' && !whiteAt(right) && mayPart(lastOf(core), right, left, right);
  return (keepLead ? lead : '') + core + (keepTrail ? trail : '');
}

function transposed(covered) {
  const [, lead, core, trail] = EDGES.exec(covered);
  const two = TWO_WORDS.exec(core);
  if (!two) return null;
  return lead + two[3] + two[2] + two[1] + trail;
}

/** The mark as one replacement of the text: {from, to, insert}, or null. */
export function editFor(text, mark) {
  const k = mark?.kind;
  if (!known(k) || !PROOF[k].applies) return null;
  const t = str(text);
  const a = anchor(mark, t);
  if (a.state === 'lost' || a.state === 'whole') return null;
  let { from, to } = a;
  const covered = t.slice(from, to);
  let insert;
  switch (k) {
    case 'strike':
      // A stretch that carries a space at its edge takes out its words and
      // one space beside them, so the words either side still meet with one.
      // A space chosen on its own is the one the reader meant to take out:
      // of a doubled space, never its neighbour as well.
      if (from === to) return null;
      if (trimWhite(covered) !== '') {
        [from, to] = wordsOf(t, from, to);
        if (from > 0 && t[from - 1] === ' ') from -= 1;
        else if (t[to] === ' ') to += 1;
      }
      insert = '';
      break;
    case 'insert':
      insert = fitted(str(mark.text), t.slice(0, from), t.slice(to));
      if (insert === '') return null;
      insert = spacedInsert(insert, t.slice(0, from), t.slice(to));
      break;
    case 'replace':
      // The new words stand where the old ones did; a space at the stretch's
      // edge stays between them and the next word.
      [from, to] = wordsOf(t, from, to);
      insert = fitted(str(mark.text), t.slice(0, from), t.slice(to));
      if (insert === '') return null;
      break;
    case 'closeup':
      insert = covered.replace(ANY_WS, '');
      break;
    case 'caps':
      insert = covered.toUpperCase();
      break;
    case 'lower':
      insert = covered.toLowerCase();
      break;
    case 'transpose':
      insert = transposed(covered);
      if (insert === null) return null;
      break;
    default:
      return null;
  }
  // Apply always changes the page, and no empty version reaches history.
  if (t.slice(from, to) === insert) return null;
  return { from, to, insert };
}

/** Why the mark cannot be made, as a sentence; null when it can. */
export function whyNot(text, mark) {
  const k = mark?.kind;
  if (!known(k)) return 'Not a mark.';
  const t = str(text);
  const a = anchor(mark, t);
  if (k === 'para') {
    if (a.state === 'lost') return 'Words changed since marked.';
    if (a.state === 'whole') return 'No place marked.';
    return splitFor(t, mark) ? null : 'Already a paragraph break here.';
  }
  if (!PROOF[k].applies) return null;
  if (a.state === 'lost') return 'Words changed since marked.';
  if (a.state === 'whole') return 'Select words first.';
  if (PROOF[k].needsText && trimWhite(mark.text) === '') return 'Type words first.';
  if (editFor(t, mark)) return null;
  const covered = t.slice(a.from, a.to);
  switch (k) {
    case 'strike':
      // Nothing selected and no space beside it: nothing to take out.
      return covered ? 'Cannot mark this.' : 'Select words first.';
    case 'transpose':
      return 'Select both words to swap.';
    case 'closeup':
      return 'No space to close up.';
    case 'caps':
      return covered ? 'Already capitals.' : 'Select words first.';
    case 'lower':
      return covered ? 'Already lowercase.' : 'Select words first.';
    default:
      return 'Cannot mark this.';
  }
}

const quoted = (s) => `“${s}”`;

/** What a mark says, as a short phrase. */
export function describe(mark, text) {
  const k = kindOf(mark?.kind);
  const label = PROOF[k].label;
  const t = str(text);
  const a = anchor(mark, t);
  if (a.state === 'whole') return label;
  const quote = str(mark.quote);
  // Never the text now at the old offsets: it is not what was marked.
  if (a.state === 'lost') return quote ? `${label}: ${quoted(quote)} — words changed` : label;
  const covered = t.slice(a.from, a.to) || quote;
  const words = str(mark.text);
  switch (mark.kind) {
    case 'strike':
      return `Take out ${quoted(covered)}`;
    case 'insert':
      return `Insert ${quoted(words)}`;
    case 'replace':
      return `${quoted(covered)} → ${quoted(words)}`;
    case 'transpose':
      return `Swap ${quoted(covered)}`;
    case 'closeup':
      return `Close up ${quoted(covered)}`;
    case 'caps':
      return `Capitals: ${quoted(covered)}`;
    case 'lower':
      return `Lowercase: ${quoted(covered)}`;
    case 'para':
      return 'New paragraph here';
    default:
      return label;
  }
}
