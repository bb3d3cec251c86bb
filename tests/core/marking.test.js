// The reading-mark store: answers from memory, writes through in the
// background, reports failed writes and never undoes them in memory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMarking } from '../../core/model/marking.js';
import { counterIds, clock } from './session-helpers.js';

const KEYS = ['id', 'paragraphId', 'note', 'by', 'pass', 'done', 'at', 'atSeq', 'kind', 'from', 'to', 'quote', 'text', 'before', 'after'];
const drain = () => new Promise((r) => setImmediate(r));

// A store over writers that record what reached them.
function store(options = {}) {
  const put = [];
  const dropped = [];
  const now = clock(Date.UTC(2024, 4, 1, 9, 30, 0, 250));
  const m = createMarking({
    newId: counterIds(),
    now,
    put: async (mark) => {
      put.push(mark);
    },
    drop: async (id) => {
      dropped.push(id);
    },
    ...options,
  });
  return { m, put, dropped, now };
}

test('a new mark takes a new id, a trimmed note and the time, and is written through', () => {
  const { m, put } = store();
  const made = m.mark({ paragraphId: 'p1', note: '  too long?  ', atSeq: 7, from: 2, to: 5, quote: 'abc' });
  assert.deepEqual(Object.keys(made), KEYS);
  assert.deepEqual(made, {
    id: '00000000-0000-4000-8000-000000000001',
    paragraphId: 'p1',
    note: 'too long?',
    by: '',
    pass: '',
    done: false,
    at: '2024-05-01T09:30:00.250Z',
    atSeq: 7,
    kind: 'note',
    from: 2,
    to: 5,
    quote: 'abc',
    text: '',
    before: '',
    after: '',
  });
  assert.deepEqual(put, [made]);
  made.note = 'changed by the caller';
  put[0].note = 'changed by the writer';
  assert.equal(m.all()[0].note, 'too long?', 'nothing handed out reaches what is held');
  const whole = m.mark({ paragraphId: 'p2', kind: '' });
  assert.equal(whole.kind, 'note');
  assert.equal(whole.from, null);
  assert.equal(whole.to, null);
  assert.equal(whole.atSeq, 0);
  assert.deepEqual(m.on('p2').map((x) => x.id), [whole.id]);
  assert.deepEqual(m.all().map((x) => x.paragraphId), ['p1', 'p2'], 'in the order made');
});

test('bring keeps the reader\'s id, by, pass and atSeq, and adds a held id only once', () => {
  const { m, put } = store();
  const reader = {
    id: 'r-1',
    paragraphId: 'p1',
    note: ' odd ',
    by: 'Ann',
    pass: 'pass-1',
    at: '2024-01-01T00:00:00.000Z',
    atSeq: 12,
    kind: 'strike',
    from: 0,
    to: 3,
    quote: 'The',
    done: true,
    followed: true,
  };
  assert.equal(m.bring(reader), true);
  assert.equal(m.bring(reader), false, 'bringing the same copy twice adds nothing');
  assert.equal(m.bring({ ...reader, id: '' }), false);
  assert.equal(m.bring({ paragraphId: 'p1' }), false, 'a mark without an id');
  assert.equal(put.length, 1, 'a refused mark writes nothing');
  const [held] = m.all();
  assert.deepEqual(Object.keys(held), KEYS);
  assert.deepEqual(
    { id: held.id, note: held.note, by: held.by, pass: held.pass, at: held.at, atSeq: held.atSeq, done: held.done },
    { id: 'r-1', note: 'odd', by: 'Ann', pass: 'pass-1', at: '2024-01-01T00:00:00.000Z', atSeq: 12, done: false },
  );
  assert.equal(m.bring({ id: 'r-2', atSeq: 'nine' }), true);
  const second = m.all()[1];
  assert.deepEqual([second.paragraphId, second.atSeq, second.kind, second.at], ['', 0, 'note', '2024-05-01T09:30:00.250Z']);
});

test('note, retype and clear change or take off a held mark, and say when nothing happened', () => {
  const { m, put, dropped } = store();
  const a = m.mark({ paragraphId: 'p1', kind: 'replace', text: 'dog', note: 'hm' });
  put.length = 0;
  assert.equal(m.note(a.id, ' hm '), false, 'already says that');
  assert.equal(m.note('nope', 'x'), false);
  assert.equal(m.note(a.id, '   '), true, 'white space alone empties the note');
  assert.equal(m.all()[0].note, '');
  assert.equal(m.retype(a.id, '  '), false, 'no words');
  assert.equal(m.retype(a.id, 'dog'), false, 'the same words');
  assert.equal(m.retype(a.id, ' hound '), true);
  assert.equal(m.all()[0].text, 'hound');
  assert.deepEqual(put.map((x) => [x.note, x.text]), [['', 'dog'], ['', 'hound']]);
  assert.equal(m.clear('nope'), false);
  assert.equal(m.clear(a.id), true);
  assert.equal(m.clear(a.id), false);
  assert.deepEqual(dropped, [a.id]);
  assert.deepEqual(m.all(), []);
});

