// The reading marks against the prose, worked out from an editor state with
// no page; and the Marks panel's book order and context cut.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState } from 'prosemirror-state';
import { schema } from '../../core/editor/schema.js';
import { toDoc } from '../../core/editor/doc.js';
import { readMarksPlugin, readMarksKey, markDecorations, marksShowing } from '../../core/editor/readmarks.js';
import { AROUND, contextOf, inBookOrder } from '../../shell/marks/marks-panel.js';
import { book, chapter, scene, paragraph } from '../../core/model/book.js';
import { contextOf as sidesOf } from '../../core/model/proof.js';

const P = '11111111-1111-4111-8111-111111111111';
const Q = '22222222-2222-4222-8222-222222222222';
const TEXT = 'The quick brown fox jumps over the lazy dog.';
const ch = chapter('c1', 'One', [scene('s1', [paragraph(P, TEXT), paragraph(Q, 'Second one.')])]);

// A mark on `words` of the first paragraph.
function on(words, extra = {}) {
  const from = TEXT.indexOf(words);
  return {
    id: extra.id ?? words,
    paragraphId: P,
    kind: 'strike',
    from,
    to: from + words.length,
    quote: words,
    before: TEXT.slice(Math.max(0, from - 24), from),
    after: TEXT.slice(from + words.length, from + words.length + 24),
    text: '',
    by: '',
    ...extra,
  };
}

function drawn(marks, on_ = true) {
  const doc = toDoc(ch);
  return markDecorations(doc, { on: on_, marks })
    .find()
    .map((d) => ({ from: d.from, to: d.to, key: d.spec.key ?? null, cls: d.type.attrs?.class ?? null }));
}

test('one sign per marked paragraph, counting every mark, drawn where the words are', () => {
  const lost = on('quick', { id: 'gone', quote: 'slow', before: 'nothing like', after: 'it here at all' });
  const all = drawn([on('quick'), on('brown', { kind: 'squiggle' }), lost]);
  const signs = all.filter((d) => d.key?.startsWith('mark-'));
  assert.deepEqual(signs.map((d) => d.key), [`mark-${P}-3`]);
  assert.equal(all.filter((d) => d.cls === 'has-mark').length, 1);
  const inline = all.filter((d) => d.cls?.startsWith('proof-mark'));
  // The lost mark counts on the sign and draws nothing over the words; an
  // unknown kind draws as a note.
  assert.deepEqual(inline.map((d) => [d.cls, d.to - d.from]), [
    ['proof-mark is-strike', 5],
    ['proof-mark is-note', 5],
  ]);
});

test('a replace with words adds its words after the range; an insert is a widget at its point', () => {
  const swap = on('lazy', { id: 'r', kind: 'replace', text: 'sleepy' });
  const fox = TEXT.indexOf('fox');
  const add = { ...on('fox', { id: 'i', kind: 'insert', text: 'red ' }), to: fox, quote: '', ...sidesOf(TEXT, fox, fox) };
  const all = drawn([swap, add]);
  const start = 2 + 'One'.length + 1; // the title node, then the paragraph's text
  const keyed = Object.fromEntries(all.filter((d) => d.key).map((d) => [d.key, d.from]));
  assert.equal(keyed['swap-r'], start + TEXT.indexOf('lazy') + 4);
  assert.equal(keyed['add-i'], start + TEXT.indexOf('fox'));
  assert.equal(keyed['proof-r'], start + TEXT.indexOf('lazy'));
  assert.equal(keyed['proof-i'], undefined);
});

test('nothing is drawn switched off, nor for a paragraph not on the page', () => {
  assert.deepEqual(drawn([on('quick')], false), []);
  assert.deepEqual(drawn([{ ...on('quick'), paragraphId: '33333333-3333-4333-8333-333333333333' }]), []);
  assert.deepEqual(drawn([]), []);
});

test('the plug-in state is replaced whole by a transaction carrying the key, and the document never changes', () => {
  const state = EditorState.create({ schema, doc: toDoc(ch), plugins: [readMarksPlugin({})] });
  assert.match(readMarksKey.key, /^quirel-read-marks/);
  assert.equal(marksShowing(state), false);
  const shown = state.apply(state.tr.setMeta(readMarksKey, { on: true, marks: [on('quick')] }));
  assert.equal(marksShowing(shown), true);
  assert.ok(shown.doc.eq(state.doc));
  const typed = shown.apply(shown.tr.insertText('x', 3));
  const held = (s) => ({ on: readMarksKey.getState(s).on, marks: readMarksKey.getState(s).marks });
  assert.deepEqual(held(typed), held(shown));
  const hidden = typed.apply(typed.tr.setMeta(readMarksKey, { on: false, marks: [] }));
  assert.equal(marksShowing(hidden), false);
});

// The drawn marks, in an order that does not depend on how they were drawn.
const look = (set) =>
  set
    .find()
    .map((d) => [d.from, d.to, d.spec.key ?? null, d.type.attrs?.class ?? null].join(' '))
    .sort();

