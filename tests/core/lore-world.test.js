import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLore, fixedDetail } from '../../core/lore/world.js';
import { TYPES, TYPE, PLACES, isPlace } from '../../core/lore/types.js';
import { erasOf, eraKey, ERA, eraSpanWords } from '../../core/lore/eras.js';
import { compile, moment } from '../../core/lore/clock.js';

const emberClock = {
  secondsPerMinute: 60,
  minutesPerHour: 60,
  hoursPerDay: 24,
  months: [
    { name: 'Thaw', days: 30 },
    { name: 'Bloom', days: 30 },
  ],
  extraDays: [{ name: 'Feast', days: 5, after: 1 }],
  leapRules: [],
  calendars: [
    {
      id: 'sun',
      name: 'Sun Count',
      yearOne: 1,
      eras: [
        { id: 'sd', name: 'Second Dawn', abbr: 'SD', from: 1 },
        { id: 'bg', name: 'Before the Glass', abbr: 'bG', from: -5000, to: -1, about: '\n  The long dark.\nMore.' },
        { id: 'nameless', name: '  ', from: -9000, to: -5001 },
      ],
    },
    { id: 'old', name: 'Old Count', yearOne: 101, eras: [{ id: 'late', name: 'Late Years', from: 5000 }] },
    { id: 'bare', name: 'Bare', yearOne: 1, eras: [{ id: 'open', name: 'Open Age', to: 1999 }, { id: 'quiet', name: 'Quiet Age', abbr: null, from: 2000 }] },
  ],
  weekdays: [],
};
const frostClock = {
  secondsPerMinute: 60,
  minutesPerHour: 60,
  hoursPerDay: 24,
  months: [{ name: 'Ice', days: 100 }],
  calendars: [{ id: 'ice', name: 'Ice Count', yearOne: 1 }],
};

const entry = (id, type, name, more = {}) => ({ id, type, name, ...more });
const WORLD = {
  id: 'world-1',
  name: 'The Shards',
  path: 'C:\\Worlds\\Shards.sagery',
  entries: [
    entry('stars', 'location', 'Cinder Reach'),
    entry('ember', 'world', 'Ember', { homeId: 'stars', clock: emberClock, clockStart: '1000000' }),
    entry('frost', 'world', 'Frost', { clock: frostClock, clockStart: '-500' }),
    entry('gone', 'world', 'Ashen', { clock: frostClock, clockStart: '5', removed: '2024-01-01' }),
    entry('broken', 'world', 'Bent', { clock: frostClock, clockStart: '12.5' }),
    entry('land', 'location', 'Westmark', { homeId: 'ember' }),
    entry('city', 'location', 'Harrow', { homeId: 'land' }),
    entry('loop-a', 'location', 'Here', { homeId: 'loop-b' }),
    entry('loop-b', 'location', 'There', { homeId: 'loop-a' }),
    entry('moon-2', 'moon', 'Wane', { homeId: 'land' }),
    entry('moon-1', 'moon', 'Pale', { homeId: 'ember' }),
    entry('moon-x', 'moon', 'Lost', { homeId: 'frost' }),
    entry('moon-r', 'moon', 'Dead', { homeId: 'ember', removed: 'x' }),
    entry('kael', 'character', 'Kael', { aliases: 'not a list', homeId: 42, color: 7 }),
  ],
  details: [
    { id: 'd2', entryId: 'kael', key: 'Gender', value: 'm', position: 2 },
    { id: 'd1', entryId: 'kael', key: 'surname', value: 'Vane', position: 1 },
  ],
};

