// Reconciling a chapter with what the writing surface hands back after a change.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { materialise } from '../../core/model/book.js';
import { harness, pageOf, settledView } from './session-helpers.js';

// A chapter of scenes S1 [a b c] and S2 [d e], all settled.
function twoScenes() {
  const h = harness();
  const s = h.session;
  const ch = s.addChapter({ sceneId: 'S1' });
  const s2 = s.addScene({ chapterId: ch.id, id: 'S2' });
  const [a, b, c] = ['a', 'b', 'c'].map((text) => s.addParagraph({ sceneId: 'S1', text }).id);
  const [d, e] = ['d', 'e'].map((text) => s.addParagraph({ sceneId: s2.id, text }).id);
  s.flush();
  h.told.structure = 0;
  h.told.text.length = 0;
  return { ...h, s, ch, a, b, c, d, e };
}

const row = (id, text) => ({ id, text });
const cut = { boundary: true };
const layout = (ch) => ch.scenes.map((x) => `${x.id}(${x.paragraphs.map((p) => p.text).join(' ')})`).join(' ');
const queued = (s) => s.pendingIntents().map(({ kind, id, sceneId, index, after }) => [kind, id, sceneId, index, after].filter((v) => v !== undefined).map(String).join(' '));
// Once settled, the log replays to exactly the live book.
function replays(h) {
  h.s.flush();
  assert.deepEqual(materialise(h.log, { id: h.s.book.id, title: h.s.book.title }), settledView(h.s.book));
}

test('nothing changed: no intent, no outline save, nothing told', () => {
  const h = twoScenes();
  h.s.syncChapter(h.ch.id, pageOf(h.ch));
  assert.equal(h.s.pendingCount(), 0);
  assert.equal(h.told.structure, 0);
  assert.deepEqual(h.told.text, []);
  h.s.syncChapter('nope', []);
});

test('a changed word is taken through the fast path: told, but no intent and no outline save', () => {
  const h = twoScenes();
  const page = pageOf(h.ch);
  page[1] = { id: h.b, text: 'b!', marks: [{ from: 0, to: 1, type: 'em' }] };
  h.s.syncChapter(h.ch.id, page);
  assert.deepEqual(h.told.text, [{ id: h.b, text: 'b!', marks: [{ from: 0, to: 1, type: 'em' }] }]);
  assert.equal(h.told.structure, 0);
  assert.equal(h.s.pendingCount(), 0);
  assert.equal(h.s.settling.holds(h.b), true);
  // Untidy emphasis that tidies to what is there is no change.
  h.told.text.length = 0;
  page[1] = { id: h.b, text: 'b!', marks: [{ from: 0, to: 1, type: 'em' }, { from: 1, to: 1, type: 'em' }] };
  h.s.syncChapter(h.ch.id, page);
  assert.deepEqual(h.told.text, []);
});

test('blank lines have no identity and never reach the model', () => {
  const h = twoScenes();
  const page = pageOf(h.ch);
  page.splice(1, 0, { id: null, text: '' }, { id: null, text: '' });
  h.s.syncChapter(h.ch.id, page);
  assert.equal(h.s.pendingCount(), 0);
  assert.equal(layout(h.ch), 'S1(a b c) S2(d e)');
});

test('Ctrl+Enter mid-scene: the paragraphs below move into the new scene, one move each', () => {
  const h = twoScenes();
  const { s, ch, a, b, c, d, e } = h;
  s.syncChapter(ch.id, [row(a, 'a'), cut, row(b, 'b'), row(c, 'c'), { boundary: true, sceneId: 'S2' }, row(d, 'd'), row(e, 'e')]);
  const fresh = ch.scenes[1].id;
  assert.equal(layout(ch), `S1(a) ${fresh}(b c) S2(d e)`);
  assert.deepEqual(queued(s), [`scene.created ${fresh} 1`, `paragraph.moved ${b} ${fresh} 0 null`, `paragraph.moved ${c} ${fresh} 1 ${b}`]);
  replays(h);
});

test('a paragraph dragged across scenes moves; it is never removed and made again', () => {
  const h = twoScenes();
  const { s, ch, a, b, c, d, e } = h;
  s.syncChapter(ch.id, [row(a, 'a'), row(c, 'c'), { boundary: true, sceneId: 'S2' }, row(d, 'd'), row(b, 'b'), row(e, 'e')]);
  assert.equal(layout(ch), 'S1(a c) S2(d b e)');
  assert.deepEqual(queued(s), [`paragraph.moved ${b} S2 1 ${d}`]);
  replays(h);
});

test('what is gone goes first, so removals keep a true neighbour and survivors record no false moves', () => {
  const h = twoScenes();
  const { s, ch, a, b, c, d, e } = h;
  // b deleted, and c moved above a, in one change.
  s.syncChapter(ch.id, [row(c, 'c'), row(a, 'a'), { boundary: true, sceneId: 'S2' }, row(d, 'd'), row(e, 'e')]);
  assert.equal(layout(ch), 'S1(c a) S2(d e)');
  assert.deepEqual(queued(s), [`paragraph.removed ${b} S1 1 ${a}`, `paragraph.moved ${c} S1 0 null`]);
  replays(h);
});

