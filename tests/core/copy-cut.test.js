// Cutting a reading copy: the book replayed to the picked draft with today's
// drop caps, the title and byline fallbacks, and the proposed file name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cutCopy, proposedName } from '../../core/model/copy-cut.js';
import { harness } from './session-helpers.js';

test('a copy holds the draft, not the book as it is now, with the drop caps of today', async () => {
  const { session: s } = harness();
  const kept = s.addChapter({ title: 'One' });
  const gone = s.addChapter({ title: 'Two' });
  const p = s.addParagraph({ sceneId: kept.scenes[0].id, text: 'As it was.' }).id;
  s.flush();
  const draft = s.makeDraft('Second');
  s.edit(p, 'As it is now.');
  s.setDropCap(kept.id, 3);
  s.setDropCap(gone.id, 2);
  s.removeChapter(gone.id);
  s.flush();

  const { book, about } = cutCopy({
    entries: await s.allEntries(),
    draft,
    book: s.book,
    details: { title: '', author: 'A. Writer', byline: '' },
    reader: '  Ann  ',
  });
  assert.equal(book.id, s.book.id);
  assert.deepEqual(
    book.chapters.map((ch) => [ch.title, ch.dropCap]),
    [
      ['One', 3],
      ['Two', 0],
    ],
  );
  assert.equal(book.chapters[0].scenes[0].paragraphs.at(-1).text, 'As it was.');
  assert.deepEqual(about, {
    filename: `${s.book.title} — Second.proof`,
    reader: 'Ann',
    draft: 'Second',
    byline: 'A. Writer',
    atSeq: draft.seq,
  });
});

test('the title and byline fall back in order, and the name loses what no file name may hold', () => {
  const bare = { id: 'b', title: 'Replayed', chapters: [] };
  const draft = { seq: 0, name: 'Second / final' };
  const cases = [
    [{ title: 'Act I: The Sea', byline: 'B', author: 'A' }, 'Act I The Sea — Second  final.proof', 'B', 'Act I: The Sea'],
    [{ title: '', byline: '', author: 'A' }, 'Replayed — Second  final.proof', 'A', 'Replayed'],
    [null, 'Replayed — Second  final.proof', '', 'Replayed'],
  ];
  // The book inside the copy carries the title its file name was made from.
  for (const [details, filename, byline, title] of cases) {
    const { book, about } = cutCopy({ entries: [], draft, book: bare, details });
    assert.deepEqual([about.filename, about.byline, book.title], [filename, byline, title]);
  }
  const untitled = cutCopy({ entries: [], draft, book: { ...bare, title: '' } });
  assert.deepEqual([untitled.about.filename, untitled.book.title], ['Untitled — Second  final.proof', 'Untitled']);
  assert.equal(proposedName('a\\b:c*d?e<f>g|h"i', 'x'), 'abcdefghi — x.proof');
});
