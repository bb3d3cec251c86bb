// The session's members for the past and for what is written beside the book:
// stars, drafts, reading marks, placed links and the file's questions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { materialise } from '../../core/model/book.js';
import { anchor, contextOf, editFor, whyNot } from '../../core/model/proof.js';
import { createMarking } from '../../core/model/marking.js';
import { harness } from './session-helpers.js';

// One chapter whose scene holds two settled paragraphs, each with a version.
function settled() {
  const h = harness();
  const s = h.session;
  const ch = s.addChapter();
  const sc = ch.scenes[0];
  const a = s.addParagraph({ sceneId: sc.id, text: 'The cat sat on the mat. Then it slept.' }).id;
  const b = s.addParagraph({ sceneId: sc.id, text: 'A second paragraph.' }).id;
  s.flush();
  h.now.advance(60_000);
  const version = (id) => h.log.lastVersionOf(id).seq;
  return { ...h, s, ch, sc, a, b, version };
}

const kinds = (h, since) => h.log.entries().filter((e) => e.seq > since).map((e) => e.kind);

test('stars are entries of their own, recorded once, and count before they settle', () => {
  const h = settled();
  const v = h.version(h.a);
  const since = h.log.lastSeq;
  assert.equal(h.s.starVersion(v), true);
  assert.equal(h.s.starVersion(v), false, 'starring twice records one entry');
  assert.equal(h.s.starVersion(h.version(h.b), false), false, 'un-starring what is not starred records nothing');
  assert.deepEqual([...h.s.starred()], [v], 'waiting, and already drawn');
  assert.deepEqual(kinds(h, since), [], 'no flush of its own');
  h.s.flush();
  assert.deepEqual(kinds(h, since), ['version.starred']);
  assert.deepEqual(h.told.commits.at(-1).structureChanged, true);
  assert.deepEqual([...h.s.starred()], [v], 'now from the log');
  assert.equal(h.s.starVersion(v, false), true);
  assert.deepEqual([...h.s.starred()], []);
  h.s.flush();
  assert.deepEqual(h.log.entries().at(-1), { seq: h.log.lastSeq, at: h.log.entries().at(-1).at, kind: 'version.unstarred', version: v });
});

test('drafts: made after a flush, renamed and removed as entries, each a moment of its own', () => {
  const h = settled();
  h.s.caretTo(h.a);
  h.s.edit(h.a, 'The cat sat.');
  const before = h.log.lastSeq;
  assert.equal(h.s.makeDraft('   '), null);
  assert.deepEqual(kinds(h, before), ['paragraph.version'], 'a blank name still settles the open burst');

  const first = h.s.makeDraft(' First pass ');
  const second = h.s.makeDraft('Second');
  assert.equal(first.name, 'First pass');
  assert.notEqual(first.seq, second.seq, 'two drafts with no edit between name two seqs');
  const bookAt = (seq) => materialise(h.log, { upToSeq: seq }).chapters;
  assert.deepEqual(bookAt(first.seq), bookAt(second.seq), 'and both say what the book said then');
  assert.equal(bookAt(first.seq)[0].scenes[0].paragraphs[0].text, 'The cat sat.');

  const mark = h.log.lastSeq;
  assert.equal(h.s.renameDraft(first.seq, 'First pass'), false, 'already called that');
  assert.equal(h.s.renameDraft(first.seq, '  '), false);
  assert.equal(h.s.renameDraft(9999, 'Nope'), false);
  assert.equal(h.s.removeDraft(9999), false);
  assert.equal(h.log.lastSeq, mark, 'nothing recorded');
  assert.equal(h.s.renameDraft(first.seq, ' Opening '), true);
  assert.equal(h.s.removeDraft(second.seq), true);
  assert.deepEqual(kinds(h, mark), ['draft.renamed', 'draft.removed'], 'each flushed at once');
  assert.deepEqual(h.s.drafts().map((d) => [d.seq, d.name]), [[first.seq, 'Opening']]);
});

