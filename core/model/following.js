// Carrying the places of reading marks and world links through a change of
// the words, as the editor carries its own decorations through each step: a
// change wholly before a place shifts it, one wholly after leaves it, and one
// that reaches into the marked words changes them, so the place is not
// carried at all. A change may divide a paragraph, join two or more, or make
// one of pieces of others: the paragraphs it touched are laid end to end
// before and after, with a divider between each two, and a place is carried
// through the stretch that changed, or, where the page did not say where the
// change stood (going back), through each stretch the words differ in. A
// place never goes where its words were not taken: the edit knows where they
// went, the words alone do not.

import { CONTEXT, contextOf } from './proof.js';
import { whatChanged } from './diff.js';
import { otherReading, readingsOf } from './readings.js';

// Between two paragraphs laid end to end: no paragraph holds it, so a place
// across it is one a split went through.
const DIVIDER = '\u0000';

/**
 * The one stretch that differs between two texts: a change at `at` in the
 * old one, taking out `out` code units and putting in `put`. Where what is
 * put in or taken out repeats the words beside it, the change could stand
 * anywhere from `lo` to `hi` alike (a letter typed before the same letter);
 * `at` is then the place nearest `near`, when the caller knows where the
 * writer was, else null. Null when the texts are the same.
 */
export function changeOf(was, now, near = null) {
  if (was === now) return null;
  const m = Math.min(was.length, now.length);
  let p = 0;
  while (p < m && was.charCodeAt(p) === now.charCodeAt(p)) p += 1;
  let s = 0;
  while (s < was.length && s < now.length && was.charCodeAt(was.length - 1 - s) === now.charCodeAt(now.length - 1 - s)) s += 1;
  if (p + s < m) return { lo: p, hi: p, at: p, out: was.length - s - p, put: now.length - s - p };
  // Only put in, or only taken out: it may slide over the words it repeats.
  const out = Math.max(0, was.length - now.length);
  const put = Math.max(0, now.length - was.length);
  const lo = Math.max(0, Math.min(was.length, now.length) - s);
  const hi = Math.min(p, m);
  const at = near === null || !Number.isFinite(near) ? null : Math.min(Math.max(Math.trunc(near), lo), hi);
  return { lo, hi, at, out, put };
}

/**
 * A stretch [from, to) of the words `was` that a change came nowhere near,
 * carried without working the change out: `reach` ({lo, hi}, offsets in
 * `was`) holds every code unit the change took out or put words beside.
 * With the stretch and CONTEXT code units either side wholly before that,
 * it stands where it was; wholly after, it moves by what the change put in
 * less what it took out. Null when the change came near it: only
 * `carryWords` can say. Most keys fall far from every mark.
 */
export function clearOf(was, now, from, to, reach) {
  if (!reach) return null;
  if (to + CONTEXT < reach.lo) return { from, to };
  if (from - CONTEXT > reach.hi) {
    const by = now.length - was.length;
    return { from: from + by, to: to + by };
  }
  return null;
}

/**
 * A stretch [from, to) of the old text carried through `change`: the
 * stretch in the new text, or null when the change reaches into it. A point
 * (from equal to to) stays ahead of words put in right at it. Where the
 * change could stand on either side, `fits` (from, to in the new text) says
 * which reading keeps the stretch what it was.
 */
export function carryThrough(change, from, to, fits = () => true) {
  if (!change) return { from, to };
  const by = change.put - change.out;
  if (change.at !== null) {
    const x = change.at;
    if (x >= to) return { from, to };
    if (x + change.out <= from) return { from: from + by, to: to + by };
    return null;
  }
  // Nobody said where the change stood, and it could stand anywhere from lo
  // to hi alike: words taken out of, or put in among, words they repeat.
  // The stretch is carried only where one reading leaves its words whole
  // words, as they were, and no reading takes them out whole. Like words
  // put in on either side of it, or a reading that takes it out, leave
  // which of the like words are the marked ones unknown: a guess would put
  // the mark on other words.
  const { lo, hi, out, put } = change;
  const ways = [];
  if (hi >= to) ways.push({ from, to });
  if (lo + out <= from && lo < to) ways.push({ from: from + by, to: to + by });
  const point = from === to;
  const takenFrom = Math.max(lo, point ? from - out + 1 : to - out);
  const takenTo = Math.min(hi, point ? from - 1 : from);
  if (out > 0 && takenFrom <= takenTo) return null;
  // Nor where one reading puts words in among its own: it may be one
  // stretch now or two.
  if (put > 0 && Math.max(lo, from + 1) <= Math.min(hi, to - 1)) return null;
  const whole = ways.filter((w) => fits(w.from, w.to));
  return whole.length === 1 ? whole[0] : null;
}

