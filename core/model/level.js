// Bringing the history level with the book a restart found. The outline and
// the words are saved continuously and the history a moment behind them, so a
// page ended in between leaves a book the log does not replay to: paragraphs
// made, changed, cut or moved while the last burst was still open. Anything
// that survived has settled; what the log lacks is written as the first act of
// the next session. Nothing already in the log is touched.

import { book as makeBook, chapter, scene, paragraph, apply, findChapter, findScene, waitingFor } from './book.js';
import { copyMarks, noMarks, sameMarks, tidyMarks } from './marks.js';
import { keepers } from './keepers.js';

// The kinds that say where things stand and what chapters and scenes are called.
const SHAPE_KINDS = new Set(
  ['chapter', 'scene', 'paragraph'].flatMap((k) => ['created', 'moved', 'removed', 'renamed'].map((v) => `${k}.${v}`)),
);

const listOf = (v) => (Array.isArray(v) ? v : []);
const text = (v) => (typeof v === 'string' ? v : '');

/**
 * The outline the log replays to: from its entries, or from the outline the
 * file keeps beside its log ({chapters: [{id, title, scenes: [{id, title,
 * paragraphs: [ids]}]}]}); null when neither came.
 */
export function shapeOf(source) {
  if (Array.isArray(source)) {
    const bk = makeBook('shape', '', []);
    const list = source.filter((e) => e && SHAPE_KINDS.has(e.kind)).sort((a, b) => a.seq - b.seq);
    for (const e of list) apply(bk, e);
    return bk;
  }
  if (!source || !Array.isArray(source.chapters)) return null;
  const bk = makeBook(
    'shape',
    '',
    source.chapters.map((c) =>
      chapter(
        c.id,
        text(c.title),
        listOf(c.scenes).map((s) => scene(s.id, listOf(s.paragraphs).map((id) => paragraph(id)), { title: text(s.title) })),
      ),
    ),
  );
  for (const e of listOf(source.waiting)) apply(bk, { ...e, kind: 'paragraph.created' });
  return bk;
}

function created(p, sceneId, index, after, at) {
  const e = { at, kind: 'paragraph.created', id: p.id, sceneId, index, after, text: p.text, parents: [...p.parents] };
  if (!noMarks(p.marks)) e.marks = copyMarks(p.marks);
  return e;
}

function sceneCreated(sc, chapterId, index, at) {
  const e = { at, kind: 'scene.created', id: sc.id, chapterId, index };
  if (sc.title) e.title = sc.title;
  return e;
}

function sameIds(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i].id !== b[i].id) return false;
  return true;
}

// Where `item` goes to stand right after `prev` (first when null), counted in
// `list` once `item` has left it, as a move is replayed.
function slot(list, prev, item = null) {
  if (!prev) return 0;
  const i = list.indexOf(prev);
  const own = item ? list.indexOf(item) : -1;
  return own >= 0 && own < i ? i : i + 1;
}

/**
 * The entries the live book `bk` is owed by an interrupted session, in the
 * order they are to be appended, all stamped `at`. `log` answers what it
 * indexed; `unsettled` (a set, or null to compare with the newest versions)
 * names the paragraphs whose words are ahead of it; `shape` is the outline
 * the log replays to, or null when unknown, and is changed as the entries are
 * worked out. Without a shape, only what the log has never heard of is
 * written.
 */
export function levelling(bk, log, { unsettled = null, shape = null, at }) {
  const ahead = unsettled
    ? (p) => unsettled.has(p.id)
    : (p) => {
        // Emphasis changed alone is a change too.
        const last = log.lastVersionOf(p.id);
        if (!last || last.text !== p.text) return true;
        return noMarks(last.marks) ? !noMarks(p.marks) : !sameMarks(tidyMarks(last.marks), tidyMarks(p.marks));
      };
  const owed = [];
  // An empty paragraph never records a version.
  const words = (p) => {
    if (p.text === '' || !ahead(p)) return;
    const e = { at, kind: 'paragraph.version', id: p.id, text: p.text };
    if (!noMarks(p.marks)) e.marks = copyMarks(p.marks);
    owed.push(e);
  };
  if (shape) {
    levelShape(bk, shape, at, owed, words);
    return owed;
  }
  bk.chapters.forEach((ch, ci) => {
    if (!log.knowsChapter(ch.id)) owed.push({ at, kind: 'chapter.created', id: ch.id, title: ch.title, index: ci });
    ch.scenes.forEach((sc, si) => {
      if (!log.knowsScene(sc.id)) owed.push(sceneCreated(sc, ch.id, si, at));
      sc.paragraphs.forEach((p, pi) => {
        // Put back after a cut, and saved before its return was logged: the
        // log still says it is gone.
        if (!log.knows(p.id) || log.lastSawRemoved(p.id)) owed.push(created(p, sc.id, pi, pi > 0 ? sc.paragraphs[pi - 1].id : null, at));
        words(p);
      });
    });
  });
  return owed;
}

