// Anchoring reading marks, following them through splits and joins, and what
// carrying a mark out does to the words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PROOF,
  CONTEXT,
  anchor,
  carry,
  place,
  contextOf,
  splitFor,
  editFor,
  whyNot,
  describe,
  kindOf,
} from '../../core/model/proof.js';
import { book, chapter, scene, paragraph } from '../../core/model/book.js';
import { LIKE, nthOf } from './like-words.js';
import { throughSession, standing } from './mark-edits.js';

// A mark on the nth occurrence of `quote` in `text`, with its surroundings.
function markAt(text, quote, { nth = 0, kind = 'note', ...rest } = {}) {
  const from = nthOf(text, quote, nth);
  const to = from + quote.length;
  return { id: 'm', paragraphId: 'p1', kind, from, to, quote, ...contextOf(text, from, to), ...rest };
}

const applyEdit = (text, e) => text.slice(0, e.from) + e.insert + text.slice(e.to);

test('the proofreading kinds come in their order, and unknown kinds draw as notes', () => {
  assert.deepEqual(Object.keys(PROOF), ['note', 'strike', 'insert', 'replace', 'transpose', 'closeup', 'caps', 'lower', 'para']);
  assert.equal(CONTEXT, 24);
  assert.deepEqual(
    ['caps', 'bogus', undefined, 'toString'].map(kindOf),
    ['caps', 'note', 'note', 'note'],
  );
});

test('anchor: whole, exact, moved and lost', () => {
  const was = 'the cat saw the dog near the barn by the gate';
  const second = markAt(was, 'the', { nth: 1 }); // "saw the dog"
  const third = markAt(was, 'the', { nth: 2 }); // "near the barn"
  const point = { paragraphId: 'p1', from: 4, to: 4, quote: '', before: 'the ', after: 'cat saw' };
  const cases = [
    ['a whole-paragraph mark covers any text', { from: null, to: null }, 'anything at all', [0, 15, 'whole']],
    ['a mark without offsets is whole', {}, 'abc', [0, 3, 'whole']],
    ['one of four "the" still at its offsets', second, was, [12, 15, 'exact']],
    ['an edit earlier in the sentence: found by its surroundings', third, `Oh, ${was}`, [29, 32, 'moved']],
    // Its before reached the paragraph's start, which stands no more: like
    // words anywhere could have that before.
    ['an edit before the paragraph its before began with: words changed', second, `Oh, ${was}`, [12, 15, 'lost']],
    ['context gone and the quote not unique', second, 'xx the the the', [12, 14, 'lost']],
    [
      'overlapping occurrences count as two',
      { from: 5, to: 7, quote: 'aa', before: '', after: '' },
      'aaa',
      [3, 3, 'lost'],
    ],
    ['offsets past the text are clamped before comparing', { from: 40, to: 99, quote: 'dog' }, 'a dog', [2, 5, 'moved']],
    ['to before from is the empty stretch at from', { from: 4, to: 2, quote: 'cat' }, 'the cat', [4, 7, 'moved']],
    ['a point whose surroundings still hold it', point, 'the cat saw', [4, 4, 'exact']],
    ['a point after text typed in front of it', point, 'Yes, the cat saw', [9, 9, 'moved']],
    // One side alone cannot tell the point from another with like words beside.
    ['a point with its after alone standing', point, 'one cat saw', [4, 4, 'lost']],
    ['a point whose surroundings are gone', point, 'nothing like it', [4, 4, 'lost']],
    ['a point without surroundings stays at its clamped offset', { from: 50, to: 50, quote: '' }, 'short', [5, 5, 'exact']],
  ];
  for (const [name, mark, text, [from, to, state, kept]] of cases) {
    assert.deepEqual(anchor(mark, text), { from, to, state, ...(kept ? { kept } : {}) }, name);
  }
});

