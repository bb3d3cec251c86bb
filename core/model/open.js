// Opening a book over a backend, and keeping it saved.
//
// Opening is the resume path: one `load`, one log built in memory, and the
// book is on screen. Saving keeps two stores apart at two speeds: the live
// text at most a moment behind the typing, settled history queued and written
// after the words it names, so the file's history is never ahead of its text.
// A write that fails is reported and tried again on its own.

import { createLog } from './log.js';
import { createSession } from './session.js';
import { book as makeBook, chapter, scene, paragraph, paragraphs, locate } from './book.js';
import { copyMarks, noMarks } from './marks.js';
import { levelling, shapeOf } from './level.js';

/** How long to wait before trying again after a write to the file has failed. */
export const RETRY_MS = 5_000;

/** How long the live text may lag the screen. */
export const SAVE_EVERY_MS = 1_500;

const iso = (ms) => new Date(ms).toISOString();
const list = (v) => (Array.isArray(v) ? v : []);

// The loaded book through the model's constructors: labels clamped, emphasis
// tidied, parents always a list, whatever the store handed back.
function rebuild(loaded) {
  const b = loaded || {};
  return makeBook(
    b.id,
    b.title,
    list(b.chapters).map((c) =>
      chapter(
        c.id,
        c.title,
        list(c.scenes).map((s) =>
          scene(
            s.id,
            list(s.paragraphs).map((p) => paragraph(p.id, p.text ?? '', { parents: list(p.parents), marks: p.marks })),
            { title: s.title },
          ),
        ),
        { dropCap: c.dropCap, wordTarget: c.wordTarget },
      ),
    ),
  );
}

// What an outline save sends: the whole book, without the session's own flags.
function outline(bk) {
  return {
    id: bk.id,
    title: bk.title,
    chapters: bk.chapters.map((c) => ({
      id: c.id,
      title: c.title,
      dropCap: c.dropCap,
      wordTarget: c.wordTarget,
      scenes: c.scenes.map((s) => ({
        id: s.id,
        title: s.title,
        paragraphs: s.paragraphs.map((p) => {
          const out = { id: p.id, text: p.text, parents: [...p.parents] };
          if (!noMarks(p.marks)) out.marks = copyMarks(p.marks);
          return out;
        }),
      })),
    })),
  };
}

const idsOf = (bk) => paragraphs(bk).map((p) => p.id);

/**
 * Open the book a backend holds; answers the writing session with `save`,
 * `close`, `failure`, `unsavedCount`, `owes` and `saving` added.
 */
