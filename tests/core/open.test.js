// Opening a session over a backend and keeping it saved: the order of the
// writes, the rhythm, failures and their retry, the survivors of a crash,
// and closing.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { openBook, RETRY_MS } from '../../core/model/open.js';
import { mockBackend, emptyBook } from '../../core/backend/mock.js';
import { fileBackend, useBridge } from '../../core/backend/file-backend.js';
import { createMarking } from '../../core/model/marking.js';
import { createLog } from '../../core/model/log.js';
import { book as makeBook, chapter, scene, paragraph, paragraphs, materialise, locate } from '../../core/model/book.js';
import { planRollback } from '../../core/model/rollback.js';
import { goBack } from '../../core/model/going-back.js';
import { counterIds } from './session-helpers.js';
import { TextSelection } from 'prosemirror-state';
import { undo, redo } from 'prosemirror-history';
import { createEditorState, advance } from '../../core/editor/editor.js';
import { carryingOut } from '../../core/editor/carried.js';
import { enter } from '../../core/editor/commands.js';
import { findParagraph } from '../../core/editor/doc.js';
import { anchor, contextOf, editFor, splitFor } from '../../core/model/proof.js';
import { fakeNative } from './fake-native.js';
import { nthOf } from './like-words.js';

afterEach(() => useBridge(null));

const drain = () => new Promise((r) => setImmediate(r));
const said = (e) => (e == null ? e : typeof e === 'string' ? e : e.message);

// A hand-driven clock with the timers that go with it.
function timers(start = Date.UTC(2024, 0, 2, 10, 0, 0)) {
  let t = start;
  let made = 0;
  const armed = [];
  const now = () => t;
  const schedule = (fn, ms) => {
    const h = { n: ++made, at: t + ms, fn };
    armed.push(h);
    return h;
  };
  const unschedule = (h) => {
    const i = armed.indexOf(h);
    if (i >= 0) armed.splice(i, 1);
  };
  async function advance(ms) {
    const end = t + ms;
    for (;;) {
      armed.sort((a, b) => a.at - b.at || a.n - b.n);
      if (!armed.length || armed[0].at > end) break;
      const h = armed.shift();
      t = h.at;
      h.fn();
      await drain();
    }
    t = end;
    await drain();
  }
  const left = () => armed.map((h) => h.at - t);
  return { now, schedule, unschedule, advance, left };
}

// An in-memory backend whose every write is recorded and may be made to fail
// (`fail` answers the error for a call, or null) or to wait (`hold`).
function scripted(inner = mockBackend()) {
  const b = {
    name: 'scripted',
    inner,
    calls: [],
    fail: () => null,
    hold: null,
    load: () => inner.load(),
    counts: () => inner.counts(),
    cuts: () => inner.cuts(),
  };
  for (const name of ['saveStructure', 'saveText', 'append', 'saveTogether']) {
    b[name] = async (...args) => {
      const call = { name, args: JSON.parse(JSON.stringify(args)) };
      b.calls.push(call);
      if (b.hold && b.hold.name === name) await b.hold.promise;
      const error = b.fail(call, b.calls.length);
      if (error) {
        call.failed = true;
        throw error;
      }
      return inner[name](...args);
    };
  }
  return b;
}

function deferred(name) {
  let release;
  const promise = new Promise((r) => {
    release = r;
  });
  return { name, promise, release };
}

// A session over a scripted backend holding a new book, opened and settled,
// with nothing recorded yet.
async function opened({ inner, onTrouble, marks = false } = {}) {
  const clock = timers();
  const b = scripted(inner ?? mockBackend({ book: emptyBook('Test') }));
  const trouble = [];
  // With `marks`, the book's mark rows are written in the same line of calls,
  // refused while `refuseMarks` holds an error.
  const marking = marks
    ? createMarking({
        put: async (m) => {
          const call = { name: 'putMark', args: [m.id, m.done], row: { ...m } };
          b.calls.push(call);
          if (b.refuseMarks) {
            call.failed = true;
            throw b.refuseMarks;
          }
          b.filed[m.id] = { ...m };
        },
        onTrouble: (e) => trouble.push(`mark ${said(e)}`),
        remember: true,
      })
    : undefined;
  b.filed = {};
  const s = await openBook(b, {
    marking,
    now: clock.now,
    newId: counterIds(),
    schedule: clock.schedule,
    unschedule: clock.unschedule,
    onTrouble: onTrouble ?? ((e) => trouble.push(said(e))),
  });
  await drain();
  b.calls.length = 0;
  const first = paragraphs(s.book)[0].id;
  const sceneId = s.book.chapters[0].scenes[0].id;
  return { s, b, clock, trouble, first, sceneId };
}

const names = (b) => b.calls.map((c) => c.name);
const stored = (b) => b.inner._inspect();
const storedText = (b, id) => paragraphs(stored(b).book).find((p) => p.id === id)?.text;

test('a brand new book writes its starter outline as history at open, and no version for its empty paragraph', async () => {
  const book = emptyBook('New');
  const b = scripted(mockBackend({ book }));
  const clock = timers();
  const s = await openBook(b, { now: clock.now, schedule: clock.schedule, unschedule: clock.unschedule });
  const [ch] = book.chapters;
  const [sc] = ch.scenes;
  const [p] = sc.paragraphs;
  const at = new Date(clock.now()).toISOString();
  assert.deepEqual(names(b), ['append', 'saveStructure']);
  assert.deepEqual(b.calls[0].args[0], [
    { seq: 1, at, kind: 'chapter.created', id: ch.id, title: '', index: 0 },
    { seq: 2, at, kind: 'scene.created', id: sc.id, chapterId: ch.id, index: 0 },
    { seq: 3, at, kind: 'paragraph.created', id: p.id, sceneId: sc.id, index: 0, after: null, text: '', parents: [] },
  ]);
  assert.equal(s.log.lastSeq, 3);
  assert.equal(s.owes, false);
  assert.deepEqual(clock.left(), []);
});

test('after a crash mid-burst the words ahead of the log are filed first, with their emphasis', async () => {
  const book = emptyBook('Crashed');
  const [p] = book.chapters[0].scenes[0].paragraphs;
  const sc = book.chapters[0].scenes[0];
  const ch = book.chapters[0];
  const at = '2024-01-01T00:00:00.000Z';
  const entries = [
    { seq: 1, at, kind: 'chapter.created', id: ch.id, title: '', index: 0 },
    { seq: 2, at, kind: 'scene.created', id: sc.id, chapterId: ch.id, index: 0 },
    { seq: 3, at, kind: 'paragraph.created', id: p.id, sceneId: sc.id, index: 0, after: null, text: '', parents: [] },
    { seq: 4, at, kind: 'paragraph.version', id: p.id, text: 'Old words' },
  ];
  p.text = 'New words, typed before the power went';
  p.marks = [{ from: 0, to: 3, type: 'em' }];
  const b = scripted(mockBackend({ book, entries }));
  const s = await openBook(b, { schedule: () => 0, unschedule: () => {} });
  assert.deepEqual(names(b), ['append', 'saveStructure']);
  const [version] = b.calls[0].args[0];
  assert.deepEqual(
    { seq: version.seq, kind: version.kind, id: version.id, text: version.text, marks: version.marks },
    { seq: 5, kind: 'paragraph.version', id: p.id, text: p.text, marks: p.marks },
  );
  assert.equal(b.calls[0].args[0].length, 1);
  assert.equal(s.log.lastVersionOf(p.id).text, p.text);

  const again = scripted(mockBackend(stored(b)));
  await openBook(again, { schedule: () => 0, unschedule: () => {} });
  assert.deepEqual(names(again), [], 'reopened, nothing is owed any more');
});

