// The keys that decide paragraph identity, and the paste rule. Each asks the
// session for the ids it needs before it changes the page, so the page and
// the book agree about which paragraph is which. A command that does not
// apply answers false and the next key map in order gets the key.

import { Fragment, Slice } from 'prosemirror-model';
import { Selection, TextSelection } from 'prosemirror-state';
import { isId } from '../model/ids.js';
import { schema } from './schema.js';
import { childPos, inTitle } from './doc.js';
import { bringIntoView } from './into-view.js';

const { paragraph, sceneBreak, chapterTitle } = schema.nodes;

const isGap = (node) => node.type === paragraph && node.attrs.pid == null;

/**
 * The caret's paragraph: nothing selected, the caret directly inside a
 * top-level paragraph that has an id. Null otherwise.
 */
export function caretParagraph(state) {
  const sel = state.selection;
  if (!sel.empty) return null;
  const $c = sel.$head;
  if ($c.depth !== 1 || $c.parent.type !== paragraph || $c.parent.attrs.pid == null) return null;
  return {
    node: $c.parent,
    id: $c.parent.attrs.pid,
    index: $c.index(0),
    pos: $c.before(1),
    offset: $c.parentOffset,
    length: $c.parent.content.size,
  };
}

// Split the paragraph starting at `start` at `pos`, giving the halves the ids.
function splitWith(tr, start, pos, topPid, bottomPid) {
  tr.split(pos, 1, [{ type: paragraph, attrs: { pid: bottomPid } }]);
  tr.setNodeAttribute(start, 'pid', topPid);
  return tr;
}

/** Enter with words highlighted: always one change, so one undo restores everything. */
export function enterOverWords(session) {
  return (state, dispatch) => {
    const sel = state.selection;
    if (sel.empty || !(sel instanceof TextSelection)) return false;
    const { $from, $to } = sel;
    if ($from.depth !== 1 || $to.depth !== 1) return false;
    if ($from.parent.type !== paragraph || $to.parent.type !== paragraph) return false;
    const first = $from.index(0);
    const last = $to.index(0);

    if (first !== last) {
      if (!dispatch) return true;
      const tr = state.tr;
      // Back to front, so the positions taken above stay true.
      tr.delete($to.start(), $to.pos);
      tr.delete($from.after(1), $to.before(1));
      tr.delete($from.pos, $from.end());
      for (const i of [first + 1, first]) {
        const node = tr.doc.child(i);
        if (node.type === paragraph && node.content.size === 0 && node.attrs.pid != null) {
          tr.setNodeAttribute(childPos(tr.doc, i), 'pid', null);
        }
      }
      tr.setSelection(TextSelection.create(tr.doc, childPos(tr.doc, first + 1) + 1));
      dispatch(tr.scrollIntoView());
      return true;
    }

    const node = $from.parent;
    const id = node.attrs.pid;
    if (id == null) return false;
    const start = $from.before(1);
    const a = $from.parentOffset;
    const b = $to.parentOffset;
    const length = node.content.size;
    if (a === 0 || b >= length) {
      if (!dispatch) return true;
      const tr = state.tr.delete($from.pos, $to.pos);
      // The side the highlight touched becomes the blank line.
      if (a === 0) splitWith(tr, start, $from.pos, null, id);
      else splitWith(tr, start, $from.pos, id, null);
      dispatch(tr.scrollIntoView());
      return true;
    }
    if (!dispatch) return true;
    // The book still holds the highlighted words, so its split is made after
    // them: the lower half starts with exactly its own words.
    const halves = session.splitAt(id, b);
    if (!halves) return false;
    const tr = state.tr.delete($from.pos, $to.pos);
    splitWith(tr, start, $from.pos, halves.topId, halves.bottomId);
    dispatch(tr.scrollIntoView());
    return true;
  };
}

/** Enter: a split at an edge makes a blank line; a real split asks the session for two ids. */
export function enter(session) {
  const overWords = enterOverWords(session);
  return (state, dispatch, view) => {
    if (!state.selection.empty) return overWords(state, dispatch, view);
    const at = caretParagraph(state);
    if (!at) return false;
    const pos = state.selection.head;
    if (at.offset === 0 || at.offset >= at.length) {
      if (!dispatch) return true;
      const tr = state.tr;
      if (at.offset === 0) splitWith(tr, at.pos, pos, null, at.id);
      else splitWith(tr, at.pos, pos, at.id, null);
      dispatch(tr.scrollIntoView());
      return true;
    }
    if (!dispatch) return true;
    const halves = session.splitAt(at.id, at.offset);
    if (!halves) return false;
    dispatch(splitWith(state.tr, at.pos, pos, halves.topId, halves.bottomId).scrollIntoView());
    return true;
  };
}