test('anchor in a sentence said twice: where it stood while its words are there, else where its surroundings fit best, else lost', () => {
  const twice = 'The long boats went across the water and the gulls cried. The boats went across the water and the gulls cried.';
  const and = markAt(twice, 'and');
  const water = markAt(twice, 'water');
  const point = { ...markAt(twice, 'the gulls'), to: twice.indexOf('the gulls'), quote: '' };
  Object.assign(point, contextOf(twice, point.from, point.from));
  const shifted = twice.replace('long ', '');
  const cases = [
    ['its neighbour set in capitals: still where it stood', and, twice.replace('water', 'WATER'), [and.from, and.to, 'exact']],
    ['its own words set in capitals: words changed, never drawn on other letters', water, twice.replace('water', 'WATER'), [water.from, water.to, 'lost', true]],
    ['a point beside a word set in capitals keeps its place', point, twice.replace('water', 'WATER'), [point.from, point.from, 'exact']],
    // Written by hand, so nothing carried the offsets: only the first sentence
    // has both sides whole; the second's after stops at the paragraph's end,
    // which counts only where a split took a lower half away.
    ['a word before it taken out by hand, the sentence said again at the end: the fit on both sides', and, shifted.replace('water', 'WATER'), [and.from - 5, and.to - 5, 'moved']],
    ['a word before it taken out by hand: the fit on both sides, never the one on a side', and, `${shifted.replace('water', 'WATER')} Then night.`, [and.from - 5, and.to - 5, 'moved']],
    ['its words rewritten where they stood: lost, not the same words farther on', and, twice.replace('water and', 'water while'), [and.from, and.to, 'lost']],
    ['a point whose place moved: the best fit', point, `Oh, ${twice}`, [point.from + 4, point.from + 4, 'moved']],
    [
      'two fits as near as each other are a guess: lost',
      { from: 4, to: 6, quote: 'ab', before: 'x', after: 'y' },
      'xab---xab',
      [4, 6, 'lost'],
    ],
    [
      'two fits alike, one nearer where it stood, are a guess too: lost',
      { from: 2, to: 4, quote: 'ab', before: 'x', after: 'y' },
      'xab-----xab',
      [2, 4, 'lost'],
    ],
  ];
  for (const [name, mark, text, [from, to, state, kept]] of cases) {
    assert.deepEqual(anchor(mark, text), { from, to, state, ...(kept ? { kept } : {}) }, name);
  }
});

test('a place measured on other words is words changed, never the nearest same words', () => {
  // The middle sentence taken out and its words back again: a mark on the
  // last "grey", measured on the words without the middle sentence. Neither
  // side stands whole beside the words there, so it is not found, and the
  // like words at its offsets do not take it either.
  const full = 'Then the grey boats came in. She waited on the pier, and waited, and waited. Then the grey boats came in.';
  const cut = 'Then the grey boats came in. Then the grey boats came in.';
  const last = (text, words) => ({ ...markAt(text, words, { nth: 1 }) });
  const rows = [
    ['measured without the middle sentence, read with it', last(cut, 'grey'), full],
    ['measured with the middle sentence, read without it', last(full, 'grey'), cut],
    ['a point before the last "boats", measured without the middle sentence', { ...last(cut, 'boats'), quote: '', to: cut.lastIndexOf('boats') }, full],
  ];
  for (const [name, mark, text] of rows) {
    const m = mark.quote === '' ? { ...mark, ...contextOf(cut, mark.from, mark.from) } : mark;
    assert.equal(anchor(m, text).state, 'lost', name);
  }
});


