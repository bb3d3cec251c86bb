// What a cut, a copy or a drag takes from the writing. Never the chapter's
// name: a selection reaching into it is narrowed to the paragraphs first.
//
// A drag inside the writing moves what was picked up, and only that. An
// engine may move its own selection once a drag has begun (WebKitGTK puts it
// at the press point), so a drop takes away what the drag started with, read
// when it started, never the selection of the moment. Paragraphs held whole
// leave as paragraphs, leaving no blank line behind; words leave as words.

import { Plugin, TextSelection } from 'prosemirror-state';
import { Fragment, Slice } from 'prosemirror-model';
import { dropPoint } from 'prosemirror-transform';
import { leaveTheName, wholeEdges } from './commands.js';
import { arrives } from './landing.js';

// view → {doc, from, to}: what the drag under way took hold of, in `doc`.
const picked = new WeakMap();

/** The range a drag of the selection takes away when it moves. */
export function takenRange(sel) {
  const edges = wholeEdges(sel);
  let { from, to } = sel;
  if (edges) {
    const { $from, $to } = sel;
    if (edges.start) from = edges.skipFirst ? $from.after(1) : $from.before(1);
    if (edges.end) to = edges.skipLast ? $to.before(1) : $to.after(1);
  }
  return { from, to };
}

// Words dragged out of a paragraph that still stands once they have left are
// a copy's, linked to it: the paragraph keeps its id wherever they land. One
// whose leftover joined the next one's is consumed by their heir, and its
// words take its id along, as a cut's would.
function wordsOfStayers(slice, tr, held, session) {
  const standing = new Set();
  tr.doc.forEach((node) => standing.add(node.attrs.pid));
  const $a = tr.docs[0].resolve(held.from);
  const $b = tr.docs[0].resolve(held.to);
  if ($a.depth === 1 && $b.depth === 1 && $a.index(0) !== $b.index(0)) standing.delete($a.parent.attrs.pid);
  const last = slice.content.childCount - 1;
  const nodes = [];
  let changed = false;
  slice.content.forEach((node, _offset, i) => {
    const words = (i === 0 && slice.openStart > 0) || (i === last && slice.openEnd > 0);
    const pid = node.attrs.pid;
    if (words && pid != null && standing.has(pid)) {
      nodes.push(node.type.create({ ...node.attrs, pid: session.mintCopy(pid) }, node.content, node.marks));
      changed = true;
    } else nodes.push(node);
  });
  return changed ? new Slice(Fragment.fromArray(nodes), slice.openStart, slice.openEnd) : slice;
}

function moveDrop(session, view, event, slice, moved) {
  const held = picked.get(view);
  picked.delete(view);
  if (!moved || !held || !view.dragging || view.dragging.node) return false;
  // The page changed under the drag: what was picked up is no longer known
  // for certain, and nothing is taken away on a guess.
  if (view.state.doc !== held.doc) return true;
  const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
  if (!at) return true;
  const doc = view.state.doc;
  const landing = dropPoint(doc, at.pos, slice) ?? at.pos;
  // Let go over itself: nothing moves.
  if (landing > held.from && landing < held.to) return true;
  const tr = view.state.tr.delete(held.from, held.to);
  const pos = tr.mapping.map(landing);
  slice = wordsOfStayers(slice, tr, held, session);
  arrives(view.state, slice);
  const before = tr.doc;
  const single = slice.openStart === 0 && slice.openEnd === 0 && slice.content.childCount === 1;
  if (single) tr.replaceRangeWith(pos, pos, slice.content.firstChild);
  else tr.replaceRange(pos, pos, slice);
  if (tr.doc.eq(before)) return true;
  let end = pos;
  tr.mapping.maps[tr.mapping.maps.length - 1].forEach((_from, _to, _newFrom, newTo) => (end = newTo));
  tr.setSelection(TextSelection.between(tr.doc.resolve(pos), tr.doc.resolve(end)));
  view.focus();
  view.dispatch(tr.scrollIntoView().setMeta('uiEvent', 'drop'));
  return true;
}

// What the writing last put on the clipboard: its plain text and its markup.
// One for the page, since a cut in one chapter is pasted in another.
let taken = null;

const lines = (text) => String(text).replace(/\r\n?/g, '\n');

const takes = (view) => {
  leaveTheName(view);
  const sel = view.state.selection;
  if (!sel.empty) {
    const { dom, text } = view.serializeForClipboard(sel.content());
    taken = { text: lines(text), html: dom.innerHTML };
  }
  return false;
};

/**
 * Paste from a menu, given the clipboard's text. When the text is what the
 * writing put there, it comes back as Ctrl+V brings it, each paragraph with
 * its id, through the paste rule; any other text arrives as text.
 */
export function pasteClipboardText(view, text) {
  if (taken && taken.text === lines(text)) view.pasteHTML(taken.html);
  else view.pasteText(text);
}

/** Cuts, copies and drags of the writing; drops moved from where their drag began. */
export function takingPlugin(session) {
  return new Plugin({
    props: {
      handleDOMEvents: {
        copy: takes,
        cut: takes,
        dragstart(view) {
          leaveTheName(view);
          const sel = view.state.selection;
          if (sel instanceof TextSelection && !sel.empty) picked.set(view, { doc: view.state.doc, ...takenRange(sel) });
          else picked.delete(view);
          return false;
        },
        dragend(view) {
          picked.delete(view);
          return false;
        },
      },
      handleDrop: (view, event, slice, moved) => moveDrop(session, view, event, slice, moved),
    },
  });
}
