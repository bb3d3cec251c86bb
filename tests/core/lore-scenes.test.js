import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLore } from '../../core/lore/world.js';
import { compile, moment } from '../../core/lore/clock.js';
import { namesOf } from '../../core/lore/mentions.js';
import { createCast, paragraphsIn } from '../../core/lore/cast.js';
import { valuesAt, whereAt, changedBy, heldTwice, pinnedAt, whereDetail } from '../../core/lore/facts.js';
import { clashesAt, elsewhere, placed, yearSeconds, runOf, chapterWords, andList } from '../../core/lore/clash.js';

const clock = (name) => ({
  secondsPerMinute: 60,
  minutesPerHour: 60,
  hoursPerDay: 24,
  months: [
    { name: 'Ember', days: 30 },
    { name: 'Frost', days: 30 },
  ],
  calendars: [{ id: `${name}-c`, name, yearOne: 1 }],
});
const YEAR = 60n * 86400n;
// "far" starts two and a half years after "home" on the shared clock.
const FAR_START = (5n * YEAR) / 2n;
const WORLD = {
  entries: [
    { id: 'home', type: 'world', name: 'Home', clock: clock('Home'), clockStart: '0' },
    { id: 'far', type: 'world', name: 'Far', clock: clock('Far'), clockStart: String(FAR_START) },
    { id: 'bad', type: 'world', name: 'Bad', clock: { months: [] }, clockStart: '0' },
    { id: 'harrow', type: 'location', name: 'Harrow', homeId: 'home' },
    { id: 'quarter', type: 'location', name: 'Old Quarter', homeId: 'harrow' },
    { id: 'vale', type: 'location', name: 'Vale', homeId: 'home' },
    { id: 'mara', type: 'character', name: 'Mara' },
    { id: 'kael', type: 'character', name: 'Kael' },
    { id: 'blade', type: 'item', name: 'Blade' },
    { id: 'guild', type: 'faction', name: 'Guild' },
  ],
};
const lore = createLore(WORLD);
const cal = compile({ ...clock('Home'), start: 0n });
const on = (world, date, precision = 'day') => ({ world, at: String(moment(cal, date)), precision, calendar: null });

test('not born yet, already gone: years on one world, a year of slack across worlds', () => {
  const scene1400 = on('home', { year: 1400, month: 0, day: 3 });
  const people = (first, second = null) => [{ id: 'mara', name: 'Mara', first, second }];
  const born1400 = placed(lore, on('home', { year: 1400 }, 'year'));
  const span = yearSeconds(lore, scene1400);
  assert.equal(span, YEAR);
  assert.deepEqual(clashesAt(placed(lore, scene1400), people(born1400), { yearSeconds: span }), []);
  assert.deepEqual(clashesAt(placed(lore, on('home', { year: 1399 })), people(born1400), { yearSeconds: span }), [
    { id: 'mara', kind: 'early', said: 'Mara is not born yet' },
  ]);
  const died1399 = placed(lore, on('home', { year: 1399, month: 1, day: 30 }));
  assert.deepEqual(clashesAt(placed(lore, scene1400), people(null, died1399), { yearSeconds: span }), [
    { id: 'mara', kind: 'late', said: 'Mara is already gone by now' },
  ]);
  assert.deepEqual(clashesAt(null, people(born1400)), []);

  // The same instant as the scene, read on Far, then a little and a lot later.
  const sceneAt = lore.at(scene1400);
  const onFar = (extra) => placed(lore, { world: 'far', at: String(sceneAt - FAR_START + extra), precision: 'day' });
  assert.deepEqual(clashesAt(placed(lore, scene1400), people(onFar(YEAR - 1n)), { yearSeconds: span }), []);
  assert.equal(clashesAt(placed(lore, scene1400), people(onFar(YEAR + 1n)), { yearSeconds: span })[0].kind, 'early');
  assert.equal(placed(lore, { world: 'bad', at: '0', precision: 'year' }), null);
  assert.equal(yearSeconds(lore, { world: 'bad', at: '0' }), 0n);
});

