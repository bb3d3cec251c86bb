// Writes a Word document as a list of package parts for the zipper. Word
// reflows the text, so nothing here breaks lines or counts pages; the text face
// is named, never embedded, except the drop-cap face when asked for and used.

import { readTtf } from './ttf.js';
import { xmlText, XML_DECLARATION } from './xml.js';
import { fittedHead } from './pdf.js';
import {
  defaultOptions,
  outline,
  afterCap,
  dropSize,
  headingOf,
  wordsLine,
  fileNameOf,
  PAGE,
  MARGIN_TWIP,
  FONTS,
  FACE_SHAPE,
  DROP_GAP,
  TITLE_SCALE,
} from './manuscript.js';

const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PKG_RELS = 'http://schemas.openxmlformats.org/package/2006/relationships';
const CONTENT_TYPES = 'http://schemas.openxmlformats.org/package/2006/content-types';
const REL = (type) => `${R}/${type}`;
const MAIN = 'application/vnd.openxmlformats-officedocument.wordprocessingml';

/** The fixed key the embedded face is obfuscated with; fixed so the output never varies. */
export const FONT_KEY = '{4F1C2A7E-93B5-4D08-A6E2-5C0B7D19F3A4}';

const INDENT = 720;
const familyOf = (font) => font.family || 'Quirel Pro';

export const docxName = (book, details) => fileNameOf(book, details, 'docx');

/** The first 32 bytes of the face XORed with the key, as ECMA-376 prescribes for embedded fonts. */
export function obfuscate(bytes, guid = FONT_KEY) {
  const hex = guid.replace(/[^0-9A-Fa-f]/g, '');
  const key = [];
  for (let j = 0; j < 16; j++) key.push(parseInt(hex.slice(2 * j, 2 * j + 2), 16));
  const out = Uint8Array.from(bytes);
  for (let i = 0; i < 32 && i < out.length; i++) out[i] ^= key[15 - (i % 16)];
  return out;
}

const attrs = (pairs) =>
  pairs
    .filter(([, v]) => v !== undefined && v !== null)
    .map(([k, v]) => ` ${k}="${xmlText(String(v))}"`)
    .join('');

