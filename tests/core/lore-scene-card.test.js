import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLore } from '../../core/lore/world.js';
import { compile, moment } from '../../core/lore/clock.js';
import { erasOf } from '../../core/lore/eras.js';
import { namesOf } from '../../core/lore/mentions.js';
import { createCast } from '../../core/lore/cast.js';
import {
  ordinal,
  dateParts,
  otherCalendars,
  placeWords,
  planetNote,
  movedTo,
  placeRows,
  finderRows,
  excerpt,
  pickerDate,
  whenOf,
  sameWorldEnds,
  sceneLines,
  togetherLines,
  changeLines,
  moonRows,
  ageRows,
  unshownDate,
} from '../../core/lore/scene.js';

// Ashfall: 30-hour days, two months and two extra days, weekdays, two
// calendars, an era counting up and one counting down; Farholt: plain, a
// day of 24 hours, starting ten Ashfall years later on the shared clock.
const ASH = {
  secondsPerMinute: 60,
  minutesPerHour: 60,
  hoursPerDay: 30,
  months: [
    { name: 'Ember', days: 30 },
    { name: 'Frost', days: 30 },
  ],
  extraDays: [{ name: 'Ashdays', days: 2, after: 1 }],
  leapRules: [{ every: 4, days: 1, month: 1 }],
  weekdays: ['Moonday', 'Fireday', 'Stoneday'],
  moons: [{ name: ' pale ', cycleDays: 20, fullAt: 0 }],
  calendars: [
    {
      id: 'reck',
      name: 'Reckoning',
      yearOne: 1,
      eras: [
        { id: 'before', name: 'Before Fire', abbr: 'BF', to: -1 },
        { id: 'second', name: 'The Second Age', from: 1000 },
      ],
    },
    { id: 'old', name: 'Old Count', yearOne: -199 },
  ],
};
const FAR = {
  secondsPerMinute: 60,
  minutesPerHour: 60,
  hoursPerDay: 24,
  months: [{ name: 'Sun', days: 100 }],
  calendars: [{ id: 'far-c', name: 'Tides', yearOne: 1 }],
};
const ash = compile({ ...ASH, start: 0n });
const far = compile({ ...FAR, start: 0n });
const TEN_YEARS = moment(ash, { year: 11 });
const WORLD = {
  entries: [
    { id: 'ash', type: 'world', name: 'Ashfall', clock: ASH, clockStart: '0' },
    { id: 'far', type: 'world', name: 'Farholt', clock: FAR, clockStart: String(TEN_YEARS) },
    { id: 'broken', type: 'world', name: 'Broken', clock: { months: [] } },
    { id: 'harrow', type: 'location', name: 'Harrow', homeId: 'ash' },
    { id: 'quarter', type: 'location', name: 'Old Quarter', homeId: 'harrow' },
    { id: 'lane', type: 'location', name: 'Tin Lane', homeId: 'quarter' },
    { id: 'door', type: 'location', name: 'Blue Door', homeId: 'lane' },
    { id: 'vale', type: 'location', name: 'Vale', homeId: 'ash' },
    { id: 'port', type: 'location', name: 'Port Sel', homeId: 'far' },
    { id: 'drift', type: 'location', name: 'Drift' },
    { id: 'pale', type: 'moon', name: 'Pale', homeId: 'ash' },
    { id: 'dim', type: 'moon', name: 'Dim', homeId: 'ash' },
    { id: 'mara', type: 'character', name: 'Mara', aliases: ['the Captain'] },
    { id: 'kael', type: 'character', name: 'Kael' },
    { id: 'tom', type: 'character', name: 'Tom' },
    { id: 'blade', type: 'item', name: 'Blade' },
    { id: 'gone', type: 'item', name: 'Ghost', removed: '2020' },
  ],
};
const lore = createLore(WORLD);
const on = (world, date, precision = 'day', calendar = null) => ({
  world,
  at: String(moment(world === 'far' ? far : ash, date)),
  precision,
  calendar,
});