test('after a crash, a paragraph in the book that the log last saw removed is written back in, on either backend', async () => {
  const book = emptyBook('Crashed');
  const sc = book.chapters[0].scenes[0];
  const ch = book.chapters[0];
  const [p] = sc.paragraphs;
  const q = { id: '00000000-0000-4000-8000-00000000000b', text: '', parents: [] };
  sc.paragraphs.push(q);
  const at = '2024-01-01T00:00:00.000Z';
  const entries = [
    { seq: 1, at, kind: 'chapter.created', id: ch.id, title: '', index: 0 },
    { seq: 2, at, kind: 'scene.created', id: sc.id, chapterId: ch.id, index: 0 },
    { seq: 3, at, kind: 'paragraph.created', id: p.id, sceneId: sc.id, index: 0, after: null, text: '', parents: [] },
    { seq: 4, at, kind: 'paragraph.created', id: q.id, sceneId: sc.id, index: 1, after: p.id, text: '', parents: [] },
    { seq: 5, at, kind: 'paragraph.removed', id: q.id, sceneId: sc.id, chapterId: ch.id, index: 1, after: p.id },
  ];
  const native = fakeNative({ book, entries });
  useBridge(native);
  for (const b of [scripted(mockBackend({ book, entries })), scripted(fileBackend(native.open('/b.quirel')))]) {
    const s = await openBook(b, { schedule: () => 0, unschedule: () => {} });
    const [owed] = b.calls.find((c) => c.name === 'append').args;
    assert.deepEqual(
      owed.map((e) => [e.seq, e.kind, e.id, e.sceneId, e.index, e.after]),
      [[6, 'paragraph.created', q.id, sc.id, 1, p.id]],
    );
    assert.equal(s.log.lastSawRemoved(q.id), false);
  }
});

test('after a crash, emphasis changed without the words is owed a version too', async () => {
  const book = emptyBook('Emphasis');
  const ch = book.chapters[0];
  const sc = ch.scenes[0];
  const [p] = sc.paragraphs;
  const at = '2024-01-01T00:00:00.000Z';
  const entries = [
    { seq: 1, at, kind: 'chapter.created', id: ch.id, title: '', index: 0 },
    { seq: 2, at, kind: 'scene.created', id: sc.id, chapterId: ch.id, index: 0 },
    { seq: 3, at, kind: 'paragraph.created', id: p.id, sceneId: sc.id, index: 0, after: null, text: '', parents: [] },
    { seq: 4, at, kind: 'paragraph.version', id: p.id, text: 'Same words', marks: [{ from: 0, to: 4, type: 'em' }] },
  ];
  for (const [marks, owed] of [
    [[{ from: 0, to: 4, type: 'strong' }], 1],
    [null, 1],
    [[{ from: 0, to: 4, type: 'em' }], 0],
  ]) {
    const copy = JSON.parse(JSON.stringify(book));
    const q = copy.chapters[0].scenes[0].paragraphs[0];
    q.text = 'Same words';
    q.marks = marks;
    const b = scripted(mockBackend({ book: copy, entries }));
    await openBook(b, { schedule: () => 0, unschedule: () => {} });
    const versions = b.calls.filter((c) => c.name === 'append').flatMap((c) => c.args[0]);
    assert.equal(versions.filter((e) => e.kind === 'paragraph.version').length, owed, JSON.stringify(marks));
  }
});

test('backed by the file, the file says which paragraphs are ahead of their versions', async () => {
  const book = emptyBook('Filed');
  const sc = book.chapters[0].scenes[0];
  const [p] = sc.paragraphs;
  p.text = 'Settled already';
  const q = { id: 'q0000000-0000-4000-8000-000000000000', text: 'Typed after its version', parents: [] };
  sc.paragraphs.push(q);
  const at = '2024-01-01T00:00:00.000Z';
  const native = fakeNative({
    book,
    entries: [
      { seq: 1, at, kind: 'chapter.created', id: book.chapters[0].id, title: '', index: 0 },
      { seq: 2, at, kind: 'scene.created', id: sc.id, chapterId: book.chapters[0].id, index: 0 },
      { seq: 3, at, kind: 'paragraph.created', id: p.id, sceneId: sc.id, index: 0, after: null, text: '', parents: [] },
      { seq: 4, at, kind: 'paragraph.created', id: q.id, sceneId: sc.id, index: 1, after: p.id, text: '', parents: [] },
      { seq: 5, at, kind: 'paragraph.version', id: p.id, text: 'Settled already' },
      { seq: 6, at, kind: 'paragraph.version', id: q.id, text: 'Typed' },
    ],
  });
  useBridge(native);
  const answer = native.open('/b.quirel');
  answer.log.unsettled = [q.id];
  const s = await openBook(fileBackend(answer), { schedule: () => 0, unschedule: () => {} });
  assert.equal(s.log.backed, true);
  const appended = native.calls.filter((c) => c.name === 'append_entries');
  assert.deepEqual(
    appended.map((c) => c.args.entries.map((e) => [e.seq, e.kind, e.id, e.text])),
    [[[7, 'paragraph.version', q.id, 'Typed after its version']]],
  );
  assert.deepEqual(native.calls.map((c) => c.name), ['append_entries', 'save_structure']);
});

test('a caret leaving a changed paragraph saves at once: the outline, the texts, then the history', async () => {
  const { s, b, clock, first, sceneId } = await opened();
  s.caretTo(first);
  s.edit(first, 'Hello there, world.');
  assert.deepEqual(clock.left(), [1500]);
  const { bottomId } = s.splitAt(first, 13);
  const other = s.addParagraph({ sceneId }); // leaving the burst commits it
  await drain();
  assert.deepEqual(names(b), ['saveStructure', 'saveText', 'append']);
  assert.deepEqual(b.calls[1].args.slice(0, 2), [first, 'Hello there, ']);
  assert.deepEqual(
    b.calls[2].args[0].map((e) => [e.kind, e.id]),
    [
      ['paragraph.created', bottomId],
      ['paragraph.version', first],
      ['paragraph.version', bottomId],
    ],
  );
  assert.deepEqual(stored(b).entries, s.log.entries().filter((e) => e.seq <= b.calls[2].args[0].at(-1).seq));
  assert.ok(paragraphs(stored(b).book).some((p) => p.id === other.id));
});

test('typing continuously saves once per rhythm: later keystrokes do not push the save back', async () => {
  const { s, b, clock, first } = await opened();
  s.caretTo(first);
  s.edit(first, 'O');
  await clock.advance(1000);
  s.edit(first, 'On');
  s.edit(first, 'Onc');
  assert.deepEqual(clock.left(), [500]);
  await clock.advance(499);
  assert.deepEqual(names(b), []);
  await clock.advance(1);
  assert.deepEqual(b.calls.map((c) => [c.name, ...c.args.slice(0, 2)]), [['saveText', first, 'Onc']]);
  s.edit(first, 'Once');
  assert.deepEqual(clock.left(), [1500], 'the next change arms the next save');
  await clock.advance(1500);
  assert.equal(b.calls.length, 2);
  assert.equal(storedText(b, first), 'Once');
  assert.equal(s.unsavedCount, 0);
});

test('a paragraph typed into and cut before the save runs has no text saved', async () => {
  const { s, b, clock, first, sceneId } = await opened();
  s.caretTo(first);
  const p = s.addParagraph({ sceneId });
  await drain();
  b.calls.length = 0;
  s.edit(p.id, 'gone soon');
  s.remove(p.id);
  await clock.advance(1500);
  assert.deepEqual(names(b), ['saveStructure']);
});

test('a failed text save is reported, retried after 5 s without typing, and its recovery reported once', async () => {
  const { s, b, clock, first, trouble } = await opened();
  let failures = 2;
  b.fail = (call) => (call.name === 'saveText' && failures-- > 0 ? 'disk full' : null);
  s.caretTo(first);
  s.edit(first, 'Words that must not be lost.');
  s.flush();
  await drain();
  assert.deepEqual(names(b), ['saveText'], 'a version alone does not move the shape');
  assert.deepEqual(trouble, ['disk full']);
  assert.equal(said(s.failure), 'disk full');
  assert.equal(s.owes, true);
  assert.deepEqual(clock.left(), [RETRY_MS]);

  b.calls.length = 0;
  await clock.advance(RETRY_MS);
  assert.deepEqual(names(b), ['saveStructure', 'saveText'], 'the outline is sent again, whatever failed');
  assert.deepEqual(trouble, ['disk full', 'disk full'], 'once per failed attempt');

  b.calls.length = 0;
  await clock.advance(RETRY_MS);
  assert.deepEqual(names(b), ['saveStructure', 'saveText', 'append']);
  assert.deepEqual(trouble, ['disk full', 'disk full', null], 'recovery told once');
  assert.equal(s.failure, null);
  assert.equal(s.owes, false);
  assert.deepEqual(clock.left(), []);
  assert.deepEqual(stored(b).entries, s.log.entries());
  assert.equal(storedText(b, first), 'Words that must not be lost.');
  await clock.advance(60_000);
  assert.deepEqual(trouble, ['disk full', 'disk full', null], 'nothing more to say');
});

