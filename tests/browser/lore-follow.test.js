// Links and set-aside names follow their words the moment a paragraph is
// divided: in the underlines of the writing and in the Lore panel beside it;
// a name typed or broken key by key is drawn so once the key settles; and
// the pointer on an entry's row lights its words and chapters at the cost
// of what it draws.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './support/browser.js';
import { servePage } from './support/page-server.js';

const ENTRY = new URL('./fixtures/lore-follow-page.js', import.meta.url);

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await servePage({
    entry: ENTRY,
    body: '<main style="display:flex"><div id="page" style="width:600px"></div><section id="lore" style="width:320px"></section></main>',
  });
});
after(async () => {
  await server?.close();
  await browser?.close();
});

const TEXT = 'Tobias Wren waited by the strongbox with Will.';
// One row per underline; the part a drop cap would draw of the chapter's
// first word is an element of its own, read with the rest.
const underlined = (page) =>
  page.$$eval('#page .lore-linked', (xs) => {
    const out = [];
    let lead = '';
    for (const x of xs) {
      if (x.classList.contains('lore-linked-lead')) {
        lead += x.textContent;
        continue;
      }
      out.push([lead + x.textContent, x.dataset.entry, x.dataset.link ?? '']);
      lead = '';
    }
    return out;
  });
// Selects from one offset to another of the index-th paragraph of the page
// (a caret when only one is given), as a click or a drag would.
const select = (page, index, from, to = from) =>
  page.evaluate(
    ([index, from, to]) => {
      const doc = win.editor.view.state.doc;
      let pos = doc.child(0).nodeSize;
      for (let i = 0; i < index; i++) pos += doc.child(i + 1).nodeSize;
      win.editor.selectRange(pos + 1 + from, pos + 1 + to);
    },
    [index, from, to],
  );

// A fresh page with the chapter and the panel ready, and its errors.
async function opened(t) {
  const page = await browser.newPage();
  t.after(() => page.close());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.url);
  await page.waitForFunction(() => globalThis.ready === true || globalThis.failed);
  assert.equal(await page.evaluate(() => globalThis.failed ?? null), null);
  return { page, errors };
}

test('a set-aside name and an added link stay with their words through Enter, in the underlines and in the panel', async (t) => {
  const { page, errors } = await opened(t);
  await select(page, 0, 2);
  await page.waitForFunction(() => document.querySelectorAll('#lore .lore-item').length === 3);

  // "Not this" on Will.
  await page.locator('#lore .lore-item', { hasText: 'Will' }).hover();
  await page.getByRole('button', { name: 'Not this' }).click();
  await page.waitForFunction(() => document.getElementById('lore').innerText.includes('Bring back “Will”'));
  await page.waitForFunction(() => !document.querySelector('#page .lore-linked[data-entry="will"]'));

  // Enter before "by the": Will goes down with his words, still set aside.
  await select(page, 0, TEXT.indexOf('by the'));
  await page.keyboard.press('Enter');
  assert.deepEqual(
    await page.$$eval('#page .writing p', (ps) => ps.map((p) => p.textContent)),
    ['Tobias Wren waited ', 'by the strongbox with Will.'],
  );
  assert.deepEqual(await underlined(page), [
    ['Tobias Wren', 'tobias', ''],
    ['strongbox', 'box', ''],
  ]);
  // The panel, at the caret in the lower half, still has Will set aside there:
  // at once, and once its scene index has been built again over both halves.
  const willSetAside = async () => {
    assert.match(await page.locator('#lore').innerText(), /Bring back “Will”/);
    assert.ok(!(await page.locator('#lore .lore-name').allTextContents()).includes('Will'));
  };
  await willSetAside();
  await page.waitForFunction(() => idleLeft() === 0);
  await willSetAside();

  // Add to lore on "strongbox", then Enter before it: the link's underline goes with it.
  await select(page, 1, 'by the '.length, 'by the strongbox'.length);
  await page.waitForFunction(() => win.editor.selectedWords()?.quote === 'strongbox');
  await page.evaluate(() => panel.add(win.editor.selectedWords()));
  await page.waitForFunction(() => document.querySelector('#page .lore-linked[data-link]'));
  await select(page, 1, 'by the '.length);
  await page.keyboard.press('Enter');
  const link = (await page.evaluate(() => fake.calls.filter((c) => c[0] === 'putLink').map((c) => c[1])))[1];
  assert.deepEqual(await underlined(page), [
    ['Tobias Wren', 'tobias', ''],
    ['strongbox', 'box', link.id],
  ]);
  // One dismissal and one link written, nothing more.
  assert.deepEqual(
    await page.evaluate(() => fake.calls.filter((c) => c[0] === 'putLink').map((c) => c[1].how)),
    ['dismissed', 'added'],
  );
  assert.deepEqual(errors, []);
});

