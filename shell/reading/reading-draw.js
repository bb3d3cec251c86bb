// Drawing the reading screen's blocks, a paragraph with its reading marks on,
// and reading back where in a paragraph's own text a spot of the page lies.
// Offsets are the model's: what the page adds (replacement words, carets,
// note lines) is never counted. Every word goes in as text.

import { el } from '../kit/dom.js';
import { kindOf } from '../../core/model/proof.js';
import { stretchesOf } from './reading-rules.js';
import { runsRightToLeft } from '../../core/model/writing-direction.js';
import { isPicture } from '../../core/model/letters.js';

/** What the page draws that is not the paragraph's own text. */
export const ADDED = '.rd-words, .rd-note, .rd-point, .rd-caret';

function emphasised(text, { em, strong }) {
  let node = document.createTextNode(text);
  if (em) {
    const e = el('em');
    e.append(node);
    node = e;
  }
  // Bold outside italic, the way the writing nests them.
  if (strong) {
    const s = el('strong');
    s.append(node);
    node = s;
  }
  return node;
}

const kindsOf = (marks) => [...new Set(marks.map((m) => kindOf(m.kind)))];

// The drop cap's letter in an element of its own, so the engine never splits
// the text a selection is read from (see `dropLetter`).
function dropLetterOf(node) {
  const span = el('span', 'rd-drop');
  span.append(node);
  return span;
}

// A letter of the opening word drawn in the form it takes joined to the sunk letter.
function joinedLetter(node, form) {
  const span = el('span', `cap-${form}`);
  span.append(node);
  return span;
}

function words(text) {
  return el('span', 'rd-words', text);
}

function rangeMark(node, marks) {
  const span = el('span', `rd-mark ${kindsOf(marks).map((k) => `is-${k}`).join(' ')}`);
  span.dataset.ids = marks.map((m) => String(m.id)).join(' ');
  span.dataset.kinds = kindsOf(marks).join(' ');
  span.append(node);
  const replace = marks.find((m) => m.kind === 'replace' && String(m.text ?? '') !== '');
  if (replace) span.append(words(replace.text));
  return span;
}

function pointMark(mark) {
  const kind = kindOf(mark.kind);
  const span = el('span', `rd-point is-${kind}`, '‸');
  span.dataset.id = String(mark.id);
  span.dataset.kind = kind;
  span.append(words(kind === 'para' ? '¶' : String(mark.text ?? '') || '^'));
  return span;
}

function noteLine(mark, pid) {
  const by = String(mark.by ?? '');
  const line = el('div', 'rd-note', by ? `${by}: ${mark.note}` : mark.note);
  line.dataset.id = String(mark.id);
  line.dataset.pid = pid;
  return line;
}

/** A block as the page draws it, with the marks of its paragraph: a list of nodes. */
export function drawBlock(b, marksOf = () => []) {
  if (b.kind === 'chapter') return [el('h2', 'rd-chapter', b.title || 'Chapter')];
  if (b.kind === 'break') return [el('p', 'rd-break', '* * *')];
  const para = b.paragraph;
  const p = el('p', 'rd-p');
  p.dataset.pid = para.id;
  // Laid out right to left when it begins so; the others run as the page
  // does (see core/editor/direction.js).
  if (runsRightToLeft(para.text)) p.dir = 'rtl';
  if (b.drop) p.dataset.drop = String(b.drop);
  const marks = marksOf(para.id) ?? [];
  const stretches = stretchesOf(para.text ?? '', para.marks, marks, { drop: !!b.drop });
  // The sunk letter then takes its initial form (see `openingJoins`).
  if (stretches.some((s) => s.form)) p.classList.add('cap-joins');
  // A picture is sunk by a float of its own size (the style sheet's).
  if (stretches.some((s) => s.drop && isPicture(s.text))) p.classList.add('is-picture');
  for (const stretch of stretches) {
    if (stretch.point) p.append(pointMark(stretch.point));
    else {
      let node = emphasised(stretch.text, stretch);
      if (stretch.drop) node = dropLetterOf(node);
      else if (stretch.form) node = joinedLetter(node, stretch.form);
      p.append(stretch.ranges.length ? rangeMark(node, stretch.ranges) : node);
    }
  }
  if (!marks.length) return [p];
  p.classList.add('is-marked');
  const notes = marks.filter((m) => String(m.note ?? '') !== '').map((m) => noteLine(m, para.id));
  return [p, ...notes];
}

/**
 * Where a caret position lies in its paragraph's own text: {p, pid, offset},
 * or null when it is in no counted text of a drawn paragraph.
 */
export function spotOf(node, offset, { drawn = false } = {}) {
  if (!node || node.nodeType !== Node.TEXT_NODE) return null;
  const owner = node.parentElement;
  const p = owner?.closest('.rd-p');
  if (!p || !p.closest('.rd-page:not(.is-ruler):not(.is-copy)')) return null;
  // In a mark's own drawing (a spot's caret, its words, a note): with
  // `drawn`, the place in the words where that drawing stands.
  const added = owner.closest(ADDED);
  if (added && !drawn) return null;
  const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  let count = 0;
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (added && added.contains(t)) return { p, pid: p.dataset.pid, offset: count };
    if (t.parentElement.closest(ADDED)) continue;
    if (t === node) return { p, pid: p.dataset.pid, offset: count + Math.min(offset, t.length) };
    count += t.length;
  }
  return null;
}

/** The caret position under a point, whichever way the engine offers it: {node, offset} or null. */
export function caretAt(x, y) {
  if (typeof document.caretPositionFromPoint === 'function') {
    const at = document.caretPositionFromPoint(x, y);
    return at ? { node: at.offsetNode, offset: at.offset } : null;
  }
  if (typeof document.caretRangeFromPoint === 'function') {
    const r = document.caretRangeFromPoint(x, y);
    return r ? { node: r.startContainer, offset: r.startOffset } : null;
  }
  return null;
}
