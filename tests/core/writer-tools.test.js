// The rules of the spine, the search sheet, the word count and book settings,
// reached without a page: each of those modules touches no element on load.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { words, readout, QUIET_MS, createWordCount } from '../../shell/writing/wordcount.js';
import { createSession } from '../../core/model/session.js';
import { createLog } from '../../core/model/log.js';
import { AROUND, excerpt, findIn, hitsIn } from '../../shell/writing/search.js';
import { parseTarget, sceneLabel, ringOffset } from '../../shell/frame/spine-parts.js';
import { sizeText, dateText, contentsOf } from '../../shell/frame/book-settings.js';
import { book, chapter, scene, paragraph } from '../../core/model/book.js';

test('words are runs of non-white space of the Unicode set', () => {
  assert.equal(QUIET_MS, 350);
  const cases = [
    ['', 0],
    ['   \n\t ', 0],
    ['one', 1],
    ['  two  words  ', 2],
    ['tab\tseparated', 2],
    ['no\u00a0break space', 3],
    ['ideographic\u3000space', 2],
    ['zero\u200bwidth', 1],
    ['em\u2003space and\u202fnarrow', 4],
  ];
  for (const [text, n] of cases) assert.equal(words(text), n, JSON.stringify(text));
  // Every member of the set parts two words; its neighbours outside it do not.
  const set = [9, 10, 11, 12, 13, 32, 0xa0, 0x1680, 0x2000, 0x2005, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff];
  const near = [8, 14, 31, 33, 0x85, 0x9f, 0xa1, 0x167f, 0x1fff, 0x200b, 0x2027, 0x202a, 0x2030, 0x205e, 0x3001, 0xfefe];
  for (const c of set) assert.equal(words(`a${String.fromCharCode(c)}b`), 2, c.toString(16));
  for (const c of near) assert.equal(words(`a${String.fromCharCode(c)}b`), 1, c.toString(16));
  assert.equal(words('\u{1F600} \u{1F600}x'), 2, 'a pair of surrogates is one character of a word');
  assert.equal(words(null), 0);
});

test('the readout names the target when there is one, and one word in the singular', () => {
  assert.equal(readout(1234, 50000), '1,234 of 50,000 words');
  assert.equal(readout(1, 0), '1 word');
  assert.equal(readout(0, 0), '0 words');
  assert.equal(readout(2, 0), '2 words');
});

test('a typed target takes every digit as one number, held at the ceiling', () => {
  const cases = [
    ['3 000', 3000],
    ['3,000', 3000],
    ['3.000', 3000],
    ['', 0],
    ['  ', 0],
    ['none', 0],
    ['99999999', 10_000_000],
    ['10,000,000', 10_000_000],
  ];
  for (const [typed, n] of cases) assert.equal(parseTarget(typed), n, typed);
});

test('a scene label is whole up to 46 characters, else 45 and an ellipsis', () => {
  const of = (n) => 'x'.repeat(n);
  assert.equal(sceneLabel(of(45)), of(45));
  assert.equal(sceneLabel(of(46)), of(46));
  assert.equal(sceneLabel(of(47)), `${of(45)}…`);
  assert.equal(sceneLabel('  a\n\n  quiet\tnight  '), 'a quiet night');
  assert.equal(sceneLabel(''), '');
});

test('a ring is full at the target, empty at nothing, and never past either', () => {
  const whole = 2 * Math.PI * 6;
  assert.equal(ringOffset(0), whole);
  assert.equal(ringOffset(1), 0);
  assert.equal(ringOffset(2), 0);
  assert.equal(ringOffset(-1), whole);
  assert.ok(Math.abs(ringOffset(0.25) - whole * 0.75) < 1e-9);
});

