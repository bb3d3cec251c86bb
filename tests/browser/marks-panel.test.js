// The Marks panel in Chromium, on marks whose words the writer changed with
// the real keys and pointer: a paragraph joined into another is named by the
// chapter its words now stand in, the mark says "words changed" with its words
// as they were quoted, and its row goes to the joined paragraph; only a
// paragraph truly cut reads "Paragraph cut".

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { WAIT, waitFor, writerWindow } from './support/writer-window.js';
import { letterAt } from './support/letters.js';

const WIND = 'Knock, knock. Nobody came to the door of the house. The wind rose.';
const RAIN = 'Knock, knock. Nobody came to the door of the house. The rain fell.';
const GULLS = 'The gulls cry over the water.';

let win;
before(async () => {
  win = await writerWindow();
});
after(async () => {
  await win?.close();
});

const pids = (page) => page.$$eval('#page .writing p[data-pid]', (n) => n.map((p) => p.dataset.pid));
const press = async (page, pid, at, end = false) => {
  const spot = await page.waitForFunction(([f, ...args]) => new Function(`return (${f})(...arguments)`)(...args), [String(letterAt), pid, at, end], WAIT);
  const [x, y] = await spot.jsonValue();
  await page.mouse.click(x, y);
};
const rows = (page) =>
  page.$$eval('#marks .marks-row', (n) =>
    n.map((r) => ({
      where: r.querySelector('.marks-where').textContent,
      what: r.querySelector('.marks-what').textContent,
      words: r.querySelector('.marks-context')?.textContent ?? null,
      go: !r.querySelector('.marks-go').disabled,
    })),
  );

test('a mark whose words changed in a paragraph then joined names its chapter, says "words changed" with its words as quoted, and goes to the joined paragraph; a paragraph cut reads "Paragraph cut"', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await page.keyboard.type(WIND);
  await page.keyboard.press('Enter');
  await page.keyboard.type(RAIN);
  await page.keyboard.press('Enter');
  await page.keyboard.type(GULLS);
  await waitFor(page, () => document.querySelectorAll('#page .writing p[data-pid]').length === 3);
  const [, lower, gulls] = await pids(page);
  // Marked as a reader would, after the words settled: "rain" in the lower,
  // "gulls" in the last.
  await page.evaluate(
    ({ lower, gulls, rain }) => {
      const s = globalThis.quirel.session;
      s.flush();
      s.markWhileReading(lower, '', { kind: 'replace', from: rain, to: rain + 4, text: 'snow', by: 'Ann' });
      s.markWhileReading(gulls, '', { kind: 'strike', from: 4, to: 9, by: 'Ann' });
    },
    { lower, gulls, rain: RAIN.indexOf('rain') },
  );

  // "rain" reworded with the keys, then the lower joined to the upper by
  // Backspace at its start, the words written in between.
  await press(page, lower, RAIN.indexOf('rain') + 4, true);
  for (let i = 0; i < 4; i++) await page.keyboard.press('Backspace');
  await page.keyboard.type('hail');
  await waitFor(page, (pid) => globalThis.quirel.session.text(pid)?.includes('The hail fell.'), lower);
  await page.evaluate(() => globalThis.quirel.session.flush());
  await press(page, lower, 0);
  await page.keyboard.press('Backspace');
  await waitFor(page, () => document.querySelectorAll('#page .writing p[data-pid]').length === 2);
  const [joined] = await pids(page);
  assert.notEqual(joined, lower);
  assert.equal(await page.evaluate((p) => globalThis.quirel.session.text(p), joined), WIND + RAIN.replace('rain', 'hail'));

  // The last paragraph cut whole: select it and take it out.
  await press(page, gulls, 0);
  await page.keyboard.press('Home');
  await page.keyboard.press('Shift+End');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await waitFor(page, () => document.querySelectorAll('#page .writing p[data-pid]').length === 1);

  await page.click('[role="tab"][aria-controls="marks"]');
  await waitFor(page, () => document.querySelector('#marks .marks-head')?.textContent === '2 marks');
  assert.deepEqual(await rows(page), [
    {
      where: 'Ann · Untitled chapter',
      what: 'Replace: “rain” — words changed',
      words: '… door of the house. The rain fell.',
      go: true,
    },
    { where: 'Ann · Paragraph cut', what: 'Take out', words: null, go: false },
  ]);
  // The row goes to the paragraph the words were joined into.
  await page.click('#marks .marks-row .marks-go');
  await waitFor(page, (pid) => globalThis.quirel.editor.view.state.selection.$head.parent.attrs.pid === pid, joined);
  // No mark is drawn over other words.
  assert.equal(await page.$('#page .proof-mark'), null);
  assert.deepEqual(errors, []);
});

test('marked words cut with the keys while the caret stays in their paragraph read "words changed" in the panel, and marked again once undone', async (t) => {
  const { page, errors } = await win.open(t);
  const LIGHT = 'The light is low, the light is low.';
  const WORDS = `Nobody came. ${LIGHT} Nobody spoke.`;
  await page.click('#page .writing p');
  await page.keyboard.type(WORDS);
  await waitFor(page, (words) => document.querySelector('#page .writing p[data-pid]')?.textContent === words, WORDS);
  const [pid] = await pids(page);
  const marked = ['The', 'light', 'is', 'low', 'the', 'light', 'is', 'low'];
  await page.evaluate(
    ({ pid, words, marked }) => {
      const s = globalThis.quirel.session;
      s.flush();
      let from = words.indexOf('The light');
      for (const word of marked) {
        from = words.indexOf(word, from);
        s.markWhileReading(pid, '', { kind: 'strike', from, to: from + word.length, by: 'Ann' });
        from += word.length;
      }
    },
    { pid, words: WORDS, marked },
  );
  await page.click('[role="tab"][aria-controls="marks"]');
  const says = (want) => waitFor(page, (want) => JSON.stringify([...document.querySelectorAll('#marks .marks-what')].map((n) => n.textContent)) === want, JSON.stringify(want));
  await says(marked.map((w) => `Take out “${w}”`));

  await press(page, pid, WORDS.indexOf(LIGHT), true);
  for (let i = 0; i < LIGHT.length; i++) await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('Control+x');
  await waitFor(page, ([p, w]) => globalThis.quirel.session.text(p) === w, [pid, WORDS.replace(LIGHT, '')]);
  assert.equal(await page.evaluate(() => globalThis.quirel.editor.caret()), pid);
  await says(marked.map((w) => `Take out: “${w}” — words changed`));
  assert.equal(await page.$('#page .proof-mark'), null);

  await page.keyboard.press('Control+z');
  await waitFor(page, ([p, w]) => globalThis.quirel.session.text(p) === w, [pid, WORDS]);
  await says(marked.map((w) => `Take out “${w}”`));
  assert.deepEqual(errors, []);
});
