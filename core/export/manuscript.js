// What a manuscript is: the export options, the page and face tables, and the
// one walk of a book into blocks that every writer and the preview read, so
// they cannot disagree about where a chapter starts or which letters sink.
// Pure: no page element, file or clock.

import { dropLines } from '../model/book.js';
import { runsOf } from '../model/marks.js';
import { openingJoins, runsRightToLeft } from '../model/writing-direction.js';

export const PAGE = {
  letter: { label: 'US Letter', width: 612, height: 792, twipWidth: 12240, twipHeight: 15840 },
  a4: { label: 'A4', width: 595.28, height: 841.89, twipWidth: 11906, twipHeight: 16838 },
};

export const MARGIN_PT = { narrow: 36, normal: 72, wide: 90 };
export const MARGIN_TWIP = { narrow: 720, normal: 1440, wide: 1800 };

export const SCENE_BREAKS = {
  stars: { label: '* * *', text: '* * *' },
  dash: { label: '\u2014', text: '\u2014' },
  blank: { label: 'Blank line', text: '' },
};

// `line` is the face's natural line height as a multiple of the type size.
export const FONTS = {
  times: { label: 'Times New Roman', docx: 'Times New Roman', css: "'Times New Roman', Times, serif", line: 1.1074 },
  arial: { label: 'Arial', docx: 'Arial', css: 'Arial, Helvetica, sans-serif', line: 1.1172 },
  newsreader: { label: 'Newsreader', docx: 'Newsreader', css: "'Newsreader', Georgia, serif", line: 1.15 },
};

export const FONT_SIZE = { min: 9, max: 16, usual: 12 };

// Cap height and descent as shares of the type size.
export const FACE_SHAPE = {
  times: { cap: 0.662, descent: 0.2163 },
  arial: { cap: 0.716, descent: 0.2119 },
  newsreader: { cap: 0.66, descent: 0.25 },
};

/** The gap between a drop cap and the words beside it, as a share of the cap's size. */
export const DROP_GAP = 0.1;
/** How much larger the title is set when `bigTitle` is on. */
export const TITLE_SCALE = 1.5;

const YES_UNLESS_FALSE = [
  'showCover',
  'showAuthor',
  'headerAuthor',
  'showWordCount',
  'showChapterNumbers',
  'runningHeader',
  'firstLineIndent',
];
const NO_UNLESS_TRUE = ['bigTitle', 'indentFirst', 'dropCaps', 'dropCapFont'];

const text = (v, fallback) => (typeof v === 'string' && v !== '' ? v : fallback);

// A number, or a text holding one; anything else (null, true, a list) is not.
function numberOf(v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && v.trim() !== '') return Number(v);
  return NaN;
}

function fontSizeOf(v) {
  const n = numberOf(v);
  if (!Number.isFinite(n) || n <= 0) return FONT_SIZE.usual;
  return Math.min(FONT_SIZE.max, Math.max(FONT_SIZE.min, Math.round(n)));
}

// Read like the size: a stored text or a negative value would reach the
// writers as NaN or a negative leading.
function lineSpacingOf(v) {
  const n = numberOf(v);
  if (!Number.isFinite(n) || n <= 0) return 2;
  return Math.min(3, Math.max(1, n));
}

/** The export options with every default filled in; unknown keys dropped. */
export function defaultOptions(given) {
  const o = given && typeof given === 'object' && !Array.isArray(given) ? given : {};
  const out = {
    pageSize: text(o.pageSize, 'letter'),
    margins: text(o.margins, 'normal'),
    font: text(o.font, 'times'),
    fontSize: fontSizeOf(o.fontSize),
    lineSpacing: lineSpacingOf(o.lineSpacing),
    sceneBreak: text(o.sceneBreak, 'stars'),
  };
  for (const k of YES_UNLESS_FALSE) out[k] = o[k] !== false;
  for (const k of NO_UNLESS_TRUE) out[k] = o[k] === true;
  out.chapterLabel = text(o.chapterLabel, 'Chapter');
  // A stored text would match chapter ids as substrings.
  out.chapters = Array.isArray(o.chapters) ? o.chapters.filter((id) => typeof id === 'string') : null;
  return out;
}

/** The book's chapters that the options export, in the book's own order. */
export function exportedChapters(book, options) {
  const all = Array.isArray(book?.chapters) ? book.chapters : [];
  const { chapters } = defaultOptions(options);
  if (chapters === null) return all;
  const wanted = new Set(chapters);
  return all.filter((ch) => wanted.has(ch.id));
}

const WHITE = /\s+/u;

function wordsIn(t) {
  if (typeof t !== 'string') return 0;
  const trimmed = t.trim();
  return trimmed === '' ? 0 : trimmed.split(WHITE).length;
}

const paragraphsOf = (scene) => (Array.isArray(scene?.paragraphs) ? scene.paragraphs : []);
const scenesOf = (ch) => (Array.isArray(ch?.scenes) ? ch.scenes : []);

/** The number of words in the exported chapters. */
export function countWords(book, options) {
  let n = 0;
  for (const ch of exportedChapters(book, options)) {
    for (const sc of scenesOf(ch)) for (const p of paragraphsOf(sc)) n += wordsIn(p?.text);
  }
  return n;
}

const CAP = /^[\p{Ps}\p{Pi}\p{Pf}\p{Po}]{0,3}(?:\p{L}\p{M}*|\p{N})/u;

/** The letters a drop cap takes from the front of a paragraph, or empty. */
export function capOf(t) {
  const m = typeof t === 'string' ? CAP.exec(t) : null;
  return m ? m[0] : '';
}

