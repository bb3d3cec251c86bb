import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLog, KIND } from '../../core/model/log.js';

const at = (n) => `2024-01-01T00:00:${String(n).padStart(2, '0')}.000Z`;

test('KIND names all seventeen kinds', () => {
  assert.equal(Object.keys(KIND).length, 17);
  assert.equal(KIND.PARAGRAPH_VERSION, 'paragraph.version');
  assert.equal(KIND.DRAFT_REMOVED, 'draft.removed');
});

test('numbering continues after a list or after the head', () => {
  const empty = createLog();
  assert.equal(empty.lastSeq, 0);
  assert.equal(empty.backed, false);
  const first = empty.append({ kind: 'chapter.created', id: 'c', title: '', index: null, seq: 99 });
  assert.equal(first.seq, 1);
  assert.deepEqual(Object.keys(first).slice(0, 2), ['seq', 'kind']);
  assert.equal(empty.length, 1);

  const listed = createLog([{ seq: 7, kind: 'chapter.created', id: 'c' }]);
  assert.equal(listed.append({ kind: 'chapter.removed', id: 'c' }).seq, 8);
  assert.equal(listed.entries().length, 2);

  const head = createLog({ lastSeq: 41, parents: {}, chapters: [], scenes: [], starred: [], drafts: [] });
  assert.equal(head.backed, true);
  assert.equal(head.length, 0);
  assert.equal(head.append({ kind: 'draft.made', name: 'x' }).seq, 42);
  assert.equal(head.entries().length, 1);
  assert.equal(head.lastSeq, 42);
});

test('stars and drafts are folded and kept in step', () => {
  const log = createLog([
    { seq: 12, at: at(1), kind: 'paragraph.version', id: 'p', text: 'a' },
    { seq: 13, at: at(2), kind: 'version.starred', version: 12 },
    { seq: 14, at: at(3), kind: 'version.unstarred', version: 12 },
    { seq: 15, at: at(4), kind: 'version.starred', version: 12 },
    { seq: 16, at: at(5), kind: 'draft.made', name: 'First' },
    { seq: 17, at: at(6), kind: 'draft.made', name: 'Second' },
    { seq: 18, at: at(7), kind: 'draft.renamed', draft: 99, name: 'Nobody' },
    { seq: 19, at: at(8), kind: 'draft.renamed', draft: 16, name: 'One' },
    { seq: 20, at: at(9), kind: 'draft.removed', draft: 17 },
  ]);
  assert.deepEqual([...log.starred()], [12]);
  assert.deepEqual(log.drafts(), [{ seq: 16, name: 'One', at: at(5) }]);
  log.append({ kind: 'version.unstarred', version: 12 });
  log.append({ kind: 'draft.made', name: 'Third', at: at(10) });
  assert.deepEqual([...log.starred()], []);
  assert.deepEqual(log.drafts().map((d) => d.seq), [16, 22]);
  // Copies: a caller cannot change the fold.
  log.drafts()[0].name = 'changed';
  log.starred().add(5);
  assert.equal(log.drafts()[0].name, 'One');
  assert.equal(log.starred().has(5), false);
});

test('a head seeds what the log knows without holding entries', () => {
  const log = createLog({
    lastSeq: 30,
    parents: { p1: [], p2: ['p1'] },
    chapters: ['c1'],
    scenes: ['s1'],
    starred: [3],
    drafts: [{ seq: 9, name: 'D', at: at(1) }],
    unsettled: ['p1'],
  });
  assert.equal(log.knows('p2'), true);
  assert.equal(log.knows('p9'), false);
  assert.deepEqual(log.parentsOf('p2'), ['p1']);
  assert.deepEqual(log.parentsOf('p9'), []);
  assert.equal(log.knowsChapter('c1'), true);
  assert.equal(log.knowsScene('s1'), true);
  assert.equal(log.knowsScene('c1'), false);
  assert.deepEqual([...log.starred()], [3]);
  assert.deepEqual(log.drafts(), [{ seq: 9, name: 'D', at: at(1) }]);
  log.append({ kind: 'paragraph.created', id: 'p3', parents: ['p2'] });
  assert.equal(log.knows('p3'), true);
  assert.equal(log.lastVersionOf('p1'), null);
});

