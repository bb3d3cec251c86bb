// A page served from one entry module, in one browser for the test file: a
// fresh page per test, which fails its test on any error the page throws.
//
//   const fixture = fixturePage({ entry, head, body });   // at the top level
//   const page = await fixture.open(t, { query: '?long=400', viewport });

import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './browser.js';
import { servePage } from './page-server.js';

export function fixturePage({ entry, head, body }) {
  let browser;
  let server;
  before(async () => {
    browser = await launchBrowser();
    server = await servePage({ entry, head, body });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    /** A fresh page, once its module says it is ready. */
    async open(t, { query = '', viewport = null } = {}) {
      const page = await browser.newPage();
      if (viewport) await page.setViewportSize(viewport);
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      t.after(async () => {
        await page.close();
        assert.deepEqual(errors, []);
      });
      await page.goto(`${server.url}${query}`);
      await page.waitForFunction(() => globalThis.ready === true || globalThis.failed);
      assert.equal(await page.evaluate(() => globalThis.failed ?? null), null);
      return page;
    },
  };
}
