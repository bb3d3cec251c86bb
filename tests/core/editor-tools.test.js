// The tools' rules that need no screen: the backslash menu's narrowing and
// closing, where ghosts are drawn, when a comparison ends, and what a dropped
// version may name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { slashKey, slashOpen, canOpenSlash, matching } from '../../core/editor/slash.js';
import { ghostsKey, ghostsIn, allCuts, anchorFor, cutsShowing } from '../../core/editor/ghosts.js';
import { currentCuts } from '../../core/model/cuts.js';
import { compareKey, comparing } from '../../core/editor/compare.js';
import { readVersion } from '../../core/editor/drop.js';
import { editorVerbs } from '../../core/editor/verbs.js';
import { childPos } from '../../core/editor/doc.js';
import { editorOn } from './editor-fixture.js';
import { Fragment, Slice } from 'prosemirror-model';

test('matching keeps the list order, narrows by label and honours each test', () => {
  const verbs = [
    { id: 'scene', label: 'Scene break' },
    { id: 'new', label: 'New scene at the end' },
    { id: 'cut', label: 'Cut this scene', when: (ctx) => ctx.may },
    { id: 'hist', label: 'Show or hide the history' },
  ];
  assert.deepEqual(
    matching(verbs, 'SC', { may: true }).map((v) => v.id),
    ['scene', 'new', 'cut'],
  );
  assert.deepEqual(
    matching(verbs, ' sc ', { may: false }).map((v) => v.id),
    ['scene', 'new'],
  );
  assert.deepEqual(
    matching(verbs, '', { may: false }).map((v) => v.id),
    ['scene', 'new', 'hist'],
  );
  assert.deepEqual(matching(verbs, 'zz', {}), []);
  const [scene] = editorVerbs(null);
  assert.deepEqual([scene.id, scene.label, scene.hint], ['scene', 'Scene break', 'Ctrl+Enter']);
});

test('the menu follows what is typed after the backslash and closes when it should', () => {
  const open = () => {
    const ed = editorOn([['Hello'], ['There']]);
    ed.at(1, 5);
    assert.equal(canOpenSlash(ed.state), true);
    ed.type('\\');
    ed.dispatch(ed.state.tr.setMeta(slashKey, { from: ed.state.selection.head - 1, query: '', at: 1 }));
    return ed;
  };
  const ed = open();
  ed.type('s');
  ed.type('c');
  assert.deepEqual(slashOpen(ed.state), { from: childPos(ed.state.doc, 1) + 6, query: 'sc', at: 1 });
  // Text typed earlier in the paragraph moves the backslash along with it.
  ed.dispatch(ed.state.tr.insertText('Oh, ', childPos(ed.state.doc, 1) + 1));
  assert.equal(slashOpen(ed.state).from, childPos(ed.state.doc, 1) + 10);
  assert.equal(slashOpen(ed.state).query, 'sc');

  const closes = [
    ['a space', (e) => e.type(' ')],
    ['a 25th character', (e) => e.type('x'.repeat(25))],
    ['the caret before the backslash', (e) => e.at(1, 2)],
    ['the caret in another paragraph', (e) => e.at(3, 1)],
    ['the backslash deleted', (e) => e.dispatch(e.state.tr.delete(e.state.selection.head - 1, e.state.selection.head))],
  ];
  for (const [name, act] of closes) {
    const e = open();
    act(e);
    assert.equal(slashOpen(e.state), null, name);
  }
  const long = open();
  long.type('x'.repeat(24));
  assert.equal(slashOpen(long.state).query.length, 24);
  // Not in the name, nor over a highlight.
  const ed2 = editorOn([['Hello']]);
  ed2.at(0, 1);
  assert.equal(canOpenSlash(ed2.state), false);
  ed2.at(1, 1, 1, 3);
  assert.equal(canOpenSlash(ed2.state), false);
});

