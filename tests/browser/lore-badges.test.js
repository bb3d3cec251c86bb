import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './support/browser.js';
import { servePage } from './support/page-server.js';

const ENTRY = new URL('./fixtures/lore-badges-page.js', import.meta.url);
const ART = fileURLToPath(new URL('../../shell/lore/art/', import.meta.url));

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test('badges: a split face, one moon twice with its own masks, medallions that load, names as text', async (t) => {
  const server = await servePage({ entry: ENTRY, body: '<ul id="shelf" style="list-style:none;font:14px sans-serif"></ul>' });
  cpSync(ART, join(server.dir, 'lore', 'art'), { recursive: true });
  const page = await browser.newPage();
  t.after(async () => {
    await page.close();
    await server.close();
  });
  await page.goto(server.url);
  await page.waitForFunction(() => globalThis.ready === true);
  // Every picture on the page has arrived and decoded.
  await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0));

  const seen = await page.evaluate(() => {
    const li = (label) => [...document.querySelectorAll('#shelf li')].find((l) => l.lastChild.textContent === label);
    const ilsa = li('Ilsa <b>bold</b>').firstChild;
    const halves = [...ilsa.querySelectorAll('.ll-art')].map((h) => [h.className, getComputedStyle(h).getPropertyValue('--art').trim()]);
    const masks = [...document.querySelectorAll('.is-moon mask')].map((m) => m.id);
    return {
      split: ilsa.className,
      halves,
      tile: getComputedStyle(ilsa).getPropertyValue('--c').trim(),
      masks,
      bold: document.querySelectorAll('#shelf b').length,
      world: li('Ember').firstChild.querySelector('svg clipPath') !== null,
      town: getComputedStyle(li('Dunmere').querySelector('.ll-art')).getPropertyValue('--art'),
      codex: li('The Quiet Crown').querySelector('img')?.getAttribute('src'),
      magic: li('Frost').querySelector('.ll-art.is-image img')?.getAttribute('src'),
      era: getComputedStyle(li('Dawn').firstChild).backgroundColor,
    };
  });
  assert.equal(seen.split, 'll-ico is-plate is-split');
  assert.deepEqual(seen.halves, [
    ['ll-art is-left', `url("${server.url}lore/art/races/female/race-elf.svg")`],
    ['ll-art is-right', `url("${server.url}lore/art/races/race-giant.svg")`],
  ]);
  assert.equal(seen.tile, '#c05858');
  assert.equal(seen.masks.length, 2);
  assert.notEqual(seen.masks[0], seen.masks[1]);
  assert.equal(seen.bold, 0);
  assert.equal(seen.world, true);
  assert.match(seen.town, /locations\/location-village\.svg/);
  assert.equal(seen.codex, 'lore/art/lore-codex.webp');
  assert.equal(seen.magic, 'lore/art/magic/magic-ice.svg');
  assert.equal(seen.era, 'rgb(75, 121, 184)');
  // Kept with the test artifacts, to be looked at.
  const shot = await page.locator('#shelf').screenshot();
  const artifacts = fileURLToPath(new URL('../../build/test-artifacts/', import.meta.url));
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, 'lore-badges.png'), shot);
});

test('every drawing a badge can wear is found, with the style sheet in its own folder', { timeout: 60000 }, async (t) => {
  const server = await servePage({
    entry: new URL('./fixtures/lore-drawings-page.js', import.meta.url),
    head: '<link rel="stylesheet" href="lore/lore-icons.css">',
    body: '<div id="shelf" style="display:flex;flex-wrap:wrap;font-size:8px"></div>',
  });
  cpSync(ART, join(server.dir, 'lore', 'art'), { recursive: true });
  cpSync(fileURLToPath(new URL('../../shell/lore/lore-icons.css', import.meta.url)), join(server.dir, 'lore', 'lore-icons.css'));
  const page = await browser.newPage();
  t.after(async () => {
    await page.close();
    await server.close();
  });
  const answered = new Map();
  page.on('response', (r) => answered.set(new URL(r.url()).pathname, r.status()));
  await page.goto(server.url);
  await page.waitForFunction(() => globalThis.ready === true);

  // What each badge asks for, as the page resolves it.
  const wanted = await page.evaluate(() =>
    [...document.querySelectorAll('.ll-art')].map((el) => {
      const img = el.querySelector('img');
      if (img) return new URL(img.src).pathname;
      const art = getComputedStyle(el).getPropertyValue('--art').trim();
      return new URL(art.slice(5, -2), document.baseURI).pathname;
    }),
  );
  assert.ok(wanted.length > 200, `only ${wanted.length} drawings`);
  const files = [...new Set(wanted)];
  // Mask drawings are fetched when drawn; every one must arrive, none missing.
  await waitUntil(() => files.every((f) => answered.has(f)) || [...answered.values()].some((s) => s >= 400));
  const missing = [...answered].filter(([, status]) => status >= 400).map(([path]) => path);
  assert.deepEqual(missing, []);
  for (const f of files) assert.equal(answered.get(f), 200, f);
});

async function waitUntil(done) {
  while (!done()) await new Promise((r) => setTimeout(r, 20));
}