test('two places at once: only exact runs that overlap strictly, never a place inside the other', () => {
  const day = { year: 900, month: 1, day: 4 };
  const at = (h, m = 0) => String(moment(cal, { ...day, hour: h, minute: m }));
  const run = (sceneId, placeId, from, to, exact = true) => ({ sceneId, placeId, from, to, exact });
  const within = (a, b) => lore.within(a, b);
  const ten = run('s1', 'harrow', at(10), at(11));
  const cases = [
    [run('s2', 'vale', at(10, 30), at(12)), true],
    [run('s2', 'vale', at(11), at(12)), false],
    [run('s2', 'quarter', at(10, 30), at(12)), false],
    [run('s2', 'vale', at(10, 30), at(12), false), false],
    [run('s1', 'vale', at(10, 30), at(12)), false],
    [run('s2', '', at(10, 30), at(12)), false],
  ];
  for (const [other, clashes] of cases) assert.equal(elsewhere(ten, [other], { within }).length, clashes ? 1 : 0, JSON.stringify(other));
  assert.deepEqual(elsewhere({ ...ten, exact: false }, [cases[0][0]], { within }), []);

  const dayOnly = runOf(lore, { sceneId: 's', date: on('home', day), end: null, placeId: 'harrow' });
  assert.equal(dayOnly.exact, false);
  assert.equal(BigInt(dayOnly.to) - BigInt(dayOnly.from), 86400n);
  const timed = runOf(lore, { sceneId: 's', date: on('home', { ...day, hour: 10 }, 'minute'), end: null, placeId: 'harrow' });
  assert.deepEqual([timed.exact, BigInt(timed.to) - BigInt(timed.from)], [true, 60n]);
  // An end recorded on another world is read on the start's world.
  const ended = runOf(lore, {
    sceneId: 's',
    date: on('home', day),
    end: { ...on('home', { ...day, day: 6 }), world: 'far' },
    placeId: 'harrow',
  });
  assert.deepEqual([ended.exact, BigInt(ended.to) - BigInt(ended.from)], [true, 3n * 86400n]);
  assert.equal(runOf(lore, { sceneId: 's', date: on('home', day, 'month'), end: on('home', { ...day, day: 6 }), placeId: 'harrow' }).exact, false);
  assert.equal(runOf(lore, { sceneId: 's', date: on('home', day), end: null, placeId: '' }), null);
  assert.equal(runOf(lore, { sceneId: 's', date: { world: 'bad', at: '0', precision: 'day' }, end: null, placeId: 'x' }), null);
});

test('facts at a moment: the latest value holds, an unreadable date never does', () => {
  const dated = (world, year) => on(world, { year });
  const details = [
    { id: 'w1', entryId: 'mara', key: 'Where', value: '', linkId: 'harrow', since: null, position: 0 },
    { id: 'w2', entryId: 'mara', key: ' where ', value: '', linkId: 'vale', since: dated('home', 905), position: 1 },
    { id: 'r1', entryId: 'mara', key: 'Rank', value: 'Captain', since: dated('home', 890), position: 2 },
    { id: 'r2', entryId: 'mara', key: 'rank', value: 'Admiral', since: { world: 'bad', at: '0', precision: 'year' }, position: 3 },
    { id: 'r3', entryId: 'mara', key: 'Rank', value: 'Major', since: dated('home', 890), position: 9 },
    { id: 'g', entryId: 'mara', key: 'Gender', value: 'f', since: null, position: 4 },
    { id: 'e', entryId: 'mara', key: '  ', value: 'x', since: null, position: 5 },
    { id: 'c1', entryId: 'mara', key: 'Carrying', linkId: 'blade', since: null, position: 6 },
    { id: 'c2', entryId: 'kael', key: 'carrying', linkId: 'blade', since: null, position: 0 },
    { id: 'm1', entryId: 'mara', key: 'Member of', linkId: 'guild', since: null, position: 7 },
    { id: 'm2', entryId: 'kael', key: 'Member of', linkId: 'guild', since: null, position: 1 },
    { id: 'k', entryId: 'kael', key: 'Made', linkId: 'blade', since: null, position: 2 },
  ];
  const at = (w) => lore.at(w);
  const m900 = lore.at(dated('home', 900));
  assert.deepEqual(
    [...valuesAt(details, 'mara', m900, at)].map(([k, d]) => [k, d.id]),
    [
      ['where', 'w1'],
      ['rank', 'r3'],
      ['gender', 'g'],
      ['carrying', 'c1'],
      ['member of', 'm1'],
    ],
  );
  assert.equal(valuesAt(details, 'mara', null, at).get('where').id, 'w2');
  assert.equal(valuesAt(details, 'mara', lore.at(dated('home', 880)), at).get('rank'), undefined);
  assert.equal(whereAt(details, 'mara', m900, at).id, 'w1');
  assert.equal(whereAt(details, 'mara', lore.at(dated('home', 906)), at).id, 'w2');
  assert.equal(whereAt([{ ...details[0], linkId: null }], 'mara', m900, at), null);
  assert.deepEqual(changedBy(details, 'mara', m900, at).map((d) => d.id), ['r3']);
  assert.equal(whereDetail(' Where It Is '), true);

  const isItem = (id) => lore.entry(id)?.type === 'item';
  assert.deepEqual(heldTwice(details, ['mara', 'kael', 'mara'], m900, at, isItem), [{ item: 'blade', key: 'carrying', holders: ['mara', 'kael'] }]);

  const when = dated('home', 900);
  const pinned = [
    { id: 'p1', since: { ...when }, source: { bookId: 'b', sceneId: 's' } },
    { id: 'p2', since: { ...when, at: `${when.at}1` }, source: { bookId: 'b', sceneId: 's' } },
    { id: 'p3', since: { ...when }, source: { bookId: 'other', sceneId: 's' } },
    { id: 'p4', since: null, source: { bookId: 'b', sceneId: 's' } },
  ];
  assert.deepEqual(pinnedAt(pinned, { bookId: 'b', sceneId: 's', when }).map((d) => d.id), ['p1']);
  assert.deepEqual(pinnedAt(pinned, { bookId: 'b', sceneId: 's', when: null }), []);
});

