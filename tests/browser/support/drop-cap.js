// What stands beside the writing's drop cap, measured the same way in
// Chromium and in the real window.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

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

/**
 * Openings written right to left, each under a drop cap: the paragraph's
 * text, how many code units its sunk letter is, and the joined forms the
 * letters after the cut are asked for. The Arabic ones join their letter to
 * the rest of its word (قالت: ق then الت, the alef final; بيت: ب then يت,
 * medial and final); the Hebrew one has no joins to keep. With `widthTells`,
 * the letter after the cut is drawn measurably wider joined than alone (an
 * alef's joining stroke), where an engine measures fractions of a pixel.
 */
export const RIGHT_TO_LEFT = [
  { name: 'an Arabic opening', text: 'قالت نيل إن البحر هادئ اليوم. She read it aloud to the boats in the harbour while the gulls rose over the flats and settled again further up the shore.', sunk: 1, forms: ['fina'], widthTells: true },
  { name: 'an Arabic opening whose second letter joins on', text: 'بيت نيل على البحر هادئ اليوم. She read it aloud to the boats in the harbour while the gulls rose over the flats and settled again further up the shore.', sunk: 1, forms: ['medi', 'fina'] },
  { name: 'a Hebrew opening', text: 'אמרה ניל שהים שקט היום. She read it aloud to the boats in the harbour while the gulls rose over the flats and settled again further up the shore.', sunk: 1, forms: [] },
];

/**
 * In the page: how paragraph `selector`, whose first `sunk` code units are
 * its sunk letter, stands. Its direction; how far in from its inner right
 * edge the rest of the opening word begins (where the large letter ends), and
 * whether anything on the first line stands further right; how far in line
 * two begins; the em. And the letter after the cut as drawn beside its
 * neighbours, against the same font's drawing of it joined to the letter
 * before and alone, in pixels of width; and whether the large letter is asked
 * for its initial form.
 */
export function besideItsWord({ selector, sunk }) {
  const p = document.querySelector(selector);
  const style = getComputedStyle(p);
  const box = p.getBoundingClientRect();
  const inner = box.right - parseFloat(style.paddingRight);
  const line = parseFloat(style.lineHeight);
  const places = [];
  const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.parentElement.closest('[contenteditable="false"], .rd-words') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  let text = '';
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    text += n.data;
    for (let i = 0; i < n.length; i++) {
      const r = document.createRange();
      r.setStart(n, i);
      r.setEnd(n, i + 1);
      const b = r.getClientRects()[0];
      places.push(b && b.width > 0 ? b : null);
    }
  }
  const rest = places[sunk];
  const onLine = (b, top) => b && Math.abs(b.top - top) < line / 2;
  const lineOne = places.filter((b, i) => i >= sunk && onLine(b, rest.top));
  const two = places.find((b) => b && b.top > rest.top + line / 2);
  const lineTwo = places.filter((b) => onLine(b, two.top));
  // The same letters set beside the paragraph in its own face and size.
  const probe = document.createElement('span');
  probe.style.cssText = 'position: absolute; top: 0; left: 0; white-space: pre; visibility: hidden;';
  probe.style.font = style.font;
  probe.dir = 'rtl';
  const word = text.slice(0, text.indexOf(' '));
  probe.textContent = `${word} ${word.slice(sunk)}`;
  document.body.append(probe);
  const widthAt = (i) => {
    const r = document.createRange();
    r.setStart(probe.firstChild, i);
    r.setEnd(probe.firstChild, i + 1);
    return r.getBoundingClientRect().width;
  };
  const joined = widthAt(sunk);
  const alone = widthAt(word.length + 1);
  probe.remove();
  return {
    direction: style.direction,
    restIn: inner - rest.right,
    furthest: Math.max(...lineOne.map((b) => b.right)) - rest.right,
    lineTwoIn: inner - Math.max(...lineTwo.map((b) => b.right)),
    em: parseFloat(style.fontSize),
    drawn: rest.width,
    joined,
    alone,
    // The writing's large letter is a span of its own; the reading screen's a ::first-letter.
    initial: (p.querySelector('.drop-letter') ? getComputedStyle(p.querySelector('.drop-letter')) : getComputedStyle(p, '::first-letter')).fontFeatureSettings,
    forms: [...p.querySelectorAll('.cap-medial, .cap-final')].map((e) => getComputedStyle(e).fontFeatureSettings),
    html: p.innerHTML,
  };
}

/**
 * The check every engine and every place makes: the paragraph runs right to
 * left, its large letter stands at the right with the rest of its word
 * beside it, nothing of the first line further right, and the lines beside
 * the letter set in from the right; a joined opening keeps its joins: the
 * large letter and each letter the cut parted from it are asked for their
 * forms, and with `widths` (an engine that measures fractions of a pixel)
 * the letter after the cut of a row whose width tells is drawn joined.
 */
export function assertBesideItsWord(assert, at, row, what, { widths = false } = {}) {
  assert.equal(at.direction, 'rtl', `${what}: the paragraph runs ${at.direction}`);
  // A joined letter's initial form may be narrow: ب's is under an em.
  assert.ok(at.restIn >= 0.5 * at.em && at.restIn <= 10 * at.em, `${what}: the rest of the word begins ${Math.round(at.restIn)} px in from the right (${at.html})`);
  assert.ok(at.furthest <= 0.5, `${what}: the first line has words ${Math.round(at.furthest)} px right of the rest of the opening word`);
  assert.ok(at.lineTwoIn >= 0.5 * at.em, `${what}: the second line starts ${Math.round(at.lineTwoIn)} px in, not beside the large letter`);
  assertForms(assert, at, row, what);
  if (!widths || !row.widthTells) return;
  assert.ok(Math.abs(at.joined - at.alone) >= 0.25, `${what}: the face draws the letter after the cut alike joined (${at.joined} px) and alone (${at.alone} px)`);
  assert.ok(Math.abs(at.drawn - at.joined) < Math.abs(at.drawn - at.alone), `${what}: the letter after the cut is drawn ${at.drawn} px wide, alone ${at.alone}, joined ${at.joined}`);
}

// The large letter asked for its initial form and each parted letter for
// its own, or, with no joins to keep, nothing asked for.
function assertForms(assert, at, { forms }, what) {
  assert.equal(/init/.test(at.initial), forms.length > 0, `${what}: the large letter is asked for ${at.initial}`);
  assert.equal(at.forms.length, forms.length, `${what}: ${at.forms.length} letters set apart after the cut (${at.html})`);
  forms.forEach((f, i) => assert.match(at.forms[i], new RegExp(f), `${what}: the letter ${i + 1} after the cut is asked for ${at.forms[i]}`));
}

