// Times in words, as the page shows them beside versions, drafts and marks.
// No page element here: the wording is the system locale's, the arithmetic ours.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const WEEK = 7 * DAY;

// A moment as milliseconds since 1970, or null when it cannot be read.
function msOf(moment) {
  let ms = null;
  if (moment instanceof Date) ms = moment.getTime();
  else if (typeof moment === 'number') ms = moment;
  else if (typeof moment === 'string' && moment.trim() !== '') ms = Date.parse(moment);
  return Number.isFinite(ms) ? ms : null;
}

// Made once per set of options: making a formatter costs about a quarter of a
// millisecond, using one a few microseconds, and the History panel writes a
// date on every row each time it draws.
const formats = new Map();
function format(at, options) {
  const key = JSON.stringify(options);
  let f = formats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(undefined, options);
    formats.set(key, f);
  }
  return f.format(at);
}

function ago(count, unit) {
  return `${count} ${unit}${count === 1 ? '' : 's'} ago`;
}

/**
 * How long ago a moment was (an ISO text, milliseconds or a Date), seen from
 * `now`: "just now" under a minute (a moment in the future too), whole minutes,
 * hours or days under a week, then the date, with the year only when it is not
 * this year. An unreadable moment gives "".
 */
export function howLongAgo(moment, now = Date.now()) {
  const at = msOf(moment);
  const here = msOf(now) ?? Date.now();
  if (at === null) return '';
  const gone = here - at;
  if (gone < MINUTE) return 'just now';
  if (gone < HOUR) return ago(Math.floor(gone / MINUTE), 'minute');
  if (gone < DAY) return ago(Math.floor(gone / HOUR), 'hour');
  if (gone < WEEK) return ago(Math.floor(gone / DAY), 'day');
  const date = new Date(at);
  const options = { day: 'numeric', month: 'short' };
  if (date.getFullYear() !== new Date(here).getFullYear()) options.year = 'numeric';
  return format(date, options);
}

/** The date and time of a moment in full: day, month name, year, hour and minutes; "" when unreadable. */
export function exactly(moment) {
  const at = msOf(moment);
  if (at === null) return '';
  return format(new Date(at), { day: 'numeric', month: 'long', year: 'numeric', hour: 'numeric', minute: '2-digit' });
}
