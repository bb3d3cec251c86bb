// The chapter as a page and back: the schema, toDoc/toRows, the name, and the
// hand-over to the session.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState } from 'prosemirror-state';
import { toggleMark } from 'prosemirror-commands';
import { schema } from '../../core/editor/schema.js';
import { toDoc, toRows, titleOf, retitle, inTitle, syncFromDoc, childPos, stampPid } from '../../core/editor/doc.js';
import { chapter, scene, paragraph } from '../../core/model/book.js';
import { editorOn } from './editor-fixture.js';

const P = (id, text, marks) => paragraph(id, text, { marks });
const shape = (doc) => {
  const out = [];
  doc.forEach((n) => {
    if (n.type.name === 'chapterTitle') out.push(`title:${n.textContent}`);
    else if (n.type.name === 'sceneBreak') out.push(`break:${n.attrs.sid}`);
    else out.push(`${n.attrs.pid}:${n.textContent}`);
  });
  return out;
};

test('the schema holds a name, paragraphs and breaks, and nothing else', () => {
  assert.deepEqual(Object.keys(schema.nodes), ['doc', 'chapterTitle', 'paragraph', 'sceneBreak', 'text']);
  assert.deepEqual(Object.keys(schema.marks), ['em', 'strong']);
  const t = schema.nodes.chapterTitle;
  assert.equal(t.spec.isolating, true);
  assert.equal(t.allowsMarkType(schema.marks.em), false);
  // The document needs its name first and writing after it.
  assert.throws(() => schema.node('doc', null, [schema.nodes.paragraph.create()]).check());
  assert.throws(() => schema.node('doc', null, [t.create()]).check());
  assert.equal(schema.nodes.sceneBreak.isAtom, true);
  // Ids are written onto the elements, so the clipboard carries them.
  assert.deepEqual(schema.nodes.paragraph.spec.toDOM(schema.nodes.paragraph.create({ pid: 'x' })), [
    'p',
    { 'data-pid': 'x' },
    0,
  ]);
  assert.deepEqual(schema.nodes.paragraph.spec.toDOM(schema.nodes.paragraph.create()), ['p', {}, 0]);
  assert.deepEqual(schema.nodes.sceneBreak.spec.toDOM(schema.nodes.sceneBreak.create({ sid: 's' })), [
    'div',
    { 'data-scene-break': '', class: 'scene-break', 'data-sid': 's' },
  ]);
});

test('a chapter becomes a page: title, first scene, then a break before each later scene', () => {
  const ch = chapter('c', 'Name', [
    scene('s1', [P('a', 'one'), P('b', '')]),
    scene('s2', []),
    scene('s3', [P('c', 'three')]),
  ]);
  const doc = toDoc(ch);
  doc.check();
  assert.deepEqual(shape(doc), ['title:Name', 'a:one', 'b:', 'break:s2', 'null:', 'break:s3', 'c:three']);
  assert.deepEqual(toRows(doc), [
    { id: 'a', text: 'one' },
    { id: 'b', text: '' },
    { boundary: true, sceneId: 's2' },
    { id: null, text: '' },
    { boundary: true, sceneId: 's3' },
    { id: 'c', text: 'three' },
  ]);
  assert.equal(titleOf(doc), 'Name');
});

test('a chapter with no scenes is a title and one gap', () => {
  for (const ch of [chapter('c', '', []), { id: 'c', scenes: [] }]) {
    const doc = toDoc(ch);
    assert.deepEqual(shape(doc), ['title:', 'null:']);
    assert.deepEqual(toRows(doc), [{ id: null, text: '' }]);
  }
});

test('emphasis ranges become marked text nodes and read back tidied', () => {
  const cases = [
    {
      name: 'overlapping em and strong',
      text: 'abcdef',
      marks: [
        { from: 1, to: 4, type: 'em' },
        { from: 3, to: 6, type: 'strong' },
      ],
      nodes: [['a'], ['bc', 'em'], ['d', 'em', 'strong'], ['ef', 'strong']],
      back: [
        { from: 1, to: 4, type: 'em' },
        { from: 3, to: 6, type: 'strong' },
      ],
    },
    {
      name: 'a range past the end is clipped',
      text: 'abcde',
      marks: [{ from: 2, to: 99, type: 'em' }],
      nodes: [['ab'], ['cde', 'em']],
      back: [{ from: 2, to: 5, type: 'em' }],
    },
    {
      name: 'a range starting at the end is dropped',
      text: 'abcde',
      marks: [{ from: 5, to: 9, type: 'em' }],
      nodes: [['abcde']],
      back: undefined,
    },
    {
      name: 'an unknown type is dropped',
      text: 'abc',
      marks: [{ from: 0, to: 2, type: 'underline' }],
      nodes: [['abc']],
      back: undefined,
    },
    {
      name: 'touching ranges of one type merge',
      text: 'abcd',
      marks: [
        { from: 0, to: 2, type: 'em' },
        { from: 2, to: 4, type: 'em' },
      ],
      nodes: [['abcd', 'em']],
      back: [{ from: 0, to: 4, type: 'em' }],
    },
    {
      name: 'offsets are UTF-16 units',
      text: 'a😀b',
      marks: [{ from: 1, to: 3, type: 'strong' }],
      nodes: [['a'], ['😀', 'strong'], ['b']],
      back: [{ from: 1, to: 3, type: 'strong' }],
    },
    {
      name: 'empty text has no content',
      text: '',
      marks: [{ from: 0, to: 1, type: 'em' }],
      nodes: [],
      back: undefined,
    },
  ];
  for (const c of cases) {
    const doc = toDoc(chapter('c', '', [scene('s', [P('p', c.text, c.marks)])]));
    const para = doc.child(1);
    const got = [];
    para.forEach((t) => got.push([t.text, ...t.marks.map((m) => m.type.name)]));
    assert.deepEqual(got, c.nodes, c.name);
    const row = toRows(doc)[0];
    assert.equal(row.text, c.text, c.name);
    // No emphasis: no `marks` member at all, not an empty list.
    if (c.back === undefined) assert.equal('marks' in row, false, c.name);
    else assert.deepEqual(row.marks, c.back, c.name);
  }
});

