// Reading marks in the writer window: the marks over the prose, the badge and
// the Marks panel, carrying a mark out, and the note over marked words.

import { showMarkNote, closeMarkNote, openNote } from './mark-note.js';
import { locate } from '../../core/model/book.js';
import { editFor, splitFor } from '../../core/model/proof.js';
import { alike } from '../../core/model/alike.js';

export function marksWiring(win) {
  const { wiring, showingMarks } = win;
  const open = (id) => win.open(id);

  // ---- reading marks in the writing

  // Marks followed to where their words are now.
  function marksNow() {
    if (!win.session) return [];
    if (typeof win.session.placedMarks === 'function') return win.session.placedMarks();
    if (typeof win.session.readingMarks === 'function') return win.session.readingMarks();
    return [];
  }

  // The marks as last drawn, so that the drawers are spared a drawing that
  // would show the same.
  let drawn = null;

  /** The badge, the Marks panel, the title bar's proof button and the marks over the prose. */
  function drawMarks(placed = null) {
    const marks = Array.isArray(placed) ? placed : marksNow();
    drawn = marks;
    // Every mark is still to do: carrying one out removes it.
    win.column?.badge(marks.length);
    wiring.marksPanel?.draw(marks);
    win.bar?.drawProof();
    if (!win.editor) return;
    if (showingMarks.on()) win.editor.showMarks(marks);
    else win.editor.hideMarks();
  }

  /**
   * Draws the marks again when any of them stands elsewhere or says
   * otherwise than when last drawn: the keys typed in a paragraph carry its
   * marks when the caret leaves it or the keys pause, and the Marks panel
   * then says what the paragraph's note says.
   */
  function followMarks() {
    const marks = marksNow();
    if (drawn && drawn.length === marks.length && marks.every((m, i) => alike(m, drawn[i]))) return;
    drawMarks(marks);
  }

  /** Puts the caret in a paragraph anywhere in the book. */
  function goToParagraph(paragraphId) {
    const at = win.session ? locate(win.session.book, paragraphId) : null;
    if (!at) return;
    if (at.chapter.id !== win.chapterId || !win.editor) open(at.chapter.id);
    win.editor?.goTo(paragraphId);
  }

  /**
   * Carries a mark out as an ordinary edit (one that settles and can be
   * undone). The mark goes with that edit, and comes back with its undo.
   */
  function applyMark(paragraphId, mark) {
    const at = win.session ? locate(win.session.book, paragraphId) : null;
    if (!at) return false;
    const text = at.paragraph.text ?? '';
    const edit = editFor(text, mark);
    const split = edit ? null : splitFor(text, mark);
    if (!edit && !split) return false;
    if (at.chapter.id !== win.chapterId || !win.editor) open(at.chapter.id);
    const pos = win.editor?.positionOf(paragraphId);
    if (pos === null || pos === undefined) return false;
    // The same command Enter runs, so identity is minted as for typing.
    if (split) return win.editor.splitAt(pos + 1 + split.at, mark.id) !== false;
    // Measured against the words before the edit, the paragraph's other marks
    // follow it and keep to the words they were made on; they move with the
    // edit, so its undo puts them back with the words.
    const moves = win.session.movesThrough?.(paragraphId, text, edit, mark.id) ?? [];
    win.editor.replaceRange(pos + 1 + edit.from, pos + 1 + edit.to, edit.insert, mark.id, moves);
    return true;
  }

  const sameId = (a, b) => String(a) === String(b);

  /**
   * The note for a paragraph's marks, at a position, or under its dot; `ids`
   * keeps it to those marks. Reopened at the same place after a removal.
   */
  function openMarkNote(paragraphId, dot = null, position = null, ids = null) {
    closeMarkNote();
    if (!win.session) return;
    const wanted = ids ? ids.map(String) : null;
    const marks = marksNow().filter((m) => m.paragraphId === paragraphId && (!wanted || wanted.includes(String(m.id))));
    if (!marks.length) return;
    let at = position;
    if (!at && dot) {
      const box = dot.getBoundingClientRect();
      at = { left: box.left, top: box.bottom + 6 };
    }
    if (!at) at = { left: innerWidth / 2, top: innerHeight / 3 };
    showMarkNote({
      paragraphId,
      ids: wanted,
      marks,
      text: locate(win.session.book, paragraphId)?.paragraph.text ?? '',
      at,
      // The edit's own change redraws the marks (`onCarried`), as its undo does.
      apply: (m) => applyMark(paragraphId, m),
      clear(m) {
        win.session.clearMark(m.id);
        drawMarks();
      },
      reopen: () => openMarkNote(paragraphId, null, at, wanted),
      keep: (t) => {
        const d = t.closest('.mark-dot');
        if (d) return d.dataset.pid === paragraphId;
        return !!t.closest('.proof-mark, .proof-added');
      },
    });
  }

  // A press and its release on marked words opens their note; a drag is a selection.
  let pressedAt = null;
  function watchMarkedWords() {
    document.addEventListener('mousedown', (e) => {
      pressedAt = { x: e.clientX, y: e.clientY };
    });
    document.addEventListener('mouseup', (e) => {
      const from = pressedAt;
      pressedAt = null;
      const words = e.target instanceof Element ? e.target.closest('.proof-mark[data-mark], .proof-added[data-mark]') : null;
      if (!words || !from || !win.session) return;
      if (Math.abs(e.clientX - from.x) > 3 || Math.abs(e.clientY - from.y) > 3) return;
      const id = words.dataset.mark;
      const open = openNote();
      if (open && open.single !== null && sameId(open.single, id)) {
        closeMarkNote();
        return;
      }
      const mark = marksNow().find((m) => sameId(m.id, id));
      if (mark) openMarkNote(mark.paragraphId, null, { left: e.clientX, top: e.clientY + 14 }, [String(mark.id)]);
    });
  }


  return { drawMarks, followMarks, goToParagraph, applyMark, openMarkNote, watchMarkedWords };
}
