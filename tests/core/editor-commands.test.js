// The keys that decide identity and the step that names every change, on
// editor state alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Slice, Fragment } from 'prosemirror-model';
import { TextSelection } from 'prosemirror-state';
import { undo, redo, closeHistory } from 'prosemirror-history';
import { baseKeymap, splitBlock } from 'prosemirror-commands';
import { schema } from '../../core/editor/schema.js';
import { createEditorState, pasteHandler } from '../../core/editor/editor.js';
import { transformCopied } from '../../core/editor/commands.js';
import { childPos } from '../../core/editor/doc.js';
import {
  enter,
  joinBackward,
  joinForward,
  leaveTitle,
  startScene,
  identityKeymap,
} from '../../core/editor/commands.js';
import { editorOn, withoutGaps } from './editor-fixture.js';

const parentsOf = (ed, id) =>
  ed.s.book.chapters
    .flatMap((c) => c.scenes)
    .flatMap((s) => s.paragraphs)
    .find((p) => p.id === id)?.parents;
const { paragraph } = schema.nodes;

test('an unknown chapter is refused; the caret starts in the writing', () => {
  const ed = editorOn([['Hello']]);
  assert.throws(() => createEditorState(ed.s, 'nope'), { message: 'No such chapter' });
  assert.equal(ed.state.selection.head, ed.state.doc.child(0).nodeSize + 1);
  assert.deepEqual(ed.page(), ed.book());
});

test('Enter at the end leaves the id above and a gap below; words in the gap name it, undo takes the name away', () => {
  const ed = editorOn([['Hello']]);
  const [a] = ed.ids[0];
  ed.at(1, 5);
  assert.equal(ed.run(enter(ed.s)), true);
  assert.deepEqual(ed.page(), [
    [a, 'Hello'],
    [null, ''],
  ]);
  assert.equal(ed.state.selection.$head.index(0), 2);
  assert.deepEqual(ed.book(), [[a, 'Hello']]);
  // A pause: the letter is an undo step of its own.
  ed.dispatch(closeHistory(ed.state.tr));
  ed.type('W');
  const [, [w, text]] = ed.page();
  assert.equal(text, 'W');
  assert.notEqual(w, null);
  assert.deepEqual(parentsOf(ed, w), []);
  assert.deepEqual(ed.book(), [
    [a, 'Hello'],
    [w, 'W'],
  ]);
  undo(ed.state, ed.dispatch);
  assert.deepEqual(ed.page(), [
    [a, 'Hello'],
    [null, ''],
  ]);
  assert.deepEqual(ed.book(), [[a, 'Hello']]);
});

test('Enter in the middle asks the session: the upper half keeps the id, the lower half is new with the old as parent', () => {
  const ed = editorOn([['Hello world']]);
  const [a] = ed.ids[0];
  ed.at(1, 6);
  assert.equal(ed.run(enter(ed.s)), true);
  const [[top, t1], [bottom, t2]] = ed.page();
  assert.deepEqual([top, t1, t2], [a, 'Hello ', 'world']);
  assert.notEqual(bottom, a);
  assert.deepEqual(parentsOf(ed, bottom), [a]);
  assert.deepEqual(ed.book(), ed.page());
  // Undo restores the page, ids included; the session follows.
  undo(ed.state, ed.dispatch);
  assert.deepEqual(ed.page(), [[a, 'Hello world']]);
  assert.deepEqual(ed.book(), [[a, 'Hello world']]);
  redo(ed.state, ed.dispatch);
  assert.deepEqual(ed.page(), [
    [a, 'Hello '],
    [bottom, 'world'],
  ]);
  assert.deepEqual(ed.book(), ed.page());
});

test('Enter at the start, or on an empty paragraph with an id, puts the gap above', () => {
  for (const text of ['Hello', '']) {
    const ed = editorOn([[text]]);
    const [a] = ed.ids[0];
    ed.at(1, 0);
    ed.run(enter(ed.s));
    assert.deepEqual(ed.page(), [
      [null, ''],
      [a, text],
    ]);
    assert.equal(ed.state.selection.$head.index(0), 2);
  }
});

