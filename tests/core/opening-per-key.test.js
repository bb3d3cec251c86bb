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
