// The calendar engine of every world. A moment is a whole number of seconds on
// one clock shared by all worlds of a world file; a world sits on that clock
// at the second its Year 1 begins and reads it in its own calendar. Counts of
// seconds, days and years are BigInt (a stored moment is a signed 64-bit
// integer, which a Number cannot hold to the second); only quantities bounded
// by one leap cycle or one year are Numbers. Remainders are floored
// everywhere, so years before Year 1 read like the ones after it.

/** The longest leap cycle a calendar may have, in years. */
export const MAX_CYCLE_YEARS = 100_000;

const MINUS = '\u2212';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const whole = (v) => Number.isSafeInteger(v);
const list = (v) => (Array.isArray(v) ? v : []);
const text = (v) => (typeof v === 'string' ? v : '');

function floorDiv(a, b) {
  const q = a / b;
  return (a % b !== 0n) && ((a < 0n) !== (b < 0n)) ? q - 1n : q;
}

function floorMod(a, b) {
  const r = a % b;
  return r !== 0n && (r < 0n) !== (b < 0n) ? r + b : r;
}

const DECIMAL = /^[+-]?\d+$/;

/** A whole count given as a Number, a BigInt or decimal text, as a BigInt; null when it is none of those. */
export function bigOf(v) {
  if (typeof v === 'bigint') return v;
  if (typeof v === 'number') return whole(v) ? BigInt(v) : null;
  if (typeof v === 'string' && DECIMAL.test(v)) return BigInt(v);
  return null;
}

function need(v) {
  const b = bigOf(v);
  if (b === null) throw new Error(`“${String(v)}” is not a whole number.`);
  return b;
}

/** A year grouped in thousands with commas, a true minus sign before a negative one. */
export function groupYear(year) {
  const b = need(year);
  const digits = (b < 0n ? -b : b).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return b < 0n ? MINUS + digits : digits;
}

/** The internal year (from 0 for Year 1) of a year as written; there is no year 0. */
export function internalYear(year) {
  const b = bigOf(year);
  if (b === null || b === 0n) throw new Error(`There is no year ${String(year)}.`);
  return b > 0n ? b - 1n : b;
}

/** The year as written of an internal year. */
export function displayYear(internal) {
  const b = need(internal);
  return b >= 0n ? b + 1n : b;
}

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

// The leap cycle of the rules, or Infinity once it passes the limit (so a
// product such as 3·7·11·13·17·19 never overflows on the way).
function cycleOf(rules) {
  let c = 1;
  for (const r of rules) {
    c = (c / gcd(c, r.every)) * r.every;
    if (c > MAX_CYCLE_YEARS) return Infinity;
  }
  return c;
}

const ruleOffset = (r) => (whole(r.offset) ? r.offset : 0);

function applies(rule, y) {
  // (y + 1 − offset) a multiple of every, floored so that negative years work.
  const n = y + 1 - ruleOffset(rule);
  return ((n % rule.every) + rule.every) % rule.every === 0;
}

/** Every reason a calendar shape cannot be used, in a fixed order; empty when it can. */
export function problems(shape) {
  const s = isObject(shape) ? shape : {};
  const out = [];
  const units = [s.secondsPerMinute, s.minutesPerHour, s.hoursPerDay];
  if (!units.every((u) => whole(u) && u >= 1)) {
    out.push('Seconds per minute, minutes per hour and hours per day must each be a whole number of at least 1.');
  }
  const months = list(s.months);
  if (months.length === 0) out.push('The calendar needs at least one month.');
  months.forEach((m, i) => {
    if (!isObject(m) || !whole(m.days) || m.days < 1) {
      out.push(`Month ${i + 1} needs a whole number of days, at least 1.`);
    }
  });
  const monthExists = (i) => whole(i) && i >= 0 && i < months.length;
  list(s.extraDays).forEach((x, i) => {
    if (!isObject(x) || !whole(x.days) || x.days < 1 || !(x.after === -1 || monthExists(x.after))) {
      out.push(`Extra days ${i + 1} need a whole number of days, at least 1, after a month that exists.`);
    }
  });
  const rules = list(s.leapRules);
  let rulesGood = true;
  rules.forEach((r, i) => {
    if (!isObject(r) || !whole(r.every) || r.every < 1 || !whole(r.days) || r.days === 0 || !monthExists(r.month)) {
      rulesGood = false;
      out.push(`Leap rule ${i + 1} needs a whole number of years, a whole number of days other than 0 and a month that exists.`);
    }
  });
  let cycle = 1;
  if (rulesGood) {
    cycle = cycleOf(rules);
    if (cycle === Infinity) out.push(`The leap rules repeat only after more than ${MAX_CYCLE_YEARS.toLocaleString('en-US')} years.`);
  }
  if (out.length === 0 && rules.length > 0) {
    const short = shortMonth(months, rules, cycle);
    if (short !== null) out.push(`The leap rules leave month ${short + 1} with fewer than 1 day in some years.`);
  }
  const calendars = list(s.calendars);
  if (calendars.length === 0) out.push('The world needs at least one calendar.');
  calendars.forEach((c, i) => {
    if (!isObject(c) || !whole(c.yearOne) || c.yearOne === 0) {
      out.push(`Calendar ${i + 1} needs a year one that is a whole number other than 0.`);
    }
  });
  calendars.forEach((c) => {
    if (!isObject(c)) return;
    list(c.eras).forEach((e, i) => {
      const why = eraTrouble(e);
      if (why) out.push(`Era ${text(e?.name) || i + 1} ${why}.`);
    });
  });
  list(s.moons).forEach((m, i) => {
    if (!isObject(m) || typeof m.cycleDays !== 'number' || !(m.cycleDays > 0) || !Number.isFinite(m.cycleDays)) {
      out.push(`Moon ${text(m?.name) || i + 1} needs a cycle of more than 0 days.`);
    }
  });
  return out;
}

