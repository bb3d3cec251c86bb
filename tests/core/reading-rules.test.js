// The reading screen's page-free rules: the walk into blocks, the wheel's
// bank, a turning leaf's pose, the remembered place, a paragraph cut for its
// marks, which way a letter is drawn, and the find box's words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  blocks,
  wheelBank,
  leafPose,
  placeOf,
  blockOfPlace,
  stretchesOf,
  pageQuery,
  findHits,
  findHead,
  excerpt,
  drawnRightToLeft,
  NOTCH,
  GATE,
} from '../../shell/reading/reading-rules.js';
import { book, chapter, scene, paragraph, dropLetter } from '../../core/model/book.js';

const sea = () =>
  book('b', 'Sea', [
    chapter('c1', 'One', [scene('s1', [paragraph('p0', '  '), paragraph('p1', 'Waves.'), paragraph('p2', 'More.')]), scene('s2', [paragraph('p3', 'Later.')])], {
      dropCap: 3,
    }),
    chapter('c2', '', []),
    chapter('c3', 'Three', [scene('s3', [paragraph('p4', '')]), scene('s4', [paragraph('p5', 'End.')])]),
  ]);

test('blocks: headings, breaks between scenes only, blank paragraphs left out, the drop on the first words', () => {
  const walk = blocks(sea()).map((b) => [b.n, b.kind, b.paragraph?.id ?? b.title ?? '', b.drop ?? null]);
  assert.deepEqual(walk, [
    [0, 'chapter', 'One', null],
    [1, 'paragraph', 'p1', 3],
    [2, 'paragraph', 'p2', 0],
    [3, 'break', '', null],
    [4, 'paragraph', 'p3', 0],
    [5, 'chapter', '', null],
    [6, 'chapter', 'Three', null],
    [7, 'break', '', null],
    [8, 'paragraph', 'p5', 0],
  ]);
  assert.deepEqual(blocks(book('b', 'Empty', [])), []);
});

test('the wheel: one notch turns once, a fling turns once per gate, a change of direction starts again', () => {
  let t = 1000;
  const bank = wheelBank(() => t);
  assert.equal(bank.feed(120), 1, 'a mouse notch');
  t += 10;
  const fling = [];
  for (let i = 0; i < 20; i++) {
    fling.push(bank.feed(30));
    t += 10;
  }
  // 200 ms of 30 px steps: the bank fills in three steps, then waits for the gate.
  assert.equal(fling.filter((x) => x === 1).length, 3);
  assert.ok(Math.abs(bank.held()) <= NOTCH);
  t += GATE;
  assert.equal(bank.feed(-60), 0, 'the other way starts a new bank');
  assert.equal(bank.held(), -60);
  assert.equal(bank.feed(-60), -1);
});

test('a leaf: strips lift from the outer edge, turn by three decimals, shade at their ends', () => {
  assert.deepEqual(
    leafPose(0, 4).map((s) => s.angle),
    [0, 0, 0, 0],
  );
  const flat = leafPose(1, 4);
  assert.deepEqual(
    flat.map((s) => s.angle),
    [-180, 0, 0, 0],
  );
  assert.ok(flat.every((s) => Math.abs(s.inner) < 1e-9 && Math.abs(s.outer) < 1e-9));
  // Halfway, worked by hand: the strips stand at 39.573°, 72.136°, 107.864°
  // and 140.427° in all, so each turns by the difference from the one inside it.
  const mid = leafPose(0.5, 4, false);
  assert.deepEqual(
    mid.map((s) => s.angle),
    [39.573, 32.563, 35.728, 32.563],
  );
  // One strip leads at once: it stands edge-on where p × 1.32 is one half.
  const edgeOn = leafPose(0.5 / 1.32, 1)[0];
  assert.equal(edgeOn.angle, -90);
  assert.ok(Math.abs(edgeOn.inner - 0.26) < 1e-9 && Math.abs(edgeOn.outer - 0.26) < 1e-9);
});