test('ordinals', () => {
  const cases = [[1, '1st'], [2, '2nd'], [3, '3rd'], [4, '4th'], [11, '11th'], [12, '12th'], [13, '13th'], [21, '21st'], [22, '22nd'], [101, '101st'], [111, '111th']];
  for (const [n, words] of cases) assert.equal(ordinal(n), words);
});

test('the parts of a date: only what the writer gave, in the calendar it was picked in', () => {
  const eras = erasOf(lore.entries());
  const words = (when) => dateParts(lore, when, eras)?.map((p) => [p.term, p.words]);
  // Precision year: Year, Era, Calendar only.
  assert.deepEqual(words(on('ash', { year: 1401 }, 'year', 'reck')), [
    ['Year', '402 of the Second Age'],
    ['Era', 'The Second Age'],
    ['Calendar', 'Reckoning'],
  ]);
  // 29:05 on a 30-hour day, a leap year, a weekday.
  const late = on('ash', { year: 4, month: 1, day: 3, hour: 29, minute: 5 }, 'minute', 'reck');
  const parts = words(late);
  assert.deepEqual(parts, [
    ['Day', `${lore.describe(late) && parts[0][1].split(',')[0]}, the 3rd`],
    ['Time', '29:05'],
    ['Month', 'Frost (2nd month)'],
    ['Year', '4, a leap year'],
    ['Calendar', 'Reckoning'],
  ]);
  assert.ok(['Moonday', 'Fireday', 'Stoneday'].includes(parts[0][1].split(',')[0]));
  // Extra days, seconds, an era counting down with its short name.
  assert.deepEqual(words(on('ash', { year: -5, extra: 0, day: 2, hour: 1, minute: 2, second: 3 }, 'second', 'reck')).slice(1, 4), [
    ['Time', '01:02:03'],
    ['Days', 'Ashdays'],
    ['Year', '(5 BF), a leap year'],
  ]);
  // Read in the other calendar it was picked in, no weekday on Farholt.
  assert.deepEqual(words(on('far', { year: 2, month: 0, day: 1 }, 'day')), [
    ['Day', 'The 1st'],
    ['Month', 'Sun (1st month)'],
    ['Year', '2'],
    ['Calendar', 'Tides'],
  ]);
  assert.equal(words(on('far', { year: 2, month: 0, day: 22 }, 'day'))[0][1], 'The 22nd');
  const era = dateParts(lore, on('ash', { year: 1400 }, 'year'), eras).find((p) => p.era);
  assert.equal(era.era.id, 'era:ash:reck:second');
  assert.equal(era.era.entry.name, 'The Second Age');
  assert.equal(dateParts(lore, { world: 'broken', at: '0', precision: 'day' }), null);
  assert.equal(dateParts(lore, { world: 'ash', at: 'soon', precision: 'day' }), null);

  const year = on('ash', { year: 300 }, 'year', 'reck');
  assert.deepEqual(otherCalendars(lore, year), [{ name: 'Old Count', words: lore.describe(year, { calendar: 'old' }) }]);
  assert.deepEqual(otherCalendars(lore, on('far', { year: 2 }, 'year')), []);
});

test('a dated scene whose world cannot show its date says it is dated and why; a calendar gone from a world that has others reads in its first', () => {
  const date = on('ash', { year: 20, month: 0, day: 14 }, 'day', 'reck');
  const { calendars } = ASH;
  const ashWith = (clock, extra = {}) => createLore({ entries: [{ id: 'ash', type: 'world', name: 'Ashfall', clock, clockStart: '0', ...extra }] });
  const cases = [
    ['as made', ashWith(ASH), ''],
    ['its calendar gone, another left', ashWith({ ...ASH, calendars: calendars.slice(1) }), ''],
    ['no clock', ashWith(null), 'Dated, but Ashfall has no calendar. Add one in Sagery.'],
    ['no calendars', ashWith({ ...ASH, calendars: [] }), 'Dated, but Ashfall has no calendar. Add one in Sagery.'],
    ['made a location', ashWith(ASH, { type: 'location' }), 'Dated, but Ashfall has no calendar. Add one in Sagery.'],
    ['the world gone', createLore({ entries: [] }), 'Dated, but its world has no calendar. Add one in Sagery.'],
    ['no months', ashWith({ ...ASH, months: [] }), 'Dated, but Ashfall’s calendar can’t be read. Fix it in Sagery.'],
  ];
  for (const [what, world, said] of cases) assert.equal(unshownDate(world, date), said, what);
  assert.equal(unshownDate(lore, null), '');
  // Read in the world's first calendar when its own is gone.
  const left = ashWith({ ...ASH, calendars: calendars.slice(1) });
  assert.equal(left.describe(date), lore.describe(date, { calendar: 'old' }));
  assert.deepEqual(dateParts(left, date).at(-1), { term: 'Calendar', words: 'Old Count' });
  assert.deepEqual(pickerDate(left, date).date.calendar, 'old');
});

