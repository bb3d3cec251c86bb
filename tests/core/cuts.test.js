// Cut paragraphs with where they sat: by replaying the log, and from the
// file's removal rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { currentCuts, cutsFromRemovals, removalsKnowWhere, countCuts } from '../../core/model/cuts.js';
import { mockBackend } from '../../core/backend/mock.js';
import { harness, pageOf } from './session-helpers.js';

// Two chapters; the first holds A, B, C and D, the second holds E.
function book() {
  const h = harness();
  const s = h.session;
  const one = s.addChapter({ title: 'One' });
  const two = s.addChapter({ title: 'Two' });
  const sc = one.scenes[0];
  const [a, b, c, d] = ['Alpha', 'Bravo', 'Charlie', 'Delta'].map((text) => s.addParagraph({ sceneId: sc.id, text }).id);
  const e = s.addParagraph({ sceneId: two.scenes[0].id, text: 'Echo' }).id;
  s.flush();
  h.now.advance(60_000);
  return { ...h, s, one, two, sc, a, b, c, d, e };
}

const brief = (cuts) => cuts.map((c) => [c.id, c.text, c.after]);

test('a paragraph cut, pasted back and cut again is listed once, where and when it went last', () => {
  const h = book();
  h.s.remove(h.b);
  h.s.flush();
  h.now.advance(60_000);
  // Pasted back at the end of the scene, then cut from there.
  h.s.syncChapter(h.one.id, [...pageOf(h.one), { id: h.b, text: 'Bravo' }]);
  h.s.flush();
  h.now.advance(60_000);
  h.s.remove(h.b);
  h.s.flush();
  const cuts = currentCuts(h.log);
  assert.deepEqual(brief(cuts), [[h.b, 'Bravo', h.d]]);
  const last = h.log.entries().filter((e) => e.kind === 'paragraph.removed').at(-1);
  assert.deepEqual([cuts[0].at, cuts[0].seq, cuts[0].chapterId, cuts[0].sceneId], [last.at, last.seq, h.one.id, h.sc.id]);
});

test('cuts: newest first, one stroke top to bottom, filtered by chapter, and not what came back', () => {
  const h = book();
  h.s.remove(h.e);
  h.s.flush();
  h.now.advance(60_000);
  // One stroke takes B and C: same time, recorded top to bottom.
  h.s.syncChapter(h.one.id, pageOf(h.one).filter((r) => r.id !== h.b && r.id !== h.c));
  h.s.flush();
  h.now.advance(60_000);
  h.s.remove(h.a);
  h.s.flush();
  h.now.advance(60_000);
  h.s.syncChapter(h.one.id, [{ id: h.a, text: 'Alpha' }, ...pageOf(h.one)]);
  h.s.flush();

  // C went with B already gone: at that instant it followed A.
  assert.deepEqual(brief(currentCuts(h.log)), [
    [h.b, 'Bravo', h.a],
    [h.c, 'Charlie', h.a],
    [h.e, 'Echo', null],
  ]);
  assert.deepEqual(brief(currentCuts(h.log.entries(), h.two.id)), [[h.e, 'Echo', null]]);
  assert.equal(countCuts(h.log, h.one.id), 2);
});

test('the file\'s removal rows give the same cuts without a replay', async () => {
  const h = book();
  h.s.syncChapter(h.one.id, pageOf(h.one).filter((r) => r.id !== h.b && r.id !== h.c));
  h.s.flush();
  h.now.advance(60_000);
  h.s.remove(h.e);
  h.s.flush();
  const file = mockBackend({ book: h.s.book, entries: h.log.entries() });
  const rows = await file.cuts();
  assert.equal(removalsKnowWhere(rows), true);
  assert.deepEqual(cutsFromRemovals(rows), currentCuts(h.log));
  assert.deepEqual(cutsFromRemovals(rows, h.two.id).map((c) => c.id), [h.e]);
});

test('removal rows: the newest row of a paragraph counts; old rows without a place need the replay', () => {
  const entry = (seq, id, at, more = {}) => ({ seq, at, kind: 'paragraph.removed', id, index: 0, ...more });
  const rows = [
    { entry: entry(9, 'p1', '2024-01-03T00:00:00.000Z', { sceneId: 's2', chapterId: 'c2', after: 'x' }), text: 'Latest' },
    { entry: entry(8, 'p2', '2024-01-02T00:00:00.000Z', { sceneId: 's1', chapterId: 'c1', after: null }), text: null },
    { entry: entry(5, 'p1', '2024-01-01T00:00:00.000Z', { sceneId: 's1', chapterId: 'c1', after: null }), text: 'Older' },
  ];
  assert.deepEqual(cutsFromRemovals(rows), [
    { id: 'p1', text: 'Latest', chapterId: 'c2', sceneId: 's2', after: 'x', at: '2024-01-03T00:00:00.000Z', seq: 9 },
    { id: 'p2', text: '', chapterId: 'c1', sceneId: 's1', after: null, at: '2024-01-02T00:00:00.000Z', seq: 8 },
  ]);
  assert.deepEqual(cutsFromRemovals(rows, 'c1').map((c) => c.id), ['p2'], 'cut from c2 last, so not a cut of c1');
  assert.equal(removalsKnowWhere([]), true);
  assert.equal(removalsKnowWhere([{ entry: entry(3, 'p3', 'x', { chapterId: 'c1' }), text: '' }]), false);
  assert.equal(removalsKnowWhere([{ entry: entry(3, 'p3', 'x', { sceneId: null }), text: '' }]), false);
});

test('a replay stops on an entry kind it does not know', () => {
  assert.throws(() => currentCuts([{ seq: 1, at: 'x', kind: 'paragraph.exploded', id: 'p' }]), /Unknown log entry kind: paragraph.exploded/);
});
