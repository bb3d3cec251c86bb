// Which of two lines a click at a soft line break puts the caret on. The
// editor tells the engine the side from the boxes of the characters either
// side of the break, and WebKit answers the first of the boxes of a wrapped
// line's first character on the line above: a click at the start of a line
// drew the caret at the end of the one above, and Up and Home went on from
// there. The side is told again here from each character's own box.

import { Plugin } from 'prosemirror-state';
import { textAt } from './drop-pick.js';

// The boxes the engine draws the code units [from, to) of text node `node` in, each a line high.
function drawnBoxes(node, from, to) {
  const range = node.ownerDocument.createRange();
  range.setStart(node, from);
  range.setEnd(node, to);
  return [...range.getClientRects()].filter((r) => r.height > 0);
}

/**
 * The side of the break at `pos` a click at `coords` falls on: 1 the line
 * below, -1 the line above; null where the characters either side stand on
 * one line, or are not both in one text node.
 */
export function sideOfBreak(view, pos, coords) {
  const after = textAt(view, pos);
  if (!after || after.offset < 1 || after.offset >= after.node.length) return null;
  const below = drawnBoxes(after.node, after.offset, after.offset + 1).filter((r) => r.width > 0).at(-1);
  const above = drawnBoxes(after.node, after.offset - 1, after.offset)[0];
  if (!below || !above || above.bottom > below.top) return null;
  return coords.top > (above.bottom + below.top) / 2 ? 1 : -1;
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
  });
}
