import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  namesOf,
  namedIn,
  spansIn,
  allowLowerCase,
  wordsToCheck,
  entryNamed,
  whereNamed,
  sentenceOpensAt,
  namedInSteps,
  fold,
} from '../../core/lore/mentions.js';
import { isSurnameKey, NAME_KEY, OLD_NAME_KEY } from '../../core/lore/family.js';
import { CLOSED_CLASS, isClosedClass } from '../../core/lore/closed-class.js';

const entry = (id, type, name, more = {}) => ({ id, type, name, aliases: [], notNames: [], ...more });
const ENTRIES = [
  entry('harrow', 'location', 'Harrow'),
  entry('watch', 'faction', 'The Harrow Watch'),
  entry('mara', 'character', 'Mara'),
  entry('house', 'family', 'House Vell'),
  entry('sea', 'location', 'The Glass Sea'),
  entry('eels', 'creature', 'Glass Eels'),
  entry('will', 'character', 'Will', { notNames: ['  Will YOU ', ''] }),
  entry('ilsa', 'character', 'Ilsa', { aliases: ['the Glass Girl'] }),
  entry('melon', 'flora', 'Dirtmelon'),
  entry('ash', 'character', 'Ash'),
  entry('era:w:c:ash', 'era', 'the Age of Ash', { wholeOnly: true }),
  entry('kip', 'item', 'Kip (Gate'),
  entry('dead', 'character', 'Morrow', { removed: 'yes' }),
  // Names in scripts whose letters take combining marks, and one typed
  // with its accent apart.
  entry('ram', 'character', '\u0930\u093e\u092e'),
  entry('jose', 'character', 'Jose'),
  entry('david', 'character', '\u05d3\u05d5\u05d3'),
  entry('renee', 'character', 'Rene\u0301e Marchand'),
  entry('brahmi', 'character', '\u{11020}\u{11038}\u{1102b}'),
];
const DETAILS = [
  { entryId: 'mara', key: 'Surname', value: ' Vell ', since: null },
  { entryId: 'mara', key: 'family name', value: 'Dorn', since: { world: 'w', at: '5', precision: 'year' } },
  { entryId: 'mara', key: 'surname', value: 'Vell' },
  { entryId: 'mara', key: 'surname', value: '  ' },
];
const ORDINARY = new Set(['the', 'harrow', 'watch', 'house', 'glass', 'sea', 'eels', 'will', 'girl', 'age', 'of', 'ash', 'gate', 'kip']);
const NAMES = allowLowerCase(namesOf(ENTRIES, DETAILS), ORDINARY);

const found = (text) => namedIn(text, NAMES).map((m) => [m.entry.id, m.at, m.text]);

test('names: full names with surnames, parts claimed by one entry only, longest first', () => {
  const names = namesOf(ENTRIES, DETAILS);
  const of = (id) => names.filter((n) => n.entry.id === id).map((n) => [n.text, n.whole]);
  assert.deepEqual(of('mara'), [
    ['Mara Vell', true],
    ['Mara Dorn', true],
    ['Mara', false],
    ['Vell', false],
    ['Dorn', false],
  ]);
  assert.deepEqual(of('house'), [['House Vell', true]]);
  assert.deepEqual(of('watch'), [['The Harrow Watch', true], ['Watch', false]]);
  assert.deepEqual(of('era:w:c:ash'), [['the Age of Ash', true]]);
  assert.ok(!names.some((n) => n.text === 'Glass' || n.text === 'The' || n.text === 'Harrow' && !n.whole));
  assert.ok(!names.some((n) => n.entry.id === 'dead'));
  for (let i = 1; i < names.length; i++) assert.ok(names[i - 1].text.length >= names[i].text.length);
  assert.equal(isSurnameKey(' Family Name '), true);
  assert.equal(isSurnameKey(7), false);
  assert.deepEqual([NAME_KEY, OLD_NAME_KEY], ['surname', 'family name']);
});