// Whether a change that could stand anywhere from lo to hi alike leaves the
// stretch [from, to) untouched read one way, and reaches into it read another.
function eitherWay(change, from, to) {
  if (!change || change.at !== null || from === to) return false;
  const { lo, hi, out, put } = change;
  const reaches = (out > 0 && Math.max(lo, from - out + 1) <= Math.min(hi, to - 1)) || (put > 0 && Math.max(lo, from + 1) <= Math.min(hi, to - 1));
  const misses = hi >= to || lo + out <= from;
  return reaches && misses;
}

const WORDY = /[\p{L}\p{N}\p{M}]/u;
// Whether the spot `at` of a text lies inside a word.
const inWord = (text, at) => at > 0 && at < text.length && WORDY.test(text[at - 1]) && WORDY.test(text[at]);
const edges = (text, a, b) => [inWord(text, a), inWord(text, b)].join();

/**
 * A stretch [from, to) of the words `was` carried through `change` to the
 * words `now`, as `carryThrough` carries it; null as well when the change
 * runs on from one of its edges into the same word ("the" typed on into
 * "then"): the marked word is then another word.
 */
export function carryWords(change, was, now, from, to) {
  const kept = edges(was, from, to);
  const fits = (a, b) => edges(now, a, b) === kept;
  const way = carryThrough(change, from, to, fits);
  return way && fits(way.from, way.to) ? way : null;
}

/**
 * A stretch whose words a change reached into, mapped through it all the
 * same: an edge inside what was taken out goes to the edge of what was put
 * in, so words taken out leave it shrunk or empty where they were, and words
 * put in at or inside it (an undo putting them back) fall within it.
 */
export function mapTouched(change, from, to) {
  if (!change) return { from, to };
  // Where the change could stand anywhere alike, it is read as standing at
  // the place if it can: words put back are put back where they were.
  const at = change.at ?? Math.min(Math.max(from, change.lo), change.hi);
  const end = at + change.out;
  const by = change.put - change.out;
  const f = from < at ? from : from > end ? from + by : at;
  const t = to < at ? to : to >= end ? to + by : at + change.put;
  return { from: f, to: Math.max(f, t) };
}

// Paragraphs laid end to end: the text, and where each starts in it.
function laid(list) {
  const starts = [];
  let at = 0;
  for (const p of list) {
    starts.push(at);
    at += p.text.length + DIVIDER.length;
  }
  return { text: list.map((p) => p.text).join(DIVIDER), starts };
}

/**
 * Places carried from the paragraphs a change touched (`was`, each
 * {id, text} in the order they stood) to those it left (`now`, in theirs).
 * `places` are {key, paragraphId, from, to} in the old texts, `changed`
 * when their words changed already; the answer has, by key, {paragraphId,
 * from, to, before, after} where the words stand now, with `changed` when
 * the change reached into them (or they had changed before) and the place is
 * only mapped through it; null where a point's surroundings were taken.
 * `near` is where the writer changed the words, in the laid-out old text,
 * when known.
 */
