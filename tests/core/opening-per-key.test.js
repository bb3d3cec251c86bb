// What a key away from the chapter's opening leaves alone: the opening's key
// handling asks nothing of the chapter, and the sunk letter's drawing is not
// worked out again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TextSelection } from 'prosemirror-state';
import { editorOn } from './editor-fixture.js';
import { childPos } from '../../core/editor/doc.js';
import { openingKeysPlugin } from '../../core/editor/opening-keys.js';
import { dropLetterPlugin } from '../../core/editor/drop-letter.js';

const caretIn = (ed, index, offset) => ed.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, childPos(ed.state.doc, index) + 1 + offset)));

test('a letter typed away from the opening asks nothing of the chapter; in the opening it asks whether a cap is sunk', () => {
  const ed = editorOn([['The tide came in.', 'She waited.']]);
  let asked = 0;
  const plugin = openingKeysPlugin(() => {
    asked += 1;
    return false;
  });
  const typed = { inputType: 'insertText', data: 'a', isComposing: false, preventDefault() {} };
  const key = { key: 'Backspace', ctrlKey: false, altKey: false, metaKey: false, shiftKey: false };
  const view = () => ({ state: ed.state, composing: false });
  caretIn(ed, 2, 4);
  assert.equal(plugin.props.handleDOMEvents.beforeinput(view(), typed), false);
  assert.equal(plugin.props.handleKeyDown(view(), key), false);
  assert.equal(asked, 0);
  caretIn(ed, 1, 4);
  plugin.props.handleDOMEvents.beforeinput(view(), typed);
  plugin.props.handleKeyDown(view(), key);
  assert.equal(asked, 2);
});

test('the sunk letter and its joins are drawn once while keys change other paragraphs, and again when the opening changes', () => {
  const ed = editorOn([['سلام عليكم', 'She waited.']]);
  const joins = dropLetterPlugin(() => true).props.decorations;
  const first = joins(ed.state);
  assert.ok(first && first.find().length > 0);
  caretIn(ed, 2, 3);
  ed.type('x');
  assert.equal(joins(ed.state), first);
  caretIn(ed, 1, 4);
  ed.type('x');
  const after = joins(ed.state);
  assert.notEqual(after, first);
  assert.ok(after.find().length > 0);
});

test('under a drop cap a move of the caret never stops between the characters of a quoted large letter; a change of the words may leave it there', () => {
  const ed = editorOn([['\u201cVoss,\u201d she said.', 'Later.']]);
  const start = childPos(ed.state.doc, 1) + 1;
  const move = (from, to) => {
    caretIn(ed, 1, from);
    ed.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, start + to)));
    return ed.state.selection.head - start;
  };
  const extend = (anchor, to) => {
    caretIn(ed, 1, anchor);
    ed.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, start + anchor, start + to)));
    return [ed.state.selection.anchor - start, ed.state.selection.head - start];
  };
  assert.equal(move(0, 1), 1, 'without a cap the quote is a letter of its own');
  ed.s.setDropCap(ed.ch.id, 3);
  assert.deepEqual(
    [move(0, 1), move(2, 1), move(4, 1), move(6, 1), move(0, 2), move(3, 0)],
    [2, 0, 0, 0, 2, 0],
    'on from before the letter, back from after it or from further in the word',
  );
  assert.deepEqual([extend(0, 1), extend(2, 1)], [[0, 2], [2, 0]], 'a selection by Shift and an arrow takes the letter whole');
  ed.dispatch(ed.state.tr.delete(start, start + 1));
  caretIn(ed, 1, 0);
  const tr = ed.state.tr.insertText('\u201c', start);
  ed.dispatch(tr.setSelection(TextSelection.create(tr.doc, start + 1)));
  assert.equal(ed.state.selection.head - start, 1, 'typed over, the caret stays after the letter typed');
});
