// The table of marking gestures on the reading screen, run in Chromium
// (tests/browser/reading-marking.test.js) and in the real window's WebKit
// (tests/window/reading-marking.test.js): opening paragraphs sinking a drop
// cap of each depth, and rows of gestures a reader makes on them, each with
// the span it must mark. Every row strikes what it picked, so the text after
// applying is read too.

import { editFor } from '../../../core/model/proof.js';
import { dropLetter } from '../../../core/model/book.js';

// Words after the opening one, every other one set in italics, long enough
// that several lines wrap right after an italic word.
const REST =
  ' stayed by the quiet harbour long after the boats came in, and the grey water lay still under the long evening ' +
  'light while gulls wheeled over the old stones, and the nets dried on the wall, and the last of the sun went ' +
  'out over the far hills before anyone thought to light the lamps along the empty quay, where the wind came ' +
  'cold off the sea and the boats knocked softly at their moorings all through the long dark hours until dawn ' +
  'broke grey and slow over the roofs of the sleeping town below the cliffs.';

// Italic on every other word from the `first`-th (0: the opening word).
const HEBREW =
  ' נשאר ליד הנמל השקט זמן רב אחרי שהסירות נכנסו, והמים האפורים שקטו תחת אור הערב הארוך בזמן ששחפים חגו מעל ' +
  'האבנים הישנות, והרשתות התייבשו על החומה, ואחרון השמש שקע מעבר לגבעות הרחוקות לפני שמישהו חשב להדליק את ' +
  'המנורות לאורך הרציף הריק, שם הרוח באה קרה מן הים והסירות דפקו בשקט בעגינותיהן כל השעות החשוכות עד שהשחר עלה.';
const REST_RTL = HEBREW;

function alternate(text, first) {
  const marks = [];
  let n = 0;
  for (const m of text.matchAll(/[\p{L}\p{M}]+/gu)) {
    if (n >= first && (n - first) % 2 === 0) marks.push({ type: 'em', from: m.index, to: m.index + m[0].length });
    n += 1;
  }
  return marks;
}

const opening = (lead, word, depth, italicFirst, more = false) => {
  const text = lead + REST;
  return { depth, text, emphasis: alternate(text, italicFirst ? 0 : 1), word, more };
};

/**
 * The opening paragraphs: a depth (7 is none a chapter can have: drawn
 * without one), the text, its emphasis and where its opening word lies, its
 * punctuation left out as a double-click leaves it; `more` runs the rows past
 * the opening word too, `beside` only the rows on that many lines after the
 * first: beside the large letter and the one under it. Every row after the
 * first finds a mark on the opening word already.
 */
export const OPENINGS = [
  opening('Voss', [0, 4], 0, false, true),
  opening('“Voss,”', [1, 5], 2, false),
  opening('Voss', [0, 4], 3, true, true),
  opening('E\u0301lodie', [0, 7], 4, false),
  opening('‘Ölaf', [1, 5], 7, false),
  opening('12', [0, 2], 2, false),
  opening('12', [0, 2], 3, false),
  opening('12', [0, 2], 4, false),
  opening('“Voss,”', [1, 5], 3, false),
  opening('“Voss,”', [1, 5], 4, false),
  // A right-to-left opening: the paragraph runs right to left, its large
  // letter at the right and the lines beside it. Plain, so no line starts
  // right after an element.
  { depth: 3, text: `שלום${REST_RTL}`, emphasis: [], word: [0, 4], more: false, beside: 3 },
  // Right to left by its first word, then English: every line after the
  // first starts with an English word, at the line's left, and the last
  // ends in a stop drawn at its far left, beside that word. Clicks only:
  // a click there is what the engines answer at the line's other end.
  {
    depth: 3,
    text: 'שלום said the sign over the door of the inn, and the travellers went in out of the rain to sit by the fire.',
    emphasis: [],
    word: [0, 4],
    more: false,
    beside: 2,
    crossing: true,
  },
];

const wordAfter = (text, at) => {
  const m = /[\p{L}\p{M}]+/gu;
  m.lastIndex = at;
  const found = m.exec(text);
  return [found.index, found.index + found[0].length];
};

/**
 * A page script (a function body; arguments: the paragraph's id and a list of
 * [from, to] spans of its own text) answering where they are drawn, and the
 * paragraph's frame: {boxes, p: {left, top, line, depth, pageLeft}, lineStart, lineEnds}.
 * `lineStart` is the first word beginning a line below the first whose
 * space before it opens a text drawn right after an element, [from, to]
 * (one marked already is no longer drawn so); `lineEnds` the last word of
 * each line but the last, [from, to] each.
 */
