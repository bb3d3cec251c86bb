// The PDF writer, checked by the real validators (qpdf, poppler) on files it writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildPdf, cannotDraw, pdfName } from '../../core/export/pdf.js';
import { WIDTHS } from '../../core/export/metrics.js';
import { outline } from '../../core/export/manuscript.js';
import { quirelProBytes } from '../../core/export/quirel-pro-font.js';
import { bookOf, testBook, scratch, tool, P } from './export-fixture.js';

const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');
const details = { byline: 'Jo Smith', title: 'The Test' };

function fonts(path) {
  // name, type, encoding, emb, sub, uni, object ID
  return tool('pdffonts', [path])
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((line) => {
      const f = line.trim().split(/\s+/);
      return { name: f[0], type: f.slice(1, f.length - 6).join(' '), emb: f[f.length - 5] };
    });
}

test('the default book is a valid US Letter manuscript in Times, the same on every run', (t) => {
  const { file } = scratch(t);
  const bytes = buildPdf(testBook(), {}, details);
  assert.deepEqual(buildPdf(testBook(), {}, details), bytes);
  const path = file(bytes);
  tool('qpdf', ['--check', path]);
  const info = tool('pdfinfo', [path]);
  assert.match(info, /Page size:\s+612 x 792 pts \(letter\)/);
  assert.match(info, /Producer:\s+Quirel/);
  assert.doesNotMatch(info, /CreationDate/);
  assert.doesNotMatch(latin1(bytes), /CreationDate|ModDate/);
  const faces = fonts(path);
  assert.deepEqual(
    faces.map((f) => f.name),
    ['Times-Roman', 'Times-Bold', 'Times-Italic', 'Times-BoldItalic'],
  );
  assert.ok(faces.every((f) => f.emb === 'no'));
  const first = tool('pdftotext', ['-f', '1', '-l', '1', '-layout', path, '-']);
  assert.match(first, /Smith \/ THE TEST \/ 1/);
  assert.match(first, /by Jo Smith/);
  assert.match(first, /20 words/);
  const second = tool('pdftotext', ['-f', '2', '-l', '2', path, '-']);
  assert.match(second, /Chapter 1 — Arrival/);
  assert.match(second, /\*\s?\*\s?\*/);
  assert.equal(pdfName(testBook(), { title: 'A: B?' }), 'A B.pdf');
});

test('A4, Arial bold italic as F4 = Helvetica-BoldOblique, Newsreader set in Times', (t) => {
  const { file } = scratch(t);
  const marks = [
    { from: 0, to: 4, type: 'em' },
    { from: 0, to: 4, type: 'strong' },
  ];
  const book = bookOf('B', [['One', 0, [[P('x', 'Bold italic here.', marks)]]]]);
  const arial = buildPdf(book, { font: 'arial', pageSize: 'a4' }, {});
  const path = file(arial);
  tool('qpdf', ['--check', path]);
  assert.match(tool('pdfinfo', [path]), /595\.28 x 841\.89 pts \(A4\)/);
  assert.match(latin1(arial), /\/F4 \d+\.00 Tf\n\(Bold\) Tj/);
  assert.match(latin1(arial), /4 0 obj\n<< \/Type \/Font \/Subtype \/Type1 \/BaseFont \/Helvetica-Bold \//);
  assert.deepEqual(fonts(path).map((f) => f.name), ['Helvetica', 'Helvetica-Bold', 'Helvetica-Oblique', 'Helvetica-BoldOblique']);
  assert.deepEqual(fonts(file(buildPdf(book, { font: 'newsreader' }, {}))).map((f) => f.name)[0], 'Times-Roman');
});

test('strings are escaped; what WinAnsi cannot draw prints as ? and is counted', () => {
  const book = bookOf('B', [['Γ chapter', 0, [['a(b)c\\ it\u2019s \u03b1\u03b2 \u03b1 \u{1F600}']]]]);
  const pdf = latin1(buildPdf(book, {}, { address: 'Flat \u0416' }));
  assert.ok(pdf.includes('(a\\(b\\)c\\\\) Tj'));
  assert.ok(pdf.includes('(it\\222s) Tj'));
  assert.ok(pdf.includes('(??) Tj'));
  assert.deepEqual(cannotDraw(outline(book, {}, { address: 'Flat \u0416' })), {
    count: 6,
    some: ['\u0416', 'Γ', '\u03b1', '\u03b2', '\u{1F600}'],
  });
});

test('cross-reference entries point exactly at each object in a book full of curly quotes', () => {
  const text = '\u201cQuoted,\u201d she said, \u2018and again\u2019 \u2014 \u2026 '.repeat(200);
  const pdf = latin1(buildPdf(bookOf('Q', [['\u201cOne\u201d', 2, [[text, text]]]]), { dropCaps: true }, {}));
  const start = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(pdf)[1]);
  assert.equal(pdf.slice(start, start + 5), 'xref\n');
  const entries = pdf.slice(start).split('\n').slice(3);
  const count = Number(/xref\n0 (\d+)\n/.exec(pdf.slice(start))[1]);
  for (let n = 1; n < count; n++) {
    const at = Number(entries[n - 1].slice(0, 10));
    assert.equal(entries[n - 1].length + 1, 20);
    assert.equal(pdf.slice(at, at + `${n} 0 obj\n`.length), `${n} 0 obj\n`);
  }
});

