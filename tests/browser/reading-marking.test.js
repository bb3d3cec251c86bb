// Marking in Proof in Chromium, with real selections and clicks: the bar over
// selected words or a clicked spot, a gesture refused in its caption, the
// mark drawn and kept in the store, the panel on a mark, and what Read draws.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './support/browser.js';
import { openReadingPage } from './support/reading-page.js';
import {
  GEOMETRY,
  LONG,
  OPENINGS,
  SPACED,
  assertCapWhole,
  caption as captionOf,
  gesture,
  lineEndRow,
  rowsFor,
  struck,
} from './support/marking-table.js';

const WAIT = { timeout: 15_000 };
const FIRST = 'Teh cat sat on the mat, and the dog lay by the door.';
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function open(t, options = {}) {
  const opened = await openReadingPage(browser, t, { width: 1000 });
  await opened.page.evaluate(
    ({ first, proof, earlier }) => {
      if (proof) localStorage.setItem('quirel.proofing', 'on');
      globalThis.fixture.open(3, 12, { first, earlier });
    },
    { first: options.first ?? FIRST, proof: options.proof ?? true, earlier: options.earlier ?? [] },
  );
  return opened;
}

// The middle of a word's first drawn occurrence in a paragraph, or of the gap after it.
function spot(page, pid, word, { gap = false } = {}) {
  return page.evaluate(
    ({ pid, word, gap }) => {
      const p = document.querySelector(`#reading .rd-spread > .rd-page .rd-p[data-pid="${pid}"]`);
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        const at = t.data.indexOf(word);
        if (at < 0) continue;
        const r = document.createRange();
        if (gap) r.setStart(t, at + word.length), r.setEnd(t, at + word.length + 1);
        else r.setStart(t, at), r.setEnd(t, at + word.length);
        const box = r.getBoundingClientRect();
        return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
      }
      return null;
    },
    { pid, word, gap },
  );
}

const bar = (page) =>
  page.evaluate(() => {
    const b = document.querySelector('.rd-bar');
    if (!b) return null;
    return {
      label: b.getAttribute('aria-label'),
      gestures: [...b.querySelectorAll('.rd-gesture')].map((g) => g.textContent),
      caption: b.querySelector('.rd-caption')?.textContent,
      refused: !!b.querySelector('.rd-caption.is-refused'),
    };
  });
const marks = (page) => page.evaluate(() => globalThis.fixture.marks());
const spreadPids = (page) => page.$$eval('#reading .rd-spread > .rd-page .rd-p', (ps) => ps.map((p) => p.dataset.pid));

// A gesture chosen on the open bar, its words typed when it asks for some:
// answers the mark made once the bar has closed.
async function choose(page, kind, words = '') {
  await page.click(`.rd-bar .rd-gesture[data-kind="${kind}"]`);
  if (words) {
    await page.keyboard.type(words);
    await page.keyboard.press('Enter');
  }
  await page.waitForSelector('.rd-bar', { state: 'detached', ...WAIT });
  return (await marks(page)).at(-1);
}

test('selected words get a mark through the bar; Swap on one word is refused in the caption; Escape closes the bar first', async (t) => {
  const { page, errors } = await open(t);
  const before = await spreadPids(page);
  const teh = await spot(page, 'p0-0', 'Teh');
  await page.mouse.dblclick(teh.x, teh.y);
  await page.waitForSelector('.rd-bar', WAIT);
  assert.deepEqual(await bar(page), {
    label: 'Mark the selected words',
    gestures: ['Take out', 'Replace…', 'Insert…', 'Swap', 'Close up', 'Caps', 'Lower', '¶', 'Note…'],
    caption: '“Teh”',
    refused: false,
  });

  await page.click('.rd-bar .rd-gesture[data-kind="transpose"]');
  assert.deepEqual((await bar(page)).caption, 'Select both words to swap.');
  assert.equal((await bar(page)).refused, true);
  assert.deepEqual(await marks(page), []);
  assert.equal(await page.evaluate(() => getSelection().toString()), 'Teh', 'pressing a button keeps the selection');

  await page.click('.rd-bar .rd-gesture[data-kind="replace"]');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Replace with:');
  await page.keyboard.type('The');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.rd-bar', { state: 'detached', ...WAIT });
  const [made] = await marks(page);
  assert.deepEqual(
    { kind: made.kind, from: made.from, to: made.to, quote: made.quote, text: made.text, by: made.by, paragraphId: made.paragraphId },
    { kind: 'replace', from: 0, to: 3, quote: 'Teh', text: 'The', by: 'Ann', paragraphId: 'p0-0' },
  );
  const drawn = await page.$eval('#reading .rd-spread .rd-mark.is-replace', (m) => ({ ids: m.dataset.ids, text: m.textContent, words: m.querySelector('.rd-words').textContent }));
  assert.deepEqual(drawn, { ids: made.id, text: 'TehThe', words: 'The' });
  assert.deepEqual(await spreadPids(page), before, 'words under a mark move no page break');

  // Escape with the bar open closes only the bar.
  const cat = await spot(page, 'p0-0', 'cat');
  await page.mouse.dblclick(cat.x, cat.y);
  await page.waitForSelector('.rd-bar', WAIT);
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.rd-bar'), null);
  assert.ok(await page.$('#reading'));
  await page.keyboard.press('Escape');
  assert.equal(await page.$('#reading'), null);
  assert.deepEqual(await page.evaluate(() => globalThis.fixture.events), ['escape asked', 'closed']);
  assert.deepEqual(errors, []);
});