test('the tree of places: trails, looping homes, the world that carries a calendar', () => {
  const lore = createLore(WORLD, { write: null });
  assert.deepEqual(lore.trail('city'), ['stars', 'ember', 'land', 'city']);
  assert.deepEqual(lore.trail('loop-a'), ['loop-b', 'loop-a']);
  assert.deepEqual(lore.trail('nobody'), []);
  assert.equal(lore.worldOf('city'), 'ember');
  assert.equal(lore.worldOf('ember'), 'ember');
  assert.equal(lore.worldOf('stars'), null);
  assert.equal(lore.worldOf('loop-a'), null);
  assert.equal(lore.within('city', 'land'), true);
  assert.equal(lore.within('city', 'city'), true);
  assert.equal(lore.within('land', 'city'), false);
  assert.equal(lore.within(null, 'city'), false);
  assert.deepEqual([lore.id, lore.name, lore.path], ['world-1', 'The Shards', 'C:\\Worlds\\Shards.sagery']);
});

test('entries are read-only records over their defaults; removed ones are only found by id', () => {
  const lore = createLore(WORLD);
  const kael = lore.entry('kael');
  assert.deepEqual(kael.aliases, []);
  assert.equal(kael.homeId, null);
  assert.equal(kael.color, '');
  assert.equal(kael.summary, '');
  assert.throws(() => (kael.name = 'changed'), TypeError);
  assert.throws(() => kael.aliases.push('K'), TypeError);
  assert.throws(() => (lore.detailsOf('kael')[0].value = 'x'), TypeError);
  assert.equal(lore.entry('kael').name, 'Kael');
  assert.ok(lore.entry('gone'));
  assert.ok(!lore.entries().some((e) => e.id === 'gone'));
  assert.deepEqual(lore.detailsOf('kael').map((d) => d.id), ['d1', 'd2']);
  assert.deepEqual(lore.worlds().map((w) => w.id), ['frost', 'broken', 'ember']);
  assert.deepEqual(lore.moonsOf('ember').map((m) => m.id), ['moon-1', 'moon-2']);
  assert.equal(fixedDetail(' GENDER '), true);
  assert.equal(fixedDetail('surname'), false);
});

test('clockOf: a place without a calendar, an unreadable start, a usable calendar', () => {
  const lore = createLore(WORLD);
  assert.deepEqual(lore.clockOf('city'), { cal: null, problems: ['This place has no calendar.'] });
  assert.deepEqual(lore.clockOf('nobody').problems, ['This place has no calendar.']);
  const broken = lore.clockOf('broken');
  assert.equal(broken.cal, null);
  assert.equal(broken.problems.length, 1);
  assert.equal(lore.clockOf('ember').cal.start, 1000000n);
  assert.equal(lore.clockOf('ember'), lore.clockOf('ember'));
  assert.equal(lore.at({ world: 'broken', at: '0', precision: 'year' }), null);
  assert.equal(lore.at({ world: 'ember', at: '5', precision: 'year' }), 1000005n);
  assert.equal(lore.at(null), null);
});

test('describe at every precision, in eras and outside them', () => {
  const lore = createLore(WORLD);
  const cal = compile({ ...emberClock, start: 1000000n });
  const on = (date, precision, calendar = 'sun') => ({ world: 'ember', at: String(moment(cal, date)), precision, calendar });
  const day = { year: 1422, month: 1, day: 3, hour: 10, minute: 5, second: 9 };
  const feast = { year: -4202, extra: 0, day: 2, hour: 7 };
  const cases = [
    [on(day, 'year'), '1,422 SD'],
    [on(day, 'month'), 'Bloom 1,422 SD'],
    [on(day, 'day'), '3 Bloom 1,422 SD'],
    [on(day, 'minute'), '3 Bloom 1,422 SD, 10:05'],
    [on(day, 'second'), '3 Bloom 1,422 SD, 10:05:09'],
    [on(feast, 'month'), 'Feast, (4,202 bG)'],
    [on(feast, 'day'), 'Day 2 of Feast, (4,202 bG)'],
    [on(feast, 'minute'), 'Day 2 of Feast, (4,202 bG), 07:00'],
    [on(day, 'year', 'gone'), '1,422 SD'],
    [on(day, 'year', 'old'), 'Year 1,322'],
    [on(day, 'year', 'bare'), '1,422 Open Age'],
    [on({ year: 2001 }, 'year', 'bare'), '2'],
    [on({ year: -9500 }, 'year'), 'Year \u22129,500'],
    [{ world: 'city', at: '0', precision: 'year' }, ''],
    [null, ''],
  ];
  for (const [when, said] of cases) assert.equal(lore.describe(when), said, JSON.stringify(when));
  assert.equal(lore.describe(on(day, 'year'), { calendar: 'old' }), 'Year 1,322');
});

