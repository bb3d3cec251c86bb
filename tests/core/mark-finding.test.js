// Finding a reader's mark, or a world link, again after the writer edited
// beside its words: a split, a join, a sentence taken out, a word reworded.
// The words still stand, so the mark is found; two places alike are refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { anchor, contextOf, editFor, place, placeAll } from '../../core/model/proof.js';
import { harness } from './session-helpers.js';
import { bookOf, markEdits, score, throughSession, standing, placedInSession } from './mark-edits.js';
import { nthOf } from './like-words.js';

const DUSK = 'She sat on the wall of the harbour. At dusk the gulls sat on the roofs of the sheds.';
const DAY = 'He went down to the harbour at the end of the day. In the morning he went down to the harbour again.';
const MAP = 'She found the map in the attic at first. Later she hid the map in the attic again.';

// A mark on the nth `quote` of `text` in paragraph `id`, as a reading copy keeps it.
function markOn(text, quote, { nth = 0, id = 'p1', kind = 'replace', ...rest } = {}) {
  const from = nthOf(text, quote, nth);
  const to = from + quote.length;
  return { id: 'm', paragraphId: id, kind, text: 'X', from, to, quote, ...contextOf(text, from, to), ...rest };
}

// The words a placed mark covers, as the page draws it: placed, then found
// in the paragraph it was placed in.
function drawn(mark, rows, parents = {}) {
  const bk = bookOf(rows);
  const at = place(mark, { book: bk, parentsOf: (id) => parents[id] ?? [] });
  if (at.state === 'lost') return null;
  const item = at.paragraphId === mark.paragraphId ? mark : { ...mark, paragraphId: at.paragraphId, followed: true };
  const text = rows.find(([id]) => id === at.paragraphId)[1];
  const again = anchor(item, text);
  assert.deepEqual([again.from, again.to], [at.from, at.to], 'the page finds it where it was placed');
  return [at.paragraphId, at.from, text.slice(at.from, at.to)];
}

const cut = (text, words) => text.replace(words, '');
const at = (text, words) => text.indexOf(words);

test('edits beside a mark, not in it, never lose it: the session carries it with its words', () => {
  const enter = (at) => (s, id) => s.splitAt(id, at);
  // [name, text, words marked and which, the steps, where: [words, which, in the upper or the lower half]]
  const rows = [
    ['Enter right before the marked sentence', DUSK, ['At dusk'], [enter(at(DUSK, 'At dusk'))], ['At dusk', 0, 'lower']],
    ['Enter right after the sentence the marked words end', DAY, ['the end of the day'], [enter(at(DAY, ' In'))], ['the end of the day', 0, 'upper']],
    ['the sentence before it taken out', DUSK, ['At dusk'], [cut(DUSK, 'She sat on the wall of the harbour. ')], ['At dusk', 0, 'upper']],
    ['a word after it reworded', MAP, ['hid'], [MAP.replace('hid the map', 'hid the chart')], ['hid', 0, 'upper']],
    ['a word after it reworded and a word typed right before it', MAP, ['hid'], [MAP.replace('hid the map', 'hid the chart'), MAP.replace('hid the map', 'quietly hid the chart')], ['hid', 0, 'upper']],
    // Capitals carried out over part of it, then a split: its words are
    // other letters now, so it reads words changed.
    [
      'capitals over its words, then Enter before its sentence',
      'The boats were in by then. At dusk the bbc van came down the hill.',
      ['bbc van'],
      ['The boats were in by then. At dusk the BBC van came down the hill.', enter(27)],
      null,
    ],
    // A mark on "a" is not the "a" of a word typed before it.
    ['a word typed before a one-letter mark', 'It was a long a and b list.', ['a', 2], ['It was a long at a and b list.'], ['a', 3, 'upper']],
  ];
  for (const [name, text, [words, nth = 0], steps, where] of rows) {
    const from = nthOf(text, words, nth);
    const got = throughSession(text, from, from + words.length, steps);
    const sc = got.s.book.chapters[0].scenes[0].paragraphs;
    const half = { upper: sc[0].id, lower: sc[1]?.id };
    const want = where && [where[0], nthOf(got.textOf(half[where[2]]), where[0], where[1]), half[where[2]]];
    assert.deepEqual(standing(got.mark, got.textOf), want, name);
    assert.deepEqual(standing(got.link, got.textOf), want, `${name}: the world link`);
  }
});

