// The spine, the strip over the writing, Find in the book and the reading
// marks (against the prose and in the Marks tab), in the real
// bundle on the in-memory book: each test writes its book through the window
// itself, as a writer would, and checks the page and the spine afterwards.

import { after, test } from 'node:test';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { bundleForFile } from './support/bundle.js';
import {
  AFTER_LETTER, AFTER_OPENINGS, APOSTROPHE, DEPTH_OPENINGS, EDITED, FROM_LETTER, FROM_LINE_TWO, LETTERED, LINE_TWO, OPENINGS, PARAGRAPH_WAYS,
  PROSE_SIZES, QUOTED, QUOTED_STEPS, RIGHT_TO_LEFT, TITLE, WHOLE, assertBesideItsWord, assertDepth, assertSunk, besideDropCap, besideItsWord, caretAt, caretAtEnd, caretRun,
  caretStretch, changeBesideLetter, changeOnLines, editingSpots, editingWays, firstLetterSpot, firstWord, letterWays, linesBeside, onRightCap,
  openWith, openingSpots, openingText, paragraphLines, selectedWords, titleAndOpening, titled,
} from './support/drop-cap.js';
import {
  BREAK_SIDES, LETTER_ALONE, chapterOf, paragraphsAndSelection, typedAt,
} from './support/drop-cap.js';
import { dropLetter } from '../../core/model/book.js';

const WAIT = { timeout: 15_000 };
const shots = mkdtempSync(join(tmpdir(), 'quirel-caret-'));
after(() => rmSync(shots, { recursive: true, force: true }));

const bundle = bundleForFile();

async function openWindow(t) {
  const site = await bundle.serve();
  const page = await bundle.browser.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  t.after(async () => {
    await page.close();
    await site.close();
    assert.deepEqual(errors, []);
  });
  await page.goto(site.url);
  await page.waitForSelector('#page .writing', WAIT);
  return page;
}

const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, WAIT);
const pageText = (page) => page.$eval('#page .writing', (e) => e.innerText);
const chapterRows = (page) => page.$$eval('.spine-chapter .spine-name', (n) => n.map((x) => x.textContent));
const sceneRows = (page) => page.$$eval('.spine-scene .spine-name', (n) => n.map((x) => x.textContent));
const openChapter = (page) => page.$eval('.spine-chapter.is-open .spine-name', (e) => e.textContent);
const chapterRow = (page, name) => page.locator('.spine-chapter', { has: page.locator('.spine-name', { hasText: name }) });

// Names the chapter on the page through its row's pencil.
async function nameOpenChapter(page, title) {
  const row = page.locator('.spine-chapter.is-open');
  await row.hover();
  await row.locator('.spine-pencil').click();
  await page.keyboard.type(title);
  await page.keyboard.press('Enter');
  await waitFor(page, (t) => document.querySelector('.spine-chapter.is-open .spine-name')?.textContent === t, title);
}

// Picks an n-line drop cap from the ink bar (1: none).
async function chooseCap(page, n) {
  await page.click('#inkbar .ink.is-cap');
  await page.locator('.cap-popover .cap-choice').nth(n - 1).click();
  await waitFor(page, (c) => (document.getElementById('page').dataset.dropCap ?? '1') === c, String(n));
}

// The window with an opening paragraph saved, its chapter named when asked.
async function openOpening(t, title) {
  const page = await openWindow(t);
  await page.click('#page .writing p');
  await page.keyboard.type('Tide.');
  await waitFor(page, () => document.querySelector('#page .writing p')?.getAttribute('data-pid'));
  if (title) await page.evaluate(titled, title);
  return page;
}

// Writes chapters of scenes of paragraphs through the window: the first
// chapter is the book's own, every later one is made with the spine's "+".
async function writeBook(page, chapters) {
  for (const [i, { title, scenes }] of chapters.entries()) {
    if (i > 0) {
      const before = (await chapterRows(page)).length;
      await page.click('.spine-add');
      await waitFor(page, (n) => document.querySelectorAll('.spine-chapter').length === n, before + 1);
    } else {
      await page.click('#page .writing p');
    }
    if (title) await nameOpenChapter(page, title);
    for (const [k, paragraphs] of scenes.entries()) {
      if (k > 0) {
        const before = await page.$$eval('#page .scene-break', (n) => n.length);
        await page.click('.spine-new-scene');
        await waitFor(page, (n) => document.querySelectorAll('#page .scene-break').length === n, before + 1);
      } else if (i > 0 || title) {
        await page.click('#page .writing p');
      }
      for (const [j, words] of paragraphs.entries()) {
        if (j > 0) await page.keyboard.press('Enter');
        await page.keyboard.type(words);
      }
    }
  }
  // Leaving the paragraph (or the chapter) settles the writing, and the
  // spine reads the scenes afresh when the history grows. The first chapter
  // ends on the page.
  if (chapters.length > 1) await page.locator('.spine-chapter').first().click();
  else await page.click('#page .writing p');
  const last = chapters[0].scenes.at(-1)[0];
  await waitFor(page, (t) => [...document.querySelectorAll('.spine-scene')].some((r) => r.textContent.includes(t)), last.slice(0, 20));
}

// A drag through the mouse, in steps, so every target on the way hears it.
async function drag(page, from, to) {
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + 10, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + 14, a.y + a.height / 2 + 4, { steps: 3 });
  await page.mouse.move(b.x + 20, b.y + b.height / 2, { steps: 6 });
  await page.mouse.up();
}

const lastChapterLine = (page) => page.locator('.drop-line.is-chapter-level').last();

test('renaming a chapter in the spine puts the name on the page; Escape keeps the old one', async (t) => {
  const page = await openWindow(t);
  await nameOpenChapter(page, 'The Harbour');
  assert.equal(await page.$eval('#page .chapter-title', (e) => e.textContent), 'The Harbour');
  await page.locator('.spine-chapter.is-open').dblclick();
  await page.keyboard.type('Something else');
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.querySelector('.spine-rename'));
  assert.equal(await openChapter(page), 'The Harbour');
  assert.equal(await page.$eval('#page .chapter-title', (e) => e.textContent), 'The Harbour');
});