const present = (v) => v !== undefined && v !== null;

function eraTrouble(e) {
  if (!isObject(e)) return 'is unreadable';
  const { from, to } = e;
  if ((present(from) && !whole(from)) || (present(to) && !whole(to))) return 'needs whole years';
  if (from === 0 || to === 0) return 'cannot start or end at year 0';
  if (present(from) && present(to)) {
    if (to < from) return 'ends before it begins';
    if (from < 0 && to > 0) return 'cannot run from a year before Year 1 to one after it';
  }
  return null;
}

// The first month some rule leaves with fewer than one day in some year of
// the cycle, or null.
function shortMonth(months, rules, cycle) {
  const byMonth = new Map();
  for (const r of rules) {
    if (!byMonth.has(r.month)) byMonth.set(r.month, []);
    byMonth.get(r.month).push(r);
  }
  for (const [m, rs] of [...byMonth].sort((a, b) => a[0] - b[0])) {
    if (rs.every((r) => r.days > 0)) continue;
    for (let y = 0; y < cycle; y++) {
      let d = months[m].days;
      for (const r of rs) if (applies(r, y)) d += r.days;
      if (d < 1) return m;
    }
  }
  return null;
}

function eraStart(e) {
  return present(e.from) ? e.from : -Infinity;
}

/** The compiled calendar of a shape whose Year 1 begins at `shape.start` (0 when absent); refuses an unusable shape. */
export function compile(shape) {
  const trouble = problems(shape);
  if (trouble.length) throw new Error(trouble[0]);
  const start = present(shape.start) ? bigOf(shape.start) : 0n;
  if (start === null) throw new Error('The world’s place on the clock is not a whole number.');
  const minute = BigInt(shape.secondsPerMinute);
  const hour = minute * BigInt(shape.minutesPerHour);
  const day = hour * BigInt(shape.hoursPerDay);
  const months = shape.months.map((m, index) => ({ index, name: text(m.name), days: m.days }));
  const extraDays = list(shape.extraDays).map((x, index) => ({ index, name: text(x.name), days: x.days, after: x.after }));
  const rules = list(shape.leapRules).map((r) => ({ every: r.every, days: r.days, month: r.month, offset: ruleOffset(r) }));
  const cycle = cycleOf(rules);

  const base = BigInt(months.reduce((a, m) => a + m.days, 0)) + BigInt(extraDays.reduce((a, x) => a + x.days, 0));
  const yearDays = new Array(cycle);
  const prefix = new Array(cycle + 1);
  prefix[0] = 0n;
  for (let y = 0; y < cycle; y++) {
    let extra = 0;
    for (const r of rules) if (applies(r, y)) extra += r.days;
    yearDays[y] = base + BigInt(extra);
    prefix[y + 1] = prefix[y] + yearDays[y];
  }

  const calendars = new Map();
  for (const c of shape.calendars) {
    const id = text(c.id);
    if (calendars.has(id)) continue;
    const eras = list(c.eras)
      .filter(isObject)
      .map((e) => ({ ...e }))
      .sort((a, b) => eraStart(a) - eraStart(b));
    calendars.set(id, { id, name: text(c.name), yearOne: c.yearOne, shift: internalYear(c.yearOne), eras });
  }
  return {
    start,
    minute,
    hour,
    day,
    units: { secondsPerMinute: shape.secondsPerMinute, minutesPerHour: shape.minutesPerHour, hoursPerDay: shape.hoursPerDay },
    cycle,
    cycleBig: BigInt(cycle),
    yearDays,
    prefix,
    cycleDays: prefix[cycle],
    months,
    extraDays,
    rules,
    calendars,
    primary: text(shape.calendars[0].id),
    weekdays: list(shape.weekdays).map(text),
    weekdayOffset: whole(shape.weekdayOffset) ? shape.weekdayOffset : 0,
    moons: list(shape.moons).map((m) => ({ ...m })),
  };
}