test('the remembered place: written as chapter and count, read back within the chapter or from the start', () => {
  const list = blocks(sea());
  assert.deepEqual(placeOf(list, list[4]), { chapter: 'c1', n: 4 });
  assert.equal(placeOf(list, { n: 0 }), null);
  const cases = [
    [{ chapter: 'c1', n: 4 }, 4],
    [{ chapter: 'c1', n: 40 }, 4, 'a chapter cut down lands on its last block'],
    [{ chapter: 'c3', n: -2 }, 6],
    [{ chapter: 'c3', n: 'two' }, 6],
    [{ chapter: 'gone', n: 1 }, 0, 'a deleted chapter opens at the start'],
    [null, 0],
    ['c1', 0],
  ];
  for (const [place, n, why] of cases) assert.equal(blockOfPlace(list, place), n, why ?? JSON.stringify(place));
});

test('a paragraph cut for its marks: emphasis, ranges and points cut it; whole and lost marks draw nothing over it', () => {
  const text = 'Teh cat sat.';
  const marks = [
    { id: 'r', kind: 'replace', from: 0, to: 3, quote: 'Teh', text: 'The' },
    { id: 's', kind: 'strike', from: 2, to: 7, quote: 'h cat' },
    { id: 'i', kind: 'insert', from: 8, to: 8, quote: '', before: 'Teh cat ', after: 'sat.', text: 'quietly' },
    { id: 'w', kind: 'note', from: null, to: null, note: 'All of it.' },
    { id: 'l', kind: 'caps', from: 0, to: 3, quote: 'Dog' },
    { id: 'k', kind: 'weird', from: 8, to: 11, quote: 'sat' },
  ];
  const cut = stretchesOf(text, [{ type: 'em', from: 4, to: 11 }], marks).map((p) =>
    p.point ? `^${p.point.id}` : `${p.text}${p.em ? '/em' : ''}[${p.ranges.map((m) => m.id).join('')}]`,
  );
  assert.deepEqual(cut, ['Te[r]', 'h[rs]', ' [s]', 'cat/em[s]', ' /em[]', '^i', 'sat/em[k]', '.[]']);
  assert.equal(cut.map((c) => c.replace(/^\^.*|\/em|\[.*\]$/g, '')).join(''), text, 'the stretches are the text');
  assert.deepEqual(
    stretchesOf('End', [], [{ id: 'p', kind: 'para', from: 3, to: 3, quote: '', before: 'End', after: '' }]).map((p) => p.point?.id ?? p.text),
    ['End', 'p'],
  );
});

test('a paragraph under a drop cap has the letter the page sinks cut off on its own, whatever marks and emphasis cross it', () => {
  const letters = [
    ['The rain', 1],
    ['“Mara,” she said', 2],
    ['(A) list', 3],
    ['\u00e9\u0301t\u00e9', 2],
    ['𝒜 ghost', 2],
    ['— so', 1],
    ['', 0],
    ['👋🏽 she said', 4],
    ['🇫🇷 flags', 4],
    ['👩‍👧 went', 5],
    ['क्षिति', 4],
    ['E\u0301té', 2],
    ['12 boats', 1],
  ];
  for (const [text, n] of letters) assert.equal(dropLetter(text), n, JSON.stringify(text));
  const marks = [{ id: 's', kind: 'strike', from: 0, to: 3, quote: 'The' }];
  const cut = (drop) =>
    stretchesOf('The rain', [{ type: 'em', from: 0, to: 2 }], marks, { drop }).map((p) => `${p.text}${p.em ? '/em' : ''}${p.drop ? '/drop' : ''}[${p.ranges.map((m) => m.id).join('')}]`);
  assert.deepEqual(cut(true), ['T/em/drop[s]', 'h/em[s]', 'e[s]', ' rain[]']);
  assert.deepEqual(cut(false), ['Th/em[s]', 'e[s]', ' rain[]']);
  // Nothing cuts inside the letter the page sinks: a mark, emphasis or a
  // point starting after its opening quote would leave the quote sunk alone.
  const quoted = '“Voss,” she said';
  const onWord = [
    { id: 'w', kind: 'strike', from: 1, to: 5, quote: 'Voss' },
    { id: 'a', kind: 'insert', from: 0, to: 0, quote: '', text: 'So ' },
    { id: 'b', kind: 'insert', from: 1, to: 1, quote: '', text: 'Ms ' },
  ];
  const drawn = stretchesOf(quoted, [{ type: 'em', from: 1, to: 5 }], onWord, { drop: true }).map(
    (p) => p.point?.id ?? `${p.text}${p.em ? '/em' : ''}${p.drop ? '/drop' : ''}[${p.ranges.map((m) => m.id).join('')}]`,
  );
  assert.deepEqual(drawn, ['“V/em/drop[w]', 'a', 'b', 'oss/em[w]', ',” she said[]']);
});

