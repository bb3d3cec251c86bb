import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSettling, BACKSTOP_MS, COALESCE_MS, CHECKPOINT_MS, STILLBORN_MS } from '../../core/model/settling.js';
import { clock } from './session-helpers.js';

const em = (from, to) => ({ from, to, type: 'em' });

function settling() {
  const now = clock(0);
  const closed = [];
  const s = createSettling({ now, onClose: (records) => closed.push(records) });
  return { s, now, closed };
}

const brief = (records) => records.map((r) => [r.paragraphId, r.text, r.continues]);

test('the clocks', () => {
  assert.equal(BACKSTOP_MS, 600_000);
  assert.equal(COALESCE_MS, 180_000);
  assert.equal(CHECKPOINT_MS, 300_000);
  assert.equal(STILLBORN_MS, 30_000);
});

test('moving inside a burst never closes it; leaving writes one version per changed paragraph', () => {
  const { s, now, closed } = settling();
  s.enter('a', 'Hello world');
  s.edit('a', 'Hello');
  s.include('b', ' world', { openedText: '' });
  now.advance(1000);
  s.enter('a', 'Hello');
  s.enter('b', ' world');
  s.enter('a', 'Hello');
  assert.equal(closed.length, 0);
  assert.deepEqual(s.current(), { current: 'a', touched: ['a', 'b'] });
  s.enter('c', 'Elsewhere');
  assert.deepEqual(closed.map(brief), [
    [
      ['a', 'Hello', false],
      ['b', ' world', false],
    ],
  ]);
  assert.equal(closed[0][0].editedAt, 0, 'when the paragraph was last touched, not when the burst closed');
  assert.deepEqual(s.current(), { current: 'c', touched: ['c'] });
});

test('what counts as a change', () => {
  const cases = [
    ['visited and left unchanged', (s) => s.enter('a', 'Same', [em(0, 1)]), []],
    ['only emphasis changed', (s) => (s.enter('a', 'Same'), s.edit('a', 'Same', [em(0, 4)])), [['a', 'Same', false]]],
    ['made during the burst and left empty', (s) => (s.enter('x', 'x'), s.include('a', '', { openedText: '' })), []],
    ['made during the burst holding text', (s) => (s.enter('x', 'x'), s.include('a', 'Tail', { openedText: '' })), [['a', 'Tail', false]]],
    ['made with nothing open, holding text', (s) => s.include('a', 'Tail', { openedText: '' }), [['a', 'Tail', false]]],
    ['edited back to what it said', (s) => (s.enter('a', 'One'), s.edit('a', 'Two'), s.edit('a', 'One')), []],
    ['an edit of a paragraph nobody entered, even to the same words', (s) => (s.enter('x', 'x'), s.edit('a', 'Same')), [['a', 'Same', false]]],
    ['an edit with no burst open', (s) => s.edit('a', 'Same'), [['a', 'Same', false]]],
  ];
  for (const [name, act, want] of cases) {
    const { s, closed } = settling();
    act(s);
    const records = s.leave();
    assert.deepEqual(brief(records), want, name);
    assert.deepEqual(closed, [records], `${name}: onClose hears the same records once`);
  }
});

test('leave with nothing open answers [] without calling onClose; settled records never carry empty marks', () => {
  const { s, closed } = settling();
  assert.deepEqual(s.leave(), []);
  assert.deepEqual(s.flush(), []);
  assert.equal(s.tick(), null);
  assert.equal(s.checkpoint(), null);
  assert.deepEqual(closed, []);
  s.enter('a', 'x', [em(0, 1)]);
  s.edit('a', 'xy', []);
  const [r] = s.leave();
  assert.equal('marks' in r, false);
  s.enter('a', 'xy');
  s.edit('a', 'xyz', [em(0, 3)]);
  assert.deepEqual(s.leave()[0].marks, [em(0, 3)]);
});

test('a return within three minutes continues the work; after four it does not', () => {
  for (const [minutes, continues] of [
    [2, true],
    [3, true],
    [4, false],
  ]) {
    const { s, now } = settling();
    s.enter('a', 'x');
    s.edit('a', 'xy');
    s.leave();
    now.advance(minutes * 60_000);
    s.enter('a', 'xy');
    s.edit('a', 'xyz');
    assert.deepEqual(brief(s.leave()), [['a', 'xyz', continues]], `${minutes} minutes`);
  }
});

test('continues: earlier versions stay, and a visit that changed nothing counts as the same work', () => {
  const { s, now, closed } = settling();
  s.enter('a', 'one');
  s.edit('a', 'one two');
  s.leave();
  now.advance(2 * 60_000);
  s.enter('a', 'one two');
  s.edit('a', 'one two three');
  s.leave();
  now.advance(2 * 60_000);
  s.enter('a', 'one two three'); // a visit, nothing changed
  s.leave();
  now.advance(2 * 60_000);
  s.enter('a', 'one two three');
  s.edit('a', 'done');
  s.leave();
  assert.deepEqual(closed.map(brief), [[['a', 'one two', false]], [['a', 'one two three', true]], [], [['a', 'done', true]]]);
});

