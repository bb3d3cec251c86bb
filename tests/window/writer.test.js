// The writer's first hour in the real program: no book yet, so the chooser;
// a new book made through the save dialog; a paragraph typed; the window
// closed through its own button; and the words in the book file, and on the
// page again when the book is opened anew.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { programs, startDesktop, waitFor } from './support/desktop.js';

const run = promisify(execFile);
const WORDS = 'The tide came in over the stones, and nobody on the quay looked up.';

const onPage = (d, script, ...args) => d.execute(script, ...args);
const bookShown = (d) => onPage(d, 'return !!document.querySelector("#page .writing")');

// Puts the caret at the end of the chapter and types there, as input events.
const TYPE_AT_END = `
  const writing = document.querySelector('#page .writing');
  writing.focus();
  const range = document.createRange();
  range.selectNodeContents(writing.lastElementChild);
  range.collapse(false);
  const selection = getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  document.dispatchEvent(new Event('selectionchange'));
  return document.execCommand('insertText', false, arguments[0]);`;

// Answers once the faces are in and the view has drawn two frames since.
const PAINTED = `const done = arguments[0];
  document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`;

test(
  'first start: the chooser, a new book, a paragraph typed, the window closed, the words kept',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-writer-'));
    const path = join(books, 'Harbour.quirel');
    try {
      let d = await startDesktop({ program: programs.quirel, dialogAnswers: [path] });
      try {
        await d.pageReady();
        await waitFor(() => onPage(d, 'return !!document.querySelector(".chooser")'), { what: 'the chooser' });
        assert.equal(await onPage(d, 'return document.querySelector(".chooser-trouble").hidden'), true);

        await onPage(d, 'document.querySelector(".chooser-new").click()');
        await waitFor(() => bookShown(d), { what: 'the new book on the page' });
        assert.equal(await onPage(d, 'return document.querySelector(".tb-title").textContent'), 'Harbour');

        await waitFor(() => onPage(d, TYPE_AT_END, WORDS), { what: 'the words to go in' });
        await waitFor(() => onPage(d, 'return document.querySelector("#page .writing").innerText.includes(arguments[0])', WORDS), {
          what: 'the words on the page',
        });
        // Kept as an artifact once the view has painted the book (a bare
        // window is a handful of colours; set prose is hundreds).
        await waitFor(
          async () => {
            await d.executeAsync(PAINTED);
            const shot = await d.screenshot('writer-book-open');
            const { stdout } = await run('identify', ['-format', '%k', shot]);
            return Number(stdout) > 100;
          },
          { what: 'the book to be painted' },
        );

        // The window's own close button: the page saves, then lets the window go.
        await onPage(d, 'document.querySelector(".wb-close").click()');
        await waitFor(async () => (await d.writerWindows()) === 0, { what: 'the window to close' });
      } finally {
        await d.stop();
      }

      const { stdout } = await run('sqlite3', [path, 'SELECT text FROM paragraphs']);
      assert.ok(stdout.includes(WORDS), `the book file holds: ${stdout}`);

      d = await startDesktop({ program: programs.quirel, args: [path] });
      try {
        await d.pageReady();
        await waitFor(
          () => onPage(d, 'return (document.querySelector("#page .writing")?.innerText ?? "").includes(arguments[0])', WORDS),
          { what: 'the words on the page again' },
        );
      } finally {
        await d.stop();
      }
    } finally {
      rmSync(books, { recursive: true, force: true });
    }
  },
);