test('an empty book with the title page off is one page holding only the running head', (t) => {
  const { file } = scratch(t);
  const path = file(buildPdf({ id: 'e', title: 'Empty', chapters: [] }, { showCover: false }, {}));
  tool('qpdf', ['--check', path]);
  assert.match(tool('pdfinfo', [path]), /Pages:\s+1\n/);
  assert.equal(tool('pdftotext', [path, '-']).trim(), 'EMPTY / 1');
});

// Text objects of each page: [{y, font, size, text}], read from the plain content streams.
function pagesOf(pdf) {
  const out = [];
  for (const m of pdf.matchAll(/<< \/Length \d+ >>\nstream\n([\s\S]*?)\nendstream/g)) {
    const objects = [];
    for (const o of m[1].matchAll(/BT\n1 0 0 1 ([\d.-]+) ([\d.-]+) Tm\n([\s\S]*?)\nET/g)) {
      const font = /\/(F\d) ([\d.]+) Tf/.exec(o[3]);
      const text = [...o[3].matchAll(/\((.*)\) Tj/g)].map((s) => s[1]).join('');
      objects.push({ x: Number(o[1]), y: Number(o[2]), font: font[1], size: Number(font[2]), text });
    }
    out.push(objects);
  }
  return out;
}

test('a drop cap moves to the next page rather than run past the foot, and always takes its lines', () => {
  const leading = 12 * 2 * 1.1074;
  let moved = 0;
  for (let k = 1; k <= 40; k++) {
    const title = Array(k * 4).fill('Longword').join(' ');
    const book = bookOf('B', [[title, 3, [['Ab.', 'Next one.']]]]);
    const pages = pagesOf(latin1(buildPdf(book, { dropCaps: true, showCover: false, runningHeader: false }, {})));
    for (const page of pages) for (const o of page) assert.ok(o.y >= 72, `k=${k}: drawn below the margin`);
    const at = pages.findIndex((p) => p.some((o) => o.text === 'A'));
    const cap = pages[at].find((o) => o.text === 'A');
    const rest = pages[at].find((o) => o.text === 'b.');
    const next = pages.flat().find((o) => o.text === 'Next one.');
    // The cap stands on the third line; the one line beside it still leaves three.
    assert.ok(Math.abs(rest.y - 2 * leading - cap.y) < 0.02);
    if (pages.indexOf(pages.find((p) => p.includes(next))) === at) {
      assert.ok(Math.abs(rest.y - 3 * leading - next.y) < 0.02);
    }
    if (at > 0 && pages[at][0] === cap) moved++;
  }
  assert.ok(moved > 0, 'some heading length pushes the cap to the next page');
});