/**
 * In the page: how the export studio's preview of a format that keeps its
 * letters stands the drop cap of the opening paragraph and its first line, as
 * `besideItsWord` measures a paragraph: whether both run right to left, how
 * far left of the cap's left edge the first line ends, how far in from the
 * page's right edge the cap stands (a share of the page's width) and whether
 * it stands in the page's right half; and the forms the cap and the letters
 * after the cut are asked for.
 */
export function besidePreviewCap() {
  const cap = document.querySelector('.export .ex-page .ex-line.ex-cap');
  const line = cap.nextElementSibling;
  const sheet = cap.closest('.ex-page').getBoundingClientRect();
  const c = cap.getBoundingClientRect();
  const style = getComputedStyle(line);
  const boxes = [];
  const walk = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    for (let i = 0; i < n.length; i++) {
      const r = document.createRange();
      r.setStart(n, i);
      r.setEnd(n, i + 1);
      boxes.push(r.getBoundingClientRect());
    }
  }
  return {
    directions: [getComputedStyle(cap).direction, style.direction],
    gap: c.left - Math.max(...boxes.map((b) => b.right)),
    furthest: Math.max(...boxes.map((b) => b.right)) - boxes[0].right,
    capIn: (sheet.right - c.right) / sheet.width,
    rightHalf: c.left > sheet.left + sheet.width / 2,
    capSize: parseFloat(getComputedStyle(cap).fontSize),
    initial: getComputedStyle(cap).fontFeatureSettings,
    forms: [...line.querySelectorAll('.cap-medial, .cap-final')].map((e) => getComputedStyle(e).fontFeatureSettings),
    html: cap.outerHTML + line.outerHTML,
  };
}

/** The check the preview makes, as `assertBesideItsWord` makes it of a paragraph. */
export function assertPreviewBeside(assert, at, row, what) {
  assert.deepEqual(at.directions, ['rtl', 'rtl'], `${what}: the cap and its line run ${at.directions}`);
  // The widest margin, 1¼ in, is under a sixth of a page's width.
  assert.ok(at.rightHalf && at.capIn <= 0.2, `${what}: the cap stands ${Math.round(at.capIn * 100)} % of the page in from its right edge (${at.html})`);
  // The layout keeps the room the PDF's "?" would take for a letter it cannot set.
  assert.ok(at.gap >= 0 && at.gap <= at.capSize, `${what}: the first line ends ${Math.round(at.gap)} px left of the cap, ${Math.round(at.capSize)} px tall`);
  assert.ok(at.furthest <= 0.5, `${what}: the first line has words ${Math.round(at.furthest)} px right of the rest of the opening word`);
  assertForms(assert, at, row, what);
}

/**
 * In the page: a point on the large letter of right-to-left paragraph
 * `selector`, low on it and in from the paragraph's right edge, as [x, y].
 */
export function onRightCap(selector) {
  const p = document.querySelector(selector);
  const style = getComputedStyle(p);
  const box = p.getBoundingClientRect();
  return [box.right - parseFloat(style.paddingRight) - 6, box.top + parseFloat(style.paddingTop) + parseFloat(style.lineHeight) * 1.5];
}

/** The opening word of a paragraph's text, as a double-click takes it. */
export const firstWord = (text) => text.slice(0, text.indexOf(' '));

/**
 * Openings edited under a drop cap and without one: each with a word typed
 * at its opening and the key that moves the caret one letter on (the left
 * arrow in a paragraph laid out right to left).
 */
export const EDITED = [
  { name: 'Arabic', text: RIGHT_TO_LEFT[0].text, typed: 'كتبت', on: 'left' },
  { name: 'Hebrew', text: RIGHT_TO_LEFT[2].text, typed: 'שלום', on: 'left' },
  {
    name: 'English',
    text: 'Tide came in over the flats while the birds rose and settled again further up the shore as the light went, and she read it aloud to the boats.',
    typed: 'Wave',
    on: 'right',
  },
];

/**
 * What a writer does at opening `o` of `EDITED`: where the pointer goes
 * ('line': the first line's middle, 'word': the first word, with `capAt` in
 * its place under a drop cap: the large letter's 'outer' or 'inner' half),
 * how many clicks, then the keys ('home', 'on', 'backspace', 'delete', or a
 * letter); the words that leaves without a cap (`sound`), or the way whose
 * words it leaves (`like`).
 */
export function editingWays(o) {
  const rest = (t, n) => t.slice(n);
  return [
    { name: 'typed at the start', at: 'line', keys: ['home', ...o.typed], sound: (t) => o.typed + t },
    { name: 'typed after the large letter', at: 'line', keys: ['home', 'on', ...o.typed], sound: (t) => t[0] + o.typed + rest(t, 1) },
    // A reader's mark over the word, so its letter stands in an element of its own.
    {
      name: 'typed over the double-clicked opening word, marked',
      at: 'word', capAt: 'outer', count: 2, keys: [...o.typed],
      marks: [{ kind: 'strike', from: 0, to: firstWord(o.text).length }],
      sound: (t) => o.typed + rest(t, firstWord(t).length),
    },
    { name: 'Backspace after the large letter', at: 'line', keys: ['home', 'on', 'backspace'], sound: (t) => rest(t, 1) },
    { name: 'Backspace after the second letter', at: 'line', keys: ['home', 'on', 'on', 'backspace'], sound: (t) => t[0] + rest(t, 2) },
    { name: 'Delete before the large letter', at: 'line', keys: ['home', 'delete'], sound: (t) => rest(t, 1) },
    { name: 'Delete after it', at: 'line', keys: ['home', 'on', 'delete'], sound: (t) => t[0] + rest(t, 2) },
    { name: 'typed after a click on the outer half of the large letter', capAt: 'outer', keys: [...o.typed], like: 'typed at the start' },
    { name: 'typed after a click on the inner half of the large letter', capAt: 'inner', keys: [...o.typed], like: 'typed after the large letter' },
  ];
}

/**
 * In the page: points on opening paragraph `selector` (or {selector, sunk},
 * the drop cap's letter `sunk` code units long): the middle of its
 * first line, the middle of its first word, and, under a drop cap, the
 * large letter's outer and inner halves (towards the paragraph's edge and
 * towards the words), and the margin beside it on its last sunk line, each
 * as [x, y].
 */
