// The writer window by keys alone, in the real bundle on the in-memory book:
// each menu row that opens a sheet or the studio is reached by keys, takes
// the focus with its ring showing, keeps Tab and Shift+Tab going round inside
// and, on Escape, gives the keys back to the writing with the caret where it
// was; a row that opens nothing, and Escape from a menu, give them back at
// once; Shift+F10 opens the right-click menu at the caret.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { writerWindow, waitFor } from './support/writer-window.js';
import { RUNS, SHEETS } from './support/keys-table.js';
import { focusRing } from './support/focus-ring.js';

let win;
before(async () => {
  win = await writerWindow();
});
after(async () => {
  await win?.close();
});

const focusedLabel = (page) => page.evaluate(() => document.activeElement?.querySelector?.(':scope > .menu-label')?.textContent ?? null);

// From a menu's button: Enter opens it, Down walks to each row of `path`,
// Right goes into a flyout and Enter runs the last.
async function runByKeys(page, menu, path) {
  await page.focus(`.tb-menu[data-menu="${menu}"]`);
  await page.keyboard.press('Enter');
  for (const [i, label] of path.entries()) {
    for (let n = 0; n < 30 && (await focusedLabel(page)) !== label; n++) await page.keyboard.press('ArrowDown');
    assert.equal(await focusedLabel(page), label, `${menu} → ${path.join(' → ')}`);
    await page.keyboard.press(i < path.length - 1 ? 'ArrowRight' : 'Enter');
  }
}

// The editor reads an arrow's move from the page's selection when it next
// looks: it is made to look now.
const caret = (page) =>
  page.evaluate(() => {
    const { view } = globalThis.quirel.editor;
    view.domObserver.flush();
    return { writing: !!document.activeElement?.closest('#page .writing'), head: view.state.selection.head };
  });

// The keys are back in the writing with the caret where it was, and an arrow moves it.
async function backInWriting(page, at, what) {
  assert.deepEqual(await caret(page), { writing: true, head: at }, what);
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await caret(page), { writing: true, head: at - 1 }, `${what}: the arrow moves the caret`);
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await caret(page), { writing: true, head: at }, `${what}: the arrow moves it back`);
}

// Tab from the control holding the focus comes back to it, never leaving
// `box`; Shift+Tab as many times goes round the other way to it too.
async function goesRound(page, box, what) {
  await page.evaluate(() => {
    globalThis.__start = document.activeElement;
  });
  const inside = () => page.evaluate((b) => !!document.activeElement?.closest(b), box);
  const home = () => page.evaluate(() => document.activeElement === globalThis.__start);
  let stops = 0;
  do {
    await page.keyboard.press('Tab');
    stops += 1;
    assert.ok(await inside(), `${what}: Tab ${stops} left ${box}`);
  } while (!(await home()) && stops < 80);
  assert.ok(await home(), `${what}: Tab never came round`);
  for (let i = 0; i < stops; i++) {
    await page.keyboard.press('Shift+Tab');
    assert.ok(await inside(), `${what}: Shift+Tab ${i + 1} left ${box}`);
  }
  assert.ok(await home(), `${what}: Shift+Tab did not come round`);
}

test('every sheet a menu opens is reached, shows where the keys are, is gone round and left by keys alone; rows that open nothing and Escape from a menu give the writing its caret back', async (t) => {
  const { page } = await win.open(t);
  await page.click('#page .writing p');
  await page.keyboard.type('Gulls over the quay.');
  await page.keyboard.press('Home');
  for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
  const at = (await caret(page)).head;

  // The first Ctrl+S asks, its first answer holding the keys in sight.
  await page.keyboard.press('Control+s');
  await waitFor(page, () => !!document.activeElement?.closest('#save-means'));
  const asked = await page.evaluate(focusRing);
  assert.ok(asked.ring, `the Ctrl+S question: no ring on ${asked.control}`);
  await page.keyboard.press('Escape');
  await backInWriting(page, at, 'the Ctrl+S question');
  await page.evaluate(() => globalThis.quirel.session.makeDraft('First draft'));

  for (const [menu, path, box] of SHEETS) {
    const what = path.join(' → ');
    await runByKeys(page, menu, path);
    await waitFor(page, (b) => !!document.activeElement?.closest(b), box);
    const ring = await page.evaluate(focusRing);
    assert.ok(ring.ring, `${what}: no ring on ${ring.control}`);
    await goesRound(page, box, what);
    await page.keyboard.press('Escape');
    await waitFor(page, (b) => !document.querySelector(b), box);
    await backInWriting(page, at, what);
  }

  for (const [menu, path] of RUNS) {
    await runByKeys(page, menu, path);
    await waitFor(page, () => !document.querySelector('.tb-dropdown'));
    await backInWriting(page, at, path.join(' → '));
  }

  // Escape from a menu, and from a flyout, opened by keys.
  for (const [menu, path] of [['drafts', []], ['settings', ['Theme']]]) {
    await runByKeys(page, menu, path);
    if (path.length) await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Escape');
    await waitFor(page, () => !document.querySelector('.tb-dropdown'));
    await backInWriting(page, at, `Escape from ${[menu, ...path].join(' → ')}`);
  }
});