test('markWhileReading: refused off the book, settles first, takes quote and surroundings from the live text', () => {
  const h = settled();
  assert.equal(h.s.markWhileReading('not-in-book', 'hm'), null);
  assert.deepEqual(h.s.readingMarks(), []);

  h.s.caretTo(h.b);
  h.s.edit(h.b, 'A second, longer paragraph.');
  const ranged = h.s.markWhileReading(h.a, ' check ', { from: 4, to: 7, by: 'Ann', pass: 'p1' });
  assert.equal(h.log.lastVersionOf(h.b).text, 'A second, longer paragraph.', 'the open burst settled first');
  assert.equal(ranged.atSeq, h.log.lastSeq);
  assert.deepEqual(
    [ranged.note, ranged.kind, ranged.quote, ranged.before, ranged.after, ranged.by, ranged.pass],
    ['check', 'strike', 'cat', 'The ', ' sat on the mat. Then it', 'Ann', 'p1'],
  );

  const half = h.s.markWhileReading(h.a, '', { from: 4 });
  assert.deepEqual([half.kind, half.from, half.to, half.quote, half.before], ['strike', 4, null, '', ''], 'only from: not ranged');
  const note = h.s.markWhileReading(h.a);
  assert.deepEqual([note.kind, note.from, note.to], ['note', null, null]);
  const replace = h.s.markWhileReading(h.a, '', { from: 4, to: 7, kind: 'replace', text: 'dog' });
  assert.deepEqual([replace.kind, replace.text], ['replace', 'dog']);

  assert.equal(h.s.noteMark(ranged.id, 'changed'), true);
  assert.equal(h.s.retypeMark(replace.id, 'hound'), true);
  assert.equal(h.s.clearMark(half.id), true);
  assert.deepEqual(h.s.readingMarks().map((m) => m.id), [ranged.id, note.id, replace.id]);
  const passes = h.s.markPasses().map((p) => [p.id, p.by, p.count]).sort();
  assert.deepEqual(passes, [['', '', 2], ['p1', 'Ann', 1]]);
});

test('a split carries marks and links on the lower half\'s words there, stored with the words; links handed in later are found there', () => {
  const h = settled();
  const mark = h.s.markWhileReading(h.a, '', { from: 29, to: 34 });
  assert.equal(mark.quote, 'it sl', 'fixture: words after the split point');
  const known = { id: 'l0', paragraphId: h.a, entryId: 'e', from: 29, to: 34, quote: mark.quote, before: mark.before, after: mark.after };
  h.s.placeLinks([known]);
  h.s.caretTo(h.a);
  const { bottomId } = h.s.splitAt(h.a, 24);
  // At once, while the burst that made the lower half is still open.
  const carried = { ...known, paragraphId: bottomId, from: 5, to: 10, before: 'Then ', after: 'ept.' };
  assert.deepEqual(h.s.placeLinks([known]), [carried]);
  h.s.caretTo(h.b);

  const [placed] = h.s.placedMarks();
  assert.deepEqual([placed.paragraphId, placed.from, placed.to], [bottomId, 5, 10]);
  assert.equal(h.s.readingMarks()[0].paragraphId, bottomId, 'stored where its words are');

  // Links the session never saw are found by their words, both sides whole
  // as far as the paragraph's new edge.
  const onTop = { id: 'l1', paragraphId: h.a, entryId: 'e', from: 4, to: 7, quote: 'cat', before: 'The ', after: ' sat' };
  const onBottom = { id: 'l2', paragraphId: h.a, entryId: 'e', from: 29, to: 34, quote: mark.quote, before: mark.before, after: mark.after };
  const links = h.s.placeLinks([onTop, onBottom]);
  assert.equal(links[0], onTop, 'a link still in its paragraph is answered unchanged');
  assert.deepEqual(links[1], { ...onBottom, paragraphId: bottomId, from: 5, to: 10, before: 'Then ', after: 'ept.' });
  assert.deepEqual(h.s.placeLinks(), []);
});

test('a link carried into the lower half of a split goes on following its words there', () => {
  const h = settled();
  const known = { id: 'l0', paragraphId: h.a, entryId: 'e', from: 29, to: 34, quote: 'it sl', before: 'The cat sat on the mat. Then ', after: 'ept.' };
  h.s.placeLinks([known]);
  h.s.caretTo(h.a);
  const { bottomId } = h.s.splitAt(h.a, 24);
  h.s.caretTo(bottomId);
  h.s.rewordInPlace([{ id: bottomId, text: 'And then it slept.', near: 0, reach: { lo: 0, hi: 1 } }]);
  h.s.rewordInPlace([{ id: bottomId, text: 'And then it slept well.', near: 17, reach: { lo: 17, hi: 17 } }]);
  assert.deepEqual(h.s.placeLinks([known]), [{ ...known, paragraphId: bottomId, from: 9, to: 14, before: 'And then ', after: 'ept well.' }]);
});