test('a rename under way outlives the spine being drawn again (a settle, the word count)', async (t) => {
  const page = await openWindow(t);
  await writeBook(page, [{ title: 'One', scenes: [['Alpha words.'], ['Beta words.']] }]);
  for (const [row, name] of [
    ['.spine-chapter.is-open', 'The Harbour'],
    ['.spine-scene', 'Landfall'],
  ]) {
    await page.locator(row).first().dblclick();
    await waitFor(page, () => document.activeElement?.classList.contains('spine-rename'));
    await page.keyboard.press('Control+A');
    await page.keyboard.type(name.slice(0, 4));
    await page.evaluate(() => globalThis.quirel.spine.draw());
    await page.keyboard.type(name.slice(4));
    await page.keyboard.press('Enter');
    await waitFor(page, () => !document.querySelector('.spine-rename'));
    assert.equal(await page.locator(row).first().locator('.spine-name').textContent(), name);
  }
  assert.equal(await page.$eval('#page .chapter-title', (e) => e.textContent), 'The Harbour');
});

test('a name too long for its row is cut at its end, in Arabic and Hebrew as in English: the row shows its opening words', async (t) => {
  const page = await openWindow(t);
  const scenes = [
    'قالت الفتاة إنها ستذهب إلى السوق في الصباح الباكر لتشتري الخبز والحليب للبيت.',
    'אמרה הילדה שהיא תלך לשוק מוקדם בבוקר כדי לקנות לחם וחלב לכל הבית.',
    'She said she would walk down to the market early in the morning for bread.',
  ];
  await writeBook(page, [{ title: 'وصلت السفينة إلى الميناء القديم عند غروب الشمس الأحمر', scenes: scenes.map((s) => [s]) }]);
  // Each row's name: whether it is cut, and whether its first and its last
  // shown word lie inside the row's box.
  const rows = await page.$$eval('.spine-chapter.is-open .spine-name, .spine-scene .spine-name', (names) =>
    names.map((name) => {
      const box = name.getBoundingClientRect();
      const text = name.firstChild;
      const inside = (from, to) => {
        const r = document.createRange();
        r.setStart(text, from);
        r.setEnd(text, to);
        const b = r.getBoundingClientRect();
        return b.left >= box.left - 0.5 && b.right <= box.right + 0.5;
      };
      const first = text.data.indexOf(' ');
      const last = text.data.trimEnd().replace(/…$/u, '').lastIndexOf(' ') + 1;
      return { cut: name.scrollWidth > name.clientWidth, first: inside(0, first), last: inside(last, text.data.length) };
    }),
  );
  assert.equal(rows.length, 4);
  for (const row of rows) assert.deepEqual(row, { cut: true, first: true, last: false });
});

test('drags: a scene to another chapter, a chapter into another, a named scene out to a chapter', async (t) => {
  const page = await openWindow(t);
  await writeBook(page, [
    { title: 'One', scenes: [['Alpha words.'], ['Beta words.']] },
    { title: 'Two', scenes: [['Gamma words.']] },
  ]);
  assert.equal(await openChapter(page), 'One');

  // A scene onto another chapter's row goes to its end; the page stays.
  await drag(page, page.locator('.spine-scene').nth(1), chapterRow(page, 'Two'));
  await waitFor(page, () => document.querySelectorAll('.spine-scene').length === 1);
  assert.equal(await pageText(page), 'One\n\nAlpha words.');
  assert.equal(await chapterRow(page, 'Two').locator('.spine-figure').textContent(), '2');

  // A chapter onto another: its scenes join the end, its name goes to its
  // first scene, and the page follows into the chapter it went into.
  await drag(page, chapterRow(page, 'Two'), chapterRow(page, 'One'));
  await waitFor(page, () => document.querySelectorAll('.spine-chapter').length === 1);
  assert.equal(await openChapter(page), 'One');
  assert.deepEqual(await sceneRows(page), ['Alpha words.', 'Two', 'Beta words.']);
  assert.match(await pageText(page), /Alpha words\.[\s\S]*Gamma words\.[\s\S]*Beta words\./);

  // A named scene dropped at chapter level becomes a chapter of its name,
  // and the page follows it.
  await drag(page, page.locator('.spine-scene', { hasText: 'Two' }), lastChapterLine(page));
  await waitFor(page, () => document.querySelectorAll('.spine-chapter').length === 2);
  assert.deepEqual(await chapterRows(page), ['One', 'Two']);
  assert.equal(await openChapter(page), 'Two');
  assert.equal(await pageText(page), 'Two\n\nGamma words.');

  // The only scene of the open chapter dragged away leaves an empty one.
  await drag(page, page.locator('.spine-scene').first(), chapterRow(page, 'One'));
  await waitFor(page, () => document.querySelector('.spine-scene .spine-name')?.textContent === 'Empty scene');
  assert.equal(await openChapter(page), 'Two');
  assert.equal((await pageText(page)).trim(), 'Two');
  await chapterRow(page, 'One').click();
  await waitFor(page, () => document.querySelectorAll('.spine-scene').length === 3);
  // Rows carry their id only under the spine's own type: nothing to type with.
  assert.doesNotMatch(await pageText(page), /[0-9a-f]{8}-[0-9a-f]{4}/);
});

