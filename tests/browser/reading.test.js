// The reading screen in Chromium: a spread on a wide desk and single pages on
// a narrow one, the top block kept across a resize and a change of mode, the
// readout while packing and once done, and Escape closing the screen. Page
// counts depend on the fonts, so only relations are asserted.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './support/browser.js';
import { openReadingPage } from './support/reading-page.js';
import { RIGHT_TO_LEFT, assertBesideItsWord, besideItsWord } from './support/drop-cap.js';

const WAIT = { timeout: 15_000 };
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const open = (t, options) => openReadingPage(browser, t, options);

const pagesShown = (page) => page.$$eval('#reading .rd-spread > .rd-page:not(.is-ruler)', (ps) => ps.map((p) => p.className));
const readout = (page) => page.$eval('#reading .rd-place', (n) => n.textContent);
const packed = (page) => page.waitForFunction(() => / of \d+$/.test(document.querySelector('#reading .rd-place')?.textContent ?? ''), null, WAIT);

test('a spread at 1,180 px and wider, single pages below, keeping the top block across a resize', async (t) => {
  const { page, errors } = await open(t);
  await page.evaluate(() => globalThis.fixture.open(12, 30));
  assert.deepEqual(await pagesShown(page), ['rd-page is-left', 'rd-page is-right']);
  assert.match(await readout(page), /^pages 1–2( of \d+)?$/);
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
  assert.match(await readout(page), /^pages 7–8/);
  const top = await page.evaluate(() => globalThis.fixture.top());
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.waitForFunction(() => document.querySelectorAll('#reading .rd-page:not(.is-ruler)').length === 1, null, WAIT);
  const shown = await page.$$eval('#reading .rd-page:not(.is-ruler) [data-pid]', (ps) => ps.map((p) => p.dataset.pid));
  assert.ok(shown.includes(top), `${top} stays in view`);
  assert.deepEqual(errors, []);
});

test('Read to Proof keeps the top block; the mode is remembered; Escape closes the screen', async (t) => {
  const { page } = await open(t, { width: 1000 });
  await page.evaluate(() => globalThis.fixture.open(6, 30));
  assert.equal(await page.$eval('#reading .rd-hint', (n) => n.textContent), 'Switch to Proof to add marks');
  for (let i = 0; i < 5; i++) await page.click('#reading .rd-turn.is-next');
  const top = await page.evaluate(() => globalThis.fixture.top());
  await page.click('#reading .rd-mode:last-child');
  assert.equal(await page.$eval('#reading', (n) => n.classList.contains('is-proofing')), true);
  const shown = await page.$$eval('#reading .rd-page:not(.is-ruler) [data-pid]', (ps) => ps.map((p) => p.dataset.pid));
  assert.ok(shown.includes(top));
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.proofing')), 'on');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('#reading'), null);
  assert.deepEqual(await page.evaluate(() => globalThis.fixture.events), ['escape asked', 'closed']);
  // Opened again: the same mode, and the remembered place.
  await page.evaluate(() => globalThis.fixture.open(6, 30));
  assert.equal(await page.$eval('#reading', (n) => n.classList.contains('is-proofing')), true);
  assert.ok((await page.$$eval('#reading .rd-page:not(.is-ruler) [data-pid]', (ps) => ps.map((p) => p.dataset.pid))).includes(top));
});

test('a screen opened with escapeCloses false stays up on Escape, after asking onEscape', async (t) => {
  const { page } = await open(t);
  await page.evaluate(() => globalThis.fixture.open(1, 3, { escapeCloses: false }));
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate(() => globalThis.fixture.events), ['escape asked']);
  assert.ok(await page.$('#reading'));
});

test('"›" stays enabled while packing; without idle callbacks the whole book still packs', async (t) => {
  const { page } = await open(t, { width: 1000, noIdle: true });
  await page.evaluate(() => globalThis.fixture.open(40, 40));
  assert.equal(await page.$eval('#reading .rd-turn.is-next', (b) => b.disabled), false);
  await packed(page);
  const count = Number((await readout(page)).split(' of ')[1]);
  assert.ok(count > 40, `${count} pages`);
  assert.equal(await page.$eval('#reading .rd-turn.is-back', (b) => b.disabled), true, 'nothing before the first page');
});

test('a book of one short page shows a blank right page and no readout', async (t) => {
  const { page } = await open(t);
  await page.evaluate(() => globalThis.fixture.open(1, 1));
  await packed(page).catch(() => {});
  assert.deepEqual(await pagesShown(page), ['rd-page is-left', 'rd-page is-right']);
  assert.deepEqual(await page.$$eval('#reading .rd-page:not(.is-ruler) .rd-number', (ns) => ns.map((n) => n.textContent)), ['1', '']);
  assert.equal(await readout(page), '');
  assert.equal(await page.$eval('#reading .rd-turn.is-next', (b) => b.disabled), true);
});

test('a right-to-left opening under a drop cap runs right to left, its large letter at the right beside the rest of its word, joined', async (t) => {
  for (const row of RIGHT_TO_LEFT) {
    for (const lines of [2, 3, 4]) {
      const { page, errors } = await open(t);
      await page.evaluate(({ text, lines }) => globalThis.fixture.open(1, 2, { first: text, dropCap: lines }), { text: row.text, lines });
      const selector = '#reading .rd-page:not(.is-ruler) .rd-p[data-drop]';
      await page.waitForSelector(selector);
      const at = await page.evaluate(besideItsWord, { selector, sunk: row.sunk });
      assertBesideItsWord(assert, at, row, `${row.name} under a ${lines}-line drop cap, on the reading screen in Chromium`, { widths: true });
      assert.deepEqual(errors, []);
    }
  }
});

test('a three-line drop cap on a short opening paragraph: the next paragraph starts below the letter', async (t) => {
  const { page, errors } = await open(t);
  await page.evaluate(() => globalThis.fixture.open(1, 4, { first: 'Short opening.', dropCap: 3 }));
  const where = await page.evaluate(() => {
    const first = document.querySelector('#reading .rd-page:not(.is-ruler) .rd-p[data-drop]');
    const next = first.nextElementSibling;
    const range = document.createRange();
    range.setStart(next.firstChild, 0);
    range.setEnd(next.firstChild, 1);
    const style = getComputedStyle(next);
    const start = next.getBoundingClientRect().left + parseFloat(style.paddingLeft) + (parseFloat(style.textIndent) || 0);
    return { pushed: range.getBoundingClientRect().left - start, drop: first.dataset.drop };
  });
  assert.equal(where.drop, '3');
  assert.ok(Math.abs(where.pushed) < 2, `the next paragraph is pushed in ${where.pushed} px`);
  assert.deepEqual(errors, []);
});