export async function openBook(
  backend,
  {
    now = Date.now,
    newId = undefined,
    saveEveryMs = SAVE_EVERY_MS,
    schedule = (fn, ms) => setTimeout(fn, ms),
    unschedule = (handle) => clearTimeout(handle),
    marking = undefined,
    onTrouble = undefined,
    retryMs = RETRY_MS,
  } = {},
) {
  const loaded = (await backend.load()) || {};
  const bk = rebuild(loaded.book);

  let head = null;
  let source = [];
  if (Array.isArray(loaded.entries)) source = loaded.entries;
  else if (Array.isArray(loaded.log)) source = loaded.log;
  else if (loaded.log && typeof loaded.log === 'object') source = head = loaded.log;
  const log = createLog(source);

  // ---- the saver ------------------------------------------------------------

  const unsaved = new Set();
  // The paragraphs whose words the save running now is writing.
  const writing = new Set();
  let shapeMoved = false;
  let armed = null;
  const owed = [];
  let chain = Promise.resolve();
  let failure = null;
  // The paragraphs the file has rows for: the outline it was opened with, then
  // the last one it took. A paragraph a split, a join or a paste made is not
  // among them until the outline that makes it is written.
  let inFile = new Set(idsOf(bk));
  // A mark write the file refused since the running save took what was owed:
  // that save has not got everything through.
  let refused = null;

  // The marks carried out or stood again by words, whose rows follow them.
  const marks = () => session.marking;
  // The world links carried with their words, whose rows follow them too.
  const linkPlaces = () => session.linkPlaces;
  // Saves asked for and not yet through: what they took is owed no more,
  // but it is not in the file until they end.
  let pushing = 0;
  const owes = () => unsaved.size > 0 || shapeMoved || owed.length > 0 || marks().owes() || linkPlaces().owes();

  // The first unsaved change sets the time of the save; later ones do not push
  // it back. An armed save also serves as a wanted retry.
  function arm(delay = saveEveryMs) {
    if (armed !== null) return;
    armed = schedule(() => {
      armed = null;
      save().catch(() => {});
    }, delay);
  }

  function disarm() {
    if (armed === null) return;
    unschedule(armed);
    armed = null;
  }

  async function push() {
    const ids = [...unsaved];
    const shape = shapeMoved;
    const batch = owed.slice();
    const done = marks().takeOwed();
    const linksDone = linkPlaces().takeOwed();
    refused = null;
    unsaved.clear();
    for (const id of ids) writing.add(id);
    shapeMoved = false;
    try {
      // A paragraph has to exist before its words can be written into it.
      if (shape) {
        const sent = outline(bk);
        await backend.saveStructure(sent);
        inFile = new Set(idsOf(sent));
      }
      for (const id of ids) {
        // Typed in and cut before the save ran: no row to write into, and its
        // words are the log's to keep.
        const at = locate(bk, id);
        if (!at) continue;
        await backend.saveText(id, at.paragraph.text, at.paragraph.marks);
      }
      writing.clear();
      // A mark is done only once the words that do it are in the file: a
      // kill before then leaves it standing on the words it asks to change.
      await marks().writeOwed(done);
      await linkPlaces().writeOwed(linksDone);
      // History goes last, after the words it is about.
      if (batch.length) {
        await backend.append(batch);
        owed.splice(0, batch.length);
      }
      // A mark written on its own meanwhile is answered before this save
      // says everything got through.
      await marks().answered?.();
    } catch (error) {
      writing.clear();
      const later = [...unsaved];
      unsaved.clear();
      for (const id of [...ids, ...later]) unsaved.add(id);
      marks().oweAgain(done);
      linkPlaces().oweAgain(linksDone);
      // A failed text save can mean the paragraph's row is not in the file,
      // and the outline is what puts it there.
      shapeMoved = true;
      failure = error;
      if (onTrouble) onTrouble(error);
      arm(retryMs);
      throw error;
    }
    if (refused !== null) {
      // The words and history are in; the refused marks are owed to the retry
      // their refusal armed, and the trouble stands until they are written.
      failure = refused;
      arm(retryMs);
      throw refused;
    }
    if (failure !== null) {
      failure = null;
      if (onTrouble) onTrouble(null);
    }
    // Nothing left to write: a retry still waiting would only write nothing.
    // A mark made meanwhile on the words just written is owed to the next.
    if (!owes()) disarm();
    else arm();
  }

  /** Write everything owed now, behind whatever is already being written. */
  function save() {
    disarm();
    pushing += 1;
    const run = chain.then(push).finally(() => {
      pushing -= 1;
    });
    chain = run.catch(() => {});
    return run;
  }

  // What the saver owes, and a function that brings that back.
  function keepOwed() {
    const was = { unsaved: [...unsaved], shapeMoved, owed: owed.slice(), inFile };
    return () => {
      unsaved.clear();
      for (const id of was.unsaved) unsaved.add(id);
      shapeMoved = was.shapeMoved;
      owed.splice(0, owed.length, ...was.owed);
      inFile = was.inFile;
    };
  }

  // The outline and the history owed with it, in one transaction where the
  // backend can; the outline holds every paragraph's words.
  async function writeTogether(sent, batch) {
    if (typeof backend.saveTogether === 'function') return backend.saveTogether(sent, batch);
    await backend.saveStructure(sent);
    if (batch.length) await backend.append(batch);
  }

  /**
   * Carries `change` (a function of the session) out as one act, answering
   * what it answers: everything owed before it is written first, then the
   * book it leaves and every entry it makes, together, so the file holds the
   * act whole or not at all. Refused, the session comes back to where it
   * stood before, with nothing of the act left for the saver to write, and
   * the answer is the refusal.
   */
  function inOneAct(change) {
    session.flush();
    disarm();
    const run = chain.then(async () => {
      await push();
      // Whatever the writer did while that was written goes with the act,
      // and comes back owed if the act is refused.
      session.flush();
      const back = [session.keep(), keepOwed()];
      let answer;
      try {
        answer = change(session);
        session.flush();
        const sent = outline(bk);
        const batch = owed.slice();
        for (const id of unsaved) writing.add(id);
        unsaved.clear();
        shapeMoved = false;
        await writeTogether(sent, batch);
        owed.splice(0, batch.length);
        inFile = new Set(idsOf(sent));
      } catch (error) {
        for (const undo of back) undo();
        throw error;
      } finally {
        writing.clear();
        if (owes()) arm();
        else disarm();
      }
      return answer;
    });
    chain = run.catch(() => {});
    return run;
  }

  // Each question about the whole past first has everything owed written;
  // the saver reports its own failure.
  const saved = () => save().catch(() => {});
  const asking = {
    counts: async () => {
      await saved();
      return typeof backend.counts === 'function' ? backend.counts() : null;
    },
    cuts: async () => {
      await saved();
      return typeof backend.cuts === 'function' ? backend.cuts() : null;
    },
    allEntries: async () => {
      await saved();
      return typeof backend.allEntries === 'function'
        ? backend.allEntries()
        : log.entries().map((e) => ({ ...e }));
    },
  };

  // ---- opening ----------------------------------------------------------------

  const unsettled = head && Array.isArray(head.unsettled) ? new Set(head.unsettled) : null;
  const shape = shapeOf(head ? head.shape : source);
  const owedAtOpen = levelling(bk, log, { unsettled, shape, at: iso(now()) }).map((e) => log.append(e));

  if (marking) await marking.open();

  const session = createSession({
    book: bk,
    log,
    now,
    ...(newId ? { newId } : {}),
    asking,
    ...(marking ? { marking } : {}),
    // A mark's place is measured on the words on the page, and these are not
    // yet (or not wholly) the file's.
    unwritten: (paragraphId) => unsaved.has(paragraphId) || writing.has(paragraphId) || !inFile.has(paragraphId),
    onText: (paragraphId) => {
      unsaved.add(paragraphId);
      arm();
    },
    onStructure: () => {
      shapeMoved = true;
      arm();
    },
    onCommit: ({ entries, structureChanged }) => {
      // Queued, never dropped, whatever happened to an earlier batch.
      owed.push(...entries);
      if (structureChanged) shapeMoved = true;
      // The caret has just left a paragraph: the natural moment for the disk.
      save().catch(() => {});
    },
  });

  // A mark write the file refused is owed like words: tried again with the
  // book's saves, standing as trouble until it is written.
  session.marking.whenRefused?.((error) => {
    refused = error;
    failure = error;
    arm(retryMs);
  });

  if (owedAtOpen.length) {
    await backend.append(owedAtOpen);
    const sent = outline(bk);
    await backend.saveStructure(sent);
    inFile = new Set(idsOf(sent));
  }

  Object.defineProperties(session, {
    save: { value: save, enumerable: true },
    inOneAct: { value: inOneAct, enumerable: true },
    close: {
      value: async () => {
        // Nothing is left provisional; the flush's commit starts a save.
        session.flush();
        await save();
      },
      enumerable: true,
    },
    failure: { get: () => failure, enumerable: true },
    unsavedCount: { get: () => unsaved.size, enumerable: true },
    owes: { get: owes, enumerable: true },
    saving: { get: () => pushing > 0, enumerable: true },
  });
  return session;
}
