// Lays a manuscript out on pages and writes the PDF itself. The text is set in
// the standard faces every reader supplies, so it breaks its own lines against
// their fixed widths; the only face it may embed is the drop-cap face. No
// clock reaches the file: the same book gives the same bytes.

import { WIDTHS } from './metrics.js';
import { winAnsi, CODE_POINTS } from './winansi.js';
import { clusters, drawnOf, encode, unprintable, withoutControls } from './glyphs.js';
import { readTtf } from './ttf.js';
import {
  defaultOptions,
  outline,
  runningHead,
  afterCap,
  dropSize,
  headingOf,
  wordsLine,
  fileNameOf,
  PAGE,
  MARGIN_PT,
  FONTS,
  DROP_GAP,
  TITLE_SCALE,
} from './manuscript.js';

export { winAnsi };

export const PDF_FAMILY = { times: 'times', arial: 'helvetica', newsreader: 'times' };
/** The faces the PDF cannot set, and what it sets instead. */
export const PDF_SUBSTITUTE = { newsreader: 'times' };

// Indexed by (1 when strong) + (2 when em); the index plus 1 names the resource.
const FACES = {
  times: ['Times-Roman', 'Times-Bold', 'Times-Italic', 'Times-BoldItalic'],
  helvetica: ['Helvetica', 'Helvetica-Bold', 'Helvetica-Oblique', 'Helvetica-BoldOblique'],
};
const CAP_HEIGHT = { times: 0.662, helvetica: 0.718 };

const INDENT = 36;
const HEADING_SPACE = 24;
const BREAK_SPACE = 12;
const ROMAN = 0;
const BOLD = 1;
const EMBEDDED = 4;
const ELLIPSIS = '\u2026';

const faceOf = (run) => (run.strong ? 1 : 0) + (run.em ? 2 : 0);
// Unicode's white space, not the engine's \s, which counts U+FEFF: that
// draws nothing and parts no words.
const WHITE = /^\p{White_Space}+$/u;
const SPLIT = /(\p{White_Space}+)/u;
const num = (n) => n.toFixed(2);

function literal(bytes) {
  let out = '(';
  for (let i = 0; i < bytes.length; i++) {
    const c = bytes.charCodeAt(i);
    if (c === 40 || c === 41 || c === 92) out += '\\' + bytes[i];
    else if (c >= 32 && c <= 126) out += bytes[i];
    else out += '\\' + c.toString(8).padStart(3, '0');
  }
  return out + ')';
}

function widthOf(bytes, table, size) {
  let w = 0;
  for (let i = 0; i < bytes.length; i++) w += table[bytes.charCodeAt(i)];
  return (w * size) / 1000;
}

// A letter the PDF cannot set, shown by a preview in the system's faces: about
// an em for the wide scripts and emoji, a broad letter's width for the rest.
const WIDE = /^[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Extended_Pictographic}\p{Regional_Indicator}\u3000-\u303f\uff01-\uff60]/u;
const guessedWidth = (cluster) => (WIDE.test(cluster) ? 1000 : 600);

// The width of the byte at i of a drawn text, in thousandths of the type size:
// with `letters`, what the preview shows in place of a "?".
function unitOf(d, i, table, letters) {
  const kept = letters ? d.lost?.[i] : null;
  return kept ? guessedWidth(kept) : table[d.bytes.charCodeAt(i)];
}

function measure(d, table, size, letters) {
  if (!letters || !d.lost) return widthOf(d.bytes, table, size);
  let w = 0;
  for (let i = 0; i < d.bytes.length; i++) w += unitOf(d, i, table, true);
  return (w * size) / 1000;
}

// Drawn texts one after another as one.
function joined(parts) {
  const bytes = parts.map((d) => d.bytes).join('');
  if (!parts.some((d) => d.lost)) return { bytes };
  return { bytes, lost: parts.flatMap((d) => d.lost ?? new Array(d.bytes.length).fill(null)) };
}

