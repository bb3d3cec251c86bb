// Reading marks and world links carried by the session with their words
// through what the writer does: never put on other words, and said to be on
// words changed only when their own words changed. Through the real session,
// Apply done as the window does it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { editFor, whyNot } from '../../core/model/proof.js';
import { throughSession, standing } from './mark-edits.js';
import { nthOf } from './like-words.js';
import { editorOn } from './editor-fixture.js';
import { readMarksKey } from '../../core/editor/readmarks.js';
import { createMarking } from '../../core/model/marking.js';
import { harness } from './session-helpers.js';

const LEGAL = 'You may copy the Work and offer support of the Work. You may charge any fee for support of the Work. You may not charge a fee for the Work itself.';
const RAIN = 'It rained all day. The gulls cry over the water. The boats came in late. The gulls cry over the water.';
const DOOR = 'She looked at the door. "Come in," he said. "Sit down," he said. Nobody answered.';
const NEXT = 'The clock ticked on the wall.';
const SIT = '"Sit down," he said. ';
const CRY = 'The gulls cry over the water.';
const GULLS = `It rained all day. ${CRY} ${CRY} ${CRY} ${CRY} The wind rose.`;
const THE = 'Open the door and the gate.';
// The marked sentence taken out with Backspace, as the page says where.
const GONE = { text: DOOR.replace(SIT, ''), near: DOOR.indexOf(SIT) };

// Carries the placed mark out as the window's Apply does: the edit worked
// out on the words as they stand, made as an ordinary edit. Answers why not.
function apply(s, markId) {
  const mark = s.placedMarks().find((m) => m.id === markId);
  const text = s.text(mark.paragraphId);
  const edit = editFor(text, mark);
  if (!edit) return whyNot(text, mark);
  s.caretTo(mark.paragraphId);
  s.edit(mark.paragraphId, text.slice(0, edit.from) + edit.insert + text.slice(edit.to));
  s.clearMark(markId);
  return null;
}

const enterAt = (words, nth = 0) => (s, id) => s.splitAt(id, nthOf(s.text(id), words, nth));

