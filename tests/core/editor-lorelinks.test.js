import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TextSelection } from 'prosemirror-state';
import { editorOn } from './editor-fixture.js';
import { childPos } from '../../core/editor/doc.js';
import { loreLinksKey, loreLinksSet, loreLinksShowing, wordsIn } from '../../core/editor/lorelinks.js';
import { namesOf, spansIn } from '../../core/lore/mentions.js';

const ENTRIES = [
  { id: 'harrow', type: 'location', name: 'Harrow' },
  { id: 'kael', type: 'character', name: 'Kael' },
];

// The editor view's calls, against the fixture's state instead of a view.
function viewOf(ed) {
  return {
    get state() {
      return ed.state;
    },
    dispatch: ed.dispatch,
  };
}

// The world's names and one more whose text is counted each time a scan
// reads it: the one letter "T" opens a word of every paragraph here, so it
// is a name every paragraph scanned is tried for (and never found, as it
// never stands alone), and its reads count the paragraphs.
function countedNames() {
  const reads = { n: 0 };
  const counter = { entry: { id: 'yr', type: 'item' }, whole: true };
  Object.defineProperty(counter, 'text', {
    enumerable: true,
    get() {
      reads.n += 1;
      return 'T';
    },
  });
  const counted = [...namesOf(ENTRIES, []), counter];
  // Each pattern is made once, on its first scan; count only after.
  spansIn('warm T', counted);
  reads.n = 0;
  return { names: counted, reads, scans: () => reads.n };
}

// What is drawn: [paragraph index, words, entry, link] per underline.
function drawn(ed) {
  const out = [];
  loreLinksSet(ed.state).find(undefined, undefined, (spec) => !spec.lead).forEach((d) => {
    const $a = ed.state.doc.resolve(d.from);
    out.push([
      $a.index(0),
      ed.state.doc.textBetween(d.from, d.to),
      d.type.attrs['data-entry'],
      d.type.attrs['data-link'] ?? null,
    ]);
  });
  return out.sort((a, b) => a[0] - b[0] || a[1].localeCompare(b[1]));
}

const linkOn = (ed, pIndex, text, from, to, entryId, id = `L-${entryId}`) => ({
  id,
  paragraphId: ed.ids[0][pIndex],
  entryId,
  how: 'added',
  from,
  to,
  quote: text.slice(from, to),
  before: text.slice(Math.max(0, from - 24), from),
  after: text.slice(to, to + 24),
  at: '2026-01-01T00:00:00Z',
});

const TEXTS = ['Kael rode to Harrow.', 'Harrow slept; the old man waited.', 'Nothing there.'];

async function loadedView() {
  const { showLoreLinks } = await import('../../core/editor/lorelinks.js');
  return showLoreLinks;
}

test('a link beats a name on the same words; a dismissal holds in its own paragraph only', async () => {
  const showLoreLinks = await loadedView();
  const ed = editorOn([TEXTS]);
  const view = viewOf(ed);
  const { names } = countedNames();
  const link = linkOn(ed, 0, TEXTS[0], 13, 19, 'harrow');
  const dismissed = new Map([[ed.ids[0][1], new Set(['harrow'])]]);
  showLoreLinks(view, [link], { names, dismissed });
  assert.equal(loreLinksShowing(ed.state), true);
  assert.deepEqual(drawn(ed), [
    [1, 'Harrow', 'harrow', 'L-harrow'],
    [1, 'Kael', 'kael', null],
  ]);
  showLoreLinks(view, [link], { names, dismissed: new Map([[ed.ids[0][0], new Set(['kael'])]]) });
  assert.deepEqual(drawn(ed), [
    [1, 'Harrow', 'harrow', 'L-harrow'],
    [2, 'Harrow', 'harrow', null],
  ]);
});

test('rewritten words draw nothing and come back when they return once', async () => {
  const showLoreLinks = await loadedView();
  const ed = editorOn([['The old man waited by the gate.']]);
  const text = 'The old man waited by the gate.';
  const link = linkOn(ed, 0, text, 4, 11, 'kael');
  showLoreLinks(viewOf(ed), [link], { names: [] });
  assert.deepEqual(drawn(ed), [[1, 'old man', 'kael', 'L-kael']]);
  const start = childPos(ed.state.doc, 1) + 1;
  ed.dispatch(ed.state.tr.insertText('young', start + 4, start + 7));
  assert.deepEqual(drawn(ed), []);
  ed.dispatch(ed.state.tr.insertText('old', start + 4, start + 9));
  assert.deepEqual(drawn(ed), [[1, 'old man', 'kael', 'L-kael']]);
});