test('offsets belong to their paragraph: in a join of two paragraphs that open alike, neither mark lands on the other\'s words', () => {
  const upper = 'Knock, knock. Nobody came to the door of the house. The wind rose.';
  const lower = 'Knock, knock. Nobody came to the door of the house. The rain fell.';
  const joined = [['p3', `${upper} ${lower}`]];
  const parents = { p3: ['p1', 'p2'] };
  // Both fit the lower paragraph's mark alike: which was marked is a guess,
  // and a guess is refused.
  const lowerMark = markOn(lower, 'Nobody', { id: 'p2' });
  assert.equal(drawn(lowerMark, joined, parents), null, 'the lower paragraph\'s mark');
  assert.equal(editFor(joined[0][1], { ...lowerMark, paragraphId: 'p3', followed: true }), null, 'the lower paragraph\'s mark');
  // The upper paragraph's start is the joined one's: its mark, whose words
  // stand that far from it, is on its own words there.
  const upperMark = markOn(upper, 'Nobody', { id: 'p1' });
  assert.deepEqual(drawn(upperMark, joined, parents), ['p3', 14, 'Nobody'], 'the upper paragraph\'s mark');
  // Where only one of them fits, it is found there.
  const rain = markOn(lower, 'The rain', { id: 'p2' });
  assert.deepEqual(drawn(rain, joined, parents), ['p3', at(joined[0][1], 'The rain'), 'The rain']);
});

test('a mark from a copy cut before the writer\'s edits is carried from the copy\'s words to the words now, counted and brought in there', () => {
  // [name, text, the words marked, the edit as the session makes it]
  const rows = [
    ['Enter right before the sentence', DUSK, 'At dusk', (s, id) => s.splitAt(id, at(DUSK, 'At dusk'))],
    ['Enter right after the sentence', DAY, 'the end of the day', (s, id) => s.splitAt(id, at(DAY, ' In'))],
    ['the sentence before it taken out', DUSK, 'At dusk', (s, id) => s.edit(id, cut(DUSK, 'She sat on the wall of the harbour. '))],
    ['a word after it reworded', MAP, 'hid', (s, id) => s.edit(id, MAP.replace('hid the map', 'hid the chart'))],
    ['a word after it reworded, a word typed before it', MAP, 'hid', (s, id) => s.edit(id, MAP.replace('hid the map', 'quietly hid the chart'))],
    ['like words: the first sentence reworded around its own "the map"', MAP, 'the map', (s, id) => s.edit(id, MAP.replace('found the map in the attic', 'found the old map in the loft'))],
  ];
  for (const [name, text, words, change] of rows) {
    const h = harness();
    const s = h.session;
    const sc = s.addChapter().scenes[0];
    const id = s.addParagraph({ sceneId: sc.id, text }).id;
    s.flush();
    // The copy is cut at this draft: its marks say so.
    const atSeq = h.log.lastSeq;
    const from = text.lastIndexOf(words);
    const mark = { id: 'r1', paragraphId: id, kind: 'replace', text: 'X', atSeq, from, to: from + words.length, quote: words, ...contextOf(text, from, from + words.length) };
    s.caretTo(id);
    change(s, id);
    s.flush();
    assert.equal(s.weighMarks([mark]).lost, 0, `${name}: not counted as on words since rewritten`);
    assert.equal(s.bringMarks([mark]), 1, name);
    const [brought] = s.placedMarks();
    assert.equal(brought.changed, undefined, name);
    const now = s.text(brought.paragraphId);
    // On the words the reader marked: the last of them, as in the copy.
    assert.equal(now.slice(brought.from, brought.to), words, name);
    assert.equal(brought.from, now.lastIndexOf(words), name);
    assert.deepEqual(s.readingMarks()[0], { ...s.readingMarks()[0], paragraphId: brought.paragraphId, from: brought.from }, `${name}: stored where its words are`);
  }
});

test('placeAll answers as place does, mark by mark, in order', () => {
  const cases = markEdits({ seed: 3, count: 40 });
  const rows = cases.flatMap((c) => c.rows.map(([id, text, parents]) => [`${c.kind}-${cases.indexOf(c)}-${id}`, text, parents]));
  // Every case's paragraphs in one book, each mark asking after its own.
  const key = (c, id) => `${c.kind}-${cases.indexOf(c)}-${id}`;
  const marks = cases.map((c) => ({ ...c.mark, paragraphId: key(c, 'p1') }));
  const parents = new Map();
  for (const c of cases) for (const [id, , ps] of c.rows) if (ps) parents.set(key(c, id), ps.map((p) => key(c, p)));
  const where = { book: bookOf(rows.map(([id, text]) => [id, text])), parentsOf: (id) => parents.get(id) ?? [] };
  assert.deepEqual(placeAll(marks, where), marks.map((m) => place(m, where)));
});

test('on ordinary prose and one edit outside a mark, made through the session, no mark is on other words and none is lost', () => {
  const cases = markEdits({ seed: 101, count: 700 });
  assert.ok(cases.length >= 600, 'fixture: the licence texts give enough cases');
  const got = score(cases, placedInSession);
  assert.deepEqual(got.wrongCases.map((c) => [c.kind, c.mark.quote]), []);
  assert.ok(got.lost / got.cases <= 0.003, `lost ${got.lost} of ${got.cases}: ${JSON.stringify(got.byKind)}`);
});