test('which way a letter is drawn: by its script, figures left to right, a space or a stop as the letters either side when they agree, else as the paragraph', () => {
  const mixed = 'שלום said the inn. שלום 12, עולם';
  const cases = [
    // [text, at, paragraph right to left, drawn right to left]
    [mixed, 0, true, true],
    [mixed, 5, true, false],
    [mixed, 4, true, true], // between Hebrew and English: the paragraph's way
    [mixed, 4, false, false],
    [mixed, 9, true, false], // between two English words
    [mixed, 17, true, true], // a stop between English and Hebrew: the paragraph's way
    [mixed, 24, true, false], // a figure
    [mixed, 26, false, true], // between Hebrew words, past the figures
    ['by the fire.', 11, true, true], // the paragraph's last stop, after English
    ['by the fire.', 11, false, false],
  ];
  for (const [text, at, rtl, want] of cases) assert.equal(drawnRightToLeft(text, at, rtl), want, `${JSON.stringify(text)} at ${at} (${text[at]})`);
});

test('the find box: digits name a page, words are found plainly once a paragraph, the head counts, the excerpt is cut at words', () => {
  const cases = [
    ['0012', 12],
    [' 7 ', 7],
    ['12a', null],
    ['-3', null],
    ['', null],
  ];
  for (const [q, n] of cases) assert.equal(pageQuery(q), n, q);

  const list = blocks(
    book('b', 'B', [
      chapter('c', 'C', [scene('s', [paragraph('a', 'The Sea, the sea.'), paragraph('b', 'No water.'), paragraph('c', 'A sea (of) trouble.')])]),
    ]),
  );
  const found = findHits(list, 'SEA');
  assert.equal(found.total, 2);
  assert.deepEqual(found.hits.map((h) => [h.block.paragraph.id, h.at, h.length]), [['a', 4, 3], ['c', 2, 3]]);
  assert.deepEqual(findHits(list, '(of)').hits.map((h) => h.block.paragraph.id), ['c'], 'never a pattern');
  assert.equal(findHits(list, 'sea', 1).hits.length, 1);
  // Lower-casing that changes a length still lights the words found.
  const [odd] = findHits(blocks(book('b', 'B', [chapter('c', 'C', [scene('s', [paragraph('x', 'İİ sea')])])])), 'sea').hits;
  assert.equal('İİ sea'.slice(odd.at, odd.at + odd.length), 'sea');

  assert.deepEqual([0, 1, 2, 200, 300].map((n) => findHead(n)), [
    'Nothing found',
    '1 paragraph',
    '2 paragraphs',
    '200 paragraphs',
    '300 paragraphs. First 200 shown.',
  ]);

  const long = `${'word '.repeat(20)}HIT${' more'.repeat(30)}`;
  const cut = excerpt(long, 100, 3);
  assert.equal(cut.hit, 'HIT');
  assert.ok(cut.before.startsWith('…word ') && cut.before.length <= 35, cut.before);
  assert.ok(cut.after.endsWith(' more…') && cut.after.length <= 65, cut.after);
  assert.deepEqual(excerpt('A sea.', 2, 3), { before: 'A ', hit: 'sea', after: '.' });
});
