// The writing surface on the screen: one editor view for the chapter on the
// page, and the handle the window talks to it through. Every change goes
// advance → the view takes the new state → the comparison is closed if the
// caret left it behind → the window hears of it.

import { EditorView } from 'prosemirror-view';
import { TextSelection } from 'prosemirror-state';
import { schema } from './schema.js';
import { findChapter } from '../model/book.js';
import { createEditorState, advance, pasteHandler } from './editor.js';
import { enter, transformCopied } from './commands.js';
import { retitle, findParagraph } from './doc.js';
import { compareKey, comparing, showVersion, hideVersion } from './compare.js';
import { showCuts, hideCuts, cutsShowing, allCuts, anchorFor } from './ghosts.js';
import { misspeltAt } from './spelling.js';
import { showMarks, hideMarks, marksShowing } from './readmarks.js';
import { showLoreLinks, showLoreLinksStepwise, hideLoreLinks, loreLinksShowing, wordsIn } from './lorelinks.js';
import { readPref, writePref } from '../model/prefs.js';
import { bringIntoView } from './into-view.js';
import { SETTLE, openingLetter, settling } from './drawing.js';
import { pasteClipboardText } from './taking.js';
import { carryingOut, carriedIn } from './carried.js';

export const DIFF_PREF = 'quirel.compare.diff';

// The machine's choice of marking changes; anything unreadable means off.
const marksChanges = () => readPref(DIFF_PREF) === 'on';
const rememberMarking = (on) => writePref(DIFF_PREF, on ? 'on' : 'off');

const sizeOf = (x) => (x == null ? 0 : typeof x.size === 'number' ? x.size : x.length || 0);

