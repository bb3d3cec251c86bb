// What a reading copy carries: the book replayed to a named draft, never the
// book as it is this minute, so two readers sent one draft read identical
// text and their marks land on the same words.

import { materialise } from './book.js';

const said = (v) => (typeof v === 'string' && v !== '' ? v : null);

// Characters no file name may hold on the systems a copy travels to.
const NOT_IN_NAMES = /[\\/:*?<>|"]/g;

/** The file name a copy is offered under: "title — draft.proof", unsafe characters removed. */
export function proposedName(title, draftName) {
  return `${title} — ${draftName}.proof`.replace(NOT_IN_NAMES, '');
}

/**
 * The copy of `draft` ({seq, name}) cut from every log entry: {book, about}.
 * `book` is the live session book (its id and title seed the replay, its
 * drop caps replace the replay's, which history does not record); the copy's
 * book carries the details' title, else the replay's, else "Untitled"; `details`
 * are the book's labels ({title, author, byline}); `reader` the reader's name.
 */
export function cutCopy({ entries, draft, book, details = {}, reader = '' }) {
  const replay = materialise(entries, { id: book.id, title: book.title, upToSeq: draft.seq });
  const caps = new Map(book.chapters.map((ch) => [ch.id, ch.dropCap ?? 0]));
  const d = details || {};
  const title = said(d.title) ?? said(replay.title) ?? 'Untitled';
  const byline = said(d.byline) ?? said(d.author) ?? '';
  return {
    book: {
      ...replay,
      // The reader sees the name the file is offered under, not the replay's.
      title,
      chapters: replay.chapters.map((ch) => ({ ...ch, dropCap: caps.get(ch.id) ?? 0 })),
    },
    about: {
      filename: proposedName(title, draft.name),
      reader: String(reader ?? '').trim(),
      draft: draft.name,
      byline,
      atSeq: draft.seq,
    },
  };
}
