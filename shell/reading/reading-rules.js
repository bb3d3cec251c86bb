// The reading screen's rules that need no page: its constants, the walk of a
// book into blocks, the wheel's bank, the pose of a turning leaf, the
// remembered place, a paragraph cut for its marks and the find box's words.
// Loading this module touches nothing, so Node reaches it.

import { dropLetter, dropLines, wholeSunk } from '../../core/model/book.js';
import { openingJoins, runsRightToLeft } from '../../core/model/writing-direction.js';
import { runsOf } from '../../core/model/marks.js';
import { PROOF, anchor, kindOf } from '../../core/model/proof.js';

/** A desk at least this wide (px) shows a spread of two pages. */
export const SPREAD_AT = 1180;
/** Characters to a line. */
export const MEASURE = 58;
/** A turn on its own, and one in a run of turns (ms). */
export const TURN_MS = 780;
export const RIFFLE_MS = 330;
/** Strips a leaf is cut into, on its own and in a run. */
export const STRIPS = 8;
export const RIFFLE_STRIPS = 4;
/** How far a leaf's outer edge runs ahead of the fold, as a share of the turn. */
export const CURL = 0.32;
/** Most leaves in the air at once. */
export const IN_AIR = 5;
/** Darkness of a strip standing edge-on. */
export const SHADE = 0.26;
/** Wheel movement (px of vertical delta) that makes one turn. */
export const NOTCH = 90;
/** Least time between two wheel turns (ms). */
export const GATE = 55;
/** Most find results listed. */
export const MOST = 200;
/** How far below the middle of the line box the letters end, as a share of the type size. */
export const FOOT = 0.37;

const blank = (text) => String(text ?? '').trim() === '';

/**
 * The book as the flow of the pages: for each chapter a heading, then its
 * scenes' paragraphs with a break before every scene but the first. Blank
 * paragraphs take no place. The chapter's first paragraph with words carries
 * its drop-cap depth. Blocks are numbered from 0 through the whole book.
 */
export function blocks(book) {
  const out = [];
  for (const chapter of book?.chapters ?? []) {
    out.push({ kind: 'chapter', chapter, title: chapter.title ?? '' });
    let dropped = false;
    (chapter.scenes ?? []).forEach((scene, i) => {
      if (i > 0) out.push({ kind: 'break', chapter });
      for (const paragraph of scene.paragraphs ?? []) {
        if (blank(paragraph.text)) continue;
        const drop = dropped ? 0 : dropLines(chapter.dropCap);
        dropped = true;
        out.push({ kind: 'paragraph', chapter, paragraph, drop });
      }
    });
  }
  out.forEach((b, n) => {
    b.n = n;
  });
  return out;
}

/**
 * The wheel's bank: `feed` (deltaY) answers +1 or −1 when the bank makes a
 * turn, else 0. A change of direction starts a new gesture; the bank never
 * holds more than one turn; the gate delays a turn and discards nothing.
 */
export function wheelBank(now = () => performance.now()) {
  let bank = 0;
  let last = -Infinity;
  return {
    feed(delta) {
      const d = Number(delta) || 0;
      if (Math.sign(bank) !== Math.sign(d) && bank !== 0) bank = d;
      else bank += d;
      bank = Math.max(-NOTCH, Math.min(NOTCH, bank));
      if (Math.abs(bank) < NOTCH) return 0;
      const t = now();
      if (t - last < GATE) return 0;
      last = t;
      const way = Math.sign(bank);
      bank = 0;
      return way;
    },
    held: () => bank,
  };
}

const clamp = (x) => Math.min(1, Math.max(0, x));
/** The smooth step x³(x(6x − 15) + 10). */
export const smooth = (x) => x * x * x * (x * (6 * x - 15) + 10);

/**
 * A leaf of `count` strips posed at progress p (0 to 1): each strip's turn
 * about its hinge in degrees (to three decimals, negative going forward) and
 * the darkness at its inner and outer ends.
 */