test('of two paragraphs that swapped places, the one the page set down is the one moved', () => {
  for (const [order, laid, moved] of [
    [['a', 'c', 'b'], 'b', 'b'],
    [['a', 'c', 'b'], 'c', 'c'],
    [['b', 'a', 'c'], 'a', 'a'],
    [['c', 'a', 'b'], 'c', 'c'],
    [['c', 'a', 'b'], 'a', 'c'],
  ]) {
    const h = twoScenes();
    const { s, ch } = h;
    const ids = { a: h.a, b: h.b, c: h.c };
    s.syncChapter(ch.id, [...order.map((n) => row(ids[n], n)), { boundary: true, sceneId: 'S2' }, row(h.d, 'd'), row(h.e, 'e')], {
      laid: new Set([ids[laid]]),
    });
    assert.equal(layout(ch), `S1(${order.join(' ')}) S2(d e)`);
    const at = order.indexOf(moved);
    assert.deepEqual(queued(s), [`paragraph.moved ${ids[moved]} S1 ${at} ${at ? ids[order[at - 1]] : null}`], `${order} laid ${laid}`);
    replays(h);
  }
});

test('a selection deleted from mid-scene through the end of the next takes the boundary and everything after it', () => {
  const h = harness();
  const s = h.session;
  const ch = s.addChapter({ sceneId: 'S1' });
  s.addScene({ chapterId: ch.id, id: 'S2' });
  s.addScene({ chapterId: ch.id, id: 'S3' });
  const [a, b] = ['a', 'b'].map((text) => s.addParagraph({ sceneId: 'S1', text }).id);
  const [c, d] = ['c', 'd'].map((text) => s.addParagraph({ sceneId: 'S2', text }).id);
  const e = s.addParagraph({ sceneId: 'S3', text: 'e' }).id;
  s.flush();
  s.syncChapter(ch.id, [row(a, 'a'), { boundary: true, sceneId: 'S3' }, row(e, 'e')]);
  assert.equal(layout(ch), 'S1(a) S3(e)');
  // The break gone, S2's paragraphs were S1's, and went from under a.
  assert.deepEqual(queued(s), [
    `paragraph.moved ${c} S1 2 ${b}`,
    `paragraph.moved ${d} S1 3 ${c}`,
    `paragraph.removed ${b} S1 1 ${a}`,
    `paragraph.removed ${c} S1 1 ${a}`,
    `paragraph.removed ${d} S1 1 ${a}`,
    'scene.removed S2',
  ]);
  for (const id of [b, c, d]) assert.equal(s.isLive(id), false);
  replays({ s, log: h.log });
});

test('a boundary removed merges the scenes; the later paragraphs move up and the empty scene goes', () => {
  const h = twoScenes();
  const { s, ch, a, b, c, d, e } = h;
  s.syncChapter(ch.id, [row(a, 'a'), row(b, 'b'), row(c, 'c'), row(d, 'd'), row(e, 'e')]);
  assert.equal(layout(ch), 'S1(a b c d e)');
  assert.deepEqual(queued(s), [`paragraph.moved ${d} S1 3 ${c}`, `paragraph.moved ${e} S1 4 ${d}`, 'scene.removed S2']);
  // Undo: the boundary comes back with its id.
  s.syncChapter(ch.id, [row(a, 'a'), row(b, 'b'), row(c, 'c'), { boundary: true, sceneId: 'S2' }, row(d, 'd'), row(e, 'e')]);
  assert.equal(layout(ch), 'S1(a b c) S2(d e)');
  replays(h);
});

test('boundaries copied from elsewhere, or naming a scene already placed, make new scenes', () => {
  const h = twoScenes();
  const { s, ch, a, b, c, d, e } = h;
  const other = s.addChapter({ sceneId: 'ELSEWHERE' });
  s.syncChapter(ch.id, [
    row(a, 'a'),
    { boundary: true, sceneId: 'ELSEWHERE' },
    row(b, 'b'),
    { boundary: true, sceneId: 'S2' },
    row(c, 'c'),
    { boundary: true, sceneId: 'S2' },
    row(d, 'd'),
    row(e, 'e'),
  ]);
  const ids = ch.scenes.map((x) => x.id);
  assert.equal(ids.length, 4);
  assert.equal(ids[0], 'S1');
  assert.equal(ids[2], 'S2');
  assert.ok(!ids.includes('ELSEWHERE'));
  assert.equal(other.scenes[0].id, 'ELSEWHERE');
  const all = s.book.chapters.flatMap((x) => x.scenes.map((y) => y.id));
  assert.equal(new Set(all).size, all.length, 'no two scenes share an id');
  assert.equal(layout(ch), `S1(a) ${ids[1]}(b) S2(c) ${ids[3]}(d e)`);
  replays(h);
});

test('a paragraph from another chapter, dropped on the page, moves here under its id', () => {
  const h = twoScenes();
  const { s, ch, a } = h;
  const other = s.addChapter();
  const x = s.addParagraph({ chapterId: other.id, text: 'x' });
  s.flush();
  const page = pageOf(ch);
  page.splice(1, 0, row(x.id, 'x, reworded'));
  s.syncChapter(ch.id, page);
  assert.equal(layout(ch), 'S1(a x, reworded b c) S2(d e)');
  assert.deepEqual(queued(s), [`paragraph.moved ${x.id} S1 1 ${a}`]);
  assert.equal(other.scenes[0].paragraphs.length, 0);
  replays(h);
});

test('the first group keeps the first scene, whatever the page says', () => {
  const h = twoScenes();
  const { s, ch, a, d } = h;
  s.syncChapter(ch.id, [row(d, 'd'), { boundary: true, sceneId: 'S1' }, row(a, 'a')]);
  const second = ch.scenes[1].id;
  assert.notEqual(second, 'S1');
  assert.equal(layout(ch), `S1(d) ${second}(a)`);
  replays(h);
});
