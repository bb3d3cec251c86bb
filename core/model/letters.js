// Letters as a reader counts them and as the engines draw a drop cap's
// letter: a base with its marks, an emoji with its skin tone or the figures
// a joiner binds to it, a pair of flag letters, and a cluster of consonants
// joined by a virama (क्षि) — one letter each. A caret, a selection and a
// deletion that stop inside one cut it in half: half an emoji is no text at
// all, and the engine draws the drop cap from a whole one.
//
// The engines' grapheme segmenters agree on all but the consonant clusters:
// segmenters of before Unicode 15.1 part क् from षि. The clusters are joined
// here, so every engine counts क्षि as the one letter its drop cap draws.

const GRAPHEMES = typeof Intl?.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

// With no segmenter at all: a code point with the marks, skin tones, variation
// selectors and joined pictographs that go with it, or a pair of flag letters.
const CLUSTER =
  /\r\n|\p{Regional_Indicator}{2}|[^](?:[\p{M}\uFE0F\u{1F3FB}-\u{1F3FF}]|\u200D(?:\p{Extended_Pictographic}|$))*/gu;

// The viramas that join the consonants of their script into one letter, and
// those consonants (Devanagari, Bengali, Gujarati, Oriya, Telugu, Malayalam).
const LINKER = /[\u094D\u09CD\u0ACD\u0B4D\u0C4D\u0D4D][\p{M}\u200D]*$/u;
const CONSONANT =
  /^[\u0915-\u0939\u0958-\u095F\u0978-\u097F\u0995-\u09B9\u09DC-\u09DF\u09F0\u09F1\u0A95-\u0AB9\u0AF9\u0B15-\u0B39\u0B5C-\u0B5F\u0B71\u0C15-\u0C39\u0C58-\u0C5A\u0D15-\u0D3A]/u;

// Whether the cluster `a` runs on into the cluster `b` that follows it: a
// consonant cluster ending in its script's virama, before a consonant of that script.
function joins(a, b) {
  const m = LINKER.exec(a);
  return !!m && CONSONANT.test(a) && CONSONANT.test(b) && a.charCodeAt(m.index) >> 7 === b.charCodeAt(0) >> 7;
}

/** Where each letter of `text` starts, and, last, the text's length. */
export function letterStarts(text) {
  const t = String(text ?? '');
  const starts = [];
  let last = '';
  const add = (index, segment) => {
    if (!(starts.length && joins(last, segment))) starts.push(index);
    last = starts.at(-1) === index ? segment : last + segment;
  };
  if (GRAPHEMES) for (const s of GRAPHEMES.segment(t)) add(s.index, s.segment);
  else for (const m of t.matchAll(CLUSTER)) add(m.index, m[0]);
  starts.push(t.length);
  return starts;
}

/**
 * The letter of `text` that offset `o` lies in or starts: [from, to); an
 * empty stretch at the text's end. Only the letters near `o` are read, so a
 * key in a long paragraph costs no walk of all of it.
 */
export function letterAt(text, o) {
  const t = String(text ?? '');
  const at = Math.max(0, Math.min(o, t.length));
  if (at === t.length) return [at, at];
  if (!GRAPHEMES) {
    const starts = letterStarts(t);
    const i = starts.findLastIndex((s) => s <= at);
    return [starts[i], starts[i + 1]];
  }
  const segments = GRAPHEMES.segment(t);
  const one = (i) => {
    const s = segments.containing(i);
    return [s.index, s.index + s.segment.length];
  };
  let [from, to] = one(at);
  for (let before = from > 0 ? one(from - 1) : null; before && joins(t.slice(...before), t.slice(from, to)); ) {
    from = before[0];
    before = from > 0 ? one(from - 1) : null;
  }
  while (to < t.length) {
    const next = one(to);
    if (!joins(t.slice(from, to), t.slice(...next))) break;
    to = next[1];
  }
  return [from, to];
}

/** The start of the letter before offset `o` of `text` (0 at its start): where a step back lands. */
export function letterBefore(text, o) {
  return o > 0 ? letterAt(text, o - 1)[0] : 0;
}

/** The end of the letter at offset `o` of `text` (its length at its end): where a step on lands. */
export function letterAfter(text, o) {
  const t = String(text ?? '');
  return o < t.length ? letterAt(t, o)[1] : t.length;
}

const PICTURE = /\p{Extended_Pictographic}|\p{Regional_Indicator}/u;

/** Whether `letter` is a picture (an emoji or a flag) rather than a letter or figure. */
export function isPicture(letter) {
  return PICTURE.test(String(letter ?? ''));
}