test('onWorld: the same universal second on a world with another start, read in its first calendar', () => {
  const lore = createLore(WORLD);
  const when = { world: 'ember', at: '86400', precision: 'minute', calendar: 'old' };
  assert.deepEqual(lore.onWorld(when, 'frost'), { world: 'frost', at: String(86400 + 1000000 + 500), precision: 'minute', calendar: null });
  assert.equal(lore.at(lore.onWorld(when, 'frost')), lore.at(when));
  assert.equal(lore.onWorld(when, 'ember'), when);
  assert.equal(lore.onWorld(when, 'broken'), null);
  assert.equal(lore.onWorld(null, 'frost'), null);
});

test('eras drawn as entries: removed worlds and unnamed eras left out', () => {
  const lore = createLore(WORLD);
  const eras = erasOf(lore.entries().concat([lore.entry('gone')]));
  assert.deepEqual(
    eras.map((e) => [e.id, e.index, e.calendarIndex, e.summary]),
    [
      ['era:ember:sun:bg', 1, 0, 'The long dark.'],
      ['era:ember:sun:sd', 2, 0, 'Sun Count, from year 1, ongoing'],
      ['era:ember:old:late', 0, 1, 'Old Count, from year 5,000, ongoing'],
      ['era:ember:bare:open', 0, 2, 'Bare, from the beginning, to year 1,999'],
      ['era:ember:bare:quiet', 1, 2, 'Bare, from year 2,000, ongoing'],
    ],
  );
  const [bg] = eras;
  assert.equal(bg.type, 'era');
  assert.equal(bg.wholeOnly, true);
  assert.equal(bg.world.id, 'ember');
  assert.equal(eraKey('w', 'c', 'e'), `${ERA}w:c:e`);
  assert.equal(eraSpanWords({ to: -1 }), 'from the beginning, to year \u22121');
});

test('types and places', () => {
  assert.deepEqual(TYPES.map((t) => t.key).slice(0, 3), ['world', 'character', 'race']);
  assert.equal(TYPES.length, 15);
  assert.equal(TYPE.event.noEnd, 'over within its moment');
  assert.equal(TYPE.character.first, 'Born');
  assert.deepEqual(PLACES, ['world', 'location']);
  assert.equal(isPlace('location'), true);
  assert.equal(isPlace('moon'), false);
});

test('rows as the native side writes them are taken in as they are; damaged ones read over their defaults', () => {
  const when = { world: 'ember', at: '7', precision: 'day', calendar: null };
  const good = {
    id: 'sable', type: 'character', name: 'Sable', kind: '', aliases: ['the Grey'], summary: 'A guide.', body: '', homeId: null,
    reach: [], starts: when, ends: null, clock: null, clockStart: null, icon: '', color: '', notNames: [], created: 'c', edited: 'e', removed: null,
  };
  const fact = { id: 'f1', entryId: 'sable', key: 'trade', value: 'guide', linkId: null, position: 0, since: when, source: null };
  const lore = createLore({ entries: [good, { ...good, id: 'odd', removed: false, starts: { ...when, precision: 3 } }], details: [fact] });
  // A big world's rows copied into records held the page's memory twice over.
  assert.equal(lore.entry('sable'), good);
  assert.equal(lore.detailsOf('sable')[0], fact);
  const odd = lore.entry('odd');
  assert.notEqual(odd, good);
  assert.equal(odd.removed, null);
  assert.equal(odd.starts.precision, 'year');
  assert.deepEqual(lore.entries().map((e) => e.id), ['sable', 'odd']);
});