test('Enter where the session refuses, or outside a named paragraph, is left to the next key map', () => {
  const ed = editorOn([['Hello world']]);
  ed.at(1, 6);
  const refusing = { ...ed.s, splitAt: () => null };
  assert.equal(ed.run(enter(refusing)), false);
  ed.at(1, 11);
  ed.run(enter(ed.s));
  ed.at(2, 0);
  assert.equal(ed.run(enter(ed.s)), false);
});

test('Enter over highlighted words', async (t) => {
  await t.test('strictly inside: the book splits after the highlight and the words go', () => {
    const ed = editorOn([['Hello world']]);
    const [a] = ed.ids[0];
    const asked = [];
    const spy = { ...ed.s, splitAt: (...args) => (asked.push(args), ed.s.splitAt(...args)) };
    ed.at(1, 3, 1, 8);
    assert.equal(ed.run(enter(spy)), true);
    assert.deepEqual(asked, [[a, 8]]);
    const [[top, t1], [bottom, t2]] = ed.page();
    assert.deepEqual([top, t1, t2], [a, 'Hel', 'rld']);
    assert.deepEqual(parentsOf(ed, bottom), [a]);
    assert.deepEqual(ed.book(), ed.page());
    // One change: one undo restores everything.
    undo(ed.state, ed.dispatch);
    assert.deepEqual(ed.page(), [[a, 'Hello world']]);
  });
  await t.test('touching an end: the touched side becomes a gap and nothing is minted', () => {
    for (const [from, to, want] of [
      [
        0,
        6,
        (a) => [
          [null, ''],
          [a, 'world'],
        ],
      ],
      [
        5,
        11,
        (a) => [
          [a, 'Hello'],
          [null, ''],
        ],
      ],
    ]) {
      const ed = editorOn([['Hello world']]);
      const [a] = ed.ids[0];
      ed.at(1, from, 1, to);
      ed.run(enter(ed.s));
      assert.deepEqual(ed.page(), want(a));
    }
  });
  await t.test('across paragraphs: words and paragraphs between go, the two ends keep their ids', () => {
    const ed = editorOn([['Hello there', 'middle', 'and more']]);
    const [a, b, c] = ed.ids[0];
    ed.at(1, 5, 3, 3);
    ed.run(enter(ed.s));
    assert.deepEqual(ed.page(), [
      [a, 'Hello'],
      [c, ' more'],
    ]);
    assert.equal(ed.state.selection.head, ed.state.doc.child(0).nodeSize + ed.state.doc.child(1).nodeSize + 1);
    assert.deepEqual(ed.book(), ed.page());
    assert.equal(ed.s.isLive(b), false);
  });
  await t.test('within a paragraph without an id: left to the next key map', () => {
    const ed = editorOn([['Hello']]);
    const unnamed = ed.state.doc.child(1).type.create({ pid: null }, ed.state.doc.child(1).content);
    const tr = ed.state.tr.replaceWith(ed.state.doc.child(0).nodeSize, ed.state.doc.content.size, unnamed);
    const state = ed.state.apply(tr.setSelection(TextSelection.create(tr.doc, 5, 7)));
    assert.equal(
      enter(ed.s)(state, () => assert.fail('nothing to dispatch')),
      false,
    );
  });
});

