// Committing a settled burst: what reaches the log, in what order, and what
// leaves no trace.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BACKSTOP_MS, CHECKPOINT_MS } from '../../core/model/settling.js';
import { harness } from './session-helpers.js';

const em = (from, to) => ({ from, to, type: 'em' });

// One chapter whose scene holds "First" and "Second", settled a minute ago.
function settled() {
  const h = harness();
  const s = h.session;
  const ch = s.addChapter();
  const sc = ch.scenes[0];
  const a = s.addParagraph({ sceneId: sc.id, text: 'First' }).id;
  const b = s.addParagraph({ sceneId: sc.id, text: 'Second' }).id;
  s.flush();
  h.now.advance(60_000);
  h.told.commits.length = 0;
  return { ...h, s, ch, sc, a, b, mark: h.log.lastSeq };
}

const written = (h) => h.log.entries().filter((e) => e.seq > h.mark);
const brief = (h) => written(h).map((e) => `${e.kind} ${e.id ?? ''}${e.text !== undefined ? ` "${e.text}"` : ''}`.trim());

test('a split undone at once leaves no trace', () => {
  const h = settled();
  h.s.caretTo(h.a);
  const { bottomId } = h.s.splitAt(h.a, 3);
  h.now.advance(2_000);
  h.s.joinWithPrevious(bottomId);
  h.s.caretTo(h.b);
  h.s.flush();
  assert.deepEqual(written(h), []);
  assert.deepEqual(h.told.commits, [], 'a commit that appended nothing is not announced');
});

test('a blank line given one letter and emptied again at once leaves no trace', () => {
  const h = settled();
  const id = h.s.mintId();
  h.s.syncChapter(h.ch.id, [{ id: h.a, text: 'First' }, { id, text: 'x' }, { id: h.b, text: 'Second' }]);
  h.now.advance(1_000);
  h.s.syncChapter(h.ch.id, [{ id: h.a, text: 'First' }, { id: null, text: '' }, { id: h.b, text: 'Second' }]);
  h.s.flush();
  assert.deepEqual(written(h), []);
});

test('a paragraph that stood for 30 seconds with words of its own is a cut, written in order', () => {
  const h = settled();
  h.s.caretTo(h.b);
  const p = h.s.addParagraph({ sceneId: h.sc.id });
  h.now.advance(20_000);
  h.s.edit(p.id, 'Kept for a while', [em(0, 4)]);
  const typedAt = new Date(h.now()).toISOString();
  h.now.advance(40_000);
  h.s.remove(p.id);
  h.s.flush();
  assert.deepEqual(brief(h), [`paragraph.created ${p.id} ""`, `paragraph.version ${p.id} "Kept for a while"`, `paragraph.removed ${p.id}`]);
  const [created, version, removed] = written(h);
  assert.equal(version.at, typedAt, 'stamped with when the words were last edited');
  assert.deepEqual(version.marks, [em(0, 4)]);
  assert.equal(created.at, removed.at, 'structural entries of one commit share its time');
  assert.equal(removed.after, h.b);
});

test('the same paragraph removed within 30 seconds is stillborn', () => {
  const h = settled();
  h.s.caretTo(h.b);
  const p = h.s.addParagraph({ sceneId: h.sc.id });
  h.s.edit(p.id, 'Gone quickly');
  h.now.advance(29_000);
  h.s.remove(p.id);
  h.s.flush();
  assert.deepEqual(written(h), []);
});

test('the lower half of a split removed after a minute, never typed in, is stillborn', () => {
  const h = settled();
  h.s.caretTo(h.a);
  const { bottomId } = h.s.splitAt(h.a, 2);
  h.now.advance(60_000);
  h.s.remove(bottomId);
  h.s.flush();
  assert.deepEqual(brief(h), [`paragraph.version ${h.a} "Fi"`]);
});

test('a paragraph reworded and cut in one burst writes its new words just ahead of the removal', () => {
  const h = settled();
  h.s.caretTo(h.a);
  h.s.edit(h.a, 'First, reworded');
  h.s.remove(h.a);
  h.s.flush();
  assert.deepEqual(brief(h), [`paragraph.version ${h.a} "First, reworded"`, `paragraph.removed ${h.a}`]);
});

