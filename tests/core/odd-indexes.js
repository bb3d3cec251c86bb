// Indexes no version of the program writes, as a hand-edited or damaged log
// may hold them, with where each puts the last of three paragraphs moved
// within their scene: the page's reading of a value as a number (text as a
// numeral, spaces of every kind trimmed, 0x, 0o and 0b integers unsigned;
// a list as its one item), NaN reading as the first place. Both replays
// must agree on every row.
const FIRST = ['c', 'a', 'b'];
const MIDDLE = ['a', 'c', 'b'];
const LAST = ['a', 'b', 'c'];

export const ODD_INDEXES = [
  ['inf', FIRST],
  ['INFINITY', FIRST],
  ['nan', FIRST],
  ['Infinity', LAST],
  ['+Infinity', LAST],
  ['-Infinity', FIRST],
  ['0b1', MIDDLE],
  ['0B1', MIDDLE],
  ['0b2', FIRST],
  ['0o7', LAST],
  ['0O1', MIDDLE],
  ['0o8', FIRST],
  ['0x1', MIDDLE],
  ['0X1', MIDDLE],
  ['-0x1', FIRST],
  ['+0x1', FIRST],
  ['0x', FIRST],
  ['0x1p1', FIRST],
  ['0x1.8', FIRST],
  ['00001', MIDDLE],
  ['+1', MIDDLE],
  ['-1', FIRST],
  ['1.', MIDDLE],
  ['.5', FIRST],
  ['1.5', MIDDLE],
  ['0.99999999999999999', MIDDLE],
  ['1e0', MIDDLE],
  ['1E+0', MIDDLE],
  ['10e-1', MIDDLE],
  ['1e999', LAST],
  ['-1e999', FIRST],
  ['1e-999', FIRST],
  ['1' + '0'.repeat(400) + 'e-400', MIDDLE],
  ['1e', FIRST],
  ['e1', FIRST],
  ['.', FIRST],
  ['1_0', FIRST],
  ['1,5', FIRST],
  ['1 1', FIRST],
  ['', FIRST],
  [' \t\n', FIRST],
  ['  1  ', MIDDLE],
  ['\u00a01\u2003', MIDDLE],
  ['\ufeff1\u3000', MIDDLE],
  ['\u20281\u2029', MIDDLE],
  ['\u200b1', FIRST],
  ['\u00851', FIRST],
  ['`1', FIRST],
  ['\u0661', FIRST],
  ['１', FIRST],
  [true, MIDDLE],
  [false, FIRST],
  [1.5, MIDDLE],
  [-3, FIRST],
  [null, LAST],
  [[], FIRST],
  [[1], MIDDLE],
  [['0x1'], MIDDLE],
  [[[' 1 ']], MIDDLE],
  [[null], FIRST],
  [[true], FIRST],
  [[1, 2], FIRST],
  [{}, FIRST],
  [{ valueOf: 1 }, FIRST],
];

/** The entries of one row: a scene of a, b, c under their own chapter and scene ids, and c moved by `index`. */
export function oddIndexLog(index, { row = 0, seq = 0 } = {}) {
  const chapterId = `c${row}`;
  const sceneId = `s${row}`;
  const id = (n) => `${n}${row}`;
  const entries = [
    { kind: 'chapter.created', id: chapterId, title: '', index: row },
    { kind: 'scene.created', id: sceneId, chapterId, index: 0 },
    ...['a', 'b', 'c'].map((n, i) => ({ kind: 'paragraph.created', id: id(n), sceneId, index: i, after: i ? id('ab'[i - 1]) : null, text: n, parents: [] })),
    { kind: 'paragraph.moved', id: id('c'), sceneId, index },
  ];
  return entries.map((e, i) => ({ seq: seq + i + 1, at: '2024-01-01T00:00:00.000Z', ...e }));
}