test('entries committed while a save is writing stay owed when its append succeeds', async () => {
  const { s, b, first, sceneId } = await opened();
  b.hold = deferred('append');
  s.caretTo(first);
  s.edit(first, 'First burst.');
  const second = s.addParagraph({ sceneId }); // commits the first burst; its save waits in append
  await drain();
  assert.deepEqual(names(b), ['saveStructure', 'saveText', 'append']);
  s.edit(second.id, 'Second burst.');
  s.caretTo(first); // commits the second burst while the first append is out
  const hold = b.hold;
  b.hold = null;
  hold.release();
  await drain();
  const batches = b.calls.filter((c) => c.name === 'append').map((c) => c.args[0].map((e) => e.seq));
  assert.equal(batches.length, 2);
  assert.ok(batches[1].length > 0 && batches[1][0] > batches[0].at(-1), 'the second batch holds only what came later');
  assert.deepEqual(stored(b).entries, s.log.entries());
  assert.equal(s.owes, false);
});

test('close settles the open burst and saves everything; nothing is owed after it', async () => {
  const { s, b, clock, first } = await opened();
  s.caretTo(first);
  s.edit(first, 'Last words before closing.');
  s.nameChapter(s.book.chapters[0].id, 'One');
  await s.close();
  assert.equal(s.owes, false);
  assert.equal(s.failure, null);
  assert.deepEqual(clock.left(), []);
  assert.equal(storedText(b, first), 'Last words before closing.');
  assert.equal(stored(b).book.chapters[0].title, 'One');
  assert.deepEqual(
    stored(b).entries.slice(-2).map((e) => e.kind),
    ['chapter.renamed', 'paragraph.version'],
  );
});

test('close rejects when its save fails, and a later close gets through', async () => {
  const { s, b, first, trouble } = await opened();
  b.fail = (call) => (call.name === 'append' ? new Error('read-only file') : null);
  s.caretTo(first);
  s.edit(first, 'Unsaved.');
  await assert.rejects(s.close(), /read-only file/);
  assert.equal(s.owes, true);
  b.fail = () => null;
  await s.close();
  assert.equal(s.owes, false);
  assert.deepEqual(trouble.at(-1), null);
  assert.deepEqual(stored(b).entries, s.log.entries());
});

test('the questions for the file are asked after everything owed is written', async () => {
  const { s, b, first } = await opened();
  s.caretTo(first);
  s.edit(first, 'Counted.');
  s.caretTo(first);
  s.edit(first, 'Counted again.');
  s.flush();
  const counts = await s.counts();
  assert.equal(counts.versions, 1);
  assert.deepEqual(await s.cuts(), []);
  const all = await s.allEntries();
  assert.deepEqual(all, s.log.entries(), 'without allEntries on the backend, the log in memory');
  b.fail = () => 'offline';
  s.edit(first, 'Not saved.');
  assert.equal((await s.counts()).versions, 1, 'a failed save does not stop the question');
});

test('opening fails with the failure of load, of the mark store, or of the survivors', async () => {
  const failingLoad = { ...mockBackend(), load: async () => Promise.reject(new Error('not a book')) };
  await assert.rejects(openBook(failingLoad), /not a book/);

  const marking = createMarking({ load: async () => Promise.reject(new Error('no marks table')) });
  await assert.rejects(openBook(mockBackend(), { marking }), /no marks table/);

  const b = scripted(mockBackend());
  b.fail = (call) => (call.name === 'append' ? 'locked' : null);
  await assert.rejects(openBook(b), (e) => e === 'locked');

  const c = scripted(mockBackend());
  c.fail = (call) => (call.name === 'saveStructure' ? 'locked' : null);
  await assert.rejects(openBook(c), (e) => e === 'locked');
});

test('the mark store is opened before the session is built, and the session uses it', async () => {
  const put = [];
  const marking = createMarking({
    load: async () => [{ id: 'm1', paragraphId: 'p', note: 'hm', at: 'x', atSeq: 0, kind: 'note', from: null, to: null }],
    put: async (m) => put.push(m),
  });
  const s = await openBook(mockBackend(), { marking, schedule: () => 0, unschedule: () => {} });
  assert.deepEqual(s.readingMarks().map((m) => m.id), ['m1']);
  const made = s.markWhileReading(paragraphs(s.book)[0].id, 'new');
  assert.deepEqual(put.map((m) => m.id), [made.id]);
  const plain = await openBook(mockBackend(), { schedule: () => 0, unschedule: () => {} });
  assert.equal(plain.markWhileReading(paragraphs(plain.book)[0].id).kind, 'note', 'a store in memory without one');
});

// The decision: the file's history is never ahead of its text. Each write of
// one save is failed in turn; whatever reached the store, the history there
// never names words its text does not hold yet, and the retry makes the store
// whole.
test('failing each write of a save in turn never leaves the stored history ahead of the stored text', async () => {
  async function scenario() {
    const o = await opened();
    const { s, first } = o;
    s.caretTo(first);
    s.edit(first, 'One sentence. Another.');
    await s.close();
    o.b.calls.length = 0;
    o.trouble.length = 0;
    // One save with all three kinds of write: a split moves the shape.
    s.caretTo(first);
    s.edit(first, 'Two sentences. Another one.');
    const { bottomId } = s.splitAt(first, 15);
    s.edit(bottomId, 'Another one, longer.');
    return { ...o, bottomId };
  }

  const dry = await scenario();
  dry.s.flush();
  await drain();
  const writes = names(dry.b);
  assert.deepEqual(writes, ['saveStructure', 'saveText', 'saveText', 'append']);

  for (let k = 1; k <= writes.length; k++) {
    const o = await scenario();
    o.b.fail = (call, n) => (n === k ? `write ${k} failed` : null);
    const seqBefore = stored(o.b).entries.at(-1).seq;
    o.s.flush();
    await drain();
    const { book, entries } = stored(o.b);
    assert.deepEqual(entries.filter((e) => e.seq > seqBefore), [], `write ${k}: none of the history got ahead`);
    // Opening the store as it stands repairs text that is ahead of the log;
    // had the log been ahead, the older words would be filed as the newest
    // version and the paragraph's history would go back on itself.
    const crashed = scripted(mockBackend({ book, entries }));
    await openBook(crashed, { schedule: () => 0, unschedule: () => {} });
    for (const p of paragraphs(book)) {
      const texts = stored(crashed).entries.filter((e) => e.kind === 'paragraph.version' && e.id === p.id).map((e) => e.text);
      const runs = texts.filter((t, i) => i === 0 || t !== texts[i - 1]);
      assert.equal(new Set(runs).size, runs.length, `write ${k}: versions of ${p.id} never go back: ${JSON.stringify(texts)}`);
      assert.equal(texts.at(-1) ?? '', p.text, `write ${k}: the newest version is the stored text`);
    }
    assert.deepEqual(o.trouble, [`write ${k} failed`]);

    await o.clock.advance(RETRY_MS);
    assert.deepEqual(o.trouble, [`write ${k} failed`, null], `write ${k}: recovered`);
    const after = stored(o.b);
    assert.deepEqual(after.entries, o.s.log.entries(), `write ${k}: the whole history arrived`);
    assert.deepEqual(
      paragraphs(after.book).map((p) => [p.id, p.text]),
      paragraphs(o.s.book).map((p) => [p.id, p.text]),
      `write ${k}: the whole text arrived`,
    );
    const again = scripted(mockBackend(after));
    await openBook(again, { schedule: () => 0, unschedule: () => {} });
    assert.deepEqual(names(again), [], `write ${k}: reopening owes nothing`);
  }
});