test('the place, its planet and the note when the date is on another world', () => {
  assert.equal(placeWords(lore, 'quarter'), 'Old Quarter · on Ashfall');
  assert.equal(placeWords(lore, 'ash'), 'Ashfall');
  assert.equal(placeWords(lore, 'drift'), 'Drift');
  assert.equal(placeWords(lore, ''), null);
  const date = on('ash', { year: 20, month: 0, day: 1 });
  const row = (placeId) => ({ sceneId: 's', date, end: null, placeId });
  assert.deepEqual(planetNote(lore, row('')), { words: 'No location set. Calendar not tied to a world.', use: null });
  assert.deepEqual(planetNote(lore, row('drift')), { words: 'Drift is on no world. Calendar not tied to a world.', use: null });
  assert.equal(planetNote(lore, row('harrow')), null);
  assert.equal(planetNote(lore, { ...row(''), date: null }), null);
  assert.deepEqual(planetNote(lore, row('port')), {
    words: 'Dated on Ashfall, but Port Sel is on Farholt.',
    use: { world: 'far', label: 'Use Farholt’s calendar' },
  });
  // The same instant, ten Ashfall years into Farholt's count.
  const moved = movedTo(lore, { ...row('port'), end: on('ash', { year: 20, month: 0, day: 2 }) }, 'far');
  assert.equal(lore.at(moved.date), lore.at(date));
  assert.equal(moved.date.world, 'far');
  assert.equal(moved.end.world, 'far');
  assert.equal(movedTo(lore, row('port'), 'broken'), null);
});

test('the place list and the finder', () => {
  const rows = placeRows(lore, '');
  assert.deepEqual(rows.slice(0, 8).map((r) => [r.name, r.above]), [
    ['Ashfall', ''],
    ['Farholt', ''],
    ['Broken', ''],
    ['Harrow', 'Ashfall'],
    ['Old Quarter', 'Ashfall · Harrow'],
    ['Tin Lane', 'Ashfall · Harrow · Old Quarter'],
    ['Blue Door', '… · Harrow · Old Quarter · Tin Lane'],
    ['Vale', 'Ashfall'],
  ]);
  assert.ok(!rows.some((r) => r.name === 'Pale' || r.name === 'Mara'));
  assert.deepEqual(placeRows(lore, 'QUART').map((r) => r.id), ['quarter']);
  const many = createLore({ entries: Array.from({ length: 50 }, (_, i) => ({ id: `l${i}`, type: 'location', name: `Place ${i}` })) });
  assert.equal(placeRows(many, 'place').length, 40);

  assert.deepEqual(finderRows(lore, 'captain'), [{ id: 'mara', name: 'Mara', type: 'character' }]);
  assert.deepEqual(finderRows(lore, 'ghost'), []);
  assert.deepEqual(finderRows(lore, 'a').slice(0, 3).map((r) => r.name), ['Ashfall', 'Blade', 'Farholt']);
});

test('the fact excerpt: single spaces, 120 characters, cut at a space but never below 60, never half a pair', () => {
  const word = (n) => 'x'.repeat(n);
  const cases = [
    ['  Kael \n\t met   Will. ', 'Kael met Will.'],
    [word(120), word(120)],
    [`${word(100)} ${word(30)}`, `${word(100)}…`],
    [`${word(50)} ${word(80)}`, `${word(50)} ${word(69)}…`],
    [`${word(119)}😀 and more`, `${word(119)}…`],
    [`${word(118)}😀 and more`, `${word(118)}😀…`],
  ];
  for (const [given, want] of cases) assert.equal(excerpt(given), want, given);
  assert.equal(excerpt(null), '');
});

