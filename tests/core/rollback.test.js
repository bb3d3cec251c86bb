// What going back to a draft would do, counted and said before anything moves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planRollback, describePlan, rowsForChapter } from '../../core/model/rollback.js';
import { book, chapter, scene, paragraph } from '../../core/model/book.js';

const p = (id, text, marks) => paragraph(id, text, { marks });
const em = (from, to) => [{ from, to, type: 'em' }];

// Then: chapter c1 with p1..p3 over two scenes, chapter c2 with p4.
const one = () =>
  chapter('c1', 'One', [scene('s1', [p('p1', 'First'), p('p2', 'Second', em(0, 3))]), scene('s2', [p('p3', 'Third')])]);
const then = () => book('b', 'B', [one(), chapter('c2', 'Two', [scene('s3', [p('p4', 'Fourth')])])]);

test('rowsForChapter puts a boundary before every scene but the first', () => {
  assert.deepEqual(rowsForChapter(then().chapters[0]), [
    { id: 'p1', text: 'First', marks: null },
    { id: 'p2', text: 'Second', marks: em(0, 3) },
    { boundary: true, sceneId: 's2' },
    { id: 'p3', text: 'Third', marks: null },
  ]);
});

test('planning a rollback counts by paragraph id', () => {
  const cases = [
    ['nothing changed', then(), {}, { back: 0, restored: 0, removed: 0, same: 4, chaptersMade: 0, chaptersGone: 0 }, 'No changes since this draft.'],
    [
      'reworded, re-emphasised, cut and newer paragraphs',
      book('b', 'B', [
        chapter('c1', 'Renamed', [scene('s1', [p('p1', 'First, reworded'), p('p2', 'Second', em(0, 4)), p('p5', 'Newer')])]),
        chapter('c2', 'Two', [scene('s3', [p('p4', 'Fourth')])]),
      ]),
      {},
      { back: 2, restored: 1, removed: 1, same: 1, chaptersMade: 0, chaptersGone: 0 },
      null,
    ],
    [
      'only a new title, a moved scene and a new order: nothing to do',
      book('b', 'B', [
        chapter('c1', 'New title', [scene('s2', [p('p3', 'Third')]), scene('s1', [p('p2', 'Second', em(0, 3)), p('p1', 'First')])]),
        chapter('c2', 'Two', [scene('s3', [p('p4', 'Fourth')])]),
      ]),
      {},
      { back: 0, restored: 0, removed: 0, same: 4, chaptersMade: 0, chaptersGone: 0 },
      'No changes since this draft.',
    ],
    [
      'whole book: a chapter gone since comes back, a newer chapter goes',
      book('b', 'B', [one(), chapter('c9', 'Nine', [scene('s9', [p('p9', 'Ninth'), p('p10', 'Tenth')])])]),
      {},
      { back: 0, restored: 1, removed: 2, same: 3, chaptersMade: 1, chaptersGone: 1 },
      null,
    ],
    [
      'one chapter: the others are never touched',
      book('b', 'B', [one(), chapter('c9', 'Nine', [scene('s9', [p('p9', 'Ninth')])])]),
      { chapterId: 'c1' },
      { back: 0, restored: 0, removed: 0, same: 3, chaptersMade: 0, chaptersGone: 0 },
      'No changes since this draft.',
    ],
  ];
  for (const [name, now, opts, counts, why] of cases) {
    const plan = planRollback(then(), now, opts);
    assert.deepEqual(plan.counts, counts, name);
    assert.equal(plan.why, why, `${name}: why`);
    assert.equal(plan.ok, why === null, `${name}: ok`);
  }
});

test('a whole-book plan carries every chapter as it was, and the chapters to take away', () => {
  const now = book('b', 'B', [chapter('c9', 'Nine', [scene('s9', [p('p9', 'Ninth')])])]);
  const plan = planRollback(then(), now);
  assert.deepEqual(
    plan.chapters.map((c) => [c.id, c.title, c.make, c.rows.length]),
    [
      ['c1', 'One', true, 4],
      ['c2', 'Two', true, 1],
    ],
  );
  assert.deepEqual(plan.gone, ['c9']);
  assert.deepEqual(describePlan(plan), ['4 cut paragraphs come back', '1 newer paragraph is removed', '2 chapters come back', '1 newer chapter is removed']);
});

test('a chapter newer than the draft cannot be rolled back', () => {
  const now = book('b', 'B', [...then().chapters, chapter('c7', 'Seven', [scene('s7', [p('p7', 'x')])])]);
  const plan = planRollback(then(), now, { chapterId: 'c7' });
  assert.equal(plan.ok, false);
  assert.equal(plan.why, 'This chapter is newer than this draft.');
  assert.deepEqual(describePlan(plan), []);
});

test('describePlan says each count that is not zero, in order, one or more', () => {
  const cases = [
    [{ back: 1, removed: 2 }, ['1 paragraph goes back', '2 newer paragraphs are removed']],
    [
      { back: 2, restored: 1, removed: 1, chaptersMade: 1, chaptersGone: 2, same: 1 },
      [
        '2 paragraphs go back',
        '1 cut paragraph comes back',
        '1 newer paragraph is removed',
        '1 chapter comes back',
        '2 newer chapters are removed',
        '1 paragraph unchanged',
      ],
    ],
    [{ restored: 3, same: 12 }, ['3 cut paragraphs come back', '12 paragraphs unchanged']],
  ];
  for (const [counts, lines] of cases) assert.deepEqual(describePlan({ counts }), lines);
});
