// The reading screen's rules that need no page: its constants, the walk of a
// book into blocks, the wheel's bank, the pose of a turning leaf and the
// remembered place. Loading this module touches nothing, so Node reaches it.

import { dropLines } from '../../core/model/book.js';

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