test('move carries a mark to new offsets and surroundings, keeping its words, written only with the words it was measured on; a remembering store keeps what it cleared as done', async () => {
  const { m, put, dropped } = store({ remember: true });
  const a = m.mark({ paragraphId: 'p1', kind: 'strike', from: 9, to: 12, quote: 'cat', before: 'The long ', after: ' sat' });
  put.length = 0;
  assert.equal(m.move('nope', { from: 4, to: 7, before: 'The ', after: ' sat' }), false);
  assert.equal(m.move(a.id, { from: 9, to: 12, before: 'The long ', after: ' sat' }), false, 'already there');
  assert.equal(m.move(a.id, null), false);
  assert.equal(m.owes(), false);
  assert.equal(m.move(a.id, { from: 4, to: 7, before: 'The ', after: ' sat' }), true);
  assert.deepEqual([put.length, m.all()[0].from, m.all()[0].to, m.all()[0].quote, m.all()[0].before], [0, 4, 7, 'cat', 'The ']);
  assert.equal(m.owes(), true, 'owed until its words are written');
  // A note said meanwhile reaches the file with the place the file has.
  assert.equal(m.note(a.id, 'Cut it.'), true);
  await drain();
  assert.deepEqual(put.map((r) => [r.note, r.from, r.to, r.before]), [['Cut it.', 9, 12, 'The long ']]);
  await m.writeOwed(m.takeOwed());
  assert.deepEqual(put.map((r) => [r.note, r.from, r.to, r.before]).at(-1), ['Cut it.', 4, 7, 'The ']);
  assert.equal(m.retype(a.id, 'dog'), true);
  await drain();
  assert.deepEqual([put.at(-1).text, put.at(-1).from], ['dog', 4], 'once written, the new place is the file\'s');
  assert.equal(m.clear(a.id), true);
  assert.deepEqual([dropped, put.at(-1).id, put.at(-1).done, m.all(), m.has(a.id), m.has('nope')], [[], a.id, true, [], true, false]);
  assert.equal(m.bring({ ...a }), false, 'a mark done with is not taken in again');
});

test('passes: one per read-through, newest first, every mark still to do', () => {
  const { m, now } = store();
  m.mark({ paragraphId: 'p1' });
  now.advance(1000);
  m.mark({ paragraphId: 'p2' });
  m.bring({ id: 'a1', pass: 'ann', by: '', at: '2024-06-02T00:00:00.000Z' });
  m.bring({ id: 'a2', pass: 'ann', by: 'Ann', at: '2024-06-01T00:00:00.000Z' });
  m.bring({ id: 'b1', pass: 'bob', by: 'Bob', at: '2024-03-01T00:00:00.000Z' });
  assert.deepEqual(m.passes(), [
    { id: 'ann', by: 'Ann', at: '2024-06-01T00:00:00.000Z', count: 2, left: 2 },
    { id: '', by: '', at: '2024-05-01T09:30:00.250Z', count: 2, left: 2 },
    { id: 'bob', by: 'Bob', at: '2024-03-01T00:00:00.000Z', count: 1, left: 1 },
  ]);
});

test('a failed write is reported once each, with the mark kept in memory; recovery is never reported', async (t) => {
  const logged = t.mock.method(console, 'error', () => {});
  const trouble = [];
  const { m } = store({
    put: async () => {
      throw 'disk full';
    },
    drop: () => {
      throw new Error('gone wrong');
    },
    onTrouble: (e) => trouble.push(e),
  });
  const a = m.mark({ paragraphId: 'p1' });
  m.note(a.id, 'still here');
  assert.equal(m.clear(a.id), true, 'a write that throws at once is reported too');
  await drain();
  assert.deepEqual(trouble.map((e) => (typeof e === 'string' ? e : e.message)), ['gone wrong', 'disk full', 'disk full']);
  assert.equal(logged.mock.callCount(), 3);
  assert.equal(logged.mock.calls[0].arguments[0], 'a mark did not reach the file');
});

test('a write that reached the file is told only when it was sent after the latest failure', async (t) => {
  t.mock.method(console, 'error', () => {});
  const answers = [];
  const said = [];
  const { m } = store({
    put: () => new Promise((ok, fail) => answers.push({ ok, fail })),
    drop: () => new Promise((ok, fail) => answers.push({ ok, fail })),
    onTrouble: (e) => said.push(`trouble ${e}`),
    onWritten: () => said.push('written'),
  });
  const a = m.mark({ paragraphId: 'p1' });
  m.note(a.id, 'two');
  m.note(a.id, 'three');
  m.clear(a.id);
  // The second fails before the first lands: the first, sent before the
  // failure, says nothing; the third, sent after it, ends it.
  answers[1].fail('disk full');
  await drain();
  answers[0].ok();
  await drain();
  assert.deepEqual(said, ['trouble disk full']);
  answers[2].ok();
  answers[3].ok();
  await drain();
  assert.deepEqual(said, ['trouble disk full', 'written', 'written']);
});

test('open replaces the held marks with what load answers, and fails with it', async () => {
  const { m } = store({ load: async () => [{ id: 'x', paragraphId: 'p1', at: 'a', atSeq: 3 }] });
  m.mark({ paragraphId: 'p9' });
  await m.open();
  assert.deepEqual(m.all().map((x) => x.id), ['x']);
  const empty = store({ load: async () => null }).m;
  await empty.open();
  assert.deepEqual(empty.all(), []);
  const memory = createMarking();
  memory.mark({ paragraphId: 'p1' });
  await memory.open();
  assert.deepEqual(memory.all(), [], 'without load, open empties the store');
  const failing = store({ load: async () => Promise.reject(new Error('no table')) }).m;
  await assert.rejects(failing.open(), /no table/);
});