test('rows are fresh objects: changing one does not reach the next reading', () => {
  const doc = toDoc(chapter('c', '', [scene('s', [P('p', 'ab', [{ from: 0, to: 1, type: 'em' }])])]));
  const first = toRows(doc);
  first[0].text = 'x';
  first[0].marks[0].to = 2;
  assert.deepEqual(toRows(doc), [{ id: 'p', text: 'ab', marks: [{ from: 0, to: 1, type: 'em' }] }]);
});

test('retitle changes only the name, stays out of undo, and answers null when it already agrees', () => {
  const state = EditorState.create({ doc: toDoc(chapter('c', 'Old', [scene('s', [P('a', 'x')])])) });
  assert.equal(retitle(state, 'Old'), null);
  const tr = retitle(state, 'New');
  assert.equal(tr.getMeta('addToHistory'), false);
  const next = state.apply(tr);
  assert.equal(titleOf(next.doc), 'New');
  assert.deepEqual(toRows(next.doc), toRows(state.doc));
  assert.equal(titleOf(next.apply(retitle(next, '')).doc), '');
  assert.equal(retitle(state.apply(retitle(state, '')), undefined), null);
  // Not a title first: nothing to put it on.
  const bare = EditorState.create({ schema, doc: schema.nodes.doc.create(null, [schema.nodes.paragraph.create()]) });
  assert.equal(titleOf(bare.doc), '');
  assert.equal(retitle(bare, 'x'), null);
});

test('typing in the title names the chapter and no row carries it', () => {
  const ed = editorOn([['Hello']]);
  assert.equal(inTitle(ed.state), false);
  ed.dispatch(ed.state.tr.setSelection(ed.state.selection.constructor.create(ed.state.doc, 4)));
  assert.equal(inTitle(ed.state), true);
  ed.type('!');
  assert.equal(ed.ch.title, 'One!');
  assert.deepEqual(ed.book(), [[ed.ids[0][0], 'Hello']]);
  assert.ok(toRows(ed.state.doc).every((r) => r.text !== 'One!'));
});

test('syncFromDoc refuses a paragraph with words and no id', () => {
  const ed = editorOn([['Hello']]);
  const doc = toDoc(ed.ch);
  const unnamed = doc.copy(doc.content.replaceChild(1, doc.child(1).type.create({ pid: null }, doc.child(1).content)));
  assert.throws(() => syncFromDoc(ed.s, ed.ch.id, unnamed), { message: 'Paragraph has no id' });
  // A blank line without an id is fine, and the name goes live first.
  const renamed = unnamed.copy(
    unnamed.content
      .replaceChild(0, unnamed.child(0).type.create(null, schema.text('Two')))
      .replaceChild(1, unnamed.child(1).type.create({ pid: null })),
  );
  syncFromDoc(ed.s, ed.ch.id, renamed);
  assert.equal(ed.ch.title, 'Two');
  assert.deepEqual(ed.book(), []);
});

test('a change in place tells the session its paragraphs alone, and a paragraph the book lost is reconciled whole', () => {
  const ed = editorOn([['Hello', 'World'], ['Again']]);
  const [[a, b], [c]] = ed.ids;
  ed.at(2, 5);
  ed.type(' wide');
  ed.at(1, 0, 1, 5);
  ed.run(toggleMark(schema.marks.strong));
  assert.deepEqual(ed.book(), [[a, 'Hello'], [b, 'World wide'], '|', [c, 'Again']]);
  assert.deepEqual(ed.s.marks(a), [{ from: 0, to: 5, type: 'strong' }]);

  // Nothing is changed when a row names no paragraph of the book.
  assert.equal(ed.s.rewordInPlace([{ id: b, text: 'changed' }, { id: 'gone', text: 'x' }]), false);
  assert.deepEqual(ed.book()[1], [b, 'World wide']);

  // The book lost a paragraph the page still shows: typing in it brings it back.
  ed.s.remove(c);
  ed.at(4, 5);
  ed.type('!');
  assert.deepEqual(ed.book(), [[a, 'Hello'], [b, 'World wide'], '|', [c, 'Again!']]);
});

test('childPos and stampPid address top-level nodes; stamping keeps sizes and other attributes', () => {
  const doc = toDoc(chapter('c', 'T', [scene('s', [P('a', 'ab')]), scene('s2', [P('b', 'cd')])]));
  assert.deepEqual(
    [0, 1, 2, 3].map((i) => childPos(doc, i)),
    [0, 3, 7, 8],
  );
  const state = EditorState.create({ doc });
  const tr = stampPid(state.tr, 3, 'z');
  assert.equal(tr.doc.child(3).attrs.pid, 'z');
  assert.equal(tr.doc.child(3).textContent, 'cd');
  assert.equal(tr.doc.content.size, doc.content.size);
  assert.equal(stampPid(tr, 1, null).doc.child(1).attrs.pid, null);
});
