// A scene on the world's calendar, in words: the parts of its date, the
// other calendars that can read it, the note when its date and its place sit
// on different worlds, the place list, the fact excerpt and the lines the
// panel draws from the scene index and the facts. Every reading is guarded:
// a date its calendar cannot read says nothing and is never a failure.

import * as clock from './clock.js';
import { fixedDetail } from './world.js';
import { whereAt, changedBy, heldTwice } from './facts.js';
import { elsewhere, runOf, chapterWords, andList } from './clash.js';
import { eraKey } from './eras.js';
import { isPlace } from './types.js';
import { byName } from './by-name.js';

const text = (v) => (typeof v === 'string' ? v : '');
const FINE = new Set(['day', 'minute', 'second']);
const two = (n) => String(n).padStart(2, '0');
export const ROWS = 40;
const EXCERPT = 120;
const EXCERPT_FLOOR = 60;

/** 1st, 2nd, 3rd, 4th … 11th, 12th, 13th, 21st. */
export function ordinal(n) {
  const k = Math.abs(Number(n)) % 100;
  if (k >= 11 && k <= 13) return `${n}th`;
  return `${n}${{ 1: 'st', 2: 'nd', 3: 'rd' }[k % 10] ?? 'th'}`;
}

function guard(work, fallback) {
  try {
    return work();
  } catch {
    return fallback;
  }
}

function readOf(lore, when, calendar) {
  if (!when || typeof when.world !== 'string') return null;
  const { cal } = lore.clockOf(when.world);
  const n = clock.bigOf(when.at);
  if (!cal || n === null) return null;
  return guard(() => ({ cal, r: clock.read(cal, n, calendar ?? when.calendar) }), null);
}

const capital = (s) => s.charAt(0).toUpperCase() + s.slice(1);

/**
 * The parts of a date the writer gave, read in the calendar it was picked in:
 * [{term, words}] with the era's part carrying {era: {id, name, entry}}; null
 * when its calendar cannot read it.
 */
export function dateParts(lore, when, eras = []) {
  const got = readOf(lore, when);
  if (!got) return null;
  return guard(() => {
    const { cal, r } = got;
    const p = when.precision;
    const out = [];
    if (FINE.has(p)) {
      const day = r.part.kind === 'extra' ? `day ${r.dayOfPart}` : `the ${ordinal(r.dayOfPart)}`;
      out.push({ term: 'Day', words: r.weekday ? `${r.weekday.name}, ${day}` : capital(day) });
    }
    if (p === 'minute' || p === 'second') {
      out.push({ term: 'Time', words: `${two(r.hour)}:${two(r.minute)}${p === 'second' ? `:${two(r.second)}` : ''}` });
    }
    if (p === 'month' || FINE.has(p)) {
      if (r.part.kind === 'extra') out.push({ term: 'Days', words: r.part.name });
      else out.push({ term: 'Month', words: `${r.part.name} (${ordinal(r.part.index + 1)} month)` });
    }
    let year;
    if (!r.era) year = clock.groupYear(r.year);
    else if (clock.countsDown(r.era)) year = clock.eraYearWords(r.era, r.year, text(r.era.abbr) || text(r.era.name));
    else year = `${clock.groupYear(r.eraYear)} of ${text(r.era.name).replace(/^The /, 'the ')}`;
    out.push({ term: 'Year', words: r.leap ? `${year}, a leap year` : year });
    if (r.era && text(r.era.name).trim()) {
      const id = eraKey(when.world, r.calendar, text(r.era.id));
      out.push({ term: 'Era', words: text(r.era.name).trim(), era: { id, entry: eras.find((e) => e.id === id) ?? null } });
    }
    out.push({ term: 'Calendar', words: cal.calendars.get(r.calendar)?.name ?? '' });
    return out;
  }, null);
}

