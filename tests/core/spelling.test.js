// The spelling plug-in over a stand-in view: a fake checker, fake timers.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState } from 'prosemirror-state';
import { undo, history } from 'prosemirror-history';
import { schema } from '../../core/editor/schema.js';
import { spellingPlugin, spellingSet, misspeltAt, QUIET_MS, REMEMBER } from '../../core/editor/spelling.js';
import { dropLetter } from '../../core/model/book.js';

const { chapterTitle, paragraph } = schema.nodes;

// A document of a title and paragraphs, with a view that applies what it is
// handed and tells the plug-in's view of each update, as the editor view does.
function surface(texts, { on = true, wrong = {}, fail = false } = {}) {
  const calls = [];
  let pending = [];
  const spelling = {
    on: () => spelling.switch,
    switch: on,
    check(batch) {
      calls.push(batch.map((b) => b.id));
      if (fail) return Promise.reject(new Error('no'));
      return new Promise((resolve) => pending.push(() => resolve(batch.map((b) => ({ id: b.id, wrong: wrong[b.text] ?? [] })))));
    },
  };
  const doc = schema.node('doc', null, [
    chapterTitle.create(null, schema.text('Title')),
    ...texts.map((t) => paragraph.create(null, t ? schema.text(t) : null)),
  ]);
  const plugin = spellingPlugin(spelling);
  const view = { state: EditorState.create({ schema, doc, plugins: [history(), plugin] }) };
  view.dispatch = (tr) => {
    const prev = view.state;
    view.state = view.state.apply(tr);
    pluginView.update(view, prev);
  };
  const pluginView = plugin.spec.view(view);
  return {
    view,
    spelling,
    calls,
    pluginView,
    /** Answers every request made so far, then lets the promises settle. */
    async answer() {
      const now = pending;
      pending = [];
      now.forEach((f) => f());
      for (let i = 0; i < 5; i++) await Promise.resolve();
    },
    marks: () =>
      spellingSet(view.state)
        .find(undefined, undefined, (mark) => !mark.lead)
        .map((d) => view.state.doc.textBetween(d.from, d.to)),
    // The spans set apart where a drop cap's letter would fall.
    leads: () =>
      spellingSet(view.state)
        .find(undefined, undefined, (mark) => !!mark.lead)
        .map((d) => view.state.doc.textBetween(d.from, d.to)),
    typeAt(pos, text) {
      view.dispatch(view.state.tr.insertText(text, pos));
    },
  };
}

const teh = { 'Teh cat': [{ start: 0, length: 3, action: 'suggest', replacement: '' }] };

test('typing asks nothing until the quiet time, then one batch of distinct texts', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const s = surface(['Teh cat', 'Teh cat', '   ', 'fine'], { wrong: teh });
  t.mock.timers.tick(QUIET_MS - 1);
  assert.deepEqual(s.calls, []);
  t.mock.timers.tick(1);
  assert.deepEqual(s.calls, [['Title', 'Teh cat', 'fine']]);
  await s.answer();
  assert.deepEqual(s.marks(), ['Teh', 'Teh']);

  // Keys inside the quiet time keep putting the pass off.
  for (let i = 0; i < 5; i++) {
    s.typeAt(s.view.state.doc.content.size - 1, 'x');
    t.mock.timers.tick(QUIET_MS - 100);
  }
  assert.equal(s.calls.length, 1);
  t.mock.timers.tick(100);
  assert.deepEqual(s.calls[1], ['finexxxxx']);
});

test('answers are kept by text: undo brings marks back without asking', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const s = surface(['Teh cat'], { wrong: teh });
  t.mock.timers.tick(QUIET_MS);
  await s.answer();
  s.typeAt(15, 's');
  t.mock.timers.tick(QUIET_MS);
  await s.answer();
  assert.deepEqual(s.calls, [['Title', 'Teh cat'], ['Teh cats']]);
  assert.deepEqual(s.marks(), []);
  undo(s.view.state, s.view.dispatch);
  t.mock.timers.tick(QUIET_MS);
  await s.answer();
  assert.equal(s.calls.length, 2);
  assert.deepEqual(s.marks(), ['Teh']);
});

test('a change made while an answer is awaited is checked once it is in', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const s = surface(['Teh cat'], { wrong: teh });
  t.mock.timers.tick(QUIET_MS);
  s.typeAt(15, '!');
  t.mock.timers.tick(QUIET_MS);
  assert.equal(s.calls.length, 1);
  await s.answer();
  assert.deepEqual(s.calls[1], ['Teh cat!']);
});

test('a failed check keeps the marks and asks again next pass', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const warn = mock.method(console, 'warn', () => {});
  const s = surface(['Teh cat'], { wrong: teh });
  t.mock.timers.tick(QUIET_MS);
  await s.answer();
  s.spelling.check = () => Promise.reject(new Error('gone'));
  s.typeAt(1, 'A ');
  t.mock.timers.tick(QUIET_MS);
  for (let i = 0; i < 5; i++) await Promise.resolve();
  assert.deepEqual(s.marks(), ['Teh']);
  assert.equal(warn.mock.callCount(), 1);
  warn.mock.restore();
});

