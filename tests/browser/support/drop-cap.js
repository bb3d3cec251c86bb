// What stands beside the writing's drop cap, measured the same way in
// Chromium and in the real window.

/**
 * In the page: where the opening paragraph's first letter (null where the
 * engine gives a ::first-letter's letter no box), its second letter and its
 * second line start from the paragraph's left edge, in pixels, with the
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
  return {
    first: places[0]?.left ?? null,
    second: second.left,
    lineTwo: lineTwo.left,
    em: parseFloat(style.fontSize),
    html: p.innerHTML,
  };
}

/**
 * The check both engines make: the book's own first letter is the one sunk,
 * not a letter the marks draw, so the letter after it stands clear of it; a
 * letter sunk three lines is wider than two ems, one drawn at text size
 * under one.
 */
export function assertSunk(assert, at, what) {
  const gap = at.second - (at.first ?? 0);
  assert.ok(gap >= 2 * at.em, `${what}: the second letter sits ${Math.round(gap)} px after the first (${at.html})`);
  assert.ok(at.lineTwo >= 2 * at.em, `${what}: the second line starts ${Math.round(at.lineTwo)} px in, not beside the large letter`);
}
