// A redraw that leaves the words alone (the spelling answer coming in, a
// reading mark or a world link shown) can land after a caret key has moved
// the engine's caret and before the editor has heard of it. The key's move
// stands: the next letter goes where the key put the caret.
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

const fixture = fixturePage({ entry: ENTRY, head: HEAD, body: '<div id="mount"></div>' });

// The key, and the first paragraph once " Wrod" was typed at its end, the key
// pressed and "x" typed.
const KEYS = [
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
    for (const [key, want] of KEYS) {
      await t.test(key, async (st) => {
        const page = await fixture.open(st, { viewport: { width: 900, height: 600 } });
        // The first pass has drawn the page's own underlines.
        await page.waitForFunction(() => document.querySelectorAll('.misspelt:not(.misspelt-lead)').length === 3);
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
