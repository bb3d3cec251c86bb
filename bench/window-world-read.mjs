// Reading a big world in the real window: build/quirel on a desktop of its
// own, a 5,000-word chapter connected to a made-up world of N entries (a
// summary, a body and two facts each), the Lore tab shown. Once the first
// read is in, one row of the world file is changed as the world program's
// save would, and the panel reads the whole world again. A probe of posted
// messages times the gaps between the tasks it lets in, from the change
// until the panel has taken the world in and been quiet for 3 s: the longest
// gap is the longest task of the page. The floor, in the same run: the probe
// on the idle page for as long.
//
//   node bench/window-world-read.mjs [--entries 5000,50000] [--program build/quirel]

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { programs, waitFor } from '../tests/window/support/desktop.js';
import { openInWindow, showLore } from './window-book.mjs';
import { connectWorld, makeBook, makeMadeUpWorld } from './book-maker.mjs';
import { arg } from './args.mjs';
import { PROBE, STOP } from './task-probe.mjs';

const SIZES = String(arg('entries', '5000,50000')).split(',').map(Number);
const PROGRAM = resolve(arg('program', programs.quirel));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const panel = 'return document.querySelector(".lore-panel")?.innerText ?? ""';

console.log(`program: ${PROGRAM}`);
for (const count of SIZES) {
  const dir = mkdtempSync(join(tmpdir(), 'quirel-world-read-'));
  const book = join(dir, 'Tides.quirel');
  const world = join(dir, 'Erde.sagery');
  await makeBook(programs.headless, book, { title: 'Tides', chapters: 1, scenes: 3, paragraphs: 75, words: 5000, entries: 300 });
  makeMadeUpWorld(world, count);
  connectWorld(book, world);
  const d = await openInWindow(PROGRAM, book);
  try {
    await showLore(d);
    const readIn = async () => {
      const text = await d.execute(panel);
      return text.includes('Erde') && !text.includes('Loading') && !text.includes('could not be read');
    };
    await waitFor(readIn, { what: 'the first read', timeout: 300000 });
    await sleep(3000);

    await d.execute(PROBE);
    await d.execute(`globalThis.__marks = []; const t0 = globalThis.__probe.t0; const ask = globalThis.fetch;
      globalThis.fetch = async (...call) => { const name = String(call[0]).split('/').pop(); globalThis.__marks.push([name, Math.round(performance.now() - t0)]); const r = await ask(...call); globalThis.__marks.push([name + ' answered', Math.round(performance.now() - t0)]); return r; }; return true;`);
    const started = Date.now();
    execFileSync('sqlite3', [world], { input: "UPDATE entries SET summary = 'Changed by the world program.' WHERE id = 'e1';" });
    await waitFor(async () => (await d.execute(panel)).includes('Loading'), { what: 'the read again', timeout: 60000 });
    await waitFor(readIn, { what: 'the world taken in again', timeout: 300000 });
    await sleep(3000);
    const took = Date.now() - started;
    const reading = await d.execute(STOP);
    if (process.argv.includes('--gaps')) console.log('gaps over 50 ms [at, ms]:', JSON.stringify(reading.long), JSON.stringify(await d.execute('return globalThis.__marks ?? []')));
    await d.execute(PROBE);
    await sleep(took);
    const idle = (await d.execute(STOP)).gap;
    const mb = (statSync(world).size / 1e6).toFixed(1);
    console.log(`${count.toLocaleString('en-US')} entries (file ${mb} MB): longest page task while reading the world again ${reading.gap.toFixed(0)} ms over ${(took / 1000).toFixed(1)} s; the idle page as long: ${idle.toFixed(0)} ms`);
  } finally {
    await d.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}