export const GEOMETRY = `
  const [pid, spans] = arguments;
  const p = [...document.querySelectorAll('#reading .rd-spread > .rd-page:not(.is-copy) .rd-p')].find((n) => n.dataset.pid === pid);
  if (!p) return null;
  const texts = [];
  let count = 0;
  const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (t.parentElement.closest('.rd-words, .rd-note, .rd-point, .rd-caret')) continue;
    texts.push({ t, at: count });
    count += t.length;
  }
  const where = (o) => texts.find((x) => o < x.at + x.t.length) ?? null;
  const range = (from, to) => {
    const a = where(from), b = where(to - 1);
    const r = document.createRange();
    r.setStart(a.t, from - a.at);
    r.setEnd(b.t, to - b.at);
    return r;
  };
  const boxOf = ([from, to]) => {
    const rects = [...range(from, to).getClientRects()].filter((b) => b.width > 0);
    const b = rects[0] ?? range(from, to).getBoundingClientRect();
    // Whether the words are of a script written right to left.
    const rtl = /[\\p{Script=Hebrew}\\p{Script=Arabic}]/u.test(text.slice(from, to));
    return { left: b.left, right: b.right, top: b.top, bottom: b.bottom, x: (b.left + b.right) / 2, y: (b.top + b.bottom) / 2, rtl };
  };
  const style = getComputedStyle(p);
  const box = p.getBoundingClientRect();
  const frame = {
    left: box.left + parseFloat(style.paddingLeft), top: box.top + parseFloat(style.paddingTop),
    right: box.right - parseFloat(style.paddingRight), rtl: style.direction === 'rtl',
    line: parseFloat(style.lineHeight), depth: Number(p.dataset.drop ?? 0), em: parseFloat(style.fontSize),
    pageLeft: p.closest('.rd-page').getBoundingClientRect().left,
  };
  // How far in from the edge its lines start at a box stands: the right for
  // a paragraph that runs right to left.
  const inFrom = (b) => (frame.rtl ? frame.right - b.right : b.left - frame.left);
  const text = texts.map((x) => x.t.data).join('');
  const lineStarts = [];
  const lineEnds = [];
  let lastTop = null;
  let lastSpan = null;
  // The first words of lines two to four, and where they start from the
  // paragraph's edge (inFrom): the opening word holds the large letter,
  // the word after it shows line one.
  let lineOne = null;
  const lines = [];
  let n = 0;
  for (const m of text.matchAll(/[\\p{L}\\p{M}]+/gu)) {
    const b = boxOf([m.index, m.index + m[0].length]);
    if (n++ === 1) lineOne = b.top;
    else if (lineOne !== null && lines.length < 3 && b.top > (lines.at(-1)?.top ?? lineOne) + frame.line / 2) {
      lines.push({ span: [m.index, m.index + m[0].length], left: inFrom(b), top: b.top });
    }
    const starts = lastTop !== null && b.top > lastTop + 1;
    if (starts) lineEnds.push(lastSpan);
    lastTop = b.top;
    lastSpan = [m.index, m.index + m[0].length];
    if (!starts || m.index === 0) continue;
    const space = where(m.index - 1);
    const opensText = space.at === m.index - 1 && text[m.index - 1] === ' ';
    const before = space.t.previousSibling ?? space.t.parentElement.previousSibling;
    if (opensText && before?.nodeType === 1 && space.t === where(m.index).t) lineStarts.push([m.index, m.index + m[0].length]);
  }
  return { boxes: spans.map(boxOf), ins: spans.map((sp) => inFrom(boxOf(sp))), p: frame, lineStart: lineStarts[0] ?? null, lineTwo: lines[0] ?? null, lines, lineEnds };`;

// Just inside the start of a letter's box, and just inside its end: its
// left and right edges, the other way round for a letter written right to
// left.
const startOf = (b) => [b.rtl ? b.right - 1 : b.left + 1, b.y];
const endOf = (b) => [b.rtl ? b.left + 1 : b.right - 1, b.y];

// A drag over the first word of a line (0: the second), from its start.
const lineDrag = (line, name) => ({
  name,
  spans: [],
  line,
  gesture: (g) => ({ how: 'drag', points: [startOf(g.boxes[0]), endOf(g.boxes[1])] }),
  expect: (g) => g.lines[line].span,
});

