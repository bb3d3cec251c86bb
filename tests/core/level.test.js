// Reopening after a page ended between the outline's save and the history's:
// the book file holds what the writer did, the log does not yet, and opening
// writes what the log lacks so that it replays to the book again, a cut
// paragraph being a ghost that can be put back where it stood.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { openBook } from '../../core/model/open.js';
import { mockBackend } from '../../core/backend/mock.js';
import { fileBackend, useBridge } from '../../core/backend/file-backend.js';
import { materialise, paragraphs } from '../../core/model/book.js';
import { currentCuts, cutsFromRemovals } from '../../core/model/cuts.js';
import { fakeNative } from './fake-native.js';
import { editorOn } from './editor-fixture.js';
import { pasteHandler } from '../../core/editor/editor.js';
import { childPos } from '../../core/editor/doc.js';

afterEach(() => useBridge(null));

const AT = '2024-01-01T00:00:00.000Z';
const WORDS = { a: 'Alpha.', b: 'Bravo.', c: 'Charlie.', d: 'Dora.', e: 'Echo.', f: 'Foxtrot.', g: 'Golf.', h: 'Hotel.', x: 'Bravo.Charlie.', z: 'All new.' };
const PARENTS = { x: ['b', 'c'] };

// A chapter of scenes given as lists of paragraph ids: s1, s2, … in order.
function bookOf(...scenes) {
  return {
    id: 'book',
    title: 'Harbour',
    chapters: [{
      id: 'c1', title: '', scenes: scenes.map((ids, i) => ({
        id: `s${i + 1}`, title: '', paragraphs: ids.map((id) => ({ id, text: WORDS[id], parents: PARENTS[id] ?? [] })),
      })),
    }],
  };
}

// A history that knows [a b c d e | f g h], each paragraph settled. One
// `migrated` from the chapter-based layout never logged its first scene.
function settledLog({ migrated = false } = {}) {
  const entries = [];
  const add = (e) => entries.push({ seq: entries.length + 1, at: AT, ...e });
  add({ kind: 'chapter.created', id: 'c1', title: '', index: 0 });
  [['a', 'b', 'c', 'd', 'e'], ['f', 'g', 'h']].forEach((ids, s) => {
    if (!migrated || s > 0) add({ kind: 'scene.created', id: `s${s + 1}`, chapterId: 'c1', index: s });
    ids.forEach((id, i) => {
      add({ kind: 'paragraph.created', id, sceneId: `s${s + 1}`, index: i, after: i ? ids[i - 1] : null, text: '', parents: [] });
      add({ kind: 'paragraph.version', id, text: WORDS[id] });
    });
  });
  return entries;
}

// The same book and log behind the in-memory backend and the file backend,
// each with a way to read back what it stores.
function bothBackends(book, log) {
  const native = fakeNative({ book, entries: log });
  useBridge(native);
  return {
    native,
    backends: [
      ['in memory', mockBackend({ book, entries: log }), (b) => b._inspect()],
      ['file', fileBackend(native.open('/b.quirel')), () => native.peek()],
    ],
  };
}

const outlineOf = (bk) => bk.chapters.map((c) => [c.id, c.title, c.scenes.map((s) => [s.id, s.title, s.paragraphs.map((p) => p.id)])]);

function withSceneIds(bk, ids) {
  bk.chapters[0].scenes.forEach((s, i) => (s.id = ids[i]));
  return bk;
}

// The book of [a b c d e | f g h] as the log knows it, with the titles given.
function renamed(chapterTitle, sceneTitles = {}) {
  const bk = bookOf(['a', 'b', 'c', 'd', 'e'], ['f', 'g', 'h']);
  bk.chapters[0].title = chapterTitle;
  for (const s of bk.chapters[0].scenes) s.title = sceneTitles[s.id] ?? '';
  return bk;
}

