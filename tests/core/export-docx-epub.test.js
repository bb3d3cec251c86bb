// The Word and ebook writers and their delivery, checked by the real readers:
// epubcheck, python-docx, xmllint, unzip and LibreOffice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import JSZip from 'jszip';
import { buildDocxParts, obfuscate, docxName } from '../../core/export/docx.js';
import { buildEpubParts, epubName } from '../../core/export/epub.js';
import { WRITERS } from '../../core/export/deliver.js';
import { quirelProBytes } from '../../core/export/quirel-pro-font.js';
import { bookOf, rightToLeftBook, testBook, scratch, tool, toolAsync, P } from './export-fixture.js';

const details = { byline: 'Jo Smith' };
const face = { dropFont: quirelProBytes() };
const capsAndFace = { dropCaps: true, dropCapFont: true };
const paths = (parts) => parts.map((p) => p.path);
const part = (parts, path) => parts.find((p) => p.path === path)?.data;
const PYTHON = '/usr/bin/python3';
const EPUBCHECK = '/usr/share/java/epubcheck.jar';
const JAVA_QUICK = ['-XX:TieredStopAtLevel=1', '-XX:+UseSerialGC'];

test('Word parts: four plain, five with a running head, nine with the face', () => {
  const plain = ['[Content_Types].xml', '_rels/.rels', 'word/_rels/document.xml.rels', 'word/document.xml'];
  const faceParts = ['word/fontTable.xml', 'word/_rels/fontTable.xml.rels', 'word/settings.xml', 'word/fonts/font1.odttf'];
  const cases = [
    [{ runningHeader: false }, undefined, plain],
    [{}, undefined, [...plain, 'word/header1.xml']],
    [capsAndFace, face, [...plain, 'word/header1.xml', ...faceParts]],
    [{ ...capsAndFace, runningHeader: false }, face, [...plain, ...faceParts]],
  ];
  for (const [options, assets, want] of cases) {
    assert.deepEqual(paths(buildDocxParts(testBook(), options, details, assets)), want, JSON.stringify(options));
  }
  const noCap = bookOf('B', [['One', 0, [['Plain.']]]]);
  assert.equal(buildDocxParts(noCap, capsAndFace, details, face).length, 5);
  const bare = buildDocxParts(testBook(), { runningHeader: false }, details);
  assert.match(part(bare, 'word/_rels/document.xml.rels'), /<Relationships [^>]*><\/Relationships>$/);
  assert.doesNotMatch(part(bare, 'word/document.xml'), /headerReference/);
  assert.doesNotMatch(part(bare, '[Content_Types].xml'), /header/);
  assert.equal(docxName(testBook(), { title: 'T/x' }), 'Tx.docx');
});

test('Word spacing, sizes, section and the obfuscated face', () => {
  const cases = [
    [{}, 'w:line="480" w:lineRule="auto"', '<w:sz w:val="24"/>'],
    [{ lineSpacing: 1, fontSize: 11 }, 'w:line="240" w:lineRule="auto"', '<w:sz w:val="22"/>'],
    [{ lineSpacing: 1.5 }, 'w:line="360" w:lineRule="auto"', '<w:sz w:val="24"/>'],
  ];
  for (const [options, line, size] of cases) {
    const doc = part(buildDocxParts(testBook(), options, details), 'word/document.xml');
    assert.ok(doc.includes(line) && doc.includes(size), JSON.stringify(options));
  }
  const doc = part(buildDocxParts(testBook(), { pageSize: 'a4', margins: 'wide' }, details), 'word/document.xml');
  assert.ok(doc.includes('<w:pgSz w:w="11906" w:h="16838"/>'));
  assert.ok(doc.includes('w:top="1800" w:right="1800" w:bottom="1800" w:left="1800" w:header="900" w:footer="720" w:gutter="0"'));

  const parts = buildDocxParts(testBook(), capsAndFace, details, face);
  const font = part(parts, 'word/fonts/font1.odttf');
  const original = quirelProBytes();
  assert.notDeepEqual(font.subarray(0, 32), original.subarray(0, 32));
  assert.deepEqual(font.subarray(32), original.subarray(32));
  assert.deepEqual(obfuscate(font), original);
  const key = /w:fontKey="(\{[0-9A-F-]+\})"/.exec(part(parts, 'word/fontTable.xml'))[1];
  assert.match(part(parts, 'word/fontTable.xml'), /w:name="Quirel Pro"/);
  assert.deepEqual(obfuscate(font, key), original);
  // The drop cap is Word's own: a frame with the cap size, in the face.
  const capPara = /<w:p><w:pPr><w:keepNext\/><w:framePr [^>]*\/>.*?<\/w:p>/.exec(part(parts, 'word/document.xml'))[0];
  assert.match(capPara, /w:dropCap="drop" w:lines="3"/);
  assert.match(capPara, /w:lineRule="exact"/);
  assert.match(capPara, /<w:rFonts w:ascii="Quirel Pro" w:hAnsi="Quirel Pro"\/><w:position w:val="-\d+"\/>/);
  assert.match(capPara, /<w:t xml:space="preserve">I<\/w:t>/);
});

