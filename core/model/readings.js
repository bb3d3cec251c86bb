// Every shortest way of turning one text into another, word by word (white
// space and all, as the comparison of a change nobody placed reads it), as one
// answer per word of the old text: the word of the new text it stands as in
// every such way, or that it is gone in every one, or that the ways differ.
// Words only compared cannot say which of two like lines a change took out,
// or which copy of a refrain a word put in landed beside: where the shortest
// ways part, no reading of the words alone is better than another.

import { tokensOf } from './diff.js';

/** The most cells the comparison takes on; past it nothing is known. */
export const READINGS_CEILING = 4_000_000;

/** A word the ways differ on. */
export const PARTED = -2;
/** A word every way takes out. */
export const GONE = -1;

// The readings with words told apart by their letters alone, or, `exact`,
// by the white space after them too.
function oneWay(was, now, exact) {
  const a = tokensOf(was, exact);
  const b = tokensOf(now, exact);
  const n = a.length;
  const m = b.length;
  if ((n + 1) * (m + 1) > READINGS_CEILING) return null;
  const w = m + 1;
  // The most words kept over each pair of beginnings, and of endings.
  const head = new Uint32Array((n + 1) * w);
  const tail = new Uint32Array((n + 1) * w);
  for (let i = 1; i <= n; i++) {
    for (let j = 1; j <= m; j++) {
      head[i * w + j] = a[i - 1].key === b[j - 1].key ? head[(i - 1) * w + j - 1] + 1 : Math.max(head[(i - 1) * w + j], head[i * w + j - 1]);
    }
  }
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      tail[i * w + j] = a[i].key === b[j].key ? tail[(i + 1) * w + j + 1] + 1 : Math.max(tail[(i + 1) * w + j], tail[i * w + j + 1]);
    }
  }
  const most = head[n * w + m];
  const to = new Int32Array(n);
  for (let i = 0; i < n; i++) {
    let kept = GONE;
    let taken = false;
    for (let j = 0; j <= m && kept !== PARTED; j++) {
      if (j < m && a[i].key === b[j].key && head[i * w + j] + 1 + tail[(i + 1) * w + j + 1] === most) kept = kept === GONE ? j : PARTED;
      if (head[i * w + j] + tail[(i + 1) * w + j] === most) taken = true;
    }
    to[i] = kept >= 0 && taken ? PARTED : kept;
  }
  return { was: a, now: b, to };
}

/**
 * The words of `was` and `now` ({key, text, at} each), and for each word of
 * `was` the index of the word of `now` it is in every shortest way, GONE,
 * or PARTED: read with white space and without, where a line said again at
 * a paragraph's end differs from its copy by a space alone. Null when the
 * texts are too long to compare.
 */
export function readingsOf(was, now) {
  const loose = oneWay(was, now, false);
  const exact = loose && oneWay(was, now, true);
  if (!exact) return null;
  loose.to.forEach((j, i) => {
    if (j !== exact.to[i]) loose.to[i] = PARTED;
  });
  byChance(loose.to, loose.now.length);
  return loose;
}

// Words every shortest way keeps only because a line put in shares them by
// chance with one taken out (", the" in two unlike lines): a stretch kept
// between two changes each longer than it is told by nothing but chance.
function byChance(to, m) {
  const runs = [];
  for (let i = 0; i < to.length; i++) {
    if (to[i] < 0) continue;
    const last = runs[runs.length - 1];
    if (last && last.end === i && to[i - 1] === to[i] - 1) last.end = i + 1;
    else runs.push({ start: i, end: i + 1 });
  }
  const size = (a, b) => Math.max(b ? b.start - (a ? a.end : 0) : to.length - (a ? a.end : 0), (b ? to[b.start] : m) - (a ? to[a.end - 1] + 1 : 0));
  runs.forEach((r, k) => {
    const before = k > 0 ? size(runs[k - 1], r) : size(null, r);
    const after = size(r, runs[k + 1] ?? null);
    if (before > 0 && after > 0 && r.end - r.start < Math.min(before, after)) to.fill(PARTED, r.start, r.end);
  });
}

/**
 * Whether the stretch [from, to) of the old text, carried by `by` code
 * units, could stand on other words read another shortest way: a word of it
 * the ways differ on, or that every way puts somewhere else. Without `by`,
 * only whether the ways differ on a word of it.
 */
export function otherReading(readings, from, to, by = null) {
  if (!readings || from >= to) return false;
  const { was, now, to: into } = readings;
  for (let i = 0; i < was.length; i++) {
    const start = was[i].at;
    const end = start + was[i].text.length;
    if (end <= from) continue;
    if (start >= to) break;
    const j = into[i];
    if (j === PARTED) return true;
    if (j >= 0 && by !== null && now[j].at - start !== by) return true;
  }
  return false;
}
