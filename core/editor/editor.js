// The writing surface without a screen: the editor state of one chapter, the
// order in which its plug-ins see events, and the step that keeps the session
// in line with every change. For every change: a key that decides identity
// asks the session for ids first; the change is given its ids (`advance`) and
// applied; the session reconciles the new page; the caret's paragraph is
// announced, which is what closes the previous burst.

import { EditorState, Plugin, Selection } from 'prosemirror-state';
import { history, undo, redo } from 'prosemirror-history';
import { keymap } from 'prosemirror-keymap';
import { baseKeymap, toggleMark } from 'prosemirror-commands';
import { findChapter } from '../model/book.js';
import { schema } from './schema.js';
import { toDoc, syncFromDoc, syncInPlace, childPos, stampPid, laidDown, changedAt } from './doc.js';
import { identityKeymap, transformPasted, selectWriting } from './commands.js';
import { landingPlugin, mergedLinesKeepTheirOwner } from './landing.js';
import { slashPlugin } from './slash.js';
import { editorVerbs } from './verbs.js';
import { dropPlugin } from './drop.js';
import { takingPlugin } from './taking.js';
import { comparePlugin } from './compare.js';
import { ghostsPlugin } from './ghosts.js';
import { spellingPlugin } from './spelling.js';
import { readMarksPlugin } from './readmarks.js';
import { loreLinksPlugin } from './lorelinks.js';
import { nearViewPlugin } from './near-view.js';
import { dropPickPlugin } from './drop-pick.js';
import { openingKeysPlugin } from './opening-keys.js';
import { clickSidePlugin } from './click-side.js';
import { caretBeforeLetterPlugin, dropLetterPlugin } from './drop-letter.js';
import { directionPlugin } from './direction.js';
import { carriedIn } from './carried.js';

const { paragraph, sceneBreak } = schema.nodes;

const takeKey = () => true;

// Tab never inserts a tab and never takes the focus out of the writing.
const editingKeys = keymap({
  'Mod-z': undo,
  'Mod-y': redo,
  'Mod-Shift-z': redo,
  'Mod-i': toggleMark(schema.marks.em),
  'Mod-b': toggleMark(schema.marks.strong),
  'Mod-a': selectWriting,
  Tab: takeKey,
  'Shift-Tab': takeKey,
});

// ProseMirror claims every Escape as its own. The window leaves focus mode on
// an Escape nothing used, so the writing keeps one only when a plug-in of its
// own (the backslash menu, a comparison) did something with it.
const escapeUnlessUsed = new Plugin({
  props: {
    handleDOMEvents: {
      keydown(view, event) {
        if (event.key !== 'Escape' || view.composing) return false;
        if (view.someProp('handleKeyDown', (f) => f(view, event))) event.preventDefault();
        return true;
      },
    },
  },
});

/** The state of one chapter on the page; throws "No such chapter" for an id the book lacks. */
export function createEditorState(
  session,
  chapterId,
  compare = {},
  ghosts = {},
  verbs = [],
  spelling = null,
  readMarks = {},
) {
  const ch = findChapter(session.book, chapterId);
  if (!ch) throw new Error('No such chapter');
  const doc = toDoc(ch);
  const sinking = () => !!findChapter(session.book, chapterId)?.dropCap;
  const plugins = [
    escapeUnlessUsed,
    landingPlugin(),
    history(),
    slashPlugin({ commands: [...editorVerbs(session), ...(verbs || [])], context: { session, chapterId } }),
    editingKeys,
    keymap(identityKeymap(session)),
    keymap(baseKeymap),
    dropPlugin(session),
    takingPlugin(session),
    dropPickPlugin(),
    clickSidePlugin(),
    openingKeysPlugin(sinking),
    dropLetterPlugin(sinking),
    caretBeforeLetterPlugin(sinking),
    directionPlugin(),
    spelling ? spellingPlugin(spelling) : null,
    comparePlugin(compare || {}),
    ghostsPlugin(ghosts || {}),
    readMarksPlugin(readMarks || {}),
    loreLinksPlugin(),
    nearViewPlugin(),
  ].filter(Boolean);
  // The caret starts in the writing, never in the name.
  const selection = Selection.findFrom(doc.resolve(childPos(doc, 1)), 1) ?? Selection.atStart(doc);
  return EditorState.create({ schema, doc, selection, plugins });
}

/** The paste transform every paste goes through. */
export function pasteHandler(session) {
  return transformPasted(session);
}


