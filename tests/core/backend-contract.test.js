// The in-memory backend must keep the book file's rules: both backends run the
// same table of cases through the contract's members alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BACKEND_METHODS, assertBackend } from '../../core/backend/adapter.js';
import { mockBackend, emptyBook } from '../../core/backend/mock.js';
import { fileBackend, useBridge } from '../../core/backend/file-backend.js';
import { createLog } from '../../core/model/log.js';
import { isId } from '../../core/model/ids.js';
import { fakeNative } from './fake-native.js';

const P = (id, text = '', extra = {}) => ({ id, text, parents: [], ...extra });
const seedBook = () => ({
  id: 'b1',
  title: 'Seed',
  chapters: [
    {
      id: 'c1',
      title: 'One',
      dropCap: 0,
      wordTarget: 0,
      scenes: [{ id: 's1', title: '', paragraphs: [P('p1', 'First'), P('p2', 'Second', { marks: [{ from: 0, to: 3, type: 'em' }] })] }],
    },
  ],
});
const at = (n) => `2024-05-01T10:00:${String(n).padStart(2, '0')}.000Z`;
const v = (seq, id, text) => ({ seq, at: at(seq), kind: 'paragraph.version', id, text });
const removed = (seq, id) => ({ seq, at: at(seq), kind: 'paragraph.removed', id, sceneId: 's1', chapterId: 'c1', index: 0, after: null });
const created = (seq, id) => ({ seq, at: at(seq), kind: 'paragraph.created', id, sceneId: 's1', index: 0, after: null, text: '', parents: [] });

const backends = {
  mock({ book, entries }) {
    const backend = mockBackend({ book, entries });
    return { backend, peek: () => backend._inspect() };
  },
  file({ book, entries }) {
    const native = fakeNative({ book, entries });
    useBridge({ invoke: native.invoke });
    const backend = fileBackend(native.open('/books/seed.quirel'));
    return { backend, peek: native.peek, native };
  },
};

const paraOf = (book, id) => book.chapters.flatMap((c) => c.scenes.flatMap((s) => s.paragraphs)).find((p) => p.id === id);
const textOf = (e) => (typeof e === 'string' ? e : e.message);

