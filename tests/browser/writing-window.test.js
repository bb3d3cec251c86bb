// The writing window as a writer meets it, in the real bundle on the
// in-memory book: the spelling switch, the keys that must reach the window
// through the writing, where the view goes when the writer goes somewhere,
// removed paragraphs of a cut scene, today's words after going back, and a
// drop cap deeper than its paragraph (in the window and in the ebook).

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { writerWindow, waitFor, menuRows, pressMenu, WAIT } from './support/writer-window.js';
import { buildEpubParts } from '../../core/export/epub.js';

let win;
before(async () => {
  win = await writerWindow();
});
after(async () => {
  await win?.close();
});

const LONG = 'The tide came in over the flats and the birds rose and settled again further up the shore, ';

// Paragraphs typed into the open chapter, one Enter between each.
async function type(page, paragraphs) {
  for (const [i, words] of paragraphs.entries()) {
    if (i > 0) await page.keyboard.press('Enter');
    await page.keyboard.type(words);
  }
}

// Many paragraphs in one paste, as a writer brings a long chapter in.
async function paste(page, paragraphs) {
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.querySelector('#page .writing').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  }, paragraphs.join('\n'));
}

const isFocus = (page) => page.evaluate(() => document.documentElement.classList.contains('is-focus'));

test('View → Spelling is live and ticked; it switches the marks off and on, and a chapter opened later keeps it', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await page.click('.tb-menu[data-menu="view"]');
  const row = (await menuRows(page)).find((r) => r.label === 'Spelling');
  assert.equal(row.enabled, true);
  assert.equal(await page.$eval('.tb-dropdown .menu-row:last-child', (r) => r.getAttribute('aria-checked')), 'true');
  await page.keyboard.press('Escape');

  const off = () => page.$eval('#page .writing', (w) => w.classList.contains('no-spelling'));
  await pressMenu(page, 'view', 'Spelling');
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.spelling')), 'off');
  assert.equal(await off(), true);
  await page.click('.spine-add');
  await waitFor(page, () => document.querySelectorAll('.spine-chapter').length === 2);
  assert.equal(await off(), true);
  await page.click('.tb-menu[data-menu="view"]');
  assert.equal(await page.$eval('.tb-dropdown .menu-row:last-child', (r) => r.getAttribute('aria-checked')), 'false');
  await page.keyboard.press('Escape');
  await pressMenu(page, 'view', 'Spelling');
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.spelling')), 'on');
  assert.equal(await off(), false);
  assert.deepEqual(errors, []);
});

test('Escape with the caret in the writing leaves focus mode; the backslash menu takes the first one', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await page.keyboard.type('Words.');
  await page.keyboard.press('F11');
  await waitFor(page, () => document.documentElement.classList.contains('is-focus'));
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.documentElement.classList.contains('is-focus'));

  await page.keyboard.press('F11');
  await waitFor(page, () => document.documentElement.classList.contains('is-focus'));
  await page.keyboard.type(' \\');
  await page.waitForSelector('.slash-label', WAIT);
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.querySelector('.slash-label'));
  assert.equal(await isFocus(page), true, 'the menu used that Escape');
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.documentElement.classList.contains('is-focus'));
  assert.deepEqual(errors, []);
});

// Where the open backslash menu stands against the part of the page the
// writer sees, once the editor has placed it.
const menuAgainstPage = (page) =>
  page.evaluate(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const p = document.getElementById('page');
    const seen = p.getBoundingClientRect();
    const m = document.querySelector('#page .slash').getBoundingClientRect();
    const caret = getSelection().getRangeAt(0).getBoundingClientRect();
    return {
      left: m.left - seen.left,
      right: seen.left + p.clientWidth - m.right,
      top: m.top - seen.top,
      bottom: seen.top + p.clientHeight - m.bottom,
      rows: document.querySelectorAll('#page .slash-item').length,
      above: m.bottom <= caret.top + 1,
    };
  });

function wholly(at, what) {
  assert.ok(at.left >= 0 && at.right >= 0 && at.top >= 0 && at.bottom >= 0, `${what}: ${JSON.stringify(at)}`);
}

