import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  defaultOptions,
  outline,
  capOf,
  afterCap,
  dropSize,
  runningHead,
  sanitizeFilename,
  countWords,
} from '../../core/export/manuscript.js';

test('defaultOptions fills the defaults and drops unknown keys', () => {
  assert.deepEqual(defaultOptions({ stray: 1 }), {
    pageSize: 'letter',
    margins: 'normal',
    font: 'times',
    fontSize: 12,
    lineSpacing: 2,
    sceneBreak: 'stars',
    showCover: true,
    showAuthor: true,
    headerAuthor: true,
    showWordCount: true,
    showChapterNumbers: true,
    runningHeader: true,
    firstLineIndent: true,
    bigTitle: false,
    indentFirst: false,
    dropCaps: false,
    dropCapFont: false,
    chapterLabel: 'Chapter',
    chapters: null,
  });
  assert.deepEqual(defaultOptions(null), defaultOptions({}));
  assert.deepEqual(defaultOptions('junk'), defaultOptions({}));
});

test('defaultOptions reads sizes, spacing, switches and the chapter list', () => {
  const cases = [
    [{ fontSize: 13.6 }, 'fontSize', 14],
    [{ fontSize: '13.6' }, 'fontSize', 14],
    [{ fontSize: 40 }, 'fontSize', 16],
    [{ fontSize: 3 }, 'fontSize', 9],
    [{ fontSize: 0 }, 'fontSize', 12],
    [{ fontSize: 'big' }, 'fontSize', 12],
    [{ fontSize: true }, 'fontSize', 12],
    [{ lineSpacing: 1.5 }, 'lineSpacing', 1.5],
    [{ lineSpacing: '1.5' }, 'lineSpacing', 1.5],
    [{ lineSpacing: 0 }, 'lineSpacing', 2],
    [{ lineSpacing: -1 }, 'lineSpacing', 2],
    [{ lineSpacing: 'wide' }, 'lineSpacing', 2],
    [{ lineSpacing: 9 }, 'lineSpacing', 3],
    [{ lineSpacing: 0.5 }, 'lineSpacing', 1],
    [{ showCover: 0 }, 'showCover', true],
    [{ showCover: false }, 'showCover', false],
    [{ dropCaps: 'yes' }, 'dropCaps', false],
    [{ dropCaps: true }, 'dropCaps', true],
    [{ chapterLabel: '' }, 'chapterLabel', 'Chapter'],
    [{ chapterLabel: 'Part' }, 'chapterLabel', 'Part'],
    [{ pageSize: '' }, 'pageSize', 'letter'],
    [{ chapters: 'c1,c2' }, 'chapters', null],
    [{ chapters: ['c1', 7] }, 'chapters', ['c1']],
    [{ chapters: [] }, 'chapters', []],
  ];
  for (const [given, key, want] of cases) {
    assert.deepEqual(defaultOptions(given)[key], want, JSON.stringify(given));
  }
});

test('capOf takes leading punctuation with one letter or number', () => {
  const cases = [
    ['Once upon', 'O'],
    ['\u201cHello,\u201d she said', '\u201cH'],
    ['\u2014 and then', ''],
    ['...well', '...w'],
    ['""""No', ''],
    ['e\u0301te', 'e\u0301'],
    ['1984 came', '1'],
    [' leading space', ''],
    ['', ''],
  ];
  for (const [t, want] of cases) assert.equal(capOf(t), want, t);
});

test('afterCap removes UTF-16 units across runs', () => {
  const runs = [
    { text: '\u201c', em: false, strong: false },
    { text: 'Hi there', em: true, strong: false },
  ];
  assert.deepEqual(afterCap(runs, '\u201cH'), [{ text: 'i there', em: true, strong: false }]);
  assert.deepEqual(afterCap([{ text: '\u{1D400}x', em: false, strong: false }], '\u{1D400}'), [
    { text: 'x', em: false, strong: false },
  ]);
});

test('dropSize seats the cap between the first cap line and the last baseline', () => {
  assert.equal(dropSize(3, 10, 6.6, 0.66), (2 * 10 + 6.6) / 0.66);
});

const P = (id, text, marks) => ({ id, text, parents: [], ...(marks ? { marks } : {}) });
const fixture = () => ({
  id: 'b',
  title: 'The Test',
  chapters: [
    {
      id: 'c1',
      title: 'Arrival',
      dropCap: 3,
      scenes: [
        { id: 's1', paragraphs: [P('p1', '\u201cWell,\u201d she said.'), P('p2', 'Then *more*.', [{ from: 5, to: 11, type: 'em' }])] },
        { id: 's2', paragraphs: [P('p3', '   '), P('p4', 'After the blank.'), P('p5', 'Two words')] },
      ],
    },
    { id: 'c2', title: '', dropCap: 2, scenes: [{ id: 's3', paragraphs: [P('p6', '\u2014 a dash opens it')] }] },
    { id: 'c3', title: 'Last', dropCap: 0, scenes: [{ id: 's4', paragraphs: [P('p7', 'End.')] }] },
  ],
});
const shape = (blocks) =>
  blocks.map((b) => {
    if (b.kind === 'cover') return `cover:${b.title}:${b.author}:${b.words}`;
    if (b.kind === 'chapter') return `chapter:${b.number}:${b.page ? 'page' : 'flow'}:${b.title}`;
    if (b.kind === 'break') return `break:${b.text}`;
    const text = b.runs.map((r) => r.text).join('');
    return `p:${text}:${b.opening ? 'flush' : 'indent'}${b.drop ? `:drop${b.drop.lines}=${b.drop.cap}` : ''}`;
  });

