// The writer window's own keys in the real program: Ctrl+S marks a draft that
// reaches the book file, and F11 takes the window to full screen and back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';

const run = promisify(execFile);
const onPage = (d, script, ...args) => d.execute(script, ...args);

test(
  'Ctrl+S marks a draft that reaches the book file; F11 is full screen on and off',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-keys-'));
    const path = join(books, 'Quay.quirel');
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [path] });
    try {
      await d.startWindowManager();
      await d.newBook();
      await d.typeInto('#page .writing', `Gulls over the quay.${KEYS.enter}`);

      // The first Ctrl+S asks; the draft is named in its sheet.
      await d.press(KEYS.control, 's');
      await waitFor(() => onPage(d, 'return !!document.getElementById("save-means")'), { what: 'the question' });
      await d.shotOnceDrawn('keys-ctrl-s-asks');
      await onPage(d, 'document.querySelector("#save-means [data-means=draft]").click()');
      await waitFor(() => onPage(d, 'return !!document.getElementById("name-a-draft")'), { what: 'the name sheet' });
      await d.press(KEYS.enter);
      await waitFor(() => onPage(d, 'return document.querySelector(".tb-title").textContent === "Draft “First draft” marked"'), {
        what: 'the draft said',
      });
      const drafts = async () => {
        const { stdout } = await run('sqlite3', [path, "SELECT json_extract(entry, '$.name') FROM log WHERE kind = 'draft.made'"]);
        return stdout.trim();
      };
      await waitFor(async () => (await drafts()) === 'First draft', { what: 'the draft in the book file' });

      // F11: full screen and back; the width tells.
      const width = await onPage(d, 'return innerWidth');
      await d.press(KEYS.f11);
      await waitFor(() => onPage(d, 'return document.documentElement.classList.contains("is-focus")'), { what: 'focus mode' });
      await waitFor(async () => (await onPage(d, 'return innerWidth')) > width, { what: 'full screen' });
      // Kept once the slide has played and the view has drawn twice since.
      await d.executeAsync(`const done = arguments[0];
        setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), 300);`);
      await d.shotOnceDrawn('keys-focus-full-screen');
      await d.press(KEYS.f11);
      await waitFor(async () => (await onPage(d, 'return innerWidth')) === width, { what: 'full screen to end' });
      assert.equal(await onPage(d, 'return document.documentElement.classList.contains("is-focus")'), false);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
