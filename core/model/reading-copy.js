// A reading copy as a session for the reading screen: the copy's book, which
// never changes, and a mark store whose writes go into the copy itself. There
// is no history behind it, so nothing settles and nothing reads a log.
//
// Every mark made here is stamped from the copy's header, never from the
// caller: the reader as `by`, the delivery id as `pass`, the draft's sequence
// number as `atSeq`. That is what lets a whole read-through come home as one
// pass that still says which state of the book each mark was made against.

import { locate } from './book.js';
import { createMarking } from './marking.js';
import { contextOf } from './proof.js';

const text = (v) => (v == null ? '' : String(v));
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** The session over a copy: {book, says, marking} → the reading screen's members. */
export function readingCopy({ book, says = {}, marking = createMarking() } = {}) {
  const header = says || {};
  const stamps = Object.freeze({
    by: text(header.reader),
    pass: text(header.delivery),
    atSeq: num(header.atSeq) ?? 0,
  });

  return {
    book,
    says: header,
    log: null,

    readingMarks: () => marking.all(),
    // The copy's text cannot change, so every mark is where it was made.
    placedMarks: () => marking.all(),

    markWhileReading(paragraphId, note = '', how = {}) {
      const at = locate(book, paragraphId);
      if (!at) return null;
      const h = how || {};
      const said = at.paragraph.text ?? '';
      const from = num(h.from);
      const to = num(h.to);
      let quote = '';
      let around = { before: '', after: '' };
      if (from !== null && to !== null) {
        quote = said.slice(from, to);
        around = contextOf(said, from, to);
      }
      return marking.mark({
        paragraphId,
        note,
        ...stamps,
        quote,
        before: around.before,
        after: around.after,
        kind: h.kind || (from !== null ? 'strike' : 'note'),
        from,
        to,
        text: h.text || '',
      });
    },

    retypeMark: (markId, words) => marking.retype(markId, words),
    noteMark: (markId, note) => marking.note(markId, note),
    clearMark: (markId) => marking.clear(markId),
  };
}