// ECMA-376's sequences for the property elements the writer uses.
const ORDER = {
  'w:pPr': ['w:keepNext', 'w:framePr', 'w:bidi', 'w:spacing', 'w:ind', 'w:jc', 'w:textAlignment'],
  'w:rPr': ['w:rFonts', 'w:b', 'w:i', 'w:position', 'w:sz', 'w:szCs'],
  'w:sectPr': ['w:headerReference', 'w:pgSz', 'w:pgMar'],
};

test('every pPr, rPr and sectPr follows the schema order', () => {
  const parts = buildDocxParts(testBook(), { ...capsAndFace, bigTitle: true }, details, face);
  const turned = buildDocxParts(rightToLeftBook(), capsAndFace, details, face);
  let checked = 0;
  for (const xml of [part(parts, 'word/document.xml'), part(parts, 'word/header1.xml'), part(turned, 'word/document.xml')]) {
    for (const [element, order] of Object.entries(ORDER)) {
      for (const m of xml.matchAll(new RegExp(`<${element}>(.*?)</${element}>`, 'g'))) {
        const children = [...m[1].matchAll(/<(w:\w+)/g)].map((c) => c[1]);
        const at = children.map((c) => order.indexOf(c));
        assert.ok(!at.includes(-1), `unknown child in ${element}: ${children}`);
        assert.deepEqual(at, [...at].sort((a, b) => a - b), `${element}: ${children}`);
        checked++;
      }
    }
  }
  assert.ok(checked > 20);
});

test('titles with an apostrophe, an ampersand and a control character stay well-formed', (t) => {
  const { file } = scratch(t);
  const title = 'Tom\u2019s & Jerry\u0007s \u201cbig\u201d <day> it\'s';
  const book = bookOf(title, [[title, 0, [['Text.']]]]);
  const docx = buildDocxParts(book, {}, details);
  const epub = buildEpubParts(book, {}, details);
  for (const p of [...docx, ...epub]) {
    if (typeof p.data !== 'string' || !/\.(xml|rels|xhtml|opf)$/.test(p.path)) continue;
    assert.doesNotMatch(p.data, /\u0007/);
    tool('xmllint', ['--noout', file(p.data, p.path.replace(/[/[\]]/g, '_'))]);
  }
  assert.ok(part(docx, 'word/document.xml').includes('Tom\u2019s &amp; Jerrys \u201cbig\u201d &lt;day&gt; it&apos;s'));
  const chapter = part(epub, 'OEBPS/ch001.xhtml');
  assert.equal(chapter.split('Tom\u2019s &amp; Jerrys').length - 1, 2); // the head title and the h1
  assert.ok(part(epub, 'OEBPS/nav.xhtml').includes('Tom\u2019s &amp; Jerrys'));
});

test('ebook entries, stylesheet and package', () => {
  const book = testBook();
  const entries = buildEpubParts(book, { sceneBreak: 'blank' }, details);
  assert.deepEqual(paths(entries), [
    'mimetype',
    'META-INF/container.xml',
    'OEBPS/style.css',
    'OEBPS/title.xhtml',
    'OEBPS/ch001.xhtml',
    'OEBPS/ch002.xhtml',
    'OEBPS/nav.xhtml',
    'OEBPS/content.opf',
  ]);
  assert.deepEqual(entries[0], { path: 'mimetype', data: 'application/epub+zip', store: true });
  assert.ok(part(entries, 'OEBPS/ch001.xhtml').includes('<p class="break"> </p>'));
  const opf = part(entries, 'OEBPS/content.opf');
  assert.ok(opf.includes('<dc:identifier id="pub-id">urn:quirel:book-1</dc:identifier>'));
  assert.ok(opf.includes('<dc:creator>Jo Smith</dc:creator>'));
  assert.ok(opf.includes('<spine>\n<itemref idref="titlepage"/>\n<itemref idref="ch1"/>\n<itemref idref="ch2"/>\n</spine>'));

  const noTitle = buildEpubParts(book, { showCover: false }, details);
  assert.ok(!paths(noTitle).includes('OEBPS/title.xhtml'));
  assert.doesNotMatch(part(noTitle, 'OEBPS/content.opf'), /titlepage/);
  assert.match(part(noTitle, 'OEBPS/content.opf'), /<dc:creator>Jo Smith<\/dc:creator>/);

  // Page options are the reader's business.
  assert.deepEqual(buildEpubParts(book, { pageSize: 'a4', margins: 'wide', fontSize: 16, lineSpacing: 1 }, details), buildEpubParts(book, {}, details));
  assert.match(part(buildEpubParts(book, { font: 'arial' }, details), 'OEBPS/style.css'), /font-family: sans-serif/);
  const noIndent = part(buildEpubParts(book, { firstLineIndent: false }, details), 'OEBPS/style.css');
  assert.match(noIndent, /p \{ margin: 0; text-indent: 0; \}\np \+ p \{ margin-top: 0\.8em; \}/);

  const css = part(buildEpubParts(book, capsAndFace, details, face), 'OEBPS/style.css');
  assert.match(css, /@font-face \{ font-family: "Quirel Pro";[^}]*src: url\("fonts\/quirel-pro\.ttf"\); \}/);
  assert.match(css, /span\.cap3 \{ font-size: \d\.\d{3}em; line-height: \d\.\d{4}; margin-top: -?\d\.\d{4}em; \}/);
  const plainCaps = part(buildEpubParts(book, { dropCaps: true }, details), 'OEBPS/style.css');
  assert.match(plainCaps, /span\.cap2 \{ font-size: 3\.273em; line-height: 0\.9167; margin-top: -0\.0035em; \}/);
  assert.doesNotMatch(plainCaps, /@font-face/);
  assert.equal(epubName(book, {}), 'The Test.epub');
});

