// The page's model of a book: plain records, the constructors that apply the
// model's rules to values coming in from files and storage, look-ups, the
// walks in reading order, the one insertion rule, and the replay that rebuilds
// a read-only book from the history log.

import { letterAt } from './letters.js';
import { tidyMarks } from './marks.js';

export const DROP_LINES = [2, 3, 4];
export const MOST_WORDS = 10_000_000;

/** A drop cap depth from any stored value: 0 or one of DROP_LINES. */
export function dropLines(said) {
  // `true` is the old boolean form of the column.
  if (said === true) return 3;
  const n = Math.trunc(Number(said));
  return DROP_LINES.includes(n) ? n : 0;
}

// What a page's first-letter styling takes as the drop cap: any opening
// punctuation and spaces, one whole letter as the engines draw one (an emoji
// with its skin tone, a consonant cluster: see `letterAt`), and the
// punctuation that closes on it.
const OPENS = /^[\s\p{Ps}\p{Pi}\p{Pe}\p{Pf}\p{Po}]*/u;
const CLOSES = /^[\p{Ps}\p{Pi}\p{Pe}\p{Pf}\p{Po}]*/u;

/**
 * How many code units at the start of a paragraph's text the drop cap draws.
 * A page keeps them in an element of their own: an engine that reads a
 * selection inside a text node it split for the drop cap counts the rest of
 * that node from the letter's end, not from the node's start.
 */
export function dropLetter(text) {
  const t = String(text ?? '');
  const lead = OPENS.exec(t)[0].length;
  const end = letterAt(t, lead)[1];
  return end + CLOSES.exec(t.slice(end, end + 64))[0].length;
}

/**
 * A stretch [from, to) of a paragraph whose first `sunk` code units are its
 * drop cap's letter, with no edge inside that letter: the engines sink only
 * a letter that stands whole in one text node, so a stretch touching it
 * takes all of it.
 */
export function wholeSunk(from, to, sunk) {
  if (sunk <= 0 || from >= sunk || to <= 0) return [from, to];
  return [0, Math.max(to, sunk)];
}

const WORDS = typeof Intl?.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'word' }) : null;

/**
 * The word a paragraph's drop-cap letter begins, [from, to), its punctuation
 * left out as a double-click leaves it; the letter alone when it begins none.
 */
export function openingWord(text, sunk = dropLetter(text)) {
  const t = String(text ?? '');
  if (sunk === 0) return [0, sunk];
  // Not every engine's segmenter calls a number word-like, and not every
  // engine has one: letters and figures run together are a word anyway.
  if (WORDS) {
    for (const s of WORDS.segment(t)) {
      if (s.index + s.segment.length < sunk) continue;
      return s.isWordLike || WORDLIKE.test(s.segment) ? [s.index, s.index + s.segment.length] : [0, sunk];
    }
  }
  const m = /[\p{L}\p{M}\p{N}]+/u.exec(t);
  return m && m.index < sunk ? [m.index, m.index + m[0].length] : [0, sunk];
}

const WORDLIKE = /^[\p{L}\p{M}\p{N}]+$/u;

/** A word target from any stored value: 0 (none) up to MOST_WORDS. */
export function wordTarget(said) {
  const n = Math.round(Number(said));
  return Number.isFinite(n) && n > 0 ? Math.min(n, MOST_WORDS) : 0;
}

/** `para` with its emphasis tidied; the key is removed when none is left. */
export function setMarks(para, marks) {
  const tidy = tidyMarks(marks);
  if (tidy.length > 0) para.marks = tidy;
  else delete para.marks;
  return para;
}

export function paragraph(id, text = '', { parents = [], pending = false, marks } = {}) {
  const p = { id, text: text ?? '', parents: [...(parents ?? [])], pending: !!pending };
  return setMarks(p, marks);
}

export function scene(id, paragraphs = [], { title = '' } = {}) {
  return { id, title: title ?? '', paragraphs: paragraphs ?? [] };
}