// The join both keys make once they know the two nodes; `cut` is the
// position between them.
function joinAt(state, dispatch, upperIndex, cut, session, upperId, lowerId) {
  if (!dispatch) return true;
  const id = session.join(upperId, lowerId);
  if (id == null) return false;
  const tr = state.tr.join(cut);
  tr.setNodeAttribute(childPos(tr.doc, upperIndex), 'pid', id);
  dispatch(tr.scrollIntoView());
  return true;
}

/** Backspace at the start of a paragraph: a blank line above goes; a paragraph above is joined through the session. */
export function joinBackward(session) {
  return (state, dispatch) => {
    const at = caretParagraph(state);
    if (!at || at.offset !== 0 || at.index === 0) return false;
    const above = state.doc.child(at.index - 1);
    if (isGap(above)) {
      if (dispatch) dispatch(state.tr.delete(at.pos - above.nodeSize, at.pos).scrollIntoView());
      return true;
    }
    if (above.type !== paragraph) return false;
    return joinAt(state, dispatch, at.index - 1, at.pos, session, above.attrs.pid, at.id);
  };
}

/** Delete at the end of a paragraph: the same, approached from above. */
export function joinForward(session) {
  return (state, dispatch) => {
    const at = caretParagraph(state);
    if (!at || at.offset < at.length || at.index + 1 >= state.doc.childCount) return false;
    const below = state.doc.child(at.index + 1);
    const cut = at.pos + at.node.nodeSize;
    if (isGap(below)) {
      if (dispatch) dispatch(state.tr.delete(cut, cut + below.nodeSize).scrollIntoView());
      return true;
    }
    if (below.type !== paragraph) return false;
    return joinAt(state, dispatch, at.index, cut, session, at.id, below.attrs.pid);
  };
}

/** Enter in the chapter's name: go down into the writing; the name is never split. */
export function leaveTitle(state, dispatch) {
  if (!inTitle(state)) return false;
  if (dispatch) {
    const sel = Selection.findFrom(state.doc.resolve(childPos(state.doc, 1)), 1);
    const tr = state.tr;
    if (sel) tr.setSelection(sel);
    dispatch(tr.scrollIntoView());
  }
  return true;
}

// Nothing crosses the name's edges: Backspace at the start of the writing
// and Delete at the end of the name would otherwise pull one into the other.
function keepTitleEdge(direction) {
  return (state) => {
    const sel = state.selection;
    if (!sel.empty) return false;
    const $c = sel.$head;
    if ($c.depth !== 1) return false;
    if (direction < 0) return $c.parentOffset === 0 && $c.index(0) === 1;
    return $c.parent.type === chapterTitle && $c.parentOffset === $c.parent.content.size;
  };
}

/** Mod-Enter: a scene starts here, with a blank line to write in; the session names it when it reconciles. */
export function startScene(_session) {
  return (state, dispatch, view) => {
    const at = caretParagraph(state);
    if (!at) return false;
    if (dispatch) {
      const where = at.offset >= at.length ? at.pos + at.node.nodeSize : at.pos;
      const tr = state.tr.insert(where, [sceneBreak.create({ sid: null }), paragraph.create({ pid: null })]);
      const breakSize = 1;
      tr.setSelection(TextSelection.create(tr.doc, where + breakSize + 1));
      dispatch(tr.scrollIntoView());
      // The editor's own scrolling would leave the new line at the window's
      // foot; a scene begun is written in, so it is shown with room below.
      const line = view?.nodeDOM(where + breakSize);
      if (line) bringIntoView(line);
    }
    return true;
  };
}

/**
 * Every paste: a paragraph cut from this book comes back under its own id; any
 * other paragraph carrying an id is a copy, linked back to where it came from.
 * A drop of words dragged within this page as a move is neither: the
 * paragraphs leave their old place in the same change, so each keeps its id
 * (words whose paragraph stays behind are made a copy's by the drop).
 */
export function transformPasted(session) {
  return (slice, view) => {
    const moving = !!(view && view.dragging && view.dragging.move);
    let changed = false;
    const nodes = [];
    slice.content.forEach((node) => {
      const pid = node.type === paragraph ? node.attrs.pid : null;
      if (pid == null) {
        nodes.push(node);
        return;
      }
      let id = pid;
      if (!isId(pid)) id = null;
      else if (moving) id = pid;
      else if (session.isLive(pid) || !session.log.knows(pid)) id = session.mintCopy(pid);
      if (id === pid) {
        nodes.push(node);
        return;
      }
      changed = true;
      nodes.push(node.type.create({ ...node.attrs, pid: id }, node.content, node.marks));
    });
    if (!changed) return slice;
    return new Slice(Fragment.fromArray(nodes), slice.openStart, slice.openEnd);
  };
}