test('Backspace at the start of a paragraph', async (t) => {
  await t.test('below a gap: the gap goes, the ids stay', () => {
    const ed = editorOn([['Hello', 'World']]);
    const [a, b] = ed.ids[0];
    ed.at(2, 0);
    ed.run(enter(ed.s));
    assert.deepEqual(ed.page(), [
      [a, 'Hello'],
      [null, ''],
      [b, 'World'],
    ]);
    assert.equal(ed.run(joinBackward(ed.s)), true);
    assert.deepEqual(ed.page(), [
      [a, 'Hello'],
      [b, 'World'],
    ]);
  });
  await t.test('below a settled paragraph: a new id with both as parents', () => {
    const ed = editorOn([['Hello', 'World']]);
    const [a, b] = ed.ids[0];
    ed.at(2, 0);
    assert.equal(ed.run(joinBackward(ed.s)), true);
    const [[id, text]] = ed.page();
    assert.equal(text, 'HelloWorld');
    assert.deepEqual(parentsOf(ed, id), [a, b]);
    assert.deepEqual(ed.book(), ed.page());
    assert.equal(ed.state.selection.$head.parentOffset, 5);
  });
  await t.test('reversing an unsettled split keeps the surviving id', () => {
    const ed = editorOn([['Hello world']]);
    const [a] = ed.ids[0];
    ed.at(1, 6);
    ed.run(enter(ed.s));
    ed.at(2, 0);
    ed.run(joinBackward(ed.s));
    assert.deepEqual(ed.page(), [[a, 'Hello world']]);
    assert.deepEqual(ed.book(), ed.page());
  });
  await t.test('after a scene break or the title: not a join', () => {
    const ed = editorOn([['One'], ['Two']]);
    ed.at(3, 0);
    assert.equal(ed.run(joinBackward(ed.s)), false);
    ed.at(1, 0);
    assert.equal(ed.run(joinBackward(ed.s)), false);
    // Nor does anything else cross into the name.
    const keys = identityKeymap(ed.s);
    assert.equal(ed.run(keys.Backspace), true);
    assert.deepEqual(ed.page(), ed.book());
    assert.equal(ed.state.doc.child(0).textContent, 'One');
  });
});

test('Delete at the end of a paragraph joins forward the same way', () => {
  const ed = editorOn([['Hello', 'World', 'End']]);
  const [a, b, c] = ed.ids[0];
  ed.at(1, 5);
  assert.equal(ed.run(joinForward(ed.s)), true);
  const [[id, text], last] = ed.page();
  assert.equal(text, 'HelloWorld');
  assert.deepEqual(parentsOf(ed, id), [a, b]);
  assert.deepEqual(last, [c, 'End']);
  ed.at(1, 3);
  assert.equal(ed.run(joinForward(ed.s)), false);
  // A gap below goes.
  ed.at(2, 3);
  ed.run(enter(ed.s));
  ed.at(2, 3);
  assert.equal(ed.run(joinForward(ed.s)), true);
  assert.deepEqual(ed.page(), [
    [id, 'HelloWorld'],
    [c, 'End'],
  ]);
  // At the end of the name, Delete pulls nothing up.
  ed.at(0, 3);
  assert.equal(ed.run(identityKeymap(ed.s).Delete), true);
  assert.deepEqual(ed.page(), [
    [id, 'HelloWorld'],
    [c, 'End'],
  ]);
});

test('typing over a selection across paragraphs', () => {
  const ed = editorOn([['Alpha', 'Beta', 'Gamma', 'Delta']]);
  const [a, b, c, d] = ed.ids[0];
  // From the start of the first to the end of the third, as a deletion of whole nodes leaves it.
  const from = ed.state.doc.child(0).nodeSize;
  const to = from + ed.state.doc.child(1).nodeSize + ed.state.doc.child(2).nodeSize + ed.state.doc.child(3).nodeSize;
  ed.dispatch(ed.state.tr.replaceWith(from, to, paragraph.create(null, schema.text('x'))));
  const [[heir, text], last] = ed.page();
  assert.equal(text, 'x');
  assert.deepEqual(parentsOf(ed, heir), [a, b, c]);
  assert.deepEqual(last, [d, 'Delta']);
  assert.deepEqual(ed.book(), ed.page());
  // A blank line elsewhere never inherits.
  const ed2 = editorOn([['Alpha', 'Beta', 'Gamma']]);
  const [a2, b2, c2] = ed2.ids[0];
  ed2.at(3, 5);
  ed2.run(enter(ed2.s));
  const start = ed2.state.doc.child(0).nodeSize + ed2.state.doc.child(1).nodeSize;
  ed2.dispatch(ed2.state.tr.delete(start, start + ed2.state.doc.child(2).nodeSize));
  assert.deepEqual(ed2.page(), [
    [a2, 'Alpha'],
    [c2, 'Gamma'],
    [null, ''],
  ]);
  assert.equal(ed2.s.isLive(b2), false);
});