// The log's outline put right, in the order the page's reconcile records a
// change, so the history reads as if the session had closed normally: what a
// vanished scene break took along moves into the scene above it first; then,
// scene by scene in book order, what is cut from it goes (top to bottom, each
// after those above it), and only what left its order moves, as the page
// records a drag; scenes and chapters the book no longer has go last.
function levelShape(bk, shape, at, owed, words) {
  const scenesThere = new Map();
  // Each paragraph the outline holds, by id, and the scene it stands in.
  const held = new Map();
  // An outline with no id twice, as any outline a replay made: there `held`
  // says where every paragraph stands, and the levelling moves them in it by
  // hand, where the replay would, without the replay's search of the whole
  // outline for each. That search made a book whose log lacks thousands of
  // paragraphs open in a time that grew with their square. An outline with
  // an id twice, which only a damaged file gives, is left to the replay.
  let single = true;
  for (const ch of shape.chapters) {
    for (const sc of ch.scenes) {
      if (scenesThere.has(sc.id)) single = false;
      scenesThere.set(sc.id, sc);
      for (const p of sc.paragraphs) {
        if (held.has(p.id)) single = false;
        held.set(p.id, sc);
      }
    }
  }
  const note = (e) => {
    owed.push(e);
    apply(shape, e);
    if (e.kind === 'paragraph.removed') held.delete(e.id);
    else if (e.kind.startsWith('paragraph.')) held.set(e.id, scenesThere.get(e.sceneId));
    else if (e.kind === 'scene.created') {
      const there = findScene(shape, e.id);
      scenesThere.set(e.id, there);
      // Paragraphs the log made in it before it made the scene are placed now.
      for (const p of there.paragraphs) held.set(p.id, there);
    }
  };
  // `e` written, and the paragraph `p` taken out of the scene `from` at
  // `index` (none: it was in no scene) and set down in `to` at `where`
  // (none: it leaves the outline).
  const byHand = (e, p, from, index, to, where) => {
    owed.push(e);
    if (from) from.paragraphs.splice(index, 1);
    if (to) {
      // Most are set down last, and a push costs less than a splice.
      if (where === to.paragraphs.length) to.paragraphs.push(p);
      else to.paragraphs.splice(where, 0, p);
      held.set(p.id, to);
    } else held.delete(p.id);
  };
  const liveChapterOf = new Map();
  const live = new Set();
  for (const ch of bk.chapters) {
    for (const sc of ch.scenes) {
      liveChapterOf.set(sc.id, ch.id);
      for (const p of sc.paragraphs) live.add(p.id);
    }
  }
  const cut = (sc, chapterId, p) => {
    const index = sc.paragraphs.indexOf(p);
    const e = { at, kind: 'paragraph.removed', id: p.id, sceneId: sc.id, chapterId, index, after: index > 0 ? sc.paragraphs[index - 1].id : null };
    if (single) byHand(e, p, sc, index, null);
    else note(e);
  };

  for (const ch of shape.chapters) {
    let above = null;
    for (const sc of ch.scenes) {
      if (liveChapterOf.get(sc.id) === ch.id) {
        above = sc;
        continue;
      }
      if (!above) continue;
      // Where the next one stands in `sc`, behind those that stay.
      let index = 0;
      for (const p of [...sc.paragraphs]) {
        if (live.has(p.id)) {
          index += 1;
          continue;
        }
        const to = above.paragraphs.length;
        const e = { at, kind: 'paragraph.moved', id: p.id, sceneId: above.id, index: to, after: to ? above.paragraphs[to - 1].id : null };
        if (single) byHand(e, p, sc, index, above, to);
        else note(e);
      }
    }
  }

  // Taken out of their scenes to be set down where the book has them, as the
  // page's reconcile carries them; every one is set down before the walk ends.
  const transit = new Map();
  function levelScene(here, sc, chapterId) {
    // Most scenes of a book reopened are as the log has them.
    if (sameIds(here.paragraphs, sc.paragraphs)) {
      sc.paragraphs.forEach(words);
      return;
    }
    const carry = (p) => {
      here.paragraphs.splice(here.paragraphs.indexOf(p), 1);
      held.delete(p.id);
      transit.set(p.id, p);
    };
    // What is gone goes first, top to bottom, and what another scene holds
    // leaves with it, so each cut follows the paragraph the page showed
    // above it.
    const mine = new Set(sc.paragraphs.map((p) => p.id));
    for (const p of [...here.paragraphs]) {
      if (!live.has(p.id)) cut(here, chapterId, p);
      else if (!mine.has(p.id)) carry(p);
    }
    const kept = keepers(here.paragraphs, sc.paragraphs);
    for (const p of [...here.paragraphs]) if (!kept.has(p.id)) carry(p);
    sc.paragraphs.forEach((p, i) => {
      const after = i > 0 ? sc.paragraphs[i - 1].id : null;
      if (here.paragraphs[i]?.id !== p.id) {
        const moving = transit.get(p.id);
        const move = { at, kind: 'paragraph.moved', id: p.id, sceneId: sc.id, index: i, after };
        if (moving) {
          // In no scene while carried, so the replay has nothing to move:
          // the entry is written and the paragraph set down by hand.
          transit.delete(p.id);
          byHand(move, moving, null, 0, here, i);
        } else if (held.has(p.id)) {
          const from = single ? held.get(p.id) : null;
          const index = from ? from.paragraphs.findIndex((q) => q.id === p.id) : -1;
          if (index >= 0) byHand(move, from.paragraphs[index], from, index, here, i);
          else note(move);
        } else if (single && typeof p.id === 'string') {
          // The replay takes it off the creations waiting for a scene.
          waitingFor(shape).delete(p.id);
          byHand(created(p, sc.id, i, after, at), paragraph(p.id), null, 0, here, i);
        } else {
          note(created(p, sc.id, i, after, at));
        }
      }
      words(p);
    });
  }

  const keptChapters = keepers(shape.chapters, bk.chapters);
  let prevChapter = null;
  for (const ch of bk.chapters) {
    let there = findChapter(shape, ch.id);
    if (!there) {
      const index = slot(shape.chapters, prevChapter);
      note({ at, kind: 'chapter.created', id: ch.id, title: ch.title, index });
      there = shape.chapters[index];
    } else if (!keptChapters.has(ch.id)) {
      const index = slot(shape.chapters, prevChapter, there);
      if (shape.chapters.indexOf(there) !== index) note({ at, kind: 'chapter.moved', id: ch.id, index });
    }
    prevChapter = there;
    // Renamed and saved before the rename was logged.
    if (there.title !== ch.title) note({ at, kind: 'chapter.renamed', id: ch.id, title: ch.title });

    const keptScenes = keepers(there.scenes, ch.scenes);
    let prevScene = null;
    for (const sc of ch.scenes) {
      let here = scenesThere.get(sc.id);
      if (!here) {
        note(sceneCreated(sc, ch.id, slot(there.scenes, prevScene), at));
        here = scenesThere.get(sc.id);
      } else if (!keptScenes.has(sc.id)) {
        const index = slot(there.scenes, prevScene, here);
        if (there.scenes.indexOf(here) !== index) note({ at, kind: 'scene.moved', id: sc.id, chapterId: ch.id, index });
      }
      prevScene = here;
      if ((here.title ?? '') !== (sc.title ?? '')) note({ at, kind: 'scene.renamed', id: sc.id, title: sc.title ?? '' });
      levelScene(here, sc, ch.id);
    }
  }

  // What the book no longer has at all: scenes, with what is left in them cut
  // there, then chapters.
  for (const ch of [...shape.chapters]) {
    for (const sc of [...ch.scenes]) {
      if (liveChapterOf.has(sc.id)) continue;
      for (const p of [...sc.paragraphs]) cut(sc, ch.id, p);
      note({ at, kind: 'scene.removed', id: sc.id });
    }
  }
  const chaptersHere = new Set(bk.chapters.map((c) => c.id));
  for (const ch of [...shape.chapters]) if (!chaptersHere.has(ch.id)) note({ at, kind: 'chapter.removed', id: ch.id });
}
