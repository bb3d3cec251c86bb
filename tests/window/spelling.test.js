// Spelling in the real program, over the system's Hunspell dictionary: the
// wavy underline is really drawn by the web view (its reading of the
// stylesheet differs from other engines), and a right-click offers respellings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { TYPE_AT_END, programs, startDesktop, waitFor } from './support/desktop.js';


test(
  'a misspelt word is underlined in wavy red and its menu offers respellings',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-spelling-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Harbour.quirel')] });
    try {
      await d.pageReady();
      await waitFor(() => d.execute('return !!document.querySelector(".chooser")'), { what: 'the chooser' });
      await d.execute('document.querySelector(".chooser-new").click()');
      await waitFor(() => d.execute('return !!document.querySelector("#page .writing")'), { what: 'the new book' });
      await waitFor(() => d.execute(TYPE_AT_END, null, 'The tyde came in over the the stones.'), { what: 'the words to go in' });
      await waitFor(() => d.execute('return document.querySelectorAll("#page .misspelt").length === 2'), {
        what: 'the misspelt word and the repeat marked',
      });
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
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
