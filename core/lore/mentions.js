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
const WORD_CHAR = /[\p{L}\p{N}]/u;
// Splitting by an expression with the u flag takes the engine's slow road
// (about 20 µs a call): word runs are matched instead, and the separators,
// all in the Basic Multilingual Plane, are split without the flag.
const NAME_WORDS = /[\p{L}\p{N}']+/gu;
const UPPER_START = /^\p{Lu}/u;
const WHITE = /\s+/;
const SEPARATOR_RUNS = /([\-\u2010\u2011\s]+)/;
const SEPARATOR_ONLY = /^[\-\u2010\u2011\s]+$/;
const FIRST_WORD = /^[^\-\u2010\u2011\s]*/;
const SYNTAX = /[\\^$.*+?()[\]{}|/]/g;
const PATTERN = Symbol('pattern');

/** A text with every run of word separators inside names (hyphens, white space) taken out. */
export function fold(s) {
  return String(s).replace(SEPARATORS, '');
}

const escape = (ch) => ch.replace(SYNTAX, '\\$&');
const isWordUnit = (text, i) => i >= 0 && i < text.length && WORD_CHAR.test(text[i]);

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

// A name's expression: its letters, with an optional separator wherever
// one stands and inside a long word after its first three letters and
// before its last three.
function sourceOf(text, lower) {
  let source = '';
  for (const part of text.split(SEPARATOR_RUNS)) {
    if (part === '') continue;
    if (SEPARATOR_ONLY.test(part)) {
      source += `${SEPARATOR}?`;
      continue;
    }
    const chars = [...part];
    chars.forEach((ch, i) => {
      if (i >= 3 && chars.length - i >= 3) source += `${SEPARATOR}?`;
      source += escape(ch);
    });
  }
  return lower ? `${source}(?:es|s)?` : source;
}

// What every match of a name begins with: its letters up to the first
// place its expression makes a separator optional.
function quickOf(text) {
  const word = FIRST_WORD.exec(text)[0];
  const chars = [...word];
  return chars.length >= 6 ? chars.slice(0, 3).join('') : word;
}

// The pattern of one name, kept on the name record itself. Its expression
// is made at the first text that passes the cheap tests: most names of a
// big world never get that far, and making thousands of expressions up
// front held the page for a quarter of a second.
function patternOf(name) {
  if (name[PATTERN]) return name[PATTERN];
  const folded = fold(name.text);
  return keepPattern(name, {
    quick: quickOf(name.text).toLowerCase(),
    folded,
    flipped: folded ? flipFirst(folded) : '',
    raisedAtStart: startsLower(folded),
    lowerFolded: folded.toLowerCase(),
    lowerFlipped: folded ? flipFirst(folded.toLowerCase()) : '',
  });
}
// The expression is the only part that depends on the lower-case rule, so
// the rest may come from another record of the same text.
function keepPattern(name, { quick, folded, flipped, raisedAtStart, lowerFolded, lowerFlipped }) {
  const { text, lower } = name;
  let re = null;
  const compiled = {
    get re() {
      re ??= new RegExp(sourceOf(text, lower), 'giu');
      return re;
    },
    quick,
    folded,
    flipped,
    raisedAtStart,
    lowerFolded,
    lowerFlipped,
  };
  Object.defineProperty(name, PATTERN, { value: compiled, enumerable: false });
  return compiled;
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
      .map((p) => p.trim().toLowerCase())
      .filter(Boolean)
      .map((phrase) => ({ phrase, re: new RegExp([...phrase].map(escape).join(''), 'giu') }));
    neverCache.set(entry, out);
  }
  return out;
}

// Where an entry's never-phrases stand in a text, as [from, to] ranges.
function neverRanges(text, lowered, entry) {
  const out = [];
  for (const { phrase, re } of neverPhrases(entry)) {
    if (!lowered.includes(phrase)) continue;
    re.lastIndex = 0;
    let m;
    while ((m = re.exec(text)) !== null) {
      out.push([m.index, m.index + m[0].length]);
      re.lastIndex = m.index + 1;
    }
  }
  return out;
}

// Calls `take(from, to, matched)` for every accepted candidate of one name,
// left to right, until it answers true.
function scan(text, lowered, foldedLowered, name, take) {
  const p = patternOf(name);
  if (!p.folded || !lowered.includes(p.quick)) return;
  // Whatever the pattern finds folds to the whole name: a second cheap test
  // for names whose first letters are common.
  if (!foldedLowered.includes(p.lowerFolded)) return;
  const re = p.re;
  re.lastIndex = 0;
  let never = null;
  let m;
  while ((m = re.exec(text)) !== null) {
    const from = m.index;
    const to = from + m[0].length;
    const cp = text.codePointAt(from);
    re.lastIndex = from + (cp > 0xffff ? 2 : 1);
    if (m[0].length === 0) continue;
    if (isWordUnit(text, from - 1) || isWordUnit(text, to)) continue;
    const folded = fold(m[0]);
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
    if (take(from, to, m[0])) return;
  }
}

const overlaps = (spans, from, to) => spans.some(([a, b]) => from < b && a < to);

