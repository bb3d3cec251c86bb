// The writing session: one open book and every operation that can change it.
// It is the one place that decides, for each thing the writer does, whether a
// paragraph keeps its id, gets a new one, or gets a new one linked back to
// where it came from. Nothing is matched by content: identity travels with the
// object.
//
// Operations change the live book at once and tell the saver at once
// (`onText`, `onStructure`); they never touch the log. Each queues an intent,
// and the queue becomes history only when the burst settles (the commit at the
// end of this module), so an act undone before it settles leaves no trace.

import { newId as randomId } from './ids.js';
import { copyMarks, tidyMarks, sameMarks, noMarks, sliceMarks, joinMarks } from './marks.js';
import {
  book as makeBook,
  chapter as makeChapter,
  scene as makeScene,
  paragraph as makeParagraph,
  setMarks,
  dropLines,
  wordTarget as clampWords,
  locate,
  locateScene,
  findChapter,
  findScene,
  rowsOf,
} from './book.js';
import { createSettling, STILLBORN_MS } from './settling.js';
import { createMarking } from './marking.js';
import { historyMembers } from './history.js';
import { keepers } from './keepers.js';
import { createFollower } from './follow-marks.js';

const CREATED = 'paragraph.created';
const REMOVED = 'paragraph.removed';
const MOVED = 'paragraph.moved';
const VERSION = 'paragraph.version';

const iso = (ms) => new Date(ms).toISOString();

// Where an insertion lands: null or past the end is last, negative is first.
function landsAt(list, index) {
  return index == null || index >= list.length ? list.length : Math.max(0, index) || 0;
}