// The first words of the lines after the first (`lines` of them, at most
// three), beside a three-line letter and under it: a click just inside
// each one's first letter, which is the spot before it, then unless
// `clicks` alone, a drag over it (a click on the word struck would open its
// mark).
const besideRows = (lines, clicks) => [0, 1, 2].slice(0, lines).flatMap((line) => [
  {
    name: `a click before the first word of line ${line + 2}`,
    spans: [],
    line,
    gesture: (g) => ({ how: 'click', points: [startOf(g.boxes[0])] }),
    expect: (g) => [g.lines[line].span[0], g.lines[line].span[0]],
  },
  ...(clicks ? [] : [lineDrag(line, `a drag over the first word of line ${line + 2}`)]),
]);

/**
 * The rows for an opening paragraph: `more` adds the words past the opening
 * one (middle, end, a line start after emphasis, inside emphasis). Each row:
 * {name, spans it measures, gesture(geometry) → {how, points}, expect(geometry) → [from, to]},
 * a spot where from is to.
 */
export function rowsFor({ text, word, depth, beside, crossing }, { more = false } = {}) {
  if (beside) return besideRows(beside, crossing);
  const [, we] = word;
  const sunk = depth >= 2 && depth <= 4;
  const lead = sunk ? dropLetter(text) : 0;
  const next = wordAfter(text, we);
  // On the large letter, low down; with no drop cap, just left of the first letter.
  const letter = (g) => {
    const [first, end] = g.boxes;
    if (!sunk) return [first.left - 2, first.y];
    return [g.p.left + (end.left - g.p.left) * 0.3, g.p.top + g.p.line * g.p.depth * 0.75];
  };
  // In this order, no press lands where the last gesture let go: a press
  // there would count as one more click of it.
  const openingRows = [
    {
      name: 'a double-click on the large letter',
      spans: [[word[0], word[0] + 1], [we - 1, we]],
      gesture: (g) => ({ how: 'dblclick', points: [sunk ? letter(g) : [g.boxes[0].x, g.boxes[0].y]] }),
      expect: () => word,
    },
    {
      name: 'a double-click on the opening word past its letter',
      spans: [[Math.max(we - 2, lead), we]],
      gesture: (g) => ({ how: 'dblclick', points: [[g.boxes[0].x, g.boxes[0].y]] }),
      expect: () => word,
    },
    {
      name: 'a drag from the large letter to the end of the opening word',
      spans: [[0, 1], [we - 1, we]],
      gesture: (g) => ({ how: 'drag', points: [letter(g), [g.boxes[1].right - 1, g.boxes[1].y]] }),
      expect: () => [0, we],
    },
    {
      name: 'a click in the margin beside the large letter, then a Shift-click after the next word',
      spans: [[0, 1], [next[1] - 1, next[1]]],
      gesture: (g) => ({
        how: 'clickShift',
        points: [[g.p.pageLeft + 6, sunk ? g.p.top + g.p.line * g.p.depth * 0.6 : g.boxes[0].y], [g.boxes[1].right - 1, g.boxes[1].y]],
      }),
      expect: () => [0, next[1]],
    },
    {
      name: 'a drag from the end of the opening word back to the large letter',
      spans: [[0, 1], [we - 1, we]],
      gesture: (g) => ({ how: 'drag', points: [[g.boxes[1].right - 1, g.boxes[1].y], letter(g)] }),
      expect: () => [0, we],
    },
    ...(sunk ? [lineDrag(0, 'a drag over the first word of the second line, beside the large letter, from its left edge')] : []),
  ];
  if (!more) return openingRows;
  const middle = wordAfter(text, text.indexOf('quiet'));
  const last = wordAfter(text, text.lastIndexOf('cliffs'));
  const italic = wordAfter(text, text.indexOf('grey'));
  return [
    ...openingRows,
    {
      name: 'a double-click in the middle',
      spans: [middle],
      gesture: (g) => ({ how: 'dblclick', points: [[g.boxes[0].x, g.boxes[0].y]] }),
      expect: () => middle,
    },
    {
      name: 'a drag back over the last word',
      spans: [[last[1] - 1, last[1]], [last[0], last[0] + 1]],
      gesture: (g) => ({ how: 'drag', points: [[g.boxes[0].right - 1, g.boxes[0].y], [g.boxes[1].left + 1, g.boxes[1].y]] }),
      expect: () => last,
    },
    {
      name: 'a drag over the first word of a line that follows italics, from its left edge',
      spans: [],
      lineStart: true,
      gesture: (g) => ({ how: 'drag', points: [[g.boxes[0].left + 1, g.boxes[0].y], [g.boxes[1].right - 1, g.boxes[1].y]] }),
      expect: (g) => g.lineStart,
    },
    {
      name: 'a double-click inside italics',
      spans: [italic],
      gesture: (g) => ({ how: 'dblclick', points: [[g.boxes[0].x, g.boxes[0].y]] }),
      expect: () => italic,
    },
  ];
}