test('ghosts: oldest first, anchored after what they followed, only while off the page', () => {
  const ed = editorOn([['Alpha', 'Beta', 'Gamma', 'Delta']]);
  const [a, b, c, d] = ed.ids[0];
  const cut = (id, text, after, at, seq) => ({ id, text, chapterId: ed.ch.id, sceneId: null, after, at, seq });
  // Beta and Gamma cut together (same time); Delta earlier after Gamma.
  const cuts = [
    cut(b, 'Beta', a, '2024-01-02', 10),
    cut(c, 'Gamma', b, '2024-01-02', 11),
    cut(d, 'Delta', c, '2024-01-01', 5),
  ];
  const start = childPos(ed.state.doc, 2);
  ed.dispatch(ed.state.tr.delete(start, ed.state.doc.content.size));
  assert.equal(cutsShowing(ed.state), false);
  assert.deepEqual(ghostsIn(ed.state), []);
  ed.dispatch(ed.state.tr.setMeta(ghostsKey, { on: true, cuts }));
  assert.deepEqual(
    allCuts(ed.state).map((x) => x.id),
    [d, b, c],
  );
  // Drawn where they stood: Delta was below Gamma when it went.
  assert.deepEqual(
    ghostsIn(ed.state).map((x) => x.id),
    [b, c, d],
  );
  const byId = new Map(cuts.map((x) => [x.id, x]));
  const afterAlpha = childPos(ed.state.doc, 2);
  // Every one of the chain lands after Alpha, the nearest survivor.
  for (const x of cuts) assert.equal(anchorFor(x, ed.state.doc, byId), afterAlpha);
  const top = childPos(ed.state.doc, 1);
  assert.equal(anchorFor(cut('x', '', null, '', 1), ed.state.doc, byId), top);
  assert.equal(anchorFor(cut('x', '', 'gone', '', 1), ed.state.doc, byId), top);
  // A loop in the chain goes to the top.
  const loop = new Map([
    ['p', cut('p', '', 'q', '', 1)],
    ['q', cut('q', '', 'p', '', 2)],
  ]);
  assert.equal(anchorFor(loop.get('p'), ed.state.doc, loop), top);
  // One back on the page is no longer drawn.
  ed.dispatch(
    ed.state.tr.insert(afterAlpha, ed.state.schema.nodes.paragraph.create({ pid: c }, ed.state.schema.text('Gamma'))),
  );
  assert.deepEqual(
    ghostsIn(ed.state).map((x) => x.id),
    [b, d],
  );
  assert.equal(anchorFor(cuts[2], ed.state.doc, byId), childPos(ed.state.doc, 3));
});

// Neighbours removed one by one, each in a burst of its own, then put back
// in some order: the ghosts are drawn where each stood among the paragraphs
// and ghosts around it, and each put back lands where its ghost was.
// `~Two` is a ghost; `&` cuts the next ones in one stroke.
const FIVE = ['One', 'Two', 'Three', 'Four', 'Five'];
const GHOST_ROWS = [
  // cut, one after the other;  put back, in this order
  [['Three', 'Two'], ['Three', 'Two']],
  [['Three', 'Two'], ['Two', 'Three']],
  [['Five', 'Four'], ['Five', 'Four']],
  [['Four', 'Two', 'Three'], ['Four', 'Three', 'Two']],
  [['Four', 'Two', 'Three'], ['Three', 'Two', 'Four']],
  [['Two', 'Three'], ['Three', 'Two']],
  [['Two', 'Four'], ['Four', 'Two']],
  [['Two', 'One'], ['Two', 'One']],
  [['Four', 'One'], ['One', 'Four']],
  [['Five', '&Two', 'Three'], ['Five', 'Three', 'Two']],
  [['Three', '&Four', 'Five', 'Two'], ['Five', 'Two', 'Four', 'Three']],
];

test('ghosts of neighbours cut one after the other are drawn and put back where they stood', () => {
  for (const [cuts, back] of GHOST_ROWS) {
    const what = `cut ${cuts.join(', ')}; back ${back.join(', ')}`;
    const ed = editorOn([FIVE]);
    const idOf = new Map(FIVE.map((t, i) => [t, ed.ids[0][i]]));
    const textOf = new Map(FIVE.map((t, i) => [ed.ids[0][i], t]));
    const strokes = [];
    for (const c of cuts) {
      if (c.startsWith('&')) strokes.at(-1).push(c.slice(1));
      else strokes.push([c]);
    }
    for (const stroke of strokes) {
      ed.now.advance(60_000);
      // Each whole paragraph taken off the page, as a cut or Delete does it.
      const tr = ed.state.tr;
      for (const text of stroke) {
        let from = null;
        tr.doc.forEach((n, pos) => {
          if (n.attrs.pid === idOf.get(text)) from = pos;
        });
        tr.delete(from, from + tr.doc.nodeAt(from).nodeSize);
      }
      ed.dispatch(tr);
      ed.s.flush();
    }
    ed.dispatch(ed.state.tr.setMeta(ghostsKey, { on: true, cuts: currentCuts(ed.s.log, ed.ch.id) }));
    // The page with its ghosts, as the writer sees it.
    const seen = () => {
      const plugin = ghostsKey.get(ed.state);
      const widgets = (plugin.props.decorations.call(plugin, ed.state)?.find() ?? []).sort(
        (a, b) => a.from - b.from || a.spec.side - b.spec.side,
      );
      const out = [];
      ed.state.doc.forEach((n, pos, i) => {
        if (i > 0) out.push(textOf.get(n.attrs.pid) ?? n.textContent);
        const end = pos + n.nodeSize;
        for (const w of widgets) if (w.from === end) out.push(`~${textOf.get(w.spec.key.slice('ghost-'.length))}`);
      });
      return out;
    };
    assert.deepEqual(seen(), FIVE.map((t) => (cuts.some((c) => c.replace('&', '') === t) ? `~${t}` : t)), what);
    for (const text of back) {
      const byId = new Map(allCuts(ed.state).map((c) => [c.id, c]));
      const cut = byId.get(idOf.get(text));
      const at = anchorFor(cut, ed.state.doc, byId, { firstScene: ed.ch.scenes[0].id });
      ed.dispatch(ed.state.tr.insert(at, ed.state.schema.nodes.paragraph.create({ pid: cut.id }, ed.state.schema.text(text))));
      assert.deepEqual(
        seen().filter((t) => !t.startsWith('~')),
        FIVE.filter((t) => !cuts.some((c) => c.replace('&', '') === t) || back.slice(0, back.indexOf(text) + 1).includes(t)),
        `${what}: ${text} back`,
      );
    }
    assert.deepEqual(
      ed.book().map((r) => textOf.get(r[0])),
      FIVE,
      what,
    );
  }
});

