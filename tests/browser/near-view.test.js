// In a long chapter the spelling underlines are drawn near the view only, and
// wherever the writer goes (wheel, keys, a jump) the paragraphs there show
// theirs before anything else is asked of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fixturePage } from './support/fixture-page.js';

const ENTRY = new URL('./fixtures/spelling-page.js', import.meta.url);
const CSS = readFileSync(new URL('../../shell/shell.css', import.meta.url), 'utf8');
const HEAD = `<style>${CSS}
html, body { overflow: hidden; margin: 0; }
#mount { height: 100vh; overflow: auto; }
.writing { white-space: pre-wrap; outline: none; width: 600px; margin: 0 40px; font: 18px/1.6 serif; }
</style>`;
const PARAGRAPHS = 400;

const fixture = fixturePage({ entry: ENTRY, head: HEAD, body: '<div id="mount"></div>' });

async function open(t) {
  const page = await fixture.open(t, { query: `?long=${PARAGRAPHS}`, viewport: { width: 900, height: 600 } });
  await page.waitForFunction(() => document.querySelectorAll('.misspelt').length > 0);
  return page;
}

// The paragraphs on screen: the number of the first, whether every one has
// its "Helo" underlined, and how many underlines the page holds in all.
const look = () => {
  const box = document.getElementById('mount').getBoundingClientRect();
  const shown = [...document.querySelectorAll('#mount .writing > p')].filter((p) => {
    const r = p.getBoundingClientRect();
    return r.bottom > box.top && r.top < box.bottom;
  });
  return {
    first: shown[0]?.textContent.match(/number (\d+)/)?.[1] ?? null,
    all: shown.length > 0 && shown.every((p) => p.querySelector('.misspelt') !== null),
    drawn: document.querySelectorAll('.misspelt').length,
  };
};
const onScreen = (page) => page.evaluate(look);
const allUnderlined = (page) => page.waitForFunction(`(${look})().all`);

test('underlines are drawn near the view only, and follow the wheel, the keys and a jump', async (t) => {
  const page = await open(t);
  await allUnderlined(page);
  const top = await onScreen(page);
  assert.equal(top.first, '1');
  assert.ok(top.drawn < PARAGRAPHS / 4, `${top.drawn} underlines drawn for ${PARAGRAPHS} paragraphs`);

  // The wheel, a screen at a time, well past where the first drawing ended.
  await page.mouse.move(300, 300);
  for (let i = 0; i < 12; i++) {
    await page.mouse.wheel(0, 500);
    await allUnderlined(page);
  }
  const wheeled = await onScreen(page);
  assert.ok(Number(wheeled.first) > top.drawn, `wheeled to paragraph ${wheeled.first}`);

  // The caret sent to the chapter's end by keys.
  await page.click('#mount .writing');
  await page.keyboard.press('Control+End');
  await page.waitForFunction((n) => document.querySelector('#mount .writing > p:last-child')?.textContent.includes(`number ${n}`), PARAGRAPHS);
  await allUnderlined(page);
  // Typing there keeps the underline of the word typed beside.
  await page.keyboard.type(' more');
  await allUnderlined(page);

  // A jump back to the middle, as going to a paragraph does.
  await page.evaluate(() => document.querySelectorAll('#mount .writing > p')[200].scrollIntoView({ block: 'center' }));
  await allUnderlined(page);
  const middle = await onScreen(page);
  assert.ok(Math.abs(Number(middle.first) - 200) < 10, `jumped to paragraph ${middle.first}`);
  assert.ok(middle.drawn < PARAGRAPHS / 4, `${middle.drawn} underlines drawn after the jump`);

  // A taller window shows more paragraphs, all of them underlined.
  await page.setViewportSize({ width: 900, height: 1100 });
  await allUnderlined(page);
});
