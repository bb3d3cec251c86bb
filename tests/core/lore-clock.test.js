import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  compile,
  problems,
  read,
  moment,
  universal,
  onWorld,
  yearParts,
  daysInYear,
  isLeapYear,
  yearStartDay,
  yearOfDay,
  internalYear,
  displayYear,
  eraFor,
  eraYear,
  countsDown,
  eraNumber,
  eraYearWords,
  yearFromEra,
  moonPhase,
  MAX_CYCLE_YEARS,
} from '../../core/lore/clock.js';

const MONTHS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31].map((days, i) => ({ name: `M${i + 1}`, days }));
const earthly = (more = {}) => ({
  secondsPerMinute: 60,
  minutesPerHour: 60,
  hoursPerDay: 24,
  months: MONTHS,
  extraDays: [],
  leapRules: [
    { every: 4, days: 1, month: 1 },
    { every: 100, days: -1, month: 1 },
    { every: 400, days: 1, month: 1 },
  ],
  calendars: [
    { id: 'common', name: 'Common Reckoning', yearOne: 1, eras: [] },
    { id: 'late', name: 'Late Count', yearOne: 3001, eras: [] },
  ],
  weekdays: ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'],
  moons: [],
  ...more,
});

// A stranger calendar: extra days before the first month and after the
// second, a ten-day week, a 30-hour day of 50-minute hours.
const odd = () =>
  compile({
    secondsPerMinute: 100,
    minutesPerHour: 50,
    hoursPerDay: 30,
    months: [
      { name: 'Thaw', days: 40 },
      { name: 'Bloom', days: 41 },
      { name: 'Rot', days: 39 },
    ],
    extraDays: [
      { name: 'Long Night', days: 3, after: -1 },
      { name: 'Feast', days: 2, after: 1 },
    ],
    leapRules: [{ every: 7, days: 2, month: 2, offset: 3 }],
    calendars: [{ id: 'a', name: 'Ash Count', yearOne: -20, eras: [] }],
    weekdays: Array.from({ length: 10 }, (_, i) => `D${i}`),
    weekdayOffset: 4,
  });

const writeBack = (cal, r) =>
  moment(cal, {
    calendar: r.calendar,
    year: r.year,
    [r.part.kind === 'month' ? 'month' : 'extra']: r.part.index,
    day: r.dayOfPart,
    hour: r.hour,
    minute: r.minute,
    second: r.second,
  });

test('read then write gives the same second across cycles, before Year 1 and at both 64-bit ends', () => {
  const MAX = 9223372036854775807n;
  const MIN = -9223372036854775808n;
  for (const cal of [compile(earthly()), odd()]) {
    const cycleSeconds = cal.cycleDays * cal.day;
    const points = [0n, -1n, 1n, MAX, MIN, MAX - 1n, MIN + 1n, cycleSeconds, -cycleSeconds, cycleSeconds - 1n];
    let x = 0x9e3779b97f4a7c15n;
    for (let i = 0; i < 400; i++) {
      x = (x * 6364136223846793005n + 1442695040888963407n) & ((1n << 64n) - 1n);
      points.push(x - (1n << 63n));
      points.push(BigInt(i - 200) * cal.day * 365n + BigInt(i));
    }
    for (const at of points) {
      for (const id of cal.calendars.keys()) {
        const r = read(cal, at, id);
        assert.equal(writeBack(cal, r), at, `${at} in ${id}`);
      }
    }
  }
  const top = read(compile(earthly()), MAX);
  assert.deepEqual([top.hour, top.minute, top.second], [15, 30, 7]);
});

test('years: no year 0, a calendar whose Year 1 is world year 3,001, the second before Year 1', () => {
  const cal = compile(earthly());
  assert.equal(internalYear(1), 0n);
  assert.equal(internalYear(-1), -1n);
  assert.equal(internalYear('12'), 11n);
  assert.equal(displayYear(0n), 1n);
  assert.equal(displayYear(-1n), -1n);
  for (const bad of [0, '0', 1.5, 'x', null]) assert.throws(() => internalYear(bad), { message: `There is no year ${bad}.` });

  const startLate = moment(cal, { year: 3001 });
  assert.equal(read(cal, startLate, 'late').year, 1n);
  assert.equal(read(cal, startLate - 1n, 'late').year, -1n);
  assert.equal(read(cal, startLate - 1n, 'late').worldYear, 3000n);
  assert.equal(moment(cal, { calendar: 'late', year: 1 }), startLate);
  assert.equal(moment(cal, { calendar: 'late', year: -1 }), moment(cal, { year: 3000 }));

  const before = read(cal, -1n);
  assert.equal(before.year, -1n);
  assert.equal(before.part.name, 'M12');
  assert.equal(before.dayOfPart, 31);
  assert.deepEqual([before.hour, before.minute, before.second], [23, 59, 59]);
  assert.equal(before.day, -1n);
});