test('the issue\'s cases: Apply changes the words marked, or says they changed, never other words', () => {
  // [name, text, marked words and which, Replace with, the writer's steps,
  // what Apply leaves in the book (paragraphs joined by |), or the refusal]
  const rows = [
    ['legal text: the "may" before the mark made "can"', LEGAL, ['charge', 0], 'ask', [LEGAL.replace('You may charge', 'You can charge')],
      LEGAL.replace('You may charge any', 'You can ask any')],
    ['legal text: the "any" after the mark made "a"', LEGAL, ['charge', 0], 'ask', [LEGAL.replace('charge any fee', 'charge a fee')],
      LEGAL.replace('charge any fee', 'ask a fee')],
    ['refrains: "late" made "early", then Enter before the first refrain', RAIN, ['The gulls cry', 1], 'The terns cry',
      [RAIN.replace('late', 'early'), enterAt('The gulls cry')],
      'It rained all day. |The gulls cry over the water. The boats came in early. The terns cry over the water.'],
    ['refrains: Enter alone before the first refrain', RAIN, ['The gulls cry', 1], 'The terns cry', [enterAt('The gulls cry')],
      'It rained all day. |The gulls cry over the water. The boats came in late. The terns cry over the water.'],
    ['refrains: Enter before the marked refrain', RAIN, ['The gulls cry', 1], 'The terns cry', [enterAt('The gulls cry', 1)],
      'It rained all day. The gulls cry over the water. The boats came in late. |The terns cry over the water.'],
    ['dialogue: the marked sentence taken out', DOOR, ['he said', 1], 'he whispered', [GONE], 'Words changed since marked.'],
    ['dialogue: the marked sentence cut and pasted into the next paragraph', DOOR, ['he said', 1], 'he whispered',
      [GONE, (s, id, [next]) => s.rewordInPlace([{ id: next, text: SIT + NEXT, near: 0 }])], 'Words changed since marked.'],
    ['dialogue: the sentence taken out and put back by an undo', DOOR, ['he said', 1], 'he whispered', [GONE, DOOR],
      DOOR.replace('down," he said', 'down," he whispered')],
    ['refrains: the marked refrain taken out, like ones either side', GULLS, ['gulls cry', 1], 'terns cry',
      [{ text: GULLS.replace(`${CRY} `, ''), near: nthOf(GULLS, CRY, 1) }], 'Words changed since marked.'],
    ['refrains: the marked words taken out, then put back by an undo', GULLS, ['gulls cry', 1], 'terns cry',
      [{ text: GULLS.replace('gulls cry over the water. The gulls cry', 'gulls cry over the water. The over'), near: nthOf(GULLS, 'gulls cry', 2) }, GULLS],
      GULLS.replace('water. The gulls cry over the water. The gulls', 'water. The terns cry over the water. The gulls')],
    ['a letter typed on at the end of the marked word: "the" made "then"', THE, ['the', 0], 'her',
      [{ text: THE.replace('the door', 'then door'), near: 8 }], 'Words changed since marked.'],
    ['a letter typed on at its start: "the" made "athe"', THE, ['the', 0], 'her',
      [{ text: THE.replace('the door', 'athe door'), near: 5 }], 'Words changed since marked.'],
    ['"the" made "then", then put back', THE, ['the', 0], 'her',
      [{ text: THE.replace('the door', 'then door'), near: 8 }, { text: THE, near: 8 }], THE.replace('the door', 'her door')],
    ['a word typed right before it key by key, its letters against the marked word until the space', THE, ['door', 0], 'hatch',
      [...'old '].map((_, i, keys) => ({ text: THE.replace('door', `${keys.slice(0, i + 1).join('')}door`), near: 9 + i })),
      THE.replace('door', 'old hatch')],
    ['a space, then a word, typed after it', THE, ['the', 0], 'her',
      [{ text: THE.replace('the door', 'the  door'), near: 8 }, { text: THE.replace('the door', 'the b door'), near: 9 }], THE.replace('the door', 'her b door')],
  ];
  for (const [name, text, [words, nth], insert, steps, want] of rows) {
    const from = nthOf(text, words, nth);
    const got = throughSession(text, from, from + words.length, steps, { others: [NEXT] });
    const s = got.s;
    const markId = s.readingMarks()[0].id;
    const linked = standing(got.link, got.textOf)?.[0];
    s.retypeMark(markId, insert);
    const why = apply(s, markId);
    const book = s.book.chapters[0].scenes[0].paragraphs.map((p) => p.text).filter((t) => t !== NEXT).join('|');
    if (want.endsWith('marked.')) {
      assert.equal(why, want, name);
      assert.equal(got.mark.changed, true, `${name}: the panel is told its words changed`);
      assert.equal(got.link.changed, true, `${name}: the world link too`);
      assert.ok(!book.includes(insert), `${name}: nothing applied`);
    } else {
      assert.equal(why, null, name);
      assert.equal(book, want, name);
      assert.equal(linked, words, `${name}: the world link on the same words`);
    }
  }
});

test('a join carries each paragraph\'s marks to where their words stand in the joined one, both of two that open alike', () => {
  const upper = 'Knock, knock. Nobody came to the door of the house. The wind rose.';
  const lower = 'Knock, knock. Nobody came to the door of the house. The rain fell.';
  for (const [name, onLower] of [['the lower paragraph\'s mark', true], ['the upper paragraph\'s mark', false]]) {
    const text = onLower ? lower : upper;
    const from = text.indexOf('Nobody');
    const got = throughSession(text, from, from + 6, [(s, id, [other]) => (onLower ? s.join(other, id) : s.join(id, other))], {
      others: [onLower ? upper : lower],
      above: onLower,
    });
    const joined = got.s.book.chapters[0].scenes[0].paragraphs[0];
    assert.equal(joined.text, upper + lower, 'fixture: one paragraph');
    const want = ['Nobody', onLower ? upper.length + from : from, joined.id];
    assert.deepEqual(standing(got.mark, got.textOf), want, name);
    assert.deepEqual(standing(got.link, got.textOf), want, `${name}: the world link`);
    assert.equal(got.s.readingMarks()[0].paragraphId, joined.id, `${name}: stored where its words are`);
  }
});