test('after a split, marks and links on the lower half\'s words follow them there though the upper half holds a like word', () => {
  const h = settled();
  const text = 'Then the grey boats came in. At dusk the grey gulls came home.';
  h.s.caretTo(h.a);
  h.s.edit(h.a, text);
  h.s.flush();
  const at = text.lastIndexOf('grey');
  const mark = h.s.markWhileReading(h.a, '', { from: at, to: at + 4 });
  const link = { id: 'l1', paragraphId: h.a, entryId: 'e', from: at, to: at + 4, quote: 'grey', before: mark.before, after: mark.after };
  h.s.caretTo(h.a);
  const { bottomId } = h.s.splitAt(h.a, text.indexOf('At dusk'));
  // Placed, each is drawn where `anchor` finds it in the paragraph it names.
  const words = (x) => {
    const now = h.s.text(x.paragraphId);
    const at = anchor(x, now);
    return [x.paragraphId, now.slice(at.from, at.to + 6)];
  };
  assert.deepEqual(words(h.s.placedMarks()[0]), [bottomId, 'grey gulls']);
  assert.deepEqual(words(h.s.placeLinks([link])[0]), [bottomId, 'grey gulls']);
});

test('marks are placed once for each change of the book, its log or the store, however many drawers ask', () => {
  const store = createMarking({ remember: true });
  let placings = 0;
  const counted = {
    ...store,
    all: () => {
      placings += 1;
      return store.all();
    },
  };
  const h = harness({ marking: counted });
  const s = h.session;
  const sc = s.addChapter().scenes[0];
  const a = s.addParagraph({ sceneId: sc.id, text: 'The cat sat on the mat. Then it slept.' }).id;
  s.flush();
  const mark = s.markWhileReading(a, '', { from: 29, to: 34 });
  // The badge, the panel, the writing and the note each ask; each change is placed once.
  const asked = (n = 3) => {
    const before = placings;
    let last;
    for (let i = 0; i < n; i++) last = s.placedMarks();
    return { placed: placings - before, last };
  };
  assert.equal(asked().placed, 1);
  assert.equal(asked().placed, 0, 'nothing changed');

  s.caretTo(a);
  const { bottomId } = s.splitAt(a, 24);
  let now = asked();
  assert.deepEqual([now.placed, now.last[0].paragraphId], [1, bottomId], 'a split is a change');
  s.flush();
  assert.equal(asked().placed, 1, 'a commit is a change: the log now answers for the lower half');
  assert.equal(asked().placed, 0);

  s.noteMark(mark.id, 'Tighten');
  now = asked();
  assert.deepEqual([now.placed, now.last[0].note], [1, 'Tighten'], 'a write to the store is a change');
  s.edit(bottomId, 'Then it slept soundly.');
  assert.equal(asked().placed, 1, 'typing is a change');
  s.clearMark(mark.id);
  assert.deepEqual(asked(), { placed: 1, last: [] });

  const link = { id: 'l1', paragraphId: a, entryId: 'e', from: 0, to: 3, quote: 'The', before: '', after: ' cat' };
  const links = [link];
  assert.equal(s.placeLinks(links).length, 1);
  links.push({ ...link, id: 'l2' });
  assert.equal(s.placeLinks(links).length, 2, 'a link kept since is placed too');
});

test('weighMarks counts what bringing would do; bringMarks adds each reader\'s mark once and writes no history', () => {
  const h = settled();
  const text = h.s.text(h.a);
  const exact = { id: 'r1', paragraphId: h.a, from: 4, to: 7, quote: 'cat', before: 'The ', after: ' sat on' };
  const moved = { id: 'r2', paragraphId: h.a, from: 0, to: 3, quote: 'mat', before: 'on the ', after: '. Then' };
  const whole = { id: 'r3', paragraphId: h.b, from: null, to: null };
  const lost = { id: 'r4', paragraphId: h.a, from: 0, to: 5, quote: 'zebra', before: '', after: '' };
  const followed = { id: 'r5', paragraphId: h.a, from: 29, to: 34, quote: text.slice(29, 34), before: text.slice(5, 29), after: text.slice(34) };
  h.s.caretTo(h.a);
  h.s.splitAt(h.a, 24);
  h.s.caretTo(h.b);
  const copy = [exact, moved, whole, lost, followed];
  assert.deepEqual(h.s.weighMarks(copy), { total: 5, already: 0, exact: 1, followed: 1, moved: 2, lost: 1 });
  const seq = h.log.lastSeq;
  assert.equal(h.s.bringMarks(copy), 5);
  assert.equal(h.s.bringMarks(copy), 0, 'the same copy twice adds nothing');
  assert.deepEqual(h.s.weighMarks(copy), { total: 5, already: 5, exact: 0, followed: 0, moved: 0, lost: 0 });
  h.s.flush();
  assert.equal(h.log.lastSeq, seq, 'an import writes no entry');
});