/** The characters of the blocks the PDF cannot draw: how many, and the first six different ones. */
export function cannotDraw(blocks) {
  let count = 0;
  const some = [];
  const look = (text) => {
    if (typeof text !== 'string') return;
    for (const c of unprintable(text)) {
      count++;
      if (some.length < 6 && !some.includes(c)) some.push(c);
    }
  };
  for (const b of blocks) {
    if (b.kind === 'paragraph') for (const r of b.runs) look(r.text);
    else if (b.kind === 'chapter') look(b.title);
    else if (b.kind === 'cover') {
      look(b.title);
      look(b.author);
      look(b.address);
    }
  }
  return { count, some };
}

export const pdfName = (book, details) => fileNameOf(book, details, 'pdf');

// The drop-cap face, when asked for, given and allowed to be embedded.
function embeddedFace(options, assets) {
  if (!options.dropCaps || !options.dropCapFont || !assets?.dropFont) return null;
  const bytes = assets.dropFont instanceof Uint8Array ? assets.dropFont : new Uint8Array(assets.dropFont);
  const font = readTtf(bytes);
  return font.mayEmbed ? { font, bytes } : null;
}

const HEAD_RESERVE = ' / 9999';

/**
 * The running head as every writer prints it before " / " and the page number:
 * shortened with "…" until it fits the text width with room for a four-digit
 * page number, measured in the PDF's roman face at the type size. The title
 * gives way, never the page number.
 */
export function fittedHead(book, given, details) {
  const o = defaultOptions(given);
  const head = runningHead(book, o, details);
  if (head === null) return null;
  const table = WIDTHS[PDF_FAMILY[o.font] ?? 'times'][ROMAN];
  const page = PAGE[o.pageSize] ?? PAGE.letter;
  const room = page.width - 2 * (MARGIN_PT[o.margins] ?? MARGIN_PT.normal);
  const fits = (text) => widthOf(encode(text + HEAD_RESERVE), table, o.fontSize) <= room;
  if (fits(head)) return head;
  const chars = Array.from(head);
  let k = chars.length;
  let text = head;
  do {
    k--;
    text = chars.slice(0, k).join('').trimEnd() + ELLIPSIS;
  } while (k > 0 && !fits(text));
  return text;
}

/**
 * The manuscript laid out on pages, as the PDF prints it and the studio shows
 * it, a few pages at a time: {layout, more(count)}. `more` lays out blocks
 * until `count` more pages are finished or the book ends, and answers whether
 * it has ended. The layout is {pages: [{items}], done, page, margin, size,
 * leading, head, family, embed, embedUsed, letters}; each item is a text
 * object {x, y, size, tokens, kind, block} with y the baseline from the foot
 * of the page, `kind` the outline block's kind ("cap" for a drop cap),
 * `block` its index, and each token {face, bytes, lost} (face 4 is the
 * embedded drop-cap face; `lost` as `drawnOf` gives it). With `letters`, for
 * a preview of a format that keeps every letter, what the PDF prints as "?"
 * is measured as the letter itself would be.
 */
