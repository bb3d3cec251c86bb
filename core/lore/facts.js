// The world's dated details ("facts") read at a moment: each value of a key
// holds from its own date until a later value of the same key takes over.
// Moments are shared-clock seconds (BigInt); null means now, the newest value.

const text = (v) => (typeof v === 'string' ? v : '');
const keyOf = (d) => text(d?.key).trim().toLowerCase();

/** Whether a detail key says where something is. */
export function whereDetail(key) {
  const k = text(key).trim().toLowerCase();
  return k === 'where' || k === 'where it is';
}

/** The detail that holds for each key (lower-cased) of an entry at a moment, keys in the order first met. */
export function valuesAt(details, entryId, moment, at) {
  const best = new Map();
  for (const d of details ?? []) {
    if (!d || d.entryId !== entryId || !keyOf(d)) continue;
    let time = null;
    if (d.since) {
      time = at(d.since);
      // A date that cannot be read is not taken to hold from the start.
      if (time === null || time === undefined) continue;
      if (moment !== null && moment !== undefined && time > moment) continue;
    }
    const key = keyOf(d);
    const held = best.get(key);
    if (held) {
      const later = held.time === null ? time !== null : time !== null && time > held.time;
      const tie = held.time === time && (d.position ?? 0) > (held.d.position ?? 0);
      if (!later && !tie) continue;
    }
    best.set(key, { d, time });
  }
  return new Map([...best].map(([k, v]) => [k, v.d]));
}

/** The Where detail that holds at a moment and names a place, or null. */
export function whereAt(details, entryId, moment, at) {
  for (const d of valuesAt(details, entryId, moment, at).values()) {
    if (whereDetail(d.key) && d.linkId) return d;
  }
  return null;
}

/** The holding values that have a date: what changed by that moment. */
export function changedBy(details, entryId, moment, at) {
  return [...valuesAt(details, entryId, moment, at).values()].filter((d) => d.since);
}

/** Items held under the same key by two or more people at a moment: [{item, key, holders}]. */
export function heldTwice(details, people, moment, at, isItem) {
  // Each person's own details, gathered in one pass: asking every detail of
  // the world about every character grows with their product.
  const own = new Map();
  for (const d of details ?? []) {
    if (!d) continue;
    if (!own.has(d.entryId)) own.set(d.entryId, []);
    own.get(d.entryId).push(d);
  }
  const groups = new Map();
  for (const person of new Set(people ?? [])) {
    for (const [key, d] of valuesAt(own.get(person), person, moment, at)) {
      if (!d.linkId || !isItem(d.linkId)) continue;
      const g = `${key}|${d.linkId}`;
      if (!groups.has(g)) groups.set(g, { item: d.linkId, key, holders: [] });
      groups.get(g).holders.push(person);
    }
  }
  return [...groups.values()].filter((g) => g.holders.length >= 2);
}

/** The details this book pinned from a scene at exactly that date. */
export function pinnedAt(details, { bookId, sceneId, when } = {}) {
  if (!when || !bookId || !sceneId) return [];
  return (details ?? []).filter(
    (d) =>
      d?.source?.bookId === bookId &&
      d.source.sceneId === sceneId &&
      d.since &&
      d.since.world === when.world &&
      String(d.since.at) === String(when.at),
  );
}