test('a mark carried by the session through edits beside it keeps to its words; one whose words were rewritten is words changed', () => {
  const { GATE, DUSK, PIER, SEA, DAWN } = LIKE;
  const typo = 'Then teh grey boats came in at dusk.';
  // [name, text marked, words marked and which of them, the texts typed one
  // after another, where they are now (words, which) or null when changed]
  const rows = [
    ['words typed before a like word, as long as the two lie apart', GATE, ['red', 1], [GATE.replace('the red door', 'through the fog, the red door')], ['red', 1]],
    ['the same, a mark on the first: words typed before the second', GATE, ['red', 0], [GATE.replace('the red gate', 'through the fog, the red gate')], ['red', 0]],
    ['words typed right before it', DUSK, ['grey', 0], [DUSK.replace('the grey', 'the old grey')], ['grey', 0]],
    ['words typed right after it', DUSK, ['grey', 0], [DUSK.replace('grey boats', 'grey old boats')], ['grey', 0]],
    ['words typed on both sides of it', DUSK, ['grey', 0], [DUSK.replace('the grey', 'the old grey'), DUSK.replace('the grey boats', 'the old grey and battered boats')], ['grey', 0]],
    ['words typed far before it', DUSK, ['grey', 0], [`The rain had stopped by then. ${DUSK}`], ['grey', 0]],
    ['a typo mended beside it', typo, ['grey', 0], [DUSK], ['grey', 0]],
    ['both sides reworded, one after the other', DUSK, ['grey', 0], ['So the grey boats came in at dusk.', 'So the grey ships came in at dusk.'], ['grey', 0]],
    ['a sentence with a like word added in front', DUSK, ['grey', 0], [`The grey sky darkened. ${DUSK}`], ['grey', 1]],
    ['words before it taken out, its offsets now on the next like word', SEA, ['grey', 0], [SEA.replace('Far away, ', '')], ['grey', 0]],
    ['its own words rewritten', DUSK, ['grey', 0], [DUSK.replace('grey', 'blue')], null],
    ['its own words rewritten, a like word before it', GATE, ['red', 1], [GATE.replace('red gate', 'blue gate')], null],
    ['its own words rewritten, a like word after it', GATE, ['red', 0], [GATE.replace('red door', 'blue door')], null],
    ['its sentence cut out, a like word left in another', PIER, ['grey', 1], [PIER.replace(' At dusk the grey gulls came home.', '')], null],
    ['its words and more replaced by an Apply beside it, a like word after', DAWN, ['grey', 0], [DAWN.replace('long grey', 'old')], null],
    ['the same with both its neighbours replaced too', DAWN, ['grey', 0], [DAWN.replace('long grey boats', 'ships')], null],
    ['its words taken out and typed back: found again where they stand whole', DUSK, ['grey', 0], [DUSK.replace('grey ', ''), DUSK], ['grey', 0]],
  ];
  for (const [name, was, [words, nth], steps, where] of rows) {
    const from = nthOf(was, words, nth);
    const got = throughSession(was, from, from + words.length, steps);
    const now = steps[steps.length - 1];
    const want = where ? [where[0], nthOf(now, ...where)] : null;
    assert.deepEqual(standing(got.mark, got.textOf)?.slice(0, 2) ?? null, want, name);
    assert.deepEqual(standing(got.link, got.textOf)?.slice(0, 2) ?? null, want, `${name}: the world link`);
  }
});

test('carry moves a mark through another mark carried out, unless that edit reaches into its words', () => {
  const text = 'The long boats went across the water and the gulls cried.';
  const marks = {
    long: markAt(text, 'long'),
    water: markAt(text, 'water'),
    and: markAt(text, 'and'),
    point: { ...markAt(text, 'the gulls'), to: text.indexOf('the gulls'), quote: '' },
  };
  marks.point = { ...marks.point, ...contextOf(text, marks.point.from, marks.point.from) };
  const struck = editFor(text, { ...marks.long, kind: 'strike' }); // " long"
  const capitals = editFor(text, { ...marks.water, kind: 'caps' });
  const inserted = editFor(text, { ...marks.point, kind: 'insert', text: 'grey' }); // at the point
  const cases = [
    ['after words taken out before it: shifted, its surroundings as they are now', 'and', struck, 'and'],
    ['before the edit: where it was', 'long', capitals, 'long'],
    ['beside words set in capitals: the same offsets, the capitals in its surroundings', 'and', capitals, 'and'],
    ['the edit over its own words: not carried', 'water', capitals, null],
    ['a point where words go in stays before them', 'point', inserted, ''],
    ['a point after words taken out', 'point', struck, ''],
  ];
  for (const [name, which, edit, words] of cases) {
    const got = carry(marks[which], text, edit);
    if (words === null) {
      assert.equal(got, null, name);
      continue;
    }
    const now = applyEdit(text, edit);
    assert.deepEqual(got, { from: got.from, to: got.from + words.length, ...contextOf(now, got.from, got.to) }, name);
    assert.equal(now.slice(got.from, got.to), words, name);
    assert.deepEqual(anchor({ ...marks[which], ...got }, now), { from: got.from, to: got.to, state: 'exact' }, name);
    if (which === 'point') assert.equal(now.slice(got.from).startsWith(edit === inserted ? 'grey ' : 'the gulls'), true, name);
  }
  assert.equal(carry({ from: null, to: null }, text, struck), null, 'a whole-paragraph mark has nothing to carry');
});