export function startLayout(book, given, details, assets, { letters = false } = {}) {
  const options = defaultOptions(given);
  const family = PDF_FAMILY[options.font] ?? 'times';
  const widths = WIDTHS[family];
  const page = PAGE[options.pageSize] ?? PAGE.letter;
  const margin = MARGIN_PT[options.margins] ?? MARGIN_PT.normal;
  const size = options.fontSize;
  const leading = size * options.lineSpacing * (FONTS[options.font]?.line ?? 1.1074);
  const width = page.width - 2 * margin;
  const embed = embeddedFace(options, assets);
  const blocks = outline(book, options, details);
  let at = 0;
  let kind = '';

  const pages = [];
  let current = null;
  let y = 0;
  const newPage = () => {
    current = { items: [] };
    pages.push(current);
    y = page.height - margin - 0.8 * leading;
  };
  // Whether the block being laid out runs right to left: its items say so,
  // for a preview that draws its letters (the PDF's faces set none of them).
  let rtl = false;
  const draw = (x, atSize, tokens, more = null) => {
    const item = { x, y, size: atSize, tokens, kind, block: at };
    if (rtl) item.rtl = true;
    current.items.push(more ? Object.assign(item, more) : item);
  };
  const down = (by = leading) => {
    y -= by;
  };
  const fits = () => y >= margin;
  newPage();

  // Words repeat: each (face, word) becomes one shared token, encoded and
  // measured once.
  const known = [new Map(), new Map(), new Map(), new Map()];
  const tokenOf = (chunk, face) => {
    let t = known[face].get(chunk);
    if (t === undefined) {
      const space = WHITE.test(chunk);
      const d = space ? { bytes: ' ', breaks: [] } : drawnOf(chunk);
      t = { space, face, bytes: d.bytes, breaks: d.breaks, lost: d.lost, width: measure(d, widths[face], size, letters) };
      known[face].set(chunk, t);
    }
    return t;
  };
  const tokensOf = (runs, forced = null) => {
    const out = [];
    for (const run of runs) {
      const face = forced ?? faceOf(run);
      // Gone before the split, so a control between two spaces leaves one.
      for (const chunk of withoutControls(run.text).split(SPLIT)) {
        if (chunk !== '') out.push(tokenOf(chunk, face));
      }
    }
    return out;
  };

  const stretchOf = (t, from, to, hyphen = false) => {
    const bytes = t.bytes.slice(from, to) + (hyphen ? '-' : '');
    const breaks = t.breaks.filter((b) => b.at > from && b.at < to).map((b) => ({ at: b.at - from, hyphen: b.hyphen }));
    const lost = t.lost && [...t.lost.slice(from, to), ...(hyphen ? [null] : [])];
    const d = { space: false, face: t.face, bytes, breaks, lost };
    return { ...d, width: measure(d, widths[t.face], size, letters) };
  };

  // Where a word may be cut to fit `room`: at a soft hyphen or zero-width
  // space; when `anywhere`, also after a "/" or "-" that leaves the line at
  // least half full, else at the last letter that fits. Null when it cannot.
  const cutOf = (t, room, anywhere) => {
    const n = t.bytes.length;
    if (n < 2) return null;
    const table = widths[t.face];
    const upto = [0];
    for (let i = 0; i < n; i++) upto.push(upto[i] + (unitOf(t, i, table, letters) * size) / 1000);
    const hyphen = (table[45] * size) / 1000;
    let at = 0;
    let hyphenated = false;
    for (const b of t.breaks) {
      if (b.at > at && upto[b.at] + (b.hyphen ? hyphen : 0) <= room) {
        at = b.at;
        hyphenated = b.hyphen;
      }
    }
    if (anywhere) {
      for (let i = 1; i < n; i++) {
        const c = t.bytes[i - 1];
        if ((c === '/' || c === '-') && i > at && upto[i] <= room) {
          at = i;
          hyphenated = false;
        }
      }
      if (at === 0 || upto[at] < room / 2) {
        at = 1;
        while (at < n - 1 && upto[at + 1] <= room) at++;
        hyphenated = false;
      }
    }
    if (at === 0) return null;
    return { head: stretchOf(t, 0, at, hyphenated), rest: stretchOf(t, at, n) };
  };

  // Greedy: a held space goes in only between words. A word that does not fit
  // may break at a soft hyphen; one wider than a whole line is cut at the
  // margin so no letter runs off the paper.
  const breakLines = (tokens, firstRoom, otherRoom, drop = null) => {
    const roomOf = (k) => {
      if (drop && k < drop.lines) return otherRoom - drop.by;
      return k === 0 ? firstRoom : otherRoom;
    };
    const lines = [];
    let line = [];
    let used = 0;
    let held = null;
    const close = () => {
      lines.push(line);
      line = [];
      used = 0;
      held = null;
    };
    const add = (t) => {
      if (held && line.length) {
        line.push(held);
        used += held.width;
      }
      held = null;
      line.push(t);
      used += t.width;
    };
    for (let t of tokens) {
      if (t.space) {
        if (line.length) held = t;
        continue;
      }
      for (;;) {
        const room = roomOf(lines.length);
        const gap = held && line.length ? held.width : 0;
        if (used + gap + t.width <= room) break;
        if (line.length) {
          const cut = t.breaks.length ? cutOf(t, room - used - gap, false) : null;
          if (cut) {
            add(cut.head);
            t = cut.rest;
          }
          close();
          continue;
        }
        const cut = cutOf(t, room, true);
        if (!cut) break;
        add(cut.head);
        close();
        t = cut.rest;
      }
      add(t);
    }
    if (line.length) lines.push(line);
    return lines;
  };

  const lineWidth = (line) => line.reduce((w, t) => w + t.width, 0);
  const placed = (d, face) => [{ face, bytes: d.bytes, lost: d.lost }];

  // A centred text broken like a paragraph, so a long title stays on the paper.
  const drawCentred = (text, face, at = size, gap = leading) => {
    const scale = at / size;
    const tokens = tokensOf([{ text, em: false, strong: false }], face);
    const lines = breakLines(tokens, width / scale, width / scale);
    lines.forEach((line, i) => {
      if (i > 0) down(gap);
      if (!fits()) newPage();
      const w = lineWidth(line) * scale;
      draw(margin + (width - w) / 2, at, [{ face, ...joined(line) }]);
    });
  };

  const cover = (b) => {
    down();
    down();
    down();
    if (b.address !== '') {
      for (const row of b.address.split('\n')) {
        if (row !== '') draw(margin, size, placed(drawnOf(row), ROMAN));
        down();
      }
    }
    down();
    if (b.big) down(leading * (TITLE_SCALE - 1));
    const at = b.big ? size * TITLE_SCALE : size;
    drawCentred(b.title, BOLD, at, b.big ? leading * TITLE_SCALE : leading);
    down();
    if (b.author) {
      drawCentred(`by ${b.author}`, ROMAN);
      down();
    }
    if (b.words !== 0) {
      drawCentred(wordsLine(b.words), ROMAN);
      down();
    }
  };

  const chapter = (b) => {
    if (b.page && current.items.length) newPage();
    down(HEADING_SPACE);
    drawCentred(headingOf(b), BOLD);
    down();
    down(HEADING_SPACE);
  };

  const sceneBreak = (b) => {
    down(BREAK_SPACE);
    if (!fits()) newPage();
    if (b.text !== '') drawCentred(b.text, ROMAN);
    down();
    down(BREAK_SPACE);
  };

  const paragraph = (b) => {
    const flush = b.opening || !options.firstLineIndent;
    const lines = breakLines(tokensOf(b.runs), width - (flush ? 0 : INDENT), width);
    lines.forEach((line, i) => {
      if (!fits()) newPage();
      draw(margin + (i === 0 && !flush ? INDENT : 0), size, line);
      down();
    });
  };

  const sunk = (b) => {
    const { lines: L, cap } = b.drop;
    // A letter with its accents is one cluster, set whole in one face: the
    // embedded face only when it has every letter the cluster composes to.
    const runs = [];
    for (const c of clusters(cap.normalize('NFC'))) {
      const cps = Array.from(c, (ch) => ch.codePointAt(0));
      const inFace = !!embed && cps.every((cp) => winAnsi(cp) !== null && embed.font.has(cp));
      const last = runs[runs.length - 1];
      if (last && last.embedded === inFace) last.text += c;
      else runs.push({ embedded: inFace, text: c });
    }
    const lastEmbedded = runs[runs.length - 1].embedded;
    const share = lastEmbedded ? embed.font.capHeight / embed.font.unitsPerEm : CAP_HEIGHT[family];
    const capSize = dropSize(L, leading, CAP_HEIGHT[family] * size, share);
    let total = 0;
    for (const p of runs) {
      if (p.embedded) {
        let units = 0;
        for (const ch of p.text) units += embed.font.advance(ch.codePointAt(0));
        total += (units * capSize) / embed.font.unitsPerEm;
      } else {
        total += measure(drawnOf(p.text), widths[ROMAN], capSize, letters);
      }
    }
    const by = total + capSize * DROP_GAP;
    const lines = breakLines(tokensOf(afterCap(b.runs, cap)), width, width, { lines: L, by });
    if (y - (L - 1) * leading < margin && current.items.length) newPage();

    const sunkAt = y;
    y -= (L - 1) * leading;
    kind = 'cap';
    draw(
      margin,
      capSize,
      runs.map((p) => {
        if (p.embedded) layout.embedUsed = true;
        return placed(drawnOf(p.text), p.embedded ? EMBEDDED : ROMAN)[0];
      }),
      b.drop.joins ? { joins: [] } : null,
    );
    kind = 'paragraph';
    y = sunkAt;

    // The letters of the cap's word that begin its first line, with the
    // forms they take joined to it (`openingJoins`), counted from the line's start.
    const joins = b.drop.joins?.map((l) => ({ from: l.from - cap.length, to: l.to - cap.length, form: l.form }));
    lines.forEach((line, i) => {
      if (!fits()) newPage();
      draw(margin + (i < L ? by : 0), size, line, i === 0 && joins ? { joins } : null);
      down();
    });
    for (let i = lines.length; i < L; i++) down();
  };

  const head = fittedHead(book, options, details);
  const layout = { pages, done: false, page, margin, size, leading, head, family, embed, embedUsed: false, letters };
  const finished = () => (layout.done ? pages.length : pages.length - 1);
  const more = (count = Infinity) => {
    const goal = finished() + count;
    while (at < blocks.length && finished() < goal) {
      const b = blocks[at];
      kind = b.kind;
      rtl = !!b.rtl;
      if (b.kind === 'cover') cover(b);
      else if (b.kind === 'chapter') chapter(b);
      else if (b.kind === 'break') sceneBreak(b);
      else if (b.drop) sunk(b);
      else paragraph(b);
      at++;
    }
    layout.done = at >= blocks.length;
    return layout.done;
  };
  return { layout, more };
}

