// The in-memory backend: a book and its log held in memory, under the same
// rules as the book file, for a page running outside the program's window.
// Everything taken in and handed out is a deep copy, so nothing can change
// what is stored except through these members.

import { assertBackend } from './adapter.js';
import { newId } from '../model/ids.js';
import { book, chapter, scene, paragraph, locate, paragraphs } from '../model/book.js';

// A JSON round trip, as the file would do: what cannot be stored is not kept.
const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

/** A new empty book: one chapter holding one scene holding one empty paragraph. */
export function emptyBook(title = 'Untitled') {
  const p = paragraph(newId(), '', { parents: [] });
  delete p.pending;
  return book(newId(), title, [chapter(newId(), '', [scene(newId(), [p])])]);
}

export function mockBackend({ book: given, entries = [] } = {}) {
  let stored = copy(given ?? emptyBook());
  let log = copy(entries).sort((a, b) => a.seq - b.seq);

  const live = () => new Set(paragraphs(stored).map((p) => p.id));

  // The log with `batch` added, or a throw when an entry clashes with one held.
  function appended(batch) {
    const incoming = copy(batch) || [];
    for (const e of incoming) {
      const held = log.find((x) => x.seq === e.seq);
      if (held && JSON.stringify(held) !== JSON.stringify(e)) {
        throw new Error(
          `history entry ${e.seq} is already in the book and says something else, so none of this was written`,
        );
      }
    }
    const next = [...log];
    const taken = new Set(next.map((x) => x.seq));
    for (const e of incoming) {
      if (taken.has(e.seq)) continue;
      taken.add(e.seq);
      next.push(e);
    }
    return next.sort((a, b) => a.seq - b.seq);
  }

  const backend = {
    name: 'mock',

    async load() {
      return { book: copy(stored), entries: copy(log) };
    },

    async counts() {
      const here = live();
      const cut = new Set();
      let versions = 0;
      for (const e of log) {
        if (e.kind === 'paragraph.version') versions += 1;
        if (e.kind === 'paragraph.removed' && !here.has(e.id)) cut.add(e.id);
      }
      return {
        versions,
        cut: cut.size,
        firstAt: log.length ? log[0].at ?? null : null,
        lastAt: log.length ? log[log.length - 1].at ?? null : null,
      };
    },

    async cuts() {
      const here = live();
      const out = [];
      for (let i = log.length - 1; i >= 0; i--) {
        const e = log[i];
        if (e.kind !== 'paragraph.removed' || here.has(e.id)) continue;
        let text = null;
        for (let j = i - 1; j >= 0; j--) {
          if (log[j].kind === 'paragraph.version' && log[j].id === e.id) {
            text = log[j].text ?? null;
            break;
          }
        }
        out.push({ entry: copy(e), text });
      }
      return out;
    },

    async allEntries() {
      return copy(log);
    },

    async saveText(paragraphId, text, marks) {
      const at = locate(stored, paragraphId);
      // The two stores have diverged; saying so beats writing into nowhere.
      if (!at) throw new Error(`saveText: no such paragraph ${paragraphId}`);
      at.paragraph.text = text;
      if (Array.isArray(marks) && marks.length > 0) at.paragraph.marks = copy(marks);
      else delete at.paragraph.marks;
    },

    async saveStructure(bk) {
      stored = copy(bk);
    },

    async append(batch) {
      log = appended(batch);
    },

    // Both or neither: the batch is checked before the outline is kept.
    async saveTogether(bk, batch) {
      const next = appended(batch);
      stored = copy(bk);
      log = next;
    },

    /** Outside the contract: what is stored, for a caller that wants to look. */
    _inspect() {
      return { book: copy(stored), entries: copy(log) };
    },
  };
  return assertBackend(backend);
}
