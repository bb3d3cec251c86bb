// Exporting in the real window: build/quirel on a desktop of its own, a large
// book opened through the chooser, the studio opened from the title bar, and
// each format saved through the (answered) save dialog. Per format: the time
// from pressing Save to the "Saved to" note, and, for PDF, the studio's page
// count beside the saved file's. Two books: about 250,000 words in 60
// chapters, and the same words in 2,000 chapters. Under Node the same books
// go through `bench/export.mjs --book PATH`, which also times pandoc.
//
//   node bench/window-export.mjs [--runs 3] [--keep DIR] [--only Large|Chapters] [--formats epub,docx]

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { programs, startDesktop, waitFor } from '../tests/window/support/desktop.js';
import { makeBook } from './book-maker.mjs';

const argOf = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const RUNS = Number(argOf('runs', 3));
const KEEP = argOf('keep', null);
const ONLY = argOf('only', null);
const FORMATS = [
  ['pdf', 'PDF'],
  ['docx', 'Word'],
  ['epub', 'Ebook'],
].filter(([f]) => !argOf('formats', null) || argOf('formats').split(',').includes(f));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const BOOKS = [
  { name: 'Large', chapters: 60, scenes: 400 },
  { name: 'Chapters', chapters: 2000, scenes: 2000 },
];

// Resolves with the milliseconds from the press of Save to the saved note.
const SAVE = `
  const done = arguments[arguments.length - 1];
  const note = document.querySelector('.ex-note');
  const t0 = performance.now();
  const seen = new MutationObserver(() => {
    const text = note.textContent;
    if (text.startsWith('Saved to') || text.startsWith('Not saved')) {
      seen.disconnect();
      done({ ms: performance.now() - t0, text });
    }
  });
  seen.observe(note, { childList: true, subtree: true, characterData: true });
  document.querySelector('.ex-save').click();`;

const dir = KEEP ?? mkdtempSync(join(tmpdir(), 'quirel-window-export-'));
mkdirSync(dir, { recursive: true });
try {
  for (const wanted of BOOKS.filter((b) => !ONLY || b.name === ONLY)) {
    const path = join(dir, `${wanted.name}.quirel`);
    if (!existsSync(path)) {
      console.log(`making ${wanted.name} (${wanted.chapters} chapters)…`);
      await makeBook(programs.headless, path, { title: wanted.name, chapters: wanted.chapters, scenes: wanted.scenes, entries: 10000 });
    }
    const outs = [];
    for (let r = 0; r < RUNS; r++) for (const [f] of FORMATS) outs.push(join(dir, `${wanted.name}-${r}.${f}`));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [path, ...outs] });
    try {
      await d.setSize(1400, 900);
      await d.choose('open');
      await waitFor(() => d.execute('return !!document.querySelector("#page .writing")'), { what: 'the book', timeout: 120000 });
      await waitFor(() => d.execute('return !document.querySelector(".tb-export").disabled'), { what: 'Export ready' });
      const opened = Date.now();
      await d.execute('document.querySelector(".tb-export").click()');
      await waitFor(() => d.execute('return !!document.querySelector(".export .ex-page")'), { what: 'the studio' });
      const shown = Date.now();
      await waitFor(() => d.execute("return !/counting/.test(document.querySelector('.ex-facts').textContent)"), {
        what: 'the page count', timeout: 300000,
      });
      // Polled every 50 ms through the driver, so good to about a tenth of a second.
      console.log(`${wanted.name}: studio shown in ${((shown - opened) / 1000).toFixed(1)} s, pages counted in ${((Date.now() - opened) / 1000).toFixed(1)} s`);
      const times = Object.fromEntries(FORMATS.map(([f]) => [f, []]));
      let counted = null;
      for (let r = 0; r < RUNS; r++) {
        for (const [f, label] of FORMATS) {
          await d.execute(`[...document.querySelectorAll('.ex-segment')].find((b) => b.textContent === ${JSON.stringify(label)}).click()`);
          // Settled first, so the save is timed on its own.
          await waitFor(() => d.execute("return !/counting/.test(document.querySelector('.ex-facts').textContent)"), {
            what: 'the page count', timeout: 300000,
          });
          if (f === 'pdf') counted = Number(/about ([\d,]+)/.exec(await d.execute("return document.querySelector('.ex-facts').textContent"))[1].replace(/,/g, ''));
          const { ms, text } = await d.executeAsync(SAVE);
          if (!text.startsWith('Saved to')) throw new Error(text);
          times[f].push(ms / 1000);
        }
      }
      const pdf = join(dir, `${wanted.name}-0.pdf`);
      if (counted !== null) {
        const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
        console.log(`${wanted.name}: ${wanted.chapters} chapters; studio says about ${counted} pages, the PDF has ${pages}`);
      }
      for (const [f] of FORMATS) console.log(`  window ${f.toUpperCase().padEnd(4)} ${median(times[f]).toFixed(3)} s (median of ${RUNS})`);
    } finally {
      await d.stop();
    }
  }
} finally {
  if (!KEEP) rmSync(dir, { recursive: true, force: true });
}