test('a click between words offers Insert and ¶ at this spot; a click on a mark opens its panel; a selection across paragraphs opens nothing', async (t) => {
  const { page } = await open(t);
  const gap = await spot(page, 'p0-0', 'cat', { gap: true });
  await page.mouse.click(gap.x, gap.y);
  await page.waitForSelector('.rd-bar', WAIT);
  assert.deepEqual(await bar(page), { label: 'Mark the selected words', gestures: ['Insert…', '¶'], caption: 'At this spot.', refused: false });
  await page.click('.rd-bar .rd-gesture[data-kind="para"]');
  await page.waitForSelector('.rd-bar', { state: 'detached', ...WAIT });
  const [para] = await marks(page);
  // The space after "cat" runs from 7 to 8; either side of it is between the words.
  assert.equal(para.kind, 'para');
  assert.ok([7, 8].includes(para.from) && para.to === para.from, `${para.from}–${para.to}`);
  assert.equal(await page.$eval('#reading .rd-spread .rd-point.is-para', (m) => m.textContent), '‸¶');

  // A note typed as spaces only makes nothing.
  const dog = await spot(page, 'p0-0', 'dog');
  await page.mouse.dblclick(dog.x, dog.y);
  await page.click('.rd-bar .rd-gesture[data-kind="note"]');
  await page.keyboard.type('   ');
  await page.keyboard.press('Enter');
  assert.equal(await page.$('.rd-bar'), null);
  assert.equal((await marks(page)).length, 1);
  await page.mouse.dblclick(dog.x, dog.y);
  await page.click('.rd-bar .rd-gesture[data-kind="note"]');
  await page.keyboard.type('Which dog?');
  await page.click('.rd-bar .rd-add');
  await page.waitForSelector('#reading .rd-note', WAIT);
  assert.equal(await page.$eval('#reading .rd-note', (n) => n.textContent), 'Ann: Which dog?');

  // The note's line opens its mark; the note is changed there, then the mark removed.
  await page.click('#reading .rd-note');
  await page.waitForSelector('.rd-panel', WAIT);
  assert.equal(await page.$eval('.rd-panel .rd-panel-says', (n) => n.textContent), 'Note');
  await page.fill('.rd-panel input[aria-label="Note"]', 'Whose dog?');
  await page.press('.rd-panel input[aria-label="Note"]', 'Enter');
  await page.waitForFunction(() => document.querySelector('#reading .rd-note')?.textContent === 'Ann: Whose dog?', null, WAIT);
  assert.equal((await marks(page)).find((m) => m.kind === 'note').note, 'Whose dog?');
  await page.fill('.rd-panel input[aria-label="Note"]', '  ');
  await page.press('.rd-panel input[aria-label="Note"]', 'Enter');
  assert.equal((await marks(page)).find((m) => m.kind === 'note').note, 'Whose dog?', 'an emptied box keeps the note');
  await page.click('.rd-panel .rd-panel-remove');
  assert.equal(await page.$('.rd-panel'), null, 'with no mark left the panel closes');
  assert.deepEqual((await marks(page)).map((m) => m.kind), ['para']);
  assert.equal(await page.$('#reading .rd-note'), null);

  // From one paragraph into the next: no bar.
  const from = await spot(page, 'p0-0', 'door');
  const to = await spot(page, 'p0-1', 'long');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 5 });
  await page.mouse.up();
  assert.ok((await page.evaluate(() => getSelection().toString())).length > 4);
  // The bar would open a tick after the release; a later tick sees none.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal(await page.$('.rd-bar'), null);
});