/** The parts of the Word file, in package order. */
export function buildDocxParts(book, given, details, assets) {
  const o = defaultOptions(given);
  const faceKey = FONTS[o.font] ? o.font : 'times';
  const faceName = FONTS[o.font]?.docx ?? 'Times New Roman';
  const half = Math.round(o.fontSize * 2);
  const line = Math.round(o.lineSpacing * 240);
  const page = PAGE[o.pageSize] ?? PAGE.letter;
  const margin = MARGIN_TWIP[o.margins] ?? MARGIN_TWIP.normal;
  // Shortened as the PDF shortens it, so a long title never fills the header.
  const head = fittedHead(book, o, details);

  let face = null;
  if (o.dropCaps && o.dropCapFont && assets?.dropFont) {
    const bytes = assets.dropFont instanceof Uint8Array ? assets.dropFont : new Uint8Array(assets.dropFont);
    const font = readTtf(bytes);
    if (font.mayEmbed) face = { font, bytes };
  }
  let capsWritten = 0;

  // Run properties in the schema's order: rFonts, b, i, position, sz, szCs.
  const runProps = ({ strong = false, em = false, size = half, font = faceName, position = null } = {}) =>
    `<w:rPr><w:rFonts${attrs([['w:ascii', font], ['w:hAnsi', font]])}/>` +
    (strong ? '<w:b/>' : '') +
    (em ? '<w:i/>' : '') +
    (position !== null ? `<w:position w:val="${position}"/>` : '') +
    `<w:sz w:val="${size}"/><w:szCs w:val="${size}"/></w:rPr>`;
  const run = (text, props) => `<w:r>${runProps(props)}<w:t xml:space="preserve">${xmlText(text)}</w:t></w:r>`;
  const field = (inner) => `<w:r>${runProps()}${inner}</w:r>`;

  const para = (content, { keepNext = false, before = 0, after = 0, indent = 0, jc = 'left', rtl = false } = {}) =>
    '<w:p><w:pPr>' +
    (keepNext ? '<w:keepNext/>' : '') +
    (rtl ? '<w:bidi/>' : '') +
    `<w:spacing w:before="${before}" w:after="${after}" w:line="${line}" w:lineRule="auto"/>` +
    (indent ? `<w:ind w:firstLine="${indent}"/>` : '') +
    `<w:jc w:val="${jc}"/></w:pPr>${content}</w:p>`;

  const runsXml = (runs) => runs.map((r) => run(r.text, r)).join('');

  // Word shapes a drop cap's letter apart from the rest of its word: a
  // zero-width joiner either side of the cut keeps each side in its joined
  // form.
  const joinedCap = (drop) => (drop.joins ? `${drop.cap}\u200d` : drop.cap);
  const joinedRest = (runs, drop) => {
    const rest = afterCap(runs, drop.cap);
    if (!drop.joins || !rest.length) return rest;
    return [{ ...rest[0], text: `\u200d${rest[0].text}` }, ...rest.slice(1)];
  };

  const dropCapParagraph = (lines, cap, rtl) => {
    const s = o.fontSize;
    const k = o.lineSpacing;
    const natural = FONTS[faceKey].line;
    const shape = FACE_SHAPE[faceKey];
    const pitch = s * k * natural;
    let share = shape.cap;
    let up = natural - shape.descent;
    let under = shape.descent;
    if (face) {
      share = face.font.capHeight / face.font.unitsPerEm;
      up = face.font.ascent / face.font.unitsPerEm;
      under = face.font.descent / face.font.unitsPerEm;
    }
    const capSize = dropSize(lines, pitch, shape.cap * s, share);
    const frame = (lines - 1) * pitch + natural * s;
    const lower = (frame * under) / (up + under) - shape.descent * s;
    return (
      '<w:p><w:pPr><w:keepNext/>' +
      `<w:framePr w:dropCap="drop" w:lines="${lines}" w:hSpace="${Math.round(capSize * DROP_GAP * 20)}"` +
      ' w:wrap="around" w:vAnchor="text" w:hAnchor="text"/>' +
      (rtl ? '<w:bidi/>' : '') +
      `<w:spacing w:before="0" w:after="0" w:line="${Math.floor(frame * 20)}" w:lineRule="exact"/>` +
      '<w:textAlignment w:val="baseline"/></w:pPr>' +
      run(cap, {
        font: face ? familyOf(face.font) : faceName,
        position: -Math.round(lower * 2),
        size: Math.round(capSize * 2),
      }) +
      '</w:p>'
    );
  };

  const pageBreak = para('<w:r><w:br w:type="page"/></w:r>');
  const body = [];
  for (const b of outline(book, o, details)) {
    if (b.kind === 'cover') {
      body.push(para(''), para(''), para(''));
      if (b.address !== '') for (const row of b.address.split('\n')) body.push(para(run(row)));
      body.push(para(''));
      body.push(para(run(b.title, { strong: true, size: b.big ? Math.round(o.fontSize * TITLE_SCALE * 2) : half }), { jc: 'center' }));
      if (b.author) body.push(para(run(`by ${b.author}`), { jc: 'center' }));
      if (b.words !== 0) body.push(para(run(wordsLine(b.words)), { jc: 'center' }));
    } else if (b.kind === 'chapter') {
      if (b.page) body.push(pageBreak);
      body.push(para(run(headingOf(b), { strong: true }), { jc: 'center', before: 480, after: 480, keepNext: true }));
    } else if (b.kind === 'break') {
      body.push(b.text !== '' ? para(run(b.text), { jc: 'center', before: 240, after: 240 }) : para(''));
    } else if (b.drop) {
      capsWritten++;
      body.push(dropCapParagraph(b.drop.lines, joinedCap(b.drop), !!b.rtl));
      body.push(para(runsXml(joinedRest(b.runs, b.drop)), { rtl: !!b.rtl }));
    } else {
      body.push(para(runsXml(b.runs), { indent: b.opening || !o.firstLineIndent ? 0 : INDENT, rtl: !!b.rtl }));
    }
  }

  const embed = face && capsWritten > 0 ? face : null;
  const sect =
    '<w:sectPr>' +
    (head !== null ? '<w:headerReference w:type="default" r:id="rIdHeader"/>' : '') +
    `<w:pgSz w:w="${page.twipWidth}" w:h="${page.twipHeight}"/>` +
    `<w:pgMar w:top="${margin}" w:right="${margin}" w:bottom="${margin}" w:left="${margin}"` +
    ` w:header="${Math.round(margin / 2)}" w:footer="720" w:gutter="0"/></w:sectPr>`;

  const types = [
    `<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>`,
    `<Default Extension="xml" ContentType="application/xml"/>`,
  ];
  if (embed) types.push(`<Default Extension="odttf" ContentType="application/vnd.openxmlformats-officedocument.obfuscatedFont"/>`);
  types.push(`<Override PartName="/word/document.xml" ContentType="${MAIN}.document.main+xml"/>`);
  if (head !== null) types.push(`<Override PartName="/word/header1.xml" ContentType="${MAIN}.header+xml"/>`);
  if (embed) {
    types.push(`<Override PartName="/word/fontTable.xml" ContentType="${MAIN}.fontTable+xml"/>`);
    types.push(`<Override PartName="/word/settings.xml" ContentType="${MAIN}.settings+xml"/>`);
  }

  const rels = (list) =>
    `${XML_DECLARATION}<Relationships xmlns="${PKG_RELS}">` +
    list.map(([id, type, target]) => `<Relationship Id="${id}" Type="${REL(type)}" Target="${target}"/>`).join('') +
    '</Relationships>';
  const docRels = [];
  if (head !== null) docRels.push(['rIdHeader', 'header', 'header1.xml']);
  if (embed) docRels.push(['rIdFontTable', 'fontTable', 'fontTable.xml'], ['rIdSettings', 'settings', 'settings.xml']);

  const parts = [
    { path: '[Content_Types].xml', data: `${XML_DECLARATION}<Types xmlns="${CONTENT_TYPES}">${types.join('')}</Types>` },
    { path: '_rels/.rels', data: rels([['rId1', 'officeDocument', 'word/document.xml']]) },
    { path: 'word/_rels/document.xml.rels', data: rels(docRels) },
    {
      path: 'word/document.xml',
      data: `${XML_DECLARATION}<w:document xmlns:w="${W}" xmlns:r="${R}"><w:body>${body.join('')}${sect}</w:body></w:document>`,
    },
  ];
  if (head !== null) {
    parts.push({
      path: 'word/header1.xml',
      data:
        `${XML_DECLARATION}<w:hdr xmlns:w="${W}" xmlns:r="${R}"><w:p><w:pPr><w:jc w:val="right"/></w:pPr>` +
        run(`${head} / `) +
        field('<w:fldChar w:fldCharType="begin"/>') +
        field('<w:instrText xml:space="preserve"> PAGE </w:instrText>') +
        field('<w:fldChar w:fldCharType="end"/>') +
        '</w:p></w:hdr>',
    });
  }
  if (embed) {
    parts.push(
      {
        path: 'word/fontTable.xml',
        data:
          `${XML_DECLARATION}<w:fonts xmlns:w="${W}" xmlns:r="${R}"><w:font${attrs([['w:name', familyOf(embed.font)]])}>` +
          `<w:embedRegular r:id="rIdFont1" w:fontKey="${FONT_KEY}"/></w:font></w:fonts>`,
      },
      { path: 'word/_rels/fontTable.xml.rels', data: rels([['rIdFont1', 'font', 'fonts/font1.odttf']]) },
      { path: 'word/settings.xml', data: `${XML_DECLARATION}<w:settings xmlns:w="${W}"><w:embedTrueTypeFonts/></w:settings>` },
      { path: 'word/fonts/font1.odttf', data: obfuscate(embed.bytes) },
    );
  }
  return parts;
}
