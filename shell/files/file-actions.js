// The File menu's actions over the book's file, and how a window leaves its
// book: settled and saved first, then the page reloads into whichever book the
// window now has. A save that fails stops the action before anything on
// screen changes, so nothing typed is left behind on a cleared page.

import { bridge } from '../kit/native.js';
import { opening } from './opening.js';
import * as files from '../../core/backend/file-backend.js';

const QUIREL_BOOK = [{ name: 'Quirel book', extensions: ['quirel'] }];
export const DIALOGS = {
  newBook: { title: 'New book', defaultPath: 'Untitled.quirel', filters: QUIREL_BOOK },
  openBook: { title: 'Open book', multiple: false, filters: QUIREL_BOOK },
  saveCopy: { title: 'Save a copy', defaultPath: 'Copy.quirel', filters: QUIREL_BOOK },
  fromCopy: { title: 'New book from reading copy', filters: QUIREL_BOOK },
  proofMarks: { title: 'Import proof marks', multiple: false, filters: [{ name: 'Quirel reading copy', extensions: ['proof'] }] },
};

const page = () => document.getElementById('page');

/** Reloads the window; inside the program's window the native side is asked first. */
export async function reloadPage(live) {
  if (live) {
    try {
      await (await bridge()).reload();
      return;
    } catch {
      // The page can still reload itself.
    }
  }
  globalThis.location.reload();
}

const onePath = (answer) => {
  const path = Array.isArray(answer) ? answer[0] : answer;
  return typeof path === 'string' && path !== '' ? path : null;
};

/** The path the writer chose to save to, or null. */
export async function saveDialog(options) {
  return onePath(await (await bridge()).saveDialog(options));
}

/** The one path the writer chose to open, or null. */
export async function openDialog(options) {
  return onePath(await (await bridge()).openDialog(options));
}

// ---- names made from files

/** A new book's title: the file's name without ".quirel" (any case); "Untitled" when nothing is left. */
export function titleFromPath(path) {
  const last = String(path ?? '').split(/[\\/]/).pop() ?? '';
  const bare = last.replace(/\.quirel$/i, '');
  return bare === '' ? 'Untitled' : bare;
}

/** A copy's title as a file name: the nine characters file names refuse taken out, trimmed. */
export function cleanedTitle(title) {
  const cleaned = String(title ?? '').replace(/[\\/:*?"<>|]/g, '').trim();
  return cleaned === '' ? 'Untitled' : cleaned;
}

/**
 * Leaving the book, over the window `win` (its live flag, editor and title
 * bar as they stand): `whileSaving`, which the close shares, and
 * `fileActions`, what the File menu runs.
 */
export function fileWiring(win) {
  // While a close or a file action waits for its save, the page takes no more
  // words: they would be lost with the page.
  function holdEdits(on) {
    win.editor?.view.setProps({ editable: () => !on });
    document.documentElement.classList.toggle('is-saving', on);
    if (on) win.bar?.say('Saving…');
  }

  async function whileSaving(saving) {
    holdEdits(true);
    try {
      return await saving;
    } catch (e) {
      holdEdits(false);
      throw e;
    }
  }

  function leaving(label) {
    const where = page();
    where.replaceChildren();
    opening(where).step(label);
  }

  /**
   * Settles and saves the book, then clears the page, runs the last step and
   * reloads. A save that fails stops it before anything on screen changes.
   */
  async function leaveThenReload(current, last) {
    const s = current();
    if (s) await whileSaving(s.close());
    leaving('Saving…');
    try {
      if (last) await last();
    } finally {
      // Whatever the last step said, a cleared page is no place to stay: the
      // resume shows whatever book this window now has.
      await reloadPage(win.live);
    }
  }

  /**
   * What the File menu runs, each a plain function; `current` answers the
   * session at the moment an action runs, or null.
   */
  function fileActions(current) {
    const openPath = async (path) => {
      await files.checkBookFile(path);
      await leaveThenReload(current);
    };
    return {
      recent: () => files.recentBooks(),
      openPath,
      async newBook() {
        const path = await saveDialog(DIALOGS.newBook);
        if (!path) return;
        await files.createBookFile(path, titleFromPath(path));
        await leaveThenReload(current);
      },
      async makeBookFromCopy(copy, says) {
        const defaultPath = `${cleanedTitle(says?.title)}.quirel`;
        const path = await saveDialog({ ...DIALOGS.fromCopy, defaultPath });
        if (!path) return;
        await files.bookFromCopy(copy, path);
        await leaveThenReload(current);
      },
      async openBook() {
        const path = await openDialog(DIALOGS.openBook);
        if (!path) return;
        await openPath(path);
      },
      async saveCopy() {
        const path = await saveDialog(DIALOGS.saveCopy);
        if (!path) return;
        const s = current();
        if (s) await s.save();
        await files.copyBookFile(path);
      },
      reveal: () => files.revealBookFile(),
      closeBook: () => leaveThenReload(current, () => files.closeBookFile()),
    };
  }

  return { whileSaving, fileActions };
}
