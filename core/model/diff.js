// What changed between two versions of one paragraph, word by word, for the
// comparison view. It compares content, which is allowed here because both
// texts already belong to the same paragraph and the answer is only drawn.

import { isWhite } from './proof.js';

/** The most cells the comparison table may have. */
export const CEILING = 250_000;

const WORD = /[A-Za-z0-9_]/;
const space = (text, i) => isWhite(text.charCodeAt(i));

// Word runs, single other characters (a full stop that moved four words to the
// right then does not light up the whole tail of a sentence), and white space
// attached to the token before it. `key` is what matching compares: the
// token without its white space, or, `exact`, with it.
export function tokensOf(text, exact = false) {
  const tokens = [];
  let i = 0;
  const n = text.length;
  while (i < n) {
    const start = i;
    const c = text[i];
    if (WORD.test(c)) {
      while (i < n && WORD.test(text[i])) i++;
    } else if (!space(text, i)) {
      // One character, whole: a surrogate pair is not cut in two.
      i += text.codePointAt(i) > 0xffff ? 2 : 1;
    }
    const keyEnd = i;
    while (i < n && space(text, i)) i++;
    tokens.push({ key: text.slice(start, exact ? i : keyEnd), text: text.slice(start, i), at: start });
  }
  return tokens;
}

/**
 * The runs {kind, text, at, was, wasAt} from the old text to the new, or null
 * when the texts are the same or too long to compare. With `exact`, white
 * space counts too: a run the same in both is then the same to the letter.
 */
export function whatChanged(before, after, { exact = false } = {}) {
  const was = String(before ?? '');
  const now = String(after ?? '');
  if (was === now) return null;
  const a = tokensOf(was, exact);
  const b = tokensOf(now, exact);
  const n = a.length;
  const m = b.length;
  // Skipped rather than made slow: the caller draws both texts plainly.
  if (n * m > CEILING) return null;

  // Longest common subsequence of every pair of suffixes, from the ends back.
  const w = m + 1;
  const lcs = new Uint32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lcs[i * w + j] =
        a[i].key === b[j].key ? lcs[(i + 1) * w + j + 1] + 1 : Math.max(lcs[(i + 1) * w + j], lcs[i * w + j + 1]);
    }
  }

  const runs = [];
  const nowAt = (j) => (j < m ? b[j].at : now.length);
  const wasAtOf = (i) => (i < n ? a[i].at : was.length);
  function add(kind, text, at, old, wasAt) {
    const last = runs[runs.length - 1];
    if (last && last.kind === kind) {
      last.text += text;
      last.was += old;
      return;
    }
    runs.push({ kind, text, at, was: old, wasAt });
  }

  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i].key === b[j].key) {
      add('same', b[j].text, b[j].at, a[i].text, a[i].at);
      i++;
      j++;
    } else if (lcs[(i + 1) * w + j] >= lcs[i * w + j + 1]) {
      // Ties remove before they add.
      add('removed', '', nowAt(j), a[i].text, a[i].at);
      i++;
    } else {
      add('added', b[j].text, b[j].at, '', wasAtOf(i));
      j++;
    }
  }
  for (; i < n; i++) add('removed', '', nowAt(j), a[i].text, a[i].at);
  for (; j < m; j++) add('added', b[j].text, b[j].at, '', wasAtOf(i));
  return runs;
}

/** [start, end] of every stretch of the new text that is new. */
export function addedRanges(runs) {
  if (!runs) return [];
  return runs.filter((r) => r.kind === 'added').map((r) => [r.at, r.at + r.text.length]);
}