// Nothing settles while the caret stays in the paragraph it writes, so the
// history does not grow: the rows follow the words all the same.
test('a scene begun from the column or by Ctrl+Enter is named and counted there as it is written, the caret staying in it', async (t) => {
  const page = await openWindow(t);
  const rows = () => page.$$eval('.spine-scene', (r) => r.map((x) => [x.querySelector('.spine-name').textContent, x.querySelector('.spine-figure')?.textContent ?? '']));
  const seq = () => page.evaluate(() => { const log = globalThis.quirel.session.log; return log.lastSeq ?? log.length; });
  const rowsRead = (want) => waitFor(page, (w) => JSON.stringify([...document.querySelectorAll('.spine-scene')]
    .map((x) => [x.querySelector('.spine-name').textContent, x.querySelector('.spine-figure')?.textContent ?? ''])) === w, JSON.stringify(want))
    .catch(async (e) => assert.fail(`${e.message}; the column reads ${JSON.stringify(await rows())}`));
  await page.click('#page .writing p');
  await page.keyboard.type('The boats came in at dusk.');
  await page.click('.spine-new-scene');
  await rowsRead([['The boats came in at dusk.', '6'], ['Empty scene', '']]);
  const before = await seq();
  await page.keyboard.type('Nobody on the quay looked up.');
  await rowsRead([['The boats came in at dusk.', '6'], ['Nobody on the quay looked up.', '6']]);
  assert.equal(await seq(), before);
  await page.keyboard.press('Control+Enter');
  await page.keyboard.type('Then the rain.');
  await rowsRead([['The boats came in at dusk.', '6'], ['Nobody on the quay looked up.', '6'], ['Then the rain.', '3']]);
  // Words added in the middle of a scene's opening line.
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('ArrowDown');
  for (let i = 0; i < 'The boats'.length; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.type(' and the gulls');
  await rowsRead([['The boats and the gulls came in at dusk.', '9'], ['Nobody on the quay looked up.', '6'], ['Then the rain.', '3']]);
});

test('the scissors arm on the first press, disarm on leaving, and cut on the second; the cut shows as a ghost', async (t) => {
  const page = await openWindow(t);
  await writeBook(page, [{ title: 'One', scenes: [['Alpha words.'], ['Cut me now please.']] }]);
  const row = page.locator('.spine-scene').nth(1);
  const scissors = row.locator('.spine-scissors');
  await row.hover();
  await scissors.click();
  assert.equal(await scissors.textContent(), 'Cut 4?');
  assert.equal(await scissors.getAttribute('title'), 'Click again to cut. 4 words go to “Show removed paragraphs”.');
  assert.match(await pageText(page), /Cut me now please\./);
  assert.equal(await page.locator('.spine-cuts').isDisabled(), true);

  await page.mouse.move(700, 500);
  await waitFor(page, () => !document.querySelector('.spine-scissors.is-armed'));
  await row.hover();
  await scissors.click();
  await scissors.click();
  await waitFor(page, () => !document.querySelector('#page .writing').innerText.includes('Cut me'));
  assert.deepEqual(await sceneRows(page), ['Alpha words.']);

  const cuts = page.locator('.spine-cuts');
  await waitFor(page, () => !document.querySelector('.spine-cuts').disabled);
  assert.equal(await cuts.innerText(), 'Show removed paragraphs\n1');
  await cuts.click();
  await waitFor(page, () => document.querySelector('#page .ghost-text')?.textContent === 'Cut me now please.');
  assert.equal(await page.locator('.spine-cuts-label').textContent(), 'Hide removed paragraphs');
  await page.locator('.spine-cuts').click();
  await waitFor(page, () => !document.querySelector('#page .ghost'));
});

test('Find in the book: hits by chapter, removed paragraphs only behind the fold, a pick puts the caret there', async (t) => {
  const page = await openWindow(t);
  await writeBook(page, [
    { title: 'One', scenes: [['The harbour at night.'], ['A lantern <b> swung.']] },
    { title: '', scenes: [['Harbour again, and the harbour once more.']] },
  ]);
  // Cut the lantern scene of chapter One.
  const row = page.locator('.spine-scene').nth(1);
  await row.hover();
  await row.locator('.spine-scissors').click();
  await row.locator('.spine-scissors').click();
  await waitFor(page, () => !document.querySelector('#page .writing').innerText.includes('lantern'));

  await page.click('.tb-menu[data-menu="edit"]');
  await page.getByText('Find in the book…').click();
  const field = page.locator('#search .search-field');
  await waitFor(page, () => document.activeElement?.classList.contains('search-field'));
  await field.fill('   ');
  await field.press('Enter');
  assert.equal(await page.$eval('#search .search-list', (e) => e.childElementCount), 0);

  await field.fill('HARBOUR');
  await field.press('Enter');
  const found = await page.$$eval('#search .search-list > *', (n) => n.map((x) => `${x.className}|${x.textContent}`));
  assert.deepEqual(found, [
    'search-chapter|One',
    'found|The harbour at night.',
    'search-chapter|Untitled chapter',
    'found|Harbour again, and the harbour once more.',
    'search-removed|Search removed paragraphs',
  ]);
  assert.equal(await page.$eval('#search .found mark', (e) => e.textContent), 'harbour');

  await field.fill('<b>');
  await field.press('Enter');
  assert.equal(await page.locator('#search .search-list').getByText('No matches.').count(), 1);
  await page.click('#search .search-fold');
  await waitFor(page, () => document.querySelector('#search .search-fold')?.textContent === 'Hide');
  const cut = page.locator('#search .found.is-cut');
  assert.equal(await cut.textContent(), 'A lantern <b> swung.');
  assert.equal(await cut.locator('mark').textContent(), '<b>');
  assert.equal(await cut.getAttribute('title'), 'Removed. Turn on “Show removed paragraphs” to put it back.');
  await page.click('#search .search-fold');
  assert.equal(await page.locator('#search .search-fold').textContent(), '1 more in removed paragraphs');
  await field.fill('again');
  await field.press('Enter');
  assert.equal(await page.locator('#search .search-fold').textContent(), '0 more in removed paragraphs');

  // A pick opens its chapter and puts the caret in the paragraph.
  await page.click('#search button.found');
  await waitFor(page, () => !document.getElementById('search'));
  assert.equal(await page.$eval('#page .chapter-title', (e) => e.textContent), '');
  const caretIn = await page.evaluate(() => getSelection().anchorNode?.parentElement?.closest('p')?.textContent);
  assert.equal(caretIn, 'Harbour again, and the harbour once more.');
});

test('the word count: a chapter target from the spine, and one word in the singular', async (t) => {
  const page = await openWindow(t);
  await page.click('#page .writing p');
  // 1,234 words arrive in one paste, as the writer would bring them.
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.querySelector('#page .writing').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  }, Array.from({ length: 1234 }, () => 'word').join(' '));
  const readout = () => page.locator('.word-count').textContent();
  await waitFor(page, () => document.querySelector('.word-count').textContent === '1,234 words');

  const row = page.locator('.spine-chapter.is-open');
  await row.hover();
  await row.locator('.spine-set-target').click();
  const field = page.locator('.spine-target-field');
  assert.equal(await page.evaluate(() => document.activeElement?.className), 'spine-target-field');
  await field.fill('50 000');
  await field.press('Enter');
  await waitFor(page, () => document.querySelector('.word-count').textContent === '1,234 of 50,000 words');
  await row.hover();
  assert.equal(await row.locator('.spine-numbers').getAttribute('aria-label'), '1,234 of 50,000 words. Change the target');

  // Remove goes without keeping what was typed.
  await row.locator('.spine-numbers').click();
  await field.fill('7');
  await page.click('.spine-target-remove');
  await waitFor(page, () => document.querySelector('.word-count').textContent === '1,234 words');

  await page.click('.spine-add');
  await waitFor(page, () => document.querySelectorAll('.spine-chapter').length === 2);
  await page.keyboard.type('Word');
  await waitFor(page, () => document.querySelector('.word-count').textContent === '1 word');
  assert.equal(await readout(), '1 word');
  assert.equal(
    await page.locator('.word-count').getAttribute('title'),
    '1 in this chapter\n1,235 in the book',
  );
  // Today's goal counts from the day's first complete count.
  assert.equal(await page.locator('.spine-today-words').textContent(), '1,235 words today');
});