const cyclePlace = (cal, y) => Number(floorMod(need(y), cal.cycleBig));

/** The days in an internal year. */
export function daysInYear(cal, y) {
  return cal.yearDays[cyclePlace(cal, y)];
}

/** Whether some leap rule applies to an internal year. */
export function isLeapYear(cal, y) {
  const p = cyclePlace(cal, y);
  return cal.rules.some((r) => applies(r, p));
}

/** The day (counted from Year 1's first day, negative before it) on which an internal year starts. */
export function yearStartDay(cal, y) {
  const b = need(y);
  return floorDiv(b, cal.cycleBig) * cal.cycleDays + cal.prefix[cyclePlace(cal, b)];
}

/** The internal year holding a day, and the day's place in it from 0: {year, day}. */
export function yearOfDay(cal, day) {
  const d = need(day);
  const k = floorDiv(d, cal.cycleDays);
  const rest = d - k * cal.cycleDays;
  let lo = 0;
  let hi = cal.cycle - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (cal.prefix[mid] <= rest) lo = mid;
    else hi = mid - 1;
  }
  return { year: k * cal.cycleBig + BigInt(lo), day: Number(rest - cal.prefix[lo]) };
}

/** The parts of an internal year in order: extra days before the first month, then each month followed by its extra days. */
export function yearParts(cal, y) {
  const p = cyclePlace(cal, y);
  const leap = new Array(cal.months.length).fill(0);
  for (const r of cal.rules) if (applies(r, p)) leap[r.month] += r.days;
  const parts = [];
  const extrasAfter = (after) => {
    for (const x of cal.extraDays) {
      if (x.after === after) parts.push({ kind: 'extra', index: x.index, name: x.name, days: x.days });
    }
  };
  extrasAfter(-1);
  for (const m of cal.months) {
    const part = { kind: 'month', index: m.index, name: m.name, days: m.days + leap[m.index] };
    if (leap[m.index] !== 0) part.leapDays = leap[m.index];
    parts.push(part);
    extrasAfter(m.index);
  }
  return parts;
}

function calendarOf(cal, id) {
  return (typeof id === 'string' && cal.calendars.get(id)) || cal.calendars.get(cal.primary);
}

/** The first era (in start order) of a calendar that holds a year of that calendar, or null. */
export function eraFor(calendar, year) {
  const y = need(year);
  for (const e of calendar?.eras ?? []) {
    if (present(e.from) && BigInt(e.from) > y) continue;
    if (present(e.to) && BigInt(e.to) < y) continue;
    return e;
  }
  return null;
}

/** Whether an era counts its years down (its last year is before Year 1). */
export function countsDown(era) {
  return present(era?.to) && era.to < 1;
}

/** The era's own number for a year of its calendar. */
export function eraYear(era, year) {
  const y = need(year);
  if (countsDown(era)) return y < 0n ? -y : y;
  if (present(era?.from)) return y - BigInt(era.from) + 1n;
  return y;
}

/** The calendar's year of a year written in an era. */
export function yearFromEra(era, written) {
  const w = need(written);
  if (countsDown(era)) return w < 0n ? w : -w;
  if (present(era?.from)) return BigInt(era.from) + w - 1n;
  return w;
}

/** The era year in words: grouped, in brackets when the era counts down. */
export function eraNumber(era, year) {
  const n = groupYear(eraYear(era, year));
  return countsDown(era) ? `(${n})` : n;
}

/** The era year with its label ("1,422 SD"), the whole in brackets when the era counts down ("(4,202 bG)"). */
export function eraYearWords(era, year, label) {
  const tag = label !== undefined ? text(label) : text(era?.abbr) || text(era?.name);
  const n = groupYear(eraYear(era, year));
  const words = tag ? `${n} ${tag}` : n;
  return countsDown(era) ? `(${words})` : words;
}

