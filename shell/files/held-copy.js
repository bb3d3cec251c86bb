// A reading copy handed to the window before a book is on screen waits here
// until one is: asking about it needs a book to bring its marks into. The
// native side tells the page of a copy only once, and the chooser's New book
// and the File menu reload the page before any book is up, so the copy is
// kept in the window's own session storage, which outlives a reload. A copy
// handed over while a screen covers the window waits here too, until it goes.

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

let watching = null;

/**
 * While an element with the id `id` is on the page, holds `path` and answers
 * true; once that element has gone, the held copy is let go of and handed to
 * `ask`. Answers false, holding nothing, when there is no such element.
 */
export function holdWhileUp(id, path, ask) {
  if (!document.getElementById(id)) return false;
  holdCopy(path);
  if (watching) return true;
  // The screens are children of the body, added and removed whole.
  watching = new MutationObserver(() => {
    if (document.getElementById(id)) return;
    watching.disconnect();
    watching = null;
    const held = heldCopy();
    letGoOfCopy();
    if (held) ask(held);
  });
  watching.observe(document.body, { childList: true });
  return true;
}
