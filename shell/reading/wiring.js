// The reading screen in the writer window: the book's own, and a reading
// copy's with its marks written into the copy, over the window the entry
// hands in.

import { openReading } from './reading.js';
import { errorText } from '../kit/dom.js';
import { readingCopy } from '../../core/model/reading-copy.js';
import { createMarking } from '../../core/model/marking.js';
import * as files from '../../core/backend/file-backend.js';

export function readingWiring(win) {
  const drawMarks = () => win.drawMarks();

  /** A copy on the reading screen, its marks written into the copy itself. */
  async function readCopy(path) {
    if (!win.session || !path || document.getElementById('reading')) return;
    const copy = await files.copyRead(path);
    // A mark that did not reach the copy is said until one does, or until the
    // copy is put away; one that fails after that is said in passing.
    let standing = null;
    const over = () => {
      if (standing !== null) win.bar.unstick(standing);
      standing = null;
    };
    const marking = createMarking({
      load: async () => copy.marks,
      put: files.copyMarkPut,
      drop: files.copyMarkDrop,
      onTrouble: (e) => {
        const line = `Mark not saved to copy — ${errorText(e)}`;
        if (!reader) return win.bar.say(line);
        standing = line;
        win.bar.stuck(line);
      },
      onWritten: over,
    });
    await marking.open();
    const copySession = readingCopy({
      book: copy.book,
      says: { reader: copy.reader, delivery: copy.delivery, atSeq: copy.atSeq },
      marking,
    });
    win.session.flush();
    reader = openReading({
      session: copySession,
      onEscape: leaveFocusFirst,
      onClose: () => {
        reader = null;
        over();
        win.bar.backstage(null);
        win.editor?.focus();
      },
    });
    win.bar.backstage({ label: `Reading “${copy.book?.title || 'Untitled'}”`, onBack: () => reader?.close() });
  }

  // ---- the reading screen

  let reader = null;
  // The book's own, which the Read button and Ctrl+R close; a reading copy's
  // closes by its back arrow only.
  let readingScreen = null;

  // Escape on the reading screen first leaves focus mode.
  function leaveFocusFirst() {
    if (!win.focus?.on()) return false;
    win.focus.set(false);
    return true;
  }

  /** View → Read the book, the Read button and Ctrl+R: the book as pages, and back again. */
  async function readTheBook() {
    if (readingScreen) {
      readingScreen.close();
      return;
    }
    if (!win.session || document.getElementById('reading')) return;
    win.session.flush();
    await win.session.save?.().catch(() => {});
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    readingScreen = openReading({
      session: win.session,
      onEscape: leaveFocusFirst,
      onClose: () => {
        readingScreen = null;
        win.bar.reading(null);
        drawMarks();
        win.editor?.focus();
      },
    });
    win.bar.reading({ onBack: () => readingScreen?.close() });
  }


  return { readCopy, readTheBook, screen: () => readingScreen };
}
