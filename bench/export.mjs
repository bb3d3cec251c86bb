// Exporting the large generated book: the PDF, Word and ebook writers (median
// of a few runs each), and pandoc turning the same text, written as Markdown,
// into an ebook and a Word file, for comparison.
//
//   node --expose-gc bench/export.mjs [--book PATH] [--runs 3] [--no-pandoc] [--words 62500,250000,1000000]
//
// The book is made at PATH (default: the temporary folder) when missing, by
// the generator behind `book_open_bench --book=PATH`, and read through
// `quirel-headless` `book_open`, as the window would read it. With `--words`,
// the writers run on books of about those sizes instead, cut from the book's
// first chapters or made of its chapters over again, and each size's time is
// set beside the one before it: output that grows with the book costs time in
// proportion.

import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPdf } from '../core/export/pdf.js';
import { WRITERS } from '../core/export/deliver.js';
import { countWords } from '../core/export/manuscript.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const argOf = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const RUNS = Number(argOf('runs', 3));
const BOOK = resolve(argOf('book', join(tmpdir(), 'quirel-large.quirel')));
const PANDOC = !process.argv.includes('--no-pandoc');
const SIZES = argOf('words', null)?.split(',').map(Number);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function makeBook() {
  if (existsSync(BOOK)) return;
  execFileSync('cmake', ['--build', join(root, 'build'), '--target', 'book_open_bench'], { stdio: 'inherit' });
  execFileSync(join(root, 'build', 'book_open_bench'), [`--book=${BOOK}`, '--benchmark_filter=^$'], { stdio: 'inherit' });
}

function readBook() {
  const home = mkdtempSync(join(tmpdir(), 'quirel-bench-export-'));
  try {
    const env = { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_RUNTIME_DIR: home };
    const run = spawnSync(join(root, 'build', 'quirel-headless'), [], {
      input: JSON.stringify({ id: 1, command: 'book_open', args: { path: BOOK } }) + '\n',
      env,
      maxBuffer: 1 << 30,
      encoding: 'utf8',
    });
    const line = run.stdout.split('\n').find((l) => l.startsWith('{"id":1'));
    const answer = JSON.parse(line);
    if (!answer.ok) throw new Error(`book_open: ${answer.error}`);
    return answer.ok.book;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

async function timed(fn) {
  const times = [];
  let out;
  for (let i = 0; i < RUNS; i++) {
    // Each run starts on a collected heap, not paying for the one before.
    globalThis.gc?.();
    const t0 = performance.now();
    out = await fn();
    times.push((performance.now() - t0) / 1000);
  }
  return { seconds: median(times), out };
}

// The same text as pandoc reads it: chapter headings, scene breaks, emphasis.
function markdownOf(book) {
  const lines = [`% ${book.title}`, ''];
  for (const ch of book.chapters) {
    lines.push(`# ${ch.title || 'Chapter'}`, '');
    ch.scenes.forEach((sc, i) => {
      if (i > 0) lines.push('* * *', '');
      for (const p of sc.paragraphs) {
        let text = p.text;
        for (const m of [...(p.marks ?? [])].sort((a, b) => b.from - a.from)) {
          const mark = m.type === 'strong' ? '**' : '*';
          text = text.slice(0, m.from) + mark + text.slice(m.from, m.to) + mark + text.slice(m.to);
        }
        lines.push(text, '');
      }
    });
  }
  return lines.join('\n');
}

// A book of about `words` words: the first chapters of `book`, or its
// chapters over again under new ids.
function sizedBook(book, words) {
  const chapters = [];
  for (let round = 0, n = 0; n < words; round++) {
    for (const ch of book.chapters) {
      if (n >= words) break;
      chapters.push(round === 0 ? ch : { ...ch, id: `${ch.id}-${round}` });
      n += countWords({ chapters: [ch] }, {});
    }
  }
  return { ...book, chapters };
}

async function writeAll(book) {
  const pdf = await timed(() => buildPdf(book, {}, { byline: 'A. Writer' }));
  const pages = Buffer.from(pdf.out).toString('latin1').match(/\/Type \/Page /g).length;
  const seconds = { pdf: pdf.seconds };
  const said = { pdf: `${pages} pages  ${(pdf.out.length / 1e6).toFixed(1)} MB` };
  for (const format of ['docx', 'epub']) {
    const made = await timed(() => WRITERS[format](book, {}, { byline: 'A. Writer' }));
    seconds[format] = made.seconds;
    said[format] = `${(made.out.bytes.length / 1e6).toFixed(1)} MB`;
  }
  return { seconds, said };
}

makeBook();
const book = readBook();
if (SIZES) {
  let before = null;
  for (const words of SIZES) {
    const sized = sizedBook(book, words);
    const counted = countWords(sized, {});
    const { seconds, said } = await writeAll(sized);
    console.log(`book: ${sized.chapters.length} chapters, ${counted.toLocaleString('en')} words`);
    for (const format of ['pdf', 'docx', 'epub']) {
      const ratio = before ? `  ×${(seconds[format] / before.seconds[format]).toFixed(2)} for ×${(counted / before.counted).toFixed(2)} the words` : '';
      console.log(`  ${format.toUpperCase().padEnd(5)} ${seconds[format].toFixed(3)} s  ${said[format]}${ratio}`);
    }
    before = { seconds, counted };
  }
  process.exit(0);
}
console.log(`book: ${book.chapters.length} chapters, ${countWords(book, {}).toLocaleString('en')} words`);

const { seconds: ours, said } = await writeAll(book);
for (const format of ['pdf', 'docx', 'epub']) console.log(`${format.toUpperCase().padEnd(5)} ${ours[format].toFixed(3)} s  ${said[format]}`);

if (PANDOC) {
  const dir = mkdtempSync(join(tmpdir(), 'quirel-bench-pandoc-'));
  try {
    const md = join(dir, 'book.md');
    writeFileSync(md, markdownOf(book));
    for (const format of ['epub', 'docx']) {
      const theirs = await timed(() => execFileSync('pandoc', [md, '-o', join(dir, `book.${format}`)]));
      const ratio = theirs.seconds / ours[format];
      console.log(`pandoc ${format}: ${theirs.seconds.toFixed(3)} s; pandoc / ours = ${ratio.toFixed(1)}`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