export function editingSpots(at) {
  const { selector, sunk = 1 } = typeof at === 'string' ? { selector: at } : at;
  const p = document.querySelector(selector);
  const style = getComputedStyle(p);
  const box = p.getBoundingClientRect();
  const rtl = style.direction === 'rtl';
  const line = parseFloat(style.lineHeight);
  const top = box.top + parseFloat(style.paddingTop);
  const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  const nodes = [];
  for (let n = walk.nextNode(); n; n = walk.nextNode()) nodes.push(n);
  // The drawn box of the paragraph's character at `offset`.
  const boxAt = (offset) => {
    let count = 0;
    for (const n of nodes) {
      if (offset < count + n.length) {
        const r = document.createRange();
        r.setStart(n, offset - count);
        r.setEnd(n, offset - count + 1);
        return r.getBoundingClientRect();
      }
      count += n.length;
    }
    return null;
  };
  // Where the words beside the letter begin: the nearest edge of the rest of the opening word.
  const rest = [sunk, sunk + 1, sunk + 2].map(boxAt).filter((b) => b && b.width > 0);
  const word = rest[0];
  const inner = rtl ? box.right - parseFloat(style.paddingRight) : box.left + parseFloat(style.paddingLeft);
  // The large letter's own far edge where the engine draws it a box, else where the words beside it begin.
  const letters = Array.from({ length: sunk }, (_, i) => boxAt(i)).filter((b) => b && b.width > 0);
  const letter = letters.length
    ? { left: Math.min(...letters.map((b) => b.left)), right: Math.max(...letters.map((b) => b.right)), width: 1, height: Math.max(...letters.map((b) => b.height)) }
    : null;
  const sunkBox = letter && letter.height > 1.5 * line ? letter : null;
  const beside = sunkBox
    ? (rtl ? sunkBox.left : sunkBox.right)
    : rtl ? Math.max(...rest.map((b) => b.right)) : Math.min(...rest.map((b) => b.left));
  const y = top + line * 1.2;
  const depth = Math.max(1, Math.round(parseFloat(style.minHeight) / line) || 1);
  return {
    line: [box.left + box.width / 2, top + line / 2],
    word: [word.left + word.width / 2, word.top + word.height / 2],
    outer: [inner + (beside - inner) * 0.2, y],
    inner: [inner + (beside - inner) * 0.8, y],
    // Low in the sunk lines, close to the words: paper beside the letter.
    margin: [inner + (beside - inner) * 0.92, top + line * (depth - 0.5)],
  };
}

const TAIL = ' she read it aloud to the boats in the harbour while the gulls rose over the flats and settled again further up the shore as the light went.';

/**
 * Openings whose first letter, as the engines draw it, is more than one code
 * point: a base with its marks, a cluster of consonants, an emoji sequence, a
 * flag; and the quote and figure openings. `on`: the arrow that moves the
 * caret on into the words; `wordEnd`: where the opening word ends, when it
 * has one a writer deletes back from; `capLetters`: how many letters the
 * large letter draws, when more than one.
 */
export const LETTERED = [
  { name: 'a decomposed É', text: `E\u0301té came in,${TAIL}`, on: 'right', wordEnd: 4 },
  { name: 'an Arabic letter with its vowel', text: 'قَالَتْ نيل إن البحر هادئ اليوم. She read it aloud to the boats in the harbour while the gulls rose over the flats and settled again further up the shore.', on: 'left' },
  { name: 'a Hebrew letter with its points', text: 'שָׁלוֹם אמרה ניל לים. She read it aloud to the boats in the harbour while the gulls rose over the flats and settled again further up the shore.', on: 'left' },
  { name: 'a Thai letter with its marks', text: `ที่นี่${TAIL}`, on: 'right' },
  { name: 'a Devanagari conjunct', text: `क्षिति${TAIL}`, on: 'right' },
  { name: 'a waving hand with its skin tone', text: `👋🏽${TAIL}`, on: 'right' },
  { name: 'a flag', text: `🇫🇷${TAIL}`, on: 'right' },
  { name: 'a family joined', text: `👩‍👧${TAIL}`, on: 'right' },
  { name: 'a quote', text: `\u201cVoss,\u201d${TAIL}`, on: 'right', wordEnd: 5, capLetters: 2 },
  { name: 'figures', text: `12 boats came in,${TAIL}`, on: 'right', wordEnd: 2 },
];

/**
 * What a writer does at an opening of `LETTERED`, under a drop cap and
 * without one: where the caret or the pointer goes first ('first': the caret
 * put a few letters into the first line's second word; 'wordEnd': at the
 * opening word's end; 'letter': the pointer on the first letter's middle,
 * with `capAt` in its place under a drop cap: the large letter's 'outer' or
 * 'inner' half), how many clicks, then the keys ('home',
 * 'on' and 'back' (the arrows into the words and back), 'shift-on',
 * 'shift-back', 'backspace', 'delete', 'ctrl-backspace', 'ctrl-delete', or a
 * letter typed). A row with `like` leaves the words another row leaves
 * without a cap. The large letter is one step for the arrows: where it draws
 * more than one letter, `twin` holds the keys that leave the same words
 * without a cap, an arrow for each letter it draws.
 */
export function letterWays(o) {
  const n = o.capLetters ?? 1;
  const over = (k) => Array(n).fill(k);
  const ways = [
    { name: 'typed at the start', at: 'first', keys: ['home', 'x'] },
    { name: 'Home twice, typed', at: 'first', keys: ['home', 'home', 'x'] },
    { name: 'one arrow on, typed', at: 'first', keys: ['home', 'on', 'x'], twin: ['home', ...over('on'), 'x'] },
    { name: 'two arrows on and one back, typed', at: 'first', keys: ['home', 'on', 'on', 'back', 'x'], twin: ['home', ...over('on'), 'on', 'back', 'x'] },
    { name: 'Backspace after the first letter', at: 'first', keys: ['home', 'on', 'backspace'], twin: ['home', ...over('on'), 'backspace'] },
    { name: 'Backspace after the second letter', at: 'first', keys: ['home', 'on', 'on', 'backspace'], twin: ['home', ...over('on'), 'on', 'backspace'] },
    { name: 'Delete before the first letter', at: 'first', keys: ['home', 'delete'] },
    { name: 'Delete after it', at: 'first', keys: ['home', 'on', 'delete'], twin: ['home', ...over('on'), 'delete'] },
    { name: 'Ctrl+Backspace after the first letter', at: 'first', keys: ['home', 'on', 'ctrl-backspace'], twin: ['home', ...over('on'), 'ctrl-backspace'] },
    { name: 'Ctrl+Delete at the start', at: 'first', keys: ['home', 'ctrl-delete'] },
    ...(o.wordEnd ? [{ name: 'Ctrl+Backspace at the opening word\u2019s end', at: 'wordEnd', keys: ['ctrl-backspace'] }] : []),
    { name: 'Shift and the arrow on twice, typed over', at: 'first', keys: ['home', 'shift-on', 'shift-on', 'x'], twin: ['home', ...over('shift-on'), 'shift-on', 'x'] },
    {
      name: 'Shift and the arrow back twice from the second letter, typed over', at: 'first', keys: ['home', 'on', 'on', 'shift-back', 'shift-back', 'x'],
      twin: ['home', ...over('on'), 'on', 'shift-back', ...over('shift-back'), 'x'],
    },
    { name: 'a click on the large letter\u2019s outer half, typed', capAt: 'outer', keys: ['x'], like: 'typed at the start' },
    { name: 'a click just inside the large letter, towards the words, typed', capAt: 'inner', keys: ['x'], like: 'one arrow on, typed' },
    { name: 'a double-click on the first letter, typed over', at: 'letter', capAt: 'outer', count: 2, keys: ['x'] },
  ];
  return ways.map(({ twin, ...way }) => (n > 1 && twin ? { ...way, twin } : way));
}

