// The writer window's real bundle (index.html and every module as the program
// packs them), served on 127.0.0.1 with no native side, so the page runs on
// its in-memory book. One bundle per test file; one fresh page per test.
//
//   const win = await writerWindow();      // in before()
//   const { page, errors } = await win.open(t);
//   await win.close();                      // in after()

import { pageBundle } from './bundle.js';

export const WAIT = { timeout: 15_000 };

export async function writerWindow() {
  const bundle = await pageBundle();
  const site = await bundle.serve();
  const { url } = site;
  const { browser } = bundle;

  return {
    url,
    /** A fresh page on the in-memory book, the writing ready. */
    async open(t, { width = 1280, height = 800 } = {}) {
      const page = await browser.newPage();
      await page.setViewportSize({ width, height });
      const errors = [];
      page.on('pageerror', (e) => errors.push(e));
      t.after(() => page.close());
      // The profile is shared: every page starts with nothing remembered.
      await page.goto(url);
      await page.evaluate(() => localStorage.clear());
      await page.reload();
      await page.waitForSelector('#page .writing', WAIT);
      return { page, errors };
    },
    async close() {
      await site.close();
      await bundle.close();
    },
  };
}

/** Waits for a condition in the page. */
export const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, WAIT);

/** The rows of an open title-bar menu: {label, hint, enabled}, rules as "—". */
export async function menuRows(page, selector = '.tb-dropdown') {
  return page.$$eval(`${selector} > *`, (nodes) =>
    nodes.map((n) => {
      if (n.classList.contains('menu-rule')) return '—';
      return {
        label: n.querySelector('.menu-label')?.textContent,
        hint: n.querySelector('.menu-hint')?.textContent ?? null,
        enabled: n.getAttribute('aria-disabled') !== 'true',
      };
    }),
  );
}

/** Opens a title-bar menu and presses one of its rows by label. */
export async function pressMenu(page, menu, label) {
  await page.click(`.tb-menu[data-menu="${menu}"]`);
  const row = page.locator(`.tb-dropdown[data-menu="${menu}"] .menu-row`, { hasText: label }).first();
  await row.click();
}
