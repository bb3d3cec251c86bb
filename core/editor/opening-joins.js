// A drop cap sunk from a joined script keeps its word joined: while the
// chapter's opening sinks its letter, the opening paragraph is marked to draw
// that letter in its initial form, and the letters of the rest of the word
// the cut parted from it are each drawn in the form they take in the whole
// word (see `openingJoins`). Without a drop cap nothing is drawn: WebKit
// shapes the letters of two elements apart, so the word is left whole.

import { Plugin } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { openingJoins } from '../model/writing-direction.js';
import { openingLetter } from './drawing.js';

/** The decorations of `doc`'s opening when a drop cap is sunk there. */
export function openingJoinsOf(doc) {
  const letter = openingLetter(doc);
  if (!letter) return [];
  const joins = openingJoins(doc.child(1).textContent, letter.to - letter.from);
  if (!joins) return [];
  const pos = letter.from - 1;
  return [
    Decoration.node(pos, pos + doc.child(1).nodeSize, { class: 'cap-joins' }),
    ...joins.letters.map((l) => Decoration.inline(letter.from + l.from, letter.from + l.to, { class: `cap-${l.form}` })),
  ];
}

/** `sinking()` answers whether the open chapter has a drop cap now. */
export function openingJoinsPlugin(sinking) {
  // Asked for on every key: worked out again only when the title or the
  // opening paragraph is another node, so a key elsewhere reads no letters.
  let drawn = { title: null, opening: null, set: null };
  return new Plugin({
    props: {
      decorations(state) {
        if (!sinking()) return null;
        const { doc } = state;
        const title = doc.firstChild;
        const opening = doc.childCount > 1 ? doc.child(1) : null;
        if (drawn.title !== title || drawn.opening !== opening) {
          const found = openingJoinsOf(doc);
          drawn = { title, opening, set: found.length ? DecorationSet.create(doc, found) : null };
        }
        return drawn.set;
      },
    },
  });
}
