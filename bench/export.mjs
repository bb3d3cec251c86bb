// Exporting the large generated book: the PDF, Word and ebook writers (median
// of a few runs each), and pandoc turning the same text, written as Markdown,
// into an ebook and a Word file, for comparison.
//
//   node bench/export.mjs [--book PATH] [--runs 3] [--no-pandoc]
//
// The book is made at PATH (default: the temporary folder) when missing, by
// the generator behind `book_open_bench --book=PATH`, and read through
// `quirel-headless` `book_open`, as the window would read it.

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

makeBook();
const book = readBook();
console.log(`book: ${book.chapters.length} chapters, ${countWords(book, {}).toLocaleString('en')} words`);

const pdf = await timed(() => buildPdf(book, {}, { byline: 'A. Writer' }));
const pages = Buffer.from(pdf.out).toString('latin1').match(/\/Type \/Page /g).length;
console.log(`PDF   ${pdf.seconds.toFixed(3)} s  ${pages} pages  ${(pdf.out.length / 1e6).toFixed(1)} MB`);

const ours = {};
for (const format of ['docx', 'epub']) {
  const made = await timed(() => WRITERS[format](book, {}, { byline: 'A. Writer' }));
  ours[format] = made.seconds;
  console.log(`${format.toUpperCase().padEnd(5)} ${made.seconds.toFixed(3)} s  ${(made.out.bytes.length / 1e6).toFixed(1)} MB`);
}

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