export function leafPose(p, count, forward = true) {
  const whole = [];
  for (let i = 0; i < count; i++) {
    const lead = count === 1 ? 1 : i / (count - 1);
    whole.push(180 * smooth(clamp(p * (1 + CURL) - CURL * (1 - lead))));
  }
  const dark = (deg) => Math.sin((deg * Math.PI) / 180) * SHADE;
  const sign = forward ? -1 : 1;
  return whole.map((a, i) => {
    const turn = i === 0 ? a : a - whole[i - 1];
    return {
      angle: Math.round(sign * turn * 1000) / 1000 || 0,
      inner: dark(i === 0 ? a : (a + whole[i - 1]) / 2),
      outer: dark(i === count - 1 ? a : (a + whole[i + 1]) / 2),
    };
  });
}

/** The place to remember for the block at the top of the spread, or null. */
export function placeOf(list, block) {
  if (!block?.chapter) return null;
  let n = 0;
  for (let i = block.n - 1; i >= 0 && list[i].chapter === block.chapter; i--) n++;
  return { chapter: block.chapter.id, n };
}

/**
 * The block a remembered place names: the chapter's heading plus `n` blocks,
 * no further than the chapter's last; 0 when the place is unreadable or its
 * chapter is gone.
 */
export function blockOfPlace(list, place) {
  const id = place && typeof place === 'object' ? place.chapter : null;
  if (id == null) return 0;
  const first = list.findIndex((b) => b.kind === 'chapter' && b.chapter.id === id);
  if (first < 0) return 0;
  let last = first;
  while (last + 1 < list.length && list[last + 1].chapter === list[first].chapter) last++;
  const n = typeof place.n === 'number' && Number.isFinite(place.n) && place.n > 0 ? Math.floor(place.n) : 0;
  return Math.min(first + n, last);
}

// ---- marks drawn over a paragraph

/**
 * A paragraph's text cut for drawing: each stretch carries its emphasis and the
 * marks whose range covers it whole; point marks stand between stretches. Marks
 * anchored `whole` or `lost` are not drawn over the text (their notes still
 * hang below). Every edge of emphasis, range and point cuts the text. With
 * `drop`, a paragraph that sinks a drop cap, the drop cap's letter is cut off
 * too and its stretches say `drop`; each letter of the rest of its word
 * that takes a joined form from the sunk letter (`openingJoins`) is a
 * stretch of its own, with its `form`.
 */
export function stretchesOf(text, emphasis, marks, { drop = false } = {}) {
  const t = String(text ?? '');
  const L = t.length;
  const sunk = drop ? dropLetter(t) : 0;
  const ranges = [];
  const points = [];
  for (const mark of marks ?? []) {
    const a = anchor(mark, t);
    if (a.state === 'whole' || a.state === 'lost') continue;
    if (PROOF[kindOf(mark.kind)].point) points.push({ at: a.from, mark });
    else if (a.to > a.from) {
      const [from, to] = wholeSunk(a.from, a.to, sunk);
      ranges.push({ from, to, mark });
    }
  }
  // The engines sink only letters that stand in one text node: a mark or
  // emphasis on any part of the drop cap's letter takes all of it.
  const runs = [];
  let at = 0;
  for (const run of runsOf(t, emphasis)) {
    const [from, to] = wholeSunk(at, at + run.text.length, sunk);
    runs.push({ from, to, em: run.em, strong: run.strong });
    at += run.text.length;
  }
  const edges = new Set([0, L, sunk]);
  for (const r of runs) edges.add(r.from);
  for (const r of ranges) {
    edges.add(r.from);
    edges.add(r.to);
  }
  for (const p of points) edges.add(p.at);
  const joined = (sunk && openingJoins(t, sunk)?.letters) || [];
  for (const l of joined) {
    edges.add(l.from);
    edges.add(l.to);
  }
  // A point at or inside the drop cap's letter stands after it, so no caret
  // is taken for the letter.
  const cuts = [...edges].filter((e) => e >= 0 && e <= L && (e === 0 || e >= sunk)).sort((a, b) => a - b);
  const out = [];
  const pointsAt = (e) => {
    for (const p of points) if (Math.max(p.at, sunk) === e && (e > 0 || !sunk)) out.push({ point: p.mark });
  };
  for (let i = 0; i + 1 < cuts.length; i++) {
    const [a, b] = [cuts[i], cuts[i + 1]];
    pointsAt(a);
    const over = (r) => r.from <= a && r.to >= b;
    const run = runs.filter(over);
    const stretch = {
      text: t.slice(a, b),
      em: run.some((r) => r.em),
      strong: run.some((r) => r.strong),
      ranges: ranges.filter(over).map((r) => r.mark),
      drop: b <= sunk,
    };
    const form = joined.find(over)?.form;
    if (form) stretch.form = form;
    out.push(stretch);
  }
  pointsAt(L);
  return out;
}

