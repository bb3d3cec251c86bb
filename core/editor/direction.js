// A paragraph that begins right to left (in Arabic or Hebrew) is laid out
// right to left: it carries dir="rtl", kept through keys by drawing afresh
// only the paragraphs a change touched. The others carry nothing and run as
// the page does: WebKit answers a click at a line's start under a drop cap
// with the wrong line in a paragraph left to find its own direction.

import { Plugin } from 'prosemirror-state';
import { ReplaceStep } from 'prosemirror-transform';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { runsRightToLeft, setsDirection } from '../model/writing-direction.js';
import { dueAfter, redrawBlocks } from './drawing.js';

const draw = (node, pos) =>
  node.type.name === 'paragraph' && runsRightToLeft(node.textContent) ? [Decoration.node(pos, pos + node.nodeSize, { dir: 'rtl' })] : [];
const drawnAs = (d) => `${d.from}:${d.to}`;

// Whether every step of a change put words in or took them out inside one
// paragraph after the letter that sets its direction: a key in the middle of
// a paragraph leaves its direction as it was, and asks nothing more.
function afterTheLead(tr) {
  for (let i = 0; i < tr.steps.length; i++) {
    const step = tr.steps[i];
    if (!(step instanceof ReplaceStep)) return false;
    const doc = tr.docs[i];
    const { slice } = step;
    if (slice.openStart || slice.openEnd) return false;
    if (slice.content.childCount && !slice.content.firstChild.isInline) return false;
    const $from = doc.resolve(step.from);
    if ($from.depth !== 1 || $from.parent.type.name !== 'paragraph' || step.to > $from.end()) return false;
    if (!setsDirection($from.parent.textBetween(0, $from.parentOffset))) return false;
  }
  return true;
}

export function directionPlugin() {
  return new Plugin({
    state: {
      init: (_config, state) => redrawBlocks(DecorationSet.empty, state.doc, { from: 0, to: state.doc.content.size }, draw, drawnAs),
      apply(tr, set) {
        if (!tr.docChanged) return set;
        const moved = set.map(tr.mapping, tr.doc);
        if (afterTheLead(tr)) return moved;
        const due = dueAfter(tr, null);
        return due ? redrawBlocks(moved, tr.doc, due, draw, drawnAs) : moved;
      },
    },
    props: {
      decorations(state) {
        return this.getState(state);
      },
    },
  });
}