// Each row: what the file holds after the gesture, the cuts it leaves (id →
// the one above it), and what the log holds after the settled history.
const ROWS = [
  ['a chapter renamed', renamed('One Renamed'), {}],
  ['a scene named and another renamed', renamed('', { s1: 'Dawn', s2: 'Dusk' }), {}, [{ kind: 'scene.renamed', id: 's1', title: 'Night' }]],
  ['a chapter created twice', renamed(''), {}, [{ kind: 'chapter.created', id: 'c1', title: '', index: 1 }]],
  ['a scene created twice', renamed(''), {}, [{ kind: 'scene.created', id: 's1', chapterId: 'c1', index: 2 }]],
  [
    'a scene created twice after a scene break the log never heard of',
    withSceneIds(bookOf(['a', 'b'], ['c', 'd', 'e'], ['f', 'g', 'h']), ['s1', 's9', 's2']),
    {},
    [{ kind: 'scene.created', id: 's2', chapterId: 'c1', index: 0 }],
  ],
  [
    'creations whose ids are a number, an object and null',
    renamed(''),
    {},
    [
      { kind: 'chapter.created', id: 7, title: '', index: 0 },
      { kind: 'scene.created', id: { s: 1 }, chapterId: 'c1', index: 0 },
      { kind: 'paragraph.created', id: null, sceneId: 's1', index: 0, after: null, text: 'Stray.', parents: [] },
      { kind: 'chapter.created', id: null, title: '', index: 0 },
    ],
  ],
  ['its first session, a book rebuilt from the chapter-based layout', renamed(''), {}, [], true],
  ['a cut', bookOf(['a', 'c', 'd', 'e'], ['f', 'g', 'h']), { b: 'a' }],
  ['a join', bookOf(['a', 'x', 'd', 'e'], ['f', 'g', 'h']), { b: 'a', c: 'a' }],
  ['a move down within the scene', bookOf(['a', 'c', 'b', 'd', 'e'], ['f', 'g', 'h']), {}],
  ['a move across the scene break', bookOf(['a', 'c', 'd', 'e'], ['f', 'b', 'g', 'h']), {}],
  // As the page records it: moved into the scene above with its break, and cut there.
  ['the first of a scene cut with the break before it', bookOf(['a', 'b', 'c', 'd', 'e', 'g', 'h']), { f: 'e' }],
  ['everything replaced by new words', bookOf(['z']), { a: null, b: null, c: null, d: null, e: null, f: null, g: null, h: null }],
];

for (const [name, book, cut, more = [], migrated = false] of ROWS) {
  test(`reopened after ${name}: the log replays to the file's outline, and the cut paragraphs are ghosts`, async () => {
    const log = settledLog({ migrated });
    for (const e of more) log.push({ seq: log.length + 1, at: AT, ...e });
    const { native, backends } = bothBackends(book, log);
    for (const [which, backend, stored] of backends) {
      await openBook(backend, { now: () => Date.parse('2024-02-01T00:00:00.000Z'), schedule: () => 0, unschedule: () => {} });
      const { book: kept, entries } = stored(backend);
      assert.deepEqual(entries.slice(0, log.length), log, `${which}: nothing already in the log is rewritten`);
      const made = new Set(log.filter((e) => e.kind.endsWith('.created')).map((e) => e.id));
      assert.deepEqual(entries.slice(log.length).filter((e) => e.kind.endsWith('.created') && made.has(e.id)), [], `${which}: no creation written twice`);
      assert.deepEqual(outlineOf(materialise(entries)), outlineOf(kept), `${which}: the log replays to the file`);
      assert.deepEqual(outlineOf(kept), outlineOf(book), `${which}: the file is as the writer left it`);

      // The cuts, by replay and by the file's removal rows alike, stand
      // where they were and say what they last said.
      const rows = entries
        .filter((e) => e.kind === 'paragraph.removed')
        .reverse()
        .map((e) => ({ entry: e, text: WORDS[e.id] }));
      for (const cuts of [currentCuts(entries), cutsFromRemovals(rows)]) {
        assert.deepEqual(Object.fromEntries(cuts.map((c) => [c.id, c.after]).sort()), cut, `${which}: the cuts`);
        for (const c of cuts) assert.equal(c.text, WORDS[c.id]);
      }
      // Opened twice more, as the file and in memory: nothing more is owed.
      const more = fakeNative({ book: kept, entries });
      useBridge(more);
      for (const again of [mockBackend({ book: kept, entries }), fileBackend(more.open('/b.quirel'))]) {
        await openBook(again, { schedule: () => 0, unschedule: () => {} });
        const after = again._inspect ? again._inspect().entries : more.peek().entries;
        assert.deepEqual(after.slice(entries.length), [], `${which}: reopened, nothing more is owed`);
      }
      useBridge(native);
    }
  });
}

