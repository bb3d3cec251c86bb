// Book settings in the real program: a detail typed in the sheet reaches the
// book file when the field is left, and is in the sheet again after the
// program is started anew on the same book. The spine and the sheet are kept
// as screenshots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { programs, startDesktop, waitFor } from './support/desktop.js';
import { sql } from './support/book-sql.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);

const OPEN_SETTINGS = `
  document.querySelector('.tb-menu[data-menu="settings"]').click();
  const row = [...document.querySelectorAll('.tb-dropdown [role="menuitem"], .tb-dropdown > *')]
    .find((r) => r.querySelector('.menu-label')?.textContent === 'Book settings…');
  if (!row) return false;
  row.click();
  return true;`;
const AUTHOR = '#book-settings [data-key="author"]';

async function openSettings(d) {
  await waitFor(() => onPage(d, OPEN_SETTINGS), { what: 'the Settings menu' });
  await waitFor(() => onPage(d, 'return !!document.querySelector(arguments[0])', AUTHOR), {
    what: 'the book’s details in the sheet',
  });
}

test(
  'a detail typed in Book settings is in the book file, and in the sheet again after a restart',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-settings-'));
    const path = join(books, 'Harbour.quirel');
    try {
      let d = await startDesktop({ program: programs.quirel, dialogAnswers: [path] });
      try {
        await d.choose('new');
        await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing") && !!document.querySelector(".spine-chapter")'), {
          what: 'the new book with its spine',
        });

        await openSettings(d);
        assert.match(await onPage(d, 'return document.getElementById("book-settings").innerText'), /Location\n.*Harbour\.quirel/);
        await d.typeInto(AUTHOR, 'Ann Quill');
        // Leaving the field is what writes it.
        await onPage(d, 'document.querySelector(\'#book-settings [data-key="email"]\').focus(); return true;');
        await waitFor(
          () => onPage(d, 'return !document.querySelector(arguments[0]).closest(".settings-field").querySelector(".settings-saved").hidden', AUTHOR),
          { what: '“Saved” beside the field' },
        );
        await d.shotOnceDrawn('book-settings');
        const stdout = await sql(path, "SELECT v FROM meta WHERE k = 'author'");
        assert.equal(stdout.trim(), 'Ann Quill');

        await onPage(d, 'document.querySelector("#book-settings .is-main").click(); return true;');
        await d.shotOnceDrawn('spine');
        await onPage(d, 'document.querySelector(".wb-close").click()');
        await waitFor(async () => (await d.writerWindows()) === 0, { what: 'the window to close' });
      } finally {
        await d.stop();
      }

      d = await startDesktop({ program: programs.quirel, args: [path] });
      try {
        await d.pageReady();
        await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing")'), { what: 'the book again' });
        await openSettings(d);
        await waitFor(() => onPage(d, 'return document.querySelector(arguments[0]).value === "Ann Quill"', AUTHOR), {
          what: 'the detail in the sheet again',
        });
      } finally {
        await d.stop();
      }
    } finally {
      rmSync(books, { recursive: true, force: true });
    }
  },
);