test('the backslash menu opens wholly on the page: at a line’s right end, and on the last line in view', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await paste(page, Array.from({ length: 30 }, (_, i) => `Shore ${i + 1}. ${LONG.repeat(3)}`));
  await waitFor(page, () => document.querySelectorAll('#page .writing p').length >= 30);

  // The end of a wrapped line, near the paper's right edge.
  await page.$eval('#page', (p) => (p.scrollTop = 0));
  await page.click('#page .writing p:nth-of-type(2)', { position: { x: 4, y: 4 } });
  await page.keyboard.press('End');
  await page.keyboard.type('\\');
  await page.waitForSelector('#page .slash-item', WAIT);
  wholly(await menuAgainstPage(page), 'at the line’s end');
  await page.keyboard.press('ArrowDown');
  wholly(await menuAgainstPage(page), 'after Down');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Backspace');

  // The last line in view: a click on it, then the backslash typed there.
  const foot = await page.evaluate(() => {
    const p = document.getElementById('page');
    const seen = p.getBoundingClientRect();
    const text = [...document.querySelectorAll('#page .writing p')].find((n) => n.getBoundingClientRect().bottom > seen.top + p.clientHeight);
    const range = document.createRange();
    range.selectNodeContents(text);
    const lines = [...range.getClientRects()].filter((r) => r.bottom <= seen.top + p.clientHeight - 2);
    const last = lines[lines.length - 1];
    return { x: last.left + 30, y: (last.top + last.bottom) / 2 };
  });
  await page.mouse.click(foot.x, foot.y);
  await page.keyboard.type('\\');
  await page.waitForSelector('#page .slash-item', WAIT);
  const opened = await menuAgainstPage(page);
  wholly(opened, 'on the last line');
  assert.equal(opened.above, true, 'it opens above the caret');
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowUp']) {
    await page.keyboard.press(key);
    wholly(await menuAgainstPage(page), `after ${key}`);
  }
  await page.keyboard.type('s');
  const narrowed = await menuAgainstPage(page);
  wholly(narrowed, 'after typing');
  assert.ok(narrowed.rows >= 1);
  assert.deepEqual(errors, []);
});

// The book on the page, answered as a reading copy "Harbour" read by Ann, as
// the native side would read it from its file.
async function copyOfTheBook(page) {
  const book = await page.evaluate(() => JSON.stringify(globalThis.quirel.session.book));
  await page.route('**/ipc/copy_read', (route) =>
    route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ book: { ...JSON.parse(book), title: 'Harbour' }, marks: [], reader: 'Ann', delivery: 'd1', atSeq: 1 }),
    }),
  );
}

test('Ctrl+R leaves a reading copy alone (its back arrow closes it) and still opens and closes the book', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await page.keyboard.type('A line the reader reads.');
  await copyOfTheBook(page);
  // As from the copy's sheet: the focus is not left in the writing.
  await page.evaluate(async () => {
    document.activeElement.blur();
    await (await import('/shell.js')).readCopy('/copies/Harbour.proof');
  });
  await page.waitForSelector('#reading .rd-page', WAIT);
  assert.equal(await page.$eval('.tb-mode', (e) => e.textContent), 'Reading “Harbour”');

  const heardAfter = await page.evaluate(() => {
    globalThis.heard = 0;
    document.addEventListener('keydown', (e) => e.key.toLowerCase() === 'r' && globalThis.heard++);
    return true;
  });
  assert.ok(heardAfter);
  await page.keyboard.press('Control+r');
  // Ctrl+F after it lands in the copy's own find field: the screen stood.
  await page.keyboard.press('Control+f');
  await waitFor(page, () => !document.getElementById('reading') || document.activeElement?.closest('#reading'));
  assert.ok(await page.$('#reading'), 'the copy is still being read');
  assert.equal(await page.evaluate(() => globalThis.heard), 0, 'the key went no further');
  await page.click('.tb-back');
  await waitFor(page, () => !document.getElementById('reading'));

  await page.keyboard.press('Control+r');
  await page.waitForSelector('#reading .rd-page', WAIT);
  await page.keyboard.press('Control+r');
  await waitFor(page, () => !document.getElementById('reading'));
  assert.deepEqual(errors, []);
});