// The first step of the change that ran from inside one paragraph, taking
// some of its words, to inside a later one (a plain join is the join
// command's business and mints its own id): the paragraph it began in, as
// {id, at}, `at` its index once the whole change is made (-1 when it is gone).
// Found by place, not by id: a drop puts the moved words down in the same
// change, and they may carry that id too.
function swallower(tr) {
  const cutting = tr.getMeta('uiEvent') === 'cut';
  for (let i = 0; i < tr.steps.length; i++) {
    const step = tr.steps[i];
    if (typeof step.from !== 'number' || typeof step.to !== 'number' || step.to - step.from <= 2) continue;
    const doc = tr.docs[i];
    const $from = doc.resolve(step.from);
    const $to = doc.resolve(step.to);
    if ($from.depth !== 1 || $to.depth !== 1 || $from.index(0) === $to.index(0)) continue;
    if ($from.parent.type !== paragraph || $to.parent.type !== paragraph) continue;
    // Starting at a paragraph's very end takes none of its words: it stays itself.
    if ($from.parentOffset >= $from.parent.content.size) continue;
    // A cut that runs to a paragraph's very end takes that one whole to the
    // clipboard, to come back as itself: nothing of it is left to swallow.
    if (cutting && $to.parentOffset >= $to.parent.content.size) continue;
    const $now = tr.doc.resolve(tr.mapping.slice(i + 1).map(step.from, -1));
    return { id: $from.parent.attrs.pid ?? null, at: $now.depth >= 1 ? $now.index(0) : -1 };
  }
  return null;
}

// A selection across several paragraphs was typed over or deleted: the
// paragraph left where the destroyed run began is their heir, a new id linked
// to every paragraph it consumed (keeping the first one's id would leave the
// others' past unreachable). Only one that holds words: an empty one is a
// blank line, which has no identity (undoing past a first word, or an Enter
// that emptied its line, leaves one).
function inheritThroughAWipe(oldDoc, tr, session) {
  const present = new Set();
  tr.doc.forEach((node) => {
    if (node.type === paragraph && node.attrs.pid != null) present.add(node.attrs.pid);
  });
  const lost = [];
  let firstLost = -1;
  oldDoc.forEach((node, _offset, index) => {
    const id = node.type === paragraph ? node.attrs.pid : null;
    if (id == null || present.has(id)) return;
    if (firstLost < 0) firstLost = index;
    lost.push(id);
  });
  if (lost.length === 0) return;
  const began = swallower(tr);
  if (began) {
    const { at } = began;
    const there = at >= 0 ? tr.doc.child(at) : null;
    if (there && there.type === paragraph && there.content.size > 0 && (there.attrs.pid == null || there.attrs.pid === began.id)) {
      const parents = began.id != null ? [began.id, ...lost.filter((id) => id !== began.id)] : lost;
      stampPid(tr, at, session.mintHeir(parents));
      return;
    }
  }
  if (firstLost >= tr.doc.childCount) return;
  const there = tr.doc.child(firstLost);
  if (there.type !== paragraph || there.attrs.pid != null || there.content.size === 0) return;
  stampPid(tr, firstLost, session.mintHeir(lost));
}

// Two paragraphs never hold one id, whatever made the second. Decided by
// place, never by comparing words.
function oneIdOnePlace(tr, session) {
  const places = new Map();
  let doubled = false;
  tr.doc.forEach((node, _offset, index) => {
    if (node.type !== paragraph || node.attrs.pid == null) return;
    const list = places.get(node.attrs.pid);
    if (list) {
      list.push({ index, words: node.content.size > 0 });
      doubled = true;
    } else {
      places.set(node.attrs.pid, [{ index, words: node.content.size > 0 }]);
    }
  });
  if (!doubled) return;
  for (const [id, list] of places) {
    if (list.length < 2) continue;
    const keeper = list.find((p) => p.words) ?? list[0];
    for (const p of list) {
      if (p === keeper) continue;
      stampPid(tr, p.index, p.words ? session.mintCopy(id) : null);
    }
  }
}

// A cut that took every word of a paragraph took the paragraph: its id went
// to the clipboard with them, and the line left behind is a blank one. Pasted
// anywhere, the paragraph then comes back under its own id, instead of as a
// copy of an empty paragraph that stayed.
function aCutTakesItsParagraphs(oldDoc, tr) {
  if (tr.getMeta('uiEvent') !== 'cut') return;
  const had = new Set();
  oldDoc.forEach((node) => {
    if (node.type === paragraph && node.attrs.pid != null && node.content.size > 0) had.add(node.attrs.pid);
  });
  tr.doc.forEach((node, _offset, index) => {
    if (node.type === paragraph && node.content.size === 0 && had.has(node.attrs.pid)) stampPid(tr, index, null);
  });
}