export function mountEditor(mount, session, chapterId, onChange, verbs = [], spelling = null, readMarks = {}) {
  let view = null;
  let spellingOn = true;

  const caretNode = () => {
    const $head = view.state.selection.$head;
    return $head.depth === 1 && $head.parent.type === schema.nodes.paragraph ? $head.parent : null;
  };

  function focus() {
    view.focus();
  }

  function putBackVersion(paragraphId, seq, text, { closeCompare = false } = {}) {
    const found = findParagraph(view.state.doc, paragraphId);
    if (!found) return false;
    // Recorded first, so the version this settles into says where it came from.
    session.startedFrom(paragraphId, seq);
    const from = found.pos + 1;
    const to = found.pos + found.node.nodeSize - 1;
    const tr = view.state.tr;
    // The words only: an earlier version's emphasis is not carried.
    if (text) tr.replaceWith(from, to, schema.text(String(text)));
    else tr.delete(from, to);
    if (closeCompare) tr.setMeta(compareKey, null);
    view.dispatch(tr);
    focus();
    return true;
  }

  const compareHandlers = {
    onUse(text) {
      const open = comparing(view.state);
      if (open) putBackVersion(open.paragraphId, open.seq, text, { closeCompare: true });
    },
    onClose() {
      hideVersion(view, { restoreCaret: true });
    },
    onDiff() {
      const open = comparing(view.state);
      if (!open) return;
      const diff = !open.diff;
      rememberMarking(diff);
      showVersion(view, open, { diff });
    },
  };

  const firstScene = () => findChapter(session.book, chapterId)?.scenes[0]?.id ?? null;

  function putBack(cut) {
    const doc = view.state.doc;
    if (findParagraph(doc, cut.id)) return;
    // Where its ghost stands: among the paragraphs around it, live and cut,
    // whichever of them are back already.
    const byId = new Map(allCuts(view.state).map((c) => [c.id, c]));
    const point = anchorFor(cut, doc, byId, { firstScene: firstScene() });
    const text = cut.text ? schema.text(String(cut.text)) : null;
    const para = schema.nodes.paragraph.create({ pid: cut.id }, text);
    view.dispatch(view.state.tr.insert(point, para));
    focus();
  }

  // The comparison stays only while the caret is in its paragraph.
  function leftItBehind() {
    const open = comparing(view.state);
    if (!open || open.closing) return;
    const node = caretNode();
    if (!node || node.attrs.pid !== open.paragraphId) hideVersion(view, { restoreCaret: false });
  }

  const state = createEditorState(
    session,
    chapterId,
    compareHandlers,
    { onRestore: putBack, firstScene },
    verbs,
    spelling,
    readMarks,
  );
  view = new EditorView(mount, {
    state,
    attributes: () => ({ class: spellingOn ? 'writing' : 'writing no-spelling', spellcheck: 'false' }),
    transformPasted: pasteHandler(session),
    transformCopied,
    dispatchTransaction(tr) {
      // A settling change only draws beside the words: the book hears
      // nothing of it, and a close waiting on its save is left alone.
      if (settling(tr)) {
        view.updateState(view.state.apply(tr));
        return;
      }
      const next = advance(view.state, tr, session, chapterId);
      view.updateState(next);
      leftItBehind();
      if (onChange) onChange(view.state);
      // An undo or redo that moved a mark's state or place redraws the marks.
      if (carriedIn(tr).length) readMarks?.onCarried?.();
    },
  });

  function recheck() {
    if (spelling && typeof spelling.forget === 'function') spelling.forget();
    if (spelling && typeof spelling.again === 'function') spelling.again();
  }

  const handle = {
    view,
    misspeltAt: (pos) => misspeltAt(view.state, pos),
    selectRange(from, to) {
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, to)));
      focus();
    },
    /** A menu's Paste, with the clipboard's text: what Ctrl+V would do. */
    paste(text) {
      focus();
      pasteClipboardText(view, text);
    },
    /** `carries`: the id of the reading mark the edit carries out, which goes and comes back with it. */
    replaceRange(from, to, text, carries = null, moves = []) {
      view.dispatch(carryingOut(view.state.tr.insertText(String(text ?? ''), from, to), carries, moves).scrollIntoView());
      focus();
    },
    splitAt(pos, carries = null) {
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)).scrollIntoView());
      focus();
      return enter(session)(view.state, (tr) => view.dispatch(carryingOut(tr, carries)), view);
    },
    putBackVersion,
    setTitle(title) {
      const tr = retitle(view.state, title);
      if (tr) view.dispatch(tr);
    },
    recheck,
    setSpelling(on) {
      spellingOn = !!on;
      // The root's attributes are the view's own; it draws them again.
      view.setProps({});
      if (spellingOn) recheck();
    },
    caret() {
      const node = caretNode();
      return node ? node.attrs.pid : null;
    },
    caretScene() {
      const $head = view.state.selection.$head;
      const doc = view.state.doc;
      for (let i = Math.min($head.index(0), doc.childCount - 1); i >= 0; i--) {
        const node = doc.child(i);
        if (node.type.name === 'sceneBreak') return node.attrs.sid;
      }
      return null;
    },
    caretText() {
      const node = caretNode();
      return node ? node.textContent : '';
    },
    selectedWords: () => wordsIn(view.state),
    focus,
    positionOf(paragraphId) {
      const found = findParagraph(view.state.doc, paragraphId);
      return found ? found.pos : null;
    },
    goTo(paragraphId) {
      const found = findParagraph(view.state.doc, paragraphId);
      if (!found) return false;
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, found.pos + 1)));
      focus();
      bringIntoView(view.nodeDOM(found.pos));
      return true;
    },
    compare(version) {
      showVersion(view, version, { diff: marksChanges() });
      // The writer picked the version from the History panel, perhaps with
      // its paragraph scrolled far away: the comparison is shown where it is.
      const found = findParagraph(view.state.doc, version.paragraphId);
      const dom = found ? view.nodeDOM(found.pos) : null;
      if (dom) bringIntoView(dom, dom.querySelector('.was'));
    },
    stopComparing() {
      hideVersion(view, { restoreCaret: false });
    },
    comparing: () => comparing(view.state),
    showCuts: (cuts) => showCuts(view, cuts),
    hideCuts: () => hideCuts(view),
    cutsShowing: () => cutsShowing(view.state),
    showMarks: (marks) => showMarks(view, marks),
    hideMarks: () => hideMarks(view),
    marksShowing: () => marksShowing(view.state),
    // Given the page's next-task scheduler, a new world's names are drawn a
    // few paragraphs at a time rather than holding the page.
    setLoreLinks(links, named, nextTask = null) {
      if (sizeOf(links) === 0 && sizeOf(named && named.names) === 0) hideLoreLinks(view);
      else if (nextTask) showLoreLinksStepwise(view, links || [], named || {}, nextTask);
      else showLoreLinks(view, links || [], named || {});
    },
    loreLinksShowing: () => loreLinksShowing(view.state),
    // The chapter's drop cap was set or taken off: the opening is drawn afresh
    // for it, and the book hears nothing.
    dropCapChanged() {
      const letter = openingLetter(view.state.doc);
      if (!letter) return;
      const from = letter.from - 1;
      const range = { from, to: from + view.state.doc.child(1).nodeSize };
      view.dispatch(view.state.tr.setMeta(SETTLE, range).setMeta('addToHistory', false));
    },
    destroy() {
      view.destroy();
      mount.style.removeProperty('--was-height');
    },
  };
  return handle;
}