test('ghosts that followed nothing go to the start of their scene, or where a scene cut whole stood', () => {
  const ed = editorOn([['Alpha', 'Beta'], ['Gamma'], ['Delta', 'Epsilon']]);
  const [first, second, last] = ed.ch.scenes.map((sc) => sc.id);
  const [delta, epsilon] = ed.ids[2];
  // The last scene cut whole, as the session cuts one: each paragraph was the
  // first of its scene when it went, and the scene went with the last.
  ed.s.cutScene(last);
  ed.s.flush();
  ed.dispatch(ed.state.tr.delete(childPos(ed.state.doc, 5), ed.state.doc.content.size));
  const doc = ed.state.doc;
  const cut = (id, sceneId, after = null, seq = 1) => ({ id, text: '', chapterId: ed.ch.id, sceneId, after, at: 'now', seq });
  const gone = [cut(delta, last, null, 1), cut(epsilon, last, null, 2)];
  const byId = new Map(gone.map((x) => [x.id, x]));
  const top = childPos(doc, 1);
  const end = doc.content.size;
  const cases = [
    ['first of the first scene', cut('x', first), top],
    ['first of a later scene', cut('x', second), childPos(doc, 4)],
    ['followed a paragraph gone from the book', cut('x', second, 'nowhere'), childPos(doc, 4)],
    ['of a scene cut whole', gone[0], end],
    ['its neighbour in that scene', gone[1], end],
    ['written before removals said where', cut('x', null), top],
  ];
  for (const [what, x, want] of cases) assert.equal(anchorFor(x, doc, byId, { firstScene: first }), want, what);
  // Not told the chapter's first scene: the top, as before.
  assert.equal(anchorFor(cut('x', second), doc, byId), top);
  // One of the cut scene back: the one that sat above it goes ahead of it,
  // the one below after it.
  const putBack = (id) => doc.replace(end, end, new Slice(Fragment.from(doc.type.schema.nodes.paragraph.create({ pid: id })), 0, 0));
  assert.equal(anchorFor(gone[0], putBack(epsilon), byId, { firstScene: first }), end);
  const deltaBack = putBack(delta);
  assert.equal(anchorFor(gone[1], deltaBack, byId, { firstScene: first }), deltaBack.content.size);
});

test('a comparison survives writing in it and ends when its paragraph leaves the page', () => {
  const ed = editorOn([['Hello', 'World']]);
  const [a, b] = ed.ids[0];
  const open = { paragraphId: a, seq: 1, text: 'Hi', when: null, diff: false, closing: false, column: {} };
  ed.dispatch(ed.state.tr.setMeta(compareKey, open));
  ed.at(1, 5);
  ed.type('!');
  assert.equal(comparing(ed.state), open);
  ed.at(2, 0);
  ed.type('x');
  assert.equal(comparing(ed.state), open);
  const start = childPos(ed.state.doc, 1);
  ed.dispatch(ed.state.tr.delete(start, childPos(ed.state.doc, 2)));
  assert.equal(comparing(ed.state), null);
  assert.ok(b);
});

test('a dropped version names a paragraph only with a well-formed id this book knows', () => {
  const ed = editorOn([['Hello']]);
  const [a] = ed.ids[0];
  const mint = (raw) => readVersion(raw, ed.s);
  const copy = mint(JSON.stringify({ paragraphId: a, seq: 1, text: 'Old' }));
  assert.equal(copy.text, 'Old');
  assert.notEqual(copy.id, a);
  // The copy's parent is recorded when the paragraph is made under that id.
  ed.at(1, 5);
  ed.dispatch(
    ed.state.tr.insert(
      childPos(ed.state.doc, 2),
      ed.state.schema.nodes.paragraph.create({ pid: copy.id }, ed.state.schema.text('Old')),
    ),
  );
  assert.deepEqual(ed.s.book.chapters[0].scenes[0].paragraphs.find((p) => p.id === copy.id).parents, [a]);
  for (const paragraphId of ['not-an-id', '11111111-2222-4333-8444-555555555555', 42, null]) {
    const plain = mint(JSON.stringify({ paragraphId, text: 'x' }));
    assert.ok(plain.id);
    ed.dispatch(
      ed.state.tr.insert(
        ed.state.doc.content.size,
        ed.state.schema.nodes.paragraph.create({ pid: plain.id }, ed.state.schema.text('x')),
      ),
    );
    assert.deepEqual(ed.s.book.chapters[0].scenes[0].paragraphs.find((p) => p.id === plain.id).parents, []);
  }
  for (const raw of ['{nope', '"text"', 'null', JSON.stringify({ paragraphId: a }), JSON.stringify({ text: 5 })]) {
    assert.equal(mint(raw), null, raw);
  }
});
