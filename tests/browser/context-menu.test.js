// The spelling underlines and the spelling menu in a real browser engine,
// over a fake checker; and the caret a key made kept through a redraw of
// what is drawn over the words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fixturePage } from './support/fixture-page.js';

const ENTRY = new URL('./fixtures/spelling-page.js', import.meta.url);
const CSS = readFileSync(new URL('../../shell/shell.css', import.meta.url), 'utf8');
const HEAD = `<style>${CSS}
html, body { overflow: hidden; margin: 0; }
.writing { white-space: pre-wrap; outline: none; width: 600px; margin: 40px; font: 18px/1.6 serif; }
</style>`;

const fixture = fixturePage({ entry: ENTRY, head: HEAD, body: '<div id="mount"></div><div id="outside">side</div>' });

async function open(t) {
  const page = await fixture.open(t, { viewport: { width: 900, height: 600 } });
  // The quiet time passes and the marks are drawn; the one on the opening
  // paragraph's first letter comes in two spans, the letter apart.
  await page.waitForFunction(() => document.querySelectorAll('.misspelt:not(.misspelt-lead)').length === 3);
  return page;
}

const point = (page, index, word, nth = 0) => page.evaluate((a) => pointOf(...a), [index, word, nth]);
const items = (page, selector) =>
  page.$$eval(`${selector} button`, (bs) => bs.map((b) => [b.querySelector('.cm-label').textContent, !b.disabled]));

test('right-clicking a marked word selects exactly it, and a spelling replaces only it', async (t) => {
  const page = await open(t);
  const p = await point(page, 0, 'Helo');
  await page.mouse.click(p.x, p.y, { button: 'right' });
  await page.waitForSelector('.context-menu');
  assert.equal(await page.evaluate(() => selected()), 'Helo');
  assert.deepEqual((await items(page, '.context-menu')).slice(0, 7), [
    ['Hello', true], ['Halo', true], ['Help', true], ['Hell', true], ['Hero', true],
    ['Add to dictionary', true], ['Ignore', true],
  ]);
  assert.deepEqual(await items(page, '.context-menu').then((r) => r.slice(7).map(([l]) => l)), ['Cut', 'Copy', 'Paste', 'Select all']);
  await page.click('.context-menu button:has-text("Halo")');
  assert.deepEqual(await page.evaluate(() => texts()), ['Halo world', 'It is is fine', 'Plain words here', 'Wrod']);
  assert.equal(await page.$('.context-menu'), null);
});

test('a repeated word offers only its removal, which takes the space before it', async (t) => {
  const page = await open(t);
  const p = await point(page, 1, 'is', 1);
  await page.mouse.click(p.x, p.y, { button: 'right' });
  await page.waitForSelector('.context-menu');
  const labels = (await items(page, '.context-menu')).map(([l]) => l);
  assert.equal(labels[0], 'Remove repeated word');
  assert.ok(!labels.includes('Add to dictionary') && !labels.includes('Ignore'));
  await page.click('.context-menu button:has-text("Remove repeated word")');
  assert.equal((await page.evaluate(() => texts()))[1], 'It is fine');
});

test('outside the writing there is no menu, and an unmarked word gets the clipboard only', async (t) => {
  const page = await open(t);
  const prevented = await page.evaluate(() => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 });
    document.getElementById('outside').dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(prevented, true);
  assert.equal(await page.$('.context-menu'), null);

  const p = await point(page, 2, 'words');
  await page.mouse.click(p.x, p.y, { button: 'right' });
  await page.waitForSelector('.context-menu');
  assert.deepEqual(await items(page, '.context-menu'), [['Cut', false], ['Copy', false], ['Paste', true], ['Select all', true]]);
  // Escape closes the menu and goes no further.
  const reached = await page.evaluate(() => {
    let seen = false;
    document.body.addEventListener('keydown', () => (seen = true), { once: true });
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    return seen;
  });
  assert.equal(reached, false);
  assert.equal(await page.$('.context-menu'), null);

  // With a world, Add to lore shows, enabled only with words selected.
  await page.evaluate(() => (globalThis.loreThere = true));
  await page.mouse.click(p.x, p.y, { button: 'right' });
  await page.waitForSelector('.context-menu');
  assert.deepEqual((await items(page, '.context-menu'))[0], ['Add to lore', false]);
});