test('a mark that did not reach the copy is said until a later one does, and again until the copy is closed', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await page.keyboard.type('Salt on the rails and rope on the deck.');
  await copyOfTheBook(page);
  // Each write into the copy waits for the test's answer.
  const writes = [];
  await page.route('**/ipc/copy_mark_put', (route) => writes.push(route));
  const answer = (ok) => {
    const route = writes.shift();
    return ok
      ? route.fulfill({ contentType: 'application/json', body: 'null' })
      : route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('disk full') });
  };
  await page.evaluate(async () => {
    localStorage.setItem('quirel.proofing', 'on');
    await (await import('/shell.js')).readCopy('/copies/Harbour.proof');
  });
  await page.waitForSelector('#reading .rd-page', WAIT);
  const line = () => page.$eval('.tb-title', (n) => n.textContent);
  const mark = async (word) => {
    const at = await page.evaluate((w) => {
      const p = document.querySelector('#reading .rd-spread > .rd-page .rd-p');
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        const i = t.data.indexOf(w);
        if (i < 0 || t.parentElement.closest('.rd-mark')) continue;
        const r = document.createRange();
        r.setStart(t, i);
        r.setEnd(t, i + w.length);
        const b = r.getBoundingClientRect();
        return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
      }
      return null;
    }, word);
    await page.mouse.dblclick(at.x, at.y);
    await page.click('.rd-bar .rd-gesture[data-kind="strike"]');
    await waitFor(page, () => !document.querySelector('.rd-bar'));
    for (const end = Date.now() + WAIT.timeout; writes.length === 0; await new Promise((r) => setTimeout(r, 20))) {
      if (Date.now() > end) throw new Error('No write reached the copy');
    }
  };
  const failing = 'Mark not saved to copy — disk full';

  await mark('Salt');
  // Time is the page's own from here, so the line is watched long past any passing one.
  await page.clock.install();
  await answer(false);
  await waitFor(page, (text) => document.querySelector('.tb-title').textContent === text, failing);
  await page.clock.runFor(60_000);
  assert.equal(await line(), failing, 'the line stands');
  await page.clock.resume();

  await mark('rails');
  await answer(true);
  await waitFor(page, (text) => document.querySelector('.tb-title').textContent !== text, failing);

  await mark('rope');
  await answer(false);
  await waitFor(page, (text) => document.querySelector('.tb-title').textContent === text, failing);
  await page.click('.tb-back');
  await waitFor(page, (text) => !document.getElementById('reading') && document.querySelector('.tb-title').textContent !== text, failing);
  assert.deepEqual(errors, []);
});

// The page's visible box and a paragraph's box, by its text.
const boxes = (page, text) =>
  page.evaluate((words) => {
    const seen = document.getElementById('page').getBoundingClientRect();
    const p = [...document.querySelectorAll('#page .writing p')].find((n) => n.textContent.startsWith(words));
    const box = p.getBoundingClientRect();
    return { top: box.top - seen.top, bottom: seen.bottom - box.bottom, height: seen.height };
  }, text);

// Wholly in view, with at least a tenth of the window clear above and below.
function roomy({ top, bottom, height }, what) {
  assert.ok(top >= height / 10 && bottom >= height / 10, `${what}: ${top} px above, ${bottom} px below in ${height}`);
}

