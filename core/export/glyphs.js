// What the PDF draws for a stretch of text. Characters that draw nothing on
// screen (joiners, variation selectors, zero-width spaces, soft hyphens,
// control characters) draw nothing on paper either, and a sequence the
// encoding cannot set, such as an
// emoji built of several code points, prints as one "?", not one per part.
// The clusters are found by rule rather than by the engine's segmenter, so
// the window and Node give the same bytes.

import { winAnsi, CODE_POINTS } from './winansi.js';

const QUESTION = '?';
const SOFT_HYPHEN = 0xad;
const ZERO_WIDTH_SPACE = 0x200b;
const ZWJ = 0x200d;
const IGNORABLE = /\p{Default_Ignorable_Code_Point}/u;
const JOINS = /[\p{M}\p{Default_Ignorable_Code_Point}\p{Emoji_Modifier}]/u;
// Unicode's own white space: unlike the engine's \s it leaves out U+FEFF,
// which is no space and draws nothing.
const WHITE = /^\p{White_Space}/u;
// Every C0 and C1 control and DEL, save the tab, line feed and carriage
// return, which part words as the writer's white space.
const CONTROLS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/g;
const REGIONAL = (cp) => cp >= 0x1f1e6 && cp <= 0x1f1ff;
// Text made only of characters that map one to one needs no clustering.
const PLAIN = /^[\x20-\x7e\xa0-\xac\xae-\xff\u2013\u2014\u2018\u2019\u201c\u201d\u2026]*$/;

/**
 * The text in clusters: a base character with the marks, joiners, modifiers
 * and selectors that belong to it, and a pair of regional indicators as one.
 */
export function clusters(text) {
  const out = [];
  let last = null;
  let prev = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    const join =
      last !== null &&
      (JOINS.test(ch) || prev === ZWJ || (REGIONAL(cp) && last.length === 2 && REGIONAL(last.codePointAt(0))));
    if (join) last += ch;
    else {
      if (last !== null) out.push(last);
      last = ch;
    }
    prev = cp;
  }
  if (last !== null) out.push(last);
  return out;
}

// One cluster's bytes: nothing when it is all invisible, its letters when the
// encoding has every one, else null.
function clusterBytes(cluster) {
  let bytes = '';
  for (const ch of cluster) {
    if (IGNORABLE.test(ch)) continue;
    const b = winAnsi(ch.codePointAt(0));
    if (b === null) return null;
    bytes += String.fromCharCode(b);
  }
  return bytes;
}

/** The text without the control characters, which draw nothing. */
export const withoutControls = (text) => text.replace(CONTROLS, '');

function plainOf(text) {
  let bytes = '';
  for (const ch of text) bytes += String.fromCharCode(winAnsi(ch.codePointAt(0)));
  return { bytes, breaks: [] };
}

/**
 * A word as WinAnsi bytes, one character per byte, with the places a line may
 * break inside it: {bytes, breaks: [{at, hyphen}], lost}, `at` counting bytes
 * and `hyphen` set where a soft hyphen asks for a visible hyphen when broken
 * there. `lost`, only when some cluster could not be set, holds per byte the
 * cluster its "?" stands for (null for a byte that is its own letter), so a
 * preview of a format that keeps every letter can show them.
 */
export function drawnOf(given) {
  const text = withoutControls(given);
  if (PLAIN.test(text)) return plainOf(text);
  let bytes = '';
  const breaks = [];
  let stretch = '';
  let lost;
  const flush = () => {
    for (const c of clusters(stretch.normalize('NFC'))) {
      const b = clusterBytes(c);
      if (b === null) {
        lost ??= new Array(bytes.length).fill(null);
        lost.push(c);
      } else if (lost) for (let i = 0; i < b.length; i++) lost.push(null);
      bytes += b ?? QUESTION;
    }
    stretch = '';
  };
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    if (cp === SOFT_HYPHEN || cp === ZERO_WIDTH_SPACE) {
      flush();
      if (bytes.length) breaks.push({ at: bytes.length, hyphen: cp === SOFT_HYPHEN });
    } else stretch += ch;
  }
  flush();
  return { bytes, breaks: breaks.filter((b) => b.at < bytes.length), lost };
}

/** The letters bytes `from` to `to` of a drawn text stand for: what it printed as "?" given back. */
export function lettersOf({ bytes, lost }, from = 0, to = bytes.length) {
  let out = '';
  for (let i = from; i < to; i++) {
    const cp = CODE_POINTS[bytes.charCodeAt(i)];
    out += lost?.[i] ?? (cp === null ? '' : String.fromCodePoint(cp));
  }
  return out;
}

/** A text as WinAnsi bytes, with nothing for what draws nothing and "?" for what cannot be set. */
export const encode = (text) => drawnOf(text).bytes;

/** The stretches of a text that print as "?" in the PDF, one per cluster. */
export function unprintable(text) {
  if (PLAIN.test(text)) return [];
  const out = [];
  for (const c of clusters(withoutControls(text).normalize('NFC'))) if (clusterBytes(c) === null && !WHITE.test(c)) out.push(c);
  return out;
}