// A book whose one paragraph holds two of a reader's marks, brought in and
// written, on an editor the way the page drives it; `apply` carries a mark
// out as the mark note's Apply does, one edit carrying the mark with it.
// Each mark far enough from the others that carrying one out moves none.
const MARKED = 'The boats went out past the harbour wall and a long way.';
// A book of one paragraph, `text`, with a reader's marks on it, each [id,
// kind, words, which of those words (0 the first)]: saved, then an editor
// over it whose gestures carry marks out, undo and redo. `filed` is each
// mark's row as the last write left it.
async function markedBook(text = MARKED, marks = [['caps', 'caps', 'boats'], ['long', 'strike', 'long'], ['para', 'para', 'past']]) {
  const o = await opened({ marks: true });
  const { s, first } = o;
  s.caretTo(first);
  s.edit(first, text);
  // A mark on the words `quote`, or at their start for a new paragraph.
  const on = (quote, kind, nth = 0) => {
    let from = -1;
    for (let i = 0; i <= nth; i++) from = text.indexOf(quote, from + 1);
    const to = kind === 'para' ? from : from + quote.length;
    return { kind, from, to, quote: text.slice(from, to), ...contextOf(text, from, to) };
  };
  s.bringMarks(marks.map(([id, kind, words, nth], i) => ({ id, paragraphId: first, by: 'Ann', at: `2026-01-01T00:00:0${i}.000Z`, ...on(words, kind, nth) })));
  await s.close();
  o.b.calls.length = 0;
  const chapterId = s.book.chapters[0].id;
  let state = createEditorState(s, chapterId);
  const dispatch = (tr) => {
    state = advance(state, tr, s, chapterId);
  };
  function apply(id) {
    const mark = s.placedMarks().find((m) => m.id === id);
    const text = s.text(mark.paragraphId);
    const at = findParagraph(state.doc, mark.paragraphId).pos + 1;
    const split = splitFor(text, mark);
    if (split) {
      dispatch(state.tr.setSelection(TextSelection.create(state.doc, at + split.at)));
      return enter(s)(state, (tr) => dispatch(carryingOut(tr, id)));
    }
    const edit = editFor(text, mark);
    const moves = s.movesThrough(mark.paragraphId, text, edit, id);
    dispatch(carryingOut(state.tr.insertText(edit.insert, at + edit.from, at + edit.to), id, moves));
    return true;
  }
  const gestures = {
    apply,
    undo: () => undo(state, dispatch),
    redo: () => redo(state, dispatch),
    remove: (id) => s.clearMark(id),
  };
  const standing = () => s.placedMarks().map((m) => m.id).sort();
  // The book's row of each mark as its last write left it: true when done
  // (a mark standing is written too when the words beside it move it).
  const rows = () => Object.fromEntries(o.b.calls.filter((c) => c.name === 'putMark').map((c) => c.args));
  return { ...o, gestures, standing, rows };
}

test('a mark carried out is written done only after the words that do it, and stands again with their undo', async () => {
  const { s, b, clock, first, gestures, standing } = await markedBook();
  const said = { saveText: (args) => [args[1]], putMark: (args) => args };
  const calls = () => b.calls.map((c) => [c.name, ...(said[c.name]?.(c.args) ?? [])]);
  gestures.apply('long');
  assert.deepEqual(standing(), ['caps', 'para'], 'gone from the page at once');
  assert.deepEqual(calls(), [], 'nothing written ahead of the words');
  await clock.advance(1500);
  assert.deepEqual(calls(), [['saveText', 'The boats went out past the harbour wall and a way.'], ['putMark', 'long', true]]);

  b.calls.length = 0;
  gestures.undo();
  assert.equal(s.text(first), MARKED);
  assert.deepEqual(standing(), ['caps', 'long', 'para'], 'the undo stands it again on the page');
  // The words fail to reach the file: the mark's row waits with them.
  b.fail = (call) => (call.name === 'saveText' ? 'disk full' : null);
  await clock.advance(1500);
  assert.deepEqual(calls(), [['saveText', MARKED]]);
  b.fail = () => null;
  await clock.advance(RETRY_MS);
  assert.deepEqual(calls().slice(-3), [['saveStructure'], ['saveText', MARKED], ['putMark', 'long', false]]);

  b.calls.length = 0;
  gestures.redo();
  assert.deepEqual(standing(), ['caps', 'para']);
  assert.equal(s.owes, true, 'a close waits for it');
  await s.close();
  assert.deepEqual(calls(), [['saveText', 'The boats went out past the harbour wall and a way.'], ['putMark', 'long', true], ['append']]);
});

test('undo and redo of an Apply and of a ✕: the mark follows the words it did, and one taken off stays off', async () => {
  // Each row: the gestures; the marks standing on the page; the words in the
  // file and the mark rows the gestures wrote, once saved.
  const rows = [
    [[['apply', 'long'], ['undo']], ['caps', 'long', 'para'], MARKED, { long: false }],
    [[['apply', 'long'], ['undo'], ['redo']], ['caps', 'para'], 'The boats went out past the harbour wall and a way.', { long: true }],
    [[['apply', 'caps'], ['apply', 'long'], ['undo']], ['long', 'para'], 'The BOATS went out past the harbour wall and a long way.', { caps: true, long: false, para: false }],
    [[['apply', 'long'], ['remove', 'caps'], ['undo']], ['long', 'para'], MARKED, { caps: true, long: false }],
    [[['apply', 'long'], ['undo'], ['remove', 'long'], ['redo'], ['undo']], ['caps', 'para'], MARKED, { long: true }],
    [[['remove', 'long'], ['apply', 'caps'], ['undo']], ['caps', 'para'], MARKED, { long: true, caps: false, para: false }],
    // The split carries the marks beside it, each measured anew against the
    // half that holds it, and its undo carries them back: their rows follow.
    [[['apply', 'para'], ['undo']], ['caps', 'long', 'para'], MARKED, { caps: false, long: false, para: false }],
    [[['apply', 'para'], ['undo'], ['redo']], ['caps', 'long'], 'The boats went out |past the harbour wall and a long way.', { caps: false, long: false, para: true }],
  ];
  for (const [steps, want, words, marks] of rows) {
    const { s, b, clock, gestures, standing, rows: written } = await markedBook();
    const name = steps.map((x) => x.join(' ')).join(', ');
    for (const [gesture, id] of steps) assert.notEqual(gestures[gesture](id), false, `${name}: ${gesture} ${id ?? ''}`);
    assert.deepEqual(standing(), want, `${name}: on the page`);
    await s.close();
    const inFile = paragraphs(stored(b).book).map((p) => p.text).filter((t) => t !== '');
    assert.equal(inFile.join('|'), words, `${name}: the words in the file`);
    assert.deepEqual(written(), marks, `${name}: the rows written`);
  }
});

test('a mark moved by an Apply beside it is written with the words it was measured on, and put back with their undo', async () => {
  const GREY = 'Then the grey boats came in. She waited on the pier, and waited, and waited. Then the grey boats came in.';
  const MIDDLE = 'She waited on the pier, and waited, and waited.';
  const marks = [
    ['first', 'caps', 'boats'],
    ['middle', 'strike', MIDDLE],
    ['pier', 'caps', 'pier'],
    ['last', 'strike', 'grey', 1],
  ];
  const WITHOUT = GREY.replace(` ${MIDDLE}`, '');
  const LAST_GONE = GREY.slice(0, GREY.lastIndexOf(' grey')) + GREY.slice(GREY.lastIndexOf(' grey') + 5);
  // Each row: the gestures; the words on the page after them; the marks
  // standing there. A save between gestures is written as `save`.
  const rows = [
    [['apply middle'], WITHOUT, ['first', 'last', 'pier']],
    [['apply middle', 'undo'], GREY, ['first', 'last', 'middle', 'pier']],
    [['apply middle', 'undo', 'apply last'], LAST_GONE, ['first', 'middle', 'pier']],
    [['apply middle', 'save', 'undo', 'save', 'apply last'], LAST_GONE, ['first', 'middle', 'pier']],
    [['apply middle', 'save', 'undo', 'redo', 'apply last'], 'Then the grey boats came in. Then the boats came in.', ['first', 'pier']],
    [['apply middle', 'apply last', 'save', 'undo', 'undo'], GREY, ['first', 'last', 'middle', 'pier']],
    [['apply middle', 'apply first', 'undo', 'undo', 'redo', 'redo'], 'Then the grey BOATS came in. Then the grey boats came in.', ['last', 'pier']],
  ];
  assert.equal(LAST_GONE, 'Then the grey boats came in. She waited on the pier, and waited, and waited. Then the boats came in.');
  for (const [steps, words, want] of rows) {
    const { s, b, clock, first, gestures, standing } = await markedBook(GREY, marks);
    const name = steps.join(', ');
    // Killed at any moment, the book file holds each standing mark on the
    // words it was made on: its place belongs to the words the file holds.
    const fileFits = (when) => {
      const held = storedText(b, first);
      for (const m of Object.values(b.filed)) {
        // Done, or its words taken out with others: it stands nowhere.
        if (m.done || !held.includes(m.quote)) continue;
        const at = { from: m.from, to: m.to, quote: m.quote, ...contextOf(held, m.from, m.to) };
        assert.deepEqual({ from: m.from, to: m.to, quote: held.slice(m.from, m.to), before: m.before, after: m.after }, at, `${name}, ${when}: ${m.id} in the file`);
      }
    };
    fileFits('opened');
    const before = Object.fromEntries(s.placedMarks().map((m) => [m.id, m]));
    for (const step of steps) {
      const [gesture, id] = step.split(' ');
      if (gesture === 'save') await clock.advance(1500);
      else assert.notEqual(gestures[gesture](id), false, `${name}: ${step}`);
      fileFits(`after ${step}`);
    }
    assert.equal(s.text(first), words, `${name}: the words on the page`);
    assert.deepEqual(standing(), want, `${name}: the marks standing`);
    // On the page each standing mark is on its own words, where it stood;
    // one whose words are gone says so.
    for (const m of s.placedMarks()) {
      const state = words.includes(m.quote) ? 'exact' : 'lost';
      assert.equal(anchor(m, words).state, state, `${name}: ${m.id} on the page`);
      if (state === 'lost') continue;
      if (words === GREY) assert.deepEqual([m.from, m.to, m.before, m.after], [before[m.id].from, before[m.id].to, before[m.id].before, before[m.id].after], `${name}: ${m.id} back where it was made`);
    }
    await s.close();
    assert.equal(storedText(b, first), words, `${name}: the words in the file`);
    fileFits('closed');
  }
});