/**
 * Which edges of a selection hold paragraphs whole: a selection that starts
 * at a paragraph's start (or at the end of the one above) or ends at a
 * paragraph's end (or at the start of the one below) holds those paragraphs
 * whole. Answers {start, end} (each true when closed there), with `skipFirst`
 * and `skipLast` when the edge is only the empty end of the paragraph beyond;
 * null when the selection holds words only.
 */
export function wholeEdges(sel) {
  if (!(sel instanceof TextSelection) || sel.empty) return null;
  const { $from, $to } = sel;
  if ($from.depth !== 1 || $to.depth !== 1) return null;
  if ($from.parent.type !== paragraph || $to.parent.type !== paragraph) return null;
  const atStart = $from.parentOffset === 0;
  const atEnd = $to.parentOffset === $to.parent.content.size;
  if ($from.index(0) === $to.index(0)) {
    return atStart && atEnd ? { start: true, end: true, skipFirst: false, skipLast: false } : null;
  }
  const skipFirst = !atStart && $from.parentOffset === $from.parent.content.size;
  const skipLast = !atEnd && $to.parentOffset === 0;
  const start = atStart || skipFirst;
  const end = atEnd || skipLast;
  if (!start && !end) return null;
  // Only the boundary between two paragraphs: nothing is held.
  if (skipFirst && skipLast && $to.index(0) === $from.index(0) + 1) return null;
  return { start, end, skipFirst, skipLast };
}

/**
 * Every copy and cut: a paragraph the selection holds whole travels as a
 * paragraph, not as words, so the clipboard carries it closed at that side,
 * leaving out the empty edge beyond. Pasted, such paragraphs stand on their
 * own beside the paragraph at the caret, each under its own or a copy's id,
 * instead of pouring their words into it and their id onto its words. Words
 * taken from inside a paragraph stay words.
 */
export function transformCopied(slice, view) {
  const edges = wholeEdges(view?.state?.selection);
  if (!edges || slice.openStart !== 1 || slice.openEnd !== 1) return slice;
  const nodes = [];
  slice.content.forEach((node) => nodes.push(node));
  if (edges.skipFirst) nodes.shift();
  if (edges.skipLast) nodes.pop();
  if (nodes.length === 0) return slice;
  return new Slice(Fragment.fromArray(nodes), edges.start ? 0 : 1, edges.end ? 0 : 1);
}

/**
 * Select all: the chapter's paragraphs. The name is a label, never taken
 * along with the prose; with the caret in it, its own words are selected.
 */
export function selectWriting(state, dispatch) {
  const doc = state.doc;
  const nameEnd = doc.firstChild.nodeSize;
  const sel = inTitle(state)
    ? TextSelection.create(doc, 1, nameEnd - 1)
    : TextSelection.between(doc.resolve(nameEnd), doc.resolve(doc.content.size));
  if (dispatch) dispatch(state.tr.setSelection(sel));
  return true;
}

/**
 * Before a cut, a copy or a drag takes a selection that reaches from the name
 * into the writing: the selection is narrowed to the writing, so the name is
 * never carried off with the paragraphs, nor cut. Answers whether it narrowed.
 */
export function leaveTheName(view) {
  const { state } = view;
  const sel = state.selection;
  const nameEnd = state.doc.firstChild.nodeSize;
  if (sel.from >= nameEnd || sel.to <= nameEnd) return false;
  view.dispatch(state.tr.setSelection(TextSelection.between(state.doc.resolve(nameEnd), sel.$to)));
  return true;
}

/** The keys that decide identity, ahead of ProseMirror's own. */
export function identityKeymap(session) {
  const enterCmd = enter(session);
  const back = joinBackward(session);
  const forward = joinForward(session);
  const backEdge = keepTitleEdge(-1);
  const forwardEdge = keepTitleEdge(1);
  const backspace = (s, d, v) => back(s, d, v) || backEdge(s, d, v);
  const del = (s, d, v) => forward(s, d, v) || forwardEdge(s, d, v);
  // ProseMirror's own key map deletes the same way with Shift or Mod held;
  // those must not be a way round the identity rules.
  return {
    Enter: (s, d, v) => leaveTitle(s, d, v) || enterCmd(s, d, v),
    Backspace: backspace,
    'Shift-Backspace': backspace,
    'Mod-Backspace': backspace,
    Delete: del,
    'Mod-Delete': del,
    'Mod-Enter': startScene(session),
  };
}
