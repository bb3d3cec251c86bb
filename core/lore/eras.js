// Each named era of each calendar of a world, drawn as an entry that prose
// can name and a link can point at.

import { groupYear } from './clock.js';
import { toEnd } from './steps.js';

/** The prefix of an era entry's id. */
export const ERA = 'era:';

export function eraKey(worldId, calendarId, eraId) {
  return `${ERA}${worldId}:${calendarId}:${eraId}`;
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v) => (typeof v === 'string' ? v : '');
const present = (v) => v !== undefined && v !== null;

/** "from year 900, ongoing", "from the beginning, to year −1". */
export function eraSpanWords(era) {
  const from = present(era?.from) ? `from year ${groupYear(era.from)}` : 'from the beginning';
  const to = present(era?.to) ? `to year ${groupYear(era.to)}` : 'ongoing';
  return `${from}, ${to}`;
}

function firstLine(s) {
  for (const line of text(s).split(/\r\n|\r|\n/)) if (line.trim()) return line.trim();
  return '';
}

const firstYear = (e) => (present(e.from) && Number.isSafeInteger(e.from) ? e.from : -Infinity);

/** The eras of every world that is not removed and has a calendar, as entries. */
export function erasOf(entries) {
  return toEnd(erasOfSteps(entries));
}

/** `erasOf` in steps, one for each entry: a big world is mostly entries that are no world. */
export function* erasOfSteps(entries) {
  const out = [];
  for (const world of entries ?? []) {
    yield;
    if (!isObject(world) || world.type !== 'world' || world.removed || !isObject(world.clock)) continue;
    const calendars = Array.isArray(world.clock.calendars) ? world.clock.calendars : [];
    calendars.forEach((calendar, calendarIndex) => {
      if (!isObject(calendar)) return;
      const eras = (Array.isArray(calendar.eras) ? calendar.eras : []).filter(isObject);
      const sorted = eras.map((e, i) => [e, i]).sort((a, b) => firstYear(a[0]) - firstYear(b[0]) || a[1] - b[1]);
      sorted.forEach(([era], index) => {
        const name = text(era.name).trim();
        const id = text(era.id);
        const calendarId = text(calendar.id);
        if (!name || !id || !calendarId) return;
        out.push({
          id: eraKey(world.id, calendarId, id),
          type: 'era',
          name,
          aliases: [],
          wholeOnly: true,
          summary: firstLine(era.about) || `${text(calendar.name) || 'Its calendar'}, ${eraSpanWords(era)}`,
          era,
          calendar,
          world,
          index,
          calendarIndex,
        });
      });
    });
  }
  return out;
}
