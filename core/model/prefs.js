// Machine preferences in the page's local storage (keys begin "quirel.").
// A read that fails answers null and a write that fails is ignored: a
// preference is never worth an error, and nothing of it travels in a book.

/** The stored text under `key`, or null when absent or unreadable. */
export function readPref(key) {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores `value` under `key` (null removes it); answers whether it stuck. */
export function writePref(key, value) {
  try {
    const storage = globalThis.localStorage;
    if (!storage) return false;
    if (value === null) storage.removeItem(key);
    else storage.setItem(key, String(value));
    return true;
  } catch {
    return false;
  }
}