test('off asks nothing; on again forgets and asks for the whole page', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const s = surface(['Teh cat'], { on: false, wrong: teh });
  t.mock.timers.tick(QUIET_MS * 3);
  assert.deepEqual(s.calls, []);
  s.spelling.switch = true;
  s.spelling.again();
  t.mock.timers.tick(QUIET_MS);
  await s.answer();
  s.spelling.forget();
  s.spelling.again();
  t.mock.timers.tick(QUIET_MS);
  assert.deepEqual(s.calls, [['Title', 'Teh cat'], ['Title', 'Teh cat']]);
});

test('the oldest answers go past the limit', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const texts = Array.from({ length: REMEMBER + 2 }, (_, i) => `p${i}`);
  const s = surface(texts);
  t.mock.timers.tick(QUIET_MS);
  await s.answer();
  s.spelling.again();
  t.mock.timers.tick(QUIET_MS);
  // Title and p0 went first and are asked about again; nothing else is.
  assert.deepEqual(s.calls[1], ['Title', 'p0', 'p1']);
});

test('offsets are UTF-16 units, and misspeltAt reads the word, its action and cutFrom', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const s = surface(['\u{1F600} Helo it is is', 'is is'], {
    wrong: {
      '\u{1F600} Helo it is is': [
        { start: 3, length: 4, action: 'suggest', replacement: '' },
        { start: 14, length: 2, action: 'delete', replacement: '' },
      ],
      'is is': [{ start: 0, length: 2, action: 'delete' }],
    },
  });
  t.mock.timers.tick(QUIET_MS);
  await s.answer();
  assert.deepEqual(s.marks(), ['Helo', 'is', 'is']);
  const p = 8; // first paragraph's text starts at 8 ("Title" takes 0..7)
  assert.deepEqual(misspeltAt(s.view.state, p + 4), { from: p + 3, to: p + 7, word: 'Helo', action: 'suggest', replacement: '', cutFrom: p + 2 });
  assert.equal(misspeltAt(s.view.state, p + 15).cutFrom, p + 13);
  const second = s.view.state.doc.child(2);
  const q = s.view.state.doc.content.size - second.nodeSize + 1;
  assert.equal(misspeltAt(s.view.state, q).cutFrom, q);
  assert.equal(misspeltAt(s.view.state, p + 9), null);
  // Marks follow their words until the next pass replaces them.
  s.typeAt(p, 'Oh ');
  assert.equal(misspeltAt(s.view.state, p + 7).word, 'Helo');
});

test('a mark over the opening paragraph’s first letter sets that letter apart, quotes and all; the word is still one mark', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const cases = [
    ['Teh cat', [0, 3], ['T']],
    ['\u201cTeh\u201d cat', [1, 3], ['\u201cT']],
    ['\u201cT\u201d eh', [0, 3], ['\u201cT\u201d']],
    ['A teh', [2, 3], []],
  ];
  for (const [text, [start, length], leads] of cases) {
    const s = surface([text, text], { wrong: { [text]: [{ start, length, action: 'suggest' }] } });
    t.mock.timers.tick(QUIET_MS);
    await s.answer();
    assert.deepEqual(s.leads(), leads, text);
    assert.equal(s.marks().length, 2, text);
    assert.equal(misspeltAt(s.view.state, 8 + start).word, text.slice(start, start + length), text);
  }
});

test('a word retyped after an opening quote moves no underline edge inside the drop cap’s letter until it is checked again', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  // The opening's words, the misspelt word, and the retyping [from, to, words].
  const cases = [
    ['\u2019Twas the boats', [1, 4], [1, 5, 'TWAS']],
    ['\u201cIdris,\u201d she said', [1, 5], [1, 6, 'Zed']],
  ];
  for (const [text, [start, length], [from, to, words]] of cases) {
    const s = surface([text, text], { wrong: { [text]: [{ start, length, action: 'suggest' }] } });
    t.mock.timers.tick(QUIET_MS);
    await s.answer();
    s.view.dispatch(s.view.state.tr.insertText(words, 8 + from, 8 + to));
    const lead = dropLetter(s.view.state.doc.child(1).textContent);
    const inside = (pos) => pos > 8 && pos < 8 + lead;
    const cuts = spellingSet(s.view.state).find().filter((d) => inside(d.from) || inside(d.to));
    assert.deepEqual(cuts.map((d) => [d.from - 8, d.to - 8]), [], `${text}: ${words}`);
    // The second paragraph's, away from the letter, keeps its underline.
    assert.ok(s.marks().length >= 1, `${text}: ${words}`);
  }
});