test('a split, its undo, a paste and going back each carry the mark with its words', () => {
  const text = 'Then the grey boats came in. She waited on the pier. At dusk the grey gulls came home.';
  const from = nthOf(text, 'grey', 1);
  const firstRows = (s) => s.book.chapters[0].scenes[0].paragraphs.map((p) => ({ id: p.id, text: p.text }));
  const rows = [
    // The page's undo of a split hands the chapter back as it was.
    ['a split before it, then its undo', [enterAt('At dusk'), (s, id) => s.syncChapter(s.book.chapters[0].id, [{ id, text }, { id: firstRows(s)[2].id, text: NEXT }])], [text, from]],
    ['a split after it, then its undo', [enterAt('came home'), (s, id) => s.syncChapter(s.book.chapters[0].id, [{ id, text }, { id: firstRows(s)[2].id, text: NEXT }])], [text, from]],
    // Enter inside the marked word leaves it changed; the halves brought
    // together again, by the undo or by Backspace, hold it whole once more.
    ['Enter inside it, then its undo', [(s, id) => s.splitAt(id, from + 2), (s, id) => s.syncChapter(s.book.chapters[0].id, [{ id, text }, { id: firstRows(s)[2].id, text: NEXT }])], [text, from]],
    ['Enter inside it, then Backspace joining the halves', [(s, id) => s.splitAt(id, from + 2), (s, id) => s.join(id, firstRows(s)[1].id)], [text, from]],
    ['words pasted before it', [text.replace('She waited', 'The tide was high. She waited')], null],
    ['a paragraph pasted above it', [(s, id) => s.pasteFromOutside(['Pasted words.'], { sceneId: s.book.chapters[0].scenes[0].id, index: 0 })], [text, from]],
    // Going back hands each chapter its rows as they were at the draft.
    ['going back to words without its neighbour sentence', [(s, id, [next]) => s.syncChapter(s.book.chapters[0].id, [{ id, text: text.replace('She waited on the pier. ', '') }, { id: next, text: NEXT }])], null],
  ];
  for (const [name, steps, where] of rows) {
    const got = throughSession(text, from, from + 4, steps, { others: [NEXT] });
    const here = got.s.readingMarks()[0].paragraphId;
    const now = got.textOf(here);
    const want = where ?? [now, nthOf(now, 'grey', 1)];
    assert.deepEqual(standing(got.mark, got.textOf)?.slice(0, 2), ['grey', want[1]], name);
    assert.equal(now, want[0], name);
    assert.deepEqual(standing(got.link, got.textOf)?.slice(0, 2), ['grey', want[1]], `${name}: the world link`);
  }
});

test('in the editor, the change\'s own steps say which of two like words the writer typed beside or took out', () => {
  // [name, text, marked words and which, the gesture (ed, offset of the
  // paragraph's words), the marked words after it or null when changed]
  const rows = [
    ['the marked sentence taken out with its like one before it', DOOR, ['he said', 1], (ed) => {
      ed.at(1, DOOR.indexOf(SIT), 1, DOOR.indexOf(SIT) + SIT.length);
      ed.dispatch(ed.state.tr.deleteSelection());
    }, null],
    ['the sentence before it taken out', DOOR, ['he said', 1], (ed) => {
      const come = DOOR.indexOf('"Come');
      ed.at(1, come, 1, come + '"Come in," he said. '.length);
      ed.dispatch(ed.state.tr.deleteSelection());
    }, ['he said', 0]],
    ['the same words typed right before it', 'he said it twice.', ['he', 0], (ed) => {
      ed.at(1, 0);
      ed.type('he ');
    }, ['he', 1]],
    ['the same words typed right after it', 'he said it twice.', ['he', 0], (ed) => {
      ed.at(1, 3);
      ed.type('he ');
    }, ['he', 0]],
  ];
  for (const [name, text, [words, nth], gesture, where] of rows) {
    const ed = editorOn([[text]]);
    const id = ed.ids[0][0];
    const from = nthOf(text, words, nth);
    ed.s.markWhileReading(id, '', { kind: 'replace', from, to: from + words.length, text: 'X' });
    gesture(ed);
    const [mark] = ed.s.placedMarks();
    const now = ed.s.text(id);
    assert.deepEqual(mark.changed ? null : [now.slice(mark.from, mark.to), mark.from], where && [where[0], nthOf(now, ...where)], name);
  }
});

