// The drop cap is the opening letter drawn large by a decoration of the
// editor's own, a span round the letter that the style sheet sinks. The
// engine's ::first-letter is not used: WebKit answers caret places on the
// later lines of such a paragraph off by the letter's length, and then the
// letters typed at a line's end went in as replacements of those before. A
// span's text is the paragraph's own text, so every key, click, selection
// and composition in the opening paragraph is the engine's own, as in a
// paragraph without a cap.
//
// A drop cap sunk from a joined script keeps its word joined: the opening
// paragraph is marked to draw that letter in its initial form, and the
// letters of the rest of the word the cut parted from it are each drawn in
// the form they take in the whole word (see `openingJoins`). Without a drop
// cap nothing is drawn: WebKit shapes the letters of two elements apart, so
// the word is left whole.
//
// The caret right after the letter belongs on the first line, beside it:
// the editor would put it at the end of the floated letter's own text,
// where the engines draw it as tall as the letter and their End and Down
// move only within the letter. An empty mark after the letter makes the
// editor put it at the start of the words instead. Before the letter there
// is no place on the first line to put it, so the engine's caret there is
// hidden and the paragraph draws one of a line's height at the letter's edge.

import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { isPicture } from '../model/letters.js';
import { openingJoins } from '../model/writing-direction.js';
import { caughtUp, openingLetter } from './drawing.js';
import { capMeasures } from './cap-ink.js';

function afterLetter(view) {
  const mark = view.dom.ownerDocument.createElement('span');
  mark.className = 'drop-after';
  return mark;
}

// The spaces between the letter and the words beside it.
const SPACES = /^[ \u00a0]+/;

/**
 * The decorations of `doc`'s opening when a drop cap is sunk there;
 * `measured` ({below, space}, see cap-ink.js) once the faces are measured.
 */
export function dropLetterOf(doc, measured = null) {
  const letter = openingLetter(doc);
  if (!letter) return [];
  const text = doc.child(1).textContent;
  const lead = letter.to - letter.from;
  // A picture is taller than a capital of its size: it is drawn to the depth of its lines.
  const picture = isPicture(text.slice(0, lead));
  const fit = measured ? { style: `--drop-below: ${measured.below.toFixed(4)}` } : {};
  const cap = Decoration.inline(letter.from, letter.to, { class: picture ? 'drop-letter is-picture' : 'drop-letter', ...fit });
  const after = Decoration.widget(letter.to, afterLetter, { side: -1, key: 'drop-after' });
  const spaces = SPACES.exec(text.slice(lead))?.[0].length ?? 0;
  // The spaces stand at the start of the first line beside the letter:
  // they take no room there, so that line begins where the others do.
  const gap = spaces && measured
    ? [Decoration.inline(letter.to, letter.to + spaces, { class: 'drop-space', style: `word-spacing: -${measured.space.toFixed(4)}em` })]
    : [];
  const joins = openingJoins(text, lead);
  if (!joins) return [cap, after, ...gap];
  const pos = letter.from - 1;
  return [
    cap,
    after,
    ...gap,
    Decoration.node(pos, pos + doc.child(1).nodeSize, { class: 'cap-joins' }),
    ...joins.letters.map((l) => Decoration.inline(letter.from + l.from, letter.from + l.to, { class: `cap-${l.form}` })),
  ];
}

/** `sinking()` answers whether the open chapter has a drop cap now. */
export function dropLetterPlugin(sinking) {
  // The view asks for the decorations more than once a key, and a key away
  // from the opening leaves the title and the opening paragraph the same
  // nodes: the set stands at the same places, so it is worked out again only
  // when one of them changes, or once the faces are measured.
  let drawn = { title: null, opening: null, set: null };
  let measures = null;
  const key = new PluginKey('drop-letter');
  return new Plugin({
    key,
    view(view) {
      measures = capMeasures(view, () => {
        drawn = { title: null, opening: null, set: null };
        if (!view.isDestroyed) view.dispatch(caughtUp(view).tr.setMeta(key, true));
      });
      return {};
    },
    props: {
      decorations(state) {
        if (!sinking()) return null;
        const { doc } = state;
        const title = doc.childCount > 0 ? doc.child(0) : null;
        const opening = doc.childCount > 1 ? doc.child(1) : null;
        if (drawn.title !== title || drawn.opening !== opening) {
          const letter = openingLetter(doc);
          // A letter drawn joined to its word is measured in that form: a joiner after it asks for it.
          const joined = letter && openingJoins(opening.textContent, letter.to - letter.from) ? '\u200d' : '';
          const measured = letter && measures ? measures.of(doc.textBetween(letter.from, letter.to) + joined) : null;
          const found = dropLetterOf(doc, measured);
          drawn = { title, opening, set: found.length ? DecorationSet.create(doc, found) : null };
        }
        return drawn.set;
      },
    },
  });
}

/**
 * `sinking()` answers whether the open chapter has a drop cap now. Marks the
 * opening paragraph while the caret stands right before its sunk letter, for
 * the style sheet to draw the caret there.
 */
export function caretBeforeLetterPlugin(sinking) {
  return new Plugin({
    props: {
      decorations({ doc, selection }) {
        if (!selection.empty || doc.childCount < 2 || selection.head !== doc.child(0).nodeSize + 1 || !sinking()) return null;
        if (!openingLetter(doc)) return null;
        const pos = doc.child(0).nodeSize;
        return DecorationSet.create(doc, [Decoration.node(pos, pos + doc.child(1).nodeSize, { class: 'caret-before-cap' })]);
      },
    },
  });
}