test('a cut Bravo is recorded where it stood, and nothing else is written for it', async () => {
  const log = settledLog();
  const backend = mockBackend({ book: bookOf(['a', 'c', 'd', 'e'], ['f', 'g', 'h']), entries: log });
  const s = await openBook(backend, { now: () => Date.parse(AT), schedule: () => 0, unschedule: () => {} });
  assert.deepEqual(backend._inspect().entries.slice(log.length), [
    { seq: log.length + 1, at: AT, kind: 'paragraph.removed', id: 'b', sceneId: 's1', chapterId: 'c1', index: 1, after: 'a' },
  ]);
  assert.deepEqual(paragraphs(s.book).map((p) => p.id), ['a', 'c', 'd', 'e', 'f', 'g', 'h']);
});

// The same gesture made on the writing surface, once closed normally and once
// killed after the outline's save: the levelling at the next opening writes
// what the close wrote, so both histories show the same ghosts in the same
// places and the same paragraph moved. Each row: the scenes, the gesture on
// the page's nodes (0 is the chapter's name, then a node per paragraph or
// break).
const GESTURES = [
  ['a range from Dora to Golf deleted across the scene break', 'abcde|fgh', (ed) => {
    ed.at(4, 2, 8, 2);
    ed.dispatch(ed.state.tr.deleteSelection());
  }],
  ['everything selected and typed over', 'abcde|fgh', (ed) => {
    ed.at(1, 0, 9, WORDS.h.length);
    ed.type('All new.');
  }],
  ['Bravo dragged below Dora', 'abcde|fgh', (ed) => {
    const doc = ed.state.doc;
    const from = childPos(doc, 2);
    const to = childPos(doc, 3);
    const slice = pasteHandler(ed.s)(doc.slice(from, to), { dragging: { slice: doc.slice(from, to), move: true } });
    const tr = ed.state.tr.delete(from, to);
    const at = tr.mapping.map(childPos(doc, 5));
    ed.dispatch(tr.replaceRange(at, at, slice).setMeta('uiEvent', 'drop'));
  }],
  // Dora's cut follows Bravo, the paragraph the page showed above it.
  ['Charlie carried into the next scene as Dora goes, in one change of the page', 'abcde|fgh', (ed) => {
    const [[a, b, c, , e], [f, g, h]] = ed.ids;
    const row = (id) => ({ id, text: ed.s.text(id) });
    ed.s.syncChapter(ed.ch.id, [row(a), row(b), row(e), { boundary: true, sceneId: ed.ch.scenes[1].id }, row(f), row(c), row(g), row(h)]);
  }],
  // The scene below keeps its place: no move of it is written.
  ['a middle scene cut whole with the break above it', 'abcde|fg|h', (ed) => {
    ed.at(5, WORDS.e.length, 8, WORDS.g.length);
    ed.dispatch(ed.state.tr.deleteSelection().setMeta('uiEvent', 'cut'));
  }],
];