test('an underline keeps to its linked words: words typed before a like word, or right before its own', async () => {
  const showLoreLinks = await loadedView();
  const text = 'The old man met the old woman at dusk.';
  const ed = editorOn([[text]]);
  const link = linkOn(ed, 0, text, 20, 23, 'kael');
  showLoreLinks(viewOf(ed), [link], { names: [] });
  const start = childPos(ed.state.doc, 1) + 1;
  const underlined = () => {
    const words = ed.state.doc.child(1).textContent;
    return loreLinksSet(ed.state).find(undefined, undefined, (spec) => !spec.lead).map((d) => words.slice(d.from - start, d.to + 6 - start));
  };
  assert.deepEqual(underlined(), ['old woman']);
  // As long as the two "old" lie apart: the link's offsets now hold the first.
  const typed = 'weary and grey, ';
  assert.equal(typed.length, 20 - 4, 'fixture: the typed words span the distance');
  ed.dispatch(ed.state.tr.insertText(typed, start + 4));
  assert.deepEqual(underlined(), ['old woman']);
  ed.dispatch(ed.state.tr.insertText('very ', start + typed.length + 20));
  assert.deepEqual(underlined(), ['old woman']);
});

test('off clears every underline and on draws them again', async () => {
  const { showLoreLinks, hideLoreLinks } = await import('../../core/editor/lorelinks.js');
  const ed = editorOn([TEXTS]);
  const view = viewOf(ed);
  const { names } = countedNames();
  showLoreLinks(view, [], { names });
  assert.equal(drawn(ed).length, 3);
  hideLoreLinks(view);
  assert.equal(loreLinksShowing(ed.state), false);
  assert.deepEqual(drawn(ed), []);
  showLoreLinks(view, [], { names });
  assert.equal(drawn(ed).length, 3);
});

test('typing scans only the touched paragraph; the same names list keeps the cache', async () => {
  const showLoreLinks = await loadedView();
  const ed = editorOn([TEXTS]);
  const view = viewOf(ed);
  const { names, scans } = countedNames();
  showLoreLinks(view, [], { names });
  assert.equal(scans(), 3);
  ed.at(2, 0);
  for (const ch of 'Kael and ') ed.type(ch);
  assert.equal(scans(), 3 + 'Kael and '.length);
  assert.deepEqual(
    drawn(ed).filter((d) => d[0] === 2).map((d) => d[1]),
    ['Harrow', 'Kael'],
  );
  const before = scans();
  showLoreLinks(view, [], { names });
  assert.equal(scans(), before, 'every paragraph node unchanged is read from the cache');
  ed.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, 2)));
  assert.equal(scans(), before, 'a caret move draws nothing');
  // Joining two paragraphs finds the paragraph that results.
  const second = childPos(ed.state.doc, 2);
  ed.dispatch(ed.state.tr.delete(second - 1, second + 1));
  assert.deepEqual(
    drawn(ed).map((d) => [d[0], d[1]]),
    [
      [1, 'Harrow'],
      [1, 'Harrow'],
      [1, 'Kael'],
      [1, 'Kael'],
    ],
  );
});

// Every underline with its exact place and look.
const placed = (state) =>
  loreLinksSet(state)
    .find()
    .map((d) => [d.from, d.to, d.type.attrs.class, d.type.attrs['data-entry'], d.type.attrs['data-link'] ?? null].join(' '))
    .sort();

test('underlines carried through edits sit where a fresh drawing puts them', async () => {
  const showLoreLinks = await loadedView();
  const ed = editorOn([TEXTS]);
  const { names } = countedNames();
  const link = linkOn(ed, 0, TEXTS[0], 13, 19, 'harrow');
  const dismissed = new Map([[ed.ids[0][1], new Set(['kael'])]]);
  showLoreLinks(viewOf(ed), [link], { names, dismissed });
  const p = (index) => childPos(ed.state.doc, index) + 1;
  // [what, the change] against the page as the previous row left it.
  const edits = [
    ['a word before the names', () => ed.state.tr.insertText('Then ', p(1))],
    ['a letter inside the linked name', () => ed.state.tr.insertText('x', p(1) + 20)],
    ['the letter taken out again', () => ed.state.tr.delete(p(1) + 20, p(1) + 21)],
    ['a name broken in the middle', () => ed.state.tr.insertText(' ', p(1) + 7)],
    ['the name mended', () => ed.state.tr.delete(p(1) + 7, p(1) + 8)],
    ['a name completed letter by letter', () => ed.state.tr.insertText(' Kae', p(3) + 13)],
    ['its last letter', () => ed.state.tr.insertText('l', p(3) + 17)],
    ['a name typed in the dismissed paragraph', () => ed.state.tr.insertText('Kael ', p(2))],
    ['words at the end of a paragraph', () => ed.state.tr.insertText(' Harrow', p(2) + ed.state.doc.child(2).content.size)],
    ['a name cut out whole', () => ed.state.tr.delete(p(1) + 5, p(1) + 10)],
    ['a new line split off', () => ed.state.tr.split(p(1) + 3)],
  ];
  for (const [what, change] of edits) {
    ed.dispatch(change());
    const st = loreLinksKey.getState(ed.state);
    const fresh = ed.state.apply(
      ed.state.tr.setMeta(loreLinksKey, { on: true, links: st.links, names: st.names, dismissed: st.dismissed }),
    );
    assert.deepEqual(placed(ed.state), placed(fresh), what);
  }
});