test('who a text names', () => {
  const cases = [
    ['The Harrow Watch rode out of Harrow.', [['watch', 0, 'The Harrow Watch'], ['harrow', 29, 'Harrow']]],
    ['Maracas rattled. Ashmouth slept.', []],
    ['She met Mara Vell, then Mara Dorn.', [['mara', 8, 'Mara Vell']]],
    ['Vell was quiet.', [['mara', 0, 'Vell']]],
    ['House Vell rose.', [['house', 0, 'House Vell']]],
    ['Glass shattered.', []],
    ['Glass shattered on the Glass Sea.', [['sea', 29, 'Sea']]],
    ['The Glass Sea and Glass Eels.', [['sea', 0, 'The Glass Sea'], ['eels', 18, 'Glass Eels']]],
    ['I will go.', []],
    ['Will you come?', []],
    ['Will you come? Will came.', [['will', 15, 'Will']]],
    // A sentence's start raises a first letter, never lowers one.
    ['He left. will came.', []],
    ['will came.', []],
    ['The Glass Girl smiled.', [['ilsa', 0, 'The Glass Girl']]],
    ['He left. "The Glass Girl," she said', [['ilsa', 10, 'The Glass Girl']]],
    // The alias needs its own spelling mid-sentence; its part "Girl" still names her.
    ['saw The Glass Girl', [['ilsa', 14, 'Girl']]],
    ['two dirtmelons, a dirt-melon, some Dirt melon', [['melon', 4, 'dirtmelons']]],
    ['Dirtmelons grow.', [['melon', 0, 'Dirtmelons']]],
    ['We ate Dirtmelons today.', []],
    ['we ate dirt\u2011melon', [['melon', 7, 'dirt\u2011melon']]],
    ['In the Age of Ash we waited.', [['era:w:c:ash', 3, 'the Age of Ash']]],
    ['The Age of Ash began.', [['era:w:c:ash', 0, 'The Age of Ash']]],
    ['Age old. Ash fell.', [['ash', 9, 'Ash']]],
    ['Ka el of Kip (Gate.', [['kip', 9, 'Kip (Gate']]],
    ['Kip (Gates', [['kip', 0, 'Kip']]],
    ['\u0130\u0130 Will you come? Will.', [['will', 18, 'Will']]],
    // A letter with its combining marks is one letter, on either edge of a
    // name: राम is not named inside रामायण (a vowel sign follows) nor in
    // श्रीराम (one stands before), Jose not in José typed as e + U+0301,
    // דוד not in דודִי nor in הַדוד (a point after, a point before).
    ['\u0930\u093e\u092e\u093e\u092f\u0923 \u092e\u0947\u0902 \u0930\u093e\u092e', [['ram', 11, '\u0930\u093e\u092e']]],
    ['\u0936\u094d\u0930\u0940\u0930\u093e\u092e \u0906\u090f\u0964 \u0930\u093e\u092e', [['ram', 12, '\u0930\u093e\u092e']]],
    ['Jose\u0301 met Jose.', [['jose', 10, 'Jose']]],
    ['the cafe\u0301dirtmelon', []],
    ['\u05d3\u05d5\u05d3\u05b4\u05d9 \u05e9\u05e8. \u05d3\u05d5\u05d3.', [['david', 10, '\u05d3\u05d5\u05d3']]],
    ['\u05d4\u05b7\u05d3\u05d5\u05d3 \u05e9\u05e8. \u05d3\u05d5\u05d3.', [['david', 10, '\u05d3\u05d5\u05d3']]],
    // A name's parts keep their marks: Renée's is never Rene.
    ['Rene came. Rene\u0301e came.', [['renee', 11, 'Rene\u0301e']]],
    // Beyond the Basic Multilingual Plane: a Brahmi vowel sign after the name.
    ['\u{11020}\u{11038}\u{1102b}\u{11038}\u{1102c}\u{11021} \u{11020}\u{11038}\u{1102b}', [['brahmi', 13, '\u{11020}\u{11038}\u{1102b}']]],
    ['', []],
  ];
  for (const [text, want] of cases) assert.deepEqual(found(text), want, text);
});