test('outline walks cover, chapters, breaks and paragraphs', () => {
  const details = { byline: 'Jo Q Smith', address: '1 Road\nTown' };
  assert.deepEqual(shape(outline(fixture(), {}, details)), [
    'cover:The Test:Jo Q Smith:16',
    'chapter:1:page:Arrival',
    'p:\u201cWell,\u201d she said.:flush',
    'p:Then *more*.:indent',
    'break:* * *',
    'p:After the blank.:indent',
    'p:Two words:indent',
    'chapter:2:page:',
    'p:\u2014 a dash opens it:flush',
    'chapter:3:page:Last',
    'p:End.:flush',
  ]);
  const blocks = outline(fixture(), {}, details);
  assert.deepEqual(blocks[0], { kind: 'cover', title: 'The Test', author: 'Jo Q Smith', words: 16, address: '1 Road\nTown', big: false });
  assert.deepEqual(blocks[3].runs, [
    { text: 'Then ', em: false, strong: false },
    { text: '*more*', em: true, strong: false },
    { text: '.', em: false, strong: false },
  ]);
});

test('outline with drop caps, no title page, a chapter list and other switches', () => {
  const options = { dropCaps: true, showCover: false, chapters: ['c3', 'c1'], sceneBreak: 'blank', indentFirst: true };
  assert.deepEqual(shape(outline(fixture(), options, {})), [
    'chapter:1:flow:Arrival',
    'p:\u201cWell,\u201d she said.:flush:drop3=\u201cW',
    'p:Then *more*.:indent',
    'break:',
    'p:After the blank.:indent',
    'p:Two words:indent',
    'chapter:2:page:Last',
    'p:End.:indent',
  ]);
  // A dash opening the chapter sinks nothing, and only a chapter's first paragraph can.
  const dashed = outline(fixture(), { dropCaps: true, chapters: ['c2'] }, {});
  assert.equal(dashed.filter((b) => b.drop).length, 0);
  assert.deepEqual(outline(fixture(), { chapters: [] }, { title: 'X' }).map((b) => b.kind), ['cover']);
  assert.equal(countWords(fixture(), { chapters: ['c3'] }), 1);
  const cover = outline(fixture(), { showAuthor: false, showWordCount: false, bigTitle: true }, { author: 'A B' })[0];
  assert.deepEqual([cover.author, cover.words, cover.big, cover.title], ['', 0, true, 'The Test']);
});

test('runningHead: surname and the title in capitals', () => {
  const book = { title: 'the quiet sea' };
  const cases = [
    [{}, { byline: 'Anne Marie Smith', title: 'the long way home' }, 'Smith / THE LONG WAY HOME'],
    [{ headerAuthor: false }, { byline: 'Anne Marie Smith' }, 'THE QUIET SEA'],
    [{}, {}, 'THE QUIET SEA'],
    [{}, { author: ' Legal Name ' }, 'Name / THE QUIET SEA'],
    [{ runningHeader: false }, { byline: 'X' }, null],
  ];
  for (const [options, details, want] of cases) assert.equal(runningHead(book, options, details), want);
  assert.equal(runningHead({}, {}, {}), 'UNTITLED');
});

test('sanitizeFilename keeps a safe, encodable stem', () => {
  const long = 'a'.repeat(79) + '\u{1F600}tail';
  const cases = [
    ['My: Book?', 'My Book'],
    ['\\/:*?"<>|', 'Untitled'],
    ['  lots \t of\n space ', 'lots of space'],
    ['bell\u0007 and del\u007f', 'bell and del'],
    ['lone \uD800 half', 'lone half'],
    [long, 'a'.repeat(79)],
    ['', 'Untitled'],
  ];
  for (const [title, want] of cases) {
    const got = sanitizeFilename(title);
    assert.equal(got, want, JSON.stringify(title));
    encodeURIComponent(got);
  }
});

test('stored options: unreadable text, the old author switch and the format', async () => {
  const { readStored, storedText } = await import('../../core/export/stored.js');
  const cases = [
    [null, 'docx', true],
    ['not json', 'docx', true],
    ['[1]', 'docx', true],
    ['{"format":"pdf","showAuthor":false}', 'pdf', true],
    ['{"format":"rtf","showAuthor":false,"headerAuthor":true}', 'docx', false],
  ];
  for (const [text, format, showAuthor] of cases) {
    const got = readStored(text);
    assert.equal(got.format, format, text);
    assert.equal(got.options.showAuthor, showAuthor, text);
  }
  const round = readStored(storedText({ fontSize: 14, showAuthor: false }, 'epub'));
  assert.deepEqual([round.format, round.options.fontSize, round.options.showAuthor], ['epub', 14, false]);
});