const cases = [
  {
    name: 'load hands back the book and a log the session can build on',
    entries: [created(1, 'p1'), v(2, 'p1', 'First')],
    async run({ backend }) {
      const loaded = await backend.load();
      assert.deepEqual(loaded.book, seedBook());
      const log = createLog(loaded.entries ?? loaded.log);
      assert.equal(log.lastSeq, 2);
      assert.equal(log.knows('p1'), true);
      await log.ensure('p1');
      assert.deepEqual(log.versionsOf('p1').map((x) => x.text), ['First']);
    },
  },
  {
    name: 'saveText stores words and emphasis; absent or empty marks mean none',
    async run({ backend, peek }) {
      await backend.saveText('p1', 'Changed', [{ from: 1, to: 4, type: 'strong' }]);
      assert.deepEqual(paraOf(peek().book, 'p1'), P('p1', 'Changed', { marks: [{ from: 1, to: 4, type: 'strong' }] }));
      await backend.saveText('p1', 'Plain');
      assert.deepEqual(paraOf(peek().book, 'p1'), P('p1', 'Plain'));
      await backend.saveText('p2', 'Second');
      assert.deepEqual(paraOf(peek().book, 'p2'), P('p2', 'Second'));
      await backend.saveText('p1', 'Again', [{ from: 0, to: 1, type: 'em' }]);
      await backend.saveText('p1', 'Again', []);
      assert.equal('marks' in paraOf(peek().book, 'p1'), false);
      assert.equal(peek().entries.length, 0, 'saving words never touches the log');
    },
  },
  {
    name: 'saveStructure stores the whole outline, labels included',
    async run({ backend, peek }) {
      const next = seedBook();
      next.chapters[0].dropCap = 3;
      next.chapters[0].wordTarget = 5000;
      next.chapters[0].scenes[0].paragraphs.reverse();
      next.chapters.push({ id: 'c2', title: '', dropCap: 0, wordTarget: 0, scenes: [{ id: 's2', title: 'New', paragraphs: [P('p3', 'x', { parents: ['p1'] })] }] });
      await backend.saveStructure(next);
      assert.deepEqual(peek().book, next);
    },
  },
  {
    name: 'append is keyed on seq: the same batch twice stores it once, out of order lands in order',
    async run({ backend, peek }) {
      const batch = [v(3, 'p1', 'c'), v(1, 'p1', 'a')];
      await backend.append(batch);
      await backend.append(batch);
      await backend.append([v(2, 'p2', 'b')]);
      assert.deepEqual(peek().entries.map((e) => e.seq), [1, 2, 3]);
      assert.deepEqual(await backend.allEntries(), [v(1, 'p1', 'a'), v(2, 'p2', 'b'), v(3, 'p1', 'c')]);
    },
  },
  {
    name: 'a batch holding a clashing entry is refused whole',
    entries: [v(1, 'p1', 'kept')],
    async run({ backend, peek }) {
      let refusal = null;
      await backend.append([v(2, 'p1', 'new'), v(1, 'p1', 'different')]).catch((e) => (refusal = textOf(e)));
      assert.match(refusal ?? '', /istory entry 1 /);
      assert.deepEqual(peek().entries, [v(1, 'p1', 'kept')]);
    },
  },
  {
    name: 'counts on an empty log',
    async run({ backend }) {
      assert.deepEqual(await backend.counts(), { versions: 0, cut: 0, firstAt: null, lastAt: null });
    },
  },
  {
    name: 'counts and cuts: a restored paragraph is not cut; one removed twice counts once and lists twice',
    book: (() => {
      const b = seedBook();
      b.chapters[0].scenes[0].paragraphs = [P('p1', 'First')];
      return b;
    })(),
    entries: [
      created(1, 'p1'), created(2, 'p2'), created(3, 'p3'),
      v(4, 'p2', 'two a'),
      removed(5, 'p2'),
      created(6, 'p2'),
      v(7, 'p2', 'two b'),
      removed(8, 'p2'),
      removed(9, 'p3'),
      v(10, 'p1', 'First'),
      removed(11, 'p1'),
      created(12, 'p1'),
    ],
    async run({ backend }) {
      assert.deepEqual(await backend.counts(), { versions: 3, cut: 2, firstAt: at(1), lastAt: at(12) });
      const cuts = await backend.cuts();
      assert.deepEqual(
        cuts.map((c) => [c.entry.seq, c.entry.id, c.text]),
        [
          [9, 'p3', null],
          [8, 'p2', 'two b'],
          [5, 'p2', 'two a'],
        ],
      );
      assert.deepEqual(cuts[0].entry, removed(9, 'p3'));
    },
  },
  {
    name: 'what is handed in or out is not shared with the store',
    async run({ backend, peek }) {
      const book = seedBook();
      await backend.saveStructure(book);
      book.chapters[0].title = 'changed after saving';
      const batch = [v(1, 'p1', 'a')];
      await backend.append(batch);
      batch[0].text = 'changed after appending';
      const loaded = await backend.load();
      loaded.book.chapters[0].scenes[0].paragraphs[0].text = 'changed after loading';
      (await backend.allEntries())[0].text = 'changed after reading';
      assert.deepEqual(peek(), { book: seedBook(), entries: [v(1, 'p1', 'a')] });
    },
  },
];

for (const [which, make] of Object.entries(backends)) {
  test(`${which} backend keeps the contract`, async (t) => {
    for (const c of cases) {
      await t.test(c.name, async () => {
        const made = make({ book: c.book ?? seedBook(), entries: c.entries ?? [] });
        assert.equal(assertBackend(made.backend), made.backend);
        await c.run(made);
      });
    }
  });
}