test('the grammatical words of the language count towards a name\'s parts but never name an entry alone', () => {
  const world = [
    entry('coast', 'location', 'The Grey Coast'),
    entry('road', 'location', 'Road from Ember'),
    entry('guild', 'faction', 'Guild With Two Keys'),
    entry('inn', 'location', 'And Then Inn'),
    entry('vale', 'location', 'The Vale'),
    entry('hollow', 'location', 'Every Hollow'),
    entry('bridge', 'location', 'Once Bridge'),
    entry('abouts', 'location', 'There Abouts'),
    entry('tobias', 'character', 'Tobias Wren'),
    entry('will', 'character', 'Will Sorrel'),
    entry('may', 'character', 'May Thorne'),
  ];
  const names = namesOf(world, []);
  const parts = names.filter((n) => !n.whole).map((n) => n.text);
  assert.deepEqual(parts.sort(), ['Abouts', 'Bridge', 'Coast', 'Ember', 'Grey', 'Guild', 'Hollow', 'Inn', 'Keys', 'May', 'Road', 'Sorrel', 'Thorne', 'Tobias', 'Vale', 'Will', 'Wren']);
  const cases = [
    ['The tide turned.', []],
    ['And then it rained. From the hill, with care.', []],
    ['Then the Grey rolled in.', [['coast', 9, 'Grey']]],
    ['The Grey Coast waited.', [['coast', 0, 'The Grey Coast']]],
    ['They rode down into the Vale at dusk.', [['vale', 24, 'Vale']]],
    ['Vale lay quiet.', [['vale', 0, 'Vale']]],
    ['The Vale lay quiet.', [['vale', 0, 'The Vale']]],
    ['Every day was grey. Once more… There was rain.', []],
    ['Two keys hung there. Then they stayed at the Inn.', [['inn', 45, 'Inn']]],
    ['Tobias Wren waited by the well with Will.', [['tobias', 0, 'Tobias Wren'], ['will', 36, 'Will']]],
    ['May came in May.', [['may', 0, 'May']]],
  ];
  for (const [text, want] of cases) {
    assert.deepEqual(namedIn(text, names).map((m) => [m.entry.id, m.at, m.text]), want, text);
  }
});

test('every word of the closed classes, capitalised to open a sentence, names nothing', () => {
  // One entry per word, each with a part of its own after the word.
  const words = [...CLOSED_CLASS].filter((w) => w.length >= 3);
  const world = words.map((w, i) => entry(`e${i}`, 'location', `${w[0].toUpperCase()}${w.slice(1)} Zorvath${i}`));
  const names = namesOf(world, []);
  const opening = words.map((w) => `${w[0].toUpperCase()}${w.slice(1)} came.`);
  for (const text of opening) assert.deepEqual(namedIn(text, names), [], text);
  for (const w of ['can', 'shall', 'would', 'could', 'should', 'must', 'might', 'here', 'only', 'also', 'just', 'both', 'other', 'such', 'very', 'like', 'while', 'because', 'although', 'unless', 'whether', 'though', 'are', 'was', 'were', 'has', 'had', 'now', 'yes', 'one', 'every', 'once', 'there']) {
    assert.ok(isClosedClass(w), w);
  }
  for (const w of ['will', 'may', 'vale', 'hollow']) assert.equal(isClosedClass(w), false, w);
});