test('a word target being typed outlives the spine being drawn again (a spelling answer, a settle)', async (t) => {
  const page = await openWindow(t);
  await page.click('#page .writing p');
  await page.keyboard.type('A few words');
  await waitFor(page, () => document.querySelector('.word-count').textContent === '3 words');
  const chapterTarget = () => page.evaluate(() => globalThis.quirel.session.book.chapters[0].wordTarget ?? 0);
  const openChapterTarget = async () => {
    const row = page.locator('.spine-chapter.is-open');
    await row.hover();
    await row.locator('.spine-set-target').click();
  };
  for (const [who, open, shown] of [
    ['chapter', openChapterTarget, () => document.querySelector('.word-count').textContent === '3 of 3,000 words'],
    ['today', () => page.click('.spine-today'), () => document.querySelector('.spine-today-words').textContent === '3 of 3,000'],
  ]) {
    await open();
    await waitFor(page, () => document.activeElement?.classList.contains('spine-target-field'));
    const before = await chapterTarget();
    await page.keyboard.type('3,0');
    await page.evaluate(() => globalThis.quirel.spine.draw());
    // Nothing is kept before the writer says so, and the field is still theirs.
    assert.equal(await page.evaluate(() => document.activeElement?.value), '3,0', who);
    assert.equal(await chapterTarget(), before, who);
    await page.keyboard.type('00');
    await page.keyboard.press('Enter');
    await waitFor(page, shown);
  }
});

test('the strip: Bold with nothing selected carries into the next letters; the drop cap goes on and off', async (t) => {
  const page = await openWindow(t);
  await page.click('#page .writing p');
  await page.keyboard.type('Plain ');
  const bold = page.locator('#inkbar .ink.is-bold');
  await bold.click();
  assert.equal(await bold.getAttribute('aria-pressed'), 'true');
  await page.keyboard.type('strong');
  assert.equal(await page.$eval('#page .writing p strong', (e) => e.textContent), 'strong');
  await bold.click();
  await page.keyboard.type(' plain');
  assert.equal(await bold.getAttribute('aria-pressed'), 'false');
  assert.equal(await page.$eval('#page .writing p', (e) => e.textContent), 'Plain strong plain');

  const cap = page.locator('#inkbar .ink.is-cap');
  await cap.click();
  const popover = page.locator('.cap-popover');
  assert.equal(await popover.getAttribute('aria-label'), 'Drop cap size');
  assert.deepEqual(await popover.locator('button').allTextContents(), ['Off', '2', '3', '4']);
  await popover.getByText('3').click();
  await waitFor(page, () => document.getElementById('page').dataset.dropCap === '3');
  assert.equal(await cap.getAttribute('aria-pressed'), 'true');
  await waitFor(page, () => document.activeElement?.classList.contains('writing'));

  await cap.click();
  assert.equal(await page.locator('.cap-choice[aria-pressed="true"]').textContent(), '3');
  await page.locator('.cap-popover').getByText('Off').click();
  await waitFor(page, () => !document.getElementById('page').hasAttribute('data-drop-cap'));
  assert.equal(await cap.getAttribute('aria-pressed'), 'false');
  assert.equal(await page.$('.cap-popover'), null);
});

test('reading marks: one sign with its count over the prose, never in it; the Marks tab lists and filters them', async (t) => {
  const page = await openWindow(t);
  await page.click('#page .writing p');
  await page.keyboard.type('The quick brown fox sat.');
  await waitFor(page, () => document.querySelector('#page .writing p')?.getAttribute('data-pid'));
  const id = await page.$eval('#page .writing p', (p) => p.getAttribute('data-pid'));
  await page.evaluate((p) => {
    const s = globalThis.quirel.session;
    s.markWhileReading(p, '', { kind: 'strike', from: 4, to: 9 });
    s.markWhileReading(p, '<i>a note</i>', { kind: 'replace', from: 10, to: 15, text: 'red', by: 'Ann <b>', pass: 'pass-1' });
    s.markWhileReading(p, '', { kind: 'insert', from: 16, to: 16, text: 'lazy ' });
  }, id);
  // Switched off and on again through View: the marks are drawn anew.
  const flip = async () => {
    await page.click('.tb-menu[data-menu="view"]');
    await page.locator('.tb-dropdown').getByText('Show marks', { exact: true }).click();
  };
  await flip();
  await waitFor(page, () => localStorage.getItem('quirel.marks') === 'off');
  assert.equal(await page.$('#page .mark-dot'), null);
  await page.click('.tab[aria-controls="marks"], [role="tab"][aria-controls="marks"]');
  await waitFor(page, () => document.querySelector('#marks .marks-head')?.textContent === '3 marks');
  await flip();
  await waitFor(page, () => document.querySelector('#page .mark-dot .mark-dot-count')?.textContent === '3');
  assert.equal(await page.getAttribute('#page .mark-dot', 'title'), '3 marks');
  // The count sits beside the triangle's upper right corner, clear of its apex.
  const badge = await page.$eval('#page .mark-dot', (b) => {
    const face = b.querySelector('.mark-dot-face').getBoundingClientRect();
    const count = b.querySelector('.mark-dot-count').getBoundingClientRect();
    return {
      clearOfApex: count.left > face.left + face.width * 0.6,
      pastTheCorner: count.right > face.right,
      raised: count.top < face.top && count.bottom <= face.top + face.height * 0.55,
    };
  });
  assert.deepEqual(badge, { clearOfApex: true, pastTheCorner: true, raised: true });
  assert.deepEqual(await page.$$eval('#page .proof-mark', (n) => n.map((x) => `${x.className}|${x.textContent}`)), [
    'proof-mark is-strike|quick',
    'proof-mark is-replace|brown',
  ]);
  assert.deepEqual(await page.$$eval('#page .proof-added', (n) => n.map((x) => x.textContent)), ['red', 'lazy ']);

  // The sign opens the note and leaves the caret where it was.
  await page.click('#page .writing p');
  await page.keyboard.press('End');
  // The editor's own caret: the page's selection is put back in the words a moment after the key.
  const caret = () => page.evaluate(() => globalThis.quirel.editor.view.state.selection.toJSON());
  await waitFor(page, () => {
    const { doc, selection } = globalThis.quirel.editor.view.state;
    return selection.empty && selection.from === doc.child(0).nodeSize + doc.child(1).nodeSize - 1;
  });
  const before = await caret();
  await page.click('#page .mark-dot');
  await page.waitForSelector('.mark-note[aria-label="Marks"]', WAIT);
  assert.deepEqual(await caret(), before);
  await page.keyboard.press('Escape');

  // Copying the paragraph copies the book's words only.
  const copied = await page.evaluate(() => {
    const p = document.querySelector('#page .writing p');
    let text = null;
    document.addEventListener('copy', (e) => (text = e.clipboardData.getData('text/plain')), { once: true });
    p.closest('.writing').focus();
    getSelection().selectAllChildren(p);
    document.dispatchEvent(new Event('selectionchange'));
    document.execCommand('copy');
    return text;
  });
  assert.equal(copied, 'The quick brown fox sat.');

  // The panel: "All", then one button per pass (made in one instant here, so
  // their order is the store's), the reader's name as text, a filter.
  const passes = await page.$$eval('#marks .marks-pass', (n) => n.map((x) => x.textContent));
  assert.equal(passes[0], 'All');
  assert.deepEqual(passes.slice(1).sort(), ['Ann <b>', 'Mine']);
  assert.equal(await page.$('#marks b, #marks i'), null);
  await page.locator('#marks .marks-pass', { hasText: 'Ann' }).click();
  await waitFor(page, () => document.querySelector('#marks .marks-head')?.textContent === '1 mark');
  assert.equal(await page.$eval('#marks .marks-note', (e) => e.textContent), '<i>a note</i>');
  assert.equal(await page.$eval('#marks .marks-where', (e) => e.textContent), 'Ann <b> · Untitled chapter');
  await page.click('#marks .marks-remove');
  await waitFor(page, () => document.querySelector('#page .mark-dot .mark-dot-count')?.textContent === '2' && document.querySelectorAll('#page .proof-mark').length === 1);
  assert.equal(await page.getAttribute('#page .mark-dot', 'title'), '2 marks');
});