export function createSession({
  book = undefined,
  log,
  newId = randomId,
  now = Date.now,
  settling = undefined,
  stillbornMs = STILLBORN_MS,
  asking = null,
  marking = null,
  onText = undefined,
  onStructure = undefined,
  onCommit = undefined,
  unwritten = undefined,
} = {}) {
  if (!log) throw new Error('createSession needs a log');
  const bk = book ?? makeBook(newId(), 'Untitled', []);
  // Without a store handed in, marks live in memory only.
  const markStore = marking ?? createMarking({ newId, now, remember: true });

  // Bookkeeping of the burst in progress; emptied by every commit.
  let pending = [];
  const graveyard = new Map();
  const born = new Map();
  const goneAt = new Map();
  const lastWords = new Map();
  const absorbed = new Set();
  const chains = new Map();
  const startedFrom = new Map();
  // Lives until a paragraph is made under the minted id.
  const origins = new Map();
  // Chapter names typed on the page; emptied by every flush.
  const named = new Set();

  const settle = settling ?? createSettling({ now, onClose: (records) => commit(records) });

  // Counts every change of the words, the outline or the log, so that what is
  // worked out from all of them (where each reading mark stands) is worked out
  // once per change however many drawers ask.
  let changes = 0;
  const structure = () => {
    changes += 1;
    if (onStructure) onStructure();
  };

  // The paragraphs made and taken away since the placing of marks last
  // looked, so that it keeps its index of the book rather than walk it; or
  // that it must walk it again (parents rewritten, the book put back).
  let comings = [];
  let walks = 0;
  const outline = {
    read: (seen) => ({ fresh: !seen || seen.walks !== walks, since: comings }),
    mark: () => {
      comings = [];
      return { walks };
    },
  };
  const came = (p, made) => comings.push([p, made]);
  const walkAgain = () => {
    walks += 1;
    comings = [];
  };
  const told = (p) => {
    changes += 1;
    if (onText) onText(p.id, p.text, p.marks);
  };
  const marksOf = (p) => p.marks ?? null;

  // Reading marks and world links are carried through every act that
  // changes the words, as it ends; a carried place is a change of its own.
  const follower = createFollower({
    book: bk,
    marking: markStore,
    onMoved: () => {
      changes += 1;
    },
  });

  // The chain of a placement at `at`: its left neighbour, and on leftwards
  // through every paragraph this burst made, up to and including the first one
  // it did not make. The commit passes over those that never came to exist.
  function leftOf(list, at) {
    const chain = [];
    for (let i = at - 1; i >= 0; i--) {
      const id = list[i].id;
      chain.push(id);
      if (!born.has(id)) break;
    }
    return chain;
  }

  function record(intent, chain) {
    if (chain) {
      intent.after = chain.length ? chain[0] : null;
      chains.set(intent, chain);
    }
    pending.push(intent);
    return intent;
  }

  function placed(kind, p, sc, at, chain, extra = {}) {
    return record({ kind, id: p.id, sceneId: sc.id, index: at, after: null, ...extra }, chain);
  }

  function differs(p, row) {
    if (p.text !== row.text) return true;
    return noMarks(row.marks) ? !noMarks(p.marks) : !sameMarks(p.marks, tidyMarks(row.marks));
  }

  function reword(p, row) {
    follower.was(p);
    p.text = row.text;
    setMarks(p, row.marks);
    settle.edit(p.id, p.text, marksOf(p));
    told(p);
  }

  // The one place a paragraph comes into being.
  function create({ sceneId, index = null, text = '', parents = [], id = newId(), marks = null }) {
    const sc = findScene(bk, sceneId);
    if (!sc) throw new Error(`No such scene: ${sceneId}`);
    const p = makeParagraph(id, text, { parents, pending: true, marks });
    const at = landsAt(sc.paragraphs, index);
    const chain = leftOf(sc.paragraphs, at);
    sc.paragraphs.splice(at, 0, p);
    born.set(id, now());
    follower.made(id);
    came(p, true);
    const extra = { text: p.text, parents: [...p.parents] };
    if (p.marks) extra.marks = copyMarks(p.marks);
    placed(CREATED, p, sc, at, chain, extra);
    structure();
    return p;
  }

  // Pull a paragraph the current act made into the open burst, baseline empty,
  // so one made holding text records a version and an empty one does not.
  const pullIn = (p) => settle.include(p.id, p.text, { openedText: '', marks: marksOf(p), openedMarks: null });

  function lastSceneOf(chapterId) {
    const ch = chapterId != null ? findChapter(bk, chapterId) : null;
    return ch && ch.scenes.length ? ch.scenes[ch.scenes.length - 1] : null;
  }

  // ---- chapters -----------------------------------------------------------

  function addChapter({ title = '', index = null, id = newId(), sceneId = newId() } = {}) {
    const ch = makeChapter(id, title, []);
    const at = landsAt(bk.chapters, index);
    bk.chapters.splice(at, 0, ch);
    record({ kind: 'chapter.created', id, title: ch.title, index: at });
    // A chapter always has somewhere to type.
    addScene({ chapterId: id, id: sceneId });
    structure();
    return ch;
  }

  function renameChapter(chapterId, title) {
    const ch = findChapter(bk, chapterId);
    if (!ch) return null;
    if (ch.title === title) return ch;
    ch.title = title;
    named.delete(chapterId);
    record({ kind: 'chapter.renamed', id: chapterId, title });
    structure();
    return ch;
  }

  function nameChapter(chapterId, title) {
    const ch = findChapter(bk, chapterId);
    if (!ch) return null;
    if (ch.title === title) return ch;
    // Shown at once, logged once at the next flush whatever it says by then.
    ch.title = title;
    named.add(chapterId);
    structure();
    return ch;
  }

  function moveChapter(chapterId, { before = null } = {}) {
    const ch = findChapter(bk, chapterId);
    if (!ch) return null;
    if (before === chapterId) return ch;
    bk.chapters.splice(bk.chapters.indexOf(ch), 1);
    const at = before == null ? -1 : bk.chapters.findIndex((c) => c.id === before);
    if (at < 0) bk.chapters.push(ch);
    else bk.chapters.splice(at, 0, ch);
    record({ kind: 'chapter.moved', id: chapterId, index: bk.chapters.indexOf(ch) });
    structure();
    return ch;
  }

  function removeChapter(chapterId) {
    const ch = findChapter(bk, chapterId);
    if (!ch || bk.chapters.length === 1) return null;
    // Never with writing in it, not even one empty paragraph.
    if (rowsOf(ch).length > 0) return null;
    for (const sc of [...ch.scenes]) removeScene(sc.id);
    bk.chapters.splice(bk.chapters.indexOf(ch), 1);
    record({ kind: 'chapter.removed', id: chapterId });
    structure();
    return ch;
  }

  function demoteChapter(chapterId, { intoChapterId = null, before = null } = {}) {
    const ch = findChapter(bk, chapterId);
    if (!ch) return null;
    const landing = before != null ? locateScene(bk, before)?.chapter ?? null : findChapter(bk, intoChapterId);
    if (!landing || landing === ch || rowsOf(ch).length === 0) return null;
    // The one thing the writer called it is not lost.
    const first = ch.scenes[0];
    if (ch.title && first && !first.title) renameScene(first.id, ch.title);
    const moved = [...ch.scenes];
    for (const sc of moved) moveScene(sc.id, { toChapterId: landing.id, before });
    removeChapter(ch.id);
    return moved;
  }

  function promoteScene(sceneId, { before = null } = {}) {
    const at = locateScene(bk, sceneId);
    if (!at) return null;
    const name = at.scene.title;
    const ch = addChapter({ title: name || '' });
    if (before != null) moveChapter(ch.id, { before });
    const placeholder = ch.scenes[0];
    moveScene(sceneId, { before: placeholder.id });
    removeScene(placeholder.id);
    // The name now belongs to the chapter.
    if (name) renameScene(sceneId, '');
    return ch;
  }

  // ---- scenes -------------------------------------------------------------

  function addScene({ chapterId, index = null, title = '', id = newId() } = {}) {
    const ch = findChapter(bk, chapterId);
    if (!ch) return null;
    const sc = makeScene(id, [], { title });
    const at = landsAt(ch.scenes, index);
    ch.scenes.splice(at, 0, sc);
    const intent = { kind: 'scene.created', id, chapterId, index: at };
    if (sc.title) intent.title = sc.title;
    record(intent);
    structure();
    return sc;
  }

  function renameScene(sceneId, title) {
    const sc = findScene(bk, sceneId);
    if (!sc) return null;
    // Empty means unnamed: the scene then goes by its opening line.
    const t = String(title ?? '').trim();
    if (sc.title === t) return sc;
    sc.title = t;
    record({ kind: 'scene.renamed', id: sceneId, title: t });
    structure();
    return sc;
  }

  function moveScene(sceneId, { toChapterId = null, before = null } = {}) {
    const at = locateScene(bk, sceneId);
    if (!at || before === sceneId) return null;
    let landing;
    if (before != null) landing = locateScene(bk, before)?.chapter ?? null;
    else if (toChapterId != null) landing = findChapter(bk, toChapterId);
    else landing = at.chapter;
    if (!landing) return null;
    const left = at.chapter;
    left.scenes.splice(at.index, 1);
    const pos = before == null ? -1 : landing.scenes.findIndex((s) => s.id === before);
    if (pos < 0) landing.scenes.push(at.scene);
    else landing.scenes.splice(pos, 0, at.scene);
    record({ kind: 'scene.moved', id: sceneId, chapterId: landing.id, index: landing.scenes.indexOf(at.scene) });
    if (left.scenes.length === 0 && left !== landing) addScene({ chapterId: left.id });
    structure();
    return at.scene;
  }

  function removeScene(sceneId) {
    const at = locateScene(bk, sceneId);
    if (!at || at.scene.paragraphs.length > 0) return null;
    at.chapter.scenes.splice(at.index, 1);
    record({ kind: 'scene.removed', id: sceneId });
    structure();
    return at.scene;
  }

  function cutScene(sceneId) {
    const at = locateScene(bk, sceneId);
    if (!at) return null;
    // Each stays in the log with every version, so the scene can be put back
    // paragraph by paragraph under its own ids.
    for (const p of [...at.scene.paragraphs]) remove(p.id);
    if (at.chapter.scenes.length > 1) removeScene(sceneId);
    structure();
    return at.scene;
  }

  function startScene({ chapterId, title = '' } = {}) {
    if (!findChapter(bk, chapterId)) return null;
    const sc = addScene({ chapterId, title });
    return addParagraph({ sceneId: sc.id });
  }

  // ---- paragraphs ---------------------------------------------------------

  function addParagraph({ sceneId = null, chapterId = null, index = null, text = '' } = {}) {
    const target = sceneId != null ? sceneId : lastSceneOf(chapterId)?.id;
    if (target == null) return null;
    if (!findScene(bk, target)) throw new Error(`No such scene: ${target}`);
    // A plain new paragraph is leaving the one you were in; otherwise a run of
    // new paragraphs would settle as one entry, erasing anything cut on the way.
    settle.leave();
    const p = create({ sceneId: target, index, text });
    pullIn(p);
    return p;
  }

  function caretTo(paragraphId) {
    const at = locate(bk, paragraphId);
    settle.enter(paragraphId, at ? at.paragraph.text : '', at ? marksOf(at.paragraph) : null);
  }

  function edit(paragraphId, text, marks = null) {
    const at = locate(bk, paragraphId);
    if (!at) return null;
    const p = at.paragraph;
    follower.was(p, at);
    p.text = text;
    setMarks(p, marks);
    settle.edit(paragraphId, text, marksOf(p));
    told(p);
    return p;
  }

  function splitAt(paragraphId, offset) {
    const at = locate(bk, paragraphId);
    if (!at) return null;
    const p = at.paragraph;
    if (offset > 0 && offset < p.text.length) {
      follower.was(p, at);
      settle.enter(p.id, p.text, marksOf(p));
      const tail = p.text.slice(offset);
      const tailMarks = sliceMarks(p.marks, offset);
      const head = p.text.slice(0, offset);
      p.text = head;
      setMarks(p, sliceMarks(p.marks, 0, offset));
      told(p);
      settle.edit(p.id, head, marksOf(p));
      const sc = locate(bk, p.id).scene;
      const below = create({
        sceneId: sc.id,
        index: sc.paragraphs.indexOf(p) + 1,
        text: tail,
        parents: [p.id],
        marks: tailMarks,
      });
      pullIn(below);
      return { topId: p.id, bottomId: below.id, split: true };
    }
    // At an edge nothing is divided: a plain new paragraph, as addParagraph
    // makes one, above or below.
    settle.leave();
    const sc = locate(bk, p.id).scene;
    const here = sc.paragraphs.indexOf(p);
    const after = offset >= p.text.length;
    const fresh = create({ sceneId: sc.id, index: after ? here + 1 : here });
    pullIn(fresh);
    return after ? { topId: p.id, bottomId: fresh.id, split: false } : { topId: fresh.id, bottomId: p.id, split: false };
  }

  function join(firstId, secondId) {
    const a = locate(bk, firstId);
    const b = locate(bk, secondId);
    // Never across a scene boundary: that would be closing the boundary.
    if (!a || !b || a.scene !== b.scene || firstId === secondId) return null;
    const upper = a.paragraph;
    const lower = b.paragraph;
    if (born.has(lower.id) || lower.text === '') {
      // Reversing a split that has not settled is an undo, not a join; and
      // taking a blank line away writes its neighbour no new version.
      const carried = lower.text !== '';
      if (carried) {
        const marks = joinMarks(upper.marks, upper.text.length, lower.marks);
        follower.was(upper, a);
        upper.text += lower.text;
        setMarks(upper, marks);
        told(upper);
        settle.edit(upper.id, upper.text, marksOf(upper));
      }
      remove(lower.id, { absorbed: carried });
      return upper.id;
    }
    if (upper.text === '') {
      remove(upper.id);
      return lower.id;
    }
    const text = upper.text + lower.text;
    const marks = joinMarks(upper.marks, upper.text.length, lower.marks);
    const sc = a.scene;
    const index = sc.paragraphs.indexOf(upper);
    remove(upper.id, { absorbed: true });
    remove(lower.id, { absorbed: true });
    const joined = create({ sceneId: sc.id, index, text, parents: [upper.id, lower.id], marks });
    pullIn(joined);
    return joined.id;
  }

  function joinWithPrevious(paragraphId) {
    const at = locate(bk, paragraphId);
    if (!at || at.index === 0) return null;
    return join(at.scene.paragraphs[at.index - 1].id, paragraphId);
  }

  function move(paragraphId, { toSceneId = null, index = null } = {}) {
    const at = locate(bk, paragraphId);
    if (!at) return null;
    const target = toSceneId != null ? findScene(bk, toSceneId) : at.scene;
    if (!target) return null;
    at.scene.paragraphs.splice(at.index, 1);
    const pos = landsAt(target.paragraphs, index);
    const chain = leftOf(target.paragraphs, pos);
    target.paragraphs.splice(pos, 0, at.paragraph);
    placed(MOVED, at.paragraph, target, pos, chain);
    structure();
    return at.paragraph;
  }

  function copyTo(sourceId, { toSceneId = null, index = null } = {}) {
    const at = locate(bk, sourceId);
    if (!at) return null;
    // Two paragraphs claiming one identity would break every version stack,
    // reading mark and comparison at once: a copy is always new.
    const copy = create({
      sceneId: toSceneId ?? at.scene.id,
      index,
      text: at.paragraph.text,
      parents: [sourceId],
      marks: at.paragraph.marks,
    });
    pullIn(copy);
    return copy;
  }

  function pasteFromOutside(texts, { sceneId = null, chapterId = null, index = null } = {}) {
    const target = sceneId != null ? sceneId : lastSceneOf(chapterId)?.id;
    if (target == null) return [];
    return (texts || []).map((text, n) => {
      const p = create({ sceneId: target, index: index == null ? null : index + n, text });
      pullIn(p);
      return p;
    });
  }

  function remove(paragraphId, { absorbed: wasAbsorbed = false } = {}) {
    const at = locate(bk, paragraphId);
    if (!at) return null;
    const p = at.paragraph;
    follower.was(p, at);
    if (wasAbsorbed) absorbed.add(p.id);
    else lastWords.set(p.id, settle.lastWords(p.id));
    goneAt.set(p.id, now());
    // Where it sat, written at the one moment it still has a place.
    record({
      kind: REMOVED,
      id: p.id,
      sceneId: at.scene.id,
      chapterId: at.chapter.id,
      index: at.index,
      after: at.index > 0 ? at.scene.paragraphs[at.index - 1].id : null,
    });
    at.scene.paragraphs.splice(at.index, 1);
    came(p, false);
    settle.drop(p.id);
    graveyard.set(p.id, p);
    structure();
    return p;
  }

  // A paragraph the book already knows comes back under its own id, with every
  // version, parent link and reading mark: from this burst's graveyard, or from
  // the log when it was cut earlier.
  function revive(row, sc, index) {
    const pos = landsAt(sc.paragraphs, index);
    let p = graveyard.get(row.id);
    if (p) {
      graveyard.delete(row.id);
      // What it said on the way out is not owed: it is back and will say so.
      lastWords.delete(row.id);
      absorbed.delete(row.id);
      goneAt.delete(row.id);
      const changed = differs(p, row);
      follower.made(p.id);
      p.text = row.text;
      setMarks(p, row.marks);
      settle.restore(p.id);
      if (changed) settle.edit(p.id, p.text, marksOf(p));
      told(p);
    } else if (log.knows(row.id)) {
      p = makeParagraph(row.id, row.text, { parents: log.parentsOf(row.id), pending: true, marks: row.marks });
      born.set(p.id, now());
      follower.made(p.id);
    } else {
      return null;
    }
    const chain = leftOf(sc.paragraphs, pos);
    sc.paragraphs.splice(pos, 0, p);
    came(p, true);
    const extra = { text: p.text, parents: [...p.parents] };
    if (p.marks) extra.marks = copyMarks(p.marks);
    placed(CREATED, p, sc, pos, chain, extra);
    structure();
    return p;
  }

  // ---- reconciling a chapter with the page ----------------------------------

  function syncScene(sc, rows, onPage, transit, laid) {
    // A blank line has no identity; the model never hears of it.
    const real = rows.filter((r) => r.id != null);
    const list = sc.paragraphs;
    let same = list.length === real.length;
    for (let i = 0; same && i < real.length; i++) same = list[i].id === real[i].id;
    if (!same) {
      // What is gone goes first, so removals keep a true `after` and the
      // survivors record no false moves.
      const shown = new Set(real.map((r) => r.id));
      for (const p of [...list]) {
        if (shown.has(p.id)) continue;
        if (onPage && onPage.has(p.id)) {
          list.splice(list.indexOf(p), 1);
          transit.set(p.id, p);
        } else {
          remove(p.id);
        }
      }
      // Those out of order leave, to be set down where the page shows them.
      const keep = keepers(list, real, laid);
      for (const p of [...list]) {
        if (keep.has(p.id)) continue;
        list.splice(list.indexOf(p), 1);
        transit.set(p.id, p);
      }
    }
    for (let i = 0; i < real.length; i++) {
      const row = real[i];
      const here = list[i];
      if (here && here.id === row.id) {
        if (differs(here, row)) reword(here, row);
        continue;
      }
      const moving = transit.get(row.id);
      if (moving) {
        transit.delete(row.id);
        const pos = landsAt(list, i);
        const chain = leftOf(list, pos);
        list.splice(pos, 0, moving);
        placed(MOVED, moving, sc, pos, chain);
        structure();
        if (differs(moving, row)) reword(moving, row);
        continue;
      }
      if (!locate(bk, row.id)) {
        const back = revive(row, sc, i);
        if (back) {
          if (differs(back, row)) reword(back, row);
          continue;
        }
        const parents = origins.get(row.id) ?? [];
        origins.delete(row.id);
        pullIn(create({ sceneId: sc.id, index: i, text: row.text, parents, id: row.id, marks: row.marks }));
        continue;
      }
      const p = move(row.id, { toSceneId: sc.id, index: i });
      if (differs(p, row)) reword(p, row);
    }
  }

  function syncChapter(chapterId, rows, { laid = null, near = null } = {}) {
    const ch = findChapter(bk, chapterId);
    if (!ch) return;
    // Where the page says the writer changed each paragraph's words.
    if (near) for (const [id, at] of near) follower.near(id, at);
    const groups = [{ sceneId: undefined, rows: [] }];
    for (const row of rows || []) {
      if (row && row.boundary) groups.push({ sceneId: row.sceneId ?? null, rows: [] });
      else if (row) groups[groups.length - 1].rows.push(row);
    }
    // A paragraph one scene no longer shows but another does has moved, not
    // been cut; with one scene there is nowhere else for it to be.
    let onPage = null;
    if (groups.length > 1) {
      onPage = new Set();
      for (const g of groups) for (const r of g.rows) if (r.id != null) onPage.add(r.id);
    }
    // A break the page no longer shows joined its scene to the one above, and
    // what went with the break was cut from there: its ghost then stands, and
    // comes back, below the paragraphs it followed on the page.
    const named = new Set(groups.slice(1).map((g) => g.sceneId));
    const shown = onPage ?? new Set(groups[0].rows.map((r) => r.id));
    let above = ch.scenes[0];
    for (const sc of ch.scenes.slice(1)) {
      if (named.has(sc.id)) {
        above = sc;
        continue;
      }
      for (const p of [...sc.paragraphs]) if (!shown.has(p.id)) move(p.id, { toSceneId: above.id });
    }
    const transit = new Map();
    const taken = new Set();
    const chosen = [];
    groups.forEach((g, i) => {
      let sc = null;
      if (i === 0) sc = ch.scenes[0] ?? null;
      else if (g.sceneId != null) sc = ch.scenes.find((s) => s.id === g.sceneId) ?? null;
      if (sc && taken.has(sc.id)) sc = null;
      if (!sc) {
        // A boundary coming back keeps its id; one copied from elsewhere, or
        // naming a scene this page already placed, is a new scene.
        const keep = i > 0 && g.sceneId != null && !findScene(bk, g.sceneId);
        sc = addScene({ chapterId, index: i, id: keep ? g.sceneId : newId() });
      }
      taken.add(sc.id);
      chosen.push(sc);
      syncScene(sc, g.rows, onPage, transit, laid);
    });
    // Nothing should be left in transit; if something is, it leaves with a record.
    if (transit.size) {
      const last = ch.scenes[ch.scenes.length - 1];
      for (const p of transit.values()) {
        last.paragraphs.push(p);
        remove(p.id);
      }
      transit.clear();
    }
    // Scenes the page no longer shows: nothing is assumed empty.
    for (const sc of [...ch.scenes]) {
      if (taken.has(sc.id)) continue;
      for (const p of [...sc.paragraphs]) remove(p.id);
      removeScene(sc.id);
    }
    chosen.forEach((sc, i) => {
      const at = ch.scenes.indexOf(sc);
      if (at === i) return;
      ch.scenes.splice(at, 1);
      ch.scenes.splice(i, 0, sc);
      record({ kind: 'scene.moved', id: sc.id, chapterId, index: i });
      structure();
    });
  }

  // ---- labels and minting ---------------------------------------------------

  function setDropCap(chapterId, lines) {
    const ch = findChapter(bk, chapterId);
    const v = dropLines(lines);
    if (!ch || ch.dropCap === v) return false;
    ch.dropCap = v;
    structure();
    return true;
  }

  function setWordTarget(chapterId, words) {
    const ch = findChapter(bk, chapterId);
    const v = clampWords(words);
    if (!ch || ch.wordTarget === v) return false;
    ch.wordTarget = v;
    structure();
    return true;
  }

  function mintCopy(sourceId) {
    const id = newId();
    origins.set(id, [sourceId]);
    return id;
  }

  function mintHeir(parentIds) {
    const id = newId();
    origins.set(id, [...(parentIds || [])]);
    return id;
  }

  // ---- committing a settled burst -------------------------------------------

  // Made and unmade inside one burst, without holding words of its own for a
  // while: such a paragraph never existed and leaves no trace.
  function stillbornSet() {
    const first = new Map();
    const last = new Map();
    for (const intent of pending) {
      if (intent.kind !== CREATED && intent.kind !== REMOVED) continue;
      if (!first.has(intent.id)) first.set(intent.id, intent);
      last.set(intent.id, intent);
    }
    const out = new Map();
    for (const [id, making] of first) {
      if (making.kind !== CREATED || last.get(id).kind !== REMOVED) continue;
      const words = lastWords.get(id);
      const ownWords =
        !!words && words.text !== '' && !(making.parents.length > 0 && words.text === making.text);
      const stood = (goneAt.get(id) ?? 0) - (born.get(id) ?? 0) >= stillbornMs;
      if (absorbed.has(id) || !ownWords || !stood) out.set(id, making.parents);
    }
    return out;
  }

  // Parents past stillborn ones: what grew out of a paragraph that never
  // existed grew out of whatever it grew out of.
  function carried(parents, stillborn, seen = new Set()) {
    const out = [];
    for (const id of parents) {
      if (!stillborn.has(id)) {
        if (!out.includes(id)) out.push(id);
        continue;
      }
      if (seen.has(id)) continue;
      seen.add(id);
      for (const up of carried(stillborn.get(id), stillborn, seen)) if (!out.includes(up)) out.push(up);
    }
    return out;
  }

  function commit(settled = []) {
    const stillborn = stillbornSet();
    const alive = pending.filter((i) => !(i.kind.startsWith('paragraph.') && stillborn.has(i.id)));
    const t = now();
    const stamp = iso(t);
    const appended = [];
    const write = (entry) => appended.push(log.append(entry));

    // Words owed by a removed paragraph go just ahead of its last removal:
    // often the first time they are written at all.
    const finalRemoval = new Map();
    for (const i of alive) if (i.kind === REMOVED) finalRemoval.set(i.id, i);

    for (const intent of alive) {
      if (intent.kind === REMOVED) {
        const words = finalRemoval.get(intent.id) === intent ? lastWords.get(intent.id) : null;
        if (words) {
          const version = { at: iso(words.editedAt ?? t), kind: VERSION, id: intent.id, text: words.text };
          if (!noMarks(words.marks)) version.marks = copyMarks(words.marks);
          write(version);
        }
        write({ at: stamp, ...intent });
        continue;
      }
      const entry = { at: stamp, ...intent };
      const chain = chains.get(intent);
      if (chain) entry.after = chain.find((id) => !stillborn.has(id)) ?? null;
      if (intent.kind === CREATED) {
        const here = locate(bk, intent.id);
        if (here) {
          // The creation may be the only record (a split tail emptied in the
          // same burst writes no version), so it must say what is there now.
          entry.text = here.paragraph.text;
          if (here.paragraph.marks) entry.marks = copyMarks(here.paragraph.marks);
          else delete entry.marks;
        }
        if (entry.parents.some((id) => stillborn.has(id))) {
          entry.parents = carried(entry.parents, stillborn);
          if (here) here.paragraph.parents = [...entry.parents];
          walkAgain();
        }
      }
      write(entry);
    }

    for (const r of settled) {
      if (stillborn.has(r.paragraphId)) continue;
      const version = { at: iso(r.editedAt ?? t), kind: VERSION, id: r.paragraphId, text: r.text };
      if (!noMarks(r.marks)) version.marks = copyMarks(r.marks);
      if (r.continues) version.continues = true;
      if (startedFrom.has(r.paragraphId)) version.fromVersion = startedFrom.get(r.paragraphId);
      write(version);
    }

    for (const id of born.keys()) {
      const here = locate(bk, id);
      if (here && !stillborn.has(id)) here.paragraph.pending = false;
    }

    const structureChanged = alive.length > 0;
    // A commit writes parents over the paragraphs a stillborn one passed
    // between, and the log now answers for the ids it made.
    changes += 1;
    pending = [];
    born.clear();
    goneAt.clear();
    lastWords.clear();
    absorbed.clear();
    chains.clear();
    startedFrom.clear();
    graveyard.clear();
    if (appended.length && onCommit) onCommit({ entries: appended, structureChanged });
  }

  function flush() {
    // A typed name reaches the log in the same batch as the writing beside it.
    for (const id of named) {
      const ch = findChapter(bk, id);
      if (ch) record({ kind: 'chapter.renamed', id, title: ch.title });
    }
    named.clear();
    const wasOpen = settle.current() !== null;
    const settled = settle.flush();
    // Closing a burst is what normally commits; without one, intents recorded
    // outside a burst would wait for ever.
    if (!wasOpen && pending.length > 0) commit([]);
    return settled;
  }

  const text = (paragraphId) => locate(bk, paragraphId)?.paragraph.text ?? '';

  // The book as it stands, every record kept as the same object: whoever
  // holds one (a chapter on the page) still holds the book's own after
  // coming back to this.
  function keepBook() {
    const records = [];
    const lists = [];
    const hold = (o) => records.push([o, { ...o, ...(Array.isArray(o.marks) ? { marks: copyMarks(o.marks) } : {}) }]);
    hold(bk);
    lists.push([bk.chapters, [...bk.chapters]]);
    for (const ch of bk.chapters) {
      hold(ch);
      lists.push([ch.scenes, [...ch.scenes]]);
      for (const sc of ch.scenes) {
        hold(sc);
        lists.push([sc.paragraphs, [...sc.paragraphs]]);
        for (const p of sc.paragraphs) hold(p);
      }
    }
    return () => {
      for (const [o, was] of records) {
        for (const k of Object.keys(o)) if (!(k in was)) delete o[k];
        Object.assign(o, was);
      }
      for (const [list, was] of lists) list.splice(0, list.length, ...was);
    };
  }

  /**
   * Everything the session holds (the book, its log, the burst, what the
   * next commit owes and where the marks and links stand), and a function
   * that brings it all back: an act the file refused then never happened,
   * here as there.
   */
  function keep() {
    const book = keepBook();
    const places = follower.keep();
    const history = log.keep();
    const burst = settle.keep ? settle.keep() : () => {};
    const was = {
      pending: [...pending],
      origins: new Map([...origins].map(([id, ps]) => [id, [...ps]])),
      named: new Set(named),
      maps: [graveyard, born, goneAt, lastWords, chains, startedFrom].map((m) => new Map(m)),
      absorbed: new Set(absorbed),
    };
    return () => {
      book();
      places();
      history();
      burst();
      pending = [...was.pending];
      const refill = (into, from) => {
        into.clear();
        if (into instanceof Map) for (const [k, v] of from) into.set(k, v);
        else for (const x of from) into.add(x);
      };
      refill(origins, was.origins);
      refill(named, was.named);
      [graveyard, born, goneAt, lastWords, chains, startedFrom].forEach((m, i) => refill(m, was.maps[i]));
      refill(absorbed, was.absorbed);
      // What was worked out from the book since is not about this one.
      changes += 1;
      walkAgain();
    };
  }

  // Each operation is one act, whatever it calls on the way.
  const acting = (fn) => (...args) => follower.act(() => fn(...args));

  return {
    book: bk,
    log,
    settling: settle,
    asking,
    marking: markStore,

    addChapter: acting(addChapter),
    renameChapter,
    nameChapter,
    moveChapter,
    removeChapter: acting(removeChapter),
    demoteChapter: acting(demoteChapter),
    promoteScene: acting(promoteScene),
    addScene,
    renameScene,
    moveScene: acting(moveScene),
    removeScene,
    cutScene: acting(cutScene),
    startScene: acting(startScene),
    addParagraph: acting(addParagraph),
    caretTo,
    edit: acting(edit),
    splitAt: acting(splitAt),
    join: acting(join),
    joinWithPrevious: acting(joinWithPrevious),
    move: acting(move),
    cutPaste: acting(move),
    copyTo: acting(copyTo),
    pasteFromOutside: acting(pasteFromOutside),
    remove: acting(remove),
    syncChapter: acting(syncChapter),
    /**
     * Rows of paragraphs the page changed in place, words and emphasis only;
     * a row's `near`, when the page knows it, is where in its old words the
     * change began, and its `reach` ({lo, hi}) all of its old words the
     * change's steps reached. False, with nothing changed, when one of them
     * is not in the book.
     */
    rewordInPlace: acting((rows) => {
      const found = [];
      for (const row of rows) {
        const at = locate(bk, row.id);
        if (!at) return false;
        found.push([at.paragraph, row]);
      }
      for (const [p, row] of found) {
        if (!differs(p, row)) continue;
        if (Number.isFinite(row.near)) follower.near(p.id, row.near, row.reach);
        reword(p, row);
      }
      return true;
    }),
    setDropCap,
    setWordTarget,
    mintId: () => newId(),
    mintCopy,
    mintHeir,
    isLive: (paragraphId) => locate(bk, paragraphId) !== null,
    text,
    marks: (paragraphId) => locate(bk, paragraphId)?.paragraph.marks,
    pendingCount: () => pending.length,

    flush,
    keep,
    tick: () => settle.tick(),

    /** The writer reached back for an earlier version; the next version written carries it. */
    startedFrom(paragraphId, versionSeq) {
      startedFrom.set(paragraphId, versionSeq);
    },

    /**
     * Queue an intent that is not an operation on the book (a star, a draft):
     * the door through which the history members record, so that everything
     * reaches the log through the one commit.
     */
    recordIntent(intent) {
      record({ ...intent });
    },

    /** Intents waiting for the next commit, as copies (for the history members). */
    pendingIntents() {
      return pending.map((i) => ({ ...i }));
    },

    linkPlaces: follower.linkPlaces,

    ...historyMembers({
      book: bk,
      log,
      marking: markStore,
      asking,
      flush,
      record: (intent) => record({ ...intent }),
      waiting: () => pending,
      // Counted once the keys' waiting carrying is done: a count read ahead
      // of it would stand for places that are not the marks' own.
      changes: () => {
        follower.catchUp();
        return changes;
      },
      outline,
      linksNow: (links) => follower.links(links),
      ...(unwritten ? { unwritten } : {}),
    }),
  };
}