/** A title for the chapter, so a key that runs on into it shows. */
export const TITLE = 'The cap';

/** In the page: the chapter's title made to say `title`. */
export function titled(title) {
  const view = globalThis.quirel.editor.view;
  const end = view.state.doc.child(0).nodeSize - 1;
  view.dispatch(view.state.tr.insertText(title, 1, end));
  return true;
}

/** The title of the chapter and its opening paragraph's words, as one text: a key that joins the two shows. */
export function titleAndOpening() {
  const { doc } = globalThis.quirel.editor.view.state;
  return `${doc.child(0).textContent}\u2016${doc.child(1).textContent}`;
}

/** In the page: the caret in the opening paragraph at `offset` of its text. */
export function caretAt(offset) {
  const view = globalThis.quirel.editor.view;
  const { doc, selection } = view.state;
  view.focus();
  view.dispatch(view.state.tr.setSelection(selection.constructor.create(doc, doc.child(0).nodeSize + 1 + offset)));
  return true;
}

/**
 * In the page: the middle of the first letter (all `length` code units of
 * it) of the paragraph `selector`, as [x, y]; drawn at text size, with no
 * drop cap.
 */
export function firstLetterSpot({ selector, length }) {
  const p = document.querySelector(selector);
  const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  const n = walk.nextNode();
  const r = document.createRange();
  r.setStart(n, 0);
  r.setEnd(n, length);
  const b = r.getBoundingClientRect();
  return [b.left + b.width / 2, b.top + b.height / 2];
}

const RUN_ON =
  ' came in over the flats while the birds rose and settled again further up the shore, and the boats knocked softly at their moorings all evening while she read the letter aloud to the harbour, to the gulls, to the slow water and to anyone else who cared to listen, as the light went down.';

/**
 * Openings tried over the whole opening paragraph, to its last letter: a
 * plain letter, a letter with marks, an emoji, a flag, a joined sequence, a
 * paragraph of one line and one of a single letter.
 */
export const WHOLE = [
  { name: 'a plain letter', text: `Tide${RUN_ON}` },
  { name: 'a letter with marks', text: `E\u0301té${RUN_ON}` },
  { name: 'an emoji', text: `👋🏽${RUN_ON}` },
  { name: 'a flag', text: `🇫🇷${RUN_ON}` },
  { name: 'a joined sequence', text: `👩‍👧${RUN_ON}` },
  { name: 'a one-line paragraph', text: 'Tide went out.' },
  { name: 'a one-letter paragraph', text: 'E\u0301' },
];

/**
 * What a writer does across the opening paragraph: the pointer's click in
 * the middle of line `line` (0, 1 or 'last'), or just past the paragraph's
 * last word ('after'), then the keys ('end', 'home', 'down', 'up', 'shift-end',
 * 'backspace', 'delete', or letters typed). A row whose line the paragraph
 * lacks without a cap is left out.
 */
export const PARAGRAPH_WAYS = [
  { name: 'End on the first line, typed', line: 0, keys: ['end', ' Tern'] },
  { name: 'End on the second line, typed', line: 1, keys: ['end', ' Tern'] },
  { name: 'End on the last line, typed', line: 'last', keys: ['end', ' Tern'], filed: true },
  { name: 'Down from the first line, End, typed', line: 0, keys: ['down', 'end', 'x'] },
  { name: 'Up from the last line, End, typed', line: 'last', keys: ['up', 'end', 'x'] },
  { name: 'Home and Shift+End on the second line, typed over', line: 1, keys: ['home', 'shift-end', 'x'] },
  { name: 'Home and Shift+End on the last line, typed over', line: 'last', keys: ['home', 'shift-end', 'x'] },
  { name: 'Backspace at the second line\u2019s end, typed', line: 1, keys: ['end', 'backspace', 'x'] },
  { name: 'Backspace at the paragraph\u2019s end, typed', line: 'last', keys: ['end', 'backspace', 'x'] },
  { name: 'Delete at the second line\u2019s end, typed', line: 1, keys: ['end', 'delete', 'x'] },
  { name: 'Delete at the paragraph\u2019s end, typed', line: 'last', keys: ['end', 'delete', 'x'] },
  { name: 'a click past the paragraph\u2019s end, typed', line: 'after', keys: [' Tern'] },
];

/**
 * In the page: the opening paragraph's lines as drawn, each {start, end}
 * offsets of its text, the middle of the character halfway along it and
 * (`first`) a point just inside its first letter, as [x, y]; the large letter, drawn apart from the lines, is on none of them,
 * but a paragraph that is nothing else has it as its one line. `after`: a
 * point just past the last word.
 */
