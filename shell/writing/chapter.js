// The chapter on the page: the one way a chapter gets there (`open`), and
// what follows the caret on every transaction. The window `win` holds which
// chapter it is and its editor; this module sets both through `win`, and
// everything else reads them there.

import { closeSheet } from '../kit/sheet.js';
import { findChapter, locateScene } from '../../core/model/book.js';
import { mountEditor } from '../../core/editor/view.js';
import { whenIdle } from '../kit/idle.js';

const page = () => document.getElementById('page');

// The paper is twice the measure wide while an earlier version stands beside its paragraph.
function widenPaper(on) {
  document.getElementById('frame')?.classList.toggle('is-comparing', on);
}

/**
 * `cuts` are the writing's removed paragraphs: {recount, showOf}. Answers
 * {open, goToScene, logLength, logSeen, drawDropCap}.
 */
export function chapterOnPage(win, cuts) {
  const { wiring, spelling } = win;

  let entriesSeen = 0;
  let chapterName = null;
  let wasComparing = false;
  let blocksOnPage = -1;
  let caretWas = null;
  let docWas = null;
  let followDue = false;

  const logLength = () => {
    const log = win.session?.log;
    if (!log) return 0;
    // A log backed by the file holds only a head: its last seq counts for it.
    if (typeof log.lastSeq === 'number') return log.lastSeq;
    return typeof log.length === 'number' ? log.length : 0;
  };

  /** The log as it stands counts as seen: only what it gains later is news. */
  function logSeen() {
    entriesSeen = logLength();
  }

  /** Puts the caret at the start of a scene anywhere in the book. */
  function goToScene(sceneId) {
    if (!win.session) return;
    const at = locateScene(win.session.book, sceneId);
    if (!at) {
      win.bar.say('Scene no longer in this book.');
      return;
    }
    if (at.chapter.id !== win.chapterId || !win.editor) open(at.chapter.id);
    const first = at.scene.paragraphs[0];
    if (first) win.editor?.goTo(first.id);
  }

  // Everything that follows the caret, on every transaction; only cheap work.
  function onChange() {
    const editor = win.editor;
    if (!editor) return;
    const view = editor.view;
    wiring.emphasis?.follow(view);
    wiring.wordCount?.nudge();
    const blocks = view.state.doc.childCount;
    const blocksMoved = blocksOnPage !== -1 && blocks !== blocksOnPage;
    blocksOnPage = blocks;
    // A paragraph divided or joined: reading marks, the world's links and
    // set-aside names follow their words into the paragraphs that hold them
    // now, before the panel looks at the caret's paragraph. Drawn against
    // the paragraph they named before, a mark whose words went into a
    // joined paragraph would be counted and not shown.
    if (blocksMoved) {
      win.drawMarks?.();
      win.drawLore?.();
    }
    const caret = editor.caret?.() ?? null;
    // The caret gone to another paragraph (clicked or keyed there, or a
    // cut or a paste that put another in its place): what was typed where
    // it was is carried now, and the Marks panel says of each mark what
    // its note says.
    if (!blocksMoved && caret !== caretWas) win.followMarks?.();
    // Words changed where the caret stays (typed, cut, pasted): the marks
    // are carried once the keys pause, as the save carries them, so no row
    // of the Marks panel goes on showing as marked what the page no longer
    // draws.
    else if (!blocksMoved && view.state.doc !== docWas) followSoon();
    caretWas = caret;
    docWas = view.state.doc;
    wiring.history?.show(caret);
    wiring.lorePanel?.show(caret, editor.caretText?.() ?? '', sceneAtCaret());
    const compare = editor.comparing?.() ?? null;
    const comparingNow = !!compare && !compare.closing;
    if (wasComparing && !comparingNow) wiring.history?.letGo();
    if (wasComparing !== comparingNow) widenPaper(comparingNow);
    wasComparing = comparingNow;
    const title = findChapter(win.session.book, win.chapterId)?.title ?? '';
    if (title !== chapterName) {
      chapterName = title;
      wiring.spine?.draw();
    }
    // A paragraph put back writes nothing to the log until the caret leaves
    // it, so the removed count also follows the page's paragraphs.
    if (!noticeLog() && blocksMoved) cuts.recount();
    wiring.gauge?.schedule();
  }

  function followSoon() {
    if (followDue) return;
    followDue = true;
    whenIdle(() => {
      followDue = false;
      win.followMarks?.();
    });
  }

  // The log grew: the history, the spine and the removed paragraphs follow
  // it. Answers whether it had grown.
  function noticeLog() {
    const seen = logLength();
    if (seen === entriesSeen) return false;
    entriesSeen = seen;
    wiring.history?.refresh();
    wiring.spine?.draw();
    cuts.recount();
    if (win.editor?.cutsShowing()) cuts.showOf(win.chapterId);
    return true;
  }

  function sceneAtCaret() {
    const sid = win.editor?.caretScene?.();
    if (sid) return sid;
    return findChapter(win.session.book, win.chapterId)?.scenes[0]?.id ?? null;
  }

  function drawDropCap() {
    const where = page();
    const lines = findChapter(win.session?.book, win.chapterId)?.dropCap ?? 0;
    if (lines) where.setAttribute('data-drop-cap', String(lines));
    else where.removeAttribute('data-drop-cap');
    win.editor?.dropCapChanged?.();
  }

  /** Puts a chapter on the page: the one way a chapter gets there. */
  function open(id) {
    const session = win.session;
    if (!session) return;
    session.flush();
    const cutsWereShowing = !!win.editor?.cutsShowing();
    const before = win.chapterId;
    if (win.editor && before !== null && before !== id) closeSheet('rollback');
    win.editor?.destroy();
    win.editor = null;
    page().replaceChildren();
    const book = session.book;
    const chapterId = findChapter(book, id) ? id : (book.chapters[0]?.id ?? null);
    win.chapterId = chapterId;
    // Another chapter opens at its top, where the caret is; the same one again
    // (a scene cut, a new scene) keeps the writer's place.
    if (chapterId !== before) page().scrollTop = 0;
    wiring.emphasis?.letGo();
    drawDropCap();
    wiring.wordCount?.now();
    if (chapterId === null) {
      wiring.spine?.draw();
      return;
    }
    const editor = mountEditor(page(), session, chapterId, onChange, wiring.verbs, wiring.spelling, wiring.readMarks);
    win.editor = editor;
    // A chapter opened while going back waits takes no typing either.
    if (win.typingHeld) editor.view.setProps({ editable: () => false });
    blocksOnPage = editor.view.state.doc.childCount;
    docWas = editor.view.state.doc;
    wasComparing = false;
    widenPaper(false);
    chapterName = findChapter(book, chapterId)?.title ?? '';
    editor.setSpelling(spelling.on());
    win.drawMarks();
    win.drawLore();
    if (cutsWereShowing) cuts.showOf(chapterId, () => wiring.spine?.draw());
    wiring.spine?.draw();
    const caret = editor.caret?.() ?? null;
    wiring.history?.show(caret);
    wiring.lorePanel?.show(caret, editor.caretText?.() ?? '', sceneAtCaret());
    noticeLog();
    editor.focus();
  }

  return { open, goToScene, logLength, logSeen, drawDropCap };
}
