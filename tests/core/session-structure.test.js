// Chapters, scenes and labels: what each operation changes and what it queues.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSession } from '../../core/model/session.js';
import { createLog } from '../../core/model/log.js';
import { isId } from '../../core/model/ids.js';
import { harness } from './session-helpers.js';

const queued = (s) => s.pendingIntents().map((i) => `${i.kind} ${i.id}`);
const shape = (s) => s.book.chapters.map((c) => `${c.title}[${c.scenes.map((x) => `${x.title}(${x.paragraphs.map((p) => p.text).join(',')})`).join(' ')}]`);

test('a session needs a log; by default it holds an empty untitled book and mints real ids', () => {
  assert.throws(() => createSession({}), { message: 'createSession needs a log' });
  const s = createSession({ log: createLog() });
  assert.equal(s.book.title, 'Untitled');
  assert.deepEqual(s.book.chapters, []);
  assert.ok(isId(s.book.id));
  assert.ok(isId(s.mintId()));
});

test('a chapter always comes with a scene', () => {
  const { session: s, told } = harness();
  const ch = s.addChapter({ title: 'One', sceneId: 'scene-one' });
  assert.deepEqual(ch.scenes.map((x) => x.id), ['scene-one']);
  assert.deepEqual(s.pendingIntents(), [
    { kind: 'chapter.created', id: ch.id, title: 'One', index: 0 },
    { kind: 'scene.created', id: 'scene-one', chapterId: ch.id, index: 0 },
  ]);
  assert.ok(told.structure > 0);
  const first = s.addChapter({ index: -4 });
  assert.equal(s.book.chapters[0], first);
});

test('renaming to the present title records nothing; scene titles are trimmed', () => {
  const { session: s } = harness();
  const ch = s.addChapter({ title: 'One' });
  const sc = s.addScene({ chapterId: ch.id, title: 'Dawn' });
  s.flush();
  assert.equal(s.renameChapter(ch.id, 'One'), ch);
  assert.equal(s.renameScene(sc.id, '  Dawn '), sc);
  assert.equal(s.pendingCount(), 0);
  s.renameScene(sc.id, ' Dusk ');
  s.renameScene(sc.id, null);
  assert.deepEqual(s.pendingIntents(), [
    { kind: 'scene.renamed', id: sc.id, title: 'Dusk' },
    { kind: 'scene.renamed', id: sc.id, title: '' },
  ]);
  assert.equal(s.renameChapter('nope', 'x'), null);
  assert.equal(s.renameScene('nope', 'x'), null);
});

test('a chapter name typed letter by letter is logged once, at the next flush', () => {
  const { session: s, log, told } = harness();
  const ch = s.addChapter();
  s.flush();
  const at = log.lastSeq;
  const before = told.structure;
  for (const title of ['T', 'Th', 'The', 'The E', 'The End']) s.nameChapter(ch.id, title);
  assert.equal(ch.title, 'The End');
  assert.equal(s.pendingCount(), 0);
  assert.equal(told.structure - before, 5, 'the outline save hears every change');
  s.flush();
  const written = log.entries().filter((e) => e.seq > at);
  assert.deepEqual(written.map(({ kind, id, title }) => ({ kind, id, title })), [{ kind: 'chapter.renamed', id: ch.id, title: 'The End' }]);
  assert.deepEqual(told.commits.at(-1).structureChanged, true);
  s.flush();
  assert.equal(log.lastSeq, at + 1, 'and only once');
});

test('a typed name is forgotten by a rename, and dropped with its chapter', () => {
  const { session: s, log } = harness();
  const keep = s.addChapter();
  const gone = s.addChapter();
  s.flush();
  const at = log.lastSeq;
  s.nameChapter(keep.id, 'Typed');
  s.renameChapter(keep.id, 'Chosen');
  s.nameChapter(gone.id, 'Doomed');
  s.removeChapter(gone.id);
  s.flush();
  assert.deepEqual(
    log.entries().filter((e) => e.seq > at).map((e) => [e.kind, e.title]),
    [
      ['chapter.renamed', 'Chosen'],
      ['scene.removed', undefined],
      ['chapter.removed', undefined],
    ],
  );
});

