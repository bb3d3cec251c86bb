// Each row of the identity rules, driven through the session's operations:
// which ids are kept, which are new, and what each new one links back to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { harness, pageOf } from './session-helpers.js';

const em = (from, to) => ({ from, to, type: 'em' });

// A chapter of one scene holding three settled paragraphs.
function settledChapter() {
  const h = harness();
  const { session: s } = h;
  const ch = s.addChapter({ title: 'One' });
  const sc = ch.scenes[0];
  const [a, b, c] = ['Alpha one', 'Bravo two', 'Charlie three'].map((text) => s.addParagraph({ sceneId: sc.id, text }));
  s.flush();
  h.now.advance(60_000);
  return { ...h, s, ch, sc, a: a.id, b: b.id, c: c.id };
}

const ids = (sc) => sc.paragraphs.map((p) => p.id);
const para = (s, id) => s.book.chapters.flatMap((c) => c.scenes.flatMap((x) => x.paragraphs)).find((p) => p.id === id);
const kinds = (entries) => entries.map((e) => `${e.kind} ${e.id ?? ''}`.trim());
const since = (log, seq) => log.entries().filter((e) => e.seq > seq);

const rules = [
  {
    rule: 'a blank line gets an id when words land in it, with no links',
    run({ s, ch, sc, a, b, c }) {
      const id = s.mintId();
      const rows = pageOf(ch);
      rows.splice(1, 0, { id, text: 'New words' });
      s.syncChapter(ch.id, rows);
      assert.deepEqual(ids(sc), [a, id, b, c]);
      assert.deepEqual(para(s, id).parents, []);
    },
  },
  {
    rule: 'a real split: the top keeps its id, the bottom is new and links to it',
    run({ s, sc, a, b, c }) {
      const r = s.splitAt(a, 5);
      assert.deepEqual(r, { topId: a, bottomId: r.bottomId, split: true });
      assert.deepEqual(ids(sc), [a, r.bottomId, b, c]);
      assert.equal(para(s, a).text, 'Alpha');
      assert.equal(para(s, r.bottomId).text, ' one');
      assert.deepEqual(para(s, r.bottomId).parents, [a]);
    },
  },
  {
    rule: 'words highlighted inside a paragraph: they leave by an edit, then a real split at the end of the highlight',
    run({ s, sc, b }) {
      s.edit(b, 'Bratwo'); // "vo " highlighted and typed over by Enter
      const r = s.splitAt(b, 3);
      assert.equal(r.topId, b);
      assert.deepEqual([para(s, b).text, para(s, r.bottomId).text], ['Bra', 'two']);
      assert.deepEqual(para(s, r.bottomId).parents, [b]);
      assert.equal(ids(sc).length, 4);
    },
  },
  {
    rule: 'a join of two settled paragraphs makes a new id linked to both',
    run({ s, sc, a, b, c }) {
      const joined = s.join(a, b);
      assert.notEqual(joined, a);
      assert.notEqual(joined, b);
      assert.deepEqual(ids(sc), [joined, c]);
      assert.equal(para(s, joined).text, 'Alpha oneBravo two');
      assert.deepEqual(para(s, joined).parents, [a, b]);
    },
  },
  {
    rule: 'a join undoing a split that has not settled keeps the upper id and links nothing',
    run({ s, sc, a, b, c }) {
      const { bottomId } = s.splitAt(a, 5);
      assert.equal(s.joinWithPrevious(bottomId), a);
      assert.deepEqual(ids(sc), [a, b, c]);
      assert.equal(para(s, a).text, 'Alpha one');
      assert.deepEqual(para(s, a).parents, []);
    },
  },
  {
    rule: 'a join with an empty paragraph keeps the one with words, either side',
    run({ s, sc, a, b, c }) {
      s.edit(b, '');
      assert.equal(s.join(a, b), a, 'empty below: the upper keeps its id');
      s.edit(a, '');
      assert.equal(s.join(a, c), c, 'empty above: the lower keeps its id');
      assert.deepEqual(ids(sc), [c]);
      assert.deepEqual(para(s, c).parents, []);
    },
  },
  {
    rule: 'several paragraphs typed over at once become one new id linked to each, in order',
    run({ s, ch, sc, a, b, c }) {
      const heir = s.mintHeir([a, b]);
      const rows = pageOf(ch).filter((r) => r.id !== a && r.id !== b);
      rows.unshift({ id: heir, text: 'AlphX two' });
      s.syncChapter(ch.id, rows);
      assert.deepEqual(ids(sc), [heir, c]);
      assert.deepEqual(para(s, heir).parents, [a, b]);
    },
  },
  {
    rule: 'a move keeps the id',
    run({ s, sc, a, b, c }) {
      assert.equal(s.move(c, { index: 0 }).id, c);
      assert.deepEqual(ids(sc), [c, a, b]);
      assert.deepEqual(para(s, c).parents, []);
      assert.deepEqual(s.pendingIntents().map((i) => [i.kind, i.id, i.index, i.after]), [['paragraph.moved', c, 0, null]]);
    },
  },
  {
    rule: 'cut and paste inside the program brings the same paragraph back under its id',
    run({ s, ch, sc, a, b, c }) {
      const before = para(s, b);
      s.remove(b);
      const rows = pageOf(ch);
      rows.push({ id: b, text: 'Bravo two' });
      s.syncChapter(ch.id, rows);
      assert.deepEqual(ids(sc), [a, c, b]);
      assert.equal(para(s, b), before, 'the same object');
      assert.deepEqual(s.pendingIntents().map((i) => `${i.kind} ${i.id}`), [`paragraph.removed ${b}`, `paragraph.created ${b}`]);
    },
  },
  {
    rule: 'copy and paste inside the program gives a new id linked to the source',
    run({ s, ch, sc, a, b, c }) {
      const viaCopyTo = s.copyTo(a, { index: 3 });
      assert.deepEqual(viaCopyTo.parents, [a]);
      const id = s.mintCopy(c);
      const rows = pageOf(ch);
      rows.push({ id, text: 'Charlie three' });
      s.syncChapter(ch.id, rows);
      assert.deepEqual(ids(sc), [a, b, c, viaCopyTo.id, id]);
      assert.deepEqual(para(s, id).parents, [c]);
      assert.equal(para(s, id).text, 'Charlie three');
    },
  },
  {
    rule: 'a paste from outside gives new ids with no links',
    run({ s, sc, a, b, c }) {
      const made = s.pasteFromOutside(['One', 'Two'], { sceneId: sc.id, index: 1 });
      assert.deepEqual(ids(sc), [a, made[0].id, made[1].id, b, c]);
      assert.deepEqual(made.map((p) => [p.text, p.parents]), [
        ['One', []],
        ['Two', []],
      ]);
    },
  },
  {
    rule: 'Enter over words across paragraphs divides nothing: each end keeps its id, what lay inside is removed',
    run({ s, ch, sc, a, b, c }) {
      s.syncChapter(ch.id, [
        { id: a, text: 'Alpha' },
        { id: c, text: 'three' },
      ]);
      assert.deepEqual(ids(sc), [a, c]);
      assert.deepEqual(s.pendingIntents().map((i) => `${i.kind} ${i.id}`), [`paragraph.removed ${b}`]);
      assert.deepEqual([para(s, a).parents, para(s, c).parents], [[], []]);
    },
  },
  {
    rule: 'one id found twice: the later copy holding words gets a copy id linked to it',
    run({ s, ch, sc, a, b, c }) {
      const copy = s.mintCopy(b);
      s.syncChapter(ch.id, [
        { id: a, text: 'Alpha one' },
        { id: b, text: 'Bravo' },
        { id: copy, text: ' two' },
        { id: c, text: 'Charlie three' },
      ]);
      assert.deepEqual(ids(sc), [a, b, copy, c]);
      assert.deepEqual(para(s, copy).parents, [b]);
    },
  },
  {
    rule: 'undo brings back the ids the page had: known revived, vanished removed, changed reworded',
    run({ s, ch, sc, a, b, c }) {
      const earlier = pageOf(ch);
      const { bottomId } = s.splitAt(a, 5);
      s.remove(c);
      s.syncChapter(ch.id, earlier);
      assert.deepEqual(ids(sc), [a, b, c]);
      assert.equal(para(s, a).text, 'Alpha one');
      assert.equal(s.isLive(bottomId), false);
    },
  },
];