test('search: a plain lower-cased substring at its first occurrence, excerpts cut at AROUND', () => {
  assert.equal(AROUND, 46);
  const long = `The harbour ${'x'.repeat(80)} harbour lights ${'y'.repeat(80)}`;
  // At the very start: nothing cut in front.
  const start = excerpt(long, findIn(long, 'the'));
  assert.deepEqual([start.lead, start.before, start.match, start.trail], ['', '', 'The', '…']);
  assert.equal(start.after.length, AROUND);
  // In the middle: cut on both sides, AROUND code units either way.
  const middle = excerpt(long, findIn(long, 'lights'));
  assert.equal(middle.lead, '…');
  assert.equal(middle.trail, '…');
  assert.equal(middle.before.length, AROUND);
  assert.equal(middle.match, 'lights');
  // A bracket is just a bracket.
  assert.deepEqual(findIn('a [b] c', '[b]'), { from: 2, to: 5 });
  assert.equal(findIn('a b c', '(b'), null);
  assert.equal(findIn('abc', '.'), null);
  // Lower case of another length: the excerpt is cut from the text as written.
  const turkish = 'İstanbul by night';
  const at = findIn(turkish, 'stanbul');
  assert.equal(turkish.slice(at.from, at.to), 'stanbul');
  const whole = findIn(turkish, 'i̇stanbul');
  assert.equal(turkish.slice(whole.from, whole.to), 'İstanbul');
});

test('search lists a paragraph once, at its first occurrence, in book order', () => {
  const bk = book('b', 'T', [
    chapter('c1', 'One', [scene('s1', [paragraph('p1', 'the cat and the dog and the end'), paragraph('p2', 'nothing')])]),
    chapter('c2', '', [scene('s2', [paragraph('p3', 'THE END')])]),
  ]);
  const hits = hitsIn(bk, 'the');
  assert.deepEqual(
    hits.map((h) => [h.chapter.id, h.paragraphId, h.at.from]),
    [
      ['c1', 'p1', 0],
      ['c2', 'p3', 0],
    ],
  );
});

test('book settings: sizes, dates and the contents of the book in memory', () => {
  const cases = [
    [0, '0 bytes'],
    [1023, '1,023 bytes'],
    [1024, '1 KB'],
    [1048575, '1,024 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 524288, '5.5 MB'],
    [null, '—'],
    ['12', '—'],
  ];
  for (const [bytes, said] of cases) assert.equal(sizeText(bytes), said, String(bytes));
  assert.equal(dateText(null), '—');
  assert.equal(dateText(0), '—');
  assert.equal(dateText('not a date'), '—');
  assert.match(dateText(Date.UTC(2024, 2, 5, 12, 0)), /2024/);
  const bk = book('b', 'T', [
    chapter('c1', '', [scene('s1', [paragraph('p1', 'two words'), paragraph('p2', '')]), scene('s2', [])]),
  ]);
  assert.deepEqual(contentsOf(bk), { chapters: 1, scenes: 2, paragraphs: 2, words: 2 });
});

test('the word count: per chapter, the open one always recounted, no partial total', () => {
  const s = createSession({ log: createLog([]) });
  const one = s.addChapter({ title: 'One' });
  const two = s.addChapter({ title: 'Two' });
  s.addParagraph({ sceneId: one.scenes[0].id, text: 'three words here' });
  const moving = s.addScene({ chapterId: one.id });
  s.addParagraph({ sceneId: moving.id, text: 'two more' });
  s.setWordTarget(one.id, 50000);
  // Only what the readout needs of an element.
  const node = { textContent: '', title: '' };
  const mount = { ownerDocument: { createElement: () => node }, append() {} };
  let open = one.id;
  const count = createWordCount(mount, s, () => open);
  assert.equal(count.total(), null, 'nothing counted yet');
  let counted = 0;
  count.onCounted(() => (counted += 1));
  count.now();
  assert.equal(node.textContent, '5 of 50,000 words');
  assert.equal(node.title, '5 in this chapter\n5 in the book');
  assert.deepEqual([count.words(one.id), count.words(two.id), count.total(), counted], [5, 0, 5, 1]);
  // A scene moves to a chapter that is not open: its old count stands until forgotten.
  s.moveScene(moving.id, { toChapterId: two.id });
  count.now();
  assert.deepEqual([count.words(one.id), count.words(two.id)], [3, 0]);
  count.forget();
  assert.deepEqual([count.words(one.id), count.words(two.id), count.total()], [3, 2, 5]);
  // A chapter never counted keeps the total back.
  const three = s.addChapter({ title: 'Three' });
  assert.equal(count.total(), null);
  open = three.id;
  count.now();
  assert.equal(node.textContent, '0 words');
  assert.equal(count.total(), 5);
  // Words written in a chapter left before the pause is over still count.
  s.addParagraph({ sceneId: three.scenes[0].id, text: 'written then left' });
  count.nudge();
  open = one.id;
  count.now();
  assert.deepEqual([count.words(three.id), count.total()], [3, 8]);
});