export function followChange(was, now, places, near = null) {
  return carryAll(was, now, places, (before, after) => {
    // Where the page said where the writer was, its change is one stretch.
    // Else each stretch is taken as made before the others and as made
    // after them: like words beside it either way leave a place unknown.
    const placed = near !== null;
    const ways = placed ? [[before.text, after.text]] : stepsOf(before.text, after.text);
    const stepped = ways.map((texts) =>
      texts.slice(1).map((text, i) => ({ was: texts[i], now: text, change: changeOf(texts[i], text, near), placed })),
    );
    // Every shortest way from the old words to the new, worked out once and
    // only when a place is carried by words nobody placed.
    let readings;
    const parted = (f, t, w = null) => {
      if (placed) return false;
      if (readings === undefined) readings = readingsOf(before.text, after.text);
      return otherReading(readings, f, t, w && w.from - f);
    };
    return (f, t, changed) => {
      const all = stepped.map((steps) => through(steps, f, t, changed));
      const lost = all.find((w) => !w || w.changed);
      // Words like its own a change may have put there are never taken for
      // them, where another shortest way reads its own as gone.
      if (lost && !lost.unsure && !changed && parted(f, t)) return { ...lost, unsure: true };
      if (lost !== undefined) return lost;
      // Carried to other words one way than the other: kept over both, so
      // neither reads as its words.
      const from = Math.min(...all.map((w) => w.from));
      const to = Math.max(...all.map((w) => w.to));
      if (!all.every((w) => w.from === from && w.to === to)) return { from, to, changed: true, unsure: true };
      // A change another shortest way would have made elsewhere (a line said
      // twice, one of them taken out) leaves which words are its own unknown.
      return parted(f, t, all[0]) ? { ...all[0], changed: true, unsure: true } : all[0];
    };
  });
}

// A stretch carried through changes made one after another, as `followChange`
// carries it through one.
function through(steps, from, to, changed) {
  let place = { from, to };
  // Made unsure by like words: no words found later within its place are
  // known to be its own.
  let unsure = false;
  for (const step of steps) {
    const way = changed ? null : carryWords(step.change, step.was, step.now, place.from, place.to);
    if (way && !step.placed && likeBeside(step, place, way)) {
      // Kept over the words from its own to the change's, which then
      // differ from its own: it reads "words changed", as on reopening.
      const { at, put } = step.change;
      place = { from: Math.min(way.from, at), to: Math.max(way.to, at + put) };
      changed = true;
      unsure = true;
      continue;
    }
    if (way) {
      place = way;
      continue;
    }
    // A point has no words to change: one the change reached is not carried.
    if (!changed && place.from === place.to) return null;
    // Words nobody placed, put in or taken out among words they repeat,
    // that leave the marked words whole read one way and not another:
    // which of the like words are the marked ones is not known.
    if (!changed && !step.placed && eitherWay(step.change, place.from, place.to)) unsure = true;
    changed = true;
    place = mapTouched(step.change, place.from, place.to);
  }
  return changed ? { ...place, changed, ...(unsure ? { unsure } : {}) } : place;
}

// Whether a change nobody placed took out or put in words like the place's
// (`place` in its old text, `way` in its new) a repeat away from them: the
// words from those to the place's stand again right after, so the words
// alone cannot tell which are the marked ones ("Row on, the old man said."
// twice, and one of them taken out with a word changed beside it).
function likeBeside({ was, now, change }, place, way) {
  const words = was.slice(place.from, place.to);
  const n = words.length;
  // Words that stand as they were (a copy read at the draft the book is
  // still at) had nothing like them put in or taken out.
  if (!change) return false;
  const { at: x, out, put } = change;
  // Words only put in, or only taken out, could stand anywhere from lo to hi
  // alike, and nowhere else: `carryThrough` has weighed those.
  if (!n || x === null || !out || !put) return false;
  const repeats = (text, at, from, to) => {
    for (let q = text.indexOf(words, from); q >= 0 && q + n <= to; q = text.indexOf(words, q + 1)) {
      if (q !== at && repeatsOver(text, Math.min(q, at), Math.abs(q - at))) return true;
    }
    return false;
  };
  // Like words across the change's edge count too: a comparison may end a
  // change inside a line said twice.
  return repeats(was, place.from, x - n, x + out + n) || repeats(now, way.from, x - n, x + put + n);
}