for (const { rule, run } of rules) {
  test(`identity: ${rule}`, () => {
    const f = settledChapter();
    run(f);
    // Whatever happened, it replays to the same book once settled.
    f.s.flush();
    assert.ok(f.log.entries().every((e) => e.kind !== 'paragraph.created' || e.parents.every((p) => f.log.knows(p))));
  });
}

test('a six-letter paragraph with an italic over 1 to 5, split at 3', () => {
  const { session: s } = harness();
  const ch = s.addChapter();
  const p = s.addParagraph({ sceneId: ch.scenes[0].id, text: 'abcdef' });
  s.edit(p.id, 'abcdef', [em(1, 5)]);
  const { topId, bottomId } = s.splitAt(p.id, 3);
  assert.equal(topId, p.id);
  assert.deepEqual({ ...para(s, topId) }, { id: p.id, text: 'abc', parents: [], pending: true, marks: [em(1, 3)] });
  const bottom = para(s, bottomId);
  assert.deepEqual([bottom.text, bottom.marks, bottom.parents], ['def', [em(0, 2)], [p.id]]);
});

test('split at an edge divides nothing and leaves the burst first', () => {
  const { session: s, log } = harness();
  const ch = s.addChapter();
  const p = s.addParagraph({ sceneId: ch.scenes[0].id, text: 'Words' });
  s.flush();
  s.caretTo(p.id);
  s.edit(p.id, 'Words here');
  const at = log.lastSeq;
  const end = s.splitAt(p.id, 10);
  // The paragraph's version was written before the new empty paragraph began.
  assert.deepEqual(kinds(since(log, at)), [`paragraph.version ${p.id}`]);
  assert.deepEqual(end, { topId: p.id, bottomId: end.bottomId, split: false });
  assert.deepEqual(para(s, end.bottomId).parents, []);
  assert.deepEqual(s.settling.current(), { current: end.bottomId, touched: [end.bottomId] });
  const start = s.splitAt(p.id, 0);
  assert.deepEqual(start, { topId: start.topId, bottomId: p.id, split: false });
  assert.deepEqual(ids(ch.scenes[0]), [start.topId, p.id, end.bottomId]);
});

