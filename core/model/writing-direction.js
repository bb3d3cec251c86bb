// Which way a paragraph runs, and how the opening word of a joined script
// keeps its joins when its first letter is sunk as a drop cap.
//
// A sunk letter is drawn apart from the rest of its word, so the engines
// shape the two apart: an Arabic letter then shows its lone form on both
// sides of the cut. The opening's letters are given their joined forms by
// name (the font's initial, medial and final forms) instead: the sunk letter
// its initial form, and each letter of the rest of the word that the cut left
// without its neighbour its medial or final form. Each such letter stands in
// an element of its own, as WebKit shapes the letters of two elements apart.

// The scripts written right to left.
const RIGHT_TO_LEFT =
  /[\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Samaritan}\p{Script=Mandaic}\p{Script=Adlam}\p{Script=Hanifi_Rohingya}\u200F\u061C]/u;
// A letter (or a mark of direction) that sets a paragraph's direction.
const STRONG = /[\p{L}\u200E\u200F\u061C]/u;

/** Whether a text holds a letter (or a mark of direction) that would set its paragraph's direction. */
export function setsDirection(text) {
  return STRONG.test(String(text ?? ''));
}

/** Whether a paragraph's text runs right to left: its first letter is of a right-to-left script. */
export function runsRightToLeft(text) {
  const t = String(text ?? '');
  const m = STRONG.exec(t);
  return !!m && RIGHT_TO_LEFT.test(m[0]);
}

// The Arabic letters that join only the letter before them; the other
// letters of the Arabic blocks join on both sides, bar the few that join
// neither (hamza and its like).
const RIGHT_JOINING = [
  [0x0622, 0x0625], [0x0627, 0x0627], [0x0629, 0x0629], [0x062f, 0x0632], [0x0648, 0x0648],
  [0x0671, 0x0673], [0x0675, 0x0677], [0x0688, 0x0699], [0x06c0, 0x06c0], [0x06c3, 0x06cb],
  [0x06cd, 0x06cd], [0x06cf, 0x06cf], [0x06d2, 0x06d3], [0x06d5, 0x06d5], [0x06ee, 0x06ef],
  [0x0759, 0x075b], [0x076b, 0x076c], [0x0771, 0x0771], [0x0773, 0x0774], [0x0778, 0x0779],
];
const NON_JOINING = new Set([0x0621, 0x0674, 0x06fd, 0x06fe]);
const TATWEEL = 0x0640;
const ZWJ = 0x200d;

const inBlocks = (cp) => (cp >= 0x0620 && cp <= 0x06ff) || (cp >= 0x0750 && cp <= 0x077f);
const MARK = /^[\p{Mn}\p{Me}]$/u;
const LETTER = /^\p{L}$/u;

/**
 * How a character joins: 'dual' (both sides), 'right' (the letter before it
 * only), 'causing' (a tatweel or a zero-width joiner), 'transparent' (a mark,
 * which joining passes over) or 'none'.
 */
export function joiningOf(ch) {
  if (MARK.test(ch)) return 'transparent';
  const cp = ch.codePointAt(0);
  if (cp === TATWEEL || cp === ZWJ) return 'causing';
  if (!inBlocks(cp) || !LETTER.test(ch) || NON_JOINING.has(cp)) return 'none';
  return RIGHT_JOINING.some(([a, b]) => cp >= a && cp <= b) ? 'right' : 'dual';
}

const joinsAfter = (kind) => kind === 'dual' || kind === 'causing';
const joinsBefore = (kind) => kind === 'dual' || kind === 'right' || kind === 'causing';

// The letters of `text` from `from` on, each with the marks after it, as
// {from, to, kind}: read only as far as they are asked for, since a chain of
// joins ends within its word and the paragraph runs on.
function* lettersFrom(text, from) {
  for (let i = from; i < text.length; ) {
    const ch = String.fromCodePoint(text.codePointAt(i));
    const kind = joiningOf(ch);
    let end = i + ch.length;
    while (end < text.length && joiningOf(String.fromCodePoint(text.codePointAt(end))) === 'transparent') end++;
    yield { from: i, to: end, kind };
    i = end;
  }
}

/**
 * The joined forms a drop cap's opening needs, for a paragraph whose first
 * `sunk` code units are its sunk letter: null when that letter joins nothing
 * after it; else {letters}, the stretches [from, to) of the rest of its word
 * that the cut parted from their neighbour, each with the form it takes
 * ('medial' or 'final'). The sunk letter itself then takes its initial form.
 */
export function openingJoins(text, sunk) {
  const t = String(text ?? '');
  if (!(sunk > 0) || sunk >= t.length) return null;
  const base = [...t.slice(0, sunk)].find((ch) => LETTER.test(ch));
  if (!base || !joinsAfter(joiningOf(base))) return null;
  const rest = lettersFrom(t, sunk);
  let letter = rest.next().value;
  if (!letter || !joinsBefore(letter.kind)) return null;
  // The letters joined in a chain from the cut on; after the first that
  // joins nothing after it, the engine shapes the rest of the word itself.
  const letters = [];
  for (;;) {
    const next = rest.next().value;
    const onward = joinsAfter(letter.kind) && !!next && joinsBefore(next.kind);
    letters.push({ from: letter.from, to: letter.to, form: onward ? 'medial' : 'final' });
    if (!onward) return { letters };
    letter = next;
  }
}