test('a sheet opened by the pointer shows the ring on the control holding the keys', async (t) => {
  const { page } = await win.open(t);
  await page.click('#page .writing p');
  await page.evaluate(() => globalThis.quirel.session.makeDraft('First draft'));
  for (const [menu, path, box] of SHEETS) {
    await page.click(`.tb-menu[data-menu="${menu}"]`);
    for (const label of path) await page.locator('.tb-dropdown .menu-row', { hasText: label }).last().click();
    await waitFor(page, (b) => !!document.activeElement?.closest(b), box);
    const ring = await page.evaluate(focusRing);
    assert.ok(ring.ring, `${path.join(' → ')}: no ring on ${ring.control}`);
    await page.keyboard.press('Escape');
    await waitFor(page, (b) => !document.querySelector(b), box);
  }
});

// Two frames: what the engine does for a pointer resting under a changed page has been done.
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

const openFlyoutRows = (page) => page.evaluate(() => [...document.querySelectorAll('.tb-dropdown .is-flyout .menu-label')].map((n) => n.textContent));

test('a flyout the keys walk to stays open under a pointer resting where another flyout was', async (t) => {
  const { page } = await win.open(t);
  await page.click('#page .writing p');
  // Where Line width's flyout hangs, above where Theme's will.
  await runByKeys(page, 'settings', ['Line width']);
  await page.keyboard.press('ArrowLeft');
  const spot = await page.evaluate(() => {
    const fly = document.querySelector('.tb-dropdown .is-flyout').getBoundingClientRect();
    const row = document.activeElement.getBoundingClientRect();
    return { x: fly.left + fly.width / 2, y: row.top + 2 };
  });
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await page.mouse.move(spot.x, spot.y);
  await runByKeys(page, 'settings', ['Line width']);
  await frames(page);
  // Down twice within one frame, as a held key on a busy machine gives: Line
  // width's flyout goes from under the pointer and Theme's opens.
  await page.evaluate(() => {
    for (let i = 0; i < 2; i++) document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
  });
  assert.equal(await focusedLabel(page), 'Theme');
  await frames(page);
  assert.ok((await openFlyoutRows(page)).includes('Cool linen'), 'Theme’s flyout is still open');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focusedLabel(page), 'Warm graphite');
  await frames(page);
  assert.equal(await focusedLabel(page), 'Warm graphite', 'the keys stay in the flyout');
});

test('Shift+F10 opens the right-click menu at the caret; the arrows walk it and Escape gives the caret back', async (t) => {
  const { page } = await win.open(t);
  await page.click('#page .writing p');
  await page.keyboard.type('Gulls over the quay.');
  await page.keyboard.press('ArrowLeft');
  const at = (await caret(page)).head;
  const spot = await page.evaluate(() => {
    const view = globalThis.quirel.editor.view;
    return view.coordsAtPos(view.state.selection.head);
  });
  await page.keyboard.press('Shift+F10');
  const menu = await waitFor(page, () => {
    const m = document.querySelector('.context-menu');
    return m && m.getBoundingClientRect().toJSON();
  }).then((h) => h.jsonValue());
  assert.ok(Math.abs(menu.left - spot.left) < 2 && Math.abs(menu.top - spot.bottom) < 2, `menu at ${menu.left},${menu.top}; caret at ${spot.left},${spot.bottom}`);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.cm-label')?.textContent), 'Select all');
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.querySelector('.context-menu'));
  await backInWriting(page, at, 'Escape from the menu');
});