/** The running head of page n (from 1) as a text object, right-aligned at the margin. */
export function headItem(layout, n) {
  const { head, page, margin, size, family, letters } = layout;
  const d = drawnOf(`${head} / ${n}`);
  const x = page.width - margin - measure(d, WIDTHS[family][ROMAN], size, letters);
  return { x, y: page.height - margin / 2, size, tokens: [{ face: ROMAN, bytes: d.bytes, lost: d.lost }] };
}

// One text object: the matrix, then each token, selecting its face only when
// it differs from the one before.
function textObject(item) {
  let out = `BT\n1 0 0 1 ${num(item.x)} ${num(item.y)} Tm`;
  let face = -1;
  for (const t of item.tokens) {
    if (t.face !== face) {
      face = t.face;
      out += `\n/F${face + 1} ${num(item.size)} Tf`;
    }
    out += '\n' + (t.shown ??= `${literal(t.bytes)} Tj`);
  }
  return out + '\nET';
}

// Pages laid out between writing the finished ones out.
const PAGES_AT_ONCE = 16;

/** The manuscript as PDF bytes. */
export function buildPdf(book, given, details, assets) {
  const { layout, more } = startLayout(book, given, details, assets);
  // Each page's content stream is written once the page is finished, and its
  // laid-out lines let go: a long book never holds every line at once.
  const contents = [];
  const writeFinished = () => {
    const ready = layout.done ? layout.pages.length : layout.pages.length - 1;
    for (let i = contents.length; i < ready; i++) {
      const page = layout.pages[i];
      const objects = layout.head === null ? page.items : [headItem(layout, i + 1), ...page.items];
      contents.push(objects.map(textObject).join('\n'));
      page.items = [];
    }
  };
  while (!more(PAGES_AT_ONCE)) writeFinished();
  writeFinished();
  return writeFile({
    contents,
    page: layout.page,
    family: layout.family,
    embed: layout.embedUsed ? layout.embed : null,
  });
}

