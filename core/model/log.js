// The history log: everything that has ever happened to the book, in seq
// order, never changed and never shortened. Held whole in memory (a list of
// entries) or backed by the book file (a head of facts, with versions fetched
// when something wants them).

export const KIND = Object.freeze({
  CHAPTER_CREATED: 'chapter.created',
  CHAPTER_RENAMED: 'chapter.renamed',
  CHAPTER_MOVED: 'chapter.moved',
  CHAPTER_REMOVED: 'chapter.removed',
  SCENE_CREATED: 'scene.created',
  SCENE_RENAMED: 'scene.renamed',
  SCENE_MOVED: 'scene.moved',
  SCENE_REMOVED: 'scene.removed',
  PARAGRAPH_CREATED: 'paragraph.created',
  PARAGRAPH_VERSION: 'paragraph.version',
  PARAGRAPH_MOVED: 'paragraph.moved',
  PARAGRAPH_REMOVED: 'paragraph.removed',
  VERSION_STARRED: 'version.starred',
  VERSION_UNSTARRED: 'version.unstarred',
  DRAFT_MADE: 'draft.made',
  DRAFT_RENAMED: 'draft.renamed',
  DRAFT_REMOVED: 'draft.removed',
});

const bySeq = (a, b) => a.seq - b.seq;

/**
 * A log over a list of entries (in seq order) or over the head that opening a
 * book hands over ({lastSeq, parents, chapters, scenes, starred, drafts,
 * removed, ask}).
 */
