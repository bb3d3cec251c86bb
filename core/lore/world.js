// The world model the Lore panel reads: the answer of `world_read` held as
// entries over their defaults, the one tree of places, which world carries
// the calendar a place is read in, each world's compiled calendar, dates in
// words and the same instant on another world. The writer's page makes it
// without a writer, so nothing here can change a world file.

import * as clock from './clock.js';
import { byName } from './by-name.js';
import { toEnd } from './steps.js';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v) => (typeof v === 'string' ? v : '');
const texts = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []);
const idOrNull = (v) => (typeof v === 'string' && v !== '' ? v : null);

/** Details whose value never changes over the story. */
export function fixedDetail(key) {
  return typeof key === 'string' && key.trim().toLowerCase() === 'gender';
}

function when(v) {
  if (!isObject(v) || typeof v.world !== 'string' || typeof v.at !== 'string') return null;
  return Object.freeze({
    world: v.world,
    at: v.at,
    precision: typeof v.precision === 'string' ? v.precision : 'year',
    calendar: typeof v.calendar === 'string' && v.calendar !== '' ? v.calendar : null,
  });
}

// A field of the wrong type is damaged and reads as its default. A row
// already in its model form (every row the native side writes) is taken in
// as it is, and only a damaged one is copied over its defaults: a copy of
// every row made the page hold and then collect a big world twice over,
// and the collections that followed a read held the writer's typing. The
// records are handed out as they are and nothing writes to them; the world
// file's own JSON values under them (a clock, a source) are shared as read.
// A damaged row's copy is frozen, being the model's own.
const isTextList = (v) => Array.isArray(v) && v.every((x) => typeof x === 'string');
const isIdOrNull = (v) => idOrNull(v) === v;
const isWhen = (v) =>
  v === null ||
  (isObject(v) && typeof v.world === 'string' && typeof v.at === 'string' && typeof v.precision === 'string' && isIdOrNull(v.calendar));

function isEntryForm(e) {
  return (
    typeof e.id === 'string' && typeof e.type === 'string' && typeof e.name === 'string' && typeof e.kind === 'string' &&
    typeof e.summary === 'string' && typeof e.body === 'string' && typeof e.icon === 'string' && typeof e.color === 'string' &&
    isTextList(e.aliases) && isTextList(e.notNames) && isTextList(e.reach) && isIdOrNull(e.homeId) &&
    isWhen(e.starts) && isWhen(e.ends) && (e.clock === null || isObject(e.clock)) &&
    (e.clockStart === null || typeof e.clockStart === 'string') && e.removed !== undefined && e.removed !== false
  );
}

function isDetailForm(d) {
  return (
    typeof d.id === 'string' && typeof d.entryId === 'string' && typeof d.key === 'string' && typeof d.value === 'string' &&
    isIdOrNull(d.linkId) && Number.isFinite(d.position) && isWhen(d.since) && (d.source === null || isObject(d.source))
  );
}

function entryOf(e) {
  return Object.freeze({
    id: text(e.id),
    type: text(e.type),
    name: text(e.name),
    kind: text(e.kind),
    aliases: Object.freeze(texts(e.aliases)),
    summary: text(e.summary),
    body: text(e.body),
    homeId: idOrNull(e.homeId),
    reach: Object.freeze(texts(e.reach)),
    starts: when(e.starts),
    ends: when(e.ends),
    clock: isObject(e.clock) ? e.clock : null,
    clockStart: typeof e.clockStart === 'string' ? e.clockStart : null,
    icon: text(e.icon),
    color: text(e.color),
    notNames: Object.freeze(texts(e.notNames)),
    created: e.created ?? null,
    edited: e.edited ?? null,
    removed: e.removed === undefined || e.removed === null || e.removed === false ? null : e.removed,
  });
}

function detailOf(d) {
  return Object.freeze({
    id: text(d.id),
    entryId: text(d.entryId),
    key: text(d.key),
    value: text(d.value),
    linkId: idOrNull(d.linkId),
    position: Number.isFinite(d.position) ? d.position : 0,
    since: when(d.since),
    source: isObject(d.source) ? d.source : null,
  });
}

const carriesCalendar = (e) => e?.type === 'world' && e.clock !== null;
const START = /^-?\d+$/;

function groupedYear(year) {
  return `Year ${clock.groupYear(year)}`;
}

const two = (n) => String(n).padStart(2, '0');

/** The model of a loaded world. `write` is null on the writer's page: the model only reads. */
export function createLore(loaded, { write = null } = {}) {
  return toEnd(loreSteps(loaded, { write }));
}

/**
 * `createLore` in steps, one for each entry and each detail: a big world's
 * records take longer than a frame to read in.
 */