test('a mark made on words not yet in the file is written after them, and at once on words the file holds', async () => {
  const SAVED = 'Then the boats went out past the harbour wall.';
  const TYPED = 'At dawn the boats went out past the harbour wall.';
  const OTHER = 'Gulls followed them.';
  // Each row: what happens to the words before the mark, which lands on the
  // second paragraph; what is done with the mark before the words are saved;
  // whether its row is written at once.
  const before = {
    'saved words': async () => {},
    'words just typed': async ({ s, second }) => {
      s.caretTo(second);
      s.edit(second, TYPED);
    },
    'words the running save has still to write': async ({ s, b, first, second }) => {
      // The save writes the first paragraph's words and holds there, the
      // second's not yet sent.
      b.hold = deferred('saveText');
      s.caretTo(first);
      s.edit(first, `${OTHER} Terns too.`);
      s.caretTo(second);
      s.edit(second, TYPED);
      s.flush();
      await drain();
    },
    'words whose save failed': async ({ s, b, second, clock }) => {
      b.fail = (call) => (call.name === 'saveText' ? new Error('disk full') : null);
      s.caretTo(second);
      s.edit(second, TYPED);
      s.flush();
      await clock.advance(0);
    },
  };
  const then = {
    nothing: () => {},
    'a note said': (s, id) => s.noteMark(id, 'too early'),
    'its words retyped': (s, id) => s.retypeMark(id, 'At first light'),
    'taken off': (s, id) => s.clearMark(id),
  };
  for (const [when, start] of Object.entries(before)) {
    for (const [after, change] of Object.entries(then)) {
      const name = `on ${when}, then ${after}`;
      const o = await opened({ marks: true });
      const { s, b, clock, first } = o;
      s.caretTo(first);
      s.edit(first, OTHER);
      const second = s.addParagraph({ sceneId: o.sceneId, text: '' }).id;
      s.caretTo(second);
      s.edit(second, SAVED);
      await s.close();
      b.calls.length = 0;
      await start({ ...o, second });
      const text = s.text(second);
      const at = text.indexOf('the boats');
      const mark = s.markWhileReading(second, '', { kind: after === 'its words retyped' ? 'replace' : 'strike', from: at, to: at + 9, text: after === 'its words retyped' ? 'the ships' : '' });
      const writtenAtOnce = b.calls.some((c) => c.name === 'putMark');
      change(s, mark.id);
      b.hold?.release();
      b.hold = null;
      b.fail = () => null;
      // Saved by the rhythm alone, as a writer who stops typing leaves it.
      await clock.advance(RETRY_MS);
      assert.equal(s.owes, false, `${name}: nothing owed once the saves have run`);
      await s.close();

      // Read in the order the writes reached the file: every row of the mark,
      // whenever written, fits the words the file held then, so a kill at any
      // moment leaves its place on the file's own words.
      let held = SAVED;
      const rows = [];
      for (const c of b.calls) {
        if (c.name === 'saveText' && !c.failed && c.args[0] === second) held = c.args[1];
        if (c.name !== 'putMark' || c.args[0] !== mark.id) continue;
        const m = c.row;
        rows.push(m);
        assert.deepEqual(
          { quote: held.slice(m.from, m.to), ...contextOf(held, m.from, m.to) },
          { quote: m.quote, before: m.before, after: m.after },
          `${name}: the mark's row fits the words in the file`,
        );
      }
      assert.equal(writtenAtOnce, when === 'saved words', `${name}: written at once only on saved words`);
      assert.equal(storedText(b, second), text, `${name}: the words in the file`);
      const last = rows.at(-1);
      assert.ok(last, `${name}: the mark is written`);
      assert.deepEqual(
        [last.done, last.note, last.text, held.slice(last.from, last.to)],
        [after === 'taken off', after === 'a note said' ? 'too early' : '', after === 'its words retyped' ? 'At first light' : '', 'the boats'],
        `${name}: the row last written`,
      );
    }
  }
});

test('a mark taken off while its first row is being written has its done row written by the next save, with no more typing', async () => {
  const clock = timers();
  const b = scripted(mockBackend({ book: emptyBook('Test') }));
  const rows = [];
  // The mark's first write waits for the test.
  let hold = null;
  const marking = createMarking({
    put: async (m) => {
      rows.push({ id: m.id, done: m.done });
      if (hold) await hold.promise;
    },
    remember: true,
  });
  const s = await openBook(b, { marking, now: clock.now, newId: counterIds(), schedule: clock.schedule, unschedule: clock.unschedule });
  await drain();
  const first = paragraphs(s.book)[0].id;
  s.caretTo(first);
  s.edit(first, 'Gulls followed the boats.');
  hold = deferred('put');
  const mark = s.markWhileReading(first, '', { kind: 'strike', from: 0, to: 5 });
  await drain();
  assert.deepEqual(rows, [{ id: mark.id, done: false }], 'written after its words, and still being written');
  s.clearMark(mark.id);
  hold.release();
  hold = null;
  await drain();
  await clock.advance(1500);
  assert.deepEqual(rows, [{ id: mark.id, done: false }, { id: mark.id, done: true }]);
  assert.equal(s.owes, false);
});

test('a mark on a paragraph a split, a join or a paste made is written only once the outline holding that paragraph is in the file', async () => {
  const FIRST = 'The boats came in. At dusk the gulls came home.';
  const SECOND = 'Then the terns cried.';
  // Each row: the gesture that makes the paragraph, answering its id.
  const gestures = {
    'the lower half of a split': (s, first) => s.splitAt(first, FIRST.indexOf('At dusk')).bottomId,
    'a join': (s, first, second) => s.join(first, second),
    'a paste': (s, first, second, sceneId) => s.pasteFromOutside(['At dusk the gulls came home.'], { sceneId })[0].id,
  };
  // What has happened to the outline that makes it when the mark is made.
  const outlines = {
    'not yet sent': async () => {},
    'being written': async ({ s, b }) => {
      b.hold = deferred('saveStructure');
      s.save().catch(() => {});
      await drain();
    },
    refused: async ({ s, b }) => {
      b.fail = (call) => (call.name === 'saveStructure' ? new Error('disk full') : null);
      await s.save().catch(() => {});
    },
  };
  for (const [gesture, make] of Object.entries(gestures)) {
    for (const [when, reach] of Object.entries(outlines)) {
      const name = `${gesture}, its outline ${when}`;
      const o = await opened({ marks: true });
      const { s, b, clock, first, sceneId } = o;
      s.caretTo(first);
      s.edit(first, FIRST);
      const second = s.addParagraph({ sceneId, text: SECOND }).id;
      await s.close();
      b.calls.length = 0;
      const made = make(s, first, second, sceneId);
      await reach(o);
      const text = s.text(made);
      const at = text.indexOf('the gulls');
      const mark = s.markWhileReading(made, '', { kind: 'strike', from: at, to: at + 9 });
      await drain();
      b.hold?.release();
      b.hold = null;
      b.fail = () => null;
      await clock.advance(RETRY_MS);
      await s.close();
      const holds = (c) => c.name === 'saveStructure' && !c.failed && paragraphs(c.args[0]).some((p) => p.id === made);
      const outlined = b.calls.findIndex(holds);
      const written = b.calls.findIndex((c) => c.name === 'putMark' && c.args[0] === mark.id);
      assert.ok(outlined >= 0, `${name}: the paragraph is in the file`);
      assert.ok(written > outlined, `${name}: the mark is written after the outline that makes its paragraph: ${names(b).join(', ')}`);
      assert.equal(s.owes, false, name);
    }
  }
});

