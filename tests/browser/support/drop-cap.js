// What stands beside the writing's drop cap, measured the same way in
// Chromium and in the real window.

/**
 * In the page: where the opening paragraph's first letter (null where the
 * engine gives a ::first-letter's letter no box), the letter after its
 * `sunk` code units of drop cap and its second line start from the
 * paragraph's left edge, in pixels, with the paragraph's em; whether those
 * code units stand in one text node, as the engines need to sink them all;
 * and line two's first word with the points a hand drags from and to over
 * it. What the marks draw there (contenteditable="false") is no letter of
 * the text.
 */
export function besideDropCap(sunk = 1) {
  const p = document.querySelector('#page .writing > .chapter-title + p');
  const style = getComputedStyle(p);
  const left = p.getBoundingClientRect().left + parseFloat(style.paddingLeft);
  const places = [];
  const nodes = [];
  const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.parentElement.closest('[contenteditable="false"]') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    nodes.push(n);
    for (let i = 0; i < n.length; i++) {
      const r = document.createRange();
      r.setStart(n, i);
      r.setEnd(n, i + 1);
      const box = r.getClientRects()[0];
      places.push(box ? { left: box.left - left, top: box.top, box, char: n.data[i] } : { char: n.data[i] });
    }
  }
  const second = places[sunk];
  const two = places.findIndex((c) => c.box && c.top > second.top + parseFloat(style.lineHeight) / 2);
  let end = two;
  while (end + 1 < places.length && /\S/.test(places[end + 1].char)) end++;
  const [a, b] = [places[two].box, places[end].box];
  return {
    first: places[0]?.left ?? null,
    second: second.left,
    lineTwo: places[two].left,
    whole: nodes[0].length >= sunk,
    em: parseFloat(style.fontSize),
    html: p.innerHTML,
    word: places.slice(two, end + 1).map((c) => c.char).join(''),
    dragFrom: [a.left + 1, a.top + a.height / 2],
    dragTo: [b.right - 1, b.top + b.height / 2],
  };
}

/**
 * The check both engines make: the book's own drop-cap letter is the one
 * sunk, all of it, not a letter the marks draw, so the letter after it
 * stands clear of it; a letter sunk two lines or more is wider than two
 * ems, one drawn at text size under one.
 */
export function assertSunk(assert, at, what) {
  assert.ok(at.whole, `${what}: the drop cap's letter is split (${at.html})`);
  const gap = at.second - (at.first ?? 0);
  assert.ok(gap >= 2 * at.em, `${what}: the letter after the drop cap sits ${Math.round(gap)} px after the first (${at.html})`);
  assert.ok(at.lineTwo >= 2 * at.em, `${what}: the second line starts ${Math.round(at.lineTwo)} px in, not beside the large letter`);
}

/**
 * Openings whose drop-cap letter is more than one code unit, each with a
 * mark over its opening word that begins inside that letter: the stretch of
 * the word, the letter's length.
 */
export const OPENINGS = [
  { name: 'a quote opening', text: '\u201cVoss,\u201d she said, and the boats came in over the flats while the birds rose and settled again further up the shore as the light went.', word: [1, 5], sunk: 2 },
  { name: 'a digit opening', text: '\u201c12 boats,\u201d she said, and they came in over the flats while the birds rose and settled again further up the shore as the light went.', word: [1, 3], sunk: 2 },
];

/**
 * In the page: the chapter's opening paragraph made to say `text` and marked
 * with `marks` alone, the marks drawn over the writing.
 */
export function openWith({ text, marks }) {
  const q = globalThis.quirel;
  const view = q.editor.view;
  const { doc, schema } = view.state;
  const start = doc.child(0).nodeSize + 1;
  const p = doc.child(1);
  view.dispatch(view.state.tr.replaceWith(start, start + p.content.size, schema.text(text)));
  for (const m of q.session.readingMarks()) q.session.clearMark(m.id);
  for (const m of marks) q.session.markWhileReading(p.attrs.pid, '', m);
  q.editor.showMarks(q.session.placedMarks());
  return true;
}

/**
 * In the page: the caret at the opening paragraph's end, so a press on its
 * words starts a selection, not a drag of one already made.
 */
export function caretAtEnd() {
  const view = globalThis.quirel.editor.view;
  const { doc, selection } = view.state;
  const end = doc.child(0).nodeSize + doc.child(1).nodeSize - 1;
  view.dispatch(view.state.tr.setSelection(selection.constructor.near(doc.resolve(end))));
  return true;
}

/** In the page: the words the writing's selection holds. */
export function selectedWords() {
  const { doc, selection } = globalThis.quirel.editor.view.state;
  return doc.textBetween(selection.from, selection.to);
}

/**
 * In the page: where a hand double-clicks the opening word, on the large
 * letter low down and on the character at `offset` of the paragraph's text
 * past it, as [x, y] points.
 */
export function openingSpots(offset) {
  const p = document.querySelector('#page .writing > .chapter-title + p');
  const style = getComputedStyle(p);
  const box = p.getBoundingClientRect();
  const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.parentElement.closest('[contenteditable="false"]') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  let count = 0;
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    if (offset < count + n.length) {
      const r = document.createRange();
      r.setStart(n, offset - count);
      r.setEnd(n, offset - count + 1);
      const c = r.getClientRects()[0];
      return {
        letter: [box.left + parseFloat(style.paddingLeft) + 8, box.top + parseFloat(style.paddingTop) + parseFloat(style.lineHeight) * 2.5],
        rest: [c.left + c.width / 2, c.top + c.height / 2],
      };
    }
    count += n.length;
  }
  return null;
}

/** In the page: the opening paragraph's words. */
export function openingText() {
  return globalThis.quirel.editor.view.state.doc.child(1).textContent;
}

/** An opening quote before the opening word, and where a hand double-clicks the rest of it ("r"). */
export const QUOTED = {
  text: '\u201cIdris,\u201d she said, and the boats came in over the flats while the birds rose and settled again further up the shore as the light went.',
  word: 'Idris',
  rest: 3,
  typed: '\u201cZed,\u201d she said,',
};

/**
 * An apostrophe opening whose word the spelling marks (so an underline
 * stands over the letter and the word), with a reader's Capitals on it.
 */
export const APOSTROPHE = {
  text: '\u2019Tyde came in over the flats and the birds rose and settled again further up the shore as the light went, and the boats knocked softly at their moorings all through the night.',
  lead: '\u2019T',
  mark: { kind: 'caps', from: 1, to: 5 },
  applied: '\u2019TYDE came in',
};
