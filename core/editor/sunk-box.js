// Where a paragraph's drop cap sinks. The large letter is a ::first-letter
// box, which draws nothing a page can measure: its place is found from the
// paragraph's own box and from where the words beside the letter begin.

/** The drawn boxes of the character at a text position {node, offset}; null when none stands there. */
export function charRects(at) {
  if (!at || at.offset >= at.node.length) return null;
  const r = document.createRange();
  r.setStart(at.node, at.offset);
  r.setEnd(at.node, at.offset + 1);
  return [...r.getClientRects()];
}

/**
 * Where the words beside a drop cap's letter begin: the nearest edge of what
 * the first line draws from the text position `after` on, null when nothing
 * is drawn there. Not the edge of the character at `after` alone: beside the
 * letter of a right-to-left word that character is drawn at the word's far
 * end.
 */
function besideLetter(after, rtl) {
  if (!after || after.offset >= after.node.length) return null;
  const r = document.createRange();
  r.setStart(after.node, after.offset);
  r.setEnd(after.node, after.node.length);
  const rects = [...r.getClientRects()].filter((b) => b.width > 0);
  if (!rects.length) return null;
  const first = rects[0];
  const line = rects.filter((b) => b.top < first.bottom);
  return rtl ? Math.max(...line.map((b) => b.right)) : Math.min(...line.map((b) => b.left));
}

/**
 * The box paragraph `p`'s drop cap sinks into, `depth` lines deep: from the
 * paragraph's inner edge on the side it begins (the right for a paragraph
 * laid out right to left) to where the words beside the letter begin (drawn
 * from `after`, a text position, on), else as wide as it is deep. Answers
 * {left, right, top, bottom, rtl}.
 */
export function sunkBox(p, depth, after) {
  const style = getComputedStyle(p);
  const box = p.getBoundingClientRect();
  const rtl = style.direction === 'rtl';
  const top = box.top + parseFloat(style.paddingTop || '0');
  const line = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 2;
  const bottom = top + depth * line;
  const beside = besideLetter(after, rtl);
  if (rtl) {
    const right = box.right - parseFloat(style.paddingRight || '0');
    return { left: beside ?? right - depth * line, right, top, bottom, rtl };
  }
  const left = box.left + parseFloat(style.paddingLeft || '0');
  return { left, right: beside ?? left + depth * line, top, bottom, rtl };
}