test('every place a name stands, and texts that count as a sentence opening', () => {
  const spans = spansIn('Harrow, Harrow. The Harrow Watch; Mara Vell and Mara.', NAMES);
  assert.deepEqual(
    spans.map((s) => [s.from, s.to, s.entryId]),
    [
      [0, 6, 'harrow'],
      [8, 14, 'harrow'],
      [16, 32, 'watch'],
      [34, 43, 'mara'],
      [48, 52, 'mara'],
    ],
  );
  // One underline in a paragraph naming राम once, beside रामायण.
  assert.deepEqual(spansIn('\u0930\u093e\u092e\u093e\u092f\u0923 \u0930\u093e\u092e', NAMES).map((s) => [s.from, s.to, s.entryId]), [[7, 10, 'ram']]);
  assert.deepEqual(spansIn('', NAMES), []);
  assert.deepEqual(spansIn('Harrow', []), []);
  assert.deepEqual(spansIn('Harrow', [{ text: 'Harrow', entry: {}, whole: true }]), []);
  const opens = [
    ['x', 0, true],
    ['Go. x', 4, true],
    ['Go!) x', 5, true],
    ['“Why?” ‘x', 8, true],
    ['a… (x', 4, true],
    ['"(x', 2, true],
    ['said x', 5, false],
    ['said, x', 6, false],
  ];
  for (const [text, at, want] of opens) assert.equal(sentenceOpensAt(text, at), want, text);
});

test('the lower-case rule and the words asked about', () => {
  const names = namesOf(ENTRIES, DETAILS);
  assert.ok(wordsToCheck(names).includes('dirtmelon'));
  assert.ok(wordsToCheck(names).includes('(gate'));
  assert.equal(new Set(wordsToCheck(names)).size, wordsToCheck(names).length);
  const lower = allowLowerCase(names, ORDINARY);
  const flag = (text) => lower.find((n) => n.text === text).lower;
  assert.equal(flag('Dirtmelon'), true);
  assert.equal(flag('Will'), false);
  assert.equal(flag('The Glass Sea'), false);
  assert.notEqual(lower[0], names[0]);
  // Records whose expressions were made before the rule came keep them only
  // where the rule changed nothing.
  const ids = (text, list) => namedIn(text, list).map((m) => m.entry.id);
  assert.deepEqual(ids('Dirtmelon and Will.', names), ['melon', 'will']);
  const again = allowLowerCase(names, ORDINARY);
  assert.deepEqual(ids('a dirtmelon, and will', again), ['melon']);
  assert.deepEqual(ids('a dirtmelon, and will', names), []);
  assert.deepEqual(ids('Dirtmelons, Will.', again), ['melon', 'will']);
  assert.deepEqual(found('the harrow watch'), []);
  assert.deepEqual(namedIn('mara vell', NAMES).map((m) => m.entry.id), ['mara']);
});

test('entryNamed finds one entry by its whole words, case aside', () => {
  const names = namesOf([...ENTRIES, entry('rook-1', 'character', 'Rook'), entry('rook-2', 'item', 'Rook')], DETAILS);
  const cases = [
    ['dirt-melon', 'melon'],
    [' MARA  VELL ', 'mara'],
    ['mara', null],
    ['Vell', null],
    ['Rook', null],
    ['  ', null],
    ['the glass girl', 'ilsa'],
  ];
  for (const [quote, want] of cases) assert.equal(entryNamed(quote, names)?.id ?? null, want, quote);
});

test('where one entry is named in a book', () => {
  const book = {
    chapters: [
      { id: 'c1', scenes: [{ paragraphs: [{ id: 'p1', text: 'Harrow burned.' }, { id: 'p2', text: '' }] }] },
      { id: 'c2', scenes: [{ paragraphs: [{ id: 'p3', text: 'Nobody.' }] }, { paragraphs: [{ id: 'p4', text: 'to Harrow' }] }] },
      { id: 'c3', scenes: [{ paragraphs: [{ id: 'p5', text: 'The Harrow Watch' }] }] },
    ],
  };
  const names = NAMES.filter((n) => n.entry.id === 'harrow');
  const where = whereNamed(book, names);
  assert.deepEqual([...where.chapters], ['c1', 'c2', 'c3']);
  assert.deepEqual([...where.paragraphs], ['p1', 'p4', 'p5']);
  assert.deepEqual(whereNamed(book, []).paragraphs.size, 0);
});

