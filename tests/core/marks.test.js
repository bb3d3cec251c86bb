import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  KINDS,
  tidyMarks,
  noMarks,
  sameMarks,
  sliceMarks,
  shiftMarks,
  joinMarks,
  clampMarks,
  runsOf,
  marksToHtml,
  escapeHtml,
} from '../../core/model/marks.js';

const em = (from, to) => ({ from, to, type: 'em' });
const strong = (from, to) => ({ from, to, type: 'strong' });

test('tidyMarks normalises any list', () => {
  const cases = [
    ['null', null, []],
    ['undefined', undefined, []],
    ['touching ranges of one type merge', [em(5, 9), em(9, 12)], [em(5, 12)]],
    ['overlapping ranges of one type merge', [em(4, 10), em(0, 6)], [em(0, 10)]],
    ['a range inside another vanishes into it', [em(0, 10), em(2, 3)], [em(0, 10)]],
    ['different types overlap freely', [strong(2, 6), em(0, 4)], [em(0, 4), strong(2, 6)]],
    ['same start sorts em before strong', [strong(1, 3), em(1, 5)], [em(1, 5), strong(1, 3)]],
    ['unknown type dropped', [{ from: 0, to: 3, type: 'underline' }, em(4, 5)], [em(4, 5)]],
    ['empty range dropped', [em(3, 3)], []],
    ['reversed range dropped', [em(5, 2)], []],
    ['non-number offset dropped', [{ from: '1', to: 4, type: 'em' }, { from: 1, to: NaN, type: 'em' }], []],
    ['offsets truncated, 1.2 to 1.8 becomes empty', [em(1.2, 1.8)], []],
    ['fractions truncated toward zero', [em(1.9, 4.7)], [em(1, 4)]],
    ['negative start clamped to 0', [em(-3, 2)], [em(0, 2)]],
    ['missing entries dropped', [null, undefined, em(0, 1)], [em(0, 1)]],
  ];
  for (const [name, input, want] of cases) assert.deepEqual(tidyMarks(input), want, name);
});

test('tidyMarks makes new ranges and leaves its input alone', () => {
  const input = [em(9, 12), em(5, 9)];
  const out = tidyMarks(input);
  assert.deepEqual(input, [em(9, 12), em(5, 9)]);
  out[0].to = 99;
  assert.equal(input[1].to, 9);
});

test('sameMarks and noMarks', () => {
  assert.equal(sameMarks(null, undefined), true);
  assert.equal(sameMarks(null, []), true);
  assert.equal(sameMarks([em(1, 2)], [em(1, 2)]), true);
  assert.equal(sameMarks([em(1, 2)], [strong(1, 2)]), false);
  assert.equal(sameMarks([em(1, 2)], [em(1, 3)]), false);
  assert.equal(sameMarks([em(1, 2)], []), false);
  assert.equal(noMarks(null), true);
  assert.equal(noMarks([]), true);
  assert.equal(noMarks([em(0, 1)]), false);
});

test('split, shift, join and clamp arithmetic', () => {
  const cases = [
    ['split upper half', () => sliceMarks([em(2, 8)], 0, 5), [em(2, 5)]],
    ['split lower half, to the end', () => sliceMarks([em(2, 8)], 5), [em(0, 3)]],
    ['a range wholly outside the slice goes', () => sliceMarks([em(0, 2), strong(6, 9)], 3, 6), []],
    ['slice of null', () => sliceMarks(null, 0, 3), []],
    ['shift is not tidied', () => shiftMarks([em(0, 2), em(2, 4)], 3), [em(3, 5), em(5, 7)]],
    ['join merges a range across the seam', () => joinMarks([em(6, 10)], 10, [em(0, 3)]), [em(6, 13)]],
    ['join keeps apart ranges that do not meet', () => joinMarks([em(0, 2)], 10, [em(1, 3)]), [em(0, 2), em(11, 13)]],
    ['join with nothing on either side', () => joinMarks(null, 4, [strong(0, 1)]), [strong(4, 5)]],
    ['clamp clips a range at the new end', () => clampMarks([em(2, 9)], 5), [em(2, 5)]],
    ['clamp drops a range wholly past the end', () => clampMarks([em(6, 9), strong(0, 2)], 5), [strong(0, 2)]],
  ];
  for (const [name, run, want] of cases) assert.deepEqual(run(), want, name);
});

test('offsets count UTF-16 code units: a character outside the basic plane counts two', () => {
  const text = 'a\u{1F600}bc'; // "a", a surrogate pair, "b", "c": five code units
  assert.equal(text.length, 5);
  const marks = [em(1, 3)]; // exactly the emoji
  assert.deepEqual(sliceMarks(marks, 0, 3), [em(1, 3)]);
  assert.deepEqual(sliceMarks(marks, 3), []);
  assert.deepEqual(
    runsOf(text, marks).map((r) => [r.text, r.em]),
    [
      ['a', false],
      ['\u{1F600}', true],
      ['bc', false],
    ],
  );
  assert.deepEqual(joinMarks(marks, text.length, [em(0, 1)]), [em(1, 3), em(5, 6)]);
});

test('runsOf cuts text into runs of even emphasis', () => {
  const runs = runsOf('0123456789', [em(2, 5), strong(4, 8)]);
  assert.deepEqual(runs, [
    { text: '01', em: false, strong: false },
    { text: '23', em: true, strong: false },
    { text: '4', em: true, strong: true },
    { text: '567', em: false, strong: true },
    { text: '89', em: false, strong: false },
  ]);
  assert.deepEqual(runsOf('', [em(0, 1)]), []);
  assert.deepEqual(runsOf(null, null), []);
  assert.deepEqual(runsOf('plain', null), [{ text: 'plain', em: false, strong: false }]);
  // A range past the end of the text is cut at the end.
  assert.deepEqual(runsOf('abc', [em(1, 10)]), [
    { text: 'a', em: false, strong: false },
    { text: 'bc', em: true, strong: false },
  ]);
});

test('marksToHtml nests em outside strong and escapes the text', () => {
  assert.equal(
    marksToHtml('a<b>&c d', [em(0, 4), strong(2, 6)]),
    '<em>a&lt;</em><em><strong>b&gt;</strong></em><strong>&amp;c</strong> d',
  );
  assert.equal(marksToHtml('', null), '');
  assert.equal(escapeHtml(null), '');
  assert.equal(escapeHtml('"q" & \'s\' <x>'), '"q" &amp; \'s\' &lt;x&gt;');
  assert.deepEqual(KINDS, ['em', 'strong']);
});