test('contextOf keeps up to 24 code units either side, cut at the ends', () => {
  const text = 'x'.repeat(30) + 'HERE' + 'y'.repeat(30);
  assert.deepEqual(contextOf(text, 30, 34), { before: 'x'.repeat(24), after: 'y'.repeat(24) });
  assert.deepEqual(contextOf('ab cd', 1, 3), { before: 'a', after: 'cd' });
  // An emoji astride the 24th unit is left out whole, never halved.
  const emoji = '\u{1F600}';
  const around = `${emoji}${'x'.repeat(23)}HERE${'y'.repeat(23)}${emoji}`;
  assert.deepEqual(contextOf(around, 25, 29), { before: 'x'.repeat(23), after: 'y'.repeat(23) });
  assert.deepEqual(contextOf(`${emoji}${'x'.repeat(22)}HERE`, 24, 28).before, `${emoji}${'x'.repeat(22)}`);
});

// One chapter, one scene, the given paragraphs [id, text, parents].
function bookOf(rows) {
  const ps = rows.map(([id, text, parents = []]) => paragraph(id, text, { parents }));
  return book('b', 'B', [chapter('c', '', [scene('s', ps)])]);
}

test('place follows a mark through splits and joins by parents, never by content alone', () => {
  const original = 'Alpha beta. Gamma delta. Epsilon.';
  const onDelta = markAt(original, 'delta', { paragraphId: 'p1' });
  const whole = { paragraphId: 'p1', from: null, to: null, quote: '' };
  const joinedUpper = markAt('One two.', 'two', { paragraphId: 'p1' });
  const joinedLower = markAt('Three four.', 'four', { paragraphId: 'p2' });
  const split = { p2: ['p1'] };
  const joined = { p3: ['p1', 'p2'] };
  const joinedThenSplit = { p3: ['p1', 'p2'], p4: ['p3'] };
  const { PIER } = LIKE;
  const cases = [
    ['unmoved: its own paragraph', onDelta, [['p1', original]], {}, ['p1', 18, 23, 'exact', false]],
    [
      'split before the marked words: found in the child',
      onDelta,
      [['p1', 'Alpha beta. '], ['p2', 'Gamma delta. Epsilon.', ['p1']]],
      split,
      ['p2', 6, 11, 'moved', true],
    ],
    [
      'a whole-paragraph mark stays on the top half, which kept the id',
      whole,
      [['p1', 'Alpha beta. '], ['p2', 'Gamma delta.', ['p1']]],
      split,
      ['p1', 0, 12, 'whole', false],
    ],
    [
      'a join: a mark on the upper paragraph is found in the joined one',
      joinedUpper,
      [['p3', 'One two.Three four.', ['p1', 'p2']]],
      joined,
      ['p3', 4, 7, 'moved', true],
    ],
    [
      'a join: a mark on the lower paragraph too',
      joinedLower,
      [['p3', 'One two.Three four.', ['p1', 'p2']]],
      joined,
      ['p3', 14, 18, 'moved', true],
    ],
    [
      'a whole-paragraph mark after a join stays whole, followed',
      whole,
      [['p3', 'One two.Three four.', ['p1', 'p2']]],
      joined,
      ['p3', 0, 19, 'whole', true],
    ],
    [
      'the words in two descendants (a join then a split): the one its surroundings fit, not a like word',
      markAt('the end', 'the', { paragraphId: 'p1' }),
      [['p3', 'the end', ['p1', 'p2']], ['p4', 'and the start', ['p3']]],
      joinedThenSplit,
      ['p3', 0, 3, 'moved', true],
    ],
    [
      'the words in two descendants that fit alike: lost',
      markAt('the end', 'the', { paragraphId: 'p1' }),
      [['p3', 'the end', ['p1', 'p2']], ['p4', 'the end', ['p3']]],
      joinedThenSplit,
      ['p1', 0, 0, 'lost', false],
    ],
    [
      'split before the marked words, a like word left in the upper half: found in the lower',
      markAt(PIER, 'grey', { nth: 1, paragraphId: 'p1' }),
      [['p1', 'Then the grey boats came in. She waited on the pier. '], ['p2', 'At dusk the grey gulls came home.', ['p1']]],
      split,
      ['p2', 12, 16, 'moved', true],
    ],
    [
      'split after the marked words, a like word in the lower half: still its own',
      markAt(PIER, 'grey', { paragraphId: 'p1' }),
      [['p1', 'Then the grey boats came in. '], ['p2', 'She waited on the pier. At dusk the grey gulls came home.', ['p1']]],
      split,
      ['p1', 9, 13, 'moved', false],
    ],
    [
      'a join, the mark on the lower paragraph: its words, not the like word above',
      markAt(LIKE.GULLS, 'grey', { paragraphId: 'p2' }),
      [['p3', `${LIKE.BOATS} ${LIKE.GULLS}`, ['p1', 'p2']]],
      joined,
      ['p3', 38, 42, 'moved', true],
    ],
    [
      'the same words in an unrelated paragraph: lost, content never decides',
      onDelta,
      [['p9', 'Gamma delta.']],
      {},
      ['p1', 0, 0, 'lost', false],
    ],
    [
      'its own paragraph rewritten and no descendant: its own lost anchor',
      onDelta,
      [['p1', 'Something else entirely.']],
      {},
      ['p1', 18, 23, 'lost', false],
    ],
  ];
  for (const [name, mark, rows, parents, [paragraphId, from, to, state, followed]] of cases) {
    const got = place(mark, { book: bookOf(rows), parentsOf: (id) => parents[id] ?? [] });
    assert.deepEqual(got, { paragraphId, from, to, state, followed }, name);
  }
});

