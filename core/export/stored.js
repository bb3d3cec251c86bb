// The export options a book keeps in the page's local storage, with the
// format beside them.

import { defaultOptions } from './manuscript.js';

export const FORMATS = ['docx', 'pdf', 'epub'];

/** The storage key of a book's export options. */
export const storageKey = (bookId) => `quirel.export.${bookId}`;

/** {options, format} from the stored text; unreadable text counts as empty. */
export function readStored(text) {
  let stored = {};
  try {
    const parsed = text == null ? {} : JSON.parse(text);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) stored = { ...parsed };
  } catch {
    stored = {};
  }
  // Before the head had its own author switch, `showAuthor` ruled both; such
  // a value says nothing about the title page.
  if (!('headerAuthor' in stored)) delete stored.showAuthor;
  return { options: defaultOptions(stored), format: FORMATS.includes(stored.format) ? stored.format : 'docx' };
}

/** The text to store: every option and the format. */
export const storedText = (options, format) => JSON.stringify({ ...defaultOptions(options), format });