// A mark on the second paragraph's "one".
const second = { ...on('one', { id: 'q1' }), paragraphId: Q, from: 7, to: 10, quote: 'one', before: 'Second ', after: '.' };

test('after each change the drawn marks are those worked out afresh over the whole page', () => {
  const plugin = readMarksPlugin({});
  const held = { on: true, marks: [on('quick'), on('lazy dog', { id: 'z' }), second] };
  let state = EditorState.create({ schema, doc: toDoc(ch), plugins: [plugin] });
  state = state.apply(state.tr.setMeta(readMarksKey, held));
  // Positions in the first paragraph, which follows the chapter's name.
  const at = (s, offset) => s.doc.child(0).nodeSize + 1 + offset;
  const word = (s, w) => at(s, s.doc.child(1).textContent.indexOf(w));
  const edits = [
    ['a key before a mark', (s) => s.tr.insertText('x', at(s, 1))],
    ['the same key again', (s) => s.tr.insertText('x', at(s, 1))],
    ['a key inside a mark', (s) => s.tr.insertText('y', word(s, 'quick') + 2)],
    ['a key right after a mark', (s) => s.tr.insertText('z', word(s, 'quick') + 'quyick'.length)],
    ['a key right before a mark', (s) => s.tr.insertText('z', word(s, 'lazy'))],
    ['a key at the start of a marked paragraph', (s) => s.tr.insertText('A', at(s, 0))],
    ['a key after every mark of the paragraph', (s) => s.tr.insertText('!', at(s, s.doc.child(1).content.size))],
    ['a key in a paragraph with no mark', (s) => s.tr.insertText('w', s.doc.content.size - 3)],
    ['words of the second paragraph gone', (s) => s.tr.delete(s.doc.content.size - 6, s.doc.content.size - 2)],
    ['the first paragraph split', (s) => s.tr.split(word(s, 'brown'))],
    ['the split joined again', (s) => s.tr.join(s.doc.child(0).nodeSize + s.doc.child(1).nodeSize)],
    ['a letter before a marked word that begins with it', (s) => s.tr.insertText('l', word(s, 'lazy'))],
    ['a paragraph with nothing marked added at the end', (s) => s.tr.insert(s.doc.content.size, schema.nodes.paragraph.create(null, schema.text('New.')))],
  ];
  for (const [what, edit] of edits) {
    state = state.apply(edit(state));
    const shown = plugin.spec.allDecorations.call(plugin, state);
    // Over the marks as the plug-in holds them now: carried with their words.
    assert.deepEqual(look(shown), look(markDecorations(state.doc, readMarksKey.getState(state))), what);
  }
});

test('a letter typed on at a marked word\'s edge leaves the mark off the word it makes; a space and a word typed there do not', () => {
  // [the gesture at the marked "the" (its start and end in the page), the
  // marked words drawn after it or null]
  const rows = [
    ['"the" made "then"', (tr, from, to) => tr.insertText('n', to), null],
    ['"the" made "othe"', (tr, from) => tr.insertText('o', from), null],
    ['a space typed after it', (tr, from, to) => tr.insertText(' ', to), 'the'],
    ['a word typed right before it, key by key', [...'old '].map((key, i) => (tr, from) => tr.insertText(key, from + i)), 'the'],
    // More keys than the marks held are let lag behind the words unread.
    ['a sentence typed right before it, key by key', [...'And so it went on, all through the night. '].map((key, i) => (tr, from) => tr.insertText(key, from + i)), 'the'],
  ];
  for (const [name, gesture, want] of rows) {
    const plugin = readMarksPlugin({});
    let state = EditorState.create({ schema, doc: toDoc(ch), plugins: [plugin] });
    state = state.apply(state.tr.setMeta(readMarksKey, { on: true, marks: [on('the')] }));
    const from = state.doc.child(0).nodeSize + 1 + TEXT.indexOf('the');
    for (const key of [gesture].flat()) state = state.apply(key(state.tr, from, from + 3));
    const marked = plugin.spec.allDecorations.call(plugin, state).find().filter((d) => /proof-mark/.test(d.type.attrs?.class ?? ''));
    assert.deepEqual(marked.map((d) => state.doc.textBetween(d.from, d.to)), want ? [want] : [], name);
  }
});

