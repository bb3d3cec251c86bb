// Moving through the reading screen in Chromium: the page turn's leaves, the
// chapter list, the find box going to a page or to words, and reduced motion.
// Page counts depend on the fonts, so only relations are asserted.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './support/browser.js';
import { openReadingPage } from './support/reading-page.js';

const WAIT = { timeout: 15_000 };
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const open = (t, options) => openReadingPage(browser, t, options);

const readout = (page) => page.$eval('#reading .rd-place', (n) => n.textContent);
const numbers = (page) => page.$$eval('#reading .rd-spread > .rd-page .rd-number', (ns) => ns.map((n) => n.textContent));
const leaves = (page) =>
  page.$$eval('#reading .rd-flight .rd-leaf', (ls) => ls.map((l) => l.querySelectorAll('.rd-strip').length));
const flightGone = (page) => page.waitForFunction(() => !document.querySelector('#reading .rd-flight'), null, WAIT);

test('a turn on a spread: one slow leaf of eight strips; a held key sends quick leaves, five at most; back drops the flight', async (t) => {
  const { page, errors } = await open(t);
  await page.evaluate(() => globalThis.fixture.open(12, 30));
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await leaves(page), [8]);
  assert.deepEqual(await numbers(page), ['3', '4'], 'the real pages are already the new ones');
  assert.equal(await page.$eval('#reading .rd-flight', (l) => l.getAttribute('aria-hidden')), 'true');
  await flightGone(page);

  // Held down: the key repeats.
  await page.keyboard.down('ArrowRight');
  let most = 0;
  for (let i = 0; i < 8; i++) {
    await page.keyboard.down('ArrowRight');
    const now = await leaves(page);
    most = Math.max(most, now.length);
    assert.equal(now.at(-1), 4, 'a quick leaf has four strips');
  }
  await page.keyboard.up('ArrowRight');
  assert.ok(most >= 2 && most <= 5, `${most} leaves in the air`);
  assert.deepEqual(await numbers(page), ['21', '22']);

  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.$$eval('#reading .rd-flight', (ls) => ls.map((l) => l.className).join()), 'rd-flight is-back');
  assert.equal((await leaves(page)).length, 1, 'the forward leaves were dropped');
  await flightGone(page);
  assert.deepEqual(await numbers(page), ['19', '20']);
  assert.deepEqual(errors, []);
});

test('with reduced motion a turn shows no leaf, and the new pages fade in', async (t) => {
  const { page } = await open(t, { reduced: true });
  await page.evaluate(() => globalThis.fixture.open(6, 30));
  await page.click('#reading .rd-turn.is-next');
  assert.equal(await page.$('#reading .rd-flight'), null);
  assert.equal(await page.$eval('#reading .rd-spread', (s) => s.classList.contains('is-arriving')), true);
  assert.equal(await page.$eval('#reading .rd-spread > .rd-page .rd-column', (c) => getComputedStyle(c).animationName), 'rd-fade');
});

test('"0012" then Enter goes to page 12 before packing has got there; Escape in the box empties it and keeps the screen', async (t) => {
  const { page } = await open(t, { width: 1000 });
  await page.evaluate(() => {
    // Background packing never comes, so only the Enter can pack that far.
    window.requestIdleCallback = () => 0;
    window.cancelIdleCallback = () => {};
    globalThis.fixture.open(40, 40);
  });
  await page.fill('#reading .rd-find', '0012');
  await page.waitForSelector('#reading .rd-list .rd-go', WAIT);
  assert.equal(await page.$eval('#reading .rd-list .rd-go', (r) => r.textContent), 'Go to page 12');
  await page.press('#reading .rd-find', 'Enter');
  assert.equal(await readout(page), 'page 12');
  assert.equal(await page.$('#reading .rd-list'), null);

  await page.press('#reading .rd-find', 'Space');
  assert.equal(await page.$eval('#reading .rd-find', (b) => b.value), '0012 ', 'Space types in the box');
  assert.equal(await readout(page), 'page 12');
  await page.press('#reading .rd-find', 'Escape');
  assert.equal(await page.$eval('#reading .rd-find', (b) => b.value), '');
  assert.ok(await page.$('#reading'), 'the screen stays');
  assert.notEqual(await page.evaluate(() => document.activeElement?.className), 'rd-find');
  await page.keyboard.press('Space');
  assert.equal(await readout(page), 'page 13', 'Space elsewhere turns the page');
});

