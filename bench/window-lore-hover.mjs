// The pointer on the Lore panel's rows in the real window: build/quirel on a
// desktop of its own, a 250,000-word book whose prose names a 44-entry world
// (or a book of --words words), the Lore tab shown, the caret in the middle
// of the open chapter. The pointer goes onto each of six rows whose entries
// are named on the screen, in turn, off the panel between. A probe of posted
// messages times the longest page task meanwhile; the floor is the same probe
// on the still page for as long, before and after. For each row the page notes when the
// pointer's event came (its time stamp), when the task handling it ended,
// and the first animation frame with the entry's words lit.
// The aim: the longest task within 1.5 times the floor, and the words lit in
// the first frame after the event is handled.
//
//   node bench/window-lore-hover.mjs [--words 250000] [--entries 44] [--rows 6] [--program build/quirel] [--gaps]

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { PAINTED, programs, waitFor } from '../tests/window/support/desktop.js';
import { openInWindow, showLore } from './window-book.mjs';
import { connectWorld, makeBook, makeMadeUpWorld } from './book-maker.mjs';
import { madeUpWorld } from './made-up-names.js';
import { arg as textArg, numberArg as arg } from './args.mjs';
import { PROBE, STOP } from './task-probe.mjs';
import { MIDDLE_CARET } from './window-caret.mjs';

const WORDS = arg('words', 250_000);
const ENTRIES = arg('entries', 44);
const ROWS = arg('rows', 6);
const PROGRAM = resolve(textArg('program', programs.quirel));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The rows whose names stand underlined on the screen, as [x, y, name]
// (the middle of the row), and a watch over each pointer arrival.
const ROWS_ON_SCREEN = `
  const shown = (x) => { const r = x.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight && r.width > 0; };
  const words = new Set([...document.querySelectorAll('#page .lore-linked')].filter(shown).map((x) => x.textContent));
  return [...document.querySelectorAll('.lore-panel .lore-item')]
    .filter((row) => shown(row) && words.has(row.querySelector('.lore-name')?.textContent))
    .map((row) => { const r = row.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2, row.querySelector('.lore-name').textContent]; });`;

const WATCH = `
  const B = (globalThis.__hover = []);
  // Lit: the boxes drawn over the entry's words are on the page.
  const solid = (name) => {
    const layer = document.querySelector('#page .lore-lit-layer');
    const id = layer?.childElementCount ? layer.dataset.entry : null;
    return !!id && [...document.querySelectorAll('#page .lore-linked')].some((x) => x.textContent === name && x.dataset.entry === id);
  };
  document.addEventListener('pointerover', (e) => {
    const row = e.target.closest?.('.lore-item');
    const name = row?.querySelector('.lore-name')?.textContent;
    if (!name || B.some((h) => h.row === row && !h.left)) return;
    const h = { row, name, came: e.timeStamp, handled: null, lit: null, frames: 0 };
    B.push(h);
    const frame = () => {
      if (h.handled !== null) h.frames += 1;
      if (solid(name)) h.lit = performance.now();
      else if (h.frames < 600) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }, true);
  // After the panel's own listener on the row: the pointer's event handled.
  for (const row of document.querySelectorAll('.lore-panel .lore-item')) {
    row.addEventListener('pointerenter', () => {
      const h = B.findLast((x) => x.row === row);
      if (h && h.handled === null) h.handled = performance.now();
    });
  }
  document.addEventListener('pointerout', (e) => { for (const h of B) if (h.row === e.target.closest?.('.lore-item') && !e.relatedTarget?.closest?.('.lore-item')) h.left = true; }, true);
  return true;`;

const dir = mkdtempSync(join(tmpdir(), 'quirel-lore-hover-'));
try {
  const book = join(dir, 'Tides.quirel');
  const world = join(dir, 'Erde.sagery');
  const { prose } = madeUpWorld(ENTRIES);
  const big = WORDS >= 100_000;
  console.log(`making a ${WORDS.toLocaleString('en-US')}-word book…`);
  await makeBook(programs.headless, book, {
    title: 'Tides', chapters: big ? 60 : 2, scenes: big ? 300 : 10, paragraphs: Math.round(WORDS / 100), words: WORDS, entries: big ? 5000 : 500, prose,
  });
  makeMadeUpWorld(world, ENTRIES);
  connectWorld(book, world);
  const d = await openInWindow(PROGRAM, book, { timeout: 120000 });
  try {
    await showLore(d, { timeout: 120000 });
    await waitFor(() => d.execute('return document.querySelectorAll("#page .writing .lore-linked").length > 0'), { what: 'the world-name underlines', timeout: 300000 });
    if (!(await d.execute(MIDDLE_CARET))) throw new Error('the writing surface did not take the focus');
    // The scene's list, once the index over the whole book is built.
    let rows = [];
    await waitFor(async () => {
      rows = await d.execute(ROWS_ON_SCREEN);
      return rows.length >= Math.min(ROWS, 2) && !(await d.execute('return document.querySelector(".lore-panel").innerText.includes("Loading")'));
    }, { what: 'rows whose names are on the screen', timeout: 300000 });
    await sleep(3000);
    rows = (await d.execute(ROWS_ON_SCREEN)).slice(0, ROWS);
    await d.executeAsync(PAINTED);
    const off = await d.execute('const r = document.getElementById("page").getBoundingClientRect(); return [r.left + 8, r.top + r.height / 2];');
    await d.pointTo(...off);
    await sleep(500);

    // The still page before, as long as the rows take: background work
    // (the index, the lower-case names) still under way shows here.
    const span = rows.length * 1000;
    await d.execute(PROBE);
    await sleep(span);
    const before = await d.execute(STOP);
    await d.execute(WATCH);
    await d.execute(PROBE);
    const started = Date.now();
    for (const [x, y] of rows) {
      await d.pointTo(x, y);
      await sleep(700);
      await d.pointTo(...off);
      await sleep(300);
    }
    const hovering = await d.execute(STOP);
    const t0 = await d.execute('return globalThis.__probe.t0');
    const took = Date.now() - started;
    const seen = await d.execute('return globalThis.__hover.map((h) => ({ name: h.name, came: h.came, handled: h.handled, lit: h.lit, frames: h.frames }))');
    await d.execute(PROBE);
    await sleep(took);
    const idle = await d.execute(STOP);

    console.log(`${PROGRAM}: ${WORDS.toLocaleString('en-US')} words, ${ENTRIES} entries, ${rows.length} rows:`);
    console.log(
      `  longest page task while the pointer went over the rows ${hovering.gap.toFixed(0)} ms (tasks over 50 ms ${hovering.over50}, over 100 ms ${hovering.over100}); ` +
        `the still page as long, before and after: ${before.gap.toFixed(0)} and ${idle.gap.toFixed(0)} ms (over 50 ms ${before.over50} and ${idle.over50}); ` +
        `ratio to the lower ${(hovering.gap / Math.min(before.gap, idle.gap)).toFixed(2)}×`,
    );
    if (process.argv.includes('--gaps')) {
      console.log('  gaps over 50 ms [at, ms] while hovering:', JSON.stringify(hovering.long), 'events at', JSON.stringify(seen.map((h) => Math.round(h.came - t0))));
    }
    for (const h of seen) {
      const lit = h.lit === null ? 'never lit' : `lit ${(h.lit - h.came).toFixed(0)} ms after the event came, ${(h.lit - h.handled).toFixed(0)} ms and ${h.frames} frame(s) after it was handled`;
      console.log(`  ${h.name}: handled ${(h.handled - h.came).toFixed(0)} ms after it came; ${lit}`);
    }
  } finally {
    await d.stop();
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