// Whether the words at `a` stand again `d` further on, over a whole length
// of `d` around `a` (to the paragraph's edge, less a space, if it ends first).
function repeatsOver(text, a, d) {
  let back = 0;
  while (back < d && a - back > 0 && text.charCodeAt(a - back - 1) === text.charCodeAt(a + d - back - 1)) back += 1;
  let ahead = 0;
  while (back + ahead < d && a + d + ahead < text.length && text.charCodeAt(a + ahead) === text.charCodeAt(a + d + ahead)) ahead += 1;
  const edge = a - back === 0 || a + d + ahead === text.length;
  return back + ahead >= (edge ? d - 1 : d);
}

/**
 * A change nobody placed, worked out by comparing the words, as the texts
 * from `was` to `now` one changed stretch at a time: the last stretch made
 * first, and the first made first. Each stretch then says alone where it
 * could have stood, and a place beside it moves by it alone, where one
 * stretch from the first difference to the last would take in words no
 * change came near. Just [[was, now]] when they differ in one stretch, or
 * in too much to compare.
 */
export function stepsOf(was, now) {
  const one = [[was, now]];
  if (was === now) return one;
  const m = Math.min(was.length, now.length);
  let p = 0;
  while (p < m && was.charCodeAt(p) === now.charCodeAt(p)) p += 1;
  let s = 0;
  while (s < m - p && was.charCodeAt(was.length - 1 - s) === now.charCodeAt(now.length - 1 - s)) s += 1;
  // Only put in or only taken out: one stretch.
  if (p + s >= m) return one;
  // Past what the comparison takes on, read as one stretch, as before.
  const runs = whatChanged(was.slice(p, was.length - s), now.slice(p, now.length - s), { exact: true });
  if (!runs) return one;
  // The stretches in order, each [old words, new words]; between them words
  // both texts keep.
  const parts = [];
  for (const r of runs) {
    const kept = r.kind === 'same';
    const last = parts[parts.length - 1];
    if (!kept && last && !last.kept) {
      last.was += r.was;
      last.now += r.text;
    } else parts.push({ kept, was: r.was, now: r.text });
  }
  // Words the two share by chance between changes longer than they are ("to"
  // in a sentence put in for another) are part of one change, not a place
  // a mark could keep to.
  for (let i = 1; i + 1 < parts.length; i++) {
    const [l, k, r] = parts.slice(i - 1, i + 2);
    const size = (x) => Math.max(x.was.length, x.now.length);
    if (!k.kept || l.kept || r.kept || k.was.length > Math.min(size(l), size(r))) continue;
    parts.splice(i - 1, 3, { kept: false, was: l.was + k.was + r.was, now: l.now + k.now + r.now });
    i = Math.max(0, i - 2);
  }
  let count = 0;
  for (const x of parts) if (!x.kept) x.n = count++;
  if (count < 2) return one;
  return [false, true].map((onward) => {
    const texts = [was];
    for (let k = 1; k <= count; k++) {
      // The last k stretches made, or the first k.
      const made = (x) => !x.kept && (onward ? x.n < k : x.n >= count - k);
      let middle = '';
      for (const x of parts) middle += made(x) ? x.now : x.was;
      texts.push(was.slice(0, p) + middle + was.slice(was.length - s));
    }
    return texts;
  });
}

// Each place in the old laid-out text carried by `carrier` (made once over
// both texts; answers the stretch in the new one, or null) to where it lands.
function carryAll(was, now, places, carrier) {
  // Most changes carry nothing: no mark or link stands on their words.
  if (!places.length) return new Map();
  const before = laid(was);
  const after = laid(now);
  const carry = carrier(before, after);
  const startOf = new Map(was.map((p, i) => [p.id, before.starts[i]]));
  const out = new Map();
  for (const pl of places) {
    const start = startOf.get(pl.paragraphId);
    if (start === undefined) continue;
    const to = carry(start + pl.from, start + pl.to, pl.changed === true);
    out.set(pl.key, to && landing(now, after.starts, to));
  }
  return out;
}

// The paragraph a carried stretch lies in, and its place there; null when it
// lies across a divider. A stretch whose words changed stays in the paragraph
// where it starts, cut at its end (`cut`): it has a place, not words, to keep.
function landing(now, starts, { from, to, changed = false, unsure = false }) {
  for (let i = now.length - 1; i >= 0; i--) {
    if (starts[i] > from) continue;
    const p = now[i];
    const f = Math.min(from - starts[i], p.text.length);
    let t = to - starts[i];
    const cut = t > p.text.length;
    if (cut) {
      if (!changed) return null;
      t = p.text.length;
    }
    return { paragraphId: p.id, from: f, to: t, ...contextOf(p.text, f, t), ...(changed ? { changed } : {}), ...(cut ? { cut } : {}), ...(unsure ? { unsure } : {}) };
  }
  return null;
}

