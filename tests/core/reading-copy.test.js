// The session over a reading copy: marks stamped from the copy's header and
// written through to the copy's store.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readingCopy } from '../../core/model/reading-copy.js';
import { createMarking } from '../../core/model/marking.js';
import { book, chapter, scene, paragraph } from '../../core/model/book.js';
import { counterIds, clock } from './session-helpers.js';

const drain = () => new Promise((r) => setImmediate(r));

function copy(says = { reader: 'Ann', delivery: 'd-1', atSeq: 12 }) {
  const put = [];
  const dropped = [];
  const marking = createMarking({
    newId: counterIds(),
    now: clock(Date.UTC(2026, 0, 2)),
    put: async (m) => put.push(m),
    drop: async (id) => dropped.push(id),
  });
  const bk = book('b1', 'The Sea', [chapter('c1', 'One', [scene('s1', [paragraph('p1', 'The quick fox')])])]);
  return { session: readingCopy({ book: bk, says, marking }), put, dropped };
}

test('a ranged mark quotes its words with their surroundings and is stamped from the header', async () => {
  const { session, put } = copy();
  const made = session.markWhileReading('p1', ' why? ', { from: 4, to: 9, by: 'Eve', pass: 'mine', atSeq: 99 });
  assert.equal(made.quote, 'quick');
  assert.equal(made.before, 'The ');
  assert.equal(made.after, ' fox');
  assert.equal(made.kind, 'strike');
  assert.equal(made.note, 'why?');
  assert.deepEqual([made.by, made.pass, made.atSeq], ['Ann', 'd-1', 12]);
  assert.equal(session.log, null);
  assert.deepEqual(session.placedMarks(), [made]);
  await drain();
  assert.deepEqual(put, [made]);
});

test('kinds and stamps: given kind, a point without a range, nothing at all, and a header without values', () => {
  const cases = [
    { how: { from: 2, to: 2, kind: 'insert', text: 'very ' }, kind: 'insert', quote: '', text: 'very ' },
    { how: { from: 4 }, kind: 'strike', quote: '' },
    { how: undefined, kind: 'note', quote: '' },
  ];
  for (const c of cases) {
    const made = copy().session.markWhileReading('p1', '', c.how);
    assert.equal(made.kind, c.kind, JSON.stringify(c));
    assert.equal(made.quote, c.quote);
    assert.equal(made.text, c.text ?? '');
  }
  const bare = copy({ atSeq: 'seven' }).session.markWhileReading('p1');
  assert.deepEqual([bare.by, bare.pass, bare.atSeq, bare.before, bare.after], ['', '', 0, '', '']);
});

test('a paragraph the copy lacks gets no mark; changes and removals reach the store', async () => {
  const { session, put, dropped } = copy();
  assert.equal(session.markWhileReading('p9', 'x'), null);
  const made = session.markWhileReading('p1', 'x', { from: 0, to: 3, kind: 'replace', text: 'A' });
  assert.equal(session.retypeMark(made.id, 'One'), true);
  assert.equal(session.noteMark(made.id, 'better'), true);
  assert.equal(session.clearMark(made.id), true);
  assert.deepEqual(session.readingMarks(), []);
  await drain();
  assert.deepEqual(
    put.map((m) => [m.text, m.note]),
    [
      ['A', 'x'],
      ['One', 'x'],
      ['One', 'better'],
    ],
  );
  assert.deepEqual(dropped, [made.id]);
});