test('Read draws only the marks made since opening, its paragraph tinted; Proof draws every mark', async (t) => {
  const earlier = [{ paragraphId: 'p0-1', kind: 'strike', from: 0, to: 9, quote: 'Paragraph', note: 'Old one.' }];
  const { page } = await open(t, { proof: false, earlier });
  assert.equal(await page.$('#reading .rd-mark'), null, 'a mark made before opening is not drawn in Read');
  const teh = await spot(page, 'p0-0', 'Teh');
  await page.mouse.dblclick(teh.x, teh.y);
  assert.equal(await page.$('.rd-bar'), null, 'nothing responds in Read');

  await page.click('#reading .rd-mode:last-child');
  assert.equal(await page.$$eval('#reading .rd-spread .rd-mark.is-strike', (ms) => ms.length), 1);
  await page.mouse.dblclick(teh.x, teh.y);
  await page.click('.rd-bar .rd-gesture[data-kind="caps"]');
  await page.waitForSelector('.rd-bar', { state: 'detached', ...WAIT });

  await page.click('#reading .rd-mode:first-child');
  const drawn = await page.$$eval('#reading .rd-spread .rd-p.is-marked', (ps) => ps.map((p) => [p.dataset.pid, getComputedStyle(p).backgroundColor !== 'rgba(0, 0, 0, 0)']));
  assert.deepEqual(drawn, [['p0-0', true]]);
  assert.equal(await page.$eval('#reading .rd-mark', (m) => m.dataset.kinds), 'caps');
});

test('a double-click on either side of a ¶ marked inside a word takes the whole word', async (t) => {
  const { page, errors } = await open(t, { first: 'The boats came in over the bar.' });
  // A click on the right half of the "o" of "boats": the spot before its "a".
  const o = await boxOf(page, 'p0-0', 5, 6);
  await page.mouse.click(o.right - 1, o.y);
  await page.waitForSelector('.rd-bar', WAIT);
  assert.equal((await bar(page)).caption, 'At this spot.');
  const para = await choose(page, 'para');
  assert.deepEqual([para.kind, para.from, para.to], ['para', 6, 6]);
  for (const [from, to] of [[4, 6], [6, 9]]) {
    const half = await boxOf(page, 'p0-0', from, to);
    await page.mouse.dblclick(half.x, half.y);
    await page.waitForSelector('.rd-bar', WAIT);
    assert.equal((await bar(page)).caption, '“boats”', `a double-click on ${from}–${to}`);
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.rd-bar'), null);
  }
  const half = await boxOf(page, 'p0-0', 6, 9);
  await page.mouse.dblclick(half.x, half.y);
  await page.waitForSelector('.rd-bar', WAIT);
  const made = await choose(page, 'strike');
  assert.deepEqual([made.from, made.to, made.quote], [4, 9, 'boats']);
  assert.equal(await page.evaluate(() => globalThis.fixture.applied('p0-0', globalThis.fixture.marks().at(-1).id)), 'The came in over the bar.');
  assert.deepEqual(errors, []);
});

// ---- under a drop cap

const SUNK = 'The rain came down on the quay, all night, and Mara Voss stayed.';
const SUNK_EM = [{ type: 'em', from: 32, to: 41 }];

// Where the model offsets `from`–`to` of a paragraph are drawn: what the page
// adds (replacement words, carets, notes) is not the paragraph's text.
function boxOf(page, pid, from, to) {
  return page.evaluate(
    ({ pid, from, to }) => {
      const p = document.querySelector(`#reading .rd-spread > .rd-page .rd-p[data-pid="${pid}"]`);
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      const r = document.createRange();
      let count = 0;
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        if (t.parentElement.closest('.rd-words, .rd-note, .rd-point, .rd-caret')) continue;
        if (from >= count && from < count + t.length) r.setStart(t, from - count);
        if (to > count && to <= count + t.length) r.setEnd(t, to - count);
        count += t.length;
      }
      const b = r.getBoundingClientRect();
      return { left: b.left, right: b.right, x: b.left + b.width / 2, y: b.top + b.height / 2 };
    },
    { pid, from, to },
  );
}

