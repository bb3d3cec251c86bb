// The few clashes that are certain: somebody not born yet or already gone,
// and somebody in two places at once. A check that cannot be sure says
// nothing, and nothing here blocks or corrects the writer.

import { read, daysInYear, internalYear } from './clock.js';

const big = (v) => BigInt(v);

/** A date placed for the checks: {world, year (the world's own), at (shared-clock second as text)}, or null. */
export function placed(lore, when) {
  const second = lore.at(when);
  if (second === null) return null;
  const { cal } = lore.clockOf(when.world);
  return { world: when.world, year: read(cal, big(when.at)).worldYear, at: String(second) };
}

/** Seconds in the year a date falls in, on its world's calendar; 0 when unreadable. */
export function yearSeconds(lore, when) {
  const { cal } = when ? lore.clockOf(when.world) : { cal: null };
  if (!cal) return 0n;
  const year = read(cal, big(when.at)).worldYear;
  return daysInYear(cal, internalYear(year)) * cal.day;
}

function after(m, scene, span) {
  if (m.world === scene.world) return big(m.year) > big(scene.year);
  return big(m.at) - big(scene.at) > span;
}

function before(m, scene, span) {
  if (m.world === scene.world) return big(m.year) < big(scene.year);
  return big(scene.at) - big(m.at) > span;
}

/** People not born yet or already gone at a placed moment: [{id, kind, said}]. */
export function clashesAt(scene, people, { yearSeconds: span = 0n } = {}) {
  if (!scene) return [];
  const width = big(span);
  const out = [];
  for (const p of people ?? []) {
    if (p.first && after(p.first, scene, width)) out.push({ id: p.id, kind: 'early', said: `${p.name} is not born yet` });
    else if (p.second && before(p.second, scene, width)) out.push({ id: p.id, kind: 'late', said: `${p.name} is already gone by now` });
  }
  return out;
}

/** The other runs that put somebody somewhere else at the same time. */
export function elsewhere(run, others, { within }) {
  if (!run?.exact || !run.placeId) return [];
  const from = big(run.from);
  const to = big(run.to);
  return (others ?? []).filter(
    (o) =>
      o.exact &&
      o.placeId &&
      o.sceneId !== run.sceneId &&
      !within(run.placeId, o.placeId) &&
      !within(o.placeId, run.placeId) &&
      from < big(o.to) &&
      big(o.from) < to,
  );
}

// How long a date of each precision lasts on its world.
function widthOf(cal, precision) {
  if (precision === 'second') return 1n;
  if (precision === 'minute') return cal.minute;
  return cal.day;
}

/** A scene's run from its dates and place: {sceneId, from, to, placeId, exact}, or null. */
export function runOf(lore, { sceneId, date, end, placeId }) {
  if (!date || !placeId) return null;
  const { cal } = lore.clockOf(date.world);
  const from = lore.at(date);
  if (!cal || from === null) return null;
  let to;
  // A scene's end is always on its start's world.
  const endAt = end ? lore.at({ ...end, world: date.world }) : null;
  // A timed end is the instant the scene stops, so a scene ending at 11:00
  // and one starting at 11:00 only touch; an end dated to the day runs
  // through that day.
  const timedEnd = end?.precision === 'minute' || end?.precision === 'second';
  if (endAt !== null) to = timedEnd ? endAt : endAt + widthOf(cal, end.precision);
  else to = from + widthOf(cal, date.precision);
  const coarse = date.precision === 'year' || date.precision === 'month';
  const timed = date.precision === 'minute' || date.precision === 'second';
  return { sceneId, from: String(from), to: String(to), placeId, exact: !coarse && (timed || endAt !== null) };
}

/** A chapter in words: its title in curly quotes, else "chapter <n>" from 1. */
export function chapterWords(title, index) {
  const t = typeof title === 'string' ? title.trim() : '';
  return t ? `\u201c${t}\u201d` : `chapter ${index + 1}`;
}

/** "A", "A and B", "A, B and C". */
export function andList(names) {
  const xs = [...names];
  if (xs.length <= 1) return xs.join('');
  return `${xs.slice(0, -1).join(', ')} and ${xs.at(-1)}`;
}