/** The runs with the cap's letters (UTF-16 units) taken off the front. */
export function afterCap(runs, cap) {
  let left = cap.length;
  const out = [];
  for (const r of runs) {
    if (left >= r.text.length) {
      left -= r.text.length;
      continue;
    }
    out.push(left > 0 ? { ...r, text: r.text.slice(left) } : r);
    left = 0;
  }
  return out;
}

/**
 * The runs after a cap with each letter `openingJoins` names for the cap's
 * word (`letters`, offsets in the whole paragraph) a run of its own carrying
 * its `form`, so a format can give it the form it has in the whole word.
 */
export function joinedAfterCap(runs, cap, letters) {
  const rest = afterCap(runs, cap);
  if (!letters?.length) return rest;
  const out = [];
  let at = cap.length;
  for (const r of rest) {
    let from = 0;
    for (const l of letters) {
      const [a, b] = [Math.max(l.from - at, from), Math.min(l.to - at, r.text.length)];
      if (a >= b) continue;
      if (a > from) out.push({ ...r, text: r.text.slice(from, a) });
      out.push({ ...r, text: r.text.slice(a, b), form: l.form });
      from = b;
    }
    if (from < r.text.length) out.push(from > 0 ? { ...r, text: r.text.slice(from) } : r);
    at += r.text.length;
  }
  return out;
}

/**
 * The type size of a drop cap: its top meets the top of the first line's
 * capitals and its foot stands on the last sunk line's baseline.
 */
export function dropSize(lines, pitch, bodyCap, capShare) {
  return ((lines - 1) * pitch + bodyCap) / capShare;
}

const titleOf = (book, details) => text(details?.title, '') || text(book?.title, '') || 'Untitled';

// The byline (pen name), else the legal name.
const authorOf = (details) => text(details?.byline, '').trim() || text(details?.author, '').trim();

/** The title an export's cover, head and file name use. */
export const exportTitle = titleOf;

/** The name on the title page and in the ebook's creator: the byline, else the legal name. */
export function coverAuthor(options, details) {
  return defaultOptions(options).showAuthor ? authorOf(details) : '';
}

/** The running head without its page number, or null when there is none. */
export function runningHead(book, options, details) {
  const o = defaultOptions(options);
  if (!o.runningHeader) return null;
  const who = o.headerAuthor ? authorOf(details) : '';
  const words = who === '' ? [] : who.split(WHITE);
  const surname = words.length ? words[words.length - 1] : '';
  const title = titleOf(book, details).toUpperCase();
  return surname ? `${surname} / ${title}` : title;
}

/** A chapter block's heading text. */
export function headingOf(block) {
  const numberedText = `${block.label} ${block.number}`;
  if (block.numbered) return block.title ? `${numberedText} \u2014 ${block.title}` : numberedText;
  return block.title || numberedText;
}

/** A whole number with comma thousands separators, the English convention. */
export const thousands = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

/** A word count with comma thousands separators and " words". */
export function wordsLine(n) {
  return `${thousands(n)} words`;
}

/** The walk of the book into cover, chapter, break and paragraph blocks. */
export function outline(book, options, details) {
  const o = defaultOptions(options);
  const blocks = [];
  if (o.showCover) {
    blocks.push({
      kind: 'cover',
      title: titleOf(book, details),
      author: o.showAuthor ? authorOf(details) : '',
      words: o.showWordCount ? countWords(book, o) : 0,
      address: text(details?.address, ''),
      big: o.bigTitle,
    });
  }
  const breakText = (SCENE_BREAKS[o.sceneBreak] ?? SCENE_BREAKS.stars).text;
  exportedChapters(book, o).forEach((ch, at) => {
    const n = at + 1;
    blocks.push({
      kind: 'chapter',
      page: o.showCover || n > 1,
      number: n,
      label: o.chapterLabel,
      title: text(ch?.title, ''),
      numbered: o.showChapterNumbers,
    });
    const sink = o.dropCaps ? dropLines(ch?.dropCap) : 0;
    let first = true;
    scenesOf(ch).forEach((sc, s) => {
      if (s > 0) blocks.push({ kind: 'break', text: breakText });
      paragraphsOf(sc).forEach((p, i) => {
        const t = typeof p?.text === 'string' ? p.text : '';
        if (t.trim() === '') return;
        const cap = first && sink !== 0 ? capOf(t) : '';
        first = false;
        const block = {
          kind: 'paragraph',
          runs: runsOf(t, p.marks),
          opening: cap !== '' || (i === 0 && !o.indentFirst),
        };
        // Laid out the way its first letter is written.
        if (runsRightToLeft(t)) block.rtl = true;
        if (cap !== '') {
          block.drop = { lines: sink, cap };
          const joins = openingJoins(t, cap.length);
          if (joins) block.drop.joins = joins.letters;
        }
        blocks.push(block);
      });
    });
  });
  return blocks;
}

const FORBIDDEN = /[\\/:*?"<>|]/g;
// Control characters that are not white space, and DEL: no file system wants them.
const CONTROLS = /[\u0000-\u0008\u000E-\u001F\u007F]/g;
const LONE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** A file name stem from a title. */
export function sanitizeFilename(title) {
  let s = String(title ?? '')
    .replace(LONE, '')
    .replace(FORBIDDEN, '')
    .replace(CONTROLS, '')
    .replace(/\s+/gu, ' ')
    .trim();
  if (s.length > 80) {
    s = s.slice(0, 80);
    // Half a pair would make the name unencodable.
    if (/[\uD800-\uDBFF]$/.test(s)) s = s.slice(0, 79);
  }
  return s === '' ? 'Untitled' : s;
}

/** The suggested file name of an export: the title's stem and the extension. */
export function fileNameOf(book, details, extension) {
  return `${sanitizeFilename(titleOf(book, details))}.${extension}`;
}