test('the backstop closes a quiet burst; the checkpoint writes a long one down and keeps it open', () => {
  const { s, now, closed } = settling();
  // Ticking every 30 seconds, as the window does: the checkpoint writes the
  // edit at five minutes, and the backstop closes the burst at ten.
  s.enter('a', 'x');
  s.edit('a', 'xy');
  const ticks = [];
  for (let t = 30_000; t <= BACKSTOP_MS; t += 30_000) {
    now.advance(30_000);
    const r = s.tick();
    if (r) ticks.push([t, brief(r)]);
  }
  assert.deepEqual(ticks, [
    [CHECKPOINT_MS, [['a', 'xy', false]]],
    [BACKSTOP_MS, []],
  ]);
  assert.equal(s.current(), null);

  s.enter('b', 'b');
  for (let i = 0; i < 10; i++) {
    now.advance(CHECKPOINT_MS / 10);
    s.edit('b', `b${i}`);
  }
  // Open exactly CHECKPOINT_MS, edited a moment ago.
  assert.deepEqual(brief(s.tick()), [['b', 'b9', false]]);
  assert.deepEqual(s.current(), { current: 'b', touched: ['b'] });
  assert.equal(closed.length, 3);
});

test('a burst last edited exactly the backstop ago closes on the next tick', () => {
  const now = clock(0);
  const s = createSettling({ now, checkpointMs: 2 * BACKSTOP_MS });
  s.enter('a', 'x');
  s.edit('a', 'xy');
  now.advance(BACKSTOP_MS - 1);
  assert.equal(s.tick(), null);
  now.advance(1);
  assert.deepEqual(brief(s.tick()), [['a', 'xy', false]]);
  assert.equal(s.current(), null);
});

test('a burst both quiet and old closes rather than checkpoints', () => {
  const { s, now } = settling();
  s.enter('a', 'x');
  s.edit('a', 'xy');
  now.advance(BACKSTOP_MS);
  s.tick();
  assert.equal(s.current(), null);
});

test('after a checkpoint only what changes again is written, and it continues', () => {
  const { s, now, closed } = settling();
  s.enter('a', 'a');
  s.include('b', 'b', { openedText: '' });
  s.edit('a', 'a1');
  now.advance(CHECKPOINT_MS);
  assert.deepEqual(brief(s.checkpoint()), [
    ['a', 'a1', false],
    ['b', 'b', false],
  ]);
  now.advance(10_000);
  s.edit('a', 'a2');
  assert.deepEqual(brief(s.leave()), [['a', 'a2', true]]);
  assert.equal(closed.length, 2);
});

test('lastWords: the longest text of a paragraph emptied before it goes', () => {
  const { s, now } = settling();
  s.enter('x', 'other');
  s.include('a', '', { openedText: '' });
  now.advance(1000);
  s.edit('a', 'A whole', [em(2, 7)]);
  now.advance(1000);
  s.edit('a', 'A whole sentence', [em(2, 7)]);
  const fullAt = now();
  now.advance(1000);
  s.edit('a', 'A who');
  now.advance(1000);
  s.edit('a', '');
  assert.deepEqual(s.lastWords('a'), { text: 'A whole sentence', marks: [em(2, 7)], editedAt: fullAt });
  s.edit('a', 'Short');
  assert.deepEqual(s.lastWords('a'), { text: 'Short', editedAt: now() });
  s.include('never', '', { openedText: '' });
  assert.equal(s.lastWords('never'), null, 'never held words');
  s.enter('x', 'other');
  assert.equal(s.lastWords('x'), null, 'holds only its baseline');
  assert.equal(s.lastWords('nobody'), null, 'not held');
});

test('drop and restore within a burst keep the baseline; after a checkpoint nothing is restored', () => {
  const { s, now } = settling();
  s.enter('a', 'before');
  s.edit('a', 'after');
  s.drop('a');
  assert.equal(s.holds('a'), false);
  assert.equal(s.restore('a'), true);
  assert.equal(s.restore('a'), false, 'only once');
  assert.deepEqual(brief(s.leave()), [['a', 'after', false]]);

  s.enter('b', 'one');
  s.edit('b', 'two');
  s.drop('b');
  assert.deepEqual(brief(s.leave()), [], 'what left is not settled at the close');

  s.enter('c', 'c');
  s.edit('c', 'c!');
  s.drop('c');
  now.advance(CHECKPOINT_MS);
  s.checkpoint();
  assert.equal(s.restore('c'), false);
});

test('onClose finds the burst already closed', () => {
  const now = clock(0);
  let seen;
  const s = createSettling({
    now,
    onClose: () => {
      seen = s.current();
    },
  });
  s.enter('a', 'x');
  s.leave();
  assert.equal(seen, null);
});