test('removing a chapter is refused while it is the only one or holds any paragraph', () => {
  const { session: s } = harness();
  const only = s.addChapter();
  assert.equal(s.removeChapter(only.id), null);
  const other = s.addChapter();
  s.addParagraph({ chapterId: other.id });
  assert.equal(s.removeChapter(other.id), null, 'one empty paragraph is writing');
  assert.equal(s.removeChapter(only.id), only);
  assert.equal(s.removeChapter('nope'), null);
  assert.deepEqual(s.book.chapters, [other]);
});

test('moving chapters is anchored to the chapter it lands before', () => {
  const { session: s } = harness();
  const [a, b, c] = ['A', 'B', 'C'].map((title) => s.addChapter({ title }));
  s.flush();
  assert.equal(s.moveChapter(c.id, { before: a.id }), c);
  assert.equal(s.moveChapter(a.id), a);
  assert.equal(s.moveChapter(b.id, { before: b.id }), b);
  assert.equal(s.moveChapter('nope'), null);
  assert.deepEqual(s.book.chapters.map((x) => x.title), ['C', 'B', 'A']);
  assert.deepEqual(s.pendingIntents(), [
    { kind: 'chapter.moved', id: c.id, index: 0 },
    { kind: 'chapter.moved', id: a.id, index: 2 },
  ]);
});

test("moving a chapter's only scene away leaves it a new empty scene", () => {
  const { session: s } = harness();
  const a = s.addChapter({ title: 'A' });
  const b = s.addChapter({ title: 'B' });
  const only = a.scenes[0];
  s.addParagraph({ sceneId: only.id, text: 'x' });
  s.flush();
  assert.equal(s.moveScene(only.id, { toChapterId: b.id }), only);
  assert.equal(a.scenes.length, 1);
  assert.notEqual(a.scenes[0].id, only.id);
  assert.deepEqual(queued(s), [`scene.moved ${only.id}`, `scene.created ${a.scenes[0].id}`]);
  assert.deepEqual(shape(s), ['A[()]', 'B[() (x)]']);
  assert.equal(s.moveScene(only.id, { before: only.id }), null);
  assert.equal(s.moveScene(only.id, { before: 'nope' }), null);
  assert.equal(s.moveScene(only.id, { toChapterId: 'nope' }), null);
});

test('scenes: removing is refused while one holds a paragraph; cutting one removes its paragraphs first', () => {
  const { session: s } = harness();
  const ch = s.addChapter();
  const first = ch.scenes[0];
  const second = s.addScene({ chapterId: ch.id, title: 'Two' });
  const p = s.addParagraph({ sceneId: second.id, text: 'words' });
  s.flush();
  assert.equal(s.removeScene(second.id), null);
  assert.equal(s.cutScene(second.id), second);
  assert.deepEqual(queued(s), [`paragraph.removed ${p.id}`, `scene.removed ${second.id}`]);
  assert.deepEqual(ch.scenes, [first]);
  // Cutting a chapter's only scene empties it instead.
  const q = s.addParagraph({ sceneId: first.id, text: 'more' });
  s.cutScene(first.id);
  assert.deepEqual(ch.scenes, [first]);
  assert.equal(first.paragraphs.length, 0);
  assert.equal(s.isLive(q.id), false);
});

test('promoting a named scene makes a chapter with its name, whose only scene is unnamed', () => {
  const { session: s } = harness();
  const ch = s.addChapter({ title: 'Book one' });
  const named = s.addScene({ chapterId: ch.id, title: 'The storm' });
  s.addParagraph({ sceneId: named.id, text: 'Rain.' });
  const promoted = s.promoteScene(named.id, { before: ch.id });
  assert.equal(s.book.chapters[0], promoted);
  assert.equal(promoted.title, 'The storm');
  assert.deepEqual(promoted.scenes, [named]);
  assert.equal(named.title, '');
  assert.deepEqual(shape(s), ['The storm[(Rain.)]', 'Book one[()]']);
  assert.equal(s.promoteScene('nope'), null);
});