test('marks handed in again after a change are anchored again only on the paragraphs whose marks differ', () => {
  const plugin = readMarksPlugin({});
  const copies = (marks) => marks.map((m) => ({ ...m }));
  let marks = [on('quick'), on('lazy dog', { id: 'z' }), second];
  let state = EditorState.create({ schema, doc: toDoc(ch), plugins: [plugin] });
  const drawnNow = () => plugin.spec.allDecorations.call(plugin, state);
  state = state.apply(state.tr.setMeta(readMarksKey, { on: true, marks }));
  const onFirst = (set) => {
    const to = state.doc.child(0).nodeSize + state.doc.child(1).nodeSize;
    return set.find(0, to).filter((d) => d.to <= to);
  };
  const end = (s) => s.doc.content.size;
  // Each drawer is handed every mark placed afresh: equal marks, new objects.
  const steps = [
    ['the same marks again', null, (m) => copies(m)],
    ['a paragraph added, the marks placed again', (s) => s.tr.insert(end(s), schema.nodes.paragraph.create(null, schema.text('New.'))), (m) => copies(m)],
    ['a note changed on the second paragraph', null, (m) => copies(m).map((x) => (x.id === 'q1' ? { ...x, note: 'Why?' } : x))],
    ['the second paragraph\'s mark taken off while it is typed in', (s) => s.tr.insertText('x', end(s) - 3), (m) => copies(m).filter((x) => x.id !== 'q1')],
  ];
  let kept = onFirst(drawnNow());
  for (const [what, edit, next] of steps) {
    marks = next(marks);
    const tr = edit ? edit(state) : state.tr;
    state = state.apply(tr.setMeta(readMarksKey, { on: true, marks }));
    const shown = drawnNow();
    assert.deepEqual(look(shown), look(markDecorations(state.doc, { on: true, marks })), what);
    // The first paragraph's marks did not change: nothing of it is drawn anew.
    const first = onFirst(shown);
    assert.equal(first.length, kept.length, what);
    const had = new Set(kept.map((d) => d.type));
    assert.ok(first.every((d) => had.has(d.type)), what);
    kept = first;
  }
  // A mark of the first paragraph changes: its paragraph is drawn anew.
  marks = copies(marks).map((x) => (x.id === 'z' ? { ...x, kind: 'caps' } : x));
  state = state.apply(state.tr.setMeta(readMarksKey, { on: true, marks }));
  assert.deepEqual(look(drawnNow()), look(markDecorations(state.doc, { on: true, marks })));
  assert.ok(onFirst(drawnNow()).some((d) => d.spec.key === 'proof-z' && d.type.attrs.class === 'proof-mark is-caps'));
});

test('the panel lists marks in book order, unplaced last, one paragraph in the order made', () => {
  const bk = book('b', 'T', [
    chapter('c1', 'One', [scene('s1', [paragraph('p1', 'a'), paragraph('p2', 'b')])]),
    chapter('c3', 'Three', [scene('s3', [paragraph('p3', 'c')])]),
  ]);
  const marks = [
    { id: 'm1', paragraphId: 'p3' },
    { id: 'm2', paragraphId: 'gone' },
    { id: 'm3', paragraphId: 'p2' },
    { id: 'm4', paragraphId: 'p1' },
    { id: 'm5', paragraphId: 'p2' },
  ];
  const order = inBookOrder(bk, marks);
  assert.deepEqual(order.map((r) => r.mark.id), ['m4', 'm3', 'm5', 'm1', 'm2']);
  assert.equal(order.at(-1).place, null);
  assert.equal(order[0].place.chapter.id, 'c1');
});

test('a row’s context: about AROUND characters either side, cut at spaces; a whole mark shows the opening', () => {
  assert.equal(AROUND, 34);
  const long = `${'word '.repeat(20)}the ${'more '.repeat(20)}`.trim();
  const from = long.indexOf('the');
  const cut = contextOf({ kind: 'strike', from, to: from + 3, quote: 'the', before: '', after: '' }, long);
  assert.equal(cut.lead, '… ');
  assert.equal(cut.trail, ' …');
  assert.equal(cut.marked, 'the');
  assert.ok(cut.before.startsWith('word') && cut.before.length <= AROUND, cut.before);
  assert.ok(cut.after.endsWith('more') && cut.after.length <= AROUND, cut.after);
  const near = contextOf({ kind: 'strike', from: 0, to: 3, quote: 'The', before: '', after: '' }, 'The end.');
  assert.deepEqual(near, { lead: '', before: '', marked: 'The', after: ' end.', trail: '' });
  const opening = contextOf({ kind: 'note', from: null, to: null }, `  ${'a  b '.repeat(40)}`);
  assert.equal(opening.whole.length, 90);
  assert.ok(opening.whole.endsWith('…') && !opening.whole.includes('  '));
  assert.deepEqual(contextOf({ kind: 'note' }, 'Short\n\nnote.'), { whole: 'Short note.' });
});

test('a mark over the opening paragraph\'s first letter sets that letter apart for the drop cap; other marks and paragraphs do not', () => {
  const second = { ...on('one', { id: 'q1' }), paragraphId: Q, from: 0, to: 6, quote: 'Second', before: '', after: ' one.' };
  const all = drawn([on('The quick'), on('quick', { id: 'k' }), second]);
  const start = 2 + 'One'.length + 1;
  assert.deepEqual(
    all.filter((d) => d.cls === 'proof-mark-lead').map((d) => [d.from - start, d.to - start]),
    [[0, 1]],
  );
});