test('a placement whose left neighbours never existed follows the nearest one that did', () => {
  const h = settled();
  h.s.caretTo(h.a);
  const { bottomId: x } = h.s.splitAt(h.a, 2); // [a x b]
  const { bottomId: y } = h.s.splitAt(x, 1); // [a x y b], y's chain is x, a
  h.s.remove(x); // x: made and gone within seconds, said only what it was made with
  h.s.flush();
  const created = written(h).filter((e) => e.kind === 'paragraph.created');
  assert.deepEqual(created.map((e) => [e.id, e.after, e.parents]), [[y, h.a, [h.a]]]);
  assert.deepEqual(h.s.book.chapters[0].scenes[0].paragraphs.find((p) => p.id === y).parents, [h.a]);
});

test('a placement with only stillborn paragraphs to its left goes first', () => {
  const h = settled();
  h.s.caretTo(h.a);
  const first = h.s.addParagraph({ sceneId: h.sc.id, index: 0 });
  h.s.edit(first.id, 'tmp');
  const second = h.s.copyTo(h.a, { index: 1 });
  h.s.remove(first.id);
  h.s.flush();
  const created = written(h).filter((e) => e.kind === 'paragraph.created');
  assert.deepEqual(created.map((e) => [e.id, e.after]), [[second.id, null]]);
});

test('a join with a stillborn paragraph takes that one’s own parents instead, without repeats', () => {
  const h = settled();
  h.s.caretTo(h.a);
  const { bottomId: x } = h.s.splitAt(h.a, 2); // [a "Fi", x "rst", b], x grew from a
  h.s.move(x, { index: 0 }); // [x, a, b]
  const joined = h.s.join(x, h.a); // a real join: [x, a] ... and x never settles
  h.s.flush();
  const live = h.s.book.chapters[0].scenes[0].paragraphs.find((p) => p.id === joined);
  assert.equal(live.text, 'rstFi');
  assert.deepEqual(live.parents, [h.a]);
  const created = written(h).filter((e) => e.kind === 'paragraph.created');
  assert.deepEqual(created.map((e) => [e.id, e.parents]), [[joined, [h.a]]]);
  assert.ok(!brief(h).some((line) => line.includes(x)), 'x left no trace');
});

test('removals keep the neighbour they were recorded with, even one that turns out stillborn', () => {
  const h = settled();
  h.s.caretTo(h.a);
  const made = h.s.addParagraph({ sceneId: h.sc.id, index: 1 }); // [a made b]
  h.s.remove(h.b); // recorded after: made
  h.s.remove(made.id); // stillborn
  h.s.flush();
  const removal = written(h).find((e) => e.kind === 'paragraph.removed');
  assert.equal(removal.id, h.b);
  assert.equal(removal.after, made.id);
});

test('intents come first in the order they happened, then one version per settled paragraph', () => {
  const h = settled();
  h.s.caretTo(h.a);
  h.s.edit(h.a, 'First!');
  h.s.renameScene(h.sc.id, 'Opening');
  h.s.move(h.b, { index: 0 });
  h.s.flush();
  assert.deepEqual(brief(h), [`scene.renamed ${h.sc.id}`, `paragraph.moved ${h.b}`, `paragraph.version ${h.a} "First!"`]);
  assert.deepEqual(h.told.commits.map((c) => [c.entries.length, c.structureChanged]), [[3, true]]);
  assert.deepEqual(h.told.commits[0].entries.map((e) => e.seq), [h.mark + 1, h.mark + 2, h.mark + 3]);
});

test('a commit of versions alone says the structure did not change', () => {
  const h = settled();
  h.s.caretTo(h.a);
  h.s.edit(h.a, 'First?');
  h.s.caretTo(h.b);
  assert.deepEqual(h.told.commits.map((c) => [c.entries.map((e) => e.kind), c.structureChanged]), [[['paragraph.version'], false]]);
});

test('a burst closing with nothing changed and nothing queued appends nothing', () => {
  const h = settled();
  h.s.caretTo(h.a);
  h.s.caretTo(h.b);
  h.s.flush();
  h.s.flush();
  assert.deepEqual(written(h), []);
  assert.deepEqual(h.told.commits, []);
});