test('demoting a chapter moves its scenes into another, keeping its name on the first', () => {
  const { session: s } = harness();
  const a = s.addChapter({ title: 'A' });
  const b = s.addChapter({ title: 'Interlude' });
  s.addParagraph({ sceneId: a.scenes[0].id, text: 'a' });
  const [b1] = b.scenes;
  const b2 = s.addScene({ chapterId: b.id, title: 'Later' });
  s.addParagraph({ sceneId: b1.id, text: 'b1' });
  s.addParagraph({ sceneId: b2.id, text: 'b2' });
  assert.equal(s.demoteChapter(b.id, { intoChapterId: b.id }), null, 'not into itself');
  assert.equal(s.demoteChapter(a.id, { before: 'nope' }), null);
  const empty = s.addChapter({ title: 'Empty' });
  assert.equal(s.demoteChapter(empty.id, { intoChapterId: a.id }), null, 'nothing to demote');
  assert.deepEqual(s.demoteChapter(b.id, { before: a.scenes[0].id }), [b1, b2]);
  assert.deepEqual(shape(s), ['A[Interlude(b1) Later(b2) (a)]', 'Empty[()]']);
});

test('labels are not history: clamped, and true only when they change', () => {
  const { session: s, told } = harness();
  const ch = s.addChapter();
  s.flush();
  const before = told.structure;
  assert.equal(s.setDropCap(ch.id, true), true);
  assert.equal(ch.dropCap, 3);
  assert.equal(s.setDropCap(ch.id, 3), false);
  assert.equal(s.setDropCap(ch.id, 1), true);
  assert.equal(ch.dropCap, 0);
  assert.equal(s.setWordTarget(ch.id, '2500.4'), true);
  assert.equal(s.setWordTarget(ch.id, 2500), false);
  assert.equal(s.setWordTarget(ch.id, 99_999_999), true);
  assert.equal(ch.wordTarget, 10_000_000);
  assert.equal(s.setDropCap('nope', 2), false);
  assert.equal(told.structure - before, 4);
  assert.equal(s.pendingCount(), 0);
});

test('making a paragraph in a scene the book does not have throws', () => {
  const { session: s } = harness();
  const ch = s.addChapter();
  const p = s.addParagraph({ chapterId: ch.id, text: 'x' });
  for (const act of [
    () => s.addParagraph({ sceneId: 'ghost' }),
    () => s.copyTo(p.id, { toSceneId: 'ghost' }),
    () => s.pasteFromOutside(['x'], { sceneId: 'ghost' }),
  ]) {
    assert.throws(act, { message: 'No such scene: ghost' });
  }
  assert.equal(s.addParagraph({ chapterId: 'nope' }), null);
  assert.deepEqual(s.pasteFromOutside(['x'], { chapterId: 'nope' }), []);
  assert.equal(s.startScene({ chapterId: 'nope' }), null);
  assert.equal(s.copyTo('nope'), null);
  assert.equal(s.move('nope'), null);
  assert.equal(s.move(p.id, { toSceneId: 'ghost' }), null);
  assert.equal(s.edit('nope', 'x'), null);
  assert.equal(s.splitAt('nope', 1), null);
  assert.equal(s.remove('nope'), null);
});

test('reading the live book', () => {
  const { session: s } = harness();
  const ch = s.addChapter();
  const p = s.addParagraph({ chapterId: ch.id, text: 'Some words' });
  s.edit(p.id, 'Some words', [{ from: 0, to: 4, type: 'em' }]);
  assert.equal(s.isLive(p.id), true);
  assert.equal(s.text(p.id), 'Some words');
  assert.deepEqual(s.marks(p.id), [{ from: 0, to: 4, type: 'em' }]);
  assert.equal(s.text('nope'), '');
  assert.equal(s.marks('nope'), undefined);
  s.edit(p.id, 'Plain');
  assert.equal(s.marks(p.id), undefined);
  const scene = s.startScene({ chapterId: ch.id, title: 'Two' });
  assert.equal(ch.scenes[1].paragraphs[0], scene);
});
