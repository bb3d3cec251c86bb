// The window's furniture by keys and at the least size, in the real bundle on
// the in-memory book: in every menu the row the keys are on is the one drawn
// as chosen, in each of the three palettes; a spine row redrawn between its
// press and its release still takes the click; the export studio with a long
// book title and a comparison card with the right column open stay inside a
// 720 × 520 window.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { writerWindow, waitFor, WAIT } from './support/writer-window.js';

let win;
before(async () => {
  win = await writerWindow();
});
after(async () => {
  await win?.close();
});

// The rows of the open menus drawn as chosen (the accent edge), by their words.
const drawnRows = (page, selector) =>
  page.$$eval(selector, (rows) =>
    rows.filter((r) => getComputedStyle(r).boxShadow.includes('inset')).map((r) => r.textContent.trim()));
const focused = (page) => page.evaluate(() => document.activeElement?.textContent.trim());

// The contrast of the chosen row's edge against the menu behind it.
const edgeContrast = (page, row, menu) =>
  page.evaluate(([rowSel, menuSel]) => {
    const rgb = (text) => text.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
    const lum = ([r, g, b]) => {
      const c = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * c(r) + 0.7152 * c(g) + 0.0722 * c(b);
    };
    const edge = lum(rgb(getComputedStyle(document.querySelector(rowSel)).boxShadow));
    const ground = lum(rgb(getComputedStyle(document.querySelector(menuSel)).backgroundColor));
    return (Math.max(edge, ground) + 0.05) / (Math.min(edge, ground) + 0.05);
  }, [row, menu]);

for (const theme of ['graphite', 'slate', 'linen']) {
  test(`in ${theme}, the row the keys are on is the one drawn as chosen in every menu`, async (t) => {
    const { page, errors } = await win.open(t);
    await page.evaluate((id) => localStorage.setItem('quirel.theme', id), theme);
    await page.reload();
    await page.waitForSelector('#page .writing', WAIT);
    await page.click('#page .writing p');
    await page.keyboard.type('Words to cut and copy.');

    // Settings, then Down past Theme (whose flyout opens on the way) to Keyboard….
    await page.click('.tb-menu[data-menu="settings"]');
    await page.waitForSelector('.tb-dropdown .menu-row', WAIT);
    let steps = 0;
    while ((await focused(page)) !== 'Keyboard…' && steps++ < 12) await page.keyboard.press('ArrowDown');
    assert.deepEqual(await drawnRows(page, '.tb-dropdown .menu-row'), ['Keyboard…']);
    assert.ok((await edgeContrast(page, '.tb-dropdown .menu-row:focus', '.tb-dropdown')) >= 3);
    // Into a flyout: the flyout's row is chosen, its way there only tinted.
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(page), 'Theme');
    await page.keyboard.press('ArrowRight');
    const inFly = await focused(page);
    assert.deepEqual(await drawnRows(page, '.tb-dropdown .menu-row'), [inFly]);
    // The pointer brings the keys along: one chosen row still.
    await page.keyboard.press('ArrowLeft');
    await page.hover('.tb-dropdown .menu-row:has-text("About Quirel")');
    assert.deepEqual(await drawnRows(page, '.tb-dropdown .menu-row'), ['About Quirel…']);
    assert.equal(await focused(page), 'About Quirel…');
    await page.keyboard.press('Escape');

    // The right-click menu: Down walks its live rows, Enter presses the one drawn.
    await page.click('#page .writing p', { button: 'right' });
    await page.waitForSelector('.context-menu', WAIT);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await drawnRows(page, '.context-menu .cm-item'), [await focused(page)]);
    assert.ok((await edgeContrast(page, '.context-menu .cm-item:focus', '.context-menu')) >= 3);

    // The backslash menu: the pointer moves the highlight, Enter runs what is drawn.
    await page.keyboard.press('Escape');
    await page.click('#page .writing p');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('\\');
    await page.waitForSelector('#page .writing .slash-item', WAIT);
    await page.keyboard.press('ArrowDown');
    const rows = await page.$$eval('#page .writing .slash-item .slash-label', (n) => n.map((x) => x.textContent));
    assert.deepEqual(await drawnRows(page, '#page .writing .slash-item'), [await page.$eval('.slash-item.is-on', (r) => r.textContent.trim())]);
    await page.hover(`#page .writing .slash-item:nth-child(3)`);
    const lit = await drawnRows(page, '#page .writing .slash-item');
    assert.equal(lit.length, 1);
    assert.ok(lit[0].startsWith(rows[2]), `${lit[0]} is drawn under the pointer on ${rows[2]}`);
    assert.ok((await edgeContrast(page, '.slash-item.is-on', '#page .writing .slash')) >= 3);
    assert.deepEqual(errors, []);
  });
}