test('a key far from a mark carries it, on the page and in the session, as working the whole change out does', () => {
  // Every key of a short run typed, taken back and a word taken out, at each
  // place of a paragraph of refrains: the session told where the change
  // reached, the same session not told, and the page's own marks agree.
  const text = GULLS;
  const marked = [[CRY, 1], ['wind', 0], ['It', 0]];
  const gestures = [
    ['a letter typed', (ed, at) => { ed.at(1, at); ed.type('x'); }],
    ['a space typed', (ed, at) => { ed.at(1, at); ed.type(' '); }],
    ['Backspace', (ed, at) => { if (at > 0) { ed.at(1, at - 1, 1, at); ed.dispatch(ed.state.tr.deleteSelection()); } }],
    ['a word taken out', (ed, at) => { ed.at(1, at, 1, Math.min(text.length, at + 5)); ed.dispatch(ed.state.tr.deleteSelection()); }],
  ];
  const marksOn = (ed, id) => {
    for (const [words, nth] of marked) {
      const from = nthOf(text, words, nth);
      ed.s.markWhileReading(id, '', { kind: 'replace', from, to: from + words.length, text: 'X' });
    }
    ed.dispatch(ed.state.tr.setMeta(readMarksKey, { on: true, marks: ed.s.placedMarks() }));
  };
  const places = (ms) => ms.map((m) => [m.from, m.to, m.before, m.after, !!m.changed]);
  for (const [name, gesture] of gestures) {
    for (let at = 0; at <= text.length; at += 4) {
      const told = editorOn([[text]]);
      const untold = editorOn([[text]]);
      const rewordInPlace = untold.s.rewordInPlace;
      untold.s.rewordInPlace = (rows) => rewordInPlace(rows.map(({ reach: _, ...row }) => row));
      for (const ed of [told, untold]) {
        marksOn(ed, ed.ids[0][0]);
        gesture(ed, at);
      }
      const what = `${name} at ${at}`;
      assert.deepEqual(places(told.s.placedMarks()), places(untold.s.placedMarks()), what);
      const drawn = readMarksKey.getState(told.state).marks;
      assert.deepEqual(places(drawn).map((p) => p.slice(0, 4)), places(told.s.placedMarks()).map((p) => p.slice(0, 4)), `${what}, on the page`);
    }
  }
});

test('keys carry no mark as they are typed: the marks and links are carried, in order, once asked for or before another act', () => {
  // [keys typed at the paragraph's start, an act after them, what asks first]
  const split = (s, id) => s.splitAt(id, s.text(id).indexOf('The boats'));
  const rows = [
    [5, null, 'marks'],
    [5, null, 'save'],
    [5, null, 'links'],
    [5, split, 'marks'],
    [70, null, 'save'],
  ];
  for (const [count, after, first] of rows) {
    const store = createMarking({ remember: true });
    let looked = 0;
    const counted = { ...store, on: (id) => ((looked += 1), store.on(id)) };
    const { session: s } = harness({ marking: counted });
    const id = s.addParagraph({ sceneId: s.addChapter().scenes[0].id, text: RAIN }).id;
    s.flush();
    const at = RAIN.lastIndexOf('boats');
    const mark = s.markWhileReading(id, '', { from: at, to: at + 5 });
    const link = { id: 'l1', paragraphId: id, entryId: 'e', from: at, to: at + 5, quote: 'boats', before: mark.before, after: mark.after };
    s.placeLinks([link]);
    s.caretTo(id);
    let text = RAIN;
    for (let i = 0; i < count; i++) {
      text = `${text.slice(0, i)}${'Then, '[i % 6]}${text.slice(i)}`;
      s.rewordInPlace([{ id, text, near: i, reach: { lo: i, hi: i } }]);
    }
    const what = `${count} keys${after ? ', then Enter' : ''}, ${first} asked first`;
    if (count <= 5) assert.equal(looked, 0, `${what}: no key looked for the marks`);
    if (after) after(s, id);
    const asks = {
      marks: () => s.placedMarks(),
      save: () => assert.ok(s.marking.takeOwed().includes(mark.id), `${what}: the carried place is owed to the save`),
      links: () => s.placeLinks([link]),
    };
    asks[first]();
    const placed = s.placedMarks().find((m) => m.id === mark.id);
    assert.equal(s.text(placed.paragraphId).slice(placed.from, placed.to), 'boats', what);
    const [l] = s.placeLinks([link]);
    assert.deepEqual([l.paragraphId, s.text(l.paragraphId).slice(l.from, l.to)], [placed.paragraphId, 'boats'], `${what}: the link`);
    if (after) assert.notEqual(placed.paragraphId, id, `${what}: in the lower half`);
  }
});