test('a copy cut at the draft the book still stands at weighs and brings its marks on the same words', () => {
  // The reader marks a copy read in this window, and it is brought in before
  // the writer has changed a word.
  const h = settled();
  const text = h.s.text(h.a);
  const mark = { id: 'r1', paragraphId: h.a, atSeq: h.log.lastSeq, kind: 'strike', from: 4, to: 7, quote: 'cat', ...contextOf(text, 4, 7) };
  assert.deepEqual(h.s.weighMarks([mark]), { total: 1, already: 0, exact: 1, followed: 0, moved: 0, lost: 0 });
  assert.equal(h.s.bringMarks([mark]), 1);
});

test('without the file: counts and cuts answer null, allEntries the log in memory; versions are ready', async () => {
  const h = settled();
  assert.equal(await h.s.counts(), null);
  assert.equal(await h.s.cuts(), null);
  const all = await h.s.allEntries();
  assert.deepEqual(all, h.log.entries());
  assert.notEqual(all[0], h.log.entries()[0], 'copies');
  assert.equal(h.s.ready(h.a), true);
  await h.s.fetchVersions(h.a);
  assert.deepEqual(h.s.versionsOf(h.a).map((v) => v.text), ['The cat sat on the mat. Then it slept.']);
});

test('a reach-back marks the next version written with the version it came from', () => {
  const h = settled();
  const v = h.version(h.a);
  h.s.caretTo(h.a);
  h.s.startedFrom(h.a, v);
  h.s.edit(h.a, 'Back to an older text.');
  h.s.caretTo(h.b);
  assert.equal(h.log.lastVersionOf(h.a).fromVersion, v);
  assert.equal(h.s.versionsOf(h.a)[0].fromVersion, v);
});

// Carries a mark out as the window's Apply does: the edit worked out on the
// words as they are, the paragraph's other marks carried through it, the words
// changed as an ordinary edit, and the mark taken off.
function apply(s, id) {
  const mark = s.placedMarks().find((m) => m.id === id);
  const text = s.text(mark.paragraphId);
  const edit = editFor(text, mark);
  if (!edit) return whyNot(text, mark);
  const moves = s.movesThrough(mark.paragraphId, text, edit, id);
  s.caretTo(mark.paragraphId);
  s.edit(mark.paragraphId, text.slice(0, edit.from) + edit.insert + text.slice(edit.to));
  // After the words, as the window hands them on.
  for (const { markId, now } of moves) s.markPlaced(markId, now);
  s.clearMark(id);
  return null;
}

const orders = (xs) => (xs.length <= 1 ? [xs] : xs.flatMap((x, i) => orders([...xs.slice(0, i), ...xs.slice(i + 1)]).map((r) => [x, ...r])));