test('the drop cap stays sunk with the marks shown, one over the opening word, words to add before it, that word in italics, and Capitals applied on it; a double-click takes a quoted opening whole', async (t) => {
  const page = await openWindow(t);
  await page.click('#page .writing p');
  await page.keyboard.type('Tyde came in over the flats and the birds rose and settled again further up the shore as the light went.');
  await waitFor(page, () => document.querySelector('#page .writing p')?.getAttribute('data-pid'));
  // From the start of the untitled chapter's name into the paragraph.
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Control+Shift+ArrowRight');
  await page.keyboard.press('Control+i');
  const id = await page.$eval('#page .writing p', (p) => p.getAttribute('data-pid'));
  await page.evaluate((p) => {
    const s = globalThis.quirel.session;
    s.markWhileReading(p, '', { kind: 'strike', from: 0, to: 4 });
    s.markWhileReading(p, '', { kind: 'strike', from: 10, to: 12 });
    s.markWhileReading(p, '', { kind: 'insert', from: 0, to: 0, text: 'Then ' });
  }, id);
  // Off and on through View: the marks are drawn over the writing.
  for (let i = 0; i < 2; i++) {
    await page.click('.tb-menu[data-menu="view"]');
    await page.locator('.tb-dropdown').getByText('Show marks', { exact: true }).click();
  }
  await waitFor(page, () => !!document.querySelector('#page .writing p .mark-dot') && !!document.querySelector('#page .writing p em .proof-mark-lead, #page .writing p .proof-mark-lead em'));
  await page.click('#inkbar .ink.is-cap');
  await page.locator('.cap-popover').getByText('3').click();
  await waitFor(page, () => document.getElementById('page').dataset.dropCap === '3');
  assertSunk(assert, await page.evaluate(besideDropCap), 'in Chromium');

  // A mark on an opening word that begins inside the large letter, after a
  // quote: the letter stays whole and sunk, and a drag beside it takes the
  // words under the hand.
  for (const o of OPENINGS) {
    const [from, to] = o.word;
    await page.evaluate(openWith, { text: o.text, marks: [{ kind: 'strike', from, to }, { kind: 'note', from, to }] });
    await waitFor(page, (n) => document.querySelectorAll('#page .writing > .chapter-title + p .proof-mark').length >= n, 1);
    for (const lines of [2, 3, 4]) {
      const what = `${o.name} under a ${lines}-line drop cap, in Chromium`;
      await chooseCap(page, 1);
      await chooseCap(page, lines);
      const at = await page.evaluate(besideDropCap, o.sunk);
      assertSunk(assert, at, what);
      await page.evaluate(caretAtEnd);
      await page.mouse.move(...at.dragFrom);
      await page.mouse.down();
      await page.mouse.move(...at.dragTo, { steps: 6 });
      await page.mouse.up();
      assert.equal(await page.evaluate(selectedWords), at.word, `${what}: a drag over line two's first word`);
    }
  }

  // A quoted opening: a double-click on the large letter, and one on the
  // rest of the word, takes the word with its letter, and the words typed
  // replace all of it.
  for (const spot of ['letter', 'rest']) {
    const what = `a double-click on the ${spot} of ${QUOTED.word}, in Chromium`;
    await page.evaluate(openWith, { text: QUOTED.text, marks: [] });
    await chooseCap(page, 1);
    await chooseCap(page, 3);
    await page.evaluate(caretAtEnd);
    const at = await page.evaluate(openingSpots, QUOTED.rest);
    await page.mouse.dblclick(...at[spot]);
    assert.equal(await page.evaluate(selectedWords), QUOTED.word, what);
    await page.keyboard.type('Zed');
    assert.ok((await page.evaluate(openingText)).startsWith(QUOTED.typed), `${what}: ${await page.evaluate(openingText)}`);
  }

  // A reader's Capitals applied on an apostrophe opening: the letter stays
  // large and sunk, the lines beside it indented.
  await page.evaluate(openWith, { text: APOSTROPHE.text, marks: [APOSTROPHE.mark] });
  await chooseCap(page, 1);
  await chooseCap(page, 3);
  await page.locator('#page .writing > .chapter-title + p .proof-mark').last().click();
  await page.click('.mark-note-apply');
  await waitFor(page, (a) => globalThis.quirel.editor.view.state.doc.child(1).textContent.startsWith(a), APOSTROPHE.applied);
  await waitFor(page, () => !document.querySelector('#page .writing > .chapter-title + p .proof-mark'));
  assertSunk(assert, await page.evaluate(besideDropCap, 2), 'an apostrophe opening after Capitals were applied, in Chromium');
});

