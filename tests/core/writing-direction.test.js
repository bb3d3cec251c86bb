// Which way a paragraph runs, and the joined forms a drop cap's opening word
// keeps when its first letter is sunk apart from the rest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { joiningOf, openingJoins, runsRightToLeft } from '../../core/model/writing-direction.js';
import { dropLetter } from '../../core/model/book.js';
import { stretchesOf } from '../../shell/reading/reading-rules.js';
import { EditorState } from 'prosemirror-state';
import * as editorSchema from '../../core/editor/schema.js';
import { directionPlugin } from '../../core/editor/direction.js';
import { takenBeside } from '../../core/editor/opening-keys.js';

test('a paragraph runs right to left when its first letter is written right to left, whatever comes before it', () => {
  const rows = [
    ['قالت نيل إن البحر هادئ اليوم. She read it aloud.', true],
    ['אמרה ניל שהים שקט היום. She read it aloud.', true],
    ['«١٢ قارباً» قالت', true],
    ['“12 boats,” she said. قالت', false],
    ['She said قالت', false],
    ['', false],
    ['12 … 34', false],
  ];
  for (const [text, rtl] of rows) assert.equal(runsRightToLeft(text), rtl, text);
});

test('a sunk letter that joins the next keeps the joins of its word: the letters the cut parted from it, each in its form', () => {
  const rows = [
    // ق joins ا; ا joins nothing after it, so the rest of the word is whole.
    ['قالت نيل', [[1, 2, 'final']]],
    // ب joins ي, which joins ت, which ends the word.
    ['بيت جميل', [[1, 2, 'medial'], [2, 3, 'final']]],
    // A mark on the letter after the cut goes with it.
    ['بَيْت', [[2, 4, 'medial'], [4, 5, 'final']]],
    // د joins only the letter before it: nothing is parted.
    ['دار', null],
    // A one-letter word, and a letter before a space.
    ['ب ت', null],
    // Hebrew and English have no joins.
    ['אמרה', null],
    ['Tyde came', null],
  ];
  for (const [text, letters] of rows) {
    const joins = openingJoins(text, dropLetter(text));
    assert.deepEqual(joins && joins.letters.map((l) => [l.from, l.to, l.form]), letters, text);
  }
  // After an opening quote the sunk letter is the quote and its letter.
  const quoted = '«قالت» نيل';
  assert.equal(dropLetter(quoted), 2);
  assert.deepEqual(openingJoins(quoted, 2).letters.map((l) => [l.from, l.to, l.form]), [[2, 3, 'final']]);
  assert.deepEqual(['ب', 'ا', 'ء', '\u064e', '\u0640', 'T'].map(joiningOf), ['dual', 'right', 'none', 'transparent', 'causing', 'none']);
});

test('the reading screen sets each parted letter of a sunk opening apart, with its form; without a drop cap the word stands whole', () => {
  const cut = (text, drop) => stretchesOf(text, [], [], { drop }).map((s) => `${s.text}${s.drop ? '/drop' : ''}${s.form ? `/${s.form}` : ''}`);
  assert.deepEqual(cut('بيت جميل', true), ['ب/drop', 'ي/medial', 'ت/final', ' جميل']);
  assert.deepEqual(cut('قالت نيل', true), ['ق/drop', 'ا/final', 'لت نيل']);
  assert.deepEqual(cut('قالت نيل', false), ['قالت نيل']);
  assert.deepEqual(cut('Tyde came', true), ['T/drop', 'yde came']);
});

