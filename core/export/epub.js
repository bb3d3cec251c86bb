// Writes a plain EPUB 3 as a list of archive entries for the zipper. The
// reader chooses face, size and margins, so the page options are ignored; what
// carries over is the book itself. No clock value: the same book gives the
// same entries.

import { readTtf } from './ttf.js';
import { xmlText } from './xml.js';
import { DROP_LINES } from '../model/book.js';
import { defaultOptions, outline, joinedAfterCap, dropSize, headingOf, wordsLine, fileNameOf, exportTitle, coverAuthor, DROP_GAP } from './manuscript.js';

const XHTML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n';
const STAMP = '1980-01-01T00:00:00Z';
const FACE_PATH = 'fonts/quirel-pro.ttf';
// Typical serif proportions the floated letter is sized from.
const LINE = 1.5;
const SERIF = { cap: 0.66, up: 0.89, under: 0.22 };

export const epubName = (book, details) => fileNameOf(book, details, 'epub');

function frame(title, body) {
  return (
    XHTML_DECLARATION +
    '<!DOCTYPE html>\n' +
    '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">\n' +
    `<head>\n<title>${xmlText(title)}</title>\n<meta charset="utf-8"/>\n` +
    '<link rel="stylesheet" type="text/css" href="style.css"/>\n</head>\n' +
    `<body>\n${body}\n</body>\n</html>\n`
  );
}

function runsXhtml(runs) {
  return runs
    .map((r) => {
      let t = xmlText(r.text);
      if (r.form) t = `<span class="${r.form}">${t}</span>`;
      if (r.em) t = `<em>${t}</em>`;
      if (r.strong) t = `<strong>${t}</strong>`;
      return t;
    })
    .join('');
}

// A paragraph that begins right to left says so; the others run as the book does.
const dirOf = (b) => (b.rtl ? ' dir="rtl"' : '');

function stylesheet(o, face, dropped) {
  const rules = [
    "/* Quirel \u2014 a plain ebook stylesheet. Sizes and margins are the reader's business, not ours. */",
    `body { font-family: ${o.font === 'arial' ? 'sans-serif' : 'serif'}; margin: 0 5%; line-height: 1.5; }`,
    'h1 { font-size: 1.4em; font-weight: bold; text-align: center; margin: 2em 0 1.5em; page-break-before: always; }',
    `p { margin: 0; text-indent: ${o.firstLineIndent ? '1.5em' : '0'}; }`,
  ];
  if (!o.firstLineIndent) rules.push('p + p { margin-top: 0.8em; }');
  rules.push(
    'p.opening { text-indent: 0; }',
    'p.break { text-align: center; text-indent: 0; margin: 1.2em 0; }',
    '.title-page { text-align: center; margin-top: 25%; }',
    '.title-page h1 { page-break-before: auto; margin-bottom: 1em; }',
    '.title-page p { text-indent: 0; margin: 0.4em 0; }',
  );
  if (dropped) {
    const generic = o.font === 'arial' ? 'sans-serif' : 'serif';
    const family = face ? `"${face.family}"` : '';
    if (face) rules.push(`@font-face { font-family: ${family}; font-weight: normal; font-style: normal; src: url("${FACE_PATH}"); }`);
    rules.push('p.sunk { text-indent: 0; }');
    rules.push(
      `span.cap { float: left; margin-right: ${DROP_GAP}em; font-weight: normal; font-style: normal;` +
        (face ? ` font-family: ${family}, ${generic};` : '') +
        ' }',
      // A paragraph that runs right to left sinks its letter at the right.
      `p[dir="rtl"] span.cap { float: right; margin-right: 0; margin-left: ${DROP_GAP}em; }`,
      // A sunk letter of a joined script, and the letters of its word parted
      // from it, each in the form it has in the whole word.
      'span.cap.initial { font-feature-settings: "init" 1; }',
      'span.medial { font-feature-settings: "medi" 1; }',
      'span.final { font-feature-settings: "fina" 1; }',
    );
    const letter = face
      ? { cap: face.capHeight / face.unitsPerEm, up: face.ascent / face.unitsPerEm, under: face.descent / face.unitsPerEm }
      : SERIF;
    for (const L of DROP_LINES) {
      const size = dropSize(L, LINE, SERIF.cap, letter.cap);
      const tall = L * LINE;
      const seated = (tall - (letter.up + letter.under) * size) / 2 + letter.up * size;
      const wanted = (L - 1) * LINE + (LINE - (SERIF.up + SERIF.under)) / 2 + SERIF.up;
      rules.push(
        `span.cap${L} { font-size: ${size.toFixed(3)}em; line-height: ${(tall / size).toFixed(4)};` +
          ` margin-top: ${((wanted - seated) / size).toFixed(4)}em; }`,
        // A paragraph shorter than its letter would let the next one wrap round it.
        `p.sunk${L} { min-height: ${tall}em; }`,
      );
    }
  }
  return rules.join('\n') + '\n';
}

