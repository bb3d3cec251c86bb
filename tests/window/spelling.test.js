// Spelling in the real program, over the system's Hunspell dictionary: the
// wavy underline is really drawn by the web view (its reading of the
// stylesheet differs from other engines), and a right-click offers respellings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { KEYS, TYPE_AT_END, programs, startDesktop, waitFor } from './support/desktop.js';

const run = promisify(execFile);
const WHEN_BUILT = { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' };

// The program on a desktop of its own with a new book made from the chooser;
// `write` runs on it, and the desktop and the book go after.
async function inNewBook(name, write) {
  const books = mkdtempSync(join(tmpdir(), 'quirel-spelling-'));
  const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, name)] });
  try {
    await d.newBook();
    await write(d);
  } finally {
    await d.stop();
    rmSync(books, { recursive: true, force: true });
  }
}

test(
  'a misspelt word is underlined in wavy red and its menu offers respellings; Arabic and Hebrew words, which no dictionary installed writes, are not',
  WHEN_BUILT,
  () =>
    inNewBook('Harbour.quirel', async (d) => {
      const words = 'The tyde came in over the the stones, and she said قالت الفتاة and שלום שלום.';
      await waitFor(() => d.execute(TYPE_AT_END, null, words), { what: 'the words to go in' });
      await waitFor(() => d.execute('return document.querySelectorAll("#page .misspelt").length > 0'), { what: 'the words checked' });
      const marked = await d.execute('return [...document.querySelectorAll("#page .misspelt")].map((m) => m.textContent)');
      assert.deepEqual(marked, ['tyde', 'the'], 'the misspelt word and the repeat marked, nothing else');
      const look = await d.execute(`const c = getComputedStyle(document.querySelector('#page .misspelt'));
        return [c.textDecorationLine, c.textDecorationStyle, c.textDecorationColor];`);
      const red = await d.execute(
        `return getComputedStyle(document.documentElement).getPropertyValue('--misspelt').trim();`,
      );
      assert.deepEqual(look.slice(0, 2), ['underline', 'wavy']);
      assert.ok(red !== '' && look[2] !== 'rgb(0, 0, 0)', `underline colour ${look[2]}`);

      await d.execute(`const m = document.querySelector('#page .misspelt');
        const r = m.getBoundingClientRect();
        m.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
          clientX: r.left + 3, clientY: r.top + r.height / 2 }));`);
      const offers = await waitFor(
        () => d.execute(`const m = document.querySelector('.context-menu');
          return m && [...m.querySelectorAll('button.is-word .cm-label')].map((b) => b.textContent);`),
        { what: 'the spelling menu' },
      );
      assert.ok(offers.includes('tide'), `offers: ${offers.join(', ')}`);
    }),
);

test(
  'under a drop cap a misspelt first word keeps its underline under its letters, none across the large one',
  WHEN_BUILT,
  () =>
    inNewBook('Tide.quirel', async (d) => {
      await d.typeInto('#page .writing', 'Tyde came in over the flats and the birds rose and settled again further up the shore as the light went.');
      await waitFor(() => d.execute('return document.querySelectorAll("#page .misspelt").length > 0'), { what: 'the first word marked' });
      await d.click('#inkbar .ink.is-cap');
      await waitFor(() => d.execute('return !!document.querySelector(".cap-popover")'), { what: 'the drop-cap choices' });
      await d.click('.cap-popover .cap-choice:nth-child(3)');
      await waitFor(() => d.execute('return document.getElementById("page").dataset.dropCap === "3"'), { what: 'the drop cap' });
      // A colour nothing else on the screen wears, so the drawn underline can be found.
      await d.execute('document.documentElement.style.setProperty("--misspelt", "#ff00ff"); return true;');
      const rest = await d.execute(`const marks = [...document.querySelectorAll('#page .misspelt')];
        const r = marks[marks.length - 1].getBoundingClientRect();
        return { width: r.width, words: marks.map((m) => m.textContent).join('') };`);
      assert.equal(rest.words, 'Tyde');
      // The new colour reaches the screen with the view's next drawing, which
      // a busy machine may take a few frames over.
      const [width, height] = await waitFor(async () => {
        const shot = await d.shotOnceDrawn('drop-cap-spelling');
        const { stdout } = await run('convert', [shot, '-fuzz', '20%', '-fill', 'black', '+opaque', '#ff00ff', '-format', '%@', 'info:']);
        const [, w, h] = /^(\d+)x(\d+)/.exec(stdout).map(Number);
        return w > 0 && [w, h];
      }, { what: 'the wavy line drawn in its colour' });
      assert.ok(width > 0 && width <= rest.width + 6 && height <= 8,
        `the wavy line covers ${width}×${height} px; the letters after the large one are ${Math.round(rest.width)} px wide`);
    }),
);

