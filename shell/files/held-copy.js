// A reading copy handed to the window before a book is on screen waits here
// until one is: asking about it needs a book to bring its marks into. The
// native side tells the page of a copy only once, and the chooser's New book
// and the File menu reload the page before any book is up, so the copy is
// kept in the window's own session storage, which outlives a reload.

const KEY = 'quirel.held-copy';

// Where storage fails the page holds it alone, and a reload loses it.
let inPage = null;

/** Holds `path` for this window, in place of any copy held before. */
export function holdCopy(path) {
  inPage = path;
  try {
    sessionStorage.setItem(KEY, path);
  } catch {
    // Held by the page alone.
  }
}

/** The copy waiting for a book, or null. */
export function heldCopy() {
  try {
    const kept = sessionStorage.getItem(KEY);
    if (kept) return kept;
  } catch {
    // Only the page's own hold is left.
  }
  return inPage;
}

/** The held copy is being asked about: no reload brings it back. */
export function letGoOfCopy() {
  inPage = null;
  try {
    sessionStorage.removeItem(KEY);
  } catch {
    // Nothing was kept.
  }
}
