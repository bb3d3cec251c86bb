// The colours calendars and eras wear when the world program left them
// unpicked: a calendar by its place in its world, an era as a shade of its
// calendar's colour by its place among that calendar's eras.

import { colourOf } from '../../core/lore/art.js';

const CALENDAR_COLOURS = ['#4b79b8', '#2f8e8a', '#a8763c', '#7a6a9e', '#8a5a5a'];
const SHADES = [0, 0.24, -0.2, 0.34, -0.34, 0.12, -0.1];

const wrap = (i, n) => ((Math.trunc(Number(i) || 0) % n) + n) % n;

/** A colour mixed toward white (a positive amount) or black (a negative one). */
export function shade(colour, amount) {
  const hex = colourOf(colour) ?? '#888888';
  const out = [1, 3, 5].map((i) => {
    const c = parseInt(hex.slice(i, i + 2), 16);
    const v = amount >= 0 ? c + (255 - c) * amount : c * (1 + amount);
    return Math.min(255, Math.max(0, Math.round(v)));
  });
  return `#${out.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

/** A calendar's colour: its own pick, else by its place in its world. */
export function calendarColour(calendar, index) {
  return colourOf(calendar?.colour) ?? CALENDAR_COLOURS[wrap(index, CALENDAR_COLOURS.length)];
}

/** An era's colour: its own pick, else its calendar's colour shaded by its place in start order. */
export function eraColour(era, index, base) {
  return colourOf(era?.colour) ?? shade(base, SHADES[wrap(index, SHADES.length)]);
}