test('the drop-cap face is embedded only when a cap is drawn with it', (t) => {
  const { file } = scratch(t);
  const assets = { dropFont: quirelProBytes() };
  const options = { dropCaps: true, dropCapFont: true };
  const none = file(buildPdf(bookOf('B', [['One', 0, [['Plain.']]]]), options, {}, assets));
  assert.equal(fonts(none).length, 4);
  const path = file(buildPdf(testBook(), options, {}, assets));
  tool('qpdf', ['--check', path]);
  const faces = fonts(path);
  assert.equal(faces.length, 5);
  assert.deepEqual(faces[4], { name: faces[4].name, type: 'TrueType', emb: 'yes' });
  assert.match(faces[4].name, /QuirelPro$/);
  assert.match(tool('pdftotext', [path, '-']), /I\s*t was a dark night/);
});

test('a drop cap with an accent set apart is one letter in the embedded face', (t) => {
  const { file } = scratch(t);
  const options = { dropCaps: true, dropCapFont: true, showCover: false, runningHeader: false };
  for (const opening of ['E\u0301tienne came back.', '\u201cE\u0301tienne,\u201d she said.']) {
    const bytes = buildPdf(bookOf('B', [['One', 3, [[opening]]]]), options, {}, { dropFont: quirelProBytes() });
    const cap = pagesOf(latin1(bytes))[0].find((o) => o.size > 20);
    assert.equal(cap.font, 'F5', opening);
    assert.equal(cap.text.replace(/\\223/, ''), '\\311', `${opening}: the cap is É alone, nothing falls to another face`);
    const path = file(bytes);
    tool('qpdf', ['--check', path]);
    assert.doesNotMatch(tool('pdftotext', [path, '-']), /\?/, opening);
  }
});