test('a word 300 paragraphs hold lists 200 under its head; a row goes there and lights the paragraph; Enter walks the hits', async (t) => {
  const { page } = await open(t, { width: 1000 });
  await page.evaluate(() => globalThis.fixture.open(10, 30));
  await page.fill('#reading .rd-find', 'LONG road');
  await page.waitForSelector('#reading .rd-list.is-found', WAIT);
  assert.equal(await page.$eval('#reading .rd-list-head', (h) => h.textContent), '300 paragraphs. First 200 shown.');
  assert.equal(await page.$$eval('#reading .rd-list .rd-hit', (rs) => rs.length), 200);
  const row = await page.$eval('#reading .rd-list .rd-hit:nth-of-type(50)', (r) => ({
    chapter: r.querySelector('.rd-hit-chapter').textContent,
    found: r.querySelector('.rd-found').textContent,
    words: r.querySelector('.rd-excerpt').textContent,
  }));
  assert.equal(row.chapter, 'Chapter 2');
  assert.equal(row.found, 'long road');
  assert.ok(row.words.startsWith('Paragraph 49 of the long road,') && row.words.endsWith('…'), row.words);

  await page.click('#reading .rd-list .rd-hit:nth-of-type(50)');
  assert.equal(await page.$('#reading .rd-list'), null, 'with the mouse the list closes');
  assert.equal(await page.$eval('#reading .rd-p.is-found', (p) => p.dataset.pid), 'p1-19');
  assert.equal(await page.$eval('#reading .rd-chapter-name', (n) => n.textContent), 'Chapter 2');

  await page.fill('#reading .rd-find', 'paragraph 7 of');
  await page.press('#reading .rd-find', 'Enter');
  assert.equal(await page.$eval('#reading .rd-list-head', (h) => h.textContent), '1 paragraph');
  assert.equal(await page.$eval('#reading .rd-p.is-found', (p) => p.dataset.pid), 'p0-7');
  await page.fill('#reading .rd-find', 'no such words');
  await page.waitForFunction(() => document.querySelector('#reading .rd-list-head')?.textContent === 'Nothing found', null, WAIT);
});

test('the chapter list names each chapter, marks the current one and goes to a heading', async (t) => {
  const { page } = await open(t);
  await page.evaluate(() => globalThis.fixture.open(5, 30));
  await page.click('#reading .rd-chapter-button');
  const rows = await page.$$eval('#reading .rd-list.is-chapters .rd-row', (rs) => rs.map((r) => [r.textContent, r.classList.contains('is-current')]));
  assert.deepEqual(rows, [
    ['Chapter 1', true],
    ['Chapter 2', false],
    ['Chapter 3', false],
    ['Chapter 4', false],
    ['Chapter 5', false],
  ]);
  await page.click('#reading .rd-list.is-chapters .rd-row:nth-child(4)');
  assert.equal(await page.$('#reading .rd-list'), null);
  const top = await page.$eval('#reading .rd-spread > .rd-page .rd-column > :first-child', (n) => n.textContent);
  // The heading lands on the spread; on its left page or on the right after a full one.
  const shown = await page.$$eval('#reading .rd-spread > .rd-page .rd-chapter', (hs) => hs.map((h) => h.textContent));
  assert.ok(shown.includes('Chapter 4'), `${top}: ${shown}`);
  await page.click('#reading .rd-chapter-button');
  await page.click('#reading .rd-spread');
  assert.equal(await page.$('#reading .rd-list'), null, 'a click outside closes the list');
});