test('an id on two paragraphs stays on the first with words; the other becomes a copy or a gap', () => {
  for (const [offset, want] of [
    [
      2,
      (a, copy) => [
        [a, 'He'],
        [copy, 'llo'],
      ],
    ],
    [
      0,
      (a) => [
        [null, ''],
        [a, 'Hello'],
      ],
    ],
    [
      5,
      (a) => [
        [a, 'Hello'],
        [null, ''],
      ],
    ],
  ]) {
    const ed = editorOn([['Hello']]);
    const [a] = ed.ids[0];
    ed.at(1, offset);
    // ProseMirror's own split copies the id onto both halves.
    splitBlock(ed.state, ed.dispatch);
    const page = ed.page();
    const copy = page[1][0];
    assert.deepEqual(page, want(a, copy));
    if (offset === 2) assert.deepEqual(parentsOf(ed, copy), [a]);
    assert.deepEqual(ed.book(), withoutGaps(page));
  }
});

test('pasting: a copy from this book is new and linked, a cut comes back under its id, outside text is named as it lands', () => {
  const ed = editorOn([['Hello', 'World']]);
  const [a, b] = ed.ids[0];
  const paste = pasteHandler(ed.s);
  const sliceOf = (...nodes) => new Slice(Fragment.fromArray(nodes), 0, 0);
  const para = (pid, text) => paragraph.create({ pid }, schema.text(text));

  // Copied while it is still in the book: a copy.
  const copied = paste(sliceOf(para(a, 'Hello')));
  const copyId = copied.content.child(0).attrs.pid;
  assert.notEqual(copyId, a);
  ed.at(2, 5);
  ed.dispatch(ed.state.tr.replaceSelection(copied));
  assert.deepEqual(parentsOf(ed, copyId), [a]);

  // Cut, then pasted back: its own id.
  const start = ed.state.doc.child(0).nodeSize + ed.state.doc.child(1).nodeSize;
  ed.dispatch(ed.state.tr.delete(start, start + ed.state.doc.child(2).nodeSize));
  assert.equal(ed.s.isLive(b), false);
  const back = paste(sliceOf(para(b, 'World')));
  assert.equal(back.content.child(0).attrs.pid, b);
  ed.dispatch(ed.state.tr.replaceSelection(back));
  assert.equal(ed.s.isLive(b), true);

  // An id this book's history never saw is a copy too; a malformed one is no id at all.
  const stranger = '11111111-2222-4333-8444-555555555555';
  assert.notEqual(paste(sliceOf(para(stranger, 'x'))).content.child(0).attrs.pid, stranger);
  assert.equal(paste(sliceOf(para('not-an-id', 'x'))).content.child(0).attrs.pid, null);

  // Plain text and breaks pass unchanged: the same slice.
  const plain = sliceOf(para(null, 'outside'), schema.nodes.sceneBreak.create({ sid: 'whatever' }));
  assert.equal(paste(plain), plain);
  ed.dispatch(ed.state.tr.replaceSelection(new Slice(Fragment.from(para(null, 'outside')), 0, 0)));
  assert.ok(ed.page().every(([id]) => id != null));
  assert.deepEqual(ed.book(), ed.page());
});

