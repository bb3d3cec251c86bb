// Spelling, reading marks and world names drawn over the stretch of the
// chapter near the view: after every kind of change the drawn set is exactly
// what the whole sets hold there, however it was carried, and once the
// change settles, what they hold is what a fresh drawing of the page holds.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState, TextSelection } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { schema } from '../../core/editor/schema.js';
import { book, chapter, scene, paragraph } from '../../core/model/book.js';
import { toDoc } from '../../core/editor/doc.js';
import { spellingPlugin, spellingKey, spellingSet } from '../../core/editor/spelling.js';
import { readMarksPlugin, readMarksKey, markDecorations } from '../../core/editor/readmarks.js';
import { loreLinksPlugin, loreLinksKey, loreLinksSet } from '../../core/editor/lorelinks.js';
import { namesOf } from '../../core/lore/mentions.js';
import { nearViewPlugin, nearViewKey, settleTr, stretchFor, stretchAround, REACH } from '../../core/editor/near-view.js';

const pid = (i) => `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
const TEXT = (i) => `Kael rode to Harrow at dawn, teh road ${i} long and aa the rain bb fell.`;
const PARAGRAPHS = 60;
const ENTRIES = [
  { id: 'harrow', type: 'location', name: 'Harrow' },
  { id: 'kael', type: 'character', name: 'Kael' },
];

// A mark on `words` of paragraph i; a point mark (words to add) when `add`.
function mark(i, words, add = '') {
  const text = TEXT(i);
  const from = text.indexOf(words);
  return {
    id: `m${i}-${words}`,
    paragraphId: pid(i),
    kind: add ? 'insert' : 'strike',
    from,
    to: add ? from : from + words.length,
    quote: add ? '' : words,
    before: text.slice(Math.max(0, from - 24), from),
    after: text.slice(add ? from : from + words.length, from + words.length + 24),
    text: add,
    by: '',
  };
}

// Every "teh" marked as a misspelling, as a spelling pass draws them.
function spellingOf(doc) {
  const found = [];
  doc.descendants((node, pos) => {
    if (!node.isText) return;
    for (let at = node.text.indexOf('teh'); at >= 0; at = node.text.indexOf('teh', at + 1)) {
      found.push(Decoration.inline(pos + at, pos + at + 3, { class: 'misspelt' }, { action: 'suggest', replacement: '' }));
    }
  });
  return DecorationSet.create(doc, found);
}

function opened() {
  const ch = chapter('c1', 'One', [scene('s1', Array.from({ length: PARAGRAPHS }, (_, i) => paragraph(pid(i), TEXT(i))))]);
  book('b', 'Book', [ch]);
  const plugins = [
    spellingPlugin({ check: async () => [], on: () => false }),
    readMarksPlugin({}),
    loreLinksPlugin(),
    nearViewPlugin(),
  ];
  let state = EditorState.create({ schema, doc: toDoc(ch), plugins });
  const marks = [];
  for (let i = 0; i < PARAGRAPHS; i += 3) marks.push(mark(i, 'at dawn'), mark(i, 'long', 'very '), mark(i, 'bb'));
  state = state.apply(state.tr.setMeta(spellingKey, spellingOf(state.doc)));
  state = state.apply(state.tr.setMeta(readMarksKey, { on: true, marks }));
  state = state.apply(state.tr.setMeta(loreLinksKey, { on: true, links: [], names: namesOf(ENTRIES, []) }));
  return state;
}

// A decoration as text: where, what kind, and what it draws.
const look = (d) =>
  `${d.from}-${d.to} ${d.spec.key ?? ''} ${d.type.attrs?.class ?? 'widget'} ${d.type.attrs?.['data-entry'] ?? ''}`;
const drawn = (state) => nearViewKey.getState(state).set.find().map(look).sort();
// The same, but for the world names' keys, which hold where the name stood
// when it was first drawn.
const placed = (d) => (d.type.attrs?.class?.startsWith('lore-linked') ? look({ ...d, spec: {}, type: d.type, from: d.from, to: d.to }) : look(d));
const drawnPlaced = (state) => nearViewKey.getState(state).set.find().map(placed).sort();
function expected(state) {
  const { from, to } = nearViewKey.getState(state);
  const out = [];
  for (const plugin of state.plugins) {
    if (plugin.spec.allDecorations) out.push(...plugin.spec.allDecorations.call(plugin, state).find(from, to).map(look));
  }
  return out.sort();
}

// The world names and marks the page would show drawn from nothing, with the
// spelling underlines as carried (a spelling pass, not a key, renews them).
function fresh(state) {
  const { from, to } = nearViewKey.getState(state);
  const lore = loreLinksKey.getState(state);
  let alone = EditorState.create({ schema, doc: state.doc, plugins: [loreLinksPlugin()] });
  alone = alone.apply(alone.tr.setMeta(loreLinksKey, { on: lore.on, links: lore.links, names: lore.names, dismissed: lore.dismissed }));
  const sets = [spellingSet(state), loreLinksSet(alone), markDecorations(state.doc, readMarksKey.getState(state))];
  return sets.flatMap((set) => set.find(from, to).map(placed)).sort();
}

// The position `offset` characters into paragraph i (the title comes first).
function at(state, i, offset = 0) {
  let pos = 0;
  for (let k = 0; k <= i; k++) pos += state.doc.child(k).nodeSize;
  return pos + 1 + offset;
}
const word = (state, i, w) => at(state, i, state.doc.child(i + 1).textContent.indexOf(w));

test('what is drawn near the view is what the whole sets hold there, after every kind of change', () => {
  let state = opened();
  const size = state.doc.content.size;
  // A stretch in the middle of the chapter, as a measured page gives.
  state = state.apply(state.tr.setMeta(nearViewKey, { from: at(state, 20), to: at(state, 40) }));
  assert.deepEqual(drawn(state), expected(state));
  const all = state.plugins.reduce((n, p) => n + (p.spec.allDecorations?.call(p, state).find().length ?? 0), 0);
  assert.ok(drawn(state).length > 0 && drawn(state).length < all / 2, 'only the stretch is drawn');
  assert.ok(size > 0);

  const edits = [
    ['a key in a paragraph in view', (s) => s.tr.insertText('x', at(s, 30, 5))],
    ['a key inside a marked word', (s) => s.tr.insertText('y', word(s, 30, 'dawn') + 2)],
    ['a key right before a point mark', (s) => s.tr.insertText('z', word(s, 30, 'long'))],
    // The inserted letter repeats its neighbour: where the documents differ is
    // not where the step was.
    ['a repeated letter before a point mark', (s) => s.tr.insertText('a', word(s, 33, 'aa'))],
    ['a letter put before a marked word that begins with it', (s) => s.tr.insertText('b', word(s, 30, 'bb'))],
    ['a repeated letter inside a misspelling', (s) => s.tr.insertText('e', word(s, 31, 'teh') + 1)],
    ['a world name completed', (s) => s.tr.insertText('l', word(s, 32, 'Kael') + 4).insertText(' Kae', word(s, 32, 'Kael') + 4)],
    ['a world name broken', (s) => s.tr.delete(word(s, 34, 'Harrow') + 2, word(s, 34, 'Harrow') + 3)],
    ['a misspelling corrected', (s) => s.tr.insertText('the', word(s, 35, 'teh'), word(s, 35, 'teh') + 3)],
    ['a paragraph split', (s) => s.tr.split(word(s, 36, 'road'))],
    ['two paragraphs joined', (s) => s.tr.join(at(s, 38) - 1)],
    ['words cut across three paragraphs', (s) => s.tr.delete(word(s, 24, 'road'), word(s, 26, 'rain'))],
    ['a key at the stretch\'s first paragraph', (s) => s.tr.insertText('q', at(s, 20, 1))],
    ['words put in before the stretch', (s) => s.tr.insertText('Far before. ', at(s, 2, 0))],
    ['words cut after the stretch', (s) => s.tr.delete(at(s, 50, 0), at(s, 52, 3))],
    ['a paragraph pasted in view', (s) => s.tr.insert(at(s, 28) - 1, schema.nodes.paragraph.create({ pid: pid(99) }, schema.text('Kael and teh Harrow.')))],
    ['a spelling pass', (s) => s.tr.setMeta(spellingKey, spellingOf(s.doc))],
    ['the world names drawn again', (s) => {
      const st = loreLinksKey.getState(s);
      return s.tr.setMeta(loreLinksKey, { on: true, links: st.links, names: st.names, dismissed: st.dismissed });
    }],
    ['a key after the names were drawn again', (s) => s.tr.insertText('w', at(s, 31, 2))],
    ['the view scrolled further down', (s) => s.tr.setMeta(nearViewKey, { from: at(s, 35), to: s.doc.content.size })],
    ['a key far down', (s) => s.tr.insertText('v', at(s, 45, 3))],
    ['the marks switched off', (s) => s.tr.setMeta(readMarksKey, { on: false, marks: [] })],
    ['a key with the marks off', (s) => s.tr.insertText('u', at(s, 44, 3))],
    ['the caret moved only', (s) => s.tr.setSelection(TextSelection.create(s.doc, at(s, 40, 2)))],
    // Keys far apart before the first settles: both paragraphs are settled.
    ['keys in two paragraphs before either settles', (s) => s.tr.insertText('b', word(s, 39, 'bb')), (s) => s.tr.insertText('Kael ', at(s, 46, 0))],
  ];
  for (const [what, ...steps] of edits) {
    for (const edit of steps) state = state.apply(edit(state));
    const settle = settleTr(state);
    if (settle) state = state.apply(settle);
    assert.equal(settleTr(state), null, `${what}: nothing is left to settle`);
    assert.deepEqual(drawn(state), expected(state), what);
    assert.deepEqual(drawnPlaced(state), fresh(state), `${what}, settled`);
  }
});

test('a key moves what is drawn and leaves the scan for names to the settling', () => {
  let state = opened();
  state = state.apply(state.tr.setMeta(nearViewKey, { from: at(state, 20), to: at(state, 40) }));
  const names = (s) => drawn(s).filter((d) => d.includes('lore-linked'));
  const before = names(state).length;
  // "Kae" becomes "Kael": a new name, underlined only once the change settles.
  state = state.apply(state.tr.insertText('Kae ', at(state, 30, 0)));
  state = state.apply(state.tr.insertText('l', at(state, 30, 3)));
  assert.equal(names(state).length, before, 'the key draws no new underline');
  state = state.apply(settleTr(state));
  assert.equal(names(state).length, before + 1, 'the settling does');
});

test('a chapter opens drawn around the caret, the whole of a short one', () => {
  const state = opened();
  const { from, to } = nearViewKey.getState(state);
  assert.deepEqual({ from, to }, stretchAround(state.selection.head, state.doc.content.size));
  assert.deepEqual(stretchAround(5, 400), { from: 0, to: 400 });
  assert.deepEqual(stretchAround(50_000, 100_000), { from: 50_000 - 2 * REACH, to: 50_000 + 2 * REACH });
});

test('the stretch is measured anew only when the view nears its edge or it is far too wide', () => {
  const size = 200_000;
  const view = (from, to) => ({ from, to });
  const held = { from: 43_000, to: 56_000 };
  const rows = [
    ['in the middle of it', view(48_000, 50_000), held, null],
    ['near its top', view(44_000, 46_000), held, { from: 44_000 - REACH, to: 46_000 + REACH }],
    ['past its foot', view(55_000, 57_000), held, { from: 55_000 - REACH, to: 57_000 + REACH }],
    ['a view taller than the room', view(45_000, 55_000), held, { from: 35_000, to: 65_000 }],
    ['the whole chapter held for a small view', view(48_000, 50_000), { from: 0, to: size }, { from: 48_000 - REACH, to: 50_000 + REACH }],
    ['at the chapter\'s start', view(0, 1_000), { from: 0, to: 4_000 }, null],
    ['far wider than the view needs', view(48_000, 50_000), { from: 30_000, to: 70_000 }, { from: 48_000 - REACH, to: 50_000 + REACH }],
    ['nothing held yet', view(0, 1_000), null, { from: 0, to: 1_000 + REACH }],
  ];
  for (const [what, visible, had, want] of rows) assert.deepEqual(stretchFor(visible, had, size), want, what);
});