test('a right-to-left opening under a drop cap runs right to left, its large letter at the right beside the rest of its word, joined, and a double-click on the letter takes the word; keys and clicks at an opening under a drop cap leave the words they leave without one', async (t) => {
  const page = await openOpening(t);
  const selector = '#page .writing > .chapter-title + p';
  for (const row of RIGHT_TO_LEFT) {
    await page.evaluate(openWith, { text: row.text, marks: [] });
    for (const lines of [2, 3, 4]) {
      await chooseCap(page, lines);
      const at = await page.evaluate(besideItsWord, { selector, sunk: row.sunk });
      const what = `${row.name} under a ${lines}-line drop cap, in Chromium`;
      assertBesideItsWord(assert, at, row, what, { widths: true });
      // A double-click on the large letter takes its whole word.
      await page.evaluate(caretAtEnd);
      await page.mouse.dblclick(...(await page.evaluate(onRightCap, selector)));
      assert.equal(await page.evaluate(selectedWords), firstWord(row.text), `${what}: a double-click on the large letter`);
    }
  }
  // Without the drop cap the word is drawn whole, nothing set apart in it.
  await chooseCap(page, 1);
  await waitFor(page, () => !document.getElementById('page').dataset.dropCap && !document.querySelector('#page .cap-final, #page .cap-medial, #page .cap-joins'));

  // Keys and clicks at an opening under a drop cap leave the words they leave without one.
  for (const o of EDITED) {
    const key = { home: 'Home', on: o.on === 'left' ? 'ArrowLeft' : 'ArrowRight', backspace: 'Backspace', delete: 'Delete' };
    const without = {};
    for (const lines of [1, 2, 3, 4]) {
      await chooseCap(page, lines);
      for (const [i, way] of editingWays(o).entries()) {
        const spot = lines > 1 ? (way.capAt ?? way.at) : way.at;
        if (!spot) continue;
        const what = `${o.name}: ${way.name}, under a ${lines}-line drop cap, in Chromium`;
        await page.evaluate(openWith, { text: o.text, marks: way.marks ?? [] });
        await page.evaluate(caretAtEnd);
        const [x, y] = (await page.evaluate(editingSpots, selector))[spot];
        // Each click well away from the last, so the editor never counts two as one double-click.
        await page.mouse.click(x + (spot === 'line' ? 20 * i - 60 : 0), y, { clickCount: way.count ?? 1 });
        for (const k of way.keys) await (key[k] ? page.keyboard.press(key[k]) : page.keyboard.type(k));
        const now = await page.evaluate(openingText);
        if (lines === 1) {
          without[way.name] = now;
          assert.equal(now, way.sound(o.text), `${what}: without a drop cap`);
        } else {
          assert.equal(now.slice(0, 24), without[way.like ?? way.name].slice(0, 24), what);
        }
      }
    }
  }
});

test('at an opening whose first letter is more than one code point, a quote or a figure, the keys and clicks a writer makes under a drop cap leave the words and the title they leave without one', async (t) => {
  const page = await openOpening(t, TITLE);
  const selector = '#page .writing > .chapter-title + p';
  const wrong = [];
  for (const o of LETTERED) {
    const back = o.on === 'left' ? 'ArrowRight' : 'ArrowLeft';
    const on = o.on === 'left' ? 'ArrowLeft' : 'ArrowRight';
    const key = {
      home: 'Home', on, back, 'shift-on': `Shift+${on}`, 'shift-back': `Shift+${back}`, backspace: 'Backspace', delete: 'Delete',
      'ctrl-backspace': 'Control+Backspace', 'ctrl-delete': 'Control+Delete',
    };
    const sunk = dropLetter(o.text);
    const without = {};
    for (const lines of [1, 3]) {
      await chooseCap(page, lines);
      // Headless Chromium has no face for some of these letters and sinks none of them: nothing there to click.
      const beside = lines === 1 ? null : await page.evaluate(besideDropCap, sunk);
      const drawn = !beside || beside.lineTwo >= 2 * beside.em;
      for (const way of letterWays(o)) {
        const spot = lines > 1 ? (way.capAt ?? way.at) : way.at;
        if (!spot || (way.capAt && !drawn)) continue;
        const what = `${o.name}: ${way.name}, under a ${lines}-line drop cap, in Chromium`;
        await page.evaluate(openWith, { text: o.text, marks: [] });
        await page.evaluate(caretAtEnd);
        if (spot === 'first' || spot === 'wordEnd') await page.evaluate(caretAt, spot === 'first' ? o.text.indexOf(' ') + 3 : o.wordEnd);
        else {
          const spots = await page.evaluate(editingSpots, { selector, sunk });
          const [x, y] = spot === 'letter' ? await page.evaluate(firstLetterSpot, { selector, length: sunk }) : spots[spot];
          // Each click well away from the last, so the editor never counts two as one double-click.
          // Each opening's clicks a little apart from the last's, so the engine never counts two as one double-click.
          await page.mouse.click(x, y + 6 * (LETTERED.indexOf(o) % 3) - 6, { clickCount: way.count ?? 1 });
        }
        for (const k of (lines === 1 && way.twin) || way.keys) await (key[k] ? page.keyboard.press(key[k]) : page.keyboard.type(k));
        const now = await page.evaluate(titleAndOpening);
        if (!now.startsWith(`${TITLE}\u2016`)) {
          wrong.push(`${what}: the title became ${now.slice(0, 30)}`);
          await page.evaluate(titled, TITLE);
        } else if (lines === 1) without[way.name] = now;
        else if (now !== without[way.like ?? way.name]) wrong.push(`${what}: ${now.slice(0, 30)} for ${without[way.like ?? way.name].slice(0, 30)}`);
      }
    }
  }
  assert.deepEqual(wrong, []);
});

test('under a drop cap the whole opening paragraph, each line\u2019s end and its last letter, takes the keys and clicks a writer makes as it does without one', async (t) => {
  const page = await openOpening(t, TITLE);
  const selector = '#page .writing > .chapter-title + p';
  const key = { end: 'End', home: 'Home', down: 'ArrowDown', up: 'ArrowUp', 'shift-end': 'Shift+End', backspace: 'Backspace', delete: 'Delete' };
  const wrong = [];
  for (const o of WHOLE) {
    const without = {};
    for (const lines of [1, 3]) {
      await chooseCap(page, lines);
      for (const way of PARAGRAPH_WAYS) {
        const what = `${o.name}: ${way.name}, under a ${lines}-line drop cap, in Chromium`;
        await page.evaluate(openWith, { text: o.text, marks: [] });
        await page.evaluate(caretAtEnd);
        const drawn = await page.evaluate(paragraphLines, selector);
        if (lines === 1 && typeof way.line === 'number' && way.line >= drawn.lines.length) continue;
        if (lines > 1 && !(way.name in without)) continue;
        const spot = way.line === 'after' ? drawn.after : drawn.lines[way.line === 'last' ? drawn.lines.length - 1 : way.line].spot;
        await page.mouse.click(...spot);
        for (const k of way.keys) await (key[k] ? page.keyboard.press(key[k]) : page.keyboard.type(k));
        const [title, words] = (await page.evaluate(titleAndOpening)).split('\u2016');
        const change = title === TITLE ? changeOnLines(o.text, words, drawn, way.line) : `the title became ${title}`;
        if (title !== TITLE) await page.evaluate(titled, TITLE);
        if (lines === 1) without[way.name] = change;
        else if (change !== without[way.name]) wrong.push(`${what}: ${change}, where without a cap ${without[way.name]}`);
      }
    }
  }
  assert.deepEqual(wrong, []);
});