test('picker dates: a stored date in the picker’s form and back; an end on another world carried to the start’s', () => {
  const timed = on('ash', { year: 4, month: 1, day: 3, hour: 29, minute: 5 }, 'minute', 'reck');
  const form = pickerDate(lore, timed);
  assert.deepEqual(form, { world: 'ash', precision: 'minute', date: { calendar: 'reck', year: 4, month: 1, day: 3, hour: 29, minute: 5 } });
  assert.deepEqual(whenOf(lore, form), timed);
  assert.deepEqual(pickerDate(lore, on('ash', { year: -3 }, 'year', 'old')).date, { calendar: 'old', year: 197 });
  assert.deepEqual(pickerDate(lore, on('ash', { year: 2, extra: 0, day: 1 })).date, { calendar: 'reck', year: 2, extra: 0, day: 1 });
  assert.equal(pickerDate(lore, { world: 'broken', at: '0', precision: 'day' }), null);

  const start = on('ash', { year: 20, month: 0, day: 5 }, 'day', 'reck');
  // Farholt's year 10 is about Ashfall's year 23; its year −5, Ashfall's 3.
  const later = on('far', { year: 10, month: 0, day: 90 }, 'day', 'far-c');
  const kept = sameWorldEnds(lore, start, later);
  assert.equal(kept.end.world, 'ash');
  assert.equal(lore.at(kept.end), lore.at(later));
  assert.equal(kept.end.calendar, 'reck');
  const earlier = on('far', { year: -5 }, 'year', 'far-c');
  assert.throws(() => sameWorldEnds(lore, start, earlier), { message: 'End is before start.' });
  const same = on('ash', { year: 21 }, 'year');
  assert.deepEqual(sameWorldEnds(lore, start, same), { date: start, end: same });
  assert.deepEqual(sameWorldEnds(lore, null, later), { date: null, end: later });
});

// A book of four scenes over the world above, its scene rows and details.
function story() {
  const book = {
    id: 'b',
    chapters: [
      { id: 'c1', title: 'The Fall', scenes: [{ id: 's1', paragraphs: [{ id: 'p1', text: 'Mara and Kael and Tom.' }] }] },
      {
        id: 'c2',
        title: '',
        scenes: [
          { id: 's2', paragraphs: [{ id: 'p2', text: 'Mara in Vale with Kael.' }] },
          { id: 's3', paragraphs: [{ id: 'p3', text: 'Mara in the Old Quarter.' }] },
          { id: 's4', paragraphs: [{ id: 'p4', text: 'Mara and Kael and Tom again.' }] },
        ],
      },
    ],
  };
  const cast = createCast(namesOf(lore.entries(), []));
  for (const _ of cast.build(book));
  const day = { year: 20, month: 0, day: 5 };
  const t = (h, m = 0) => on('ash', { ...day, hour: h, minute: m }, 'minute');
  const scenes = new Map(
    [
      { sceneId: 's1', date: t(10), end: t(11), placeId: 'harrow' },
      { sceneId: 's2', date: t(10, 30), end: t(12), placeId: 'vale' },
      { sceneId: 's3', date: t(10, 30), end: t(12), placeId: 'quarter' },
      { sceneId: 's4', date: t(11), end: t(12), placeId: 'vale' },
    ].map((r) => [r.sceneId, r]),
  );
  return { book, cast, scenes, t };
}