// What drawing the plug-in's present world all at once, with no cache, gives.
function atOnce(state) {
  const st = loreLinksKey.getState(state);
  const meta = { on: true, links: st.links, names: [...st.names], dismissed: st.dismissed };
  return placed(state.apply(state.tr.setMeta(loreLinksKey, meta)));
}

test('a world drawn stepwise ends as one drawn at once, through edits and a newer world', async () => {
  const { showLoreLinks, showLoreLinksStepwise } = await import('../../core/editor/lorelinks.js');
  const texts = ['Kael rode to Harrow.', 'Mira slept.', 'Harrow burned.', 'Nothing here.', 'Kael met Mira.', 'Mira and Harrow.'];
  const oldWorld = { names: namesOf(ENTRIES, []) };
  const withMira = [...ENTRIES, { id: 'mira', type: 'character', name: 'Mira' }];
  // The task queue, run by hand: one slice at a time, one paragraph a slice.
  const queue = [];
  const nextTask = (fn) => queue.push(fn);
  const runOne = () => queue.shift()();
  const runAll = () => {
    while (queue.length > 0) runOne();
  };
  const p = (ed, index) => childPos(ed.state.doc, index) + 1;
  // [what, what happens after the first two slices]
  const cases = [
    ['no interruption', () => {}],
    [
      'edits behind, at and ahead of the slicing',
      (ed) => {
        ed.dispatch(ed.state.tr.insertText('Mira ', p(ed, 1)));
        ed.dispatch(ed.state.tr.insertText(' Mira', p(ed, 5) + ed.state.doc.child(5).content.size));
        // The second paragraph joined to the first: every later one moves back.
        const second = childPos(ed.state.doc, 2);
        ed.dispatch(ed.state.tr.delete(second - 1, second + 1));
        ed.dispatch(ed.state.tr.insertText('Harrow ', p(ed, 3)));
      },
    ],
    [
      'a newer world',
      (ed, view, first) => {
        const newer = showLoreLinksStepwise(view, [], { names: namesOf(withMira.slice(1), []) }, nextTask, 0);
        return [first.then((v) => assert.equal(v, false, 'the older drawing gives way')), newer];
      },
    ],
  ];
  for (const [what, meanwhile] of cases) {
    const ed = editorOn([texts]);
    const view = viewOf(ed);
    showLoreLinks(view, [], oldWorld);
    const link = linkOn(ed, 4, texts[4], 9, 13, 'mira');
    const dismissed = new Map([[ed.ids[0][2], new Set(['harrow'])]]);
    const first = showLoreLinksStepwise(view, [link], { names: namesOf(withMira, []), dismissed }, nextTask, 0);
    runOne();
    runOne();
    const lastBefore = drawn(ed).filter((d) => d[0] === 6);
    assert.deepEqual(lastBefore.map((d) => d[1]), ['Harrow'], `${what}: the old underlines stay until their paragraph is drawn`);
    const waits = meanwhile(ed, view, first) ?? [first.then((v) => assert.equal(v, true))];
    runAll();
    await Promise.all(waits);
    assert.equal(loreLinksKey.getState(ed.state).drawing, null, what);
    assert.deepEqual(placed(ed.state), atOnce(ed.state), what);
    assert.ok(drawn(ed).some((d) => d[1] === 'Mira'), `${what}: the new world's names are drawn`);
  }
});

test('wordsIn: the highlighted words, trimmed, with their context', () => {
  const ed = editorOn([['Kael rode to Harrow. ', 'Second line']]);
  const cases = [
    [[0, 13, 0, 19], { from: 13, to: 19, quote: 'Harrow', before: 'Kael rode to ', after: '. ' }],
    [[0, 12, 0, 21], { from: 13, to: 20, quote: 'Harrow.', before: 'Kael rode to ', after: ' ' }],
    [[0, 3, 1, 2], null],
    [[0, 4, 0, 4], null],
    [[0, 19, 0, 19], null],
    [[0, 20, 0, 21], null],
  ];
  for (const [[a, ao, b, bo], want] of cases) {
    ed.at(a + 1, ao, b + 1, bo);
    const got = wordsIn(ed.state);
    assert.deepEqual(got, want && { paragraphId: ed.ids[0][0], ...want }, JSON.stringify([a, ao, b, bo]));
  }
  const bare = editorOn([['']]);
  bare.at(1, 0);
  assert.equal(wordsIn(bare.state), null);
});

test('a world name opening the chapter sets apart the whole of the drop cap\'s letter, an opening quote with it, so nothing splits the letter', async () => {
  const showLoreLinks = await loadedView();
  for (const [opening, lead] of [['Kael rode out.', 'K'], ['“Kael,” she said.', '“K'], ['She said Kael.', null]]) {
    const ed = editorOn([[opening, 'Kael again.']]);
    showLoreLinks(viewOf(ed), [], { names: namesOf(ENTRIES, []) });
    const leads = loreLinksSet(ed.state)
      .find(undefined, undefined, (spec) => !!spec.lead)
      .map((d) => ed.state.doc.textBetween(d.from, d.to));
    assert.deepEqual(leads, lead ? [lead] : [], opening);
    assert.equal(drawn(ed).length, 2, `${opening}: both names still underlined`);
  }
});
