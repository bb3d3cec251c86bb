// A stand-in for the native side of one open book, keeping the file's rules
// for the commands the file backend sends: text and outline saves, the
// append-only log keyed on seq, and the history queries. Arguments cross as
// JSON, as they do over the bridge, and refusals are plain error texts.

import { shapeOf } from '../../core/model/level.js';
import { waitingFor } from '../../core/model/book.js';

const json = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

function sameValue(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  return ka.length === kb.length && ka.every((k) => Object.hasOwn(b, k) && sameValue(a[k], b[k]));
}

// What an outline save keeps of a book: no transient fields.
function outline(book) {
  return {
    id: book.id,
    title: book.title,
    chapters: book.chapters.map((c) => ({
      id: c.id,
      title: c.title,
      dropCap: c.dropCap,
      wordTarget: c.wordTarget,
      scenes: c.scenes.map((s) => ({
        id: s.id,
        title: s.title,
        paragraphs: s.paragraphs.map((p) => ({
          id: p.id,
          text: p.text,
          parents: p.parents ?? [],
          ...(p.marks != null ? { marks: p.marks } : {}),
        })),
      })),
    })),
  };
}

// The outline the log replays to, as the file keeps it beside the log.
function keptOutline(log) {
  const shape = shapeOf(log);
  const waiting = [...waitingFor(shape).values()].map(({ id, sceneId, index, after }) => ({ id, sceneId, index, after }));
  return {
    ...(waiting.length ? { waiting } : {}),
    chapters: shape.chapters.map((c) => ({
      id: c.id,
      title: c.title,
      scenes: c.scenes.map((s) => ({ id: s.id, title: s.title, paragraphs: s.paragraphs.map((p) => p.id) })),
    })),
  };
}

const paragraphsOf = (book) => book.chapters.flatMap((c) => c.scenes.flatMap((s) => s.paragraphs));

export function fakeNative({ book, entries = [] }) {
  let stored = outline(json(book));
  let log = json(entries).sort((a, b) => a.seq - b.seq);
  const calls = [];
  const live = () => new Set(paragraphsOf(stored).map((p) => p.id));

  const commands = {
    save_text({ paragraphId, text, marks }) {
      const p = paragraphsOf(stored).find((x) => x.id === paragraphId);
      if (!p) return null; // a save racing a removal is ordinary
      p.text = text;
      if (marks == null) delete p.marks;
      else p.marks = marks;
      return null;
    },
    save_structure({ book: next }) {
      stored = outline(next);
      return null;
    },
    append_entries({ entries: batch }) {
      const next = [...log];
      for (const e of batch) {
        const seq = Number.isInteger(e.seq) ? e.seq : 0;
        const held = next.find((x) => x.seq === seq);
        if (!held) next.push(e);
        else if (!sameValue(held, e)) throw `History entry ${seq} clashes with one already in the book. Nothing written.`;
      }
      log = next.sort((a, b) => a.seq - b.seq);
      return null;
    },
    log_versions({ ids }) {
      return log.filter((e) => e.kind === 'paragraph.version' && ids.includes(e.id));
    },
    log_counts() {
      const here = live();
      return {
        versions: log.filter((e) => e.kind === 'paragraph.version').length,
        cut: new Set(log.filter((e) => e.kind === 'paragraph.removed' && !here.has(e.id)).map((e) => e.id)).size,
        firstAt: log.length ? log[0].at : null,
        lastAt: log.length ? log[log.length - 1].at : null,
      };
    },
    log_cuts() {
      const here = live();
      return log
        .filter((e) => e.kind === 'paragraph.removed' && !here.has(e.id))
        .reverse()
        .map((e) => {
          const older = log.filter((v) => v.kind === 'paragraph.version' && v.id === e.id && v.seq < e.seq);
          return { entry: e, text: older.length ? older[older.length - 1].text : null };
        });
    },
    log_all() {
      return log;
    },
  };

  return {
    calls,
    async invoke(name, args) {
      calls.push({ name, args: json(args) });
      const run = commands[name];
      if (!run) throw `Command ${name} not found`;
      return json(run(json(args ?? {})));
    },
    /** What `book_open` answers for this book. */
    open(path) {
      const parents = {};
      const last = new Map();
      for (const e of log) {
        if (e.kind === 'paragraph.created') parents[e.id] = e.parents ?? [];
        if (e.kind === 'paragraph.created' || e.kind === 'paragraph.removed') last.set(e.id, e.kind);
      }
      const inBook = [...live()];
      return json({
        book: stored,
        log: {
          lastSeq: log.length ? log[log.length - 1].seq : 0,
          parents,
          chapters: log.filter((e) => e.kind === 'chapter.created').map((e) => e.id),
          scenes: log.filter((e) => e.kind === 'scene.created').map((e) => e.id),
          starred: [],
          drafts: [],
          // Words ahead of their newest version, as the file works it out.
          unsettled: paragraphsOf(stored)
            .filter((p) => p.text !== '' && p.text !== log.findLast((e) => e.kind === 'paragraph.version' && e.id === p.id)?.text)
            .map((p) => p.id),
          removed: inBook.filter((id) => last.get(id) === 'paragraph.removed'),
          shape: keptOutline(log),
        },
        path,
      });
    },
    peek() {
      return { book: json(stored), entries: json(log) };
    },
  };
}