test('a mark write the file refused is owed: written again with the next save as the mark then stands, the trouble standing and closing refused until it is', async (t) => {
  t.mock.method(console, 'error', () => {});
  const WORDS = 'At dusk the gulls came home.';
  const FULL = new Error('database or disk is full');
  const at = WORDS.indexOf('gulls');
  const strike = { kind: 'strike', from: at, to: at + 5 };
  // Each row: made while there is room (or not), what is done while the disk
  // is full, and the row the file holds at the end.
  const rows = [
    ['a new mark', false, (s, p) => s.markWhileReading(p, '', strike).id, { done: false }],
    ['a new mark, then a note', false, (s, p) => {
      const id = s.markWhileReading(p, '', strike).id;
      s.noteMark(id, 'too soon');
      return id;
    }, { done: false, note: 'too soon' }],
    ['a note', true, (s, p, id) => s.noteMark(id, 'birds') && id, { done: false, note: 'birds' }],
    ['words retyped', true, (s, p, id) => s.retypeMark(id, 'terns') && id, { done: false, text: 'terns' }],
    ['a mark taken off', true, (s, p, id) => s.clearMark(id) && id, { done: true }],
    // Moved by an edit of its words, whose save carries it.
    ['a new place', true, (s, p, id) => {
      s.markPlaced(id, { from: at + 1, to: at + 6, before: 'x', after: 'y' });
      s.save().catch(() => {});
      return id;
    }, { done: false, from: at + 1 }],
  ];
  for (const [name, madeBefore, refusedWhile, want] of rows) {
    for (const closing of [false, true]) {
      const label = `${name}${closing ? ', closed at once' : ''}`;
      const o = await opened({ marks: true });
      const { s, b, clock, first, trouble } = o;
      s.caretTo(first);
      s.edit(first, WORDS);
      await s.close();
      const made = madeBefore ? s.markWhileReading(first, '', { ...strike, kind: 'replace', text: 'birds' }).id : null;
      await drain();
      b.refuseMarks = FULL;
      trouble.length = 0;
      const id = refusedWhile(s, first, made);
      if (closing) {
        await assert.rejects(s.close(), /disk is full/, `${label}: closing refused`);
      } else {
        await drain();
        assert.equal(s.owes, true, `${label}: owed`);
        assert.equal(said(s.failure), FULL.message, `${label}: the trouble stands`);
      }
      // Still full at the retry: still owed.
      await clock.advance(RETRY_MS);
      assert.equal(s.owes, true, `${label}: owed while the disk is full`);
      b.refuseMarks = null;
      await clock.advance(RETRY_MS);
      assert.equal(s.owes, false, `${label}: written once there is room`);
      assert.equal(s.failure, null, label);
      assert.equal(trouble.at(-1), null, `${label}: the trouble is over once written`);
      const row = b.filed[id];
      assert.ok(row, `${label}: in the file`);
      for (const [k, v] of Object.entries(want)) assert.equal(row[k], v, `${label}: ${k}`);
      await s.close();
    }
  }
});

// A book of two chapters, One (Alpha, Bravo) and Two (Echo), with a draft D1
// marked and then Alpha and Echo reworded: the plan back to D1 for the whole
// book, and the page's own view of it.
async function reworded() {
  const words = { a: 'Alpha one.', b: 'Bravo two.', e: 'Echo five.' };
  const bk = makeBook('bk', 'Harbour', [
    chapter('c1', 'One', [scene('s1', [paragraph('pa', words.a), paragraph('pb', words.b)])]),
    chapter('c2', 'Two', [scene('s2', [paragraph('pe', words.e)])]),
  ]);
  for (const p of paragraphs(bk)) delete p.pending;
  const o = await opened({ inner: mockBackend({ book: bk }) });
  const { s } = o;
  const d1 = s.makeDraft('D1');
  for (const [id, text] of [['pa', 'Alpha reworded.'], ['pe', 'Echo reworded.']]) {
    s.caretTo(id);
    s.edit(id, text);
  }
  s.flush();
  await s.save();
  const then = materialise(await s.allEntries(), { id: 'bk', title: 'Harbour', upToSeq: d1.seq });
  const plan = planRollback(then, s.book);
  assert.equal(plan.ok, true);
  o.b.calls.length = 0;
  const texts = () => paragraphs(stored(o.b).book).map((p) => p.text);
  return { ...o, plan, texts };
}

const pageOf = (s) => ({ book: JSON.parse(JSON.stringify(s.book)), drafts: s.drafts(), seq: s.log.lastSeq, owes: s.owes });

test('going back refused by the file leaves the page, the drafts and the file as they were, and nothing of it is written later', async () => {
  const locked = 'Another program holds a lock on the book.';
  // Which write of going back the file refuses, counted from the first.
  for (const [name, refused, keptDrafts] of [
    ['the draft of the present refused', 1, ['D1']],
    ['the draft written, going back refused', 2, ['D1', 'Before going back']],
  ]) {
    const { s, b, clock, plan, texts } = await reworded();
    const before = pageOf(s);
    b.fail = (call) => (call.name === 'saveTogether' && b.calls.filter((c) => c.name === 'saveTogether').length >= refused ? locked : null);
    await assert.rejects(goBack(s, plan, 'Before going back'), (e) => said(e) === locked, name);
    const after = pageOf(s);
    assert.deepEqual(after.book, before.book, `${name}: the book on the page`);
    assert.deepEqual(after.drafts.map((d) => d.name), keptDrafts, `${name}: the drafts`);
    assert.equal(after.owes, false, `${name}: nothing owed`);
    assert.deepEqual(texts(), ['Alpha reworded.', 'Bravo two.', 'Echo reworded.'], `${name}: the file`);

    // The lock lifts; nothing is left to write until the writer types.
    b.fail = () => null;
    const sent = b.calls.length;
    await clock.advance(10 * RETRY_MS);
    assert.equal(b.calls.length, sent, `${name}: the saver writes nothing`);
    s.caretTo('pa');
    s.edit('pa', 'Alpha reworded again.');
    await clock.advance(10 * RETRY_MS);
    assert.deepEqual(texts(), ['Alpha reworded again.', 'Bravo two.', 'Echo reworded.'], `${name}: the file after a word`);
    assert.deepEqual(stored(b).entries.filter((e) => e.kind === 'draft.made').map((e) => e.name), keptDrafts, `${name}: the drafts in the file`);
    // No entry of the refused going back took a seq the file was never given.
    const seqs = stored(b).entries.map((e) => e.seq);
    assert.deepEqual(seqs, seqs.map((_, i) => i + 1), `${name}: the file's history has no gap`);
    assert.equal(seqs.at(-1), s.log.lastSeq, `${name}: the last seq`);
  }
});

test('going back writes the draft of the present on its own, then the book and its history together', async () => {
  const { s, b, plan, texts } = await reworded();
  const draft = await goBack(s, plan, 'Before going back');
  assert.equal(draft.name, 'Before going back');
  assert.deepEqual(names(b), ['saveTogether', 'saveTogether']);
  const [first, second] = b.calls.map((c) => c.args[1]);
  assert.deepEqual(first.map((e) => e.kind), ['draft.made']);
  assert.ok(second.length > 0 && second.every((e) => e.seq > first[0].seq));
  assert.deepEqual(texts(), ['Alpha one.', 'Bravo two.', 'Echo five.']);
  assert.deepEqual(paragraphs(s.book).map((p) => p.text), texts());
  assert.equal(s.owes, false);
  assert.deepEqual(materialise(stored(b).entries).chapters.map((c) => c.scenes.map((sc) => sc.paragraphs.map((p) => p.text))), [
    [['Alpha one.', 'Bravo two.']],
    [['Echo five.']],
  ]);
});