test('joins that are refused change nothing', () => {
  const { s, ch, sc, a, b } = settledChapter();
  const other = s.addScene({ chapterId: ch.id });
  const d = s.addParagraph({ sceneId: other.id, text: 'Delta' });
  const before = JSON.stringify(s.book);
  const waiting = s.pendingCount();
  assert.equal(s.join(b, d.id), null, 'across a scene boundary');
  assert.equal(s.join(a, 'nope'), null);
  assert.equal(s.joinWithPrevious(a), null, 'first in its scene');
  assert.equal(s.joinWithPrevious(d.id), null);
  assert.equal(JSON.stringify(s.book), before);
  assert.equal(s.pendingCount(), waiting);
  assert.equal(sc.paragraphs.length, 3);
});

test('a join with an empty paragraph writes its neighbour no new version', () => {
  const { s, log, sc, a, b, c } = settledChapter();
  s.edit(b, '');
  s.flush();
  const at = log.lastSeq;
  s.caretTo(a);
  assert.equal(s.join(a, b), a);
  s.flush();
  assert.deepEqual(kinds(since(log, at)), [`paragraph.removed ${b}`]);
  // Empty above: the lower keeps its id.
  s.edit(a, '');
  s.flush();
  assert.equal(s.join(a, c), c);
  assert.deepEqual(ids(sc), [c]);
});

test('cut in one burst, pasted in a later one: back under its id with the parents the log records', () => {
  const { s, log, ch, sc, a, b } = settledChapter();
  const { bottomId } = s.splitAt(a, 5);
  s.flush();
  s.remove(bottomId);
  s.flush();
  assert.equal(s.isLive(bottomId), false);
  const rows = pageOf(ch);
  rows.push({ id: bottomId, text: ' one, again' });
  s.syncChapter(ch.id, rows);
  const back = para(s, bottomId);
  assert.deepEqual(back.parents, [a]);
  assert.equal(back.text, ' one, again');
  assert.equal(back.pending, true);
  // Cut it and paste it twice: the first paste is the paragraph, the second a copy of it.
  s.remove(b);
  s.flush();
  const copy = s.mintCopy(b);
  s.syncChapter(ch.id, [...pageOf(ch), { id: b, text: 'Bravo two' }, { id: copy, text: 'Bravo two' }]);
  assert.deepEqual(para(s, copy).parents, [b]);
  assert.equal(para(s, b).parents.length, 0);
  s.flush();
  assert.equal(back.pending, false);
  assert.ok(log.knows(copy));
  assert.equal(sc.paragraphs.at(-1).id, copy);
});
