// Paragraphs that say a word twice, or hold a word like the marked one, for
// finding a reader's mark again as the writer edits around it: in the
// anchoring tables, the browser and the real window alike.

export const LIKE = Object.freeze({
  DUSK: 'Then the grey boats came in at dusk.',
  GATE: 'He saw the red door and the red gate.',
  PIER: 'Then the grey boats came in. She waited on the pier. At dusk the grey gulls came home.',
  BOATS: 'Then the grey boats came in.',
  GULLS: 'Then the grey gulls cried.',
  DAWN: 'At dawn the long grey boats came in. By noon the grey gulls had gone.',
  SEA: 'Far away, the grey sea, grey sky, and the gulls.',
});

/** Where the `nth` (from 0) `words` start in `text`; a fixture without them is a mistake. */
export function nthOf(text, words, nth = 0) {
  let at = -1;
  for (let i = 0; i <= nth; i++) at = text.indexOf(words, at + 1);
  if (at < 0) throw new Error(`fixture: "${words}" #${nth} is not in "${text}"`);
  return at;
}