async function entriesOf(bytes) {
  const zip = await JSZip.loadAsync(bytes);
  return Object.values(zip.files);
}

test('delivered files open in the real readers and never vary', async (t) => {
  const { file } = scratch(t);
  const ebooks = [];
  const turned = rightToLeftBook();
  const cases = [
    ['docx', {}, testBook()],
    ['docx', capsAndFace, testBook()],
    ['epub', {}, testBook()],
    ['epub', capsAndFace, testBook()],
    ['epub', { showCover: false }, { id: 'e', title: 'Nothing Yet', chapters: [] }],
    ['docx', capsAndFace, turned],
    ['epub', capsAndFace, turned],
  ];
  // What python-docx reads of each Word file: the test book's, or the
  // right-to-left one's (its Arabic opening with a joiner after the cut).
  const SAYS = new Map([
    [testBook, { paragraphs: ['Chapter 1 — Arrival', 'She said nothing.'], header: 'Smith / THE TEST / ' }],
    [turned, { paragraphs: ['Chapter 1 — One', '\u200dالت نيل إن البحر هادئ اليوم. She read it aloud to the boats.'], header: 'Smith / TIDE / ' }],
  ]);
  for (const [format, options, book] of cases) {
    const made = await WRITERS[format](book, options, details);
    const again = await WRITERS[format](book, options, details);
    assert.deepEqual(again.bytes, made.bytes, `${format} ${JSON.stringify(options)} varies`);
    assert.equal(made.filename, `${book.title}.${format}`);
    const path = file(made.bytes, made.filename.replace(' ', '-'));
    tool('unzip', ['-tq', path]);
    const entries = await entriesOf(made.bytes);
    for (const e of entries) assert.equal(e.date.getTime(), Date.UTC(1980, 0, 1), e.name);
    assert.ok(entries.every((e) => !e.dir), 'no folder entries');
    if (format === 'epub') {
      const head = Buffer.from(made.bytes.subarray(0, 38)).toString('latin1');
      assert.equal(made.bytes[8], 0); // stored
      assert.equal(head.slice(30, 38), 'mimetype');
      assert.equal(made.bytes[28] | made.bytes[29], 0); // no extra field
      ebooks.push(path);
    } else {
      const read = tool(PYTHON, [
        '-c',
        'import docx,sys,json; d=docx.Document(sys.argv[1]); print(json.dumps([[p.text for p in d.paragraphs],[p.text for p in d.sections[0].header.paragraphs]]))',
        path,
      ]);
      const [paragraphs, header] = JSON.parse(read);
      const says = SAYS.get(book) ?? SAYS.get(testBook);
      for (const p of says.paragraphs) assert.ok(paragraphs.includes(p), p);
      assert.deepEqual(header, [says.header]);
    }
  }
  // The Java start-up is the slow part: the checks run side by side.
  await Promise.all(ebooks.map((path) => toolAsync('java', [...JAVA_QUICK, '-jar', EPUBCHECK, '-q', path])));
});

test('LibreOffice reads the drop-cap Word file: the heading, the cap and the text', async (t) => {
  const { dir, file } = scratch(t);
  const made = await WRITERS.docx(testBook(), capsAndFace, details);
  const path = file(made.bytes, 'caps.docx');
  tool('soffice', [`-env:UserInstallation=file://${dir}/profile`, '--headless', '--convert-to', 'txt:Text', '--outdir', dir, path], {
    timeout: 120_000,
  });
  const text = tool('cat', [join(dir, 'caps.txt')]);
  assert.match(text, /Chapter 1 — Arrival/);
  assert.match(text, /^I\r?\n?t was a dark night/m);
  assert.match(text, /The end came quietly\./);
});

