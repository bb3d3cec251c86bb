// How the landed window looks to a writer in the real program, each state
// kept as a screenshot: Read and Export disabled until built in, the theme
// editor's foot on one line with one scroll bar, About in the middle, a long
// recent book name whole or with its tooltip, and an 800-px window whose
// book title keeps clear of the Settings menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { programs, startDesktop, waitFor } from './support/desktop.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);
const NAME = 'The Long Unbroken Road to the Lighthouse at Harbour End, a Novel in Three Tides';

test(
  'the finish of the window, as a writer sees it',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-finish-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, `${NAME}.quirel`)] });
    try {
      await d.newBook();

      assert.deepEqual(await onPage(d, 'return [".tb-read", ".tb-export"].map((s) => document.querySelector(s).disabled)'), [false, false]);

      // The theme editor: one line of controls at its foot, one scroll bar.
      await onPage(d, `document.querySelector('.tb-menu[data-menu="settings"]').click();
        const theme = [...document.querySelectorAll('.tb-dropdown .menu-row')].find((r) => r.textContent.includes('Theme'));
        theme.click();
        [...document.querySelectorAll('.tb-dropdown .is-flyout .menu-row')].find((r) => r.textContent.includes('Make a palette')).click();`);
      await waitFor(() => onPage(d, 'return !!document.getElementById("theme-editor")'), { what: 'the theme editor' });
      const foot = await onPage(d, `const f = document.querySelector('#theme-editor .sheet-foot');
        const tops = [...f.querySelectorAll('select, button')].map((c) => Math.round(c.getBoundingClientRect().top));
        const scrollers = [...document.querySelectorAll('#theme-editor *')].filter((e) => e.scrollHeight > e.clientHeight + 1 && getComputedStyle(e).overflowY !== 'visible');
        return { lines: new Set(tops).size, scrollers: scrollers.length };`);
      await d.shotOnceDrawn('finish-theme-editor');
      assert.deepEqual(foot, { lines: 1, scrollers: 1 });
      await onPage(d, 'document.querySelector("#theme-editor .sheet-close").click()');

      // About, in the middle of the window.
      await onPage(d, `document.querySelector('.tb-menu[data-menu="settings"]').click();
        [...document.querySelectorAll('.tb-dropdown .menu-row')].find((r) => r.textContent.includes('About')).click();`);
      await waitFor(() => onPage(d, 'return !!document.getElementById("about")'), { what: 'About' });
      const off = await onPage(d, `const b = document.getElementById('about').getBoundingClientRect();
        return Math.abs(b.left + b.width / 2 - innerWidth / 2);`);
      await d.shotOnceDrawn('finish-about');
      assert.ok(off < 2, `About is ${off} px off the middle`);
      await onPage(d, 'document.querySelector("#about .sheet-close").click()');

      // Recent: the whole name, or cut with the whole name as its tooltip, inside the window.
      await onPage(d, `document.querySelector('.tb-menu[data-menu="file"]').click();`);
      await waitFor(() => onPage(d, 'return !!document.querySelector(".tb-dropdown [data-flyout]")'), { what: 'the File menu' });
      await onPage(d, `[...document.querySelectorAll('.tb-dropdown .menu-row')].find((r) => r.textContent.includes('Recent')).click();`);
      await waitFor(() => onPage(d, 'return !!document.querySelector(".tb-dropdown .is-flyout .menu-row")'), { what: 'the recent books' });
      const recent = await onPage(d, `const row = document.querySelector('.tb-dropdown .is-flyout .menu-row');
        const label = row.querySelector('.menu-label');
        return { title: row.title, whole: label.scrollWidth <= label.clientWidth, inside: row.closest('.menu').getBoundingClientRect().right <= innerWidth };`);
      await d.shotOnceDrawn('finish-recent');
      assert.equal(recent.title, NAME);
      assert.equal(recent.inside, true);
      await onPage(d, 'document.querySelector(".tb-menu[data-menu=file]").click()');

      // An 800-px window: the title stays clear of the Settings menu.
      await d.setSize(800, 600);
      await waitFor(async () => (await onPage(d, 'return innerWidth')) <= 800, { what: 'the window at 800 px' });
      const gap = await onPage(d, `const settings = document.querySelector('.tb-menu[data-menu="settings"]').getBoundingClientRect();
        const title = document.querySelector('.tb-title').getBoundingClientRect();
        return title.left - settings.right;`);
      await d.shotOnceDrawn('finish-800');
      assert.ok(gap >= 0, `the title runs ${-gap} px under Settings`);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