test('place ends on a cycle of parents', () => {
  const mark = markAt('find me', 'me', { paragraphId: 'gone' });
  const parents = { a: ['b'], b: ['a'] };
  const got = place(mark, { book: bookOf([['a', 'x'], ['b', 'y me']]), parentsOf: (id) => parents[id] ?? [] });
  assert.equal(got.state, 'lost');
});

test('editFor and whyNot carry out a mark, or say why not', () => {
  const cases = [
    // [name, text, quote, kind, extra, result text or null, whyNot]
    ['strike takes the space before', 'the cat sat', 'cat', 'strike', {}, 'the sat', null],
    ['strike at the start takes the space after', 'cat sat', 'cat', 'strike', {}, 'sat', null],
    ['strike with no space either side', 'a,cat,b', 'cat', 'strike', {}, 'a,,b', null],
    ['strike the first space of a doubled one', 'the  cat sat on the mat', ' ', 'strike', {}, 'the cat sat on the mat', null],
    ['strike the second space of a doubled one', 'the  cat sat on the mat', ' ', 'strike', { nth: 1 }, 'the cat sat on the mat', null],
    ['strike a doubled space whole', 'the  cat sat', '  ', 'strike', {}, 'thecat sat', null],
    ['strike in words written without spaces', '東京の朝はとても静か', 'とても', 'strike', {}, '東京の朝は静か', null],
    ['transpose keeps the trailing space at the end', 'window the door', 'window the ', 'transpose', {}, 'the window door', null],
    ['transpose of three words is refused', 'one two three', 'one two three', 'transpose', {}, null, 'Select both words to swap.'],
    ['closeup', 'the cup board', 'cup board', 'closeup', {}, 'the cupboard', null],
    ['closeup with no space', 'the cupboard', 'cupboard', 'closeup', {}, null, 'No space to close up.'],
    ['caps', 'say hello', 'hello', 'caps', {}, 'say HELLO', null],
    ['caps over ß grows the stretch', 'Stra\u00dfe', '\u00df', 'caps', {}, 'StraSSe', null],
    ['caps already capitals', 'say HELLO', 'HELLO', 'caps', {}, null, 'Already capitals.'],
    ['lower', 'SAY so', 'SAY', 'lower', {}, 'say so', null],
    ['lower already lowercase', 'say so', 'say', 'lower', {}, null, 'Already lowercase.'],
    ['replace', 'the cat sat', 'cat', 'replace', { text: 'dog' }, 'the dog sat', null],
    ['replace by words with a space at each edge', 'the long grey boats came', 'long', 'replace', { text: ' big ' }, 'the big grey boats came', null],
    ['replace by words with spaces at the end, at the paragraph end', 'the boats were long', 'long', 'replace', { text: 'big \u00a0' }, 'the boats were big', null],
    ['replace by words with a space at the start, at the paragraph start', 'Long boats came', 'Long', 'replace', { text: ' Big' }, 'Big boats came', null],
    ['replace a space by a spaced dash keeps its spaces', 'cup board', ' ', 'replace', { text: ' – ' }, 'cup – board', null],
    ['replace in words written without spaces by words with spaces at their edges', '東京の朝はとても静か', 'とても', 'replace', { text: ' 非常に ' }, '東京の朝は非常に静か', null],
    ['replace with nothing typed', 'the cat sat', 'cat', 'replace', { text: '' }, null, 'Type words first.'],
    ['replace by the same words changes nothing', 'the cat sat', 'cat', 'replace', { text: 'cat' }, null, 'Cannot mark this.'],
    ['a note is never refused and never applied', 'the cat sat', 'cat', 'note', {}, null, null],
    ['an unknown kind', 'the cat sat', 'cat', 'smudge', {}, null, 'Not a mark.'],
  ];
  for (const [name, text, quote, kind, extra, want, why] of cases) {
    const mark = markAt(text, quote, { kind, ...extra });
    const edit = editFor(text, mark);
    assert.equal(edit ? applyEdit(text, edit) : null, want, name);
    assert.equal(whyNot(text, mark), why, `${name}: whyNot`);
  }

  const insert = { kind: 'insert', from: 4, to: 4, quote: '', before: 'the ', after: 'cat', text: 'black ' };
  assert.equal(applyEdit('the cat', editFor('the cat', insert)), 'the black cat');

  // Typed words come trimmed: where they meet a word they are spaced from it,
  // never doubled against a space and never before a stop.
  const inserts = [
    // [text, offset, words, result]
    ['the young surveyor', 4, 'old', 'the old young surveyor'],
    ['the young surveyor', 3, 'old', 'the old young surveyor'],
    ['the rows.', 8, 'slowly', 'the rows slowly.'],
    ['the rows, then', 8, 'slowly', 'the rows slowly, then'],
    // After a stop or a comma, as after a word.
    ['the boats came in.', 18, 'Then rain.', 'the boats came in. Then rain.'],
    ['the boats, and', 10, 'too', 'the boats, too and'],
    ['she said “no”', 13, 'quietly', 'she said “no” quietly'],
    ['it was (late) then', 13, '(very)', 'it was (late) (very) then'],
    ['Voss stayed', 4, ',', 'Voss, stayed'],
    ['Voss stayed', 0, 'Mara', 'Mara Voss stayed'],
    ['Voss stayed', 11, 'on', 'Voss stayed on'],
    ['she said (it was late)', 10, 'not', 'she said (not it was late)'],
    ['it was late', 6, '(really)', 'it was (really) late'],
    ['a\u00a0b', 1, 'x', 'a x\u00a0b'],
    ['Elodie sang', 1, '\u0301', 'E\u0301lodie sang'],
    ['the \u{1d49c} sign', 6, 'b', 'the \u{1d49c} b sign'],
    // Scripts written without spaces join with none, after their own stops too.
    ['まだ眠っていた', 2, 'ぐっすり', 'まだぐっすり眠っていた'],
    ['東京の朝は静かだった。', 5, 'とても', '東京の朝はとても静かだった。'],
    ['静かだった。', 6, '雨が降った。', '静かだった。雨が降った。'],
    ['「静かだ」と言った', 5, 'ぽつりと', '「静かだ」ぽつりとと言った'],
    ['私はiPhoneを使う', 2, '新しい', '私は新しいiPhoneを使う'],
    ['私はiPhoneを使う', 8, 'Pro', '私はiPhone Proを使う'],
    ['北京很大。', 3, '非常', '北京很非常大。'],
    ['ติดกันโดย', 6, 'มัก', 'ติดกันมักโดย'],
    ['กินข้าว แล้วนอน', 8, 'มัก', 'กินข้าว มักแล้วนอน'],
    ['ສະບາຍດີ', 5, 'ຫຼາຍ', 'ສະບາຍຫຼາຍດີ'],
    ['ខ្ញុំទៅផ្សារ', 5, 'មិន', 'ខ្ញុំមិនទៅផ្សារ'],
    ['မင်္ဂလာပါ', 7, 'ခင်ဗျာ', 'မင်္ဂလာခင်ဗျာပါ'],
    // Where the text around uses spaces, words of those scripts are spaced.
    ['He said hello', 7, 'こんにちは', 'He said こんにちは hello'],
    ['he saw 東京 today', 10, 'Tokyo', 'he saw 東京 Tokyo today'],
    // An opening quote or bracket standing apart from the words before it
    // stays apart from the words put in front of it; one glued to a word stays glued.
    ['he said “the boats”', 8, 'only', 'he said only “the boats”'],
    ['they saw (at last)', 9, 'them', 'they saw them (at last)'],
    ['“Go,” she said', 0, 'Then', 'Then “Go,” she said'],
    ['she made a call(x) then', 15, 'back', 'she made a call back(x) then'],
    ['彼は「静かだ」と言った', 2, 'そっと', '彼はそっと「静かだ」と言った'],
    // Inside a number figures join; a comma in a list of them is still spaced.
    ['a walk of 3.5 km', 12, '2', 'a walk of 3.25 km'],
    ['a walk of 3.5 km', 11, '2', 'a walk of 32.5 km'],
    ['paid 1,50 pence', 7, '2', 'paid 1,250 pence'],
    ['paid 1250 pence', 6, ',', 'paid 1,250 pence'],
    ['counted 3, then 5', 10, '4', 'counted 3, 4 then 5'],
    // A space typed at an edge stands only where the text beside has none.
    ['the cat', 4, ' black ', 'the black cat'],
    ['the cat', 3, ' black ', 'the black cat'],
    ['the cat', 7, ' sat ', 'the cat sat'],
    ['東京の朝は静か', 5, ' とても ', '東京の朝はとても静か'],
  ];
  for (const [text, at, words, want] of inserts) {
    const mark = { kind: 'insert', from: at, to: at, quote: '', ...contextOf(text, at, at), text: words };
    assert.equal(applyEdit(text, editFor(text, mark)), want, `insert "${words}" at ${at} of "${text}"`);
  }

  const blank = markAt('the cat sat', 'cat', { kind: 'replace', text: ' \u00a0 ' });
  assert.equal(whyNot('the cat sat', blank), 'Type words first.', 'white space alone is nothing typed');

  const strike = markAt('the cat sat', 'cat', { kind: 'strike' });
  assert.equal(whyNot('all rewritten now', strike), 'Words changed since marked.');
  assert.equal(editFor('all rewritten now', strike), null);
  assert.equal(whyNot('the cat sat', { kind: 'strike', from: null, to: null }), 'Select words first.');

  // Over nothing there is nothing to take out: never the space beside the spot.
  const empty = (text, at) => ({ kind: 'strike', from: at, to: at, quote: '', ...contextOf(text, at, at) });
  for (const [text, at] of [['the cat sat', 4], ['the cat sat', 3], ['cat', 0]]) {
    assert.equal(editFor(text, empty(text, at)), null, `${text} at ${at}`);
    assert.equal(whyNot(text, empty(text, at)), 'Select words first.', `${text} at ${at}`);
  }
});