test('a big world: a paragraph is matched only against the names it may hold, finding what every name scanned finds, underlines included', () => {
  const SYL = 'ka el mor va dri sen tho ra lin gar ost wyn bel cor na ith ul pe zar the and ove'.split(' ');
  let seed = 11;
  const rand = (n) => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n;
  const made = new Set();
  const word = () => {
    for (;;) {
      let w = '';
      for (let i = 0, n = 2 + rand(3); i < n; i++) w += SYL[rand(SYL.length)];
      w = w[0].toUpperCase() + w.slice(1);
      if (!made.has(w)) return made.add(w) && w;
    }
  };
  const entries = Array.from({ length: 1500 }, (_, i) =>
    entry(`e${i}`, 'character', rand(3) ? word() : `${word()} ${word()}`, { aliases: rand(2) ? [`the ${word()} ${word()}`] : [] }),
  );
  const names = allowLowerCase(namesOf(entries, []), new Set(['the']));
  const ids = (found) => [...new Set(found.map((m) => m.entry?.id ?? m.entryId))].sort();
  // Every name scanned: all whose letters the text holds, in their order.
  const everyName = (text) => {
    const letters = fold(text.toLowerCase());
    return spansIn(text, names.filter((n) => letters.includes(fold(n.text).toLowerCase())));
  };
  for (let p = 0; p < 60; p++) {
    const words = [];
    for (let i = 0; i < 80; i++) {
      const e = entries[rand(entries.length)];
      const name = rand(8) ? 'the' : [e.name, ...e.aliases][rand(1 + e.aliases.length)];
      // Some written with a hyphen or a line break where a space stands, some in lower case.
      words.push(rand(4) ? name : rand(2) ? name.replace(' ', '-') : name.toLowerCase());
    }
    const text = `${words.join(' ')}.`;
    assert.deepEqual(spansIn(text, names), everyName(text), text);
    assert.deepEqual(ids(namedIn(text, names)), ids(spansIn(text, names)), text);
    // In steps of a few names each, for the index's idle slices: the same answer, after pauses.
    const steps = namedInSteps(text, names, 4);
    let pauses = 0;
    let step = steps.next();
    for (; !step.done; step = steps.next()) pauses += 1;
    assert.deepEqual(step.value, namedIn(text, names));
    assert.ok(pauses >= 5, `${pauses} pauses`);
  }
});

test('names a writer meets: words of the language never name alone, and either apostrophe names alike', () => {
  const world = [
    entry('marches', 'location', 'The Yonder Marches'),
    entry('yon', 'location', 'Yon Tarn'),
    entry('albeit', 'concept', 'Albeit Clause'),
    entry('incl', 'faction', 'Including Guild'),
    entry('anyway', 'location', 'Anyway Inn'),
    entry('anyhow', 'location', 'Anyhow Cross'),
    entry('zero', 'item', 'Zero Bell'),
    entry('twelfth', 'event', 'Twelfth Night Fair'),
    entry('hundredth', 'event', 'Hundredth Dawn'),
    entry('reach', 'location', "Kael's Reach"),
    entry('moor', 'location', 'Dunn\u2019s Moor'),
  ];
  const names = namesOf(world, []);
  const cases = [
    ['Yonder lies the road.', []],
    ['Yon hill, albeit small.', []],
    ['Including the rest. Anyway, anyhow. Zero. Eleventh. Twelfth. Hundredth.', []],
    ['The Yonder Marches burned.', [['marches', 0, 'The Yonder Marches']]],
    ['They rode to the Marches.', [['marches', 17, 'Marches']]],
    ['To Kael\u2019s Reach we rode.', [['reach', 3, 'Kael\u2019s Reach']]],
    ["To Kael's Reach we rode.", [['reach', 3, "Kael's Reach"]]],
    ["Up on Dunn's Moor.", [['moor', 6, "Dunn's Moor"]]],
    ['Kael\u2019s men and Dunn\u2019s dogs.', [['reach', 0, 'Kael\u2019s'], ['moor', 15, 'Dunn\u2019s']]],
  ];
  for (const [text, want] of cases) assert.deepEqual(namedIn(text, names).map((m) => [m.entry.id, m.at, m.text]), want, text);
  assert.deepEqual(spansIn('Kael\u2019s Reach', names).map((s) => [s.from, s.to, s.entryId]), [[0, 12, 'reach']]);
  for (const w of ['yon', 'yonder', 'albeit', 'including', 'anyway', 'anyhow', 'zero', 'eleventh', 'twelfth', 'twentieth', 'hundredth', 'thousandth', 'don\u2019t']) assert.ok(isClosedClass(w), w);
  // Add to lore finds the entry whichever apostrophe the writer's words hold.
  assert.equal(entryNamed('Kael\u2019s Reach', names)?.id, 'reach');
  assert.equal(entryNamed("dunn's moor", names)?.id, 'moor');
});