/** Every other calendar of the date's world that can describe it: [{name, words}]. */
export function otherCalendars(lore, when) {
  const { cal } = when ? lore.clockOf(when.world) : { cal: null };
  if (!cal || cal.calendars.size < 2) return [];
  const picked = cal.calendars.has(when.calendar) ? when.calendar : cal.primary;
  const out = [];
  for (const [id, c] of cal.calendars) {
    if (id === picked) continue;
    const words = guard(() => lore.describe(when, { calendar: id }), '');
    if (words) out.push({ name: c.name, words });
  }
  return out;
}

const nameOf = (lore, id, fallback) => (id && lore.entry(id)?.name) || fallback;

/**
 * For a dated scene whose date its world cannot show, a line that says it is
 * dated and why not: the world has no calendar left, or one that cannot be
 * read. '' when the date can be shown. The date itself stays as it is, and
 * shows again once the world has a calendar that reads it.
 */
export function unshownDate(lore, when) {
  if (!when || lore.describe(when)) return '';
  const world = typeof when.world === 'string' ? lore.entry(when.world) : null;
  const name = nameOf(lore, world?.id, 'its world');
  const calendars = world?.type === 'world' ? world.clock?.calendars : null;
  if (!Array.isArray(calendars) || calendars.length === 0) return `Dated, but ${name} has no calendar. Add one in Sagery.`;
  return `Dated, but ${name}’s calendar can’t be read. Fix it in Sagery.`;
}

const placeOf = (lore, id) => {
  const e = id ? lore.entry(id) : null;
  return e && !e.removed ? e : null;
};

/** The place button's words, or null when the scene has no place. */
export function placeWords(lore, placeId) {
  const place = placeOf(lore, placeId);
  if (!place) return null;
  const planet = lore.worldOf(place.id);
  if (planet && planet !== place.id) return `${place.name} · on ${nameOf(lore, planet, 'another world')}`;
  return place.name;
}

/** The note under a dated scene whose place is not on its date's world: {words, use} or null. */
export function planetNote(lore, row) {
  if (!row?.date) return null;
  const place = placeOf(lore, row.placeId);
  if (!place) return { words: 'No location set. Calendar not tied to a world.', use: null };
  const planet = lore.worldOf(place.id);
  if (!planet) return { words: `${place.name} is on no world. Calendar not tied to a world.`, use: null };
  if (planet === row.date.world) return null;
  const there = nameOf(lore, planet, 'another world');
  const words = `Dated on ${nameOf(lore, row.date.world, 'another world')}, but ${place.name} is on ${there}.`;
  const moved = guard(() => lore.onWorld(row.date, planet), null);
  const readable = moved && guard(() => lore.describe(moved), '');
  return { words, use: readable ? { world: planet, label: `Use ${there}’s calendar` } : null };
}

/** A scene row moved whole onto another world; an end that cannot move becomes none. */
export function movedTo(lore, row, worldId) {
  const date = guard(() => lore.onWorld(row.date, worldId), null);
  if (!date) return null;
  const end = row.end ? guard(() => lore.onWorld(row.end, worldId), null) : null;
  return { ...row, date, end };
}

/** The places a scene can be put in, filtered by a search: [{id, name, above}] (at most 40). */
export function placeRows(lore, query) {
  const q = text(query).trim().toLowerCase();
  const out = [];
  for (const e of lore.entries()) {
    if (!isPlace(e.type)) continue;
    if (q && !e.name.toLowerCase().includes(q)) continue;
    const above = lore.trail(e.id).slice(0, -1).map((id) => nameOf(lore, id, ''));
    const near = above.slice(-3).join(' · ');
    out.push({ id: e.id, name: e.name, above: above.length > 3 ? `… · ${near}` : near });
    if (out.length === ROWS) break;
  }
  return out;
}