// The three objects of the embedded face, each written by a function.
function embeddedObjects(embed, firstId) {
  const { font, bytes } = embed;
  const scale = 1000 / font.unitsPerEm;
  const scaled = (v) => Math.round(v * scale);
  const name = font.family.replace(/[^A-Za-z0-9]/g, '') || 'QuirelPro';
  const widths = [];
  for (let k = 32; k <= 255; k++) {
    const cp = CODE_POINTS[k];
    widths.push(cp !== null && font.has(cp) ? scaled(font.advance(cp)) : 0);
  }
  return [
    (out) => {
      out.put(`<< /Length ${bytes.length} /Length1 ${bytes.length} >>\nstream\n`);
      out.put(bytes);
      out.put('\nendstream');
    },
    (out) =>
      out.put(
        `<< /Type /FontDescriptor /FontName /${name} /Flags 32 /FontBBox [${font.box.map(scaled).join(' ')}]` +
          ` /ItalicAngle 0 /Ascent ${scaled(font.ascent)} /Descent ${-scaled(font.descent)}` +
          ` /CapHeight ${scaled(font.capHeight)} /StemV 80 /FontFile2 ${firstId} 0 R >>`,
      ),
    (out) =>
      out.put(
        `<< /Type /Font /Subtype /TrueType /BaseFont /${name} /FirstChar 32 /LastChar 255` +
          ` /Widths [${widths.join(' ')}] /FontDescriptor ${firstId + 1} 0 R /Encoding /WinAnsiEncoding >>`,
      ),
  ];
}