// A blank line becomes a paragraph the moment words land in it. `only`: the
// indices worth looking at, when the rest are known to be named.
function nameGapsThatGainedWords(tr, session, only = null) {
  const unnamed = [];
  const look = (node, index) => {
    if (node.type === paragraph && node.attrs.pid == null && node.content.size > 0) unnamed.push(index);
  };
  if (only) for (const index of only) look(tr.doc.child(index), index);
  else tr.doc.forEach((node, _offset, index) => look(node, index));
  for (const index of unnamed) stampPid(tr, index, session.mintId());
}

// Documents that came out of `advance`: every id in one place, no words in a
// nameless block. A keystroke changes words inside a block or two of such a
// document, and then only those blocks can need a name; the rules above would
// otherwise walk the whole chapter on every key.
const wellNamed = new WeakSet();

// The top-level blocks a change rewrote while keeping every block in its place
// with its kind and attributes (so no id came, went or moved), in order; null
// for any other change.
function touchedInPlace(before, after) {
  if (before.childCount !== after.childCount) return null;
  const touched = [];
  for (let i = 0; i < after.childCount; i++) {
    const was = before.child(i);
    const now = after.child(i);
    if (was === now) continue;
    if (!was.sameMarkup(now)) return null;
    touched.push(i);
  }
  return touched;
}

// A break the session has just made a scene for carries that scene's id from
// now on; otherwise every later change would hand back a boundary the book
// has not met, and the session would make the scene again and again. The
// k-th break starts the chapter's (k + 1)-th scene once the session has
// reconciled the page. Kept out of the undo history: it records nothing the
// writer did.
function nameBreaks(state, session, chapterId) {
  const ch = findChapter(session.book, chapterId);
  if (!ch) return state;
  let tr = null;
  let k = 0;
  state.doc.forEach((node, pos) => {
    if (node.type !== sceneBreak) return;
    k += 1;
    const sc = ch.scenes[k];
    if (!sc || node.attrs.sid === sc.id) return;
    tr = (tr ?? state.tr).setNodeAttribute(pos, 'sid', sc.id);
  });
  return tr ? state.apply(tr.setMeta('addToHistory', false)) : state;
}

/** Gives the change its ids, applies it and hands the result to the session; synchronous. */
export function advance(state, tr, session, chapterId) {
  if (tr.docChanged) {
    // Added to the same change, so each stays one undo step.
    aCutTakesItsParagraphs(state.doc, tr);
    mergedLinesKeepTheirOwner(state, tr);
    const touched = wellNamed.has(state.doc) ? touchedInPlace(state.doc, tr.doc) : null;
    if (touched) {
      nameGapsThatGainedWords(tr, session, touched);
    } else {
      inheritThroughAWipe(state.doc, tr, session);
      oneIdOnePlace(tr, session);
      nameGapsThatGainedWords(tr, session);
    }
  }
  let next = state.apply(tr);
  // A mark an undo stands again stands before its words come back, so that
  // it is carried with them to where they stand, as any mark on them is.
  const carried = tr.docChanged ? carriedIn(tr) : [];
  for (const c of carried) if (!c.at && !c.done) session.markDone?.(c.markId, false);
  if (tr.docChanged) {
    // Touched in place against a page the book already matched: breaks and
    // names are as they were, and only the touched paragraphs need telling.
    const inPlace = wellNamed.has(state.doc) ? touchedInPlace(state.doc, next.doc) : null;
    if (!inPlace || !syncInPlace(session, state.doc, next.doc, inPlace, tr)) {
      syncFromDoc(session, chapterId, next.doc, laidDown(tr), changedAt(tr));
      next = nameBreaks(next, session, chapterId);
    }
    wellNamed.add(next.doc);
    // After the words: a mark's state and place follow the edit that carried
    // it out or moved it, and that edit's undo and redo.
    for (const c of carried) {
      if (c.at) session.markPlaced?.(c.markId, c.at);
      else if (c.done) session.markDone?.(c.markId, true);
    }
  }
  const $head = next.selection.$head;
  const id = $head.depth >= 1 ? $head.node(1).attrs.pid : null;
  if (id != null) session.caretTo(id);
  // Landing in a blank line, the name or a break still leaves the paragraph behind.
  else session.settling.leave();
  return next;
}