export function createLog(source = []) {
  const backed = !Array.isArray(source);
  const head = backed ? source || {} : null;

  const entries = backed ? [] : [...source];
  let counter = backed ? Number(head.lastSeq) || 0 : entries.length ? entries[entries.length - 1].seq : 0;

  const versions = new Map();
  const fetched = new Set();
  const parents = new Map();
  const chapters = new Set();
  const scenes = new Set();
  const stars = new Set();
  // Paragraphs whose last creation or removal is the removal.
  const removed = new Set();
  let drafts = [];

  function index(e) {
    switch (e && e.kind) {
      case KIND.PARAGRAPH_VERSION: {
        let list = versions.get(e.id);
        if (!list) versions.set(e.id, (list = []));
        list.push(e);
        break;
      }
      case KIND.PARAGRAPH_CREATED:
        parents.set(e.id, Array.isArray(e.parents) ? [...e.parents] : []);
        removed.delete(e.id);
        break;
      case KIND.PARAGRAPH_REMOVED:
        removed.add(e.id);
        break;
      case KIND.CHAPTER_CREATED:
        chapters.add(e.id);
        break;
      case KIND.SCENE_CREATED:
        scenes.add(e.id);
        break;
      case KIND.VERSION_STARRED:
        stars.add(e.version);
        break;
      case KIND.VERSION_UNSTARRED:
        stars.delete(e.version);
        break;
      case KIND.DRAFT_MADE:
        drafts.push({ seq: e.seq, name: e.name, at: e.at });
        break;
      case KIND.DRAFT_RENAMED: {
        const d = drafts.find((x) => x.seq === e.draft);
        if (d) d.name = e.name;
        break;
      }
      case KIND.DRAFT_REMOVED:
        drafts = drafts.filter((x) => x.seq !== e.draft);
        break;
      default:
        // Held and counted, but nothing to index (including retired kinds).
        break;
    }
  }

  if (backed) {
    for (const [id, list] of Object.entries(head.parents || {})) {
      parents.set(id, Array.isArray(list) ? [...list] : []);
    }
    for (const id of head.chapters || []) chapters.add(id);
    for (const id of head.scenes || []) scenes.add(id);
    for (const seq of head.starred || []) stars.add(seq);
    // Of the book's paragraphs only: the head is bounded by the book.
    for (const id of head.removed || []) removed.add(id);
    drafts = (head.drafts || []).map((d) => ({ seq: d.seq, name: d.name, at: d.at }));
  } else {
    for (const e of entries) index(e);
  }

  // The paragraph, then every id reachable through parents, depth first, each
  // once: a copy can point back at an ancestor by another route.
  function ancestry(paragraphId) {
    const seen = new Set();
    const order = [];
    const stack = [paragraphId];
    while (stack.length) {
      const id = stack.pop();
      if (seen.has(id)) continue;
      seen.add(id);
      order.push(id);
      const ps = parents.get(id) || [];
      for (let i = ps.length - 1; i >= 0; i--) if (!seen.has(ps[i])) stack.push(ps[i]);
    }
    return order;
  }

  const asVersion = (e, from) => ({
    id: e.seq,
    text: e.text,
    at: e.at,
    from,
    continues: e.continues === true,
    fromVersion: e.fromVersion ?? null,
  });

  const log = {
    backed,

    append(entry) {
      const { seq: _ignored, ...rest } = entry;
      counter += 1;
      const stored = { seq: counter, ...rest };
      entries.push(stored);
      index(stored);
      return stored;
    },

    entries() {
      return entries;
    },

    get length() {
      return entries.length;
    },

    get lastSeq() {
      return counter;
    },

    async ensure(paragraphId) {
      if (!backed) return;
      const wanted = ancestry(paragraphId).filter((id) => !fetched.has(id));
      if (wanted.length === 0) return;
      // Marked before asking, so a second caller waits on nothing twice; a
      // failed fetch is forgotten again, or a paragraph whose history the
      // file would not hand over would later read as one that has none.
      for (const id of wanted) fetched.add(id);
      let got;
      try {
        got = await head.ask(wanted);
      } catch (e) {
        for (const id of wanted) fetched.delete(id);
        throw e;
      }
      const touched = new Set();
      for (const e of got || []) {
        if (e && e.kind === KIND.PARAGRAPH_VERSION) {
          // This session may already hold versions it wrote; the file can hand
          // the same ones back, or lack the newest, written a moment behind.
          const held = versions.get(e.id);
          if (held && held.some((v) => v.seq === e.seq)) continue;
          touched.add(e.id);
        }
        index(e);
      }
      for (const id of touched) versions.get(id).sort(bySeq);
    },

    ready(paragraphId) {
      if (!backed) return true;
      return ancestry(paragraphId).every((id) => fetched.has(id));
    },

    parentsOf(paragraphId) {
      const ps = parents.get(paragraphId);
      return ps ? [...ps] : [];
    },

    knows(paragraphId) {
      return parents.has(paragraphId);
    },

    /** Whether the log's last word on a paragraph (of the book, for a log over a head) is its removal. */
    lastSawRemoved(paragraphId) {
      return removed.has(paragraphId);
    },

    knowsChapter(id) {
      return chapters.has(id);
    },

    knowsScene(id) {
      return scenes.has(id);
    },

    lastVersionOf(paragraphId) {
      const list = versions.get(paragraphId);
      return list && list.length ? list[list.length - 1] : null;
    },

    starred() {
      return new Set(stars);
    },

    drafts() {
      return drafts.map((d) => ({ ...d }));
    },

    /**
     * What the log holds now, and a function that brings it back to that:
     * for an act whose entries the file refused, which therefore never
     * happened. Only this session's own appends and fetches are undone.
     */
    keep() {
      const was = {
        length: entries.length,
        counter,
        versions: new Map([...versions].map(([id, list]) => [id, [...list]])),
        fetched: new Set(fetched),
        parents: new Map([...parents].map(([id, list]) => [id, [...list]])),
        chapters: new Set(chapters),
        scenes: new Set(scenes),
        stars: new Set(stars),
        removed: new Set(removed),
        drafts: drafts.map((d) => ({ ...d })),
      };
      const refill = (into, from) => {
        into.clear();
        if (into instanceof Map) for (const [k, v] of from) into.set(k, v);
        else for (const x of from) into.add(x);
      };
      return () => {
        entries.length = was.length;
        counter = was.counter;
        refill(versions, was.versions);
        refill(fetched, was.fetched);
        refill(parents, was.parents);
        refill(chapters, was.chapters);
        refill(scenes, was.scenes);
        refill(stars, was.stars);
        refill(removed, was.removed);
        drafts = was.drafts;
      };
    },

    versionsOf(paragraphId) {
      const own = [...(versions.get(paragraphId) || [])].reverse().map((e) => asVersion(e, null));
      const older = [];
      for (const id of ancestry(paragraphId).slice(1)) {
        for (const e of versions.get(id) || []) older.push(asVersion(e, id));
      }
      // Stable for equal times, or the History panel flickers.
      older.sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : b.id - a.id));
      return own.concat(older);
    },
  };
  return log;
}