export function* loreSteps(loaded, { write = null } = {}) {
  void write;
  const world = isObject(loaded) ? loaded : {};
  const entries = [];
  for (const e of Array.isArray(world.entries) ? world.entries : []) {
    if (isObject(e)) entries.push(isEntryForm(e) ? e : entryOf(e));
    yield;
  }
  const byId = new Map();
  for (const e of entries) {
    if (!byId.has(e.id)) byId.set(e.id, e);
    yield;
  }
  const details = [];
  for (const d of Array.isArray(world.details) ? world.details : []) {
    if (isObject(d)) details.push(isDetailForm(d) ? d : detailOf(d));
    yield;
  }
  const detailsBy = new Map();
  for (const d of details) {
    if (!detailsBy.has(d.entryId)) detailsBy.set(d.entryId, []);
    detailsBy.get(d.entryId).push(d);
    yield;
  }
  // A step per entry here too: fifty thousand at once held the page.
  for (const ds of detailsBy.values()) {
    ds.sort((a, b) => a.position - b.position);
    yield;
  }
  // No list is frozen, nor any record taken in as read: nobody writes to
  // what the model hands out, and in WebKit a frozen object or list is given
  // a shape of its own. For a 50,000-entry world that was a fifth of a
  // second to freeze the whole lists and tens of megabytes of shapes.
  const live = [];
  for (const e of entries) {
    if (!e.removed) live.push(e);
    yield;
  }
  const NONE = Object.freeze([]);
  const clocks = new Map();

  const startOf = (e) => (e.clockStart !== null && START.test(e.clockStart) ? BigInt(e.clockStart) : e.clockStart === null ? 0n : null);

  function trail(id) {
    const out = [];
    const seen = new Set();
    let e = byId.get(id);
    while (e && !seen.has(e.id)) {
      seen.add(e.id);
      out.push(e.id);
      e = e.homeId === null ? undefined : byId.get(e.homeId);
    }
    return out.reverse();
  }

  function worldOf(placeId) {
    const t = trail(placeId);
    for (let i = t.length - 1; i >= 0; i--) if (carriesCalendar(byId.get(t[i]))) return t[i];
    return null;
  }

  function clockOf(worldId) {
    if (clocks.has(worldId)) return clocks.get(worldId);
    const e = byId.get(worldId);
    let answer;
    if (!carriesCalendar(e)) answer = { cal: null, problems: ['This place has no calendar.'] };
    else {
      const start = startOf(e);
      const trouble = start === null ? ['This world’s place on the shared clock is not a whole number.'] : clock.problems(e.clock);
      answer = trouble.length ? { cal: null, problems: trouble } : { cal: clock.compile({ ...e.clock, start }), problems: [] };
    }
    clocks.set(worldId, answer);
    return answer;
  }

  const atOf = (w) => (isObject(w) ? clock.bigOf(w.at) : null);

  function at(w) {
    const n = atOf(w);
    if (n === null || typeof w.world !== 'string') return null;
    const { cal } = clockOf(w.world);
    return cal ? clock.universal(cal, n) : null;
  }

  function yearWords(r, cal) {
    if (!r.era) return groupedYear(r.year);
    const era = r.era;
    const label = !Object.hasOwn(era, 'abbr') ? text(era.name) : text(era.abbr);
    return clock.eraYearWords(era, r.year, label);
  }

  function describe(w, { calendar } = {}) {
    const n = atOf(w);
    if (n === null || typeof w.world !== 'string') return '';
    const { cal } = clockOf(w.world);
    if (!cal) return '';
    const pick = [calendar, w.calendar].find((c) => typeof c === 'string' && cal.calendars.has(c)) ?? cal.primary;
    const r = clock.read(cal, n, pick);
    const year = yearWords(r, cal);
    const precision = w.precision;
    if (precision === 'year') return year;
    const part = r.part;
    if (precision === 'month') return part.kind === 'month' ? `${part.name} ${year}` : `${part.name}, ${year}`;
    const day = part.kind === 'month' ? `${r.dayOfPart} ${part.name} ${year}` : `Day ${r.dayOfPart} of ${part.name}, ${year}`;
    if (precision === 'minute') return `${day}, ${two(r.hour)}:${two(r.minute)}`;
    if (precision === 'second') return `${day}, ${two(r.hour)}:${two(r.minute)}:${two(r.second)}`;
    return day;
  }

  function onWorld(w, worldId) {
    const n = atOf(w);
    if (n === null || typeof w.world !== 'string') return null;
    if (w.world === worldId) return w;
    const from = clockOf(w.world).cal;
    const to = clockOf(worldId).cal;
    if (!from || !to) return null;
    return { world: worldId, at: String(clock.onWorld(to, clock.universal(from, n))), precision: w.precision, calendar: null };
  }

  return {
    id: text(world.id),
    path: text(world.path),
    name: text(world.name),
    entry: (id) => byId.get(id) ?? null,
    entries: () => live,
    idsOf: (type) => live.filter((e) => e.type === type).map((e) => e.id),
    detailsOf: (id) => detailsBy.get(id) ?? NONE,
    details: () => details,
    worlds() {
      const ws = entries.filter((e) => !e.removed && carriesCalendar(e));
      const key = (e) => startOf(e) ?? 0n;
      ws.sort((a, b) => {
        const x = key(a);
        const y = key(b);
        return x < y ? -1 : x > y ? 1 : byName(a, b);
      });
      return ws;
    },
    trail,
    within(placeId, ancestorId) {
      if (placeId === null || placeId === undefined) return false;
      return trail(placeId).includes(ancestorId);
    },
    worldOf,
    clockOf,
    at,
    describe,
    onWorld,
    moonsOf(worldId) {
      return entries
        .filter((e) => e.type === 'moon' && !e.removed && e.homeId !== null && worldOf(e.homeId) === worldId)
        .sort(byName);
    },
  };
}
