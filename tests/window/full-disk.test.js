// Closing the real window while the book's disk is full: the window's ✕ is
// refused with a warning for as long as words would be lost, the save's
// retry putting its own line back does not let the next close through
// unannounced, and a close made at once after the warning does close. The
// disk is filled by the test program's own file layer, which refuses every
// write as a full disk does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { TYPE_AT_END, programs, startDesktop, waitFor } from './support/desktop.js';
import { sql } from './support/book-sql.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);
const line = (d) => onPage(d, 'return document.querySelector(".tb-title").textContent');

const TRYING = 'Not saved — database or disk is full. Trying again…';
const WARNING = 'Not saved — database or disk is full. Close again to close anyway.';
// A retry comes 5 s after a failed save; a busy machine may be slower.
const RETRY = { timeout: 60000 };

async function paragraphs(path) {
  const stdout = await sql(path, 'SELECT text FROM paragraphs');
  return stdout;
}

async function typeAtEnd(d, words) {
  await waitFor(() => onPage(d, TYPE_AT_END, null, words), { what: 'the words to go in' });
}

async function fill(d, full) {
  const answer = await d.request('/ipc/test_disk_full', { body: { full } });
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
}

// The window's own ✕, pressed with the real pointer.
async function pressClose(d) {
  const [x, y] = await onPage(d, `const r = document.querySelector('.wb-close').getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];`);
  await d.x.click(x, y);
}

// Waits until the close has been decided: the window gone, or the warning up.
async function closeDecided(d) {
  return waitFor(async () => ((await d.writerWindows()) === 0 ? 'gone' : (await line(d)) === WARNING && 'warned'), {
    what: 'the close to be decided',
  });
}

test(
  'on a full disk every close that would lose words warns first, also after the retry; closing at once after the warning closes',
  { timeout: 300000, skip: !existsSync(programs.withTestCommands) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-full-'));
    const path = join(books, 'Harbour.quirel');
    const d = await startDesktop({ program: programs.withTestCommands, dialogAnswers: [path] });
    try {
      await d.newBook();
      await typeAtEnd(d, 'Saved words.');
      await waitFor(async () => (await paragraphs(path)).includes('Saved words.'), { what: 'the first words in the file' });

      await fill(d, true);
      await typeAtEnd(d, ' Held words.');
      await waitFor(async () => (await line(d)) === TRYING, { ...RETRY, what: 'the failed save said' });

      await pressClose(d);
      assert.equal(await closeDecided(d), 'warned');

      // The writer stays; the retry fails again and says so in its own words.
      await waitFor(async () => (await line(d)) === TRYING, { ...RETRY, what: 'the retry said' });
      await pressClose(d);
      assert.equal(await closeDecided(d), 'warned', 'a close after the retry warns again');
      assert.equal(await d.writerWindows(), 1);
      assert.ok(
        await onPage(d, 'return document.querySelector("#page .writing").innerText.includes("Saved words. Held words.")'),
        'the words still on the page',
      );
      const fits = await onPage(d, 'const l = document.querySelector(".tb-title"); return l.scrollWidth <= l.clientWidth;');
      await d.shotOnceDrawn('full-disk-close-warning');
      assert.ok(fits, 'the warning fits the title bar');

      // The room comes back: the retry writes what the refused closes kept.
      await fill(d, false);
      await waitFor(async () => (await line(d)) === 'Harbour', { ...RETRY, what: 'the words saved' });
      assert.match(await paragraphs(path), /Saved words\. Held words\./);

      // Full again: closing at once after the warning is the writer's answer.
      await fill(d, true);
      await typeAtEnd(d, ' Given up.');
      await pressClose(d);
      assert.equal(await closeDecided(d), 'warned');
      await pressClose(d);
      await waitFor(async () => (await d.writerWindows()) === 0, { what: 'the window to close' });
    } finally {
      await d.stop();
    }
    try {
      // What reached the file before the disk filled is whole and readable.
      const stdout = await sql(path, 'PRAGMA integrity_check');
      assert.equal(stdout.trim(), 'ok');
      const texts = await paragraphs(path);
      assert.match(texts, /Saved words\. Held words\./);
      assert.doesNotMatch(texts, /Given up/);
    } finally {
      rmSync(books, { recursive: true, force: true });
    }
  },
);