test('a left-click on a marked word shows a strip of spellings and leaves the caret', async (t) => {
  const page = await open(t);
  const p = await point(page, 0, 'Helo');
  await page.mouse.click(p.x, p.y);
  await page.waitForSelector('.correct-strip');
  assert.equal(await page.getAttribute('.correct-strip', 'aria-label'), 'Spellings for Helo');
  assert.deepEqual((await items(page, '.correct-strip')).map(([l]) => l), ['Hello', 'Halo', 'Help', 'Add to dictionary']);
  assert.equal(await page.evaluate(() => selected()), '');
  // With room above, the strip sits over the word; near the window's top it goes below.
  const above = await page.$eval('.correct-strip', (s) => s.getBoundingClientRect().bottom);
  assert.ok(above < p.y, `strip ends at ${above}, word at ${p.y}`);
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.$('.correct-strip'), null);

  // A spelling that looks like markup is shown as text.
  const w = await point(page, 3, 'Wrod');
  await page.mouse.click(w.x, w.y);
  await page.waitForSelector('.correct-strip');
  assert.equal(await page.$('.correct-strip b'), null);
  assert.equal(await page.$eval('.correct-strip .is-word', (b) => b.textContent), '<b>Word</b>');
  await page.click('.correct-strip button:has-text("Add to dictionary")');
  assert.deepEqual(await page.evaluate(() => calls.filter((c) => c[0] === 'add')), [['add', 'Wrod']]);
});

test('a mouse selection gets the selection strip, a keyboard one does not', async (t) => {
  const page = await open(t);
  const a = await point(page, 2, 'Plain');
  const b = await point(page, 2, 'here');
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 5 });
  await page.mouse.up();
  await page.waitForSelector('.correct-strip.is-selection');
  assert.equal(await page.getAttribute('.correct-strip', 'aria-label'), 'Selection');
  assert.deepEqual((await items(page, '.correct-strip')).map(([l]) => l), ['Cut', 'Copy', 'Paste', 'Select all']);
  await page.click('.correct-strip button:has-text("Copy")');
  assert.deepEqual(await page.evaluate(() => calls.at(-1)), ['copy']);
  assert.notEqual(await page.evaluate(() => selected()), '');

  // Away from where the drag began: a press there within half a second is
  // the editor's double click, which selects the word.
  const w = await point(page, 2, 'words');
  await page.mouse.click(w.x, w.y);
  // The click's caret must be in place before Shift+arrows extend from it.
  await page.waitForFunction(() => selected() === '');
  await page.keyboard.down('Shift');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.up('Shift');
  // The editor reads a keyboard selection from the page a moment later.
  await page.waitForFunction(() => selected().length === 2);
  // The mouse selection's strip goes with the click; on a busy machine its
  // leaving may be drawn after the keys' selection is read.
  await page.waitForFunction(() => !document.querySelector('.correct-strip'));
  assert.equal(await page.$('.correct-strip'), null);
});

// A redraw that leaves the words alone (the spelling answer coming in, a
// reading mark or a world link shown) can land after a caret key has moved
// the engine's caret and before the editor has heard of it. The key's move
// stands: the next letter goes where the key put the caret. Each row: the key,
// and the first paragraph once " Wrod" was typed at its end, the key pressed
// and "x" typed.
const CARET_KEYS = [
  ['ArrowLeft', 'Helo world Wroxd'],
  ['Shift+ArrowLeft', 'Helo world Wrox'],
  ['Home', 'xHelo world Wrod'],
];

// Each redraw, with what shows it drawn.
const REDRAWS = {
  answer: () => document.querySelectorAll('.misspelt:not(.misspelt-lead)').length === 4,
  mark: () => document.querySelector('.proof-mark') !== null,
  link: () => document.querySelector('.lore-linked') !== null,
};

for (const [redraw, drawn] of Object.entries(REDRAWS)) {
  test(`a redraw landing at a caret key keeps the key's move (${redraw})`, async (t) => {
    for (const [key, want] of CARET_KEYS) {
      await t.test(key, async (st) => {
        const page = await open(st);
        await page.evaluate(() => {
          const end = ed.view.state.doc.child(0).nodeSize + ed.view.state.doc.child(1).nodeSize - 1;
          ed.selectRange(end, end);
        });
        if (redraw === 'answer') await page.evaluate(() => holdAnswers());
        await page.keyboard.type(' Wrod');
        // Its answer is asked for and held, or drawn before the key.
        if (redraw === 'answer') await page.waitForFunction(() => answersHeld() === 1);
        else await page.waitForFunction(REDRAWS.answer);
        await page.evaluate((name) => atTheKey(name), redraw);
        await page.keyboard.press(key);
        await page.waitForFunction(() => globalThis.landed !== null);
        await page.waitForFunction(drawn);
        await page.keyboard.type('x');
        assert.deepEqual(
          { text: (await page.evaluate(() => texts()))[0], landed: await page.evaluate(() => globalThis.landed) },
          { text: want, landed: { unheard: true } },
        );
      });
    }
  });
}