/** The finder's rows: every entry whose name or alias holds the search, by name (at most 40). */
export function finderRows(lore, query) {
  const q = text(query).trim().toLowerCase();
  return lore
    .entries()
    .filter((e) => !q || e.name.toLowerCase().includes(q) || e.aliases.some((a) => a.toLowerCase().includes(q)))
    .sort(byName)
    .slice(0, ROWS)
    .map((e) => ({ id: e.id, name: e.name, type: e.type }));
}

const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

/** The paragraph's words as a fact's source: white space made single, at most 120 characters, cut at a space. */
export function excerpt(words) {
  const t = text(words).replace(/\s+/g, ' ').trim();
  if (t.length <= EXCERPT) return t;
  let cut = t.slice(0, EXCERPT);
  const space = cut.lastIndexOf(' ');
  if (space >= EXCERPT_FLOOR) cut = cut.slice(0, space);
  // Never half a surrogate pair: the native JSON reader refuses a lone half.
  else if (isLow(t.charCodeAt(EXCERPT))) cut = cut.slice(0, -1);
  return `${cut.trimEnd()}…`;
}

/** The picker's form of a stored date, in the calendar it was picked in; null when unreadable. */
export function pickerDate(lore, when) {
  const got = readOf(lore, when);
  if (!got) return null;
  const { r } = got;
  if (when.precision === 'year') return { world: when.world, precision: 'year', date: { calendar: r.calendar, year: Number(r.year) } };
  const date = { calendar: r.calendar, year: Number(r.year), [r.part.kind === 'extra' ? 'extra' : 'month']: r.part.index ?? 0, day: r.dayOfPart };
  const timed = when.precision === 'minute' || when.precision === 'second';
  if (timed) Object.assign(date, { hour: r.hour, minute: r.minute });
  return { world: when.world, precision: timed ? 'minute' : 'day', date };
}

/** A date picked in the picker, kept: {world, at, precision, calendar}. */
export function whenOf(lore, picked) {
  const { cal } = lore.clockOf(picked.world);
  if (!cal) throw new Error('That world’s calendar can’t be read.');
  return { world: picked.world, at: String(clock.moment(cal, picked.date)), precision: picked.precision, calendar: picked.date.calendar ?? null };
}

/**
 * Both ends as the book will keep them. The book keeps no world for an end,
 * so an end picked on another world is carried to the start's world first;
 * refuses an end that then falls before the start.
 */
export function sameWorldEnds(lore, start, end) {
  if (!start || !end || end.world === start.world) return { date: start, end };
  const moved = lore.onWorld(end, start.world);
  if (!moved) return { date: start, end };
  const a = lore.at(start);
  const b = lore.at(moved);
  if (a !== null && b !== null && b < a) throw new Error('End is before start.');
  return { date: start, end: { ...moved, calendar: start.calendar } };
}

/** Whether two starts differ (another world or another moment). */
export const startMoved = (a, b) => !!a && !!b && (a.world !== b.world || String(a.at) !== String(b.at));