// The checker's answers are held back in the page, whole, and given out at
// the next selection change, before the editor's own listener reads it: the
// underlines are redrawn after the engine has moved its caret on a key and
// before the editor has heard of it. `landed` says whether the editor had yet
// to hear of the page's caret then, and how many answers came out.
const HOLD_ANSWERS = `
  const real = window.fetch;
  window.__held = [];
  window.fetch = async (url, init) => {
    const reply = await real(url, init);
    if (!String(url).endsWith('/ipc/spell_check')) return reply;
    const body = await reply.text();
    const answer = { ok: reply.ok, status: reply.status, body: null, text: () => Promise.resolve(body) };
    return new Promise((give) => window.__held.push(() => give(answer)));
  };
  return true;`;
const AT_THE_KEY = `
  window.__landed = null;
  addEventListener('selectionchange', () => {
    const view = globalThis.quirel.editor.view;
    const sel = getSelection();
    window.__landed = {
      unheard: view.posAtDOM(sel.focusNode, sel.focusOffset) !== view.state.selection.head,
      answers: window.__held.length,
    };
    for (const give of window.__held.splice(0)) give();
  }, { capture: true, once: true });
  return true;`;

test(
  'a caret key pressed as the underlines are redrawn is never lost: Left, Shift+Left and Home, each tried again and again',
  { ...WHEN_BUILT, timeout: 420000 },
  () =>
    inNewBook('Caret.quirel', async (d) => {
      await d.typeInto('#page .writing', 'The tyde came in.');
      await waitFor(() => d.execute('return document.querySelectorAll("#page .misspelt").length > 0'), { what: 'the words checked' });
      await d.execute(HOLD_ANSWERS);
      const ways = [
        { name: 'Left', keys: [KEYS.left], after: (t) => `${t.slice(0, -1)}x${t.slice(-1)}` },
        { name: 'Shift+Left', keys: [KEYS.shift, KEYS.left], after: (t) => `${t.slice(0, -1)}x` },
        { name: 'Home', keys: [KEYS.home], after: (t) => `x${t}` },
      ];
      const TRIES = 3;
      const got = [];
      const want = [];
      let n = 0;
      for (const way of ways) {
        for (let i = 0; i < TRIES; i += 1) {
          // A paragraph of its own whose words the checker has not seen, so
          // its answer is asked for and an underline is new.
          n += 1;
          const text = `Try ${n} the tyde`;
          await d.press(KEYS.control, KEYS.end);
          await d.typeInto('#page .writing', `${KEYS.enter}${text}`);
          const caret = () => d.execute('return globalThis.quirel.editor.caretText()');
          await waitFor(async () => (await caret()) === text && (await d.execute('return window.__held.length > 0')), {
            what: `the words of try ${n} asked about`,
          });
          await d.execute(AT_THE_KEY);
          await d.press(...way.keys);
          const landed = await waitFor(() => d.execute('return window.__landed'), { what: `the redraw at the key (try ${n})` });
          await d.press('x');
          const now = await waitFor(async () => {
            const t = await caret();
            return t !== text && t;
          }, { what: `the letter of try ${n}` });
          got.push({ way: way.name, text: now, unheard: landed.unheard, answered: landed.answers > 0 });
          want.push({ way: way.name, text: way.after(text), unheard: true, answered: true });
        }
      }
      assert.deepEqual(got, want);
    }),
);
