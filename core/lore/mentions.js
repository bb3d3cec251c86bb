// Which world entries a stretch of prose names. A match is always an exact name
// or alias under the rules below: a pronoun is never guessed at, and words
// that could belong to two entries name neither. Offsets are UTF-16 code
// units of the text as given; nothing is measured in a lower-cased copy,
// since lower-casing can change a string's length.

import { isSurnameKey } from './family.js';
import { isClosedClass } from './closed-class.js';
import { toEnd } from './steps.js';

const SEPARATOR = '[\\-\\u2010\\u2011\\s]';
const SEPARATORS = new RegExp(`${SEPARATOR}+`, 'gu');
// A combining mark is part of the letter it follows, so it joins a word as
// the letter does: राम followed by a vowel sign is inside रामायण, and Jose
// followed by U+0301 is José.
const WORD_CHAR = /[\p{L}\p{N}\p{M}]/u;
// Splitting by an expression with the u flag takes the engine's slow road
// (about 20 µs a call): word runs are matched instead, and the separators,
// all in the Basic Multilingual Plane, are split without the flag. A word
// keeps its marks: "Rene\u0301e Marchand" has the parts Renée and Marchand,
// never Rene.
const NAME_WORDS = /[\p{L}\p{M}\p{N}'\u2019]+/gu;
const UPPER_START = /^\p{Lu}/u;
const WHITE = /\s+/;
const SEPARATOR_RUNS = /([\-\u2010\u2011\s]+)/;
const SEPARATOR_ONLY = /^[\-\u2010\u2011\s]+$/;
const SYNTAX = /[\\^$.*+?()[\]{}|/]/g;
const PATTERN = Symbol('pattern');
// Writers and their editors type either apostrophe: "Kael’s Reach" is the
// world's "Kael's Reach".
const TYPOGRAPHIC = /\u2019/g;
const APOSTROPHE = "['\u2019]";

/** A text with either apostrophe as the straight one. */
export const straight = (s) => String(s).replace(TYPOGRAPHIC, "'");

/**
 * A text with every run of word separators inside names (hyphens, white
 * space) taken out, and either apostrophe as the straight one.
 */
export function fold(s) {
  return straight(String(s).replace(SEPARATORS, ''));
}

const escape = (ch) => ch.replace(SYNTAX, '\\$&');
const literal = (ch) => (ch === "'" || ch === '\u2019' ? APOSTROPHE : escape(ch));
// Letters and digits of ASCII answered without the expression, which costs
// far more than the rest of a paragraph's walk. A character beyond the
// Basic Multilingual Plane is read whole, its two halves together: a
// letter or mark of such a script joins a word too.
const isAsciiWord = (c) => (c >= 48 && c <= 57) || ((c | 32) >= 97 && (c | 32) <= 122);
/** Whether the character that starts at `i` joins a word. */
const wordAt = (text, i) => {
  if (i < 0 || i >= text.length) return false;
  const c = text.charCodeAt(i);
  if (c < 128) return isAsciiWord(c);
  return WORD_CHAR.test(charAt(text, i));
};
/** Whether the character that ends just before `i` joins a word. */
const wordBefore = (text, i) => {
  if (i <= 0 || i > text.length) return false;
  const c = text.charCodeAt(i - 1);
  if (c < 128) return isAsciiWord(c);
  const pair = c >= 0xdc00 && c <= 0xdfff && i >= 2 && text.codePointAt(i - 2) > 0xffff;
  return wordAt(text, pair ? i - 2 : i - 1);
};

function flipFirst(s) {
  const first = String.fromCodePoint(s.codePointAt(0));
  const lower = first.toLowerCase();
  const flipped = lower !== first ? lower : first.toUpperCase();
  return flipped + s.slice(first.length);
}

// A sentence's start raises a lower-case first letter; it never lowers one,
// so "will" opening a sentence does not name "Will".
function startsLower(s) {
  if (!s) return false;
  const first = String.fromCodePoint(s.codePointAt(0));
  return first.toUpperCase() !== first;
}

// A name's letters as given (`chars`) and each in one case (`ones`), with
// whether a separator may stand before each (`apart`): wherever one stands
// in the name, and inside a long word after its first three letters and
// before its last three. Lists side by side rather than a record a letter:
// a big world's names are many, kept for as long as the world is, and the
// page's collections take longer the more they hold.
function lettersOf(text) {
  const chars = [];
  const ones = [];
  const apartBefore = [];
  let apart = false;
  for (const part of text.split(SEPARATOR_RUNS)) {
    if (part === '') continue;
    if (SEPARATOR_ONLY.test(part)) {
      apart = true;
      continue;
    }
    const those = [...part];
    those.forEach((ch, i) => {
      chars.push(ch);
      ones.push(oneCase(ch));
      apartBefore.push(apart || (i >= 3 && those.length - i >= 3));
      apart = false;
    });
  }
  // Copied to their length: a list grown by pushes keeps room to spare.
  return { chars: chars.slice(), ones: ones.slice(), apart: apartBefore.slice(), apartAfter: apart };
}

const charAt = (text, i) => (text.codePointAt(i) > 0xffff ? text.slice(i, i + 2) : text[i]);

// Where one name, matched case-blind with at most one separator at each
// place it allows one (and a plural ending when it may be found in lower
// case), ends when it starts at `from`; -1 when it does not stand there.
function endOf(text, from, { chars, ones, apart, apartAfter }, plural) {
  let i = from;
  for (let k = 0; k < chars.length; k++) {
    if (apart[k] && i < text.length && isSeparatorCode(text.charCodeAt(i))) i += 1;
    if (i >= text.length) return -1;
    const ch = charAt(text, i);
    if (ch !== chars[k] && oneCase(ch) !== ones[k]) return -1;
    i += ch.length;
  }
  if (apartAfter && i < text.length && isSeparatorCode(text.charCodeAt(i))) i += 1;
  if (plural) {
    for (const ending of PLURALS) if (endsAt(text, i, ending)) return i + ending.length;
  }
  return i;
}
const PLURALS = ['es', 's'];
// Whether `ending` stands in the text at `i`, each letter in either case.
function endsAt(text, i, ending) {
  if (i + ending.length > text.length) return false;
  for (let k = 0; k < ending.length; k++) {
    const ch = text[i + k];
    if (ch !== ending[k] && oneCase(ch) !== ending[k]) return false;
  }
  return true;
}

// A name's folded text, kept on its record: the index of heads needs it of
// every name. The rest of its pattern waits for the first text that may
// hold the name, which most names of a big world never meet; a big world's
// names are many, and the page's collections of garbage take longer the
// more it holds. Nothing here depends on the lower-case rule, so a record
// made anew for the same text shares it.
function foldedOf(name) {
  let p = name[PATTERN];
  if (!p) {
    p = { folded: fold(name.text), full: null };
    Object.defineProperty(name, PATTERN, { value: p, enumerable: false });
  }
  return p.folded;
}
function patternOf(name) {
  const folded = foldedOf(name);
  const p = name[PATTERN];
  p.full ??= {
    folded,
    letters: lettersOf(name.text),
    flipped: folded ? flipFirst(folded) : '',
    raisedAtStart: startsLower(folded),
    lowerFolded: folded.toLowerCase(),
    lowerFlipped: folded ? flipFirst(folded.toLowerCase()) : '',
  };
  return p.full;
}

const OPENERS = new Set(['(', '"', "'", '\u201c', '\u2018', '[']);
const CLOSERS = new Set(['"', "'", '\u201d', '\u2019', ')', ']']);
const ENDERS = new Set(['.', '!', '?', '\u2026']);

/** Whether a sentence opens at a position of the text. */
export function sentenceOpensAt(text, at) {
  let i = at - 1;
  while (i >= 0 && (/\s/u.test(text[i]) || OPENERS.has(text[i]))) i--;
  if (i < 0) return true;
  while (i >= 0 && CLOSERS.has(text[i])) i--;
  if (i < 0) return true;
  return ENDERS.has(text[i]);
}

// The never-phrases of an entry as case-blind patterns over the text as given.
const neverCache = new WeakMap();
function neverPhrases(entry) {
  if (!entry || typeof entry !== 'object') return [];
  let out = neverCache.get(entry);
  if (!out) {
    out = (Array.isArray(entry.notNames) ? entry.notNames : [])
      .filter((p) => typeof p === 'string')
      .map((p) => straight(p.trim().toLowerCase()))
      .filter(Boolean)
      .map((phrase) => ({ phrase, re: new RegExp([...phrase].map(literal).join(''), 'giu') }));
    neverCache.set(entry, out);
  }
  return out;
}

// Where an entry's never-phrases stand in a text, as [from, to] ranges;
// `lowered()` answers the text lower-cased, asked only when there are some.
function neverRanges(text, lowered, entry) {
  const out = [];
  for (const { phrase, re } of neverPhrases(entry)) {
    if (!lowered().includes(phrase)) continue;
    re.lastIndex = 0;
    let m;
    while ((m = re.exec(text)) !== null) {
      out.push([m.index, m.index + m[0].length]);
      re.lastIndex = m.index + 1;
    }
  }
  return out;
}

// The text lower-cased, made the first time it is asked for: only an
// entry with never-phrases needs it, and most paragraphs name none.
function lowerOnce(text) {
  let lowered = null;
  return () => (lowered ??= straight(text.toLowerCase()));
}

// Calls `take(from, to, matched)` for every accepted candidate of one name
// at the places the index says it may start, left to right, until it
// answers true. It is tried only there: a match anywhere else has a word
// character before it and would be refused.
function scan(text, lowered, name, starts, take) {
  if (!foldedOf(name)) return;
  const p = patternOf(name);
  let never = null;
  for (const from of starts) {
    const to = endOf(text, from, p.letters, name.lower);
    if (to <= from || wordAt(text, to)) continue;
    const words = text.slice(from, to);
    const folded = fold(words);
    const plural = folded.length > p.folded.length;
    const base = folded.slice(0, p.folded.length);
    const accepted =
      (!plural && base === p.folded) ||
      (!plural && p.raisedAtStart && base === p.flipped && sentenceOpensAt(text, from)) ||
      (name.lower && base === p.lowerFolded) ||
      (name.lower && base === p.lowerFlipped && sentenceOpensAt(text, from));
    if (!accepted) continue;
    never ??= neverRanges(text, lowered, name.entry);
    if (never.some(([a, b]) => a <= from && b >= to)) continue;
    if (take(from, to, words)) return;
  }
}

const overlaps = (spans, from, to) => spans.some(([a, b]) => from < b && a < to);

// Each list of names by its head: the first letters of its folded text,
// each letter in one case. Every match of a name starts where no word
// character stands before it, and its letters from there, separators
// passed over, begin with that head; so one walk over the places a
// paragraph's words start, looking each one's first letters up, finds every
// name the paragraph may hold and where, and a paragraph costs its length
// whatever the world's size. Eight letters tell apart names that open alike
// ("the Glass…", "the Grey…") while a walk stays short. Heads are kept by a
// number worked out letter by letter, so the walk makes no strings; two
// heads that share a number only make a name tried in vain.
const HEAD = 8;
const HEADS = new WeakMap();
// A letter in one case: the lower case of its upper case, so that "ß" and
// "SS", "ς" and "Σ" come to the same.
const ONE_CASE = new Map();
function oneCase(ch) {
  let out = ONE_CASE.get(ch);
  if (out === undefined) {
    out = ch === '\u2019' ? "'" : ch.toUpperCase().toLowerCase();
    ONE_CASE.set(ch, out);
  }
  return out;
}
// The separators a name's expression may pass over: hyphens and white space.
const isSeparatorCode = (c) =>
  c === 0x20 ||
  c === 0x2d ||
  (c >= 0x09 && c <= 0x0d) ||
  (c >= 0x80 &&
    (c === 0xa0 ||
      c === 0x1680 ||
      (c >= 0x2000 && c <= 0x200a) ||
      c === 0x2010 ||
      c === 0x2011 ||
      c === 0x2028 ||
      c === 0x2029 ||
      c === 0x202f ||
      c === 0x205f ||
      c === 0x3000 ||
      c === 0xfeff));
const mix = (h, unit) => Math.imul(h ^ unit, 0x01000193) & 0x3fffffff;
const SEED = 0x811c9dc;
// Calls `each(number, length)` for every head of a text from `at`: after
// each of its first `HEAD` letters in one case, separators passed over.
function headsAt(text, at, each) {
  let h = SEED;
  let length = 0;
  for (let i = at; i < text.length && length < HEAD; ) {
    const c = text.charCodeAt(i);
    if (c < 128) {
      i += 1;
      if (isSeparatorCode(c)) continue;
      h = mix(h, c >= 65 && c <= 90 ? c + 32 : c);
      length += 1;
      if (each(h, length)) return;
      continue;
    }
    const cp = text.codePointAt(i);
    const ch = cp > 0xffff ? text.slice(i, i + 2) : text[i];
    i += ch.length;
    if (isSeparatorCode(cp)) continue;
    const one = oneCase(ch);
    for (let k = 0; k < one.length && length < HEAD; k++) {
      h = mix(h, one.charCodeAt(k));
      length += 1;
      if (each(h, length)) return;
    }
  }
}
// A bit for each head's number ahead of the map, which most places miss:
// a bit is far cheaper to ask than the map.
const SEEN_BITS = 22;
const seenAt = (h) => (h >>> 5) & ((1 << (SEEN_BITS - 5)) - 1);
function* headsOfSteps(names) {
  const byHead = new Map();
  const seen = new Uint32Array(1 << (SEEN_BITS - 5));
  let lengths = 0;
  let longest = 0;
  for (let i = 0; i < names.length; i++) {
    const name = names[i];
    if (name?.text) {
      // A name with no letters never matches: no head, never tried.
      let head = -1;
      let length = 0;
      headsAt(foldedOf(name), 0, (h, n) => {
        head = h;
        length = n;
      });
      if (length > 0) {
        // Most heads are one name's: a number, a list only for the rest.
        const had = byHead.get(head);
        if (had === undefined) byHead.set(head, i);
        else if (typeof had === 'number') byHead.set(head, [had, i]);
        else had.push(i);
        seen[seenAt(head)] |= 1 << (head & 31);
        lengths |= 1 << length;
        longest = Math.max(longest, length);
      }
    }
    yield;
  }
  const index = { size: names.length, byHead, seen, lengths, longest };
  HEADS.set(names, index);
  return index;
}
function headsOf(names) {
  const index = HEADS.get(names);
  return index?.size === names.length ? index : toEnd(headsOfSteps(names));
}

/**
 * Readies a list of names ahead of its first scan, in steps: every name's
 * head and the index of them. A big world's names take longer than a frame.
 */
export function* prepareNamesSteps(names) {
  if (!Array.isArray(names)) return names;
  if (HEADS.get(names)?.size !== names.length) yield* headsOfSteps(names);
  return names;
}

/** Readies a list of names ahead of its first scan. */
export function prepareNames(names) {
  toEnd(prepareNamesSteps(names));
}

function startsAt(starts, n, at) {
  const list = starts.get(n);
  if (!list) starts.set(n, [at]);
  else if (list.at(-1) !== at) list.push(at);
}

// Sorts a list in place, stably. A paragraph's lists are a handful long, and
// the engine's own sort sets aside room each time it is asked: over a whole
// book's index that is garbage the writer waits for.
function sortSmall(list, compare) {
  if (list.length > 16) return list.sort(compare);
  for (let i = 1; i < list.length; i++) {
    const item = list[i];
    let j = i - 1;
    for (; j >= 0 && compare(list[j], item) > 0; j--) list[j + 1] = list[j];
    list[j + 1] = item;
  }
  return list;
}

// The names that may stand in a text: their places in the list, in order
// (`order`), and where each may start (`starts`).
const NOTHING_MAYBE = Object.freeze({ order: Object.freeze([]), starts: new Map() });
function namesMaybeIn(text, names) {
  const { byHead, seen, lengths, longest } = headsOf(names);
  const starts = new Map();
  if (lengths === 0) return NOTHING_MAYBE;
  // One callback for the whole walk, not one made at each place: the index
  // is built over the whole book, and what a paragraph's walk leaves behind
  // is collected while the writer waits.
  let at = 0;
  const look = (h, length) => {
    if (lengths & (1 << length) && seen[seenAt(h)] & (1 << (h & 31))) {
      const found = byHead.get(h);
      if (typeof found === 'number') startsAt(starts, found, at);
      else if (found) for (const n of found) startsAt(starts, n, at);
    }
    return length >= longest;
  };
  for (; at < text.length; at++) {
    if (!wordBefore(text, at)) headsAt(text, at, look);
  }
  return { order: sortSmall([...starts.keys()], (a, b) => a - b), starts };
}

/**
 * Who a text names, in steps: pauses (yields) after every `each` names it
 * scanned, so that a paragraph that may hold many names, or is the first to
 * build their expressions, can be spread over idle slices; returns what
 * `namedIn` answers. `each` 0 never pauses.
 */
export function* namedInSteps(text, names, each = 0) {
  if (typeof text !== 'string' || text === '' || !names?.length) return [];
  const lowered = lowerOnce(text);
  const taken = [];
  const matched = new Set();
  const out = [];
  let scanned = 0;
  const maybe = namesMaybeIn(text, names);
  for (let k = 0; k < maybe.order.length; k++) {
    const name = names[maybe.order[k]];
    const starts = maybe.starts.get(maybe.order[k]);
    const id = name?.entry?.id;
    if (!name?.text || matched.has(id)) continue;
    if (each > 0 && ++scanned % each === 0) yield;
    scan(text, lowered, name, starts, (from, to, words) => {
      if (overlaps(taken, from, to)) return false;
      taken.push([from, to]);
      matched.add(id);
      out.push({ entry: name.entry, at: from, text: words, whole: name.whole });
      return true;
    });
  }
  return sortSmall(out, (a, b) => a.at - b.at);
}

/** Who a text names: one match {entry, at, text, whole} per entry, by position. */
export function namedIn(text, names) {
  return toEnd(namedInSteps(text, names));
}

/** Every place a name stands in a text: spans {from, to, entryId}, by start. */
export function spansIn(text, names) {
  if (typeof text !== 'string' || text === '' || !names?.length) return [];
  const lowered = lowerOnce(text);
  const taken = [];
  const out = [];
  const maybe = namesMaybeIn(text, names);
  for (let k = 0; k < maybe.order.length; k++) {
    const name = names[maybe.order[k]];
    const starts = maybe.starts.get(maybe.order[k]);
    const entryId = name?.entry?.id;
    if (!name?.text || !entryId) continue;
    scan(text, lowered, name, starts, (from, to) => {
      if (overlaps(taken, from, to)) return false;
      taken.push([from, to]);
      out.push({ from, to, entryId });
      return false;
    });
  }
  return sortSmall(out, (a, b) => a.from - b.from);
}

/**
 * The names of a world's entries (eras drawn as entries included), longest
 * text first, in steps: a step for each entry and each detail.
 */
export function* namesOfSteps(entries, details) {
  const live = (entries ?? []).filter((e) => e && typeof e === 'object' && !e.removed);
  const surnames = new Map();
  for (const d of details ?? []) {
    yield;
    if (!d || !isSurnameKey(d.key) || typeof d.value !== 'string') continue;
    const v = d.value.trim();
    if (!v) continue;
    if (!surnames.has(d.entryId)) surnames.set(d.entryId, []);
    const list = surnames.get(d.entryId);
    if (!list.includes(v)) list.push(v);
  }
  const wholes = [];
  const claims = new Map();
  for (const entry of live) {
    yield;
    const own = typeof entry.name === 'string' ? entry.name.trim() : '';
    const aliases = (Array.isArray(entry.aliases) ? entry.aliases : []).filter((a) => typeof a === 'string').map((a) => a.trim());
    const family = surnames.get(entry.id) ?? [];
    const full = family.length ? [...family.map((s) => (own ? `${own} ${s}` : s)), ...aliases] : [own, ...aliases];
    const seen = new Set();
    for (const text of full) {
      if (!text || seen.has(text)) continue;
      seen.add(text);
      wholes.push({ text, entry, whole: true });
    }
    if (entry.wholeOnly || entry.type === 'family') continue;
    for (const text of seen) {
      const useful = (text.match(NAME_WORDS) ?? []).filter((w) => w.length >= 3 && UPPER_START.test(w));
      if (useful.length < 2) continue;
      // A grammatical word still makes "The Vale" a name of two parts, but
      // never names anything alone: every sentence may open with it.
      // Keyed with either apostrophe as one, spelled as first met.
      for (const part of useful) {
        if (isClosedClass(part)) continue;
        const key = straight(part);
        if (!claims.has(key)) claims.set(key, { text: part, owners: new Set() });
        claims.get(key).owners.add(entry);
      }
    }
  }
  const wholeTexts = new Set();
  for (const n of wholes) {
    wholeTexts.add(straight(n.text));
    yield;
  }
  const parts = [];
  for (const [key, { text, owners }] of claims) {
    yield;
    if (owners.size !== 1 || wholeTexts.has(key)) continue;
    parts.push({ text, entry: [...owners][0], whole: false });
  }
  return yield* longestFirstSteps([...wholes, ...parts]);
}

// A stable sort by length, longest first, a step for each name: one sort of
// a big world's names held the page for longer than a frame.
function* longestFirstSteps(names) {
  const byLength = new Map();
  for (const n of names) {
    const length = n.text.length;
    if (!byLength.has(length)) byLength.set(length, []);
    byLength.get(length).push(n);
    yield;
  }
  const out = [];
  for (const length of [...byLength.keys()].sort((a, b) => b - a)) {
    for (const n of byLength.get(length)) out.push(n);
    yield;
  }
  return out;
}

/** The names of a world's entries (eras drawn as entries included), longest text first. */
export function namesOf(entries, details) {
  return toEnd(namesOfSteps(entries, details));
}

const wordsOf = (text) =>
  String(text)
    .split(WHITE)
    .map((w) => fold(w).toLowerCase())
    .filter(Boolean);

/** `wordsToCheck` in steps, one for each name. */
export function* wordsToCheckSteps(names) {
  const out = new Set();
  for (const n of names ?? []) {
    for (const w of wordsOf(n.text)) out.add(w);
    yield;
  }
  return [...out];
}

/** The distinct folded, lower-cased words of all names: what to ask the dictionary about. */
export function wordsToCheck(names) {
  return toEnd(wordsToCheckSteps(names));
}

/** `allowLowerCase` in steps, one for each name. */
export function* allowLowerCaseSteps(names, ordinary) {
  const known = ordinary instanceof Set ? ordinary : new Set(ordinary ?? []);
  const out = [];
  for (const n of names ?? []) {
    const words = wordsOf(n.text);
    const name = { text: n.text, entry: n.entry, whole: n.whole, lower: words.length > 0 && words.some((w) => !known.has(w)) };
    // The same texts in the same order: what was worked out for the old
    // records holds for the new, and a big world's names are not prepared twice.
    if (n[PATTERN]) Object.defineProperty(name, PATTERN, { value: n[PATTERN], enumerable: false });
    out.push(name);
    yield;
  }
  const heads = HEADS.get(names);
  if (heads?.size === out.length) HEADS.set(out, heads);
  return out;
}

/** New name records that may also be found in lower case when a word of theirs is no ordinary word. */
export function allowLowerCase(names, ordinary) {
  return toEnd(allowLowerCaseSteps(names, ordinary));
}

/** The one entry whose whole name these exact words are, case aside; null for none or two. */
export function entryNamed(quote, names) {
  const q = fold(String(quote ?? '').trim()).toLowerCase();
  if (!q) return null;
  let found = null;
  for (const n of names ?? []) {
    if (!n.whole || fold(n.text).toLowerCase() !== q) continue;
    if (found && found.id !== n.entry.id) return null;
    found = n.entry;
  }
  return found;
}

/** Where one entry's names stand in a book: the ids of the chapters and paragraphs. */
export function whereNamed(book, names) {
  const chapters = new Set();
  const paragraphs = new Set();
  if (!names?.length) return { chapters, paragraphs };
  for (const chapter of book?.chapters ?? []) {
    for (const scene of chapter.scenes ?? []) {
      for (const p of scene.paragraphs ?? []) {
        if (!p.text || namedIn(p.text, names).length === 0) continue;
        paragraphs.add(p.id);
        chapters.add(chapter.id);
      }
    }
  }
  return { chapters, paragraphs };
}