/**
 * Runs one row: measures through `measure(spans)` (GEOMETRY on the
 * paragraph), makes the gesture through `hand` ({dblclick, drag, clickShift}
 * at page points), and answers the span it must mark.
 */
export async function gesture(row, measure, hand) {
  let g = await measure(row.spans);
  if (row.lineStart) {
    if (!g.lineStart) throw new Error('no line starts right after italics');
    const [from, to] = g.lineStart;
    g = { ...(await measure([[from, from + 1], [to - 1, to]])), lineStart: g.lineStart };
  }
  if (row.line !== undefined) {
    const [from, to] = g.lines[row.line].span;
    g = { ...(await measure([[from, from + 1], [to - 1, to]])), lines: g.lines };
  }
  const { how, points } = row.gesture(g);
  await hand[how](...points);
  return row.expect(g);
}

/**
 * The check after every row: under a drop cap, the whole of the letter the
 * page sinks is large, whatever mark stands on it, so the words beside it
 * on the first and the second line start at one place, clear of the edge
 * (the right one in a paragraph that runs right to left). The first line's
 * are measured from the rest of the opening word.
 */
export async function assertCapWhole(assert, { text, depth, word, crossing }, measure, what) {
  // A line's first word stands at its start only when it runs the line's way.
  if (depth < 2 || depth > 4 || crossing) return;
  const lead = dropLetter(text);
  const g = await measure([[lead, Math.max(lead + 1, word[1])]]);
  const after = g.ins[0];
  assert.ok(g.lineTwo.left >= g.p.em, `${what}: the second line starts ${Math.round(g.lineTwo.left)} px in, not beside the large letter`);
  assert.ok(Math.abs(after - g.lineTwo.left) < g.p.em / 2, `${what}: the first line goes on ${Math.round(after)} px in, the second ${Math.round(g.lineTwo.left)} px`);
}

/** The paragraph's words with a strike over [from, to) carried out, as the writing would; null at a spot. */
export function struck(text, [from, to]) {
  if (from === to) return null;
  const edit = editFor(text, { kind: 'strike', from, to, quote: text.slice(from, to) });
  return edit ? text.slice(0, edit.from) + edit.insert + text.slice(edit.to) : null;
}

/** The caption the bar shows over [from, to), or at a spot. */
export function caption(text, [from, to]) {
  if (from === to) return 'At this spot.';
  const q = text.slice(from, to);
  return `“${q.length > 40 ? `${q.slice(0, 40)}…` : q}”`;
}

// ---- spaces at a selection's edge

const spanOf = (text, words) => {
  const at = text.indexOf(words);
  if (at < 0) throw new Error(`fixture: “${words}” is not in “${text}”`);
  return [at, at + words.length];
};
const middle = (b) => [b.x, b.y];
const leftOf = (b) => [b.left + 1, b.y];
const rightOf = (b) => [b.right - 1, b.y];

/** A paragraph long enough for its lines to end in words at any window width. */
export const LONG =
  'The boats went out at first light while grey gulls wheeled over the harbour and the old men sat on the wall ' +
  'to watch the sea turn from black to silver as the sun came up over the far hills behind the town and nobody ' +
  'said a word until the last boat had cleared the point and the bell on the quay rang once for the tide that was ' +
  'turning under the long green weed of the lower steps where the children fished for crabs all summer.';

/** A drag over the last word of a line, from its first letter to its last: replaced by its capitals. */
export function lineEndRow(text, [from, to]) {
  const word = text.slice(from, to);
  return {
    name: `a drag over “${word}” at a line's end`,
    text,
    spans: [[from, from + 1], [to - 1, to]],
    gesture: (g) => ({ how: 'drag', points: [leftOf(g.boxes[0]), rightOf(g.boxes[1])] }),
    expect: () => [from, to],
    kind: 'replace',
    words: word.toUpperCase(),
    applied: text.slice(0, from) + word.toUpperCase() + text.slice(to),
  };
}