export function paragraphLines(selector) {
  const p = document.querySelector(selector);
  const line = parseFloat(getComputedStyle(p).lineHeight);
  const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.parentElement.closest('[contenteditable="false"]') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  const chars = [];
  let offset = 0;
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    for (let i = 0; i < n.length; i++) {
      const r = document.createRange();
      r.setStart(n, i);
      r.setEnd(n, i + 1);
      const b = [...r.getClientRects()].find((x) => x.width > 0);
      if (b) chars.push({ at: offset + i, box: b, large: b.height > 1.5 * line });
    }
    offset += n.length;
  }
  const inLines = chars.some((c) => !c.large) ? chars.filter((c) => !c.large) : chars;
  const lines = [];
  for (const c of inLines) {
    const last = lines.at(-1);
    if (last && Math.abs(c.box.top - last.top) < line / 2) last.chars.push(c);
    else lines.push({ top: c.box.top, chars: [c] });
  }
  const spot = (b) => [b.left + b.width / 2, b.top + b.height / 2];
  const rtl = getComputedStyle(p).direction === 'rtl';
  // A quarter into the line's first letter, from the side the line starts on.
  const first = (b) => [rtl ? b.right - b.width / 4 : b.left + b.width / 4, b.top + b.height / 2];
  // In the margin a little past the line's last letter, on the side the line ends.
  const past = (b) => [rtl ? b.left - 12 : b.right + 12, b.top + b.height / 2];
  // A ::first-letter gives its letter no box: a paragraph of that letter alone has none.
  const box = p.getBoundingClientRect();
  const tail = inLines.at(-1)?.box ?? { left: box.left, right: box.left + 2 * line, top: box.top, height: line };
  if (!inLines.length) lines.push({ top: tail.top, chars: [{ at: 0, box: tail }, { at: offset - 1, box: tail }] });
  return {
    length: offset,
    lines: lines.map(({ chars: cs }) => ({
      start: cs[0].at, end: cs.at(-1).at + 1, spot: spot(cs[Math.floor(cs.length / 2)].box), first: first(cs.reduce((a, c) => (c.at < a.at ? c : a)).box),
      past: past(cs.reduce((a, c) => (c.at > a.at ? c : a)).box),
    })),
    after: [Math.max(tail.left, tail.right) + 24, tail.top + tail.height / 2],
  };
}

/**
 * What a change to the opening paragraph did, told by the lines it was drawn
 * in before (as `paragraphLines` gives them), so that the same keys under a
 * drop cap and without one, whose lines break apart, tell alike: where the
 * text was cut and what went in, each place as the paragraph's start or end,
 * or as the start or end of line `k` (the one clicked: 0, 1 or 'last'), the
 * line after it or the one before, and how far from it.
 */
export function changeOnLines(before, after, { length, lines }, k) {
  let p = 0;
  while (p < before.length && p < after.length && before[p] === after[p]) p++;
  let s = 0;
  while (s < before.length - p && s < after.length - p && before[before.length - 1 - s] === after[after.length - 1 - s]) s++;
  const at = k === 'last' || k === 'after' ? lines.length - 1 : k;
  const names = { [at - 1]: 'the line above', [at]: 'the line', [at + 1]: 'the line below' };
  const place = (o) => {
    if (o === 0) return 'start';
    if (o === length) return 'end';
    const i = [at, at + 1, at - 1].find((j) => lines[j] && o >= lines[j].start && o <= lines[j].end);
    if (i === undefined) return `${o} elsewhere`;
    const { start, end } = lines[i];
    return o - start <= end - o ? `${names[i]}'s start+${o - start}` : `${names[i]}'s end-${end - o}`;
  };
  return p === before.length && p === after.length ? 'unchanged' : `${place(p)}..${place(before.length - s)} took in "${after.slice(p, after.length - s)}"`;
}

const LONG = `${RUN_ON}${RUN_ON}`;

// Words of the right-to-left scripts and of Devanagari to run on after an opening.
const HEBREW_RUN =
  ' נשאר ליד הנמל השקט זמן רב אחרי שהסירות נכנסו, והמים האפורים שקטו תחת אור הערב הארוך בזמן ששחפים חגו מעל האבנים הישנות, והרשתות התייבשו על החומה.';
const ARABIC_RUN =
  ' الله والماء يجري تحت الجسر القديم بينما الطيور تحلق فوق البحر والقوارب ترسو في الميناء طوال المساء والريح تهب باردة من البحر والقوارب تطرق بهدوء على مراسيها طوال الليل حتى الفجر.';
const DEVANAGARI_RUN =
  ' नहीं हुआ और नदी धीरे धीरे बहती रही जब तक सूरज पहाड़ों के पीछे नहीं छिप गया और पक्षी अपने घोंसलों में लौट आए और गाँव में दीये जलने लगे और हवा ठंडी होकर समुद्र से आती रही।';

/**
 * Openings, left to right and right to left, whose caret is put right after
 * the large letter: the arrow that moves on into the words, and the letter
 * a writer types over it (the same, so the words stay as they were).
 */
export const AFTER_OPENINGS = [
  { name: 'an English opening', text: `Tide${RUN_ON}`, on: 'right', letter: 'T' },
  // Arabic alone: beside a run of English a line's right end is where that run ends, not where the line starts.
  { name: 'an Arabic opening', text: 'قالت نيل إن البحر هادئ اليوم، وإن القوارب عادت إلى المرفأ قبل المساء. '.repeat(6).trim(), on: 'left', letter: '\u0642' },
];

/**
 * How a writer puts the caret right after the large letter: a click on its
 * inner half or the margin beside it (`capAt`, a spot of `editingSpots`), or
 * a click on the first line and the keys ('home', 'on', 'shift-on', and
 * 'letter': the opening's letter typed over the one selected). Without a cap
 * the caret goes after the first letter by Home and the arrow.
 */
export const AFTER_LETTER = [
  { name: 'a click on the large letter\u2019s inner half', capAt: 'inner' },
  { name: 'a click in the margin beside it', capAt: 'margin' },
  { name: 'Home and the arrow on', keys: ['home', 'on'] },
  { name: 'the letter typed over', keys: ['home', 'shift-on', 'letter'] },
];

/**
 * What a writer does from right after the large letter, and from before it
 * ('home' first), each as without a cap: 'end', 'shift-end', 'down',
 * 'shift-down', or letters typed.
 */
export const FROM_LETTER = [
  { name: 'End, a word typed', keys: ['end', ' zed'] },
  { name: 'Shift+End, typed over', keys: ['shift-end', 'x'] },
  { name: 'Down, typed', keys: ['down', 'x'] },
  { name: 'Shift+Down, typed over', keys: ['shift-down', 'x'] },
  { name: 'a word typed', keys: [' zed'] },
  { name: 'Down from before the letter, typed', keys: ['home', 'down', 'x'], before: true },
];

/**
 * What a change to the opening paragraph did, told as `changeOnLines` tells
 * it for keys beside the large letter: each place as the start or end of the
 * line it stands on (a letter or two from either counts as it: the first
 * line starts at the first letter without a cap and after it under one, and
 * a line's end is the next line's start), else how far into it.
 */