test('italic runs keep the spaces at their edges', () => {
  const book = bookOf('B', [['One', 0, [[P('x', 'a very fine day', [{ from: 1, to: 7, type: 'em' }])]]]]);
  const doc = part(buildDocxParts(book, {}, {}), 'word/document.xml');
  assert.ok(doc.includes('<w:i/><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr><w:t xml:space="preserve"> very </w:t>'));
});

test('a long title shortens the Word running head with … exactly as the PDF does', async (t) => {
  const { file } = scratch(t);
  const title = Array(30).fill('Lengthening').join(' ').slice(0, 300);
  const book = bookOf(title, [['One', 0, [['Text.']]]]);
  for (const options of [{}, { margins: 'narrow', fontSize: 9 }]) {
    const { bytes } = await WRITERS.docx(book, options, details);
    const header = await (await JSZip.loadAsync(bytes)).file('word/header1.xml').async('string');
    const words = [...header.matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g)].map((m) => m[1]).join('');
    assert.match(words, /^Smith \/ LENGTHENING .*…\s\/\s$/);
    const pdf = (await WRITERS.pdf(book, options, details)).bytes;
    const head = tool('pdftotext', ['-f', '1', '-l', '1', '-layout', file(pdf), '-']).split('\n')[0].trim();
    assert.equal(`${words}1`, head);
  }
});

test('a paragraph that begins right to left runs right to left in Word and the ebook, its drop cap at the right, an Arabic opening joined across the cut', () => {
  const doc = part(buildDocxParts(rightToLeftBook(), capsAndFace, details, face), 'word/document.xml');
  const words = (p) => [...p.matchAll(/<w:t xml:space="preserve">([^<]*)<\/w:t>/g)].map((m) => m[1]).join('');
  const paragraphs = [...doc.matchAll(/<w:p>.*?<\/w:p>/g)].map((m) => m[0]);
  const xhtml = (n) => part(buildEpubParts(rightToLeftBook(), capsAndFace, details, face), `OEBPS/ch00${n}.xhtml`);
  // Word has no joined forms to ask for: a zero-width joiner on either side
  // of the cut joins the two.
  const rows = [
    { chapter: 1, cap: 'ق\u200d', rest: '\u200dالت نيل', rtl: true, epub: '<span class="cap cap3 initial">ق</span><span class="final">ا</span>لت نيل' },
    { chapter: 2, cap: 'א', rest: 'מרה ניל', rtl: true, epub: '<span class="cap cap3">א</span>מרה ניל' },
    { chapter: 3, cap: 'T', rest: 'yde came', rtl: false, epub: '<span class="cap cap3">T</span>yde came' },
  ];
  for (const row of rows) {
    const at = paragraphs.findIndex((p) => p.includes('w:dropCap') && words(p) === row.cap);
    assert.ok(at >= 0, `chapter ${row.chapter}: a drop cap of ${JSON.stringify(row.cap)}`);
    const [frame, rest] = [paragraphs[at], paragraphs[at + 1]];
    assert.ok(words(rest).startsWith(row.rest), `chapter ${row.chapter}: ${words(rest)}`);
    for (const p of [frame, rest]) assert.equal(p.includes('<w:bidi/>'), row.rtl, `chapter ${row.chapter}: ${p}`);
    const opening = /<p class="opening sunk sunk3"( dir="rtl")?>(.*?)<\/p>/.exec(xhtml(row.chapter));
    assert.equal(!!opening[1], row.rtl, `chapter ${row.chapter}'s ebook paragraph runs ${opening[1] ? 'right to left' : 'left to right'}`);
    assert.ok(opening[2].startsWith(row.epub), opening[2]);
  }
  // A later paragraph that begins right to left runs so too; the ebook sinks
  // the cap of such a paragraph at the right, in its joined form.
  assert.ok(paragraphs.some((p) => p.includes('<w:bidi/>') && words(p) === 'بيت جميل في المدينة.'));
  assert.match(xhtml(1), /<p dir="rtl">بيت جميل/);
  const css = part(buildEpubParts(rightToLeftBook(), capsAndFace, details, face), 'OEBPS/style.css');
  assert.match(css, /p\[dir="rtl"\] span\.cap \{ float: right;/);
  assert.match(css, /span\.cap\.initial \{ font-feature-settings: "init" 1; \}/);
  assert.match(css, /span\.final \{ font-feature-settings: "fina" 1; \}/);
});