test('marks beside each other in a sentence said twice land on the sentence marked, applied in every order', () => {
  const rows = [
    {
      name: 'capitals, take out, replace and insert in the first of two sentences',
      text: 'The long boats went across the water and the gulls cried over them and the harbour slept. The boats went across the water and the gulls cried over them.',
      marks: [
        ['caps', 'water'],
        ['strike', 'long'],
        ['replace', 'and', { text: 'REPL' }],
        ['insert', 'gulls', { text: 'grey', point: true }],
      ],
    },
    {
      name: 'touching marks on the middle of three clauses',
      text: 'It was late, it was late, it was late.',
      marks: [
        ['strike', 'it', { nth: 1 }],
        ['caps', 'was', { nth: 1 }],
        ['replace', 'late', { nth: 1, text: 'early' }],
      ],
    },
  ];
  for (const row of rows) {
    // What each mark does to the words it was made on, worked out once; after
    // any set of them the paragraph reads as those edits alone make it.
    const where = row.marks.map(([kind, words, { nth = 0, text = '', point = false } = {}]) => {
      let from = -1;
      for (let i = 0; i <= nth; i++) from = row.text.indexOf(words, from + 1);
      return { kind, from, to: point ? from : from + words.length, text };
    });
    const edits = where.map((m, i) => editFor(row.text, { ...m, quote: row.text.slice(m.from, m.to), id: String(i) }));
    const expect = (done) =>
      edits
        .filter((_, i) => done.includes(i))
        .sort((a, b) => b.from - a.from)
        .reduce((t, e) => t.slice(0, e.from) + e.insert + t.slice(e.to), row.text);
    for (const order of orders(row.marks.map((_, i) => i))) {
      const h = settled();
      h.s.caretTo(h.a);
      h.s.edit(h.a, row.text);
      h.s.caretTo(h.b);
      const ids = where.map((m) => h.s.markWhileReading(h.a, '', m).id);
      const done = [];
      for (const i of order) {
        const what = `${row.name}: ${order.map((n) => row.marks[n][0]).join(', ')} (at ${row.marks[i][0]})`;
        assert.equal(apply(h.s, ids[i]), null, what);
        done.push(i);
        assert.equal(h.s.text(h.a), expect(done), what);
      }
    }
  }
});

test('a mark whose words were rewritten by hand says so and applies nowhere, though the same words stand in the other sentence', () => {
  const h = settled();
  const text = 'The boats went across the water and the gulls cried. The boats went across the water and the gulls cried.';
  h.s.caretTo(h.a);
  h.s.edit(h.a, text);
  const and = text.indexOf('and');
  const id = h.s.markWhileReading(h.a, '', { kind: 'replace', from: and, to: and + 3, text: 'while' }).id;
  h.s.edit(h.a, text.replace('water and', 'water, as'));
  h.s.caretTo(h.b);
  assert.equal(apply(h.s, id), 'Words changed since marked.');
  assert.equal(h.s.text(h.a), text.replace('water and', 'water, as'));
});

test('a mark once brought in is never brought in again, carried out, taken off or standing, also after the book is opened again', async () => {
  const h = settled();
  const text = h.s.text(h.a);
  const copy = [
    { id: 'r1', paragraphId: h.a, kind: 'insert', from: 4, to: 4, quote: '', text: 'young', before: 'The ', after: 'cat sat on' },
    { id: 'r2', paragraphId: h.a, kind: 'note', from: null, to: null, note: 'Slow here.' },
    { id: 'r3', paragraphId: h.a, kind: 'strike', from: 29, to: 32, quote: 'it ', before: text.slice(5, 29), after: 'slept.' },
  ];
  assert.equal(h.s.bringMarks(copy), 3);
  assert.equal(apply(h.s, 'r1'), null);
  assert.equal(h.s.clearMark('r2'), true, 'declined');
  assert.equal(h.s.text(h.a), 'The young cat sat on the mat. Then it slept.');
  assert.deepEqual(h.s.weighMarks(copy), { total: 3, already: 3, exact: 0, followed: 0, moved: 0, lost: 0 });
  assert.equal(h.s.bringMarks(copy), 0);
  assert.deepEqual(h.s.readingMarks().map((m) => m.id), ['r3'], 'what was done with is gone from the list');
  assert.equal(h.s.text(h.a), 'The young cat sat on the mat. Then it slept.');

  // Over a file: the marks done with are rows marked done, and a store that
  // reads them back refuses them as well.
  const rows = new Map();
  const file = () =>
    createMarking({
      load: async () => [...rows.values()].map((m) => ({ ...m })),
      put: async (m) => void rows.set(m.id, { ...m }),
      drop: async (id) => void rows.delete(id),
      remember: true,
    });
  const first = file();
  await first.open();
  for (const m of copy) first.bring(m);
  first.clear('r1');
  first.clear('r2');
  await new Promise((r) => setImmediate(r));
  assert.deepEqual([...rows.values()].map((m) => `${m.id}:${m.done}`), ['r1:true', 'r2:true', 'r3:false']);
  const again = file();
  await again.open();
  assert.deepEqual(again.all().map((m) => m.id), ['r3']);
  assert.deepEqual(copy.map((m) => again.bring(m)), [false, false, false]);
  assert.deepEqual(again.passes().map((p) => p.count), [1]);
});
