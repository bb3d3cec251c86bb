// Typing beside a big world in the real window: build/quirel on a desktop of
// its own, a 250,000-word book whose prose names the made-up world's
// entries, connected to the first 0, 5,000 or 50,000 of them (0: no world).
// Once the world's names are underlined in the open chapter, while the scene
// index is being built over the whole book, keys go in 40 ms apart through
// the web view's own key handling, the caret in the middle of the chapter.
// A probe of posted messages times the gaps between the tasks it lets in
// while the keys go in: the longest gap is the longest task of the page.
// The aim: within 1.5 times the run without a world, and no task over 50 ms.
//
//   node bench/window-world-typing.mjs [--entries 0,5000,50000] [--keys 85] [--pace 40]

import { copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PAINTED, programs, waitFor } from '../tests/window/support/desktop.js';
import { openInWindow } from './window-book.mjs';
import { connectWorld, makeBook, makeMadeUpWorld } from './book-maker.mjs';
import { madeUpWorld } from './made-up-names.js';
import { arg } from './args.mjs';
import { PROBE, STOP } from './task-probe.mjs';
import { MIDDLE_CARET } from './window-caret.mjs';

const SIZES = String(arg('entries', '0,5000,50000')).split(',').map(Number);
const KEYS = Number(arg('keys', 85));
const PACE = Number(arg('pace', 40));
const TEXT = 'and the tide came in over the stones while she waited ';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const dir = mkdtempSync(join(tmpdir(), 'quirel-world-typing-'));
try {
  // One book for every run, naming entries from the whole of the biggest world.
  const master = join(dir, 'Tides.quirel');
  const { prose } = madeUpWorld(Math.max(1, ...SIZES));
  console.log('making a 250,000-word book…');
  await makeBook(programs.headless, master, { title: 'Tides', chapters: 60, scenes: 300, paragraphs: 2500, words: 250000, entries: 5000, prose });
  for (const [run, count] of SIZES.entries()) {
    const book = join(dir, `Tides-${run}.quirel`);
    copyFileSync(master, book);
    if (count > 0) {
      const world = join(dir, `Erde-${count}.sagery`);
      if (!existsSync(world)) makeMadeUpWorld(world, count);
      connectWorld(book, world);
    }
    const d = await openInWindow(programs.quirel, book, { timeout: 120000 });
    try {
      await waitFor(() => d.execute('return document.querySelectorAll("#page .writing .misspelt").length > 0'), {
        what: 'the spelling underlines', timeout: 60000,
      });
      if (count > 0) {
        await waitFor(
          () => d.execute('return globalThis.quirel.editor.loreLinksShowing() && document.querySelectorAll("#page .writing .lore-linked").length > 0'),
          { what: 'the world-name underlines', timeout: 300000 },
        );
      }
      if (!(await d.execute(MIDDLE_CARET))) throw new Error('the writing surface did not take the focus');
      // The scroll to the caret is drawn, and the underlines it brings into
      // view, before the first key: those frames are scrolling, not typing.
      await d.executeAsync(PAINTED);
      const size = 'return globalThis.quirel.editor.view.state.doc.textContent.length';
      const before = await d.execute(size);
      await d.execute(PROBE);
      for (let i = 0; i < KEYS; i++) {
        const started = Date.now();
        await d.press(TEXT[i % TEXT.length]);
        await sleep(Math.max(0, PACE - (Date.now() - started)));
      }
      const typing = await d.execute(STOP);
      await waitFor(async () => (await d.execute(size)) === before + KEYS, { what: `all ${KEYS} keys in the chapter` });
      const underlined = count > 0 ? await d.execute('return document.querySelectorAll("#page .writing .lore-linked").length') : 0;
      console.log(
        `${count.toLocaleString('en-US').padStart(6)} entries: longest page task while typing ${KEYS} keys ${typing.gap.toFixed(0)} ms; ` +
          `tasks over 50 ms ${typing.over50}, over 100 ms ${typing.over100}; names underlined near the caret ${underlined}`,
      );
    } finally {
      await d.stop();
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