test('Take out and Replace over words carrying a space at an edge leave one space where the words meet', () => {
  // [text, the stretch marked (its first occurrence), the words after Take out, after Replace by "pen"]
  const cases = [
    ['with ink on his', 'ink ', 'with on his', 'with pen on his'],
    ['typed on cream paper', ' cream', 'typed on paper', 'typed on pen paper'],
    ['with ink on his', ' ink ', 'with on his', 'with pen on his'],
    ['with ink\u00a0on his', 'ink\u00a0', 'with\u00a0on his', 'with pen\u00a0on his'],
    ['Ink on his hands', 'Ink ', 'on his hands', 'pen on his hands'],
    ['on his ink', ' ink', 'on his', 'on his pen'],
    ['with ink, on his', 'ink, ', 'with on his', 'with pen on his'],
    ['with ink, on his', ' ink', 'with, on his', 'with pen, on his'],
    ['with “ink” on his', ' “ink” ', 'with on his', 'with pen on his'],
    ['the rain fell. Ink ran', ' Ink ', 'the rain fell. ran', 'the rain fell. pen ran'],
    ['He wrote שלום עולם on', ' עולם', 'He wrote שלום on', 'He wrote שלום pen on'],
    ['He wrote שלום עולם on', 'שלום ', 'He wrote עולם on', 'He wrote pen עולם on'],
    ['東京 and saw', '東京 ', 'and saw', 'pen and saw'],
    // A space chosen on its own is what the reader meant to take out.
    ['cup board', ' ', 'cupboard', 'cuppenboard'],
  ];
  for (const [text, quote, struck, replaced] of cases) {
    const what = `“${quote}” in “${text}”`;
    const strike = markAt(text, quote, { kind: 'strike' });
    assert.equal(whyNot(text, strike), null, what);
    assert.equal(applyEdit(text, editFor(text, strike)), struck, `Take out ${what}`);
    const replace = markAt(text, quote, { kind: 'replace', text: 'pen' });
    assert.equal(applyEdit(text, editFor(text, replace)), replaced, `Replace ${what}`);
  }
});