test('leap rules: every 4 lands on years 4, 8, 12; with every 100 the cycle is 100 years', () => {
  const shape = earthly({ leapRules: [{ every: 4, days: 1, month: 1 }] });
  const cal = compile(shape);
  assert.deepEqual([0n, 1n, 2n, 3n, 4n, 7n, 11n, -1n].map((y) => isLeapYear(cal, y)), [false, false, false, true, false, true, true, true]);
  assert.equal(daysInYear(cal, 3n), 366n);
  assert.equal(yearParts(cal, 3n)[1].days, 29);
  assert.equal(yearParts(cal, 3n)[1].leapDays, 1);
  assert.equal(yearParts(cal, 2n)[1].leapDays, undefined);

  const hundred = compile(earthly({ leapRules: [{ every: 4, days: 1, month: 1 }, { every: 100, days: -1, month: 1 }] }));
  assert.equal(hundred.cycle, 100);
  assert.equal(daysInYear(hundred, 99n), 365n);
  assert.equal(hundred.cycleDays, 36524n);
  assert.equal(yearStartDay(hundred, 100n), 36524n);
  assert.equal(yearStartDay(hundred, -1n), -365n);
  assert.deepEqual(yearOfDay(hundred, -1n), { year: -1n, day: 364 });
  assert.deepEqual(yearOfDay(hundred, 36524n), { year: 100n, day: 0 });

  const read4 = read(cal, moment(cal, { year: 4, month: 1, day: 29 }));
  assert.equal(read4.leap, true);
  assert.equal(read4.dayOfYear, 60);
});

test('unusable shapes are refused with their first problem', () => {
  const cases = [
    [{ hoursPerDay: 0 }, /hours per day/],
    [{ hoursPerDay: '24' }, /hours per day/],
    [{ months: [] }, /at least one month/],
    [{ months: [{ name: 'A', days: 1.5 }] }, /Month 1/],
    [{ extraDays: [{ name: 'X', days: 1, after: 12 }] }, /Extra days 1/],
    [{ leapRules: [{ every: 4, days: 0, month: 1 }] }, /Leap rule 1/],
    [{ leapRules: [3, 7, 11, 13, 17, 19].map((every) => ({ every, days: 1, month: 0 })) }, /more than 100,000 years/],
    [{ months: [{ name: 'Tiny', days: 1 }], leapRules: [{ every: 2, days: -1, month: 0 }] }, /month 1 with fewer than 1 day/],
    [{ calendars: [] }, /at least one calendar/],
    [{ calendars: [{ id: 'c', name: 'C', yearOne: 0 }] }, /Calendar 1/],
    [{ calendars: [{ id: 'c', name: 'C', yearOne: 1, eras: [{ name: 'Split', from: -3, to: 4 }] }] }, /Era Split/],
    [{ calendars: [{ id: 'c', name: 'C', yearOne: 1, eras: [{ name: 'Back', from: 9, to: 4 }] }] }, /ends before it begins/],
    [{ calendars: [{ id: 'c', name: 'C', yearOne: 1, eras: [{ name: 'Nought', to: 0 }] }] }, /year 0/],
    [{ moons: [{ name: 'Pale', cycleDays: 0 }] }, /Moon Pale/],
  ];
  for (const [change, said] of cases) {
    const shape = earthly(change);
    assert.match(problems(shape)[0] ?? '', said, JSON.stringify(change));
    assert.throws(() => compile(shape), { message: said });
  }
  assert.deepEqual(problems(earthly()), []);
  assert.ok(problems(null).length > 0);
  assert.equal(MAX_CYCLE_YEARS, 100000);
  assert.equal(compile(earthly({ leapRules: [{ every: 100000, days: 1, month: 0 }] })).cycle, 100000);
});

test('extra days before the first month read as an extra part; weekdays and the start on the shared clock', () => {
  const cal = odd();
  const first = read(cal, 0n);
  assert.equal(first.part.kind, 'extra');
  assert.equal(first.part.name, 'Long Night');
  assert.equal(first.weekday.name, 'D4');
  const parts = yearParts(cal, 2n).map((p) => p.name);
  assert.deepEqual(parts, ['Long Night', 'Thaw', 'Bloom', 'Feast', 'Rot']);
  assert.equal(yearParts(cal, 2n).at(-1).days, 41); // (2 + 1 − 3) is a multiple of 7
  assert.equal(read(cal, -cal.day).weekday.name, 'D3');

  const placed = compile({ ...earthly(), start: '1000' });
  assert.equal(universal(placed, 5n), 1005n);
  assert.equal(onWorld(placed, 1005n), 5n);
  assert.equal(compile({ ...earthly(), start: -7n }).start, -7n);
});