test('a very long heading and running head stay inside the text width', (t) => {
  const { file } = scratch(t);
  const long = Array(60).fill('Interminable').join(' ');
  const path = file(buildPdf(bookOf(long, [[long, 0, [['Text.']]]]), { bigTitle: true }, { byline: 'Jo Smith' }));
  tool('qpdf', ['--check', path]);
  const words = [...tool('pdftotext', ['-bbox', path, '-']).matchAll(/xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"/g)];
  assert.ok(words.length > 100);
  for (const [, xMin, xMax] of words) {
    assert.ok(Number(xMin) >= 71.9 && Number(xMax) <= 540.1, `${xMin}..${xMax}`);
  }
  assert.match(tool('pdftotext', ['-f', '1', '-l', '1', path, '-']), /Smith \/ INTERMINABLE.*… \/ 1/);
});

test('widths are the AFM figures', () => {
  assert.equal(WIDTHS.times[0]['a'.charCodeAt(0)], 444);
  assert.equal(WIDTHS.times[0][32], 250);
  assert.equal(WIDTHS.helvetica[0]['W'.charCodeAt(0)], 944);
  assert.equal(WIDTHS.times[1]['W'.charCodeAt(0)], 1000);
  assert.equal(WIDTHS.times[0][0x97], 1000); // em dash
  assert.equal(WIDTHS.times[0][129], 0);
});

// Each word pdftotext finds on the saved file, with its left and right edges.
const wordsOf = (path) =>
  [...tool('pdftotext', ['-bbox', path, '-']).matchAll(/xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</g)].map(
    ([, xMin, xMax, text]) => ({ xMin: Number(xMin), xMax: Number(xMax), text }),
  );

test('characters that draw nothing print nothing, and an emoji sequence prints one ?', (t) => {
  const { file } = scratch(t);
  const family = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}';
  const text = `co\u00adoperate zero\u200bwidth x\u200dy ok\ufe0f bom\ufeffhere, \ufeff flag \u{1F1EC}\u{1F1E7} family ${family} e\u0301t\u00e9 end`;
  const book = bookOf('B', [['One', 0, [[text]]]]);
  const path = file(buildPdf(book, { runningHeader: false, showCover: false }, {}));
  assert.equal(tool('pdftotext', [path, '-']).trim(), 'Chapter 1 — One\n\ncooperate zerowidth xy ok bomhere, flag ? family ? été end');
  assert.deepEqual(cannotDraw(outline(book, {}, {})), { count: 2, some: ['\u{1F1EC}\u{1F1E7}', family] });

  // A soft hyphen shows only where the line breaks at it.
  const long = Array(40).fill('anti').join('\u00ad');
  const lines = tool('pdftotext', ['-layout', file(buildPdf(bookOf('B', [['One', 0, [[long]]]]), { showCover: false }, {})), '-'])
    .split('\n')
    .filter((l) => l.startsWith('anti'));
  assert.ok(lines.length > 1);
  lines.slice(0, -1).forEach((l) => assert.match(l, /^(anti)+-$/));
  assert.match(lines.at(-1), /^(anti)+$/);
  assert.equal(lines.join('').replaceAll('-', ''), 'anti'.repeat(40));
});

test('no control character prints anything; the tab, line feed and carriage return part words', (t) => {
  const { file } = scratch(t);
  const controls = [];
  for (let c = 0; c <= 0x9f; c++) if (c < 0x20 ? ![9, 10, 13].includes(c) : c >= 0x7f) controls.push(String.fromCharCode(c));
  // Inside a word, between spaces, at a paragraph's start and end, in the
  // chapter title, the drop cap and the address on the title page.
  const paragraphs = controls.map((c) => `${c}be${c}ll one ${c} two${c}`);
  paragraphs.push('tab\there line\nfeed carriage\rreturn');
  const book = bookOf(`Ti${controls.join('')}tle`, [[`He${controls.join('')}ad`, 3, [[`\u0007Opening${controls.join('')} words`, ...paragraphs]]]]);
  const options = { dropCaps: true, runningHeader: false };
  const bytes = buildPdf(book, options, { address: `Fl\u0007at\u0085 1\nRo\u007fad` });
  const pdf = latin1(bytes);
  const path = file(bytes);
  tool('qpdf', ['--check', path]);
  const shown = [...pdf.matchAll(/\((.*?)\) Tj/g)].map((m) => m[1]);
  assert.deepEqual(shown.filter((s) => s.includes('?')), []);
  assert.equal(shown.filter((s) => s === 'bell').length, controls.length);
  const text = tool('pdftotext', [path, '-']);
  for (const line of ['Flat 1', 'Road', 'Title', 'Chapter 1 — Head']) assert.ok(text.includes(line), line);
  assert.match(text, /O\s*pening words/);
  assert.equal(text.match(/bell one two/g).length, controls.length);
  assert.match(text, /tab here line feed carriage return/);
  assert.deepEqual(cannotDraw(outline(book, options, { address: 'a\u0085b' })), { count: 0, some: [] });
});

test('a word wider than the line is cut at the margin, after a slash or hyphen when one is near', (t) => {
  const { file } = scratch(t);
  const url = `https://example.com/${Array(18).fill('section-name').join('/')}/end`;
  const solid = 'x'.repeat(200);
  const book = bookOf('B', [['One', 0, [[`See ${url} now.`, solid]]]]);
  for (const margins of ['normal', 'narrow']) {
    const path = file(buildPdf(book, { showCover: false, runningHeader: false, margins }, {}));
    const right = margins === 'normal' ? 540.1 : 576.1;
    const words = wordsOf(path).slice(4);
    for (const w of words) assert.ok(w.xMax <= right, `${w.text} ends at ${w.xMax}`);
    const stretches = words.map((w) => w.text);
    const now = stretches.indexOf('now.');
    assert.equal(stretches[0], 'See');
    const urlStretches = stretches.slice(1, now);
    assert.ok(urlStretches.length > 1);
    assert.equal(urlStretches.join(''), url);
    urlStretches.slice(0, -1).forEach((p) => assert.match(p, /[/-]$/));
    const solidStretches = stretches.slice(now + 1);
    assert.ok(solidStretches.length > 1);
    assert.equal(solidStretches.join(''), solid);
  }
});