test('splitFor breaks only where it divides something, leaving trailing space above', () => {
  const para = (from, before, after) => ({ kind: 'para', from, to: from, quote: '', before, after });
  const cases = [
    ['mid-text, after a space', 'One. Two.', para(5, 'One. ', 'Two.'), { at: 5 }, null],
    ['mid-text, before a space', 'One. Two.', para(4, 'One.', ' Two.'), { at: 5 }, null],
    ['inside a run of spaces', 'One.   Two.', para(5, 'One. ', '  Two.'), { at: 7 }, null],
    ['inside a word', 'OneTwo.', para(3, 'One', 'Two.'), { at: 3 }, null],
    ['at the start', 'One. Two.', para(0, '', 'One. Two.'), null, 'Already a paragraph break here.'],
    ['at the end of a paragraph ending in spaces', 'One.   ', para(7, 'One.   ', ''), null, 'Already a paragraph break here.'],
    ['a whole-paragraph mark', 'One. Two.', { kind: 'para', from: null, to: null }, null, 'No place marked.'],
    ['its surroundings gone', 'Other words', para(5, 'One. ', 'Two.'), null, 'Words changed since marked.'],
    ['not a new-paragraph mark', 'One. Two.', { ...para(5, 'One. ', 'Two.'), kind: 'note' }, null, null],
  ];
  for (const [name, text, mark, at, why] of cases) {
    assert.deepEqual(splitFor(text, mark), at, name);
    assert.equal(whyNot(text, mark), why, `${name}: whyNot`);
  }
  assert.equal(editFor('One. Two.', para(5, 'One. ', 'Two.')), null, 'a break is a split, never a change of text');
});