test('a paragraph dragged and dropped as a move keeps its id; dropped as a copy it is linked', () => {
  const ed = editorOn([['Hello', 'World', 'Again']]);
  const [a, b, c] = ed.ids[0];
  const paste = pasteHandler(ed.s);
  // As the view drops a drag: the slice goes through the paste rule, the
  // dragged words leave their place and land at the drop, in one change.
  const drop = (move) => {
    const doc = ed.state.doc;
    const from = childPos(doc, 2);
    const to = childPos(doc, 3);
    const slice = paste(doc.slice(from, to), { dragging: { slice: doc.slice(from, to), move } });
    const tr = ed.state.tr;
    if (move) tr.delete(from, to);
    tr.replaceRange(tr.mapping.map(doc.content.size), tr.mapping.map(doc.content.size), slice);
    ed.dispatch(tr);
  };

  drop(true);
  assert.deepEqual(ed.page(), [
    [a, 'Hello'],
    [c, 'Again'],
    [b, 'World'],
  ]);
  assert.deepEqual(ed.book(), ed.page());
  ed.s.flush();
  const kinds = ed.log.entries().filter((e) => e.id === b).map((e) => e.kind);
  assert.ok(!kinds.includes('paragraph.removed'), kinds.join());

  drop(false);
  const [, , , [copyId, text]] = ed.page();
  assert.equal(text, 'Again');
  assert.notEqual(copyId, c);
  assert.deepEqual(parentsOf(ed, copyId), [c]);
  assert.deepEqual(ed.book(), ed.page());
});

test('words dragged from inside paragraphs and dropped into another: the lines left and the line landed on keep their owners', () => {
  // [selection as from and to node and offset, the drop's offset in Delta, the scene after]
  for (const [sel, offset, want] of [
    [[2, 0, 3, 4], 0, ['A', 'C:lie words.', 'B', 'D:CharDelta words.']],
    [[2, 6, 3, 14], 0, ['A', 'B:Bravo ', '+B:words.', 'C', 'D']],
    // What is left of the two ends is joined: their heir, wherever the moved words went.
    [[2, 6, 3, 4], 0, ['A', '+B,C:Bravo lie words.', 'B:words.', 'D:CharDelta words.']],
    [[2, 6, 3, 4], 3, ['A', '+B,C:Bravo lie words.', 'D:Delwords.', '+D:Charta words.']],
  ]) {
    const texts = ['Alpha words.', 'Bravo words.', 'Charlie words.', 'Delta words.'];
    const ed = editorOn([texts]);
    const names = Object.fromEntries(ed.ids[0].map((id, i) => [id, 'ABCD'[i]]));
    ed.at(...sel);
    // As the view drops a drag: the copy and paste rules, the note of what
    // lands, then the words leave and land in one change.
    const dragged = transformCopied(ed.state.selection.content(), { state: ed.state });
    const slice = pasteHandler(ed.s)(dragged, { dragging: { slice: dragged, move: true } });
    ed.state.plugins.find((p) => p.props.handleDrop).props.handleDrop({ state: ed.state }, null, slice);
    const at = childPos(ed.state.doc, 4) + 1 + offset;
    const tr = ed.state.tr.deleteSelection();
    tr.replaceRange(tr.mapping.map(at), tr.mapping.map(at), slice);
    ed.dispatch(tr.setMeta('uiEvent', 'drop'));
    const got = ed.book().map(([id, text]) => {
      if (!names[id]) return `+${parentsOf(ed, id).map((p) => names[p]).join(',')}:${text}`;
      return text === texts['ABCD'.indexOf(names[id])] ? names[id] : `${names[id]}:${text}`;
    });
    assert.deepEqual(got, want);
    assert.deepEqual(ed.book(), withoutGaps(ed.page()));
  }
});

test('Mod-Enter starts a scene: below at the end of a paragraph, above anywhere else', () => {
  for (const [offset, page, scenes] of [
    [5, (f, a) => [[f, 'First'], [a, 'Hello'], '|', [null, '']], (f, a) => [[f, a], []]],
    [2, (f, a) => [[f, 'First'], '|', [null, ''], [a, 'Hello']], (f, a) => [[f], [a]]],
  ]) {
    const ed = editorOn([['First', 'Hello']]);
    const [f, a] = ed.ids[0];
    ed.at(2, offset);
    assert.equal(ed.run(startScene(ed.s)), true);
    assert.deepEqual(ed.page(), page(f, a));
    // The session made the scene when it reconciled, and the break carries its id from then on.
    assert.deepEqual(
      ed.ch.scenes.map((sc) => sc.paragraphs.map((p) => p.id)),
      scenes(f, a),
    );
    const breakNode = ed.state.doc.child(ed.page().indexOf('|') + 1);
    assert.equal(breakNode.attrs.sid, ed.ch.scenes[1].id);
    const $head = ed.state.selection.$head;
    assert.equal($head.parent.attrs.pid, null);
    assert.equal(ed.state.doc.child($head.index(0) - 1).type.name, 'sceneBreak');
    // So writing on makes no further scenes.
    const made = ed.ch.scenes.map((sc) => sc.id);
    ed.type('More');
    assert.deepEqual(
      ed.ch.scenes.map((sc) => sc.id),
      made,
    );
    assert.equal(ed.s.pendingIntents().filter((i) => i.kind.startsWith('scene.')).length, 0);
  }
  const ed = editorOn([['Hello']]);
  ed.at(0, 1);
  assert.equal(ed.run(startScene(ed.s)), false);
});

