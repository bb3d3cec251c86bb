// One sheet of the export studio's preview, drawn from the PDF writer's own
// layout: every line stands where the PDF prints it, so the preview breaks
// paragraphs and pages exactly as the file does and cannot lose the foot of a
// long paragraph.

import { el } from '../kit/dom.js';
import { lettersOf } from '../../core/export/glyphs.js';
import { headItem } from '../../core/export/pdf.js';
import { joinedAfterCap } from '../../core/export/manuscript.js';

const PX = 96 / 72;
// In a box one em tall the baseline of these faces sits about 0.84 em down.
const BASELINE = 0.84;
// Roman, bold, italic, bold italic, and the embedded drop-cap face.
const FACE_CLASS = ['', 'is-b', 'is-i', 'is-bi', 'is-cap'];

// A layout for a format that keeps every letter shows them where the PDF
// would print "?", in whatever face the system draws them with.
const textOf = (token, letters) => lettersOf(letters ? token : { bytes: token.bytes });

// The start of a line's text cut at the letters a drop cap's word parted
// from the cap, each in a span that asks for its joined form.
const joined = (text, joins) =>
  joinedAfterCap([{ text }], '', joins).map((r) => (r.form ? el('span', `cap-${r.form}`, r.text) : r.text));

function lineOf(item, pageHeight, letters) {
  const line = el('div', `ex-line ex-${item.kind}`);
  const size = item.size * PX;
  // A paragraph that runs right to left stands mirrored, ordered by the
  // engine, in a format that keeps its letters; the PDF prints it as laid out.
  if (letters && item.rtl) {
    line.dir = 'rtl';
    line.style.right = `${item.x * PX}px`;
    // A cap of a joined script in its initial form, its word's letters in theirs.
    if (item.joins && item.kind === 'cap') line.classList.add('cap-joins');
  } else line.style.left = `${item.x * PX}px`;
  line.style.top = `${(pageHeight - item.y) * PX - BASELINE * size}px`;
  line.style.fontSize = `${size}px`;
  let face = -1;
  let text = '';
  let first = letters && item.rtl && item.joins?.length ? item.joins : null;
  const flush = () => {
    if (text === '') return;
    const span = el('span', FACE_CLASS[face]);
    if (first) span.append(...joined(text, first));
    else span.append(text);
    first = null;
    line.append(span);
    text = '';
  };
  for (const t of item.tokens) {
    if (t.face !== face) {
      flush();
      face = t.face;
    }
    text += textOf(t, letters);
  }
  flush();
  return line;
}

/** The sheet of page `index` (from 0) of a layout, with the running head when `withHead` is set. */
export function sheetOf(layout, index, withHead) {
  const sheet = el('div', 'ex-page');
  const height = layout.page.height;
  if (withHead && layout.head !== null) sheet.append(lineOf({ ...headItem(layout, index + 1), kind: 'run' }, height, layout.letters));
  for (const item of layout.pages[index].items) sheet.append(lineOf(item, height, layout.letters));
  return sheet;
}