test('going somewhere: another chapter opens at its top; a found paragraph and a new scene show whole with room', async (t) => {
  const { page, errors } = await win.open(t);
  const many = (tag) => Array.from({ length: 40 }, (_, i) => `${tag} ${i + 1}. ${LONG.repeat(3)}`);
  await page.click('#page .writing p');
  await paste(page, many('Harbour'));
  await page.click('.spine-add');
  await waitFor(page, () => document.querySelectorAll('.spine-chapter').length === 2);
  await paste(page, [...many('Marsh'), `Lantern words at the end. ${LONG.repeat(4)}`]);
  await waitFor(page, () => document.querySelectorAll('#page .writing p').length > 40);

  // Deep in the second chapter, the first is opened from the spine.
  await page.$eval('#page', (p) => (p.scrollTop = p.scrollHeight / 2));
  await page.locator('.spine-chapter').first().click();
  await waitFor(page, () => document.querySelector('#page .writing p')?.textContent.startsWith('Harbour 1.'));
  assert.equal(await page.$eval('#page', (p) => p.scrollTop), 0);

  // A search hit near the second chapter's end.
  await page.click('.tb-menu[data-menu="edit"]');
  await page.getByText('Find in the book…').click();
  await page.locator('#search .search-field').fill('lantern');
  await page.locator('#search .search-field').press('Enter');
  await page.click('#search button.found');
  await waitFor(page, () => !document.getElementById('search'));
  roomy(await boxes(page, 'Lantern words'), 'the found paragraph');

  // A new scene at the end of the chapter, from the top of it.
  await page.$eval('#page', (p) => (p.scrollTop = 0));
  await page.click('#page .writing p');
  await page.keyboard.type('\\new');
  await page.keyboard.press('Enter');
  await waitFor(page, () => document.querySelectorAll('#page .scene-break').length === 1);
  await page.keyboard.type('Fresh scene.');
  roomy(await boxes(page, 'Fresh scene.'), 'the new scene’s first line');

  // Ctrl+Enter at the end of a paragraph standing at the window's foot.
  const foot = await page.evaluate(() => {
    const p = document.getElementById('page');
    const para = [...document.querySelectorAll('#page .writing p')].find((n) => n.textContent.startsWith('Marsh 20.'));
    p.scrollTop += para.getBoundingClientRect().bottom - (p.getBoundingClientRect().top + p.clientHeight) + 4;
    const range = document.createRange();
    range.selectNodeContents(para);
    const last = [...range.getClientRects()].at(-1);
    return { x: last.right - 2, y: (last.top + last.bottom) / 2 };
  });
  await page.mouse.click(foot.x, foot.y);
  await page.keyboard.press('End');
  await page.keyboard.press('Control+Enter');
  await waitFor(page, () => document.querySelectorAll('#page .scene-break').length === 2);
  await page.keyboard.type('Ctrl scene.');
  roomy(await boxes(page, 'Ctrl scene.'), 'the scene begun with Ctrl+Enter');
  assert.deepEqual(errors, []);
});

test('a chapter’s last scene cut shows its removed paragraphs, and puts them back, where it stood', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await type(page, ['First scene.', 'Still the first.']);
  await page.click('.spine-new-scene');
  await waitFor(page, () => document.querySelectorAll('#page .scene-break').length === 1);
  await type(page, ['Cut one.', 'Cut two.']);
  await page.click('#page .writing p');
  const row = page.locator('.spine-scene').nth(1);
  await row.hover();
  await row.locator('.spine-scissors').click();
  await row.locator('.spine-scissors').click();
  await waitFor(page, () => !document.querySelector('#page .writing').innerText.includes('Cut one'));

  await waitFor(page, () => !document.querySelector('.spine-cuts').disabled);
  await pressMenu(page, 'view', 'Show removed paragraphs');
  await waitFor(page, () => document.querySelectorAll('#page .ghost').length === 2);
  const order = () =>
    page.$$eval('#page .writing > p', (n) => n.map((p) => (p.classList.contains('ghost') ? `ghost:${p.querySelector('.ghost-text').textContent}` : p.textContent)));
  assert.deepEqual(await order(), ['First scene.', 'Still the first.', 'ghost:Cut one.', 'ghost:Cut two.']);

  // The upper one back: the other is still drawn below it.
  await page.locator('#page .ghost', { hasText: 'Cut one.' }).locator('.ghost-back').click();
  await waitFor(page, () => document.querySelectorAll('#page .ghost').length === 1);
  assert.deepEqual(await order(), ['First scene.', 'Still the first.', 'Cut one.', 'ghost:Cut two.']);
  // The chapters column counts what is still removed, without waiting for more writing.
  const removed = () => document.querySelector('.spine-cuts .spine-figure')?.textContent;
  await waitFor(page, () => document.querySelector('.spine-cuts .spine-figure')?.textContent === '1');
  await page.locator('#page .ghost .ghost-back').click();
  await waitFor(page, () => !document.querySelector('#page .ghost'));
  assert.deepEqual(await order(), ['First scene.', 'Still the first.', 'Cut one.', 'Cut two.']);
  await waitFor(page, () => document.querySelector('.spine-cuts')?.disabled === true);
  assert.equal(await page.evaluate(removed), '0');
  assert.deepEqual(errors, []);
});