export function chapter(id, title = '', scenes = [], { dropCap, wordTarget: target } = {}) {
  return {
    id,
    title: title ?? '',
    dropCap: dropLines(dropCap),
    wordTarget: wordTarget(target),
    scenes: scenes ?? [],
  };
}

export function book(id, title = 'Untitled', chapters = []) {
  return { id, title: title ?? 'Untitled', chapters: chapters ?? [] };
}

/** The chapter's scenes with what to call each; an unnamed scene goes by its opening line. */
export function scenes(ch) {
  if (!ch) return [];
  return ch.scenes.map((s) => {
    const first = s.paragraphs.find((p) => (p.text ?? '').trim() !== '');
    const opening = first ? first.text.trim() : '';
    const title = s.title || '';
    return { id: s.id, title, opening, name: title || opening, paragraphs: s.paragraphs, rows: s.paragraphs };
  });
}

/** The chapter's paragraphs in reading order, scenes flattened. */
export function rowsOf(ch) {
  if (!ch) return [];
  return ch.scenes.flatMap((s) => s.paragraphs);
}

/** Every paragraph of the book in reading order: the order is the manuscript. */
export function paragraphs(bk) {
  if (!bk) return [];
  return bk.chapters.flatMap((ch) => rowsOf(ch));
}

// Where each paragraph was last found, per book. Every key asks where the
// caret's paragraph is (to save its words, to follow the caret, for the
// History panel); a walk of the whole book each time grows with the book.
// A remembered place is checked against the book as it stands, so a
// paragraph moved, removed or replaced is simply looked for again.
const lastFound = new WeakMap();

function stillThere(bk, seen, paragraphId) {
  const { chapter, scene, paragraph } = seen;
  if (paragraph.id !== paragraphId) return null;
  const list = scene.paragraphs;
  const index = list[seen.index] === paragraph ? seen.index : list.indexOf(paragraph);
  if (index < 0 || !chapter.scenes.includes(scene) || !bk.chapters.includes(chapter)) return null;
  seen.index = index;
  return { chapter, scene, index, paragraph };
}

export function locate(bk, paragraphId) {
  if (!bk) return null;
  let known = lastFound.get(bk);
  const seen = known?.get(paragraphId);
  if (seen) {
    const at = stillThere(bk, seen, paragraphId);
    if (at) return at;
    known.delete(paragraphId);
  }
  for (const ch of bk.chapters) {
    for (const sc of ch.scenes) {
      const index = sc.paragraphs.findIndex((p) => p.id === paragraphId);
      if (index < 0) continue;
      const paragraph = sc.paragraphs[index];
      if (!known) lastFound.set(bk, (known = new Map()));
      known.set(paragraphId, { chapter: ch, scene: sc, index, paragraph });
      return { chapter: ch, scene: sc, index, paragraph };
    }
  }
  return null;
}

export function locateScene(bk, sceneId) {
  if (!bk) return null;
  for (const ch of bk.chapters) {
    const index = ch.scenes.findIndex((s) => s.id === sceneId);
    if (index >= 0) return { chapter: ch, index, scene: ch.scenes[index] };
  }
  return null;
}

export function findChapter(bk, id) {
  return (bk && bk.chapters.find((c) => c.id === id)) || null;
}

export function findScene(bk, id) {
  const at = locateScene(bk, id);
  return at ? at.scene : null;
}

/**
 * Put `item` into `list`. An index is always a real position (negative means
 * first); null, absent or past the end always means the end, never the head.
 */
export function insertAt(list, item, index) {
  if (index == null || index >= list.length) list.push(item);
  else list.splice(Math.max(0, index) || 0, 0, item);
  return item;
}

const ignored = new Set([
  'version.starred',
  'version.unstarred',
  'draft.made',
  'draft.renamed',
  'draft.removed',
  // Reading marks before they became rows of their own; older books still
  // carry these in their logs and must keep opening.
  'read.marked',
  'read.noted',
  'read.cleared',
]);

function takeOut(list, item) {
  const i = list.indexOf(item);
  if (i >= 0) list.splice(i, 1);
}