/** A moment (seconds from the world's Year 1) read in one of the world's calendars (its first when the id names none). */
export function read(cal, at, calendarId) {
  const s = need(at);
  const day = floorDiv(s, cal.day);
  let rest = s - day * cal.day;
  const hour = Number(rest / cal.hour);
  rest -= BigInt(hour) * cal.hour;
  const minute = Number(rest / cal.minute);
  const second = Number(rest - BigInt(minute) * cal.minute);

  const { year: internal, day: dayOfYear } = yearOfDay(cal, day);
  let left = dayOfYear;
  let part = null;
  for (const p of yearParts(cal, internal)) {
    part = p;
    if (left < p.days) break;
    left -= p.days;
  }
  const calendar = calendarOf(cal, calendarId);
  const year = displayYear(internal - calendar.shift);
  const era = eraFor(calendar, year);
  const n = cal.weekdays.length;
  const weekday =
    n === 0 ? null : (() => {
      const index = Number(floorMod(day + BigInt(cal.weekdayOffset), BigInt(n)));
      return { index, name: cal.weekdays[index] };
    })();
  return {
    calendar: calendar.id,
    worldYear: displayYear(internal),
    year,
    era,
    eraYear: era ? eraYear(era, year) : null,
    part,
    dayOfPart: left + 1,
    dayOfYear: dayOfYear + 1,
    day,
    weekday,
    hour,
    minute,
    second,
    leap: isLeapYear(cal, internal),
  };
}

/** Seconds from the world's Year 1 of a date written in one of its calendars; refuses what does not exist. */
export function moment(cal, date) {
  const d = isObject(date) ? date : {};
  let calendar = cal.calendars.get(cal.primary);
  if (present(d.calendar)) {
    calendar = cal.calendars.get(d.calendar);
    if (!calendar) throw new Error(`This world has no calendar "${String(d.calendar)}".`);
  }
  let year = d.year;
  if (present(d.era)) {
    const era = calendar.eras.find((e) => e.id === d.era);
    if (!era) throw new Error(`${calendar.name} has no era "${String(d.era)}".`);
    year = yearFromEra(era, d.eraYear);
  }
  const y = internalYear(year) + calendar.shift;
  let days = yearStartDay(cal, y);
  const dayOf = present(d.day) ? need(d.day) : 1n;
  const kind = present(d.month) ? 'month' : present(d.extra) ? 'extra' : null;
  if (kind) {
    const index = kind === 'month' ? d.month : d.extra;
    let into = 0n;
    let found = null;
    for (const p of yearParts(cal, y)) {
      if (p.kind === kind && p.index === index) {
        found = p;
        break;
      }
      into += BigInt(p.days);
    }
    if (!found) {
      const n = whole(index) ? index + 1 : String(index);
      throw new Error(kind === 'month' ? `That year has no month ${n}.` : `That year has no extra ${n}.`);
    }
    if (dayOf < 1n || dayOf > BigInt(found.days)) {
      throw new Error(`${found.name} has ${found.days} days in that year, so there is no day ${String(d.day)}.`);
    }
    days += into + dayOf - 1n;
  } else if (present(d.day)) {
    const n = daysInYear(cal, y);
    if (dayOf < 1n || dayOf > n) throw new Error(`That year has ${n} days, so there is no day ${String(d.day)}.`);
    days += dayOf - 1n;
  }
  const count = (v) => (present(v) ? need(v) : 0n);
  return days * cal.day + count(d.hour) * cal.hour + count(d.minute) * cal.minute + count(d.second);
}

/** The shared-clock second of a moment counted from the world's Year 1. */
export function universal(cal, at) {
  return cal.start + need(at);
}

/** A shared-clock second counted from the world's Year 1. */
export function onWorld(cal, second) {
  return need(second) - cal.start;
}

const PHASES = [
  [0, 'full'],
  [0.25, 'last quarter'],
  [0.5, 'new'],
  [0.75, 'first quarter'],
  [1, 'full'],
];

/**
 * A moon's phase at a moment: {name, position, lit, waxing, side}; position 0
 * is full, 0.5 new. Null when the moon has no timing a phase can be read from
 * (a period that rounds to no seconds, a full moon not at a whole second).
 */
export function moonPhase(cal, moon, at) {
  if (!isObject(moon) || typeof moon.cycleDays !== 'number' || !(moon.cycleDays > 0)) return null;
  const period = BigInt(Math.round(moon.cycleDays * Number(cal.day)) || 0);
  if (period <= 0n) return null;
  const fullAt = present(moon.fullAt) ? bigOf(moon.fullAt) : 0n;
  if (fullAt === null) return null;
  const position = Number(floorMod(need(at) - fullAt, period)) / Number(period);
  let name = null;
  for (const [p, n] of PHASES) if (Math.abs(position - p) <= 0.03) name = n;
  if (!name) {
    name = position < 0.25 ? 'waning gibbous' : position < 0.5 ? 'waning crescent' : position < 0.75 ? 'waxing crescent' : 'waxing gibbous';
  }
  const waxing = position > 0.5;
  const right = moon.retrograde ? !waxing : waxing;
  return { name, position, lit: (1 + Math.cos(2 * Math.PI * position)) / 2, waxing, side: right ? 'right' : 'left' };
}