export function changeBesideLetter(before, after, { length, lines }) {
  let p = 0;
  while (p < before.length && p < after.length && before[p] === after[p]) p++;
  let s = 0;
  while (s < before.length - p && s < after.length - p && before[before.length - 1 - s] === after[after.length - 1 - s]) s++;
  const place = (o) => {
    if (o >= length) return 'end';
    let j = lines.length - 1;
    while (j > 0 && lines[j].start > o) j--;
    if (o - lines[j].start <= 2) return `line ${j + 1}'s start`;
    if (lines[j].end - o <= 2) return `line ${j + 2}'s start`;
    return `line ${j + 1} +${o - lines[j].start}`;
  };
  return p === before.length && p === after.length ? 'unchanged' : `${place(p)}..${place(before.length - s)} took in "${after.slice(p, after.length - s)}"`;
}

/**
 * How a writer puts the caret at the start of the second line, the one
 * beside the large letter under a cap: Home, the arrow on and Down from the
 * first line; a click just inside the line's first letter ('first'); a click
 * in its middle ('spot') and Home. Without a cap Home and the arrow on put
 * the caret after the first letter.
 */
export const LINE_TWO = [
  { name: 'Home, the arrow on and Down', keys: ['home', 'on', 'down'] },
  { name: 'a click at the line\u2019s start', at: 'first' },
  { name: 'a click in the line\u2019s middle and Home', at: 'spot', keys: ['home'] },
];

/** What a writer does from the start of the second line: 'up', 'home', 'shift-up', or letters typed. */
export const FROM_LINE_TWO = [
  { name: 'Up, typed', keys: ['up', 'Q'] },
  { name: 'Home, typed', keys: ['home', 'Q'] },
  { name: 'Shift+Up, typed over', keys: ['shift-up', 'Q'], filed: true },
];

/**
 * A quoted opening, whose large letter is the quote and the letter after
 * it, one step for the arrows: the keys that put the caret beside it and
 * step from right after it (a click on its inner half, `capAt`), each
 * followed by Down and a word typed; `twin`, the keys that leave the words
 * that should be left without a cap, from the first line's middle.
 */
export const QUOTED_STEPS = {
  text: `\u201cVoss,\u201d${RUN_ON}`,
  ways: [
    { name: 'Home and the arrow on', keys: ['home', 'on'], twin: ['home', 'on'] },
    { name: 'the arrow back from right after it', capAt: 'inner', keys: ['back'], twin: ['home', 'on', 'back'] },
    // WebKit's own Ctrl+arrow back from after an opening quote runs on into the title: Home stands for it.
    { name: 'Ctrl and the arrow back from right after it', capAt: 'inner', keys: ['ctrl-back'], twin: ['home'] },
  ],
  then: ['down', ' zed'],
};

/** Openings whose cap's depth is measured: letters, a quote and a letter with marks, and a picture. */
export const DEPTH_OPENINGS = [
  { name: 'T', text: `Tide${LONG}` },
  { name: '\u201cV', text: `\u201cVoss,\u201d${LONG}` },
  { name: '\u00c9', text: `\u00c9t\u00e9${LONG}` },
  { name: '\ud83d\udc4b\ud83c\udffd', text: `\ud83d\udc4b\ud83c\udffd${LONG}`, picture: true },
];

/** The writer's prose sizes the depth is measured at, in pixels. */
export const PROSE_SIZES = [16, 20, 24];

/**
 * In the page: how far in from its inner edge each of the first six lines of
 * paragraph `selector` begins, in pixels (the large letter on none of them),
 * with its line height; and where the first line would begin beside the
 * same opening's first `sunk` code units sunk `lines` deep by the engine's own initial letter, the
 * drawing the writing had before it floated its letter.
 */
export function linesBeside({ selector, lines, sunk }) {
  const p = document.querySelector(selector);
  const style = getComputedStyle(p);
  const line = parseFloat(style.lineHeight);
  const rtl = style.direction === 'rtl';
  const box = p.getBoundingClientRect();
  const top = box.top + parseFloat(style.paddingTop);
  const edge = rtl ? box.right - parseFloat(style.paddingRight) : box.left + parseFloat(style.paddingLeft);
  const indents = [];
  let text = '';
  const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.parentElement.closest('[contenteditable="false"], .rd-words') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const from = text.length;
    text += n.data;
    for (let i = from < sunk ? sunk - from : 0; i < n.length; i++) {
      // A line begins at its first letter: a space drawn before it is no start.
      if (/\s/.test(n.data[i])) continue;
      const r = document.createRange();
      r.setStart(n, i);
      r.setEnd(n, i + 1);
      const b = [...r.getClientRects()].find((x) => x.width > 0);
      if (!b || b.height > 1.5 * line) continue;
      const k = Math.floor((b.top + b.height / 2 - top) / line);
      const inset = rtl ? edge - b.right : b.left - edge;
      if (k < 6) indents[k] = Math.min(indents[k] ?? Infinity, inset);
    }
  }
  const probe = document.createElement('div');
  probe.style.cssText = `position: absolute; left: 0; top: 0; visibility: hidden; width: ${box.width}px; font-family: ${style.fontFamily}; font-size: ${style.fontSize}; line-height: ${line / parseFloat(style.fontSize)};`;
  const sheet = document.createElement('style');
  sheet.textContent = `.old-initial::first-letter { font-family: var(--initial); margin-inline-end: 0.16em; initial-letter: ${lines}; -webkit-initial-letter: ${lines}; }`;
  // Its leading a factor, as the page sets it: the engine sizes an initial letter by its own line's height.
  probe.className = 'old-initial';
  // The words after the letter in an element of their own: WebKit answers
  // the boxes of characters in a text node its initial letter splits one
  // character off.
  const rest = document.createElement('span');
  rest.textContent = text.slice(sunk);
  probe.append(text.slice(0, sunk), rest);
  document.head.append(sheet);
  document.body.append(probe);
  const pb = probe.getBoundingClientRect();
  const old = rest.getClientRects()[0].left - pb.left;
  probe.remove();
  sheet.remove();
  return { indents: Array.from({ length: 6 }, (_, k) => indents[k] ?? null), line, em: parseFloat(style.fontSize), old };
}

/**
 * The check both engines make: a cap `lines` deep sits beside exactly that
 * many lines, the next at the margin; a letter's as wide as the engine's own
 * initial letter drew it, within `slack` ems (Chromium sizes a letter with
 * marks apart from WebKit).
 */
