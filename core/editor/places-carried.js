// Reading marks and world links held by a drawing plug-in, carried through a
// change of the words as the editor carries its decorations: in each
// paragraph the change touched in place, an item beside the change goes with
// its words, measured anew; one whose words it reached into stays as it was,
// and is found by its words when drawn. The session carries the stored ones
// the same way, and hands them in again when it has.

import { anchor, contextOf } from '../model/proof.js';
import { changeOf, carryWords, clearOf, mapTouched, putBack, samePlace } from '../model/following.js';
import { touchedBy } from './doc.js';

// The paragraph a position of `doc` lies in, with where its words start.
function paragraphAt(doc, pos) {
  const $at = doc.resolve(Math.min(Math.max(pos, 0), doc.content.size));
  if ($at.depth < 1 || $at.node(1).type.name !== 'paragraph') return null;
  const node = $at.node(1);
  return node.attrs.pid ? { node, start: $at.start(1) } : null;
}

/**
 * The items (`byParagraph`, lists by paragraph id) carried through `tr`: a
 * map from each item that moved to the item where its words are now.
 */
export function placesCarried(byParagraph, tr) {
  const moved = new Map();
  if (!byParagraph.size || !tr.docChanged) return moved;
  for (const [pid, was] of touchedBy(tr)) {
    if (!byParagraph.has(pid)) continue;
    const { near } = was;
    // A key leaves its paragraph where it stood among the others: found
    // there without walking the chapter to it.
    const there = tr.doc.maybeChild(was.index);
    const now = there?.attrs.pid === pid && there.type.name === 'paragraph' ? { node: there } : paragraphAt(tr.doc, tr.mapping.map(was.start, -1));
    if (!now || now.node.attrs.pid !== pid) continue;
    const [before, after] = [was.node.textContent, now.node.textContent];
    let change;
    const changeHere = () => (change === undefined ? (change = changeOf(before, after, near)) : change);
    for (const item of byParagraph.get(pid)) {
      const at = anchor(item, before);
      if (at.state === 'whole' || (at.state === 'lost' && !at.kept)) continue;
      const changed = at.state === 'lost';
      const to = changed ? null : (clearOf(before, after, at.from, at.to, was) ?? carryWords(changeHere(), before, after, at.from, at.to));
      if (to) {
        // A change away from the words and their sides leaves the item as
        // it was: the drawing stands, and the key redraws nothing.
        const now = { ...item, from: to.from, to: to.to, ...contextOf(after, to.from, to.to) };
        if (!samePlace(item, now)) moved.set(item, now);
        continue;
      }
      if (!changed && at.from === at.to) continue;
      // Its words changed: kept to where they were, as the session keeps it,
      // with the sides they had while they stood (`stood`), until they stand
      // again there.
      const stood = item.stood ?? (changed ? null : contextOf(before, at.from, at.to));
      const mapped = mapTouched(changeHere(), at.from, at.to);
      const back = putBack(item, { paragraphId: pid, ...mapped }, after, stood);
      const { stood: _, ...rest } = item;
      if (back) moved.set(item, { ...rest, from: back.from, to: back.to, before: back.before, after: back.after });
      else moved.set(item, { ...rest, ...mapped, ...contextOf(after, mapped.from, mapped.to), ...(stood ? { stood } : {}) });
    }
  }
  return moved;
}

/** `items` carried through `tr` (`byParagraph`, the same items by paragraph id): the same list when none moved. */
export function itemsCarried(items, byParagraph, tr) {
  const moved = placesCarried(byParagraph, tr);
  return moved.size ? items.map((item) => moved.get(item) ?? item) : items;
}
