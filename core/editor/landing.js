// Where pasted or dropped words land inside a paragraph. A slice that starts
// or ends inside a paragraph pours those words into the line at the caret, and
// ProseMirror gives the line that takes the caret paragraph's ending the
// pasted paragraph's attributes: left alone, the writer's own words would
// move to the pasted id and their paragraph would be lost from the book.

import { Plugin } from 'prosemirror-state';
import { ReplaceStep } from 'prosemirror-transform';
import { schema } from './schema.js';
import { isBlankLine, stampPid } from './doc.js';

const { paragraph } = schema.nodes;

// The editor state a paste or a drop is about to change → the slice it puts
// down, as the paste rule left it. The change itself only carries the slice
// as ProseMirror fitted it, where a line merged at the top already wears the
// caret paragraph's attributes.
const arriving = new WeakMap();

/** Notes the slice a paste or a drop puts down on `state`, as it will land. */
export function arrives(state, slice) {
  arriving.set(state, slice);
}

/** Notes each paste's and each drop's slice; it never handles one itself. */
export function landingPlugin() {
  const note = (view, _event, slice) => {
    arrives(view.state, slice);
    return false;
  };
  return new Plugin({ props: { handlePaste: note, handleDrop: note } });
}

// The index of the top-level paragraph around a position, or -1 between blocks.
function lineAt($pos) {
  return $pos.depth >= 1 && $pos.node(1).type === paragraph ? $pos.index(0) : -1;
}

const pidOf = (node) => (node && node.type === paragraph ? node.attrs.pid : null);

/**
 * After a paste or a drop onto `state`: each line the pasted words were merged
 * into belongs to whoever's words it holds. The line holding the caret
 * paragraph's opening, or its ending, keeps that paragraph's id (both holding
 * words is a split, which the one-id rule settles: the top keeps it); a line
 * holding only pasted words takes the id they came with.
 */
export function mergedLinesKeepTheirOwner(state, tr) {
  const slice = arriving.get(state);
  arriving.delete(state);
  const ui = tr.getMeta('uiEvent');
  if (!slice || (ui !== 'paste' && ui !== 'drop')) return;
  let i = tr.steps.length - 1;
  while (i >= 0 && !(tr.steps[i] instanceof ReplaceStep && tr.steps[i].slice.size > 0)) i -= 1;
  if (i < 0) return;
  const step = tr.steps[i];
  const later = tr.mapping.slice(i + 1);
  const head = lineAt(tr.doc.resolve(later.map(step.from, -1)));
  const tail = lineAt(tr.doc.resolve(later.map(step.from + step.slice.size, 1)));
  const before = tr.docs[i];
  const $from = before.resolve(step.from);
  const $to = before.resolve(step.to);
  const stamp = (index, pid) => {
    if (index >= 0 && tr.doc.child(index).attrs.pid !== pid) stampPid(tr, index, pid);
  };
  // Words poured into one line, or whole paragraphs set between lines: nothing
  // merged apart. A blank line has no identity of its own: words poured into
  // it are the pasted paragraph's (a copy's id, linked to where they came from).
  if (head === tail) {
    const blank = lineAt($from) >= 0 && isBlankLine($from.parent);
    if (blank && slice.openStart > 0 && slice.openEnd > 0) stamp(head, pidOf(slice.content.firstChild));
    return;
  }
  if (lineAt($from) >= 0 && $from.parentOffset > 0) stamp(head, $from.node(1).attrs.pid);
  else if (slice.openStart > 0) stamp(head, pidOf(slice.content.firstChild));
  if (lineAt($to) >= 0 && $to.parentOffset < $to.parent.content.size) stamp(tail, $to.node(1).attrs.pid);
  else if (slice.openEnd > 0) stamp(tail, pidOf(slice.content.lastChild));
}