test('after going back moved a paragraph home from another chapter, today’s words are right at once', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await type(page, ['Stay.']);
  await page.click('.spine-new-scene');
  await waitFor(page, () => document.querySelectorAll('#page .scene-break').length === 1);
  await type(page, ['one two three four five six seven eight nine ten']);
  await page.click('.spine-add');
  await waitFor(page, () => document.querySelectorAll('.spine-chapter').length === 2);
  await type(page, ['alpha beta gamma delta']);
  await page.locator('.spine-chapter').first().click();
  const today = () => page.locator('.spine-today-words').textContent();
  await waitFor(page, () => document.querySelector('.word-count').title.endsWith('\n15 in the book'));
  assert.equal(await today(), '15 words today');

  await pressMenu(page, 'drafts', 'Mark a draft…');
  await page.fill('#name-a-draft input', 'Start');
  await page.keyboard.press('Enter');
  // The ten words' scene moves to the second chapter.
  await page.evaluate(() => {
    const s = globalThis.quirel.session;
    const [one, two] = s.book.chapters;
    s.moveScene(one.scenes[1].id, { toChapterId: two.id });
    s.flush();
  });
  await page.locator('.spine-chapter').nth(1).click();
  await page.locator('.spine-chapter').first().click();
  await waitFor(page, () => !document.querySelector('#page .writing').innerText.includes('one two'));

  await pressMenu(page, 'drafts', 'Go back to a draft…');
  await page.click('#rollback .roll-pick >> text=Start');
  await page.click('#rollback .roll-go');
  await page.click('#rollback .roll-go');
  await waitFor(page, () => !document.getElementById('rollback'));
  await waitFor(page, () => document.querySelector('#page .writing').innerText.includes('one two'));
  await waitFor(page, () => document.querySelector('.word-count').title.endsWith('\n15 in the book'));
  assert.equal(await today(), '15 words today');
  assert.deepEqual(errors, []);
});

// How far the first line of the paragraph after the opening one is pushed in
// from where its own indent puts it: more than nothing means it wraps round
// the letter.
const wrapped = (doc, opening, next) =>
  doc.evaluate(
    ([a, b]) => {
      const first = document.querySelector(a);
      const p = document.querySelector(b);
      const range = document.createRange();
      range.setStart(p.firstChild, 0);
      range.setEnd(p.firstChild, 1);
      const indent = parseFloat(getComputedStyle(p).textIndent) || 0;
      const lines = first.getBoundingClientRect().height / parseFloat(getComputedStyle(first).lineHeight);
      return { pushed: range.getBoundingClientRect().left - p.getBoundingClientRect().left - indent, lines };
    },
    [opening, next],
  );

test('a three-line drop cap on a shorter paragraph: the next one starts below the letter, in the window and in the ebook', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await type(page, ['Short opening.', LONG.repeat(4)]);
  await page.click('#inkbar .is-cap');
  await page.locator('.cap-popover .cap-choice', { hasText: '3' }).click();
  await waitFor(page, () => document.getElementById('page').dataset.dropCap === '3');
  const inWindow = await wrapped(page, '#page .writing > .chapter-title + p', '#page .writing > .chapter-title + p + p');
  assert.ok(Math.abs(inWindow.pushed) < 2, `the window's next paragraph is pushed in ${inWindow.pushed} px`);

  const book = {
    id: 'b',
    title: 'Sunk',
    chapters: [{ id: 'c1', title: 'One', dropCap: 3, wordTarget: 0, scenes: [{ id: 's1', title: '', paragraphs: [
      { id: 'p1', text: 'Short opening.', parents: [] },
      { id: 'p2', text: LONG.repeat(4), parents: [] },
    ] }] }],
  };
  const parts = buildEpubParts(book, { dropCaps: true }, {});
  const css = parts.find((p) => p.path === 'OEBPS/style.css').data;
  const chapter = parts.find((p) => /^OEBPS\/ch\d+\.xhtml$/.test(p.path) && p.data.includes('sunk')).data;
  const ebook = await page.context().newPage();
  t.after(() => ebook.close());
  await ebook.setViewportSize({ width: 600, height: 800 });
  await ebook.setContent(`<html><head><style>${css}</style></head><body>${chapter.slice(chapter.indexOf('<body>') + 6, chapter.indexOf('</body>'))}</body></html>`);
  const inBook = await wrapped(ebook, 'p.sunk', 'p.sunk + p');
  assert.ok(Math.abs(inBook.pushed) < 2, `the ebook's next paragraph is pushed in ${inBook.pushed} px`);
  const [cap, next] = await ebook.$$eval('span.cap, p.sunk + p', (n) => n.map((e) => e.getBoundingClientRect()));
  assert.ok(next.top >= cap.bottom - 1, `the next paragraph starts at ${next.top}, the letter ends at ${cap.bottom}`);
  assert.deepEqual(errors, []);
});