test('a mark whose words the writer took out is saved where they were, and reopened says its words changed, never on like words', async () => {
  const S = 'The gulls cry over the water.';
  const TEXT = `It rained all day. ${S} ${S} ${S} ${S} The wind rose.`;
  // [name, the marked words and which, the words the writer leaves (with
  // where the change began), what the reopened book says of the mark]
  const rows = [
    ['the marked refrain taken out', ['gulls cry', 1], [TEXT.replace(`${S} `, ''), TEXT.indexOf(S) + S.length + 1], null],
    ['a letter typed on at its end', ['water', 1], [TEXT.replace('water. The gulls cry over the water. The gulls', 'water. The gulls cry over the waters. The gulls'), nthOf(TEXT, 'water', 1) + 5], null],
    ['a sentence taken out before it', ['gulls cry', 1], [TEXT.replace('It rained all day. ', ''), 0], ['gulls cry', 1]],
  ];
  for (const [name, [words, nth], [now, near], want] of rows) {
    const { s, b, clock, first } = await opened({ marks: true });
    s.caretTo(first);
    s.edit(first, TEXT);
    const from = nthOf(TEXT, words, nth);
    s.markWhileReading(first, '', { kind: 'replace', from, to: from + words.length, text: 'X' });
    s.rewordInPlace([{ id: first, text: now, near }]);
    await clock.advance(1500);
    await s.close();
    const again = await reopenedWithMarks(b);
    const [m] = again.placedMarks();
    const text = again.text(first);
    assert.equal(text, now, `${name}: the words reopened`);
    const at = m.changed ? null : anchor(m, text);
    assert.deepEqual(at && [text.slice(at.from, at.to), at.from], want && [want[0], nthOf(now, ...want)], name);
    await again.close();
  }
});

test('a world link carried with its words is written at its new place after those words, and reopened on them', async () => {
  const TEXT = 'The gulls cry over the water. Mara waited on the pier.';
  // [name, the words the writer leaves (with where the change began), the
  // link's words after a reopen, or null when they changed]
  const rows = [
    ['a word typed right before it', [TEXT.replace('Mara', 'Later Mara'), TEXT.indexOf('Mara')], 'Mara'],
    ['a word after it reworded', [TEXT.replace('Mara waited', 'Mara sat'), TEXT.indexOf('waited')], 'Mara'],
    ['its words taken out', [TEXT.replace('Mara waited', 'She waited'), TEXT.indexOf('Mara')], null],
  ];
  for (const [name, [now, near], want] of rows) {
    const { s, b, clock, first } = await opened();
    const filed = new Map();
    s.linkPlaces.writeWith(async (l) => {
      b.calls.push({ name: 'putLink', args: [l.id] });
      filed.set(l.id, { ...l });
    });
    s.caretTo(first);
    s.edit(first, TEXT);
    await clock.advance(1500);
    const from = TEXT.indexOf('Mara');
    const link = { id: 'l1', paragraphId: first, entryId: 'e', how: 'added', from, to: from + 4, quote: 'Mara', ...contextOf(TEXT, from, from + 4), at: '' };
    filed.set(link.id, { ...link });
    s.placeLinks([link]);
    b.calls.length = 0;
    s.rewordInPlace([{ id: first, text: now, near }]);
    s.placeLinks([link]);
    await clock.advance(1500);
    const order = names(b).filter((n) => n === 'saveText' || n === 'putLink');
    assert.deepEqual(order, ['saveText', 'putLink'], `${name}: the link's row after the words it is measured on`);
    await s.close();
    const again = await openBook(scripted(mockBackend(stored(b))), { schedule: () => 0, unschedule: () => {} });
    const [l] = again.placeLinks([...filed.values()]);
    const text = again.text(first);
    assert.equal(text, now, `${name}: the words reopened`);
    const at = l.changed ? null : anchor(l, text);
    assert.deepEqual(at && text.slice(at.from, at.to), want, name);
    if (want) assert.deepEqual([l.from, l.to], [now.indexOf(want), now.indexOf(want) + want.length], `${name}: at its own place`);
    await again.close();
  }
});

// The book as the file keeps it, opened again with its filed marks.
function reopenedWithMarks(b) {
  return openBook(scripted(mockBackend(stored(b))), {
    marking: createMarking({ load: async () => Object.values(b.filed) }),
    schedule: () => 0,
    unschedule: () => {},
  });
}

// A book whose first paragraph said `then` at the draft D1 and says `now`,
// all of it written, with a Replace mark and a world link on the nth
// `words` of `now`; the link's rows are filed as the Lore panel writes them.
async function markedSinceD1(then, now, [words, nth]) {
  const o = await opened({ marks: true });
  const { s, clock, first } = o;
  s.caretTo(first);
  s.edit(first, then);
  const d1 = s.makeDraft('D1');
  s.caretTo(first);
  s.edit(first, now);
  s.flush();
  await clock.advance(1500);
  const from = nthOf(now, words, nth);
  const mark = s.markWhileReading(first, '', { kind: 'replace', from, to: from + words.length, text: 'X' });
  const filedLinks = new Map();
  s.linkPlaces.writeWith(async (l) => {
    filedLinks.set(l.id, { ...l });
  });
  const link = { id: 'l1', paragraphId: first, entryId: 'e', how: 'added', from, to: from + words.length, quote: words, ...contextOf(now, from, from + words.length), at: '' };
  filedLinks.set(link.id, { ...link });
  s.placeLinks([link]);
  await clock.advance(1500);
  const past = materialise(await s.allEntries(), { id: s.book.id, title: s.book.title, upToSeq: d1.seq });
  return { ...o, mark, link, filedLinks, plan: planRollback(past, s.book) };
}

// Where a placed mark or link stands: [its words, which of them], or null
// when its words changed.
const standsOn = (placed, text, words) => {
  if (placed.changed) return null;
  const at = anchor(placed, text);
  if (at.state === 'lost') return null;
  let nth = 0;
  for (let i = text.indexOf(words); i >= 0 && i < at.from; i = text.indexOf(words, i + 1)) nth += 1;
  return [text.slice(at.from, at.to), nth];
};

test('going back to words taken out or put in beside like ones leaves a mark and a link "words changed", never on the like words, as reopened; a change clear of them keeps them', async () => {
  const COME = '"Come in," he said. ';
  const CRY = 'The gulls cry over the water. ';
  const GULLS = `It rained all day. ${CRY}${CRY}${CRY}The wind rose.`;
  const ROW = 'Row on, the old man said. ';
  const LETTER = 'The letter arrived on a Tuesday, which was unusual, because the post never came on Tuesdays in that part of the valley. '
    + 'It was addressed in a careful hand she did not recognise, and the stamp showed a lighthouse on a grey sea.';
  const SINCE = LETTER.replace('a Tuesday,', 'a Monday,').replace('grey sea', 'green sea');
  // [name, the words at D1, the words now, the marked words and which, where
  // they stand once gone back (words, which) or null when they changed]
  const rows = [
    ['a line of dialogue typed since, like the others, taken out', `${COME}"Tea?" he said.`, `${COME}Sit down, he said. "Tea?" he said.`, ['he said', 1], null],
    ['a refrain written since beside like ones taken out', GULLS.replace(CRY, ''), GULLS, ['gulls cry', 1], null],
    ['a refrain taken out since beside like ones put back', `${GULLS.slice(0, 19)}${CRY}${GULLS.slice(19)}`, GULLS, ['gulls cry', 1], null],
    ['a refrain taken out since put back before the first', `${CRY}${GULLS}`.replace(`${CRY}It rained all day. ${CRY}`, `It rained all day. ${CRY}`), GULLS, ['rained', 0], ['rained', 0]],
    ['a word other at D1, far from the marked refrain', GULLS.replace('wind rose', 'wind fell'), GULLS, ['gulls cry', 1], ['gulls cry', 1]],
    ['a sentence unlike the others taken out before it', GULLS.replace('It rained all day. ', ''), `She waited. ${GULLS.replace('It rained all day. ', '')}`, ['gulls cry', 2], ['gulls cry', 2]],
    ['a line of other words put back before it', `She looked at the door. ${COME}"Tea?" he said.`, `${COME}"Tea?" he said.`, ['he said', 1], ['he said', 1]],
    // Two changes since: each is weighed alone, the words between them kept.
    ['a refrain taken out since beside a like one, and a word changed after both', `${ROW}${ROW}The sea was calm.`, `${ROW}The sea was grey.`, ['old man', 0], null],
    ['a refrain put in since beside a like one, and a word changed before both', `The sea was grey. ${ROW}`.trim(), `The sea was calm. ${ROW}${ROW}`.trim(), ['old man', 1], null],
    ['ordinary prose, a word changed either side: the marked word after the first', LETTER, SINCE, ['unusual', 0], ['unusual', 0]],
    ['ordinary prose, a word changed either side: the marked word before the second', LETTER, SINCE, ['lighthouse', 0], ['lighthouse', 0]],
    ['ordinary prose, three words changed: the marked word right after one of them', LETTER, SINCE.replace('careful', 'steady'), ['hand', 0], ['hand', 0]],
  ];
  for (const [name, then, now, [words, nth], want] of rows) {
    const { s, b, first, mark, link, filedLinks, plan } = await markedSinceD1(then, now, [words, nth]);
    await goBack(s, plan, 'Before going back');
    assert.equal(s.text(first), then, `${name}: gone back`);
    const placed = s.placedMarks().find((m) => m.id === mark.id);
    assert.deepEqual(standsOn(placed, then, words), want, `${name}: the mark`);
    const [l] = s.placeLinks([link]);
    assert.deepEqual(standsOn(l, then, words), want, `${name}: the link`);
    await s.close();
    const again = await reopenedWithMarks(b);
    const [m] = again.placedMarks();
    assert.deepEqual(standsOn(m, again.text(first), words), want, `${name}: the mark reopened`);
    const [l2] = again.placeLinks([...filedLinks.values()]);
    assert.deepEqual(standsOn(l2, again.text(first), words), want, `${name}: the link reopened`);
    await again.close();
  }
});