// The ways a writer picks words: a double-click on the word (away from the
// sunk letter), a drag from the first letter to the last, a click before a letter.
const GESTURE = {
  async dblclick(page, [from, to]) {
    const at = await boxOf(page, 'p0-0', from + 1, to);
    await page.mouse.dblclick(at.x, at.y);
  },
  async drag(page, [from, to]) {
    const a = await boxOf(page, 'p0-0', from, from + 1);
    const b = await boxOf(page, 'p0-0', to - 1, to);
    await page.mouse.move(a.left + 1, a.y);
    await page.mouse.down();
    await page.mouse.move(b.right - 1, b.y, { steps: 8 });
    await page.mouse.up();
  },
  async click(page, [from]) {
    const at = await boxOf(page, 'p0-0', from, from + 1);
    await page.mouse.click(at.left + 1, at.y);
  },
};

// In order: no gesture lands on words an earlier row has marked.
const SUNK_CASES = [
  { how: 'click', span: [51, 51], kind: 'insert', words: 'Ann', caption: 'At this spot.', quote: '', after: 'The rain came down on the quay, all night, and Mara Ann Voss stayed.' },
  { how: 'dblclick', span: [0, 3], kind: 'strike', caption: '“The”', quote: 'The', after: 'rain came down on the quay, all night, and Mara Voss stayed.' },
  { how: 'drag', span: [4, 13], kind: 'replace', words: 'rain fell', caption: '“rain came”', quote: 'rain came', after: 'The rain fell down on the quay, all night, and Mara Voss stayed.' },
  { how: 'drag', span: [26, 35], kind: 'caps', caption: '“quay, all”', quote: 'quay, all', after: 'The rain came down on the QUAY, ALL night, and Mara Voss stayed.' },
  { how: 'dblclick', span: [36, 41], kind: 'strike', caption: '“night”', quote: 'night', after: 'The rain came down on the quay, all, and Mara Voss stayed.' },
  { how: 'dblclick', span: [52, 56], kind: 'strike', caption: '“Voss”', quote: 'Voss', after: 'The rain came down on the quay, all night, and Mara stayed.' },
  { how: 'drag', span: [57, 63], kind: 'strike', caption: '“stayed”', quote: 'stayed', after: 'The rain came down on the quay, all night, and Mara Voss.' },
];

test('under a drop cap of any depth, a mark covers exactly the words picked, at the start, middle and end and across emphasis', async (t) => {
  // 7 is no depth a chapter can have: the paragraph is drawn without one.
  for (const depth of [0, 2, 3, 7]) {
    await t.test(`drop cap of ${depth} lines`, async (t) => {
      const { page, errors } = await openReadingPage(browser, t, { width: 1000 });
      await page.evaluate(
        ({ first, emphasis, depth }) => {
          localStorage.setItem('quirel.proofing', 'on');
          globalThis.fixture.open(1, 3, { first, emphasis, dropCap: depth });
        },
        { first: SUNK, emphasis: SUNK_EM, depth },
      );
      const drawn = await page.$eval('#reading .rd-spread .rd-p[data-pid="p0-0"]', (p) => p.dataset.drop ?? '');
      assert.equal(drawn, [2, 3, 4].includes(depth) ? String(depth) : '');
      for (const c of SUNK_CASES) {
        const what = `${c.how} ${c.quote || 'at ' + c.span[0]}`;
        await GESTURE[c.how](page, c.span);
        await page.waitForSelector('.rd-bar', WAIT);
        assert.equal((await bar(page)).caption, c.caption, what);
        const made = await choose(page, c.kind, c.words);
        assert.deepEqual({ kind: made.kind, from: made.from, to: made.to, quote: made.quote }, { kind: c.kind, from: c.span[0], to: c.span[1], quote: c.quote }, what);
        assert.equal(await page.evaluate((id) => globalThis.fixture.applied('p0-0', id), made.id), c.after, what);
      }
      assert.equal((await marks(page)).length, SUNK_CASES.length);
      assert.deepEqual(errors, []);
    });
  }
});

// ---- the gesture tables the real window runs too