test('a break naming a scene the page already shows becomes a new scene once, and keeps that id', () => {
  const ed = editorOn([['One'], ['Two']]);
  const [first, second] = ed.ch.scenes.map((sc) => sc.id);
  ed.at(3, 3);
  const copied = new Slice(
    Fragment.fromArray([
      schema.nodes.sceneBreak.create({ sid: second }),
      paragraph.create({ pid: null }, schema.text('Three')),
    ]),
    0,
    0,
  );
  ed.dispatch(ed.state.tr.replaceSelection(copied));
  const third = ed.ch.scenes[2].id;
  assert.equal(ed.ch.scenes.length, 3);
  assert.ok(![first, second].includes(third));
  ed.type('!');
  assert.deepEqual(
    ed.ch.scenes.map((sc) => sc.id),
    [first, second, third],
  );
  const sids = [];
  ed.state.doc.forEach((n) => n.type.name === 'sceneBreak' && sids.push(n.attrs.sid));
  assert.deepEqual(sids, [second, third]);
  // Undo takes the pasted scene away again; the stamp was never an undo step of its own.
  undo(ed.state, ed.dispatch);
  assert.deepEqual(
    ed.ch.scenes.map((sc) => sc.id),
    [first, second],
  );
});

test('Tab changes nothing; Enter in the name goes down into the writing', () => {
  const ed = editorOn([['Hello']]);
  ed.at(0, 1);
  assert.equal(ed.run(leaveTitle), true);
  assert.equal(ed.state.selection.head, ed.state.doc.child(0).nodeSize + 1);
  assert.equal(ed.ch.title, 'One');
  ed.at(1, 2);
  assert.equal(ed.run(leaveTitle), false);
  const before = ed.state;
  const tab = ed.state.plugins.find((p) => p.props.handleKeyDown && !p.spec.key);
  for (const key of ['Tab', 'Shift-Tab']) {
    const event = {
      key: 'Tab',
      shiftKey: key === 'Shift-Tab',
      keyCode: 9,
      ctrlKey: false,
      altKey: false,
      metaKey: false,
    };
    assert.equal(tab.props.handleKeyDown({ state: ed.state, dispatch: ed.dispatch }, event), true);
  }
  assert.equal(ed.state, before);
});

test('advance announces the caret: a named paragraph opens a burst, a gap or the name closes it', () => {
  const ed = editorOn([['Hello', 'World']]);
  const [a, b] = ed.ids[0];
  ed.at(2, 1);
  ed.type('!');
  assert.equal(ed.s.settling.current().current, b);
  ed.at(1, 1);
  assert.equal(ed.s.settling.current().current, a);
  ed.at(0, 1);
  assert.equal(ed.s.settling.current(), null);
  // The base key map's Enter in a gap makes another gap, and nothing reaches the book.
  ed.at(2, 6);
  ed.run(enter(ed.s));
  baseKeymap.Enter(ed.state, ed.dispatch);
  assert.deepEqual(ed.page(), [
    [a, 'Hello'],
    [b, 'W!orld'],
    [null, ''],
    [null, ''],
  ]);
  assert.deepEqual(ed.book(), [
    [a, 'Hello'],
    [b, 'W!orld'],
  ]);
});