test('the names index: names that open alike, overlap, run past its head, or start with no letter', () => {
  const world = [
    entry('tw', 'location', 'Tharnwood'),
    entry('twk', 'location', 'Tharnwood Keep'),
    entry('gg', 'character', 'Gwen', { aliases: ['the Glass Gate'] }),
    entry('gw', 'location', 'the Glass Gardens'),
    entry('dm', 'flora', 'Dirt Melon'),
    entry('tis', 'location', "'Tis Hollow"),
    entry('gate7', 'location', '7th Gate'),
    entry('elise', 'character', '\u00c9lise'),
    entry('x', 'item', 'X'),
  ];
  const names = allowLowerCase(namesOf(world, []), new Set(['the', 'glass', 'gate', 'gardens', 'dirt', 'melon', 'tis', 'hollow', 'keep']));
  const cases = [
    ['Tharnwood Keep stood over Tharnwood.', [['twk', 0, 'Tharnwood Keep'], ['tw', 26, 'Tharnwood']]],
    // Mid-sentence a plural needs lower case; an invented name is found in lower case anywhere.
    ['Tharnwood-Keep, tharnwoodkeep and Tharnwoods.', [['twk', 0, 'Tharnwood-Keep']]],
    ['The Glass Gate shut; the Glass Gardens bloomed.', [['gg', 0, 'The Glass Gate'], ['gw', 21, 'the Glass Gardens']]],
    ['the Glass Garden', []],
    ['A DirtMelon, a Dirt-Melon, a Dirt\nMelon.', [['dm', 2, 'DirtMelon']]],
    ["By 'Tis Hollow and the 7th Gate, X marked it.", [['tis', 3, "'Tis Hollow"], ['gate7', 23, '7th Gate'], ['x', 33, 'X']]],
    ['\u00c9lise came. \u00c9LISE did not. \u00e9lise neither.', [['elise', 0, '\u00c9lise']]],
  ];
  for (const [text, want] of cases) assert.deepEqual(namedIn(text, names).map((m) => [m.entry.id, m.at, m.text]), want, text);
  assert.deepEqual(
    spansIn('A DirtMelon, a Dirt-Melon, a Dirt\nMelon, Tharnwood Keep.', names).map((s) => [s.from, s.to, s.entryId]),
    [[2, 11, 'dm'], [15, 25, 'dm'], [29, 39, 'dm'], [41, 55, 'twk']],
  );
  const spans = (text) => spansIn(text, names).map((s) => [s.from, s.to, s.entryId]);
  assert.deepEqual(spans('Tharnwood-Keep, tharnwoodkeep and Tharnwoods.'), [[0, 14, 'twk'], [16, 29, 'twk']]);
  assert.deepEqual(spans('\u00c9lise came. \u00c9LISE did not. \u00e9lise neither.'), [[0, 5, 'elise'], [27, 32, 'elise']]);
});