test('versionsOf lists own versions newest first, then ancestors by time, each ancestor once', () => {
  // p3 is a join of p1 and p2, and p2 was split from p1: p1 is reachable twice.
  const log = createLog([
    { seq: 1, at: at(1), kind: 'paragraph.created', id: 'p1', parents: [] },
    { seq: 2, at: at(2), kind: 'paragraph.version', id: 'p1', text: 'one' },
    { seq: 3, at: at(3), kind: 'paragraph.created', id: 'p2', parents: ['p1'] },
    { seq: 4, at: at(4), kind: 'paragraph.version', id: 'p2', text: 'two', continues: true },
    { seq: 5, at: at(4), kind: 'paragraph.version', id: 'p1', text: 'one again' },
    { seq: 6, at: at(5), kind: 'paragraph.created', id: 'p3', parents: ['p1', 'p2'] },
    { seq: 7, at: at(6), kind: 'paragraph.version', id: 'p3', text: 'joined' },
    { seq: 8, at: at(7), kind: 'paragraph.version', id: 'p3', text: 'joined!', fromVersion: 7 },
  ]);
  assert.deepEqual(log.versionsOf('p3'), [
    { id: 8, text: 'joined!', at: at(7), from: null, continues: false, fromVersion: 7 },
    { id: 7, text: 'joined', at: at(6), from: null, continues: false, fromVersion: null },
    // Two at the same millisecond: the higher seq first.
    { id: 5, text: 'one again', at: at(4), from: 'p1', continues: false, fromVersion: null },
    { id: 4, text: 'two', at: at(4), from: 'p2', continues: true, fromVersion: null },
    { id: 2, text: 'one', at: at(2), from: 'p1', continues: false, fromVersion: null },
  ]);
  assert.deepEqual(log.versionsOf('nobody'), []);
  assert.equal(log.lastVersionOf('p3').seq, 8);
  assert.equal(log.ready('p3'), true);
});

test('a cycle in the parent links does not loop', () => {
  const log = createLog([
    { seq: 1, kind: 'paragraph.created', id: 'a', parents: ['b'] },
    { seq: 2, kind: 'paragraph.created', id: 'b', parents: ['a'] },
    { seq: 3, at: at(1), kind: 'paragraph.version', id: 'b', text: 'b' },
  ]);
  assert.deepEqual(log.versionsOf('a').map((v) => [v.id, v.from]), [[3, 'b']]);
});

test('a log not backed is always ready and ensure does nothing', async () => {
  const log = createLog([]);
  assert.equal(log.ready('anything'), true);
  await log.ensure('anything');
});

function backedLog(fileVersions, { fail = false } = {}) {
  const asked = [];
  const log = createLog({
    lastSeq: 20,
    parents: { p1: [], p2: ['p1'], p3: ['p2', 'p1'] },
    chapters: [],
    scenes: [],
    starred: [],
    drafts: [],
    ask: async (ids) => {
      asked.push([...ids]);
      if (fail) throw 'No book open.';
      return fileVersions.filter((v) => ids.includes(v.id));
    },
  });
  return { log, asked };
}

test('ensure fetches a whole ancestry in one request, once', async () => {
  const file = [
    { seq: 2, at: at(2), kind: 'paragraph.version', id: 'p1', text: 'a' },
    { seq: 5, at: at(5), kind: 'paragraph.version', id: 'p2', text: 'b' },
    { seq: 9, at: at(9), kind: 'paragraph.version', id: 'p3', text: 'c' },
  ];
  const { log, asked } = backedLog(file);
  assert.equal(log.ready('p3'), false);
  assert.deepEqual(log.versionsOf('p3'), []);
  await log.ensure('p3');
  assert.deepEqual(asked, [['p3', 'p2', 'p1']]);
  assert.equal(log.ready('p3'), true);
  assert.equal(log.ready('p1'), true);
  assert.deepEqual(log.versionsOf('p3').map((v) => v.id), [9, 5, 2]);
  await log.ensure('p2');
  await log.ensure('p3');
  assert.equal(asked.length, 1, 'an ancestry already fetched makes no request');
});

test('ensure merges with versions this session wrote, without doubles, in seq order', async () => {
  const file = [
    { seq: 3, at: at(3), kind: 'paragraph.version', id: 'p1', text: 'old' },
    { seq: 21, at: at(21), kind: 'paragraph.version', id: 'p1', text: 'written this session' },
  ];
  const { log } = backedLog(file);
  log.append({ at: at(21), kind: 'paragraph.version', id: 'p1', text: 'written this session' });
  log.append({ at: at(22), kind: 'paragraph.version', id: 'p1', text: 'not in the file yet' });
  await log.ensure('p1');
  assert.deepEqual(log.versionsOf('p1').map((v) => v.id), [22, 21, 3]);
  assert.equal(log.lastVersionOf('p1').seq, 22);
});

test('a failed fetch is passed on and leaves the paragraph not ready, so it is asked again', async () => {
  const { log, asked } = backedLog([], { fail: true });
  await assert.rejects(log.ensure('p2'), (e) => e === 'No book open.');
  assert.equal(log.ready('p2'), false);
  await assert.rejects(log.ensure('p2'));
  assert.equal(asked.length, 2);
  assert.deepEqual(asked[1], asked[0]);
});