test('describe says what a mark says', () => {
  const text = 'the cat sat';
  const cases = [
    [markAt(text, 'cat', { kind: 'strike' }), text, 'Take out “cat”'],
    [markAt(text, 'cat', { kind: 'replace', text: 'dog' }), text, '“cat” → “dog”'],
    [{ kind: 'insert', from: 4, to: 4, quote: '', before: 'the ', after: 'cat', text: 'fat ' }, text, 'Insert “fat ”'],
    [markAt(text, 'cat sat', { kind: 'transpose' }), text, 'Swap “cat sat”'],
    [markAt(text, 'cat', { kind: 'caps' }), text, 'Capitals: “cat”'],
    [markAt(text, 'cat', { kind: 'lower' }), text, 'Lowercase: “cat”'],
    [markAt(text, 'cat', { kind: 'closeup' }), text, 'Close up “cat”'],
    [{ kind: 'para', from: 4, to: 4, quote: '', before: 'the ', after: 'cat' }, text, 'New paragraph here'],
    [markAt(text, 'cat', { kind: 'note' }), text, 'Note'],
    [{ kind: 'strike', from: null, to: null }, text, 'Take out'],
    [markAt('the end', 'the', { kind: 'strike' }), 'it all changed', 'Take out: “the” — words changed'],
    [{ kind: 'note', from: 3, to: 3, quote: '', before: 'abc', after: 'def' }, 'zzz', 'Note'],
    [markAt(text, 'cat', { kind: 'mystery' }), text, 'Note'],
  ];
  for (const [mark, t, want] of cases) assert.equal(describe(mark, t), want);
});
