// A paragraph that begins right to left (in Arabic or Hebrew) is laid out
// right to left: it carries dir="rtl", kept through keys by drawing afresh
// only the paragraphs a change touched. The others carry nothing and run as
// the page does: WebKit answers a click at a line's start under a drop cap
// with the wrong line in a paragraph left to find its own direction.

import { Plugin } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { runsRightToLeft } from '../model/writing-direction.js';
import { dueAfter, redrawBlocks } from './drawing.js';

const draw = (node, pos) =>
  node.type.name === 'paragraph' && runsRightToLeft(node.textContent) ? [Decoration.node(pos, pos + node.nodeSize, { dir: 'rtl' })] : [];
const drawnAs = (d) => `${d.from}:${d.to}`;

export function directionPlugin() {
  return new Plugin({
    state: {
      init: (_config, state) => redrawBlocks(DecorationSet.empty, state.doc, { from: 0, to: state.doc.content.size }, draw, drawnAs),
      apply(tr, set) {
        if (!tr.docChanged) return set;
        const moved = set.map(tr.mapping, tr.doc);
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