test('the people lines: two places at once, where Sagery has them, one item in two hands', () => {
  const { book, cast, scenes, t } = story();
  const person = (id) => ({ id, name: lore.entry(id).name });
  const details = [
    { id: 'w1', entryId: 'mara', key: 'Where', value: '', linkId: 'quarter', since: null, position: 0 },
    { id: 'w2', entryId: 'kael', key: 'Where', value: '', linkId: 'vale', since: null, position: 0 },
    // Dated after the scene starts: the earlier Where is the one compared.
    { id: 'w3', entryId: 'kael', key: 'Where', value: '', linkId: 'harrow', since: t(10, 1), position: 1 },
    { id: 'c1', entryId: 'tom', key: 'Carrying', value: '', linkId: 'blade', since: null, position: 0 },
    { id: 'c2', entryId: 'kael', key: 'carrying', value: '', linkId: 'blade', since: null, position: 2 },
    { id: 'm1', entryId: 'tom', key: 'Member of', value: '', linkId: 'harrow', since: null, position: 1 },
    { id: 'm2', entryId: 'mara', key: 'Member of', value: '', linkId: 'harrow', since: null, position: 1 },
  ];
  const lines = (row, people) =>
    sceneLines(lore, { cast, scenes, people: people.map(person), row, chapters: book.chapters, details, characters: ['mara', 'kael', 'tom'] });
  assert.deepEqual(lines(scenes.get('s1'), ['mara', 'kael', 'tom']), [
    'Mara is also in Vale at the same time — chapter 2',
    'Kael is also in Vale at the same time — chapter 2',
    'Sagery has Kael in Vale by then — this scene is in Harrow',
    'Blade is with both Kael and Tom then',
  ]);
  // Ending at 11:00 and starting at 11:00 only touch: Tom, in both, is fine.
  // Only Mara: the Old Quarter is within Harrow, so no Where line for her;
  // the Blade is not hers, so nothing about it.
  assert.deepEqual(lines(scenes.get('s1'), ['mara']), ['Mara is also in Vale at the same time — chapter 2']);
  // Dated to the month: no "also in" and no "Sagery has".
  const month = { ...scenes.get('s1'), date: { ...t(10), precision: 'month' }, end: null };
  assert.deepEqual(lines(month, ['mara', 'kael']), ['Blade is with both Kael and Tom then']);
  assert.deepEqual(lines({ sceneId: 's1', date: null, end: null, placeId: 'harrow' }, ['kael']), []);
});

test('the expanded view: together, changes, moons and ages', () => {
  const { book, cast, scenes, t } = story();
  const people = ['mara', 'kael', 'tom'].map((id) => ({ id, name: lore.entry(id).name }));
  assert.deepEqual(togetherLines(cast, people, book.chapters), [
    'Mara and Kael — together in 3 scenes, first in “The Fall”',
    'Mara and Tom — together in 2 scenes, first in “The Fall”',
    'Kael and Tom — together in 2 scenes, first in “The Fall”',
  ]);
  const details = [
    { id: 'g', entryId: 'mara', key: 'Gender', value: 'f', since: t(1), position: 0 },
    { id: 'r', entryId: 'mara', key: 'Rank ', value: 'Captain', since: t(1), position: 1 },
    { id: 'h', entryId: 'mara', key: 'Carrying', value: 'a knife', linkId: 'blade', since: t(2), position: 2 },
    { id: 'x', entryId: 'mara', key: 'Title', value: '', since: t(3), position: 3 },
    { id: 'n', entryId: 'mara', key: 'Mood', value: 'calm', since: null, position: 4 },
    { id: 'f', entryId: 'kael', key: 'Rank', value: 'Cook', since: t(23), position: 0 },
  ];
  assert.deepEqual(changeLines(lore, people, scenes.get('s1'), details), ['Mara — Rank: Captain · Carrying: Blade · Title: not set']);
  assert.deepEqual(changeLines(lore, people, { sceneId: 's', date: null }, details), []);

  const when = t(10);
  assert.deepEqual(moonRows(lore, when).map((m) => m.name), ['Pale']);
  assert.equal(typeof moonRows(lore, when)[0].phase, 'string');
  const born = (starts) => ({ id: 'mara', name: 'Mara', starts });
  assert.deepEqual(ageRows(lore, [born(on('ash', { year: 1 }, 'year'))], when), [{ name: 'Mara', age: 'about 19' }]);
  assert.deepEqual(ageRows(lore, [born(on('ash', { year: -2 }, 'year'))], on('ash', { year: 2 }, 'year')), [{ name: 'Mara', age: 'about 3' }]);
  assert.deepEqual(ageRows(lore, [born(on('ash', { year: 30 }, 'year'))], when), []);
  assert.deepEqual(ageRows(lore, [born(on('far', { year: 1 }, 'year'))], when), []);
});