// What a history says about where things stand, without its times and
// words, in the names of the fixture's paragraphs and scenes (`+` for one made
// since).
const SHAPE_KINDS = /^(chapter|scene|paragraph)\.(created|moved|removed)$/;
function reader(ed) {
  const names = new Map(ed.ids.flat().map((id, i) => [id, 'ABCDEFGH'[i]]));
  ed.ch.scenes.forEach((sc, i) => names.set(sc.id, `s${i + 1}`));
  const name = (id) => (id == null ? '-' : names.get(id) ?? '+');
  return {
    places: (entries) =>
      entries
        .filter((e) => SHAPE_KINDS.test(e.kind))
        .map((e) => [e.kind, name(e.id), 'sceneId' in e && `in ${name(e.sceneId)}`, 'index' in e && `at ${e.index}`, 'after' in e && `after ${name(e.after)}`].filter(Boolean).join(' ')),
    ghosts: (entries) => currentCuts(entries).map((c) => `${name(c.id)} in ${name(c.sceneId)} after ${name(c.after)}`),
  };
}

for (const [name, scenes, gesture] of GESTURES) {
  test(`${name}, killed before its history was written: the next opening writes what a normal close writes`, async () => {
    const ed = editorOn(scenes.split('|').map((keys) => [...keys].map((k) => WORDS[k])));
    const settled = ed.log.entries().map((e) => ({ ...e }));
    const { places, ghosts } = reader(ed);
    gesture(ed);
    const book = JSON.parse(JSON.stringify(ed.s.book));
    ed.s.flush();
    const closed = ed.log.entries().slice(settled.length);

    const killed = mockBackend({ book, entries: settled });
    await openBook(killed, { schedule: () => 0, unschedule: () => {} });
    const { book: kept, entries } = killed._inspect();
    const levelled = entries.slice(settled.length);
    assert.deepEqual(places(levelled), places(closed), 'the same places, the same paragraphs moved');
    assert.deepEqual(ghosts(entries), ghosts([...settled, ...closed]), 'the same ghosts');
    assert.deepEqual(outlineOf(materialise(entries)), outlineOf(kept), 'the log replays to the file');

    const again = mockBackend({ book: kept, entries });
    await openBook(again, { schedule: () => 0, unschedule: () => {} });
    assert.deepEqual(again._inspect().entries.slice(entries.length), [], 'reopened, nothing more is owed');
  });
}

// A book of `chapters` × `scenes` × `paragraphs`: one paragraph in seven is
// empty, one in five joins the one above it, one in three is emphasised, and
// every scene but a chapter's first is named.
function largeBook(chapters, scenes, paragraphs) {
  let n = 0;
  return {
    id: 'book',
    title: 'Harbour',
    chapters: Array.from({ length: chapters }, (_, c) => ({
      id: `c${c}`,
      title: `Chapter ${c + 1}`,
      scenes: Array.from({ length: scenes }, (_, s) => ({
        id: `c${c}s${s}`,
        title: s ? `Scene ${s + 1}` : '',
        paragraphs: Array.from({ length: paragraphs }, () => {
          const id = `p${n++}`;
          const p = { id, text: n % 7 === 0 ? '' : `Words of ${id}.`, parents: n % 5 === 0 ? [`p${n - 2}`] : [] };
          if (n % 3 === 0 && p.text) p.marks = [{ from: 0, to: 5, type: 'em' }];
          return p;
        }),
      })),
    })),
  };
}

// What the log owes a book it knows only the chapters of: scene by scene in
// book order, each scene, and in it each paragraph after the one above it,
// then its words, with their emphasis.
function owedBelowChapters(book, { versions }) {
  const owed = [];
  for (const c of book.chapters) {
    c.scenes.forEach((s, si) => {
      owed.push({ kind: 'scene.created', id: s.id, chapterId: c.id, index: si, ...(s.title ? { title: s.title } : {}) });
      s.paragraphs.forEach((p, pi) => {
        const marks = p.marks ? { marks: p.marks } : {};
        owed.push({ kind: 'paragraph.created', id: p.id, sceneId: s.id, index: pi, after: pi ? s.paragraphs[pi - 1].id : null, text: p.text, parents: p.parents, ...marks });
        if (versions && p.text) owed.push({ kind: 'paragraph.version', id: p.id, text: p.text, ...marks });
      });
    });
  }
  return owed;
}