// The scene a paragraph entry lands in. Entries of the oldest books name only
// a chapter; they land in its first scene, made on demand under an id derived
// from the chapter's so that every replay agrees.
function targetScene(bk, entry) {
  if (entry.sceneId != null) return findScene(bk, entry.sceneId);
  if (entry.chapterId != null) {
    const ch = findChapter(bk, entry.chapterId);
    if (!ch) return null;
    if (ch.scenes.length === 0) ch.scenes.push(scene(`${ch.id}/opening`, []));
    return ch.scenes[0];
  }
  return null;
}

function place(sc, para, entry) {
  const list = sc.paragraphs;
  if (entry.after === null) {
    list.unshift(para);
    return;
  }
  if (entry.after !== undefined) {
    const i = list.findIndex((p) => p.id === entry.after);
    if (i >= 0) {
      list.splice(i + 1, 0, para);
      return;
    }
  }
  insertAt(list, para, entry.index);
}

// Per book, paragraph creations that name a scene the replay has not made
// yet, by paragraph id, in the order logged.
const waiting = new WeakMap();

/** The creations `bk` holds back until their scene is made. */
export function waitingFor(bk) {
  let held = waiting.get(bk);
  if (!held) waiting.set(bk, (held = new Map()));
  return held;
}

// A scene break of the chapter-based layout was a row of its own, so one
// entry made, moved or took away the seam between two scenes: what the
// rebuild writes for it names the paragraphs the scene takes from wherever
// they stand (`paragraphs`, in order), and the scene the ones it leaves join
// at their end (`into`).
function gather(bk, sc, ids) {
  if (!Array.isArray(ids)) return;
  for (const id of ids) {
    const at = typeof id === 'string' ? locate(bk, id) : null;
    if (!at) continue;
    at.scene.paragraphs.splice(at.index, 1);
    sc.paragraphs.push(at.paragraph);
  }
}

function handOn(bk, sc, intoId) {
  if (typeof intoId !== 'string' || intoId === sc.id) return;
  const into = findScene(bk, intoId);
  if (into) into.paragraphs.push(...sc.paragraphs.splice(0));
}