test('right after and before the large letter the keys go on as without a cap, the cap sits beside exactly its lines, the caret beside it is a line high, and a double-click on it takes the word after an undo', async (t) => {
  const page = await openOpening(t, TITLE);
  const selector = '#page .writing > .chapter-title + p';
  const wrong = [];

  // The caret put right after the large letter each way, then each key, against the same keys after the first letter without a cap.
  for (const o of AFTER_OPENINGS) {
    const key = {
      home: 'Home', end: 'End', down: 'ArrowDown', 'shift-end': 'Shift+End', 'shift-down': 'Shift+ArrowDown',
      on: o.on === 'left' ? 'ArrowLeft' : 'ArrowRight', 'shift-on': o.on === 'left' ? 'Shift+ArrowLeft' : 'Shift+ArrowRight',
    };
    const without = {};
    for (const lines of [1, 3]) {
      await chooseCap(page, lines);
      for (const way of lines === 1 ? [AFTER_LETTER[2]] : AFTER_LETTER) {
        for (const from of FROM_LETTER) {
          if (from.before && way !== AFTER_LETTER[2]) continue;
          const what = `${o.name}: ${way.name}, ${from.name}, under a ${lines}-line drop cap, in Chromium`;
          await page.evaluate(openWith, { text: o.text, marks: [] });
          await page.evaluate(caretAtEnd);
          const drawn = await page.evaluate(paragraphLines, selector);
          const spots = await page.evaluate(editingSpots, selector);
          // A click far off first, so the engine never counts this one with the last as a double-click.
          await page.mouse.click(...drawn.lines.at(-1).spot);
          await page.mouse.click(...(way.capAt ? spots[way.capAt] : spots.line));
          for (const k of from.before ? from.keys : [...(way.keys ?? []), ...from.keys]) {
            await (key[k] ? page.keyboard.press(key[k]) : page.keyboard.type(k === 'letter' ? o.letter : k));
          }
          const [title, words] = (await page.evaluate(titleAndOpening)).split('\u2016');
          const change = title === TITLE ? changeBesideLetter(o.text, words, drawn) : `the title became ${title}`;
          if (lines === 1) without[from.name] = change;
          else if (change !== without[from.name]) wrong.push(`${what}: ${change}, where without a cap ${without[from.name]}`);
        }
      }
    }
  }

  // The caret at the start of the second line, beside the large letter, each
  // way, then Up, Home and Shift+Up and a letter typed; and the arrows
  // beside a quoted large letter, then Down and a word typed: each as
  // without a cap.
  const opening = AFTER_OPENINGS[0];
  const key = {
    home: 'Home', on: 'ArrowRight', back: 'ArrowLeft', 'ctrl-back': 'Control+ArrowLeft', down: 'ArrowDown', up: 'ArrowUp', 'shift-up': 'Shift+ArrowUp',
  };
  const withoutCap = {};
  for (const lines of [1, 3]) {
    await chooseCap(page, lines);
    const rows = [
      ...LINE_TWO.flatMap((way) => FROM_LINE_TWO.map((from) => ({ name: `${way.name}, ${from.name}`, text: opening.text, way, keys: [...(way.keys ?? []), ...from.keys] }))),
      ...QUOTED_STEPS.ways.map((way) => ({
        name: `a quoted opening: ${way.name}, Down, typed`, text: QUOTED_STEPS.text, capAt: lines > 1 && way.capAt, keys: [...(lines > 1 ? way.keys : way.twin), ...QUOTED_STEPS.then],
      })),
    ];
    for (const row of rows) {
      const what = `${row.name}, under a ${lines}-line drop cap, in Chromium`;
      await page.evaluate(openWith, { text: row.text, marks: [] });
      await page.evaluate(caretAtEnd);
      // The keys only once the spelling has drawn: its redraw would put back a caret the engine's own Ctrl+arrow moved.
      await waitFor(page, () => {
        const { state } = globalThis.quirel.editor.view;
        return state.plugins.find((p) => p.key === 'spelling$')?.getState(state).changes.length === 0;
      });
      const drawn = await page.evaluate(paragraphLines, selector);
      const spots = await page.evaluate(editingSpots, { selector, sunk: dropLetter(row.text) });
      await page.mouse.click(...drawn.lines.at(-1).spot);
      await page.mouse.click(...(row.way?.at ? drawn.lines[1][row.way.at] : row.capAt ? spots[row.capAt] : spots.line));
      for (const k of row.keys) await (key[k] ? page.keyboard.press(key[k]) : page.keyboard.type(k));
      const [title, words] = (await page.evaluate(titleAndOpening)).split('\u2016');
      const change = title === TITLE ? changeBesideLetter(row.text, words, drawn) : `the title became ${title}`;
      // None of these keys reaches the title, with a cap or without.
      if (title !== TITLE) {
        wrong.push(`${what}: the title became ${title.slice(0, 30)}`);
        await page.evaluate(titled, TITLE);
      } else if (lines === 1) withoutCap[row.name] = change;
      else if (change !== withoutCap[row.name]) wrong.push(`${what}: ${change}, where without a cap ${withoutCap[row.name]}`);
    }
  }
  assert.deepEqual(wrong, []);

  // A cap of each depth sits beside exactly its lines at each prose size, in the writing and on the reading screen.
  for (const o of DEPTH_OPENINGS) {
    await page.evaluate(openWith, { text: o.text, marks: [] });
    const sunk = dropLetter(o.text);
    for (const lines of [2, 3, 4]) {
      await chooseCap(page, lines);
      for (const px of PROSE_SIZES) {
        await page.evaluate((size) => document.documentElement.style.setProperty('--prose-size', `${size}px`), px);
        const at = await page.evaluate(linesBeside, { selector, lines, sunk });
        assertDepth(assert, at, { lines, picture: o.picture }, `${o.name} under a ${lines}-line drop cap at ${px} px, in Chromium`, { slack: 0.5 });
      }
      await page.evaluate(() => document.documentElement.style.removeProperty('--prose-size'));
      await page.click('.tb-read');
      await page.waitForSelector('#reading .rd-p[data-drop]', WAIT);
      const read = await page.evaluate(linesBeside, { selector: '#reading .rd-p[data-drop]', lines, sunk });
      assertDepth(assert, read, { lines, picture: o.picture }, `${o.name} under a ${lines}-line drop cap on the reading screen, in Chromium`, { slack: 0.5 });
      await page.click('.tb-read');
      await waitFor(page, () => !document.querySelector('#reading') && !!document.querySelector('#page .writing'));
    }
  }

  // The caret right after the large letter and before it is drawn a line high on the first line.
  await page.evaluate(openWith, { text: DEPTH_OPENINGS[0].text, marks: [] });
  await page.evaluate(caretAtEnd);
  const spots = await page.evaluate(editingSpots, selector);
  for (const [where, place] of [['after the letter', () => page.mouse.click(...spots.inner)], ['before it', () => page.keyboard.press('Home')]]) {
    await place();
    const stretch = await page.evaluate(caretStretch);
    const file = join(shots, `caret-${where.replace(/ /g, '-')}.png`);
    await page.screenshot({ path: file, clip: { x: stretch.x, y: stretch.y, width: stretch.width, height: stretch.height }, caret: 'initial' });
    const run = await caretRun(file, stretch);
    assert.ok(run && run.height >= 0.5 * stretch.line && run.height <= 1.2 * stretch.line, `the caret ${where} is drawn ${run?.height} px high, a line ${stretch.line}`);
    assert.ok(Math.abs(stretch.y + run.top - stretch.top) <= 0.5 * stretch.line, `the caret ${where} stands ${Math.round(stretch.y + run.top - stretch.top)} px from the first line's top`);
  }

  // A double-click on the large letter takes its word after the first words were typed over and brought back.
  const [lx, ly] = spots.outer;
  await page.mouse.dblclick(lx, ly);
  await page.keyboard.type('Qz');
  await page.keyboard.press('Control+z');
  assert.ok((await page.evaluate(openingText)).startsWith('Tide came'), 'the words brought back');
  await page.mouse.click(...spots.line);
  await page.keyboard.press('Home');
  await page.mouse.dblclick(lx + 4, ly + 10);
  assert.equal(await page.evaluate(selectedWords), 'Tide', 'a double-click on the letter after an undo');
  await page.keyboard.type('Qz');
  assert.ok((await page.evaluate(openingText)).startsWith('Qz came'), `typed over the word: ${(await page.evaluate(openingText)).slice(0, 12)}`);
});