test('writing refuses what does not exist; reading forgives a missing calendar', () => {
  const cal = compile(
    earthly({
      extraDays: [{ name: 'Feast', days: 2, after: 11 }],
      calendars: [{ id: 'common', name: 'Common Reckoning', yearOne: 1, eras: [{ id: 'sd', name: 'Second Dawn', abbr: 'SD', from: 10 }] }],
    }),
  );
  const refusals = [
    [{ calendar: 'gone', year: 3 }, 'This world has no calendar "gone".'],
    [{ era: 'bg', eraYear: 3 }, 'Common Reckoning has no era "bg".'],
    [{ year: 3, month: 1, day: 29 }, 'M2 has 28 days in that year, so there is no day 29.'],
    [{ year: 3, month: 1, day: 0 }, 'M2 has 28 days in that year, so there is no day 0.'],
    [{ year: 3, month: 12 }, 'That year has no month 13.'],
    [{ year: 3, extra: 1 }, 'That year has no extra 2.'],
    [{ year: 0 }, 'There is no year 0.'],
  ];
  for (const [date, message] of refusals) assert.throws(() => moment(cal, date), { message }, JSON.stringify(date));
  assert.equal(read(cal, 0n, 'gone').calendar, 'common');
  assert.equal(moment(cal, { era: 'sd', eraYear: 1 }), moment(cal, { year: 10 }));
  assert.equal(read(cal, moment(cal, { year: 3, extra: 0, day: 2 })).part.kind, 'extra');
});

test('eras: counting down, counting from their first year, in words', () => {
  const bg = { id: 'bg', name: 'Before the Glass', abbr: 'bG', from: -5000, to: -1 };
  const sd = { id: 'sd', name: 'Second Dawn', abbr: 'SD', from: 1 };
  const plain = { id: 'p', name: 'Plain' };
  const calendar = { eras: [plain, bg, sd].sort((a, b) => (a.from ?? -Infinity) - (b.from ?? -Infinity)) };
  assert.equal(eraFor(calendar, -4202n), plain);
  assert.equal(eraFor({ eras: [bg, sd] }, -4202n), bg);
  assert.equal(eraFor({ eras: [bg, sd] }, 7n), sd);
  assert.equal(eraFor({ eras: [bg] }, 7n), null);
  assert.equal(countsDown(bg), true);
  assert.equal(countsDown(sd), false);
  assert.equal(eraYear(bg, -4202n), 4202n);
  assert.equal(eraYear({ from: 900 }, 1000n), 101n);
  assert.equal(eraYear(plain, -3n), -3n);
  assert.equal(yearFromEra(bg, 4202), -4202n);
  assert.equal(yearFromEra({ from: 900 }, '101'), 1000n);
  assert.equal(yearFromEra(plain, -3n), -3n);
  assert.equal(eraNumber(bg, -4202n), '(4,202)');
  assert.equal(eraNumber(plain, -12345n), '\u221212,345');
  assert.equal(eraYearWords(bg, -4202n), '(4,202 bG)');
  assert.equal(eraYearWords({ from: 1, name: 'Second Dawn', abbr: 'SD' }, 1422n), '1,422 SD');
  assert.equal(eraYearWords({ from: 1, name: 'Second Dawn' }, 5n), '5 Second Dawn');
  assert.equal(eraYearWords({ from: 1 }, 5n), '5');
  assert.equal(eraYearWords(sd, 5n, 'Dawn'), '5 Dawn');
});

test('moon phases: full at its moment, new half a period on, and no answer without timing', () => {
  const cal = compile(earthly());
  const moon = { name: 'Pale', cycleDays: 29.5, fullAt: 1000 };
  const period = BigInt(29.5 * 86400);
  const at = (fraction) => 1000n + (period * BigInt(Math.round(fraction * 1000))) / 1000n;
  const seen = [0, 0.02, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 0.98].map((f) => moonPhase(cal, moon, at(f)).name);
  assert.deepEqual(seen, [
    'full',
    'full',
    'waning gibbous',
    'last quarter',
    'waning crescent',
    'new',
    'waxing crescent',
    'first quarter',
    'waxing gibbous',
    'full',
  ]);
  const before = moonPhase(cal, moon, 1000n - period / 4n);
  assert.equal(before.name, 'first quarter');
  assert.equal(before.waxing, true);
  assert.equal(before.side, 'right');
  assert.equal(moonPhase(cal, { ...moon, retrograde: true }, at(0.6)).side, 'left');
  assert.equal(moonPhase(cal, moon, at(0)).lit, 1);
  assert.ok(moonPhase(cal, moon, at(0.5)).lit < 1e-9);
  assert.equal(moonPhase(cal, { cycleDays: 1e-9 }, 0n), null);
  assert.equal(moonPhase(cal, { cycleDays: 2, fullAt: 0.5 }, 0n), null);
  assert.equal(moonPhase(cal, { cycleDays: 2, fullAt: '-86400' }, 0n).name, 'new');
});