test('the writing marks right to left exactly the paragraphs that begin so, and follows a change of their first words', () => {
  const { schema } = editorSchema;
  const para = (text) => schema.nodes.paragraph.create(null, text ? schema.text(text) : null);
  const doc = schema.node('doc', null, [schema.nodes.chapterTitle.create(), para('Tyde came in.'), para('قالت نيل'), para(''), para('אמרה ניל')]);
  let state = EditorState.create({ schema, doc, plugins: [directionPlugin()] });
  const rtl = () => {
    const set = state.plugins[0].getState(state);
    const out = [];
    state.doc.forEach((node, pos, i) => {
      if (set.find(pos, pos + node.nodeSize).some((d) => d.from === pos && d.to === pos + node.nodeSize)) out.push(i);
    });
    return out;
  };
  assert.deepEqual(rtl(), [2, 4]);
  const start = (i) => {
    let at = 0;
    for (let k = 0; k < i; k++) at += state.doc.child(k).nodeSize;
    return at + 1;
  };
  // An Arabic word typed before the English opening, the Arabic opening deleted.
  state = state.apply(state.tr.insertText('بيت ', start(1)));
  assert.deepEqual(rtl(), [1, 2, 4]);
  state = state.apply(state.tr.delete(start(2), start(2) + 'قالت نيل'.length));
  assert.deepEqual(rtl(), [1, 4]);
  state = state.apply(state.tr.insertText('Then ', start(4)));
  assert.deepEqual(rtl(), [1]);
  // Keys after the first letter leave the direction; a first letter typed
  // after a quote alone sets it.
  state = state.apply(state.tr.insertText('Tide ', start(1) + 4));
  assert.deepEqual(rtl(), [1]);
  state = state.apply(state.tr.insertText('« ', start(3)));
  assert.deepEqual(rtl(), [1]);
  state = state.apply(state.tr.insertText('ש', start(3) + 2));
  assert.deepEqual(rtl(), [1, 3]);
  state = state.apply(state.tr.insertText('Tide', start(3) + 3));
  assert.deepEqual(rtl(), [1, 3]);
});

test('Backspace and Delete at a drop cap\'s opening take the one character beside the caret, as the engines do: a vowel sign alone going back, a whole character going on', () => {
  const rows = [
    ['قالت', 1, false, 1],
    ['قالت', 0, true, 1],
    ['قالت', 2, false, 1],
    ['بَيت', 2, false, 1],
    ['بَيت', 0, true, 2],
    ['\u{1F600}ab', 2, false, 2],
    ['\u{1F600}ab', 0, true, 2],
    ['Tide', 4, false, 1],
  ];
  for (const [text, at, forward, n] of rows) assert.equal(takenBeside(text, at, forward), n, `${text} at ${at}, ${forward ? 'Delete' : 'Backspace'}`);
});

// The letters a drop cap draws and a key steps over, with the engine's
// segmenter and, as on an engine that has none, without it.
const LETTER_ROWS = [
  ['a decomposed É', 'E\u0301té', [0, 2, 3, 4]],
  ['a Devanagari conjunct', 'क्षिति', [0, 4, 6]],
  ['a conjunct of three consonants', 'स्त्री', [0, 6]],
  ['a waving hand with its skin tone', '👋🏽 hi', [0, 4, 5, 6, 7]],
  ['a flag', '🇫🇷🇩🇪', [0, 4, 8]],
  ['a family joined', '👩‍👧x', [0, 5, 6]],
  ['Thai letters with their marks', 'ที่นี่', [0, 3, 6]],
  ['Hebrew with its points', 'שָׁל', [0, 3, 4]],
  ['a line break of two characters', 'a\r\nb', [0, 1, 3, 4]],
  ['nothing', '', [0]],
];

test('text splits into whole letters as the engines draw them: a base with its marks, an emoji sequence, a flag, a consonant cluster', async () => {
  const segmenter = Intl.Segmenter;
  const withIt = await import('../../core/model/letters.js');
  delete Intl.Segmenter;
  let without;
  try {
    without = await import('../../core/model/letters.js?without-a-segmenter');
  } finally {
    Intl.Segmenter = segmenter;
  }
  for (const [how, letters] of [['with a segmenter', withIt], ['without one', without]]) {
    for (const [name, text, starts] of LETTER_ROWS) {
      const what = `${name}, ${how}`;
      assert.deepEqual(letters.letterStarts(text), starts, what);
      for (let i = 0; i + 1 < starts.length; i++) {
        for (let o = starts[i]; o < starts[i + 1]; o++) assert.deepEqual(letters.letterAt(text, o), [starts[i], starts[i + 1]], `${what} at ${o}`);
        assert.equal(letters.letterAfter(text, starts[i]), starts[i + 1], `${what}: a step on from ${starts[i]}`);
        assert.equal(letters.letterBefore(text, starts[i + 1]), starts[i], `${what}: a step back from ${starts[i + 1]}`);
      }
    }
  }
});