// A row over the paragraph `text`: `picks` are the words whose letters the
// gesture is made on, `marks` the words the mark must cover, or `spot` the
// words the spot it marks stands before.
function spacedRow(name, text, { picks, gesture, marks, spot, kind, words = '', applied }) {
  const spans = picks.map(([w, end]) => {
    const [from, to] = spanOf(text, w);
    return end === 'last' ? [to - 1, to] : end === 'first' ? [from, from + 1] : [from, to];
  });
  const expect = spot ? () => [spanOf(text, spot)[0], spanOf(text, spot)[0]] : () => spanOf(text, marks);
  return { name, text, spans, gesture: (g) => gesture(g.boxes), expect, kind, words, applied };
}

/**
 * Selections that meet a space: a double-click on a word written right to
 * left after another, and drags that carry the space beside the words
 * along, before, after or on both sides, at a paragraph's start and end;
 * and a spot in words written without any. Each paragraph holds one mark;
 * `applied` is it after Apply.
 */
export const SPACED = [
  spacedRow('a double-click on a right-to-left word after another', 'He wrote שלום עולם on the slate.', {
    picks: [['עולם']], gesture: ([w]) => ({ how: 'dblclick', points: [middle(w)] }), marks: 'עולם',
    kind: 'replace', words: 'world', applied: 'He wrote שלום world on the slate.',
  }),
  spacedRow('a double-click on a right-to-left word after a left-to-right one', 'She wrote שלום עולם on the sand.', {
    picks: [['שלום']], gesture: ([w]) => ({ how: 'dblclick', points: [middle(w)] }), marks: 'שלום',
    kind: 'strike', applied: 'She wrote עולם on the sand.',
  }),
  spacedRow('a double-click on a joined right-to-left word after another', 'She read كتاب جديد aloud.', {
    picks: [['جديد']], gesture: ([w]) => ({ how: 'dblclick', points: [middle(w)] }), marks: 'جديد',
    kind: 'replace', words: 'new', applied: 'She read كتاب new aloud.',
  }),
  spacedRow('a drag from a word to the start of the next', 'He wiped the nib with ink on his cuff.', {
    picks: [['ink', 'first'], ['on', 'first']], gesture: ([a, b]) => ({ how: 'drag', points: [leftOf(a), leftOf(b)] }), marks: 'ink',
    kind: 'strike', applied: 'He wiped the nib with on his cuff.',
  }),
  spacedRow('a drag from the end of a word over the next', 'She typed on cream paper all night.', {
    picks: [['on', 'last'], ['cream', 'last']], gesture: ([a, b]) => ({ how: 'drag', points: [rightOf(a), rightOf(b)] }), marks: 'cream',
    kind: 'strike', applied: 'She typed on paper all night.',
  }),
  spacedRow('a drag back from the start of a word to the end of the one before the next', 'He dipped the pen in ink and wrote.', {
    picks: [['and', 'first'], ['in', 'last']], gesture: ([a, b]) => ({ how: 'drag', points: [leftOf(a), rightOf(b)] }), marks: 'ink',
    kind: 'strike', applied: 'He dipped the pen in and wrote.',
  }),
  spacedRow('a drag over a paragraph\'s first word to the start of the next', 'Gulls cried over the quay.', {
    picks: [['Gulls', 'first'], ['cried', 'first']], gesture: ([a, b]) => ({ how: 'drag', points: [leftOf(a), leftOf(b)] }), marks: 'Gulls',
    kind: 'strike', applied: 'cried over the quay.',
  }),
  spacedRow('a drag from the end of a word over the last before the stop', 'The chalk broke on the slate.', {
    picks: [['the', 'last'], ['slate', 'last']], gesture: ([a, b]) => ({ how: 'drag', points: [rightOf(a), rightOf(b)] }), marks: 'slate',
    kind: 'replace', words: 'board', applied: 'The chalk broke on the board.',
  }),  // Japanese is written without spaces: the inserted words join the letters either side.
  spacedRow('a click before a letter of words written without spaces', '町はまだ眠っていた。', {
    picks: [['眠']], gesture: ([b]) => ({ how: 'click', points: [leftOf(b)] }), spot: '眠',
    kind: 'insert', words: 'ぐっすり', applied: '町はまだぐっすり眠っていた。',
  }),
];