export function assertDepth(assert, at, { lines, picture }, what, { slack = 0.25 } = {}) {
  const beside = at.indents.slice(0, lines);
  assert.ok(beside.every((x) => x !== null && x >= 1.5 * at.em), `${what}: the lines beside the cap begin ${beside.map(Math.round)} px in`);
  assert.ok(Math.max(...beside) - Math.min(...beside) <= 1, `${what}: the lines beside the cap begin at ${beside.map(Math.round)} px, not at one edge`);
  assert.ok(at.indents[lines] !== null && at.indents[lines] < 0.5 * at.em, `${what}: line ${lines + 1} begins ${Math.round(at.indents[lines])} px in, not at the margin`);
  if (!picture) assert.ok(Math.abs(at.indents[0] - at.old) <= slack * at.em, `${what}: the words beside the cap begin ${Math.round(at.indents[0])} px in, ${Math.round(at.old)} px beside the engine's initial letter`);
}

/**
 * Openings whose large letter carries a mark under it, in each script that
 * has them, and the picture caps of each kind, each with words enough to
 * run well past a four-line cap.
 */
export const MARKED_BELOW = [
  { name: 'a Hebrew letter with its points', text: `\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd${HEBREW_RUN}${HEBREW_RUN}` },
  { name: 'an Arabic letter with a kasra', text: `\u0628\u0650\u0633\u0645${ARABIC_RUN}` },
  { name: 'a Devanagari letter with a vowel sign under it', text: `\u0915\u0941\u091b${DEVANAGARI_RUN}` },
];

/** Picture caps after which a word stands: a skin tone, figures a joiner binds, a flag. */
export const PICTURES = [
  { name: 'a hand with a skin tone', text: `\ud83d\udc4b\ud83c\udffd Hello, the tide${RUN_ON}` },
  { name: 'a family joined', text: `\ud83d\udc69\u200d\ud83d\udc69\u200d\ud83d\udc67 Hello, the tide${RUN_ON}` },
  { name: 'a flag', text: `\ud83c\uddf3\ud83c\uddf4 Hello, the tide${RUN_ON}` },
];

/**
 * In the page: the opening paragraph `selector` drawn with nothing but its
 * large letter, in pure red, for a screenshot to find its ink; answers the
 * stretch to look in (as caretStretch does), the line the first line under
 * the cap begins at (`below`, in page pixels) and the boxes of the letters
 * drawn from there on. Called with `undo`, puts the drawing back.
 */
export function letterAlone({ selector, undo = false }) {
  document.getElementById('letter-alone')?.remove();
  if (undo) return true;
  const sheet = document.createElement('style');
  sheet.id = 'letter-alone';
  sheet.textContent = `${selector}, ${selector} * { color: transparent !important; text-decoration: none !important; caret-color: transparent !important; }
    ${selector} :is(.drop-letter, .rd-drop), ${selector}::first-letter { color: #ff0000 !important; }`;
  document.head.append(sheet);
  const p = document.querySelector(selector);
  const style = getComputedStyle(p);
  const line = parseFloat(style.lineHeight);
  const box = p.getBoundingClientRect();
  const top = box.top + parseFloat(style.paddingTop);
  const below = top + Number(p.dataset.drop ?? document.getElementById('page').dataset.dropCap) * line;
  const words = [];
  const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    if (n.parentElement.closest('.drop-letter, .rd-drop, [contenteditable="false"]')) continue;
    const r = document.createRange();
    r.selectNodeContents(n);
    for (const b of r.getClientRects()) if (b.bottom > below) words.push({ left: b.left, right: b.right, top: b.top, bottom: b.bottom });
  }
  const x = Math.max(0, Math.floor(box.left - line));
  return { x, y: Math.floor(top - line), width: Math.ceil(box.width + 2 * line), height: Math.ceil(box.height + 2 * line), below, words };
}

/**
 * The pure red pixels in a picture `file` of the stretch `letterAlone`
 * answers, found at `at` ({x, y}: the stretch's corner in the picture, in its
 * pixels, `scale` of them a page pixel): each as {x, y} in page pixels.
 */