/** The people lines of the scene, from the index and the facts. */
export function sceneLines(lore, { cast, scenes, people, row, chapters, details, characters }) {
  const out = [];
  const name = (id, fallback) => nameOf(lore, id, fallback);
  const chapterOf = (sceneId) => {
    const w = cast.where(sceneId);
    if (!w) return null;
    return chapterWords(chapters?.[w.chapter]?.title, w.chapter);
  };
  const at = (w) => lore.at(w);
  // Somebody in two places at once.
  const run = row ? runOf(lore, row) : null;
  if (run) {
    for (const person of people) {
      const others = cast
        .scenesWith(person.id)
        .filter((sid) => sid !== row.sceneId)
        .map((sid) => (scenes.get(sid) ? guard(() => runOf(lore, scenes.get(sid)), null) : null))
        .filter(Boolean);
      for (const o of elsewhere(run, others, { within: (a, b) => lore.within(a, b) })) {
        const chapter = chapterOf(o.sceneId);
        out.push(`${person.name} is also in ${name(o.placeId, 'somewhere else')} at the same time${chapter ? ` — ${chapter}` : ''}`);
      }
    }
  }
  const start = row?.date ? guard(() => at(row.date), null) : null;
  // Where the world program has somebody just before the scene starts.
  const here = placeOf(lore, row?.placeId);
  if (here && start !== null && FINE.has(row.date.precision)) {
    for (const person of people) {
      const w = whereAt(details, person.id, start - 1n, at);
      const there = w ? placeOf(lore, w.linkId) : null;
      if (!there || lore.within(there.id, here.id) || lore.within(here.id, there.id)) continue;
      if (!there.name || !here.name) continue;
      out.push(`Sagery has ${person.name} in ${there.name} by then — this scene is in ${here.name}`);
    }
  }
  // One item in two hands.
  if (start !== null) {
    const mine = new Set(people.map((p) => p.id));
    const isItem = (id) => {
      const e = lore.entry(id);
      return !!e && !e.removed && e.type === 'item';
    };
    for (const g of heldTwice(details, characters, start, at, isItem)) {
      if (!g.holders.some((h) => mine.has(h))) continue;
      out.push(`${name(g.item, 'Something')} is with both ${andList(g.holders.map((h) => name(h, 'someone')))} then`);
    }
  }
  return out;
}

/** "A and B — together in n scenes, first in “Title”", at most three lines. */
export function togetherLines(cast, people, chapters) {
  const out = [];
  for (let i = 0; i < people.length && out.length < 3; i++) {
    for (let j = i + 1; j < people.length && out.length < 3; j++) {
      const { count, first } = cast.together(people[i].id, people[j].id);
      if (count < 2) continue;
      const chapter = first ? chapterWords(chapters?.[first.chapter]?.title, first.chapter) : null;
      out.push(`${people[i].name} and ${people[j].name} — together in ${count} scenes${chapter ? `, first in ${chapter}` : ''}`);
    }
  }
  return out;
}

/** "<person> — key: value · key: value" for everyone something changed for by the scene's moment. */
export function changeLines(lore, people, row, details) {
  const start = row?.date ? guard(() => lore.at(row.date), null) : null;
  if (start === null) return [];
  const out = [];
  for (const person of people) {
    const changes = changedBy(details, person.id, start, (w) => lore.at(w)).filter((d) => !fixedDetail(d.key));
    if (changes.length === 0) continue;
    const words = changes.map((d) => {
      const value = (d.linkId && lore.entry(d.linkId)?.name) || d.value;
      return `${d.key.trim()}: ${value || 'not set'}`;
    });
    out.push(`${person.name} — ${words.join(' · ')}`);
  }
  return out;
}

/** The moons of the date's world at its moment: [{name, phase}]. */
export function moonRows(lore, when) {
  const { cal } = when ? lore.clockOf(when.world) : { cal: null };
  const n = when ? clock.bigOf(when.at) : null;
  if (!cal || n === null) return [];
  const out = [];
  for (const moon of lore.moonsOf(when.world)) {
    const timing = cal.moons.find((m) => text(m?.name).trim().toLowerCase() === moon.name.trim().toLowerCase());
    const phase = timing ? guard(() => clock.moonPhase(cal, timing, n), null) : null;
    if (phase) out.push({ name: moon.name, phase: phase.name });
  }
  return out;
}

/** "about <n>" for each person born on the date's world, never a negative age. */
export function ageRows(lore, people, when) {
  const scene = readOf(lore, when);
  if (!scene) return [];
  const out = [];
  for (const person of people) {
    const born = person.starts;
    if (!born || born.world !== when.world) continue;
    const b = readOf(lore, born);
    if (!b) continue;
    // Internal years: there is no year 0 between −1 and 1.
    const n = clock.internalYear(scene.r.worldYear) - clock.internalYear(b.r.worldYear);
    if (n >= 0n) out.push({ name: person.name, age: `about ${n}` });
  }
  return out;
}