test('the file backend sends each member to its command with its keys', async () => {
  const native = fakeNative({ book: seedBook(), entries: [] });
  useBridge({ invoke: native.invoke });
  const backend = fileBackend(native.open('/books/seed.quirel'));
  assert.equal(backend.name, 'quirel file');
  assert.equal(backend.path, '/books/seed.quirel');
  assert.equal(native.calls.length, 0, 'making it calls nothing');
  const loaded = await backend.load();
  assert.equal(native.calls.length, 0, 'load reads nothing more from the native side');
  await loaded.log.ask(['p1']);
  await backend.saveText('p1', 'x');
  await backend.saveText('p1', 'y', [{ from: 0, to: 1, type: 'em' }]);
  await backend.saveStructure(seedBook());
  await backend.append([]);
  await backend.counts();
  await backend.cuts();
  await backend.allEntries();
  assert.deepEqual(native.calls, [
    { name: 'log_versions', args: { ids: ['p1'] } },
    { name: 'save_text', args: { paragraphId: 'p1', text: 'x', marks: null } },
    { name: 'save_text', args: { paragraphId: 'p1', text: 'y', marks: [{ from: 0, to: 1, type: 'em' }] } },
    { name: 'save_structure', args: { book: seedBook() } },
    { name: 'append_entries', args: { entries: [] } },
    { name: 'log_counts', args: undefined },
    { name: 'log_cuts', args: undefined },
    { name: 'log_all', args: undefined },
  ]);
  // Unknown paragraphs are the file's ordinary race and pass quietly there.
  await backend.saveText('nobody', 'x');
  useBridge(null);
});

test('a refusal reaches the caller as the command text, unchanged', async () => {
  useBridge({ invoke: async () => Promise.reject('No book open.') });
  const backend = fileBackend({ path: 'x', book: seedBook(), log: { lastSeq: 0 } });
  await assert.rejects(backend.saveText('p1', 'x'), (e) => e === 'No book open.');
  useBridge(null);
});

test('the in-memory backend differs from the file where its rules say so', async () => {
  const backend = mockBackend({ book: seedBook() });
  await assert.rejects(backend.saveText('nobody', 'x'), { message: 'saveText: no such paragraph nobody' });
  await backend.append([{ seq: 1, kind: 'draft.made', name: 'D' }]);
  // Entries are compared as their JSON texts: another key order is another entry.
  await assert.rejects(backend.append([{ seq: 1, name: 'D', kind: 'draft.made' }]), {
    message: 'history entry 1 is already in the book and says something else, so none of this was written',
  });
  // Within one batch the first entry under a seq wins.
  await backend.append([{ seq: 2, kind: 'draft.made', name: 'first' }, { seq: 2, kind: 'draft.made', name: 'second' }]);
  assert.deepEqual((await backend.allEntries()).map((e) => e.name), ['D', 'first']);
  assert.equal(backend.name, 'mock');
});

test('a new empty book has somewhere to type', async () => {
  const bk = emptyBook();
  assert.equal(bk.title, 'Untitled');
  assert.equal(emptyBook('Mine').title, 'Mine');
  assert.equal(bk.chapters.length, 1);
  const [ch] = bk.chapters;
  assert.equal(ch.title, '');
  assert.equal(ch.scenes.length, 1);
  assert.deepEqual(ch.scenes[0].paragraphs.map(({ text, parents }) => ({ text, parents })), [{ text: '', parents: [] }]);
  const ids = [bk.id, ch.id, ch.scenes[0].id, ch.scenes[0].paragraphs[0].id];
  assert.ok(ids.every(isId));
  assert.equal(new Set(ids).size, 4);
  const loaded = await mockBackend().load();
  assert.equal(loaded.book.chapters[0].scenes[0].paragraphs.length, 1);
  assert.deepEqual(loaded.entries, []);
});

test('assertBackend names the backend and the first missing member', () => {
  const whole = Object.fromEntries(BACKEND_METHODS.map((m) => [m, () => {}]));
  assert.deepEqual(BACKEND_METHODS, ['load', 'saveText', 'saveStructure', 'append']);
  const { append, ...noAppend } = whole;
  assert.throws(() => assertBackend({ ...noAppend, name: 'half' }), { message: 'Backend "half" is missing append()' });
  assert.throws(() => assertBackend(undefined), { message: 'Backend "?" is missing load()' });
  assert.throws(() => assertBackend({ ...whole, saveText: 'not a function' }), { message: 'Backend "?" is missing saveText()' });
  assert.equal(assertBackend(whole), whole);
  assert.equal(typeof append, 'function');
});
