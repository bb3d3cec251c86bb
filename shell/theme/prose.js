// How the writing is set: its size, its measure (line length) and a
// first-line indent. Machine preferences in local storage, put on the root as
// tokens and one attribute; never stored in a book. The reading screen sets
// its own type and ignores them.

import { readPref, writePref } from '../../core/model/prefs.js';

export const SIZES = [16, 18, 20, 22, 24];
export const SIZE_NORMAL = 18;
export const MEASURES = [40, 47, 54, 60, 66, 73];
export const MEASURE_NORMAL = 66;
/** Average characters of English prose in the width of the prose face's "0". */
export const CHARS_PER_CH = 1.4;

const KEY_SIZE = 'quirel.prose.size';
const KEY_MEASURE = 'quirel.prose.measure';
const KEY_INDENT = 'quirel.prose.indent';

const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

// What this page chose, so a refused write still holds until the page goes.
const here = {};

function stepFrom(key, steps, normal) {
  if (has(here, key)) return here[key];
  const raw = readPref(key);
  if (raw === null || raw.trim() === '') return normal;
  const n = Number(raw);
  return steps.includes(n) ? n : normal;
}

export const proseSize = () => stepFrom(KEY_SIZE, SIZES, SIZE_NORMAL);
export const proseMeasure = () => stepFrom(KEY_MEASURE, MEASURES, MEASURE_NORMAL);
export const proseIndent = () => (has(here, KEY_INDENT) ? here[KEY_INDENT] : readPref(KEY_INDENT) === 'on');

/** The label number of a measure step: the characters it holds, to the nearest 5. */
export function charactersAt(measure) {
  return Math.round((measure * CHARS_PER_CH) / 5) * 5;
}

/** Puts the size, the measure and the indent in force on the root; stores nothing. */
export function applyProse(size = proseSize(), measure = proseMeasure()) {
  const root = globalThis.document?.documentElement;
  if (!root) return;
  root.style.setProperty('--prose-size', `${size}px`);
  root.style.setProperty('--measure', `${measure}ch`);
  if (proseIndent()) root.setAttribute('data-prose-indent', '');
  else root.removeAttribute('data-prose-indent');
}

/**
 * Starts the prose face loading, upright and italic, at the size in force. A
 * face that blocks its text until it arrives would otherwise be asked for only
 * when the first chapter is laid out; asked now, it arrives while the book opens.
 */
export function loadProseFace() {
  const doc = globalThis.document;
  if (!doc?.fonts || typeof getComputedStyle !== 'function') return;
  const face = getComputedStyle(doc.documentElement).getPropertyValue('--prose').trim();
  if (!face) return;
  for (const style of ['', 'italic ']) doc.fonts.load(`${style}${proseSize()}px ${face}`).catch(() => {});
}

/** Stores and applies a size step; anything else changes nothing. Answers the size in force. */
export function chooseSize(size) {
  if (!SIZES.includes(size)) return proseSize();
  here[KEY_SIZE] = size;
  writePref(KEY_SIZE, String(size));
  applyProse(size, proseMeasure());
  return size;
}

/** Stores and applies a measure step; anything else changes nothing. Answers the measure in force. */
export function chooseMeasure(measure) {
  if (!MEASURES.includes(measure)) return proseMeasure();
  here[KEY_MEASURE] = measure;
  writePref(KEY_MEASURE, String(measure));
  applyProse(proseSize(), measure);
  return measure;
}

/** Stores and applies the indent switch; answers it. */
export function chooseIndent(on) {
  const value = !!on;
  here[KEY_INDENT] = value;
  writePref(KEY_INDENT, value ? 'on' : 'off');
  applyProse();
  return value;
}