test('a click on the other side of a line break from the caret puts it on the line clicked, with a cap and without, in the opening and after it; an opening of one letter alone takes the keys as without a cap', async (t) => {
  const page = await openOpening(t, TITLE);
  const key = {
    home: 'Home', end: 'End', on: 'ArrowRight', back: 'ArrowLeft', down: 'ArrowDown', 'shift-on': 'Shift+ArrowRight', 'shift-back': 'Shift+ArrowLeft',
    undo: 'Control+z', redo: 'Control+Shift+z', copy: 'Control+c', paste: 'Control+v',
  };
  const press = (k) => (key[k] ? page.keyboard.press(key[k]) : page.keyboard.type(k));
  const chapterSet = async (opening, later) => {
    await page.evaluate(chapterOf, { opening, later });
    // The keys only once the spelling has drawn: its redraw would put back a caret the engine moved.
    await waitFor(page, () => {
      const { state } = globalThis.quirel.editor.view;
      return state.plugins.find((p) => p.key === 'spelling$')?.getState(state).changes.length === 0;
    });
  };
  const wrong = [];
  let clicks = 0;
  // Each click a few pixels from the last, so no two count as one double-click.
  const click = ([x, y]) => page.mouse.click(x + (++clicks % 3) - 1, y);
  for (const lines of [1, 3]) {
    await chooseCap(page, lines);
    for (const [where, selector, index] of [['the opening', '#page .writing > .chapter-title + p', 1], ['the paragraph after it', '#page .writing > .chapter-title + p + p', 2]]) {
      for (const way of BREAK_SIDES.ways) {
        const what = `${way.name}, in ${where}, under a ${lines}-line drop cap, in Chromium`;
        await chapterSet(BREAK_SIDES.text, BREAK_SIDES.later);
        const drawn = await page.evaluate(paragraphLines, selector);
        await click(drawn.lines[way.first[0]][way.first[1]]);
        for (const k of way.firstKeys ?? []) await press(k);
        await click(drawn.lines[way.click[0]][way.click[1]]);
        for (const k of way.keys) await press(k);
        const words = await page.evaluate((i) => globalThis.quirel.editor.view.state.doc.child(i).textContent, index);
        const [line, edge] = way.lands;
        const got = typedAt(index === 1 ? BREAK_SIDES.text : BREAK_SIDES.later, words);
        if (got !== drawn.lines[line][edge]) wrong.push(`${what}: typed at ${got}, where line ${line}'s ${edge} is ${drawn.lines[line][edge]}`);
      }
    }
  }
  for (const o of LETTER_ALONE.openings) {
    const without = {};
    for (const lines of [1, 3]) {
      await chooseCap(page, lines);
      for (const way of LETTER_ALONE.ways) {
        const what = `${o.name}: ${way.name}, under a ${lines}-line drop cap, in Chromium`;
        await chapterSet(o.text, LETTER_ALONE.later);
        if (way.keys.includes('paste')) {
          await page.evaluate(() => {
            const view = globalThis.quirel.editor.view;
            const { doc, selection } = view.state;
            const from = doc.child(0).nodeSize + doc.child(1).nodeSize + 1;
            view.dispatch(view.state.tr.setSelection(selection.constructor.create(doc, from, from + 4)));
          });
          await press('copy');
        }
        const drawn = await page.evaluate(paragraphLines, '#page .writing > .chapter-title + p');
        await click(drawn.lines[0].first);
        await press('home');
        const seen = [];
        for (const k of way.keys) {
          await press(k);
          seen.push(`${k}: ${await page.evaluate(paragraphsAndSelection)}`);
        }
        if (lines === 1) without[way.name] = seen;
        else {
          const at = seen.findIndex((s, i) => s !== without[way.name][i]);
          if (at >= 0) wrong.push(`${what}: ${seen[at]}, where without a cap ${without[way.name][at]}`);
        }
      }
    }
  }
  assert.deepEqual(wrong, []);
});
