// The Lore panel's scene index built in the page over a 250,000-word book
// with a 2,000-entry world: the time until the caret's scene lists its
// entries and the longest slice (each slice must stay within 8 ms plus one
// paragraph's usual cost, its 99th percentile, the last slice included),
// with idle callbacks and without them (16 ms timers), how the slices' times
// are spread, the slices that draw the scene's list, and the panel's first
// drawing, before the index. The baseline in the same run is one synchronous
// `namedIn` pass over every paragraph.
//
// Then, for worlds of 2,000 and 5,000 entries over a 20,000-word book
// (the index build is measured above), the longest task the page
// runs while connecting and
// while reading the world again after the world program saved, until the
// panel is quiet (see the page for how tasks are timed); an idle page
// probed as long (up to 3 s) gives the machine's own noise.
// The aim is no task over 16 ms plus one paragraph.
//
//   node bench/lore-index.mjs [--words 250000] [--entries 2000] [--worlds 2000,5000] [--world-words 20000] [--worlds-only]

import { launchBrowser } from '../tests/browser/support/browser.js';
import { servePage } from '../tests/browser/support/page-server.js';
import { numberArg as arg } from './args.mjs';

const WORDS = arg('words', 250_000);
const ENTRIES = arg('entries', 2000);
const WORLD_WORDS = arg('world-words', 20_000);
const WORLDS = (process.argv.includes('--worlds') ? process.argv[process.argv.indexOf('--worlds') + 1] : '2000,5000').split(',').map(Number);
const ms = (x) => `${x.toFixed(1)} ms`;

// How long the slices took: percentiles and a count per band of time.
function distribution(all, ceiling) {
  const sorted = [...all].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  const bands = [2, 4, 8, ceiling];
  const counts = bands.map((b, i) => sorted.filter((x) => x <= b && (i === 0 || x > bands[i - 1])).length);
  const over = sorted.filter((x) => x > ceiling).length;
  return (
    `p50 ${ms(at(0.5))}, p90 ${ms(at(0.9))}, p99 ${ms(at(0.99))}, max ${ms(sorted.at(-1) ?? 0)}; ` +
    `≤2 ms ${counts[0]}, 2–4 ms ${counts[1]}, 4–8 ms ${counts[2]}, 8–${ms(ceiling)} ${counts[3]}, over ${over}`
  );
}

const browser = await launchBrowser();
const server = await servePage({ entry: new URL('./lore-index-page.js', import.meta.url), body: '' });
try {
  for (const mode of process.argv.includes('--worlds-only') ? [] : ['idle', 'noidle']) {
    const page = await browser.newPage();
    await page.goto(`${server.url}?words=${WORDS}&entries=${ENTRIES}${mode === 'noidle' ? '&noidle' : ''}`);
    await page.waitForFunction(() => globalThis.ready === true || globalThis.failed, null, { timeout: 600_000 });
    const failed = await page.evaluate(() => globalThis.failed ?? null);
    if (failed) throw new Error(failed);
    const r = await page.evaluate(() => globalThis.result);
    if (mode === 'idle') {
      console.log(`${r.words.toLocaleString('en-US')} words in ${r.paragraphs} paragraphs, ${r.entries} entries`);
      console.log(`baseline: one namedIn pass over every paragraph   ${ms(r.baseline)} (${r.hits} names; a paragraph's p99 ${ms(r.usualParagraph)}, longest ${ms(r.longestParagraph)})`);
    }
    const ceiling = 8 + r.usualParagraph;
    const within = r.longest <= ceiling && r.drawing <= ceiling && r.longestDrawing <= ceiling;
    console.log(
      `index build, ${mode === 'idle' ? 'idle callbacks' : '16 ms timers  '}  total ${ms(r.total)} (×${(r.total / r.baseline).toFixed(1)} of baseline) in ${r.slices} slices;` +
        ` p95 ${ms(r.p95)}, longest ${ms(r.longest)}; the last slice, which draws, ${ms(r.drawing)}` +
        ` (${within ? 'all within' : 'OVER'} 8 ms + a paragraph's p99 = ${ms(ceiling)})`,
    );
    console.log(`  the scene's ${r.rows} rows drawn in ${r.drawSlices} slices, the longest ${ms(r.longestDrawing)}; the first drawing, before the index, ${ms(r.firstDrawing)}`);
    console.log(`  slices, the last included: ${distribution(r.all, ceiling)}`);
    const over = r.all.map((x, i) => `#${i + 1} ${ms(x)}`).filter((_, i) => r.all[i] > ceiling);
    console.log(`  over the budget: ${over.length ? over.join(', ') : 'none'}`);
    await page.close();
  }
  for (const entries of WORLDS) {
    const page = await browser.newPage();
    await page.goto(`${server.url}?words=${WORLD_WORDS}&entries=${entries}&phases`, { timeout: 600_000 });
    await page.waitForFunction(() => globalThis.ready === true, null, { timeout: 600_000 });
    const connect = await page.evaluate(() => globalThis.connect());
    const reread = await page.evaluate(() => globalThis.reread());
    const idle = await page.evaluate((t) => globalThis.idleFor(t), Math.min(3000, Math.max(connect.took, reread.took)));
    const line = (what, r) => `${what} ${ms(r.took)}, longest task ${ms(r.longest)} (the answer's JSON ${ms(r.parse)})`;
    console.log(`${entries.toLocaleString('en-US')}-entry world: ${line('connect', connect)}; ${line('re-read', reread)}; an idle page as long: ${ms(idle)}`);
    await page.close();
  }
} finally {
  await server.close();
  await browser.close();
}