test('a spine row redrawn between its press and its release still takes the click', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('.spine-add');
  await waitFor(page, () => document.querySelectorAll('.spine-chapter').length === 2);
  const [first] = await page.$$eval('.spine-chapter', (rows) => rows.map((r) => r.dataset.id));
  await waitFor(page, (id) => !document.querySelector(`.spine-chapter[data-id="${id}"]`).classList.contains('is-open'), first);
  const row = await page.$eval(`.spine-chapter[data-id="${first}"]`, (r) => {
    const b = r.getBoundingClientRect();
    return [b.left + 20, b.top + b.height / 2];
  });
  await page.mouse.move(...row);
  await page.mouse.down();
  await page.evaluate(() => globalThis.quirel.spine.draw());
  await page.mouse.up();
  await waitFor(page, (id) => document.querySelector(`.spine-chapter[data-id="${id}"]`)?.classList.contains('is-open'), first);
  assert.deepEqual(errors, []);
});

test('at 720 × 520, the export studio with a long title and a comparison card keep every control reachable', async (t) => {
  const { page, errors } = await win.open(t, { width: 720, height: 520 });
  await page.click('#page .writing p');
  await page.keyboard.type('One small step for the crew.');
  const long = 'The Long Unbroken Road to the Lighthouse at Harbour End, '.repeat(3).slice(0, 174);
  await page.evaluate((title) => { globalThis.quirel.session.book.title = title; }, long);

  // Reachable: brought into view where it scrolls, then inside the window
  // and the topmost thing at its middle.
  const unreachable = (selector) =>
    page.$$eval(selector, (els) =>
      els.filter((e) => {
        e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const r = e.getBoundingClientRect();
        if (r.width === 0) return false;
        const x = r.left + r.width / 2;
        const y = r.top + r.height / 2;
        const inside = r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight;
        return !inside || !e.contains(document.elementFromPoint(x, y));
      }).map((e) => e.getAttribute('aria-label') || e.textContent.trim()));

  await page.click('.tb-export');
  await page.waitForSelector('#export .ex-save', WAIT);
  const title = await page.$eval('#export .ex-title', (e) => ({ cut: e.scrollWidth > e.clientWidth, ends: getComputedStyle(e).textOverflow }));
  assert.deepEqual(title, { cut: true, ends: 'ellipsis' });
  assert.deepEqual(await unreachable('#export .ex-save, #export .ex-zoom button, #export .ex-segment'), []);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#export', { state: 'detached', ...WAIT });

  // The comparison card beside the paragraph, the right column open.
  await page.evaluate(() => {
    const p = document.querySelector('#page .writing p');
    globalThis.quirel.editor.compare({ paragraphId: p.dataset.pid, seq: 1, text: 'One small leap for the crew.', when: 'Monday 9:00' });
  });
  await page.waitForSelector('#page .writing .was-use', WAIT);
  await waitFor(page, () => getComputedStyle(document.querySelector('#page .writing .was')).opacity === '1');
  await page.click('.tb-panels');
  await waitFor(page, () => document.getElementById('frame').dataset.panels !== 'rail');
  // Open, and done sliding.
  await waitFor(page, () => document.getElementById('side-right').getBoundingClientRect().width > 150 && document.getElementById('frame').getAnimations().length === 0);
  assert.deepEqual(await unreachable('#page .writing .was button'), []);
  assert.deepEqual(errors, []);
});
