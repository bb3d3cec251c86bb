// Who is named in each scene of the book: an index built once, a paragraph
// per step, and kept current one paragraph at a time, so nothing on the
// writing path walks the manuscript. It never names somebody the book does
// not name; between rebuilds it may only lag behind.

import { namedIn, prepareNamesSteps } from './mentions.js';

/** Every paragraph of a book in page order: {id, text, sceneId, chapterId, chapter, order}. */
export function* paragraphsIn(book) {
  let order = 0;
  const chapters = Array.isArray(book?.chapters) ? book.chapters : [];
  for (let chapter = 0; chapter < chapters.length; chapter++) {
    const ch = chapters[chapter];
    for (const scene of ch?.scenes ?? []) {
      for (const p of scene?.paragraphs ?? []) {
        yield { id: p.id, text: typeof p.text === 'string' ? p.text : '', sceneId: scene.id, chapterId: ch.id, chapter, order: order++ };
      }
    }
  }
}

const NONE = new Set();

/** The scene index over a world's names; `dismissed` answers a paragraph's dismissed entry ids. */
export function createCast(names, { dismissed = () => NONE } = {}) {
  const paragraphs = new Map();
  const counts = new Map();
  const places = new Map();
  // Entry id → the ids of the paragraphs naming it: where the pointer on an
  // entry in the Lore panel is answered, with no walk over the book.
  const naming = new Map();

  const bump = (sceneId, ids, by) => {
    let c = counts.get(sceneId);
    if (!c) counts.set(sceneId, (c = new Map()));
    for (const id of ids) {
      const n = (c.get(id) ?? 0) + by;
      if (n > 0) c.set(id, n);
      else c.delete(id);
    }
    if (c.size === 0) counts.delete(sceneId);
  };

  const notDismissed = (paragraphId, found) => {
    const no = dismissed(paragraphId) ?? NONE;
    return found.map((m) => m.entry.id).filter((id) => !no.has(id));
  };

  function set(paragraphId, sceneId, text, ids) {
    if (!paragraphId || !sceneId) return;
    const t = typeof text === 'string' ? text : '';
    const prev = paragraphs.get(paragraphId);
    if (prev && prev.text === t && prev.sceneId === sceneId) return;
    const named = new Set(ids ?? notDismissed(paragraphId, namedIn(t, names)));
    if (prev) {
      bump(prev.sceneId, prev.ids, -1);
      for (const id of prev.ids) {
        const where = naming.get(id);
        where?.delete(paragraphId);
        if (where?.size === 0) naming.delete(id);
      }
    }
    bump(sceneId, named, 1);
    for (const id of named) {
      let where = naming.get(id);
      if (!where) naming.set(id, (where = new Set()));
      where.add(paragraphId);
    }
    paragraphs.set(paragraphId, { text: t, sceneId, ids: named });
  }

  // A paragraph a step: the names' index finds a paragraph's names in one
  // walk over its words, so a step costs the paragraph, not the world.
  function* build(book) {
    yield* prepareNamesSteps(names);
    for (const p of paragraphsIn(book)) {
      if (p.sceneId && !places.has(p.sceneId)) places.set(p.sceneId, { chapterId: p.chapterId, chapter: p.chapter, order: p.order });
      if (!paragraphs.has(p.id)) set(p.id, p.sceneId, p.text);
      yield p;
    }
  }

  return {
    set,
    build,
    inScene: (sceneId) => new Set(counts.get(sceneId)?.keys() ?? []),
    scenesWith(entryId) {
      const out = [];
      for (const [sceneId, c] of counts) if (c.has(entryId)) out.push(sceneId);
      return out;
    },
    together(a, b) {
      let count = 0;
      let first = null;
      for (const [sceneId, c] of counts) {
        if (!c.has(a) || !c.has(b)) continue;
        count += 1;
        const place = places.get(sceneId);
        if (place && (!first || place.order < first.order)) first = { sceneId, ...place };
      }
      return { count, first };
    },
    where: (sceneId) => places.get(sceneId) ?? null,
    /** The chapters and paragraphs naming an entry, as lists of ids; a scene the build never met has no chapter yet. */
    whereIs(entryId) {
      const ids = [...(naming.get(entryId) ?? [])];
      const chapters = new Set();
      for (const id of ids) {
        const chapterId = places.get(paragraphs.get(id)?.sceneId)?.chapterId;
        if (chapterId) chapters.add(chapterId);
      }
      return { chapters: [...chapters], paragraphs: ids };
    },
  };
}