test('the scene index: built a paragraph per step, kept current, dismissals left out, and where each entry is named', () => {
  const names = namesOf(lore.entries(), []);
  const book = {
    chapters: [
      { id: 'c1', scenes: [{ id: 's1', paragraphs: [{ id: 'p1', text: 'Mara met Kael.' }, { id: 'p2', text: 'Mara left.' }] }] },
      {
        id: 'c2',
        scenes: [
          { id: 's2', paragraphs: [{ id: 'p3', text: 'Kael and Mara in Harrow.' }] },
          { id: 's3', paragraphs: [{ id: 'p4', text: 'Kael alone.' }] },
        ],
      },
    ],
  };
  assert.deepEqual([...paragraphsIn(book)].map((p) => [p.id, p.sceneId, p.chapter, p.order]), [
    ['p1', 's1', 0, 0],
    ['p2', 's1', 0, 1],
    ['p3', 's2', 1, 2],
    ['p4', 's3', 1, 3],
  ]);
  const cast = createCast(names, { dismissed: (pid) => (pid === 'p3' ? new Set(['harrow']) : new Set()) });
  cast.set('p4', 's3', 'Kael and Mara, live.');
  const steps = cast.build(book);
  assert.equal(steps.next().value.id, 'p1');
  assert.deepEqual([...cast.inScene('s1')].sort(), ['kael', 'mara']);
  assert.deepEqual([...cast.inScene('s2')], []);
  for (const _ of steps);
  assert.deepEqual([...cast.inScene('s2')].sort(), ['kael', 'mara']);
  assert.deepEqual([...cast.inScene('s3')].sort(), ['kael', 'mara'], 'the live text is kept over the book’s copy');
  assert.deepEqual(cast.together('mara', 'kael'), { count: 3, first: { sceneId: 's1', chapterId: 'c1', chapter: 0, order: 0 } });
  assert.deepEqual(cast.whereIs('mara'), { chapters: ['c2', 'c1'], paragraphs: ['p4', 'p1', 'p2', 'p3'] });
  assert.deepEqual(cast.whereIs('harrow'), { chapters: [], paragraphs: [] }, 'its one paragraph set it aside');
  cast.set('p1', 's1', 'Nobody.');
  assert.deepEqual([...cast.inScene('s1')], ['mara']);
  cast.set('p2', 's1', 'Nobody either.');
  assert.deepEqual(cast.scenesWith('mara').sort(), ['s2', 's3']);
  assert.equal(cast.together('mara', 'kael').first.sceneId, 's2');
  cast.set('p4', 's2', 'Harrow.', ['harrow']);
  assert.deepEqual([...cast.inScene('s3')], []);
  assert.deepEqual([...cast.inScene('s2')].sort(), ['harrow', 'kael', 'mara']);
  assert.deepEqual(cast.whereIs('mara'), { chapters: ['c2'], paragraphs: ['p3'] });
  assert.deepEqual(cast.whereIs('harrow'), { chapters: ['c2'], paragraphs: ['p4'] });
  assert.deepEqual(cast.where('s3'), { chapterId: 'c2', chapter: 1, order: 3 });
  assert.equal(cast.where('nope'), null);
  cast.set('', 's1', 'Mara');
  cast.set('p9', null, 'Mara');
  assert.deepEqual(cast.scenesWith('mara').sort(), ['s2']);
});

test('chapters and lists in words', () => {
  assert.equal(chapterWords('The Fall', 0), '\u201cThe Fall\u201d');
  assert.equal(chapterWords('  ', 2), 'chapter 3');
  assert.deepEqual([[], ['A'], ['A', 'B'], ['A', 'B', 'C']].map(andList), ['', 'A', 'A and B', 'A, B and C']);
});
