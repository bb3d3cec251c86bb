// Word-by-word comparison of two versions of one paragraph.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { whatChanged, addedRanges, CEILING } from '../../core/model/diff.js';

const show = (runs) =>
  runs && runs.map((r) => (r.kind === 'same' ? `=${r.text}` : r.kind === 'added' ? `+${r.text}` : `-${r.was}`));

test('whatChanged: runs by words, punctuation on its own, spacing attached', () => {
  const cases = [
    ['identical texts', 'Same words.', 'Same words.', null],
    ['a clause before the full stop is only the new words', 'He left.', 'He left the room.', ['=He left ', '+the room', '=.']],
    ['a word replaced', 'The red door.', 'The blue door.', ['=The ', '-red ', '+blue ', '=door.']],
    ['a word taken out', 'A very long day', 'A long day', ['=A ', '-very ', '=long day']],
    ['punctuation that moved', 'Yes, he said.', 'Yes he said, too.', ['=Yes ', '-, ', '=he said', '+, too', '=.']],
    ['letters outside ASCII are tokens of their own', 'café', 'cafe', ['-café', '+cafe']],
    ['an emoji is one token, never half a pair', 'Go 🙂 now', 'Go 🙁 now', ['=Go ', '-🙂 ', '+🙁 ', '=now']],
    ['everything new', '', 'New text', ['+New text']],
    ['everything gone', 'Old text', '', ['-Old text']],
  ];
  for (const [name, before, after, want] of cases) assert.deepEqual(show(whatChanged(before, after)), want, name);
});

test('a change of spacing alone gives same runs whose two sides differ only in white space', () => {
  const runs = whatChanged('one  two\tthree', 'one two three');
  assert.deepEqual(runs, [{ kind: 'same', text: 'one two three', at: 0, was: 'one  two\tthree', wasAt: 0 }]);
});

test('runs carry where they start on both sides', () => {
  const runs = whatChanged('He left.', 'He left the room.');
  assert.deepEqual(runs, [
    { kind: 'same', text: 'He left ', at: 0, was: 'He left', wasAt: 0 },
    { kind: 'added', text: 'the room', at: 8, was: '', wasAt: 7 },
    { kind: 'same', text: '.', at: 16, was: '.', wasAt: 7 },
  ]);
  assert.deepEqual(addedRanges(runs), [[8, 16]]);
  const gone = whatChanged('a b c', 'a c');
  assert.deepEqual(gone[1], { kind: 'removed', text: '', at: 2, was: 'b ', wasAt: 2 });
  assert.deepEqual(addedRanges(null), []);
});

test('the ceiling: 500 by 500 tokens are compared, 501 by 500 are not', () => {
  assert.equal(CEILING, 250_000);
  const words = (n, w) => Array.from({ length: n }, () => w).join(' ');
  assert.notEqual(whatChanged(words(500, 'a'), words(500, 'b')), null);
  assert.equal(whatChanged(words(501, 'a'), words(500, 'b')), null);
});