const LETTER = /\p{L}/u;
const FIGURE = /\p{N}/u;

/**
 * Whether the character at `at` is drawn right to left, in a paragraph laid
 * out right to left when `rtl`: a letter as its script is written, a figure
 * never, and a space or a stop as the letters either side of it when they
 * agree, else as the paragraph.
 */
export function drawnRightToLeft(text, at, rtl) {
  const t = String(text ?? '');
  const c = String.fromCodePoint(t.codePointAt(at) ?? 32);
  if (LETTER.test(c)) return runsRightToLeft(c);
  if (FIGURE.test(c)) return false;
  const strong = (from, step) => {
    for (let i = from; i >= 0 && i < t.length; i += step) if (LETTER.test(t[i])) return runsRightToLeft(t[i]);
    return rtl;
  };
  const before = strong(at - 1, -1);
  return before === strong(at + 1, 1) ? before : rtl;
}

// ---- the find box

/** Digits only: the page number they name (leading zeros drop); otherwise null. */
export function pageQuery(query) {
  const q = String(query ?? '').trim();
  return /^[0-9]+$/.test(q) ? Number(q) : null;
}

// Where a hit found in the lower-cased text starts in the text itself; they
// differ only where lower-casing changes a length.
function origin(text, lowered, at) {
  if (lowered.length === text.length) return at;
  let i = 0;
  while (i < text.length && text.slice(0, i).toLowerCase().length < at) i++;
  return i;
}

/**
 * The paragraphs that hold the words, plainly and without regard to case, in
 * book order: each paragraph once, at its first hit; at most `most` listed.
 */
export function findHits(list, query, most = MOST) {
  const q = String(query ?? '').toLowerCase();
  const hits = [];
  let total = 0;
  if (q === '') return { hits, total };
  for (const block of list ?? []) {
    if (block.kind !== 'paragraph') continue;
    const text = String(block.paragraph.text ?? '');
    const lowered = text.toLowerCase();
    const found = lowered.indexOf(q);
    if (found < 0) continue;
    total += 1;
    if (hits.length >= most) continue;
    const at = origin(text, lowered, found);
    const end = origin(text, lowered, found + q.length);
    hits.push({ block, at, length: Math.max(end - at, 0) });
  }
  return { hits, total };
}

/** The find list's head. */
export function findHead(total, most = MOST) {
  if (total === 0) return 'Nothing found';
  if (total === 1) return '1 paragraph';
  if (total <= most) return `${total} paragraphs`;
  return `${total} paragraphs. First ${most} shown.`;
}

const BEFORE = 34;
const AFTER = 64;

/**
 * The words around a hit: 34 characters before it and 64 after the found
 * words, a cut end losing its broken word to "…".
 */
export function excerpt(text, at, length) {
  const t = String(text ?? '');
  const start = Math.max(0, at - BEFORE);
  const end = Math.min(t.length, at + length + AFTER);
  let before = t.slice(start, at);
  let after = t.slice(at + length, end);
  if (start > 0) {
    const space = before.indexOf(' ');
    before = `…${space >= 0 ? before.slice(space + 1) : before}`;
  }
  if (end < t.length) {
    const space = after.lastIndexOf(' ');
    after = `${space >= 0 ? after.slice(0, space) : after}…`;
  }
  return { before, hit: t.slice(at, at + length), after };
}