/** The ebook's archive entries, in order; "mimetype" first and stored. */
export function buildEpubParts(book, given, details, assets) {
  const o = defaultOptions(given);
  let face = null;
  let faceBytes = null;
  if (o.dropCaps && o.dropCapFont && assets?.dropFont) {
    faceBytes = assets.dropFont instanceof Uint8Array ? assets.dropFont : new Uint8Array(assets.dropFont);
    const font = readTtf(faceBytes);
    if (font.mayEmbed) face = { ...font, family: font.family || 'Quirel Pro' };
  }

  const blocks = outline(book, o, details);
  let cover = blocks[0]?.kind === 'cover' ? blocks[0] : null;
  const chapters = [];
  let dropped = 0;
  for (const b of blocks) {
    if (b.kind === 'chapter') chapters.push({ heading: headingOf(b), lines: [`<h1>${xmlText(headingOf(b))}</h1>`] });
    const lines = chapters[chapters.length - 1]?.lines;
    if (!lines || b.kind === 'chapter' || b.kind === 'cover') continue;
    if (b.kind === 'break') lines.push(`<p class="break">${b.text === '' ? ' ' : xmlText(b.text)}</p>`);
    else if (b.drop) {
      dropped++;
      const initial = b.drop.joins ? ' initial' : '';
      lines.push(
        `<p class="opening sunk sunk${b.drop.lines}"${dirOf(b)}><span class="cap cap${b.drop.lines}${initial}">${xmlText(b.drop.cap)}</span>` +
          `${runsXhtml(joinedAfterCap(b.runs, b.drop.cap, b.drop.joins))}</p>`,
      );
    } else lines.push(`<p${b.opening ? ' class="opening"' : ''}${dirOf(b)}>${runsXhtml(b.runs)}</p>`);
  }
  // An ebook needs something in its spine and its contents: with no chapter
  // exported, the title page stands in even when switched off.
  const coverListed = chapters.length === 0;
  if (coverListed && !cover) cover = outline(book, { ...o, showCover: true }, details)[0];

  const embedded = face && dropped > 0;
  const title = exportTitle(book, details);
  const creator = coverAuthor(o, details);
  const entries = [
    { path: 'mimetype', data: 'application/epub+zip', store: true },
    {
      path: 'META-INF/container.xml',
      data:
        XHTML_DECLARATION +
        '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">' +
        '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>' +
        '</container>\n',
    },
    { path: 'OEBPS/style.css', data: stylesheet(o, embedded ? face : null, dropped > 0) },
  ];
  if (embedded) entries.push({ path: `OEBPS/${FACE_PATH}`, data: faceBytes });
  if (cover) {
    const lines = [];
    for (const row of cover.address.split('\n')) if (row !== '') lines.push(`<p>${xmlText(row)}</p>`);
    lines.push(`<h1>${xmlText(cover.title)}</h1>`);
    if (cover.author) lines.push(`<p>by ${xmlText(cover.author)}</p>`);
    if (cover.words !== 0) lines.push(`<p>${wordsLine(cover.words)}</p>`);
    entries.push({
      path: 'OEBPS/title.xhtml',
      data: frame(cover.title, `<section class="title-page" epub:type="titlepage">\n${lines.join('\n')}\n</section>`),
    });
  }
  const fileOf = (n) => `ch${String(n).padStart(3, '0')}.xhtml`;
  chapters.forEach((ch, i) => {
    entries.push({
      path: `OEBPS/${fileOf(i + 1)}`,
      data: frame(ch.heading, `<section epub:type="chapter">\n${ch.lines.join('\n')}\n</section>`),
    });
  });
  const links = chapters.map((ch, i) => `<li><a href="${fileOf(i + 1)}">${xmlText(ch.heading)}</a></li>`);
  if (coverListed) links.push(`<li><a href="title.xhtml">${xmlText(cover.title)}</a></li>`);
  entries.push({
    path: 'OEBPS/nav.xhtml',
    data: frame('Contents', `<nav epub:type="toc" id="toc">\n<h1>Contents</h1>\n<ol>\n${links.join('\n')}\n</ol>\n</nav>`),
  });

  const manifest = [
    '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>',
    '<item id="css" href="style.css" media-type="text/css"/>',
  ];
  if (embedded) manifest.push(`<item id="font-drop-cap" href="${FACE_PATH}" media-type="application/vnd.ms-opentype"/>`);
  const spine = [];
  if (cover) {
    manifest.push('<item id="titlepage" href="title.xhtml" media-type="application/xhtml+xml"/>');
    spine.push('<itemref idref="titlepage"/>');
  }
  chapters.forEach((_, i) => {
    manifest.push(`<item id="ch${i + 1}" href="${fileOf(i + 1)}" media-type="application/xhtml+xml"/>`);
    spine.push(`<itemref idref="ch${i + 1}"/>`);
  });
  const id = typeof book?.id === 'string' && book.id !== '' ? book.id : 'untitled';
  entries.push({
    path: 'OEBPS/content.opf',
    data:
      XHTML_DECLARATION +
      '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="pub-id">\n' +
      '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">\n' +
      `<dc:identifier id="pub-id">urn:quirel:${xmlText(id)}</dc:identifier>\n` +
      `<dc:title>${xmlText(title)}</dc:title>\n` +
      '<dc:language>en</dc:language>\n' +
      (creator ? `<dc:creator>${xmlText(creator)}</dc:creator>\n` : '') +
      `<meta property="dcterms:modified">${STAMP}</meta>\n` +
      '</metadata>\n' +
      `<manifest>\n${manifest.join('\n')}\n</manifest>\n` +
      `<spine>\n${spine.join('\n')}\n</spine>\n` +
      '</package>\n',
  });
  return entries;
}