export async function redInk(file, stretch, { x = 0, y = 0, scale = 1 } = {}) {
  const w = Math.round(stretch.width * scale);
  const h = Math.round(stretch.height * scale);
  const { stdout } = await promisify(execFile)('convert', [file, '-crop', `${w}x${h}+${x}+${y}`, '+repage', '-depth', '8', 'txt:-'], { maxBuffer: 256 << 20 });
  const red = [];
  for (const row of stdout.split('\n')) {
    const m = /^(\d+),(\d+): \((\d+),(\d+),(\d+)/.exec(row);
    if (!m) continue;
    const [px, py, r, g, b] = m.slice(1).map(Number);
    if (r > 160 && g < 90 && b < 90) red.push({ x: stretch.x + px / scale, y: stretch.y + py / scale });
  }
  return red;
}

/**
 * The check on a large letter's ink: some of it was found, and none lies
 * under the lines the cap is beside, nor over any letter drawn there. With
 * `wrapped`, the engine's own initial letter (the reading screen's), which
 * sinks a letter whose mark hangs low a line deeper and wraps that line's
 * words round it: none of its ink over those words.
 */
export function assertInkAbove(assert, { below, words }, red, what, { wrapped = false } = {}) {
  assert.ok(red.length > 50, `${what}: the letter's ink was not found (${red.length} pixels)`);
  const lowest = Math.max(...red.map((p) => p.y));
  const over = red.filter((p) => words.some((b) => p.x >= b.left && p.x < b.right && p.y >= b.top && p.y < b.bottom)).length;
  assert.ok((wrapped || lowest < below) && over === 0, `${what}: the letter's ink reaches ${Math.round(lowest)} px, the first line under the cap starts at ${Math.round(below)} px; ${over} of its pixels over the words there`);
}

/**
 * In the page: the stretch of the writing a caret beside the opening's large
 * letter is drawn in (the letter's lines and a little round them), as
 * {x, y, width, height} in page pixels; the caret's colour; where the
 * paragraph's first line stands and its height.
 */
export function caretStretch() {
  const p = document.querySelector('#page .writing > .chapter-title + p');
  const style = getComputedStyle(p);
  const line = parseFloat(style.lineHeight);
  const box = p.getBoundingClientRect();
  const top = box.top + parseFloat(style.paddingTop);
  const x = Math.max(0, Math.floor(box.left - line));
  return {
    x, y: Math.floor(top - line), width: Math.ceil(box.width + 2 * line), height: Math.ceil(6 * line),
    colour: getComputedStyle(document.querySelector('#page .writing')).caretColor,
    top, line,
  };
}

/**
 * The tallest upright run of the caret's colour in a picture `file` of the
 * stretch `caretStretch` answers, found at `at` ({x, y}: the stretch's
 * corner in the picture, in its pixels, `scale` of them a page pixel):
 * {height, top} in page pixels from the stretch's top, or null.
 */
export async function caretRun(file, stretch, { x = 0, y = 0, scale = 1 } = {}) {
  const want = stretch.colour.match(/\d+/g).slice(0, 3).map(Number);
  const w = Math.round(stretch.width * scale);
  const h = Math.round(stretch.height * scale);
  const { stdout } = await promisify(execFile)('convert', [file, '-crop', `${w}x${h}+${x}+${y}`, '+repage', '-depth', '8', 'txt:-'], { maxBuffer: 256 << 20 });
  const hit = new Map();
  for (const row of stdout.split('\n')) {
    const m = /^(\d+),(\d+): \((\d+),(\d+),(\d+)/.exec(row);
    if (!m) continue;
    const [px, py, r, g, b] = m.slice(1).map(Number);
    if (Math.abs(r - want[0]) + Math.abs(g - want[1]) + Math.abs(b - want[2]) > 60) continue;
    if (!hit.has(px)) hit.set(px, new Set());
    hit.get(px).add(py);
  }
  let best = null;
  for (const ys of hit.values()) {
    const sorted = [...ys].sort((a, b) => a - b);
    let start = sorted[0];
    for (let i = 1; i <= sorted.length; i++) {
      if (i < sorted.length && sorted[i] === sorted[i - 1] + 1) continue;
      const run = sorted[i - 1] - start + 1;
      if (!best || run > best.height) best = { height: run, top: start };
      start = sorted[i];
    }
  }
  return best && { height: best.height / scale, top: best.top / scale };
}

/**
 * In the page: the chapter made of the opening paragraph `opening` and, after
 * it, the paragraph `later`, the caret at the end of the later one. Kept out
 * of the undo history, so an undo takes back only what the keys did.
 */
export function chapterOf({ opening, later }) {
  const view = globalThis.quirel.editor.view;
  const { doc, schema } = view.state;
  const from = doc.child(0).nodeSize;
  const paragraph = (text) => schema.nodes.paragraph.create(null, schema.text(text));
  const tr = view.state.tr.replaceWith(from, doc.content.size, [paragraph(opening), paragraph(later)]);
  tr.setSelection(view.state.selection.constructor.near(tr.doc.resolve(tr.doc.content.size - 1)));
  view.dispatch(tr.setMeta('addToHistory', false));
  return true;
}

/**
 * In the page: the chapter's paragraphs after the title and where the
 * selection's ends stand, each as the paragraph's index and the offset in
 * its text, as one text.
 */
export function paragraphsAndSelection() {
  const { view } = globalThis.quirel.editor;
  // The engine's own caret keys tell the editor a moment later: read at once.
  view.domObserver?.flush();
  const { doc, selection } = view.state;
  const at = (pos) => {
    const $pos = doc.resolve(pos);
    return $pos.depth ? `${$pos.index(0)}:${$pos.parentOffset}` : `${pos}`;
  };
  const words = [];
  doc.forEach((n, _o, i) => i > 0 && words.push(n.textContent));
  return `${words.join('\u00b6')} [${at(selection.anchor)}-${at(selection.head)}]`;
}

const WRAPPED = ' came in over the flats while the birds rose and settled again further up the shore, and the boats knocked softly at their moorings all evening while she read the letter aloud to the harbour, to the gulls, to the slow water and to anyone else who cared to listen, as the light went down.';

/**
 * A click on the other side of a soft line break from the caret, at the same
 * place in the text: the caret first put at the start of the third line (a
 * click just inside its first letter) or at the end of the second (a click
 * in its middle and End), then a click past the end of the second line or at
 * the start of the third, then the keys and a letter typed. `lands`: where
 * the letter must go, as the line (0 the first) the click fell on and its
 * 'start' or 'end'. Tried in the opening paragraph under a cap and without one, and in
 * the paragraph after it.
 */
export const BREAK_SIDES = {
  text: `Tide${WRAPPED}`,
  later: `Sand${WRAPPED}`,
  ways: [
    { name: 'a click past the second line\u2019s end with the caret at the third\u2019s start, Home, typed', first: [2, 'first'], click: [1, 'past'], keys: ['home', 'z'], lands: [1, 'start'] },
    { name: 'a click at the third line\u2019s start with the caret at the second\u2019s end, End, typed', first: [1, 'spot'], firstKeys: ['end'], click: [2, 'first'], keys: ['end', 'z'], lands: [2, 'end'] },
  ],
};

/** Where text `after` first differs from `before`: the offset a letter typed went in at. */
export function typedAt(before, after) {
  let p = 0;
  while (p < before.length && before[p] === after[p]) p++;
  return p;
}

/**
 * An opening paragraph that is nothing but its one letter, a paragraph after
 * it: from before the letter (a click on it and Home), the keys ('on',
 * 'back', 'shift-on', 'shift-back', 'end', 'down', 'undo', 'redo', 'paste':
 * "Sand" copied from the later paragraph first, or a letter typed). Each
 * key's words and selection as without a cap.
 */
export const LETTER_ALONE = {
  openings: [
    { name: 'a decomposed \u00c9', text: 'E\u0301' },
    { name: 'a mermaid with her skin tone', text: '\u{1F9DC}\u{1F3FD}\u200D\u2640\uFE0F' },
  ],
  later: 'Sand came in over the flats.',
  ways: [
    { name: 'two arrows on, typed, undone and done again', keys: ['on', 'on', 'x', 'undo', 'redo'] },
    { name: 'End, the arrow on, typed', keys: ['end', 'on', 'x'] },
    { name: 'two arrows on and one back, typed', keys: ['on', 'on', 'back', 'x'] },
    { name: 'Shift and the arrow on twice, typed over', keys: ['shift-on', 'shift-on', 'x'] },
    { name: 'Down, typed', keys: ['down', 'x'] },
    { name: 'the letter selected, Sand pasted over it, undone and done again', keys: ['shift-on', 'paste', 'undo', 'redo'] },
    { name: 'two arrows on, Shift and the arrow back, Sand pasted', keys: ['on', 'on', 'shift-back', 'paste'] },
  ],
};