// Objects in order: catalog, page tree, the four faces, the embedded face's
// three when used, two per page, and the information dictionary last.
function writeFile({ contents, page, family, embed }) {
  const firstPage = embed ? 10 : 7;
  const fonts = [3, 4, 5, 6].map((id, i) => `/F${i + 1} ${id} 0 R`);
  if (embed) fonts.push('/F5 9 0 R');
  const kids = contents.map((_, i) => `${firstPage + 2 * i + 1} 0 R`).join(' ');
  const text = (body) => (out) => out.put(body);

  const objects = [
    text('<< /Type /Catalog /Pages 2 0 R >>'),
    text(
      `<< /Type /Pages /Count ${contents.length} /Kids [${kids}] /MediaBox [0 0 ${num(page.width)} ${num(page.height)}]` +
        ` /Resources << /Font << ${fonts.join(' ')} >> >> >>`,
    ),
    ...FACES[family].map((name) => text(`<< /Type /Font /Subtype /Type1 /BaseFont /${name} /Encoding /WinAnsiEncoding >>`)),
    ...(embed ? embeddedObjects(embed, 7) : []),
  ];
  contents.forEach((content, i) => {
    objects.push((out) => {
      out.put(`<< /Length ${content.length} >>\nstream\n`);
      out.put(content);
      out.put('\nendstream');
    });
    objects.push(text(`<< /Type /Page /Parent 2 0 R /Contents ${firstPage + 2 * i} 0 R >>`));
  });
  objects.push(text('<< /Producer (Quirel) >>'));

  const out = new FileParts();
  out.put('%PDF-1.4\n%\u00e2\u00e3\u00cf\u00d3\n');
  const offsets = objects.map((write, i) => {
    const at = out.length;
    out.put(`${i + 1} 0 obj\n`);
    write(out);
    out.put('\nendobj\n');
    return at;
  });
  const xref = out.length;
  const count = objects.length;
  out.put(`xref\n0 ${count + 1}\n0000000000 65535 f \n`);
  for (const at of offsets) out.put(`${String(at).padStart(10, '0')} 00000 n \n`);
  out.put(`trailer\n<< /Size ${count + 1} /Root 1 0 R /Info ${count} 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return out.bytes();
}

// The file as it is written: texts of one byte a character, and byte arrays.
// Their lengths are known as they come, so the bytes are copied once, at the
// end, into a buffer of the exact size: nothing is grown or copied again.
class FileParts {
  constructor() {
    this.list = [];
    this.length = 0;
  }

  put(part) {
    this.list.push(part);
    this.length += part.length;
  }

  bytes() {
    const out = new Uint8Array(this.length);
    let at = 0;
    for (const part of this.list) {
      if (typeof part !== 'string') {
        out.set(part, at);
        at += part.length;
        continue;
      }
      for (let i = 0; i < part.length; i++) {
        const c = part.charCodeAt(i);
        if (c > 255) throw new Error(`a non-byte reached the PDF at ${at}`);
        out[at++] = c;
      }
    }
    return out;
  }
}
