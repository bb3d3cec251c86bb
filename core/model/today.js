// Words written today and the daily target, kept on this machine and never in
// the book. Today's words are net, read off two totals and never off the log:
// a day spent cutting reads as nothing written, not as a debt.

import { wordTarget } from './book.js';

const TARGET_KEY = 'quirel.today.target';

const two = (n) => String(n).padStart(2, '0');

/** The local calendar day of a date (midnight is where the writer is), as YYYY-MM-DD. */
export function dayOf(date) {
  const d = date instanceof Date ? date : new Date(date);
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// The window's store swallows its own errors; one that does not must not
// break the count either.
function read(store, key) {
  try {
    return store.get(key);
  } catch {
    return null;
  }
}

function write(store, key, value) {
  try {
    store.set(key, value);
  } catch {
    // A start that cannot be kept is lost silently.
  }
}

/**
 * Today's counter for a book over a key-value store ({get, set}). `now` is a
 * function answering the current date (or milliseconds), or a fixed date.
 */
export function createToday(bookId, store, now = () => new Date()) {
  const key = `quirel.today.${bookId}`;
  const current = typeof now === 'function' ? now : () => now;

  return {
    words(total) {
      // Only a complete total may start a day, or today would claim the
      // whole manuscript.
      if (total == null) return null;
      const today = dayOf(current());
      let start = null;
      try {
        start = JSON.parse(read(store, key));
      } catch {
        start = null;
      }
      if (!start || typeof start !== 'object' || start.day !== today || !Number.isFinite(start.words)) {
        start = { day: today, words: total };
        write(store, key, JSON.stringify(start));
      }
      return Math.max(0, total - start.words);
    },

    target() {
      return wordTarget(read(store, TARGET_KEY));
    },

    setTarget(words) {
      const n = wordTarget(words);
      write(store, TARGET_KEY, String(n));
      return n;
    },
  };
}
