// Zipping as the pages do it: JSZip bundled from its sources over the
// deflater that keeps one state from entry to entry. The archives must be the
// very bytes plain pako gives, entry after entry, and read back whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as esbuild from 'esbuild';
import { fileURLToPath } from 'node:url';
import JSZip from 'jszip';
import pako from 'pako';
import { Deflate, Inflate } from '../../core/export/deflater.js';
import { WRITERS } from '../../core/export/deliver.js';
import { buildEpubParts } from '../../core/export/epub.js';
import { jszipFromSource } from '../../scripts/jszip-bundling.mjs';
import { bookOf } from './export-fixture.js';

const details = { byline: 'Jo Smith' };
const utf8 = (s) => new TextEncoder().encode(s);

// As JSZip feeds its deflater: chunks of 16 KB, then an empty last push.
function deflateAsJszip(data, options = { raw: true, level: 6 }) {
  const d = new Deflate(options);
  const chunks = [];
  d.onData = (chunk) => chunks.push(chunk);
  const started = { d, chunks };
  for (let at = 0; at < data.length; at += 16384) d.push(data.subarray(at, at + 16384), false);
  return started;
}
function finish({ d, chunks }) {
  d.push([], true);
  return Buffer.concat(chunks);
}

// Letters from a small alphabet: compressible, with matches at every distance.
function letters(n, seed) {
  const out = new Uint8Array(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    out[i] = 97 + ((x >>> 24) % 20);
  }
  return out;
}

test('one deflate state, reused entry after entry, gives pako its own bytes', () => {
  const S = 'the harbour light, ';
  const long = letters(200_000, 7);
  const cases = [
    ['a window-sliding entry', long],
    ['a short one after it, sharing its start', long.subarray(0, 300)],
    ['an empty entry', new Uint8Array(0)],
    ['one ending where the one before went on', utf8(`${S}1${S}2${S}1${'z'.repeat(300)}`)],
    ['', utf8(`${S}1${S}2${S}`)],
    ['text of many kinds', utf8('Ça va — “quoted” 🙂 '.repeat(4000))],
    ['one of a different level', long.subarray(5, 90_000), { raw: true, level: 9 }],
    ['back at level 6', long.subarray(1000, 70_000)],
    ['zlib-wrapped, as pako makes by default', long.subarray(0, 40_000), { level: 6 }],
  ];
  // Every chunk handed on is kept until the end: a later entry must not
  // overwrite one already given.
  const made = cases.map(([, data, options]) => finish(deflateAsJszip(data, options)));
  cases.forEach(([what, data, options = { raw: true, level: 6 }], i) => {
    const plain = options.raw ? pako.deflateRaw(data, { level: options.level }) : pako.deflate(data, options);
    assert.ok(made[i].equals(Buffer.from(plain)), what || `case ${i}`);
  });

  // Two streams at once: the second gets a state of its own, and both stay right.
  const a = deflateAsJszip(long.subarray(0, 50_000));
  const b = deflateAsJszip(long.subarray(7, 30_000));
  assert.ok(finish(b).equals(Buffer.from(pako.deflateRaw(long.subarray(7, 30_000), { level: 6 }))));
  assert.ok(finish(a).equals(Buffer.from(pako.deflateRaw(long.subarray(0, 50_000), { level: 6 }))));

  // Ended streams refuse more, and reading still works through pako's own inflater.
  assert.equal(a.d.push(utf8('more'), true), false);
  const back = new Inflate({ raw: true });
  back.push(made[5], true);
  assert.equal(new TextDecoder().decode(back.result), 'Ça va — “quoted” 🙂 '.repeat(4000));
});

test('the pages zip through the reused state and write the bytes Node writes, entry by entry', async () => {
  const built = await esbuild.build({
    entryPoints: [fileURLToPath(new URL('../../core/export/deliver.js', import.meta.url))],
    bundle: true,
    format: 'esm',
    write: false,
    metafile: true,
    logLevel: 'silent',
    plugins: [jszipFromSource],
  });
  const inputs = Object.keys(built.metafile.inputs);
  assert.ok(inputs.some((p) => p.endsWith('core/export/deflater.js')), 'JSZip deflates through the reused state');
  assert.ok(!inputs.some((p) => /jszip\/dist\/|pako\/lib\/deflate\.js/.test(p)), 'no pako Deflate of its own');
  const pages = await import(`data:text/javascript;base64,${Buffer.from(built.outputFiles[0].contents).toString('base64')}`);

  // Many chapters, one long enough to slide the window, in both formats.
  const chapter = (n) => [`Chapter ${n}`, 0, [[`Words of chapter ${n}, and the tide came in.`, 'She said nothing.']]];
  const long = ['The long one', 0, [[Array.from({ length: 4000 }, (_, i) => `line ${i} of the harbour`).join(' ')]]];
  const book = bookOf('Many Chapters', [...Array.from({ length: 150 }, (_, i) => chapter(i + 1)), long]);
  for (const format of ['epub', 'docx']) {
    const ours = await pages.WRITERS[format](book, {}, details);
    const plain = await WRITERS[format](book, {}, details);
    assert.ok(Buffer.from(ours.bytes).equals(Buffer.from(plain.bytes)), `${format}: the same bytes`);
  }

  const { bytes } = await pages.WRITERS.epub(book, {}, details);
  const archive = await JSZip.loadAsync(bytes);
  const parts = buildEpubParts(book, {}, details);
  assert.deepEqual(Object.keys(archive.files), parts.map((p) => p.path));
  for (const p of parts) {
    const read = typeof p.data === 'string' ? await archive.file(p.path).async('string') : await archive.file(p.path).async('uint8array');
    assert.deepEqual(read, p.data, p.path);
  }
});