/** `bk`, changed by one history entry. */
export function apply(bk, entry) {
  const kind = entry && entry.kind;
  switch (kind) {
    // A creation that cannot be placed is passed over, as an entry that does
    // not parse is: one whose id is not text, or names what the book holds
    // already (logged twice, the second copy would be a twin).
    case 'chapter.created':
      if (typeof entry.id === 'string' && !findChapter(bk, entry.id)) {
        insertAt(bk.chapters, chapter(entry.id, entry.title ?? '', []), entry.index);
        // A chapter of the chapter-based layout held its opening scene from
        // the first: its rebuilt creation names it.
        if (typeof entry.sceneId === 'string') apply(bk, { kind: 'scene.created', id: entry.sceneId, chapterId: entry.id, index: 0 });
      }
      break;
    case 'chapter.renamed': {
      const ch = findChapter(bk, entry.id);
      if (ch) ch.title = entry.title ?? '';
      break;
    }
    case 'chapter.moved': {
      const ch = findChapter(bk, entry.id);
      if (ch) {
        takeOut(bk.chapters, ch);
        insertAt(bk.chapters, ch, entry.index);
      }
      break;
    }
    case 'chapter.removed': {
      const ch = findChapter(bk, entry.id);
      if (ch) takeOut(bk.chapters, ch);
      break;
    }
    case 'scene.created': {
      const ch = findChapter(bk, entry.chapterId);
      if (ch && typeof entry.id === 'string' && !locateScene(bk, entry.id)) {
        const sc = insertAt(ch.scenes, scene(entry.id, [], { title: entry.title ?? '' }), entry.index);
        const held = waitingFor(bk);
        for (const e of [...held.values()]) {
          if (e.sceneId !== sc.id) continue;
          held.delete(e.id);
          place(sc, paragraph(e.id, e.text ?? '', { parents: e.parents ?? [], marks: e.marks }), e);
        }
        gather(bk, sc, entry.paragraphs);
      }
      break;
    }
    case 'scene.renamed': {
      const sc = findScene(bk, entry.id);
      if (sc) sc.title = entry.title ?? '';
      break;
    }
    case 'scene.moved': {
      const at = locateScene(bk, entry.id);
      const ch = findChapter(bk, entry.chapterId);
      if (at && ch) {
        handOn(bk, at.scene, entry.into);
        takeOut(at.chapter.scenes, at.scene);
        insertAt(ch.scenes, at.scene, entry.index);
        gather(bk, at.scene, entry.paragraphs);
      }
      break;
    }
    case 'scene.removed': {
      const at = locateScene(bk, entry.id);
      if (at) {
        handOn(bk, at.scene, entry.into);
        takeOut(at.chapter.scenes, at.scene);
      }
      break;
    }
    case 'paragraph.created': {
      if (typeof entry.id !== 'string' || locate(bk, entry.id)) break;
      const sc = targetScene(bk, entry);
      const held = waitingFor(bk);
      held.delete(entry.id);
      // A book rebuilt from the chapter-based layout logs its first scenes'
      // paragraphs in a scene whose creation it never logged: they wait for it.
      if (!sc && typeof entry.sceneId === 'string') held.set(entry.id, entry);
      if (sc) {
        const p = paragraph(entry.id, entry.text ?? '', { parents: entry.parents ?? [], marks: entry.marks });
        place(sc, p, entry);
      }
      break;
    }
    case 'paragraph.version': {
      const at = locate(bk, entry.id);
      if (at) {
        at.paragraph.text = entry.text ?? '';
        // Text and emphasis travel together: a version without marks is plain.
        setMarks(at.paragraph, entry.marks);
        break;
      }
      // Words written while the creation waited for its scene are its words
      // once the scene is made: a rebuilt book's first scene holds them all.
      const held = waitingFor(bk);
      const made = held.get(entry.id);
      if (made) held.set(entry.id, { ...made, text: entry.text ?? '', marks: entry.marks });
      break;
    }
    case 'paragraph.moved': {
      const at = locate(bk, entry.id);
      const sc = at && targetScene(bk, entry);
      if (at && sc) {
        at.scene.paragraphs.splice(at.index, 1);
        place(sc, at.paragraph, entry);
      }
      break;
    }
    case 'paragraph.removed': {
      const at = locate(bk, entry.id);
      if (at) at.scene.paragraphs.splice(at.index, 1);
      else waitingFor(bk).delete(entry.id);
      break;
    }
    default:
      // Skipping what is not understood is how a manuscript gets quietly
      // truncated, so an unknown kind stops the replay.
      if (!ignored.has(kind)) throw new Error(`Unknown log entry kind: ${kind}`);
  }
  return bk;
}

function entriesOf(log) {
  if (Array.isArray(log)) return log;
  if (log && typeof log.entries === 'function') return log.entries();
  return [];
}

/**
 * A read-only book replayed from the log: settled states only, no labels.
 * `log` is a list of entries or a log object; the moment is a seq, never a time.
 */
export function materialise(log, { id = 'book', title = 'Untitled', upToSeq = null } = {}) {
  const bk = book(id, title, []);
  const list = [...entriesOf(log)].sort((a, b) => a.seq - b.seq);
  let next = 0;
  for (; next < list.length; next++) {
    if (upToSeq != null && list[next].seq > upToSeq) break;
    apply(bk, list[next]);
  }
  // A book rebuilt from the chapter-based layout held its chapters' first
  // scenes from the rebuild on, but their creation is logged only by the
  // opening after it, so a moment before that finds their paragraphs still
  // waiting. Each such scene is made as the log later made it, and its
  // paragraphs stand in it with the words they had at that moment.
  const held = waitingFor(bk);
  if (held.size === 0) return bk;
  const awaited = new Set([...held.values()].map((e) => e.sceneId));
  for (; next < list.length && awaited.size > 0; next++) {
    const entry = list[next];
    if (entry.kind !== 'scene.created' || !awaited.has(entry.id)) continue;
    awaited.delete(entry.id);
    apply(bk, entry);
  }
  return bk;
}