// The hand a row's gesture is made with, at page points.
const handOf = (page) => ({
  dblclick: ([x, y]) => page.mouse.dblclick(x, y),
  click: ([x, y]) => page.mouse.click(x, y),
  async drag([x1, y1], [x2, y2]) {
    await page.mouse.move(x1, y1);
    await page.mouse.down();
    await page.mouse.move(x2, y2, { steps: 6 });
    await page.mouse.up();
  },
  async clickShift([x1, y1], [x2, y2]) {
    await page.mouse.click(x1, y1);
    await page.waitForFunction(() => document.querySelector('.rd-bar .rd-caption')?.textContent === 'At this spot.', null, WAIT);
    await page.keyboard.down('Shift');
    await page.mouse.click(x2, y2);
    await page.keyboard.up('Shift');
  },
});
const measureOn = (page, pid) => (spans) => page.evaluate(([body, args]) => new Function(body)(...args), [GEOMETRY, [pid, spans]]);
// The bar's caption over selected words (or at a spot), once it has opened.
async function settledCaption(page, { spot = false } = {}) {
  const c = await page.waitForFunction((spot) => {
    const c = document.querySelector('.rd-bar .rd-caption')?.textContent;
    return c && (spot || c !== 'At this spot.') ? c : null;
  }, spot, WAIT);
  return c.jsonValue();
}

test('the table of gestures on openings under each drop cap depth marks exactly the words picked', async (t) => {
  for (const o of OPENINGS) {
    await t.test(`depth ${o.depth}`, async (t) => {
      const { page, errors } = await openReadingPage(browser, t, { width: 1000 });
      await page.evaluate(
        ({ first, emphasis, depth }) => {
          localStorage.setItem('quirel.proofing', 'on');
          globalThis.fixture.open(1, 3, { first, emphasis, dropCap: depth });
        },
        { first: o.text, emphasis: o.emphasis, depth: o.depth },
      );
      const measure = measureOn(page, 'p0-0');
      for (const row of rowsFor(o, { more: o.more })) {
        const what = `depth ${o.depth}: ${row.name}`;
        const span = await gesture(row, measure, handOf(page));
        // A spot is marked where a new paragraph starts, words with a strike.
        const spot = span[0] === span[1];
        assert.equal(await settledCaption(page, { spot }), captionOf(o.text, span), what);
        const made = await choose(page, spot ? 'para' : 'strike');
        assert.deepEqual({ span: [made.from, made.to], quote: made.quote }, { span, quote: o.text.slice(...span) }, what);
        assert.equal(await page.evaluate((id) => globalThis.fixture.applied('p0-0', id), made.id), struck(o.text, span), what);
        await assertCapWhole(assert, o, measure, what);
      }
      assert.deepEqual(errors, []);
    });
  }
});

test('a mark covers the words picked and never a space at its edge, and Apply leaves one space where the words meet, or none in Japanese', async (t) => {
  const { page, errors } = await openReadingPage(browser, t, { width: 1200 });
  await page.evaluate(
    ({ first, texts }) => {
      localStorage.setItem('quirel.proofing', 'on');
      globalThis.fixture.open(1, texts.length + 1, { first, texts });
    },
    { first: LONG, texts: SPACED.map((r) => r.text) },
  );
  const markBy = async (row, pid) => {
    const span = await gesture(row, measureOn(page, pid), handOf(page));
    assert.equal(await settledCaption(page, { spot: span[0] === span[1] }), captionOf(row.text, span), row.name);
    const made = await choose(page, row.kind, row.words);
    assert.deepEqual([made.from, made.to], span, row.name);
    assert.equal(await page.evaluate(([p, id]) => globalThis.fixture.applied(p, id), [pid, made.id]), row.applied, row.name);
  };

  // The last word of every other line, on a spread, then of the lines
  // between on a single page; the other paragraphs on the spread.
  for (const [turn, width] of [1200, 1000].entries()) {
    await page.setViewportSize({ width, height: 800 });
    await page.waitForFunction((spread) => document.querySelector('#reading').classList.contains('is-spread') === spread, width >= 1180, WAIT);
    const { lineEnds } = await measureOn(page, 'p0-0')([]);
    assert.ok(lineEnds.length >= 6, `${width}: ${lineEnds.length} line ends`);
    for (const end of lineEnds.filter((_, i) => i % 2 === turn)) await markBy(lineEndRow(LONG, end), 'p0-0');
    if (turn === 0) for (const [i, row] of SPACED.entries()) await markBy(row, `p0-${i + 1}`);
  }
  assert.deepEqual(errors, []);
});