test('going back over a join made since, a word of the joined words changed too, carries each mark to the half its words stand in, as reopened', async () => {
  const QUAY = 'Nobody waited on the quay.';
  const o = await opened({ marks: true });
  const { s, b, clock, first } = o;
  s.caretTo(first);
  s.edit(first, QUAY);
  const second = s.addParagraph({ sceneId: o.sceneId, text: ` ${QUAY}` }).id;
  s.flush();
  await clock.advance(1500);
  const d1 = s.makeDraft('D1');
  const joined = s.join(first, second);
  s.caretTo(joined);
  s.edit(joined, `${QUAY} ${QUAY.replace('quay', 'pier')}`);
  s.flush();
  await clock.advance(1500);
  const now = s.text(joined);
  const marks = [0, 1].map((nth) => {
    const from = nthOf(now, 'Nobody', nth);
    return s.markWhileReading(joined, '', { kind: 'replace', from, to: from + 6, text: 'No one' });
  });
  await clock.advance(1500);
  const past = materialise(await s.allEntries(), { id: s.book.id, title: s.book.title, upToSeq: d1.seq });
  await goBack(s, planRollback(past, s.book), 'Before going back');
  assert.deepEqual([s.text(first), s.text(second)], [QUAY, ` ${QUAY}`], 'gone back');
  // Each mark on its own half's "Nobody": the first's at 0, the second's after its space.
  const want = [[first, 0], [second, 1]];
  const where = (list) => marks.map(({ id: markId }) => {
    const m = list.find((x) => x.id === markId);
    return m.changed ? null : [m.paragraphId, m.from];
  });
  assert.deepEqual(where(s.placedMarks()), want, 'the marks');
  await s.close();
  const again = await reopenedWithMarks(b);
  assert.deepEqual(where(again.placedMarks()), want, 'the marks reopened');
  await again.close();
});

test('going back refused by the file leaves every mark and link where it stood, in the session and in the file, and writes none of their moves later', async () => {
  const locked = 'Another program holds a lock on the book.';
  const CRY = 'The gulls cry over the water. ';
  const now = `It rained all day. ${CRY}${CRY}The wind rose.`;
  // Going back would take the marked refrain's words out and move a mark after them.
  const then = `It rained all day. ${CRY}The wind rose.`;
  for (const refused of [1, 2]) {
    const name = refused === 1 ? 'the draft of the present refused' : 'going back refused';
    const { s, b, clock, first, mark, link, filedLinks, plan } = await markedSinceD1(then, now, ['gulls cry', 1]);
    const wind = s.markWhileReading(first, 'later', { kind: 'replace', from: now.indexOf('wind'), to: now.indexOf('wind') + 4, text: 'breeze' });
    await clock.advance(1500);
    const before = { marks: s.placedMarks(), held: s.readingMarks(), links: s.placeLinks([link]), filed: JSON.stringify(b.filed) };
    assert.ok(before.marks.every((m) => !m.changed), `${name}: fixture: the marks stand`);
    b.fail = (call) => (call.name === 'saveTogether' && b.calls.filter((c) => c.name === 'saveTogether').length >= refused ? locked : null);
    await assert.rejects(goBack(s, plan, 'Before going back'), (e) => said(e) === locked, name);
    assert.equal(s.text(first), now, `${name}: the words`);
    assert.deepEqual(s.placedMarks(), before.marks, `${name}: the marks placed`);
    assert.deepEqual(s.readingMarks(), before.held, `${name}: the marks held`);
    assert.deepEqual(s.placeLinks([link]), before.links, `${name}: the link`);
    assert.equal(s.owes, false, `${name}: nothing owed`);

    // The lock lifts; whatever is saved and closed, the file keeps them.
    b.fail = () => null;
    await clock.advance(10 * RETRY_MS);
    await s.close();
    assert.equal(JSON.stringify(b.filed), before.filed, `${name}: the mark rows`);
    const again = await reopenedWithMarks(b);
    const reopened = again.placedMarks();
    assert.deepEqual(reopened.map((m) => standsOn(m, now, m.quote)), [['gulls cry', 1], ['wind', 0]], `${name}: the marks reopened`);
    assert.deepEqual(reopened.map((m) => m.id), [mark.id, wind.id]);
    const [l] = again.placeLinks([...filedLinks.values()]);
    assert.deepEqual(standsOn(l, now, 'gulls cry'), ['gulls cry', 1], `${name}: the link reopened`);
    await again.close();
  }
});

test('going back over repetitive paragraphs puts no mark on other words: each on a line typed since reads "words changed", each elsewhere stands on its own words or reads so', async () => {
  const LINES = ['"Come in," he said.', '"Sit down," he said.', '"Sit down," she said.', 'Nobody answered.', '"Not yet," he said.',
    'The gulls cry over the water.', 'The boats came in late.', 'The gulls cry over the water.', 'It rained all day.'];
  let seed = 7;
  const next = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  let kept = 0;
  for (let round = 0; round < 12; round++) {
    const lines = Array.from({ length: 4 + next(4) }, () => LINES[next(LINES.length)]);
    const since = next(lines.length);
    const now = lines.join(' ');
    const then = lines.filter((_, i) => i !== since).join(' ');
    const sinceFrom = lines.slice(0, since).join(' ').length + (since ? 1 : 0);
    const sinceTo = sinceFrom + lines[since].length;
    const { s, first, plan } = await markedSinceD1(then, now, [now.slice(0, now.indexOf(' ')), 0]);
    // A mark on every word of the paragraph.
    const words = [...now.matchAll(/\S+/g)].map((m) => [m.index, m.index + m[0].length]);
    const marks = words.map(([from, to]) => s.markWhileReading(first, '', { kind: 'replace', from, to, text: 'X' }));
    await goBack(s, plan, 'Before going back');
    assert.equal(s.text(first), then);
    const placed = new Map(s.placedMarks().map((m) => [m.id, m]));
    marks.forEach((mark, i) => {
      const [from, to] = words[i];
      const m = placed.get(mark.id);
      const what = `round ${round}, "${now.slice(from, to)}" at ${from} of ${JSON.stringify(now)}`;
      if (from >= sinceFrom && to <= sinceTo) {
        assert.equal(m.changed, true, `${what}: typed since, its words are gone`);
        return;
      }
      if (m.changed) return;
      const at = anchor(m, then);
      const own = from < sinceFrom ? from : from - (sinceTo - sinceFrom) - 1;
      assert.deepEqual([at.from, then.slice(at.from, at.to)], [own, now.slice(from, to)], `${what}: on its own words`);
      kept += 1;
    });
    await s.close();
  }
  assert.ok(kept > 0, 'fixture: some marks stand');
});