test('a reach-back is written with the next version, or forgotten when none is written', () => {
  const h = settled();
  h.s.caretTo(h.a);
  h.s.startedFrom(h.a, 3);
  h.s.edit(h.a, 'An older wording');
  h.s.caretTo(h.b);
  assert.equal(written(h).at(-1).fromVersion, 3);

  h.s.caretTo(h.a);
  h.s.startedFrom(h.a, 4);
  h.s.edit(h.a, 'Something else');
  h.s.edit(h.a, 'An older wording'); // undone before leaving
  h.s.caretTo(h.b);
  h.s.caretTo(h.a);
  h.s.edit(h.a, 'Next');
  h.s.flush();
  const last = written(h).at(-1);
  assert.equal(last.text, 'Next');
  assert.equal('fromVersion' in last, false);
});

test('the caret leaving or ten quiet minutes close a burst; five minutes of work checkpoint it', () => {
  const h = settled();
  h.s.caretTo(h.a);
  h.s.edit(h.a, 'one');
  h.now.advance(BACKSTOP_MS);
  h.s.tick();
  assert.deepEqual(brief(h), [`paragraph.version ${h.a} "one"`]);
  assert.equal(h.s.settling.current(), null);

  h.s.caretTo(h.b);
  for (let t = 0; t < CHECKPOINT_MS; t += 30_000) {
    h.now.advance(30_000);
    h.s.edit(h.b, `Second ${t}`);
    h.s.tick();
  }
  assert.equal(written(h).length, 2, 'the checkpoint wrote the work so far');
  assert.deepEqual(h.s.settling.current().touched, [h.b], 'and the burst is still open');
  h.now.advance(60_000);
  h.s.edit(h.b, 'Second, at last');
  h.s.caretTo(h.a);
  const last = written(h).at(-1);
  assert.deepEqual([last.text, last.continues], ['Second, at last', true]);
});

test('a flush with only a typed chapter name writes exactly one rename, announced as structure', () => {
  const h = settled();
  h.s.nameChapter(h.ch.id, 'Prologue');
  h.s.flush();
  assert.deepEqual(brief(h), [`chapter.renamed ${h.ch.id}`]);
  assert.deepEqual(h.told.commits.map((c) => c.structureChanged), [true]);
});

test('a flush commits intents recorded while no burst was open, and answers the settled records', () => {
  const h = settled();
  h.s.move(h.b, { index: 0 });
  assert.equal(h.s.settling.current(), null);
  assert.deepEqual(h.s.flush(), []);
  assert.deepEqual(brief(h), [`paragraph.moved ${h.b}`]);
  h.s.caretTo(h.a);
  h.s.edit(h.a, 'First again');
  assert.deepEqual(h.s.flush().map((r) => r.text), ['First again']);
  assert.equal(h.s.pendingCount(), 0);
});

test('made paragraphs are pending until their creation is committed', () => {
  const h = settled();
  h.s.caretTo(h.a);
  const { bottomId } = h.s.splitAt(h.a, 2);
  const p = h.s.book.chapters[0].scenes[0].paragraphs.find((x) => x.id === bottomId);
  assert.equal(p.pending, true);
  h.s.flush();
  assert.equal(p.pending, false);
});

test('a paragraph removed and pasted back in one burst: the removal stays, the return follows it', () => {
  const h = settled();
  h.s.caretTo(h.a);
  h.s.edit(h.a, 'First, edited');
  h.s.remove(h.a);
  h.s.syncChapter(h.ch.id, [{ id: h.b, text: 'Second' }, { id: h.a, text: 'First, edited' }]);
  h.s.flush();
  assert.deepEqual(brief(h), [`paragraph.removed ${h.a}`, `paragraph.created ${h.a} "First, edited"`, `paragraph.version ${h.a} "First, edited"`]);
  assert.equal(written(h)[1].after, h.b);
});

test('removed, pasted back and removed again in one burst: the words owed go ahead of the last removal only', () => {
  const h = settled();
  h.s.caretTo(h.a);
  h.s.edit(h.a, 'First words');
  h.s.remove(h.a);
  h.s.syncChapter(h.ch.id, [{ id: h.a, text: 'First words' }, { id: h.b, text: 'Second' }]);
  h.s.edit(h.a, 'Final words');
  h.s.remove(h.a);
  h.s.flush();
  assert.deepEqual(brief(h), [
    `paragraph.removed ${h.a}`,
    // Not in the book at the commit, so its return says what it said then.
    `paragraph.created ${h.a} "First words"`,
    `paragraph.version ${h.a} "Final words"`,
    `paragraph.removed ${h.a}`,
  ]);
});
