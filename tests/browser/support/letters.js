// Where a letter of a paragraph on the writing page lies, for a press there
// by the pointer of Chromium or of the real window.

/**
 * Runs in the page: the point just inside the `at`th code unit of the words
 * of paragraph `pid` (of the one before it, with `end`), where a press puts
 * the caret before it (after it); null while it is not drawn. The words a
 * mark adds on the page are not the paragraph's.
 */
export function letterAt(pid, at, end = false) {
  const p = document.querySelector(`#page p[data-pid="${pid}"]`);
  const walk = p && document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  let left = end ? at - 1 : at;
  for (let n = walk?.nextNode(); n; n = walk.nextNode()) {
    if (n.parentElement.closest('[contenteditable="false"]')) continue;
    if (left >= n.data.length) {
      left -= n.data.length;
      continue;
    }
    const range = document.createRange();
    range.setStart(n, left);
    range.setEnd(n, left + 1);
    const box = range.getClientRects()[0];
    return box && box.width ? [box.left + box.width * (end ? 0.7 : 0.3), box.top + box.height / 2] : null;
  }
  return null;
}
