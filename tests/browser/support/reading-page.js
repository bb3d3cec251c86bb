// The reading screen's fixture page in a fresh browser page: served on its
// own, ready, with nothing remembered, and closed with the test.

import { servePage } from './page-server.js';

const WAIT = { timeout: 15_000 };

/**
 * `width`: the desk's width (the height is 800). `reduced`: reduced motion
 * asked for. `noIdle`: a browser without requestIdleCallback.
 */
export async function openReadingPage(browser, t, { width = 1300, reduced = false, noIdle = false } = {}) {
  const server = await servePage({ entry: new URL('../fixtures/reading-page.js', import.meta.url), title: 'Reading' });
  const page = await browser.newPage();
  await page.setViewportSize({ width, height: 800 });
  if (reduced) await page.emulateMedia({ reducedMotion: 'reduce' });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  if (noIdle) await page.addInitScript(() => delete window.requestIdleCallback);
  t.after(async () => {
    await page.close();
    await server.close();
  });
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="yes"]', WAIT);
  await page.evaluate(() => localStorage.clear());
  return { page, errors };
}
