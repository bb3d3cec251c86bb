// Which of two lines a click at a soft line break puts the caret on. The
// editor tells the engine the side from the boxes of the characters either
// side of the break, and WebKit answers the first of the boxes of a wrapped
// line's first character on the line above: a click at the start of a line
// drew the caret at the end of the one above, and Up and Home went on from
// there. The side is told again here from each character's own box.
//
// A click that falls where the caret already stands, on the other side of
// the break, leaves the editor's selection as it was, so the editor puts
// nothing on the page and the caret kept its old line; and the editor puts
// its side on the page only where the page's caret stands elsewhere. The
// side the click fell on is put to the page's caret here, after every click
// at a break.

import { Plugin } from 'prosemirror-state';
import { textAt } from './drop-pick.js';

// The boxes the engine draws the code units [from, to) of text node `node` in, each a line high.
function drawnBoxes(node, from, to) {
  const range = node.ownerDocument.createRange();
  range.setStart(node, from);
  range.setEnd(node, to);
  return [...range.getClientRects()].filter((r) => r.height > 0);
}

// The text position just before `pos` when the character before it is drawn
// in another text node than the one after it (a word marked by a drawing
// ends there): the end of that node, if nothing else stands between them.
function endBefore(view, pos, after) {
  const walk = after.node.ownerDocument.createTreeWalker(view.dom, NodeFilter.SHOW_TEXT);
  walk.currentNode = after.node;
  const node = walk.previousNode();
  if (!node?.length) return null;
  try {
    return view.posAtDOM(node, node.length) === pos ? { node, offset: node.length } : null;
  } catch {
    return null;
  }
}

/**
 * The soft line break at `pos`: {before, after} the text positions either
 * side of it and {above, below} the boxes of the characters there, each on
 * its own line; null where they stand on one line or either is missing.
 */
function breakAt(view, pos) {
  const after = textAt(view, pos);
  if (!after || after.offset >= after.node.length) return null;
  const before = after.offset > 0 ? after : endBefore(view, pos, after);
  if (!before) return null;
  const below = drawnBoxes(after.node, after.offset, after.offset + 1).filter((r) => r.width > 0).at(-1);
  const above = drawnBoxes(before.node, before.offset - 1, before.offset)[0];
  if (!below || !above || above.bottom > below.top) return null;
  return { before, after, above, below };
}

/**
 * The side of the break at `pos` a click at `coords` falls on: 1 the line
 * below, -1 the line above; null where the characters either side stand on
 * one line.
 */
export function sideOfBreak(view, pos, coords) {
  const at = breakAt(view, pos);
  if (!at) return null;
  return coords.top > (at.above.bottom + at.below.top) / 2 ? 1 : -1;
}

// Puts the page's caret at the break at `pos` on the line of `side`: set a
// character into that line and moved back to the line's edge, the one way a
// page can choose the line of a place two lines share. Where the engine
// answers another place, the caret is left as it stood.
function caretToSide(view, pos, side) {
  const at = breakAt(view, pos);
  const selection = view.dom.ownerDocument.getSelection();
  if (!at || !selection?.modify) return;
  const { focusNode, focusOffset } = selection;
  const from = side > 0 ? at.after : at.before;
  // A whole character in, never between the halves of one drawn from two code units.
  const pair = /[\uD800-\uDBFF]/.test(from.node.data[side > 0 ? from.offset : from.offset - 2] ?? '');
  selection.collapse(from.node, from.offset + side * (pair ? 2 : 1));
  selection.modify('move', side > 0 ? 'backward' : 'forward', 'lineboundary');
  let landed = -1;
  try {
    landed = view.posAtDOM(selection.focusNode, selection.focusOffset);
  } catch {}
  if (landed !== pos) selection.collapse(focusNode, focusOffset);
}

export function clickSidePlugin() {
  return new Plugin({
    view(view) {
      const own = view.posAtCoords.bind(view);
      view.posAtCoords = (coords) => {
        const found = own(coords);
        if (!found?.affinity) return found;
        const side = sideOfBreak(view, found.pos, coords);
        return side ? { ...found, affinity: side } : found;
      };
      return { destroy: () => delete view.posAtCoords };
    },
    props: {
      handleDOMEvents: {
        mousedown(view, event) {
          if (event.button !== 0 || event.detail !== 1 || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return false;
          const found = view.posAtCoords({ left: event.clientX, top: event.clientY });
          if (!found?.affinity) return false;
          // Once the editor's own press has taken the place. Whether the
          // editor held it already is not asked: an engine's own caret key
          // just before may have put the page's caret there unseen.
          queueMicrotask(() => {
            const now = view.state.selection;
            if (now.empty && now.head === found.pos) caretToSide(view, found.pos, found.affinity);
          });
          return false;
        },
      },
    },
  });
}