// The log of `book`: its chapters, and below them `below`: nothing, every
// creation and version without a scene's chapter or a paragraph's scene (so
// the replay can place none of them), or everything where it stands.
function chaptersLog(book, below) {
  const log = [];
  const add = (e) => log.push({ seq: log.length + 1, at: AT, ...e });
  const placed = below === 'placed';
  book.chapters.forEach((c, ci) => {
    add({ kind: 'chapter.created', id: c.id, title: c.title, index: ci });
    if (below === 'nothing') return;
    c.scenes.forEach((s, si) => {
      add({ kind: 'scene.created', id: s.id, ...(placed ? { chapterId: c.id } : {}), index: si, title: s.title });
      s.paragraphs.forEach((p, pi) => {
        add({ kind: 'paragraph.created', id: p.id, ...(placed ? { sceneId: s.id } : {}), index: pi, after: pi ? s.paragraphs[pi - 1].id : null, text: '', parents: p.parents });
        if (p.text) add({ kind: 'paragraph.version', id: p.id, text: p.text, ...(p.marks ? { marks: p.marks } : {}) });
      });
    });
  });
  return log;
}

// `book` with every scene break gone: each chapter one scene, its first.
function withoutBreaks(book) {
  const bk = structuredClone(book);
  for (const c of bk.chapters) c.scenes = [{ ...c.scenes[0], paragraphs: c.scenes.flatMap((s) => s.paragraphs) }];
  return bk;
}

// What the log owes `book` after its scene breaks went: each chapter's later
// paragraphs moved into its first scene, below those there, and the emptied
// scenes removed.
function owedWithoutBreaks(book) {
  const moves = book.chapters.flatMap((c) => {
    const first = c.scenes[0];
    const all = c.scenes.flatMap((s) => s.paragraphs);
    return all.slice(first.paragraphs.length).map((p) => {
      const index = all.indexOf(p);
      return { kind: 'paragraph.moved', id: p.id, sceneId: first.id, index, after: all[index - 1].id };
    });
  });
  const removals = book.chapters.flatMap((c) => c.scenes.slice(1).map((s) => ({ kind: 'scene.removed', id: s.id })));
  return [...moves, ...removals];
}

const small = largeBook(2, 2, 3);
const larger = largeBook(50, 2, 10);
const broken = largeBook(50, 4, 10);
// Books whose log lacks much of them (written by another program, or after a
// crash that took many changes), at sizes where a search of the whole book
// per paragraph written shows. Each row: the book in the file, the log, what
// opening writes.
const AT_SIZE = [
  ['a small book whose log knows only its chapters', small, chaptersLog(small, 'nothing'), owedBelowChapters(small, { versions: true })],
  ['a larger book whose log knows only its chapters', larger, chaptersLog(larger, 'nothing'), owedBelowChapters(larger, { versions: true })],
  ['a larger book whose log creates everything without saying where', larger, chaptersLog(larger, 'unplaced'), owedBelowChapters(larger, { versions: false })],
  ['a larger book whose scene breaks all went', withoutBreaks(broken), chaptersLog(broken, 'placed'), owedWithoutBreaks(broken)],
];

for (const [name, book, log, owed] of AT_SIZE) {
  test(`${name}: opening writes what the log lacks, in book order, and the log then replays to the file`, async () => {
    for (const [which, backend, stored] of bothBackends(book, log).backends) {
      await openBook(backend, { now: () => Date.parse(AT), schedule: () => 0, unschedule: () => {} });
      const { book: kept, entries } = stored(backend);
      assert.deepEqual(entries, [...log, ...owed.map((e, i) => ({ seq: log.length + 1 + i, at: AT, ...e }))], `${which}: what is written`);
      assert.deepEqual(outlineOf(materialise(entries)), outlineOf(book), `${which}: the log replays to the file`);
      assert.deepEqual(outlineOf(kept), outlineOf(book), `${which}: the file is as the writer left it`);
    }
  });
}
