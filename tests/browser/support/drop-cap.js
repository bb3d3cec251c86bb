// What stands beside the writing's drop cap, measured the same way in
// Chromium and in the real window.

/**
 * In the page: where the opening paragraph's second letter and its second
 * line start from the paragraph's left edge, in pixels, with the
 * paragraph's em. What the marks draw there (contenteditable="false") is no
 * letter of the text.
 */
export function besideDropCap() {
  const p = document.querySelector('#page .writing > .chapter-title + p');
  const style = getComputedStyle(p);
  const left = p.getBoundingClientRect().left + parseFloat(style.paddingLeft);
  const places = [];
  const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.parentElement.closest('[contenteditable="false"]') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    for (let i = 0; i < n.length; i++) {
      const r = document.createRange();
      r.setStart(n, i);
      r.setEnd(n, i + 1);
      const box = r.getClientRects()[0];
      places.push(box ? { left: box.left - left, top: box.top } : null);
    }
  }
  const second = places[1];
  const lineTwo = places.find((c) => c && c.top > second.top + parseFloat(style.lineHeight) / 2);
  return { second: second.left, lineTwo: lineTwo.left, em: parseFloat(style.fontSize), html: p.innerHTML };
}

/** The check both engines make: a letter sunk three lines is wider than two ems; drawn at text size, under one. */
export function assertSunk(assert, at, what) {
  assert.ok(at.second >= 2 * at.em, `${what}: the second letter sits ${Math.round(at.second)} px in (${at.html})`);
  assert.ok(at.lineTwo >= 2 * at.em, `${what}: the second line starts ${Math.round(at.lineTwo)} px in, not beside the large letter`);
}