/**
 * Places carried as `followChange` carries them, from words the book held
 * long ago (a reading copy's draft) to the words now: any number of changes
 * lie between, so the two are compared word by word, and a place is carried
 * only where its words lie in one stretch the two texts share.
 */
export function followWords(was, now, places) {
  const runs = whatChanged(laid(was).text, laid(now).text);
  if (!runs) return followChange(was, now, places);
  const shared = runs.filter((r) => r.kind === 'same' && r.was === r.text);
  return carryAll(was, now, places, () => (f, t) => {
    const run = shared.find((r) => r.wasAt <= f && t <= r.wasAt + r.was.length && (f < t || f < r.wasAt + r.was.length));
    return run ? { from: run.at + f - run.wasAt, to: run.at + t - run.wasAt } : null;
  });
}

const str = (v) => (v == null ? '' : String(v));

/**
 * A place whose words changed, kept where they were: where the words there
 * are the marked words to the letter (like words a change brought there),
 * or it holds the whole paragraph and so has no sides to be known by (as a
 * mark from before sides were kept, found by its words alone), it is kept
 * as the point at its start, so it reads "words changed" and never as them.
 */
export function notItsWords(item, place, text) {
  const quote = str(item.quote);
  const words = str(text);
  const whole = place.from === 0 && place.to >= words.length;
  if (quote === '' || (!whole && words.slice(place.from, place.to) !== quote)) return place;
  return { ...place, to: place.from, ...contextOf(words, place.from, place.from) };
}

/** Whether two places stand on the same words with the same sides. */
export const samePlace = (a, b) => ['paragraphId', 'from', 'to', 'before', 'after'].every((k) => str(a[k]) === str(b[k]));
const lower = (s) => s.toLowerCase();

const joined = (a = '', b = '') => a !== '' && b !== '' && WORDY.test(a) && WORDY.test(b);

// The marked words standing again within the place a change mapped them to,
// once, and meeting the words beside them as they did: beside the very
// sides they had while they stood (an undo), or anywhere in a place whose
// own sides are still those (a word typed on at their edge, then parted from
// them by a space). With those sides not known, only filling the place.
// A place cut short at a paragraph's end (`sides.cut`: Enter inside the
// words) may hold them again from its start, beside those very sides, once
// an undo or a join brings the rest back. Null while they do not stand.
export function putBack(item, place, text, sides) {
  // The words to the letter; their sides whatever their case.
  const quote = str(item.quote);
  const words = str(text);
  const t = lower(words);
  if (quote === '') return null;
  const { from, to } = place;
  const n = quote.length;
  const before = lower(sides?.before ?? '');
  const after = lower(sides?.after ?? '');
  const backAt = (at) => t.slice(Math.max(0, at - before.length), at) === before;
  const aheadAt = (at) => t.startsWith(after, at);
  const placeWhole = !!sides && backAt(from) && aheadAt(to);
  const open = joined(before.slice(-1), quote[0]);
  const close = joined(quote[n - 1], after[0]);
  const reach = sides?.cut ? Math.max(to, from + n) : to;
  const spots = [];
  for (let at = words.indexOf(quote, from); at >= 0 && at + n <= reach; at = words.indexOf(quote, at + 1)) {
    const end = at + n;
    let fits;
    if (!sides) fits = at === from && end === to;
    else if (backAt(at) && aheadAt(end)) fits = true;
    else fits = placeWhole && end <= to && joined(t[at - 1], t[at]) === open && joined(t[end - 1], t[end]) === close;
    if (fits) spots.push(at);
  }
  if (spots.length !== 1) return null;
  const [at] = spots;
  return { paragraphId: place.paragraphId, from: at, to: at + n, ...contextOf(words, at, at + n) };
}