// Each list of names by one run of three letters that every match of a name
// holds once folded (the rarest such run among the names, so that "the" of
// a thousand aliases keys none of them): a text is scanned only for the
// names whose run it holds, not for every name of the world.
const RUNS = new WeakMap();
const runsIn = (s) => {
  const out = new Set();
  for (let i = 0; i + 3 <= s.length; i++) out.add(s.slice(i, i + 3));
  return out;
};
function* runsOfSteps(names) {
  const own = [];
  for (const name of names) {
    own.push(name?.text ? runsIn(patternOf(name).lowerFolded) : null);
    yield;
  }
  const counts = new Map();
  for (const runs of own) {
    for (const r of runs ?? []) counts.set(r, (counts.get(r) ?? 0) + 1);
    yield;
  }
  const byRun = new Map();
  const always = [];
  for (let i = 0; i < own.length; i++) {
    const runs = own[i];
    if (!runs) continue;
    let rarest = null;
    for (const r of runs) if (rarest === null || counts.get(r) < counts.get(rarest)) rarest = r;
    if (rarest === null) always.push(i);
    else {
      if (!byRun.has(rarest)) byRun.set(rarest, []);
      byRun.get(rarest).push(i);
    }
    yield;
  }
  const index = { size: names.length, byRun, always };
  RUNS.set(names, index);
  return index;
}
function runsOf(names) {
  const index = RUNS.get(names);
  return index?.size === names.length ? index : toEnd(runsOfSteps(names));
}

/**
 * Readies a list of names ahead of its first scan, in steps: every pattern,
 * and the runs that key them. A big world's names take longer than a frame.
 */
export function* prepareNamesSteps(names) {
  if (!Array.isArray(names)) return names;
  if (RUNS.get(names)?.size !== names.length) yield* runsOfSteps(names);
  return names;
}

/** Readies a list of names ahead of its first scan: every pattern, and the runs that key them. */
export function prepareNames(names) {
  toEnd(prepareNamesSteps(names));
}

// The names that may stand in a text (lower-cased and folded), in their list's order.
function namesMaybeIn(foldedLowered, names) {
  const { byRun, always } = runsOf(names);
  const picked = new Set(always);
  for (let i = 0; i + 3 <= foldedLowered.length; i++) {
    const found = byRun.get(foldedLowered.slice(i, i + 3));
    if (found) for (const n of found) picked.add(n);
  }
  return [...picked].sort((a, b) => a - b).map((i) => names[i]);
}

/**
 * Who a text names, in steps: pauses (yields) after every `each` names it
 * scanned, so that a paragraph that may hold many names, or is the first to
 * build their expressions, can be spread over idle slices; returns what
 * `namedIn` answers. `each` 0 never pauses.
 */
export function* namedInSteps(text, names, each = 0) {
  if (typeof text !== 'string' || text === '' || !names?.length) return [];
  const lowered = text.toLowerCase();
  const foldedLowered = fold(lowered);
  const taken = [];
  const matched = new Set();
  const out = [];
  let scanned = 0;
  for (const name of namesMaybeIn(foldedLowered, names)) {
    const id = name?.entry?.id;
    if (!name?.text || matched.has(id)) continue;
    if (each > 0 && ++scanned % each === 0) yield;
    scan(text, lowered, foldedLowered, name, (from, to, words) => {
      if (overlaps(taken, from, to)) return false;
      taken.push([from, to]);
      matched.add(id);
      out.push({ entry: name.entry, at: from, text: words, whole: name.whole });
      return true;
    });
  }
  return out.sort((a, b) => a.at - b.at);
}

/** Who a text names: one match {entry, at, text, whole} per entry, by position. */
export function namedIn(text, names) {
  return toEnd(namedInSteps(text, names));
}

/** Every place a name stands in a text: spans {from, to, entryId}, by start. */
export function spansIn(text, names) {
  if (typeof text !== 'string' || text === '' || !names?.length) return [];
  const lowered = text.toLowerCase();
  const foldedLowered = fold(lowered);
  const taken = [];
  const out = [];
  for (const name of namesMaybeIn(foldedLowered, names)) {
    const entryId = name?.entry?.id;
    if (!name?.text || !entryId) continue;
    scan(text, lowered, foldedLowered, name, (from, to) => {
      if (overlaps(taken, from, to)) return false;
      taken.push([from, to]);
      out.push({ from, to, entryId });
      return false;
    });
  }
  return out.sort((a, b) => a.from - b.from);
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
      for (const part of useful) {
        if (isClosedClass(part)) continue;
        if (!claims.has(part)) claims.set(part, new Set());
        claims.get(part).add(entry);
      }
    }
  }
  const wholeTexts = new Set();
  for (const n of wholes) {
    wholeTexts.add(n.text);
    yield;
  }
  const parts = [];
  for (const [text, owners] of claims) {
    yield;
    if (owners.size !== 1 || wholeTexts.has(text)) continue;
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
    if (n[PATTERN]) keepPattern(name, n[PATTERN]);
    out.push(name);
    yield;
  }
  const runs = RUNS.get(names);
  if (runs?.size === out.length) RUNS.set(out, runs);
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