test('a world name typed key by key is underlined once the key is on the screen, and a name a key breaks is underlined no more', async (t) => {
  const { page, errors } = await opened(t);
  await page.waitForFunction(() => document.querySelectorAll('#page .lore-linked:not(.lore-linked-lead)').length === 3);
  await select(page, 0, TEXT.length - 1);
  await page.keyboard.type(' and Tobias Wren');
  // No key follows the last letter: the settling after its frame draws it.
  await page.waitForFunction(() => document.querySelectorAll('#page .lore-linked[data-entry="tobias"]:not(.lore-linked-lead)').length === 2);
  // A letter typed inside the second "Wren" breaks the full name: only the
  // first name is left underlined there.
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.type('x');
  await page.waitForFunction(() => [...document.querySelectorAll('#page .lore-linked')].some((x) => x.textContent === 'Tobias'));
  assert.deepEqual(
    (await underlined(page)).map(([words]) => words),
    ['Tobias Wren', 'strongbox', 'Will', 'Tobias'],
  );
  assert.deepEqual(errors, []);
});

test('the pointer on a row lights its words and its chapter without walking the book or drawing the underlines anew', async (t) => {
  const { page, errors } = await opened(t);
  await select(page, 0, 2);
  await page.waitForFunction(() => document.querySelectorAll('#lore .lore-item').length === 3 && idleLeft() === 0);
  // From here every read of a scene's paragraphs is a walk over the book.
  await page.evaluate(() => {
    globalThis.walks = 0;
    for (const ch of session.book.chapters) {
      for (const scene of ch.scenes) {
        const paragraphs = scene.paragraphs;
        Object.defineProperty(scene, 'paragraphs', {
          configurable: true,
          enumerable: true,
          get: () => {
            globalThis.walks += 1;
            return paragraphs;
          },
        });
      }
    }
    globalThis.drawnBefore = underlines();
  });
  // Each underline's entry, and whether a lit box is drawn over its words.
  const looks = () =>
    page.$$eval('#page .lore-linked:not(.lore-linked-lead)', (xs) => {
      const boxes = [...document.querySelectorAll('#page .lore-lit-box')].map((b) => b.getBoundingClientRect());
      const over = (r) => boxes.some((b) => Math.abs(b.left - r.left) < 1 && Math.abs(b.top - r.top) < 1 && Math.abs(b.width - r.width) < 1);
      return xs.map((x) => [x.dataset.entry, [...x.getClientRects()].some(over)]);
    });
  const lit = () => page.evaluate(() => fake.calls.filter((c) => c[0] === 'lit').map((c) => c[1]).at(-1));
  assert.deepEqual(await looks(), [['tobias', false], ['box', false], ['will', false]]);

  await page.locator('#lore .lore-item', { hasText: 'Tobias Wren' }).hover();
  await page.waitForFunction(() => fake.calls.some((c) => c[0] === 'lit' && c[1].length > 0));
  assert.deepEqual(await lit(), await page.evaluate(() => [session.book.chapters[0].id]));
  assert.deepEqual(await page.evaluate(() => ({ walks: globalThis.walks, same: underlines() === globalThis.drawnBefore })), { walks: 0, same: true });
  assert.deepEqual(await looks(), [['tobias', true], ['box', false], ['will', false]]);

  await page.mouse.move(5, 5);
  await page.waitForFunction(() => fake.calls.at(-1)?.[0] === 'lit' && fake.calls.at(-1)[1].length === 0);
  assert.deepEqual(await looks(), [['tobias', false], ['box', false], ['will', false]]);
  assert.deepEqual(await page.evaluate(() => ({ walks: globalThis.walks, same: underlines() === globalThis.drawnBefore })), { walks: 0, same: true });
  assert.deepEqual(errors, []);
});

test('a link kept on disconnecting goes on with its words through Enter, and is written where they went', async (t) => {
  const { page, errors } = await opened(t);
  const from = TEXT.indexOf('strongbox');
  await select(page, 0, from, from + 'strongbox'.length);
  await page.waitForFunction(() => win.editor.selectedWords()?.quote === 'strongbox');
  await page.evaluate(() => panel.add(win.editor.selectedWords()));
  await page.waitForFunction(() => document.querySelector('#page .lore-linked[data-link]'));

  await page.click('#lore .lore-menu-button');
  await page.locator('.lore-menu-item', { hasText: 'Disconnect from this world' }).click();
  await page.getByRole('button', { name: 'Keep links' }).click();
  await page.waitForFunction(() => fake.calls.some((c) => c[0] === 'drop'));
  assert.deepEqual(await page.evaluate(() => fake.calls.filter((c) => c[0] === 'drop').map((c) => c[1])), [false]);

  await select(page, 0, TEXT.indexOf('by the'));
  await page.keyboard.press('Enter');
  await page.evaluate(() => session.close());
  const [made, ...carried] = await page.evaluate(() => fake.calls.filter((c) => c[0] === 'putLink').map((c) => c[1]));
  const lower = await page.evaluate(() => session.book.chapters[0].scenes[0].paragraphs[1].id);
  assert.equal(carried.length, 1, 'the carried place written once');
  assert.deepEqual(
    [carried[0].id, carried[0].paragraphId, carried[0].from, carried[0].to],
    [made.id, lower, 'by the '.length, 'by the strongbox'.length],
  );
  assert.deepEqual(errors, []);
});
