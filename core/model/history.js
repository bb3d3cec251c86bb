// The writing session's members for the book's past and for what is written
// beside the book: a paragraph's versions, stars, drafts, the questions only
// the file can answer, reading marks and the placing of world links.
//
// Everything that records something goes through the session's intent queue
// and its one commit, so the log has no update path: a star, an un-star, a
// draft, its renaming and its removal are all appended entries, and what holds
// now is a fold over them. Reading marks are not history: they live in their
// own store, and the session adds only what it alone knows.

import { locate, paragraphs } from './book.js';
import { placeAll, bookIndex, contextOf, carry, anchor } from './proof.js';
import { followWords } from './following.js';

const STARRED = 'version.starred';
const UNSTARRED = 'version.unstarred';

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/**
 * The history members, over the session's live book, its log, its mark store,
 * the file's questions (`asking`, or null), its `flush`, the door that records
 * an intent, a reader of the intents waiting, whether a paragraph's words
 * are still to be written to the file (`unwritten`) and a count that moves
 * with every change of the book and its log (`changes`; without it nothing
 * placed is kept).
 */
export function historyMembers({
  book,
  log,
  marking,
  asking,
  flush,
  record,
  waiting,
  unwritten = () => false,
  changes = null,
  outline = null,
  linksNow = (links) => links,
}) {
  // A paragraph the open burst made (the lower half of a split, a join) is
  // not in the log until the burst settles, but the book already holds its
  // parents: marks and links follow it from the moment it stands.
  const parentsOf = (id) => (log.knows(id) ? log.parentsOf(id) : (locate(book, id)?.paragraph.parents ?? []));
  // The book's paragraphs by id and by parent, kept from one placing to the
  // next: the session tells `outline` of each paragraph made or taken away,
  // and of any change of the whole (`fresh`), so an Enter costs the marks,
  // not a walk of the book.
  let kept = null;
  const where = {
    book,
    parentsOf,
    get index() {
      if (!outline) return bookIndex(book, parentsOf);
      const { fresh, since } = outline.read(kept?.seen ?? null);
      if (!kept || fresh) kept = { index: bookIndex(book, parentsOf) };
      else {
        for (const [p, made] of since) {
          if (made) kept.index.add(p);
          else kept.index.drop(p.id);
        }
      }
      kept.seen = outline.mark();
      return kept.index;
    },
  };

  // Marks and links pointing at where their words are now, the book walked
  // once for all of them: a reading, never stored. Most stand where the
  // session carried them; one found again by its words reads as standing
  // where they were found, and one whose words changed says so (`changed`),
  // so that the drawing, the panel and Apply all take the same answer.
  function placed(items) {
    const places = placeAll(items, where);
    return items.map((item, i) => {
      const at = places[i];
      if (at.state === 'lost') return { ...item, changed: true };
      const home = at.paragraphId === item.paragraphId;
      if (at.state === 'exact' && home) return item;
      if (at.state === 'whole') return home ? item : { ...item, paragraphId: at.paragraphId };
      const text = locate(book, at.paragraphId)?.paragraph.text ?? '';
      return { ...item, paragraphId: at.paragraphId, from: at.from, to: at.to, ...contextOf(text, at.from, at.to) };
    });
  }

  // Every drawer of the window asks where the marks are after each change:
  // they are placed once for the book and the store as they stand. Any write
  // to the store moves the count, whether or not the store took it.
  let marksWritten = 0;
  const written = (answer) => {
    marksWritten += 1;
    return answer;
  };
  let marksPlaced = null;
  function placedMarks() {
    const now = changes ? `${changes()}:${marksWritten}:${log.lastSeq ?? 0}` : null;
    if (now === null || marksPlaced?.now !== now) marksPlaced = { now, marks: placed(marking.all()) };
    return marksPlaced.marks.slice();
  }

  // The Lore panel hands in its links after each change it sees; the same
  // links over an unchanged book stand where they stood.
  let linksPlaced = null;
  function placeLinks(links) {
    const list = links || [];
    const now = changes ? changes() : null;
    const same =
      now !== null &&
      linksPlaced?.now === now &&
      linksPlaced.links.length === list.length &&
      linksPlaced.links.every((l, i) => l === list[i]);
    if (!same) linksPlaced = { now, links: list.slice(), placed: placed(linksNow(list)) };
    return linksPlaced.placed.slice();
  }

  // What a paragraph said at a number of the log, from its versions up to
  // there; null when the log in memory cannot say.
  function saidAt(paragraphId, seq) {
    if (!(seq > 0) || !log.ready(paragraphId)) return null;
    let best = null;
    for (const v of log.versionsOf(paragraphId)) if (v.from === null && v.id <= seq && (!best || v.id > best.id)) best = v;
    return best ? String(best.text ?? '') : null;
  }

  // A reader's mark from a copy cut at an older draft, carried from the words
  // the copy held for its paragraph to the words now: the paragraph itself
  // and what grew out of it since, in the book's order. Unchanged when that
  // draft's words cannot be had or the change since reached into its words:
  // then it is found by its words, or not at all.
  function broughtHome(marks) {
    const out = marks.slice();
    const wanted = new Map();
    marks.forEach((m, i) => {
      if (m?.from == null || m?.to == null) return;
      const then = saidAt(m.paragraphId, m.atSeq);
      if (then === null) return;
      const at = anchor(m, then);
      if (at.state !== 'exact') return;
      wanted.set(i, { then, at });
    });
    if (!wanted.size) return out;
    const order = new Map(paragraphs(book).map((p, n) => [p.id, { p, n }]));
    const grownOut = (id) => {
      const kin = new Set([id]);
      const stack = [id];
      const below = new Map();
      for (const { p } of order.values()) for (const up of parentsOf(p.id)) (below.get(up) ?? below.set(up, []).get(up)).push(p.id);
      while (stack.length) for (const c of below.get(stack.pop()) ?? []) if (!kin.has(c)) kin.add(c) && stack.push(c);
      return [...kin].filter((k) => order.has(k)).sort((a, b) => order.get(a).n - order.get(b).n);
    };
    for (const [i, { then, at }] of wanted) {
      const m = marks[i];
      const news = grownOut(m.paragraphId).map((id) => ({ id, text: order.get(id).p.text ?? '' }));
      const place = followWords([{ id: m.paragraphId, text: then }], news, [{ key: 0, paragraphId: m.paragraphId, ...at }]).get(0);
      if (place) out[i] = { ...m, ...place };
    }
    return out;
  }

  function starred() {
    const stars = log.starred();
    // What the panel draws is true before the burst settles.
    for (const i of waiting()) {
      if (i.kind === STARRED) stars.add(i.version);
      else if (i.kind === UNSTARRED) stars.delete(i.version);
    }
    return stars;
  }

  return {
    versionsOf: (paragraphId) => log.versionsOf(paragraphId),
    ready: (paragraphId) => log.ready(paragraphId),
    fetchVersions: (paragraphId) => log.ensure(paragraphId),

    // Questions about the whole past are the file's; each first has everything
    // owed written (that is `asking`'s business).
    counts: async () => (asking ? asking.counts() : null),
    cuts: async () => (asking ? asking.cuts() : null),
    allEntries: async () => (asking ? asking.allEntries() : log.entries().map((e) => ({ ...e }))),

    starVersion(seq, on = true) {
      const want = !!on;
      if (starred().has(seq) === want) return false;
      // An entry of its own, never a flag on the version it marks.
      record({ kind: want ? STARRED : UNSTARRED, version: seq });
      return true;
    },

    starred,

    makeDraft(name) {
      // A draft is the line drawn under everything recorded so far, and an
      // open burst is work that has happened but is not written yet.
      flush();
      const said = String(name ?? '').trim();
      if (said === '') return null;
      record({ kind: 'draft.made', name: said });
      flush();
      const all = log.drafts();
      return all.length ? all[all.length - 1] : null;
    },

    renameDraft(seq, name) {
      const said = String(name ?? '').trim();
      const d = log.drafts().find((x) => x.seq === seq);
      if (said === '' || !d || d.name === said) return false;
      record({ kind: 'draft.renamed', draft: seq, name: said });
      flush();
      return true;
    },

    removeDraft(seq) {
      if (!log.drafts().some((x) => x.seq === seq)) return false;
      // Takes a label off a moment and destroys nothing.
      record({ kind: 'draft.removed', draft: seq });
      flush();
      return true;
    },

    drafts: () => log.drafts(),

    markWhileReading(paragraphId, note = '', how = {}) {
      // A pin with nothing behind it would sit in the list for ever.
      const at = locate(book, paragraphId);
      if (!at) return null;
      // `atSeq` answers what the paragraph said when it was marked, by replay
      // to that number, so no burst may be left open behind it.
      flush();
      const h = how || {};
      const from = num(h.from);
      const to = num(h.to);
      const text = at.paragraph.text ?? '';
      let quote = '';
      let around = { before: '', after: '' };
      if (from !== null && to !== null) {
        // The only place holding both the offsets and the text they measure.
        quote = text.slice(from, to);
        around = contextOf(text, from, to);
      }
      // Its place is measured on the words here; while the file holds others
      // its row waits for these to be written.
      return written(marking.mark({
        paragraphId,
        note,
        atSeq: log.lastSeq || 0,
        quote,
        before: around.before,
        after: around.after,
        by: h.by || '',
        pass: h.pass || '',
        kind: h.kind || (from !== null ? 'strike' : 'note'),
        from,
        to,
        text: h.text || '',
      }, { owed: unwritten(paragraphId) }));
    },

    noteMark: (markId, note) => written(marking.note(markId, note)),
    retypeMark: (markId, text) => written(marking.retype(markId, text)),
    clearMark: (markId) => written(marking.clear(markId)),
    /**
     * An edit of the words carried a mark out (`done`), or an undo took that
     * edit back: the mark follows the words, and its row is written with them.
     */
    markDone: (markId, done) => written(done ? marking.carryOut(markId) : marking.standAgain(markId)),
    /**
     * An edit of the words moved a mark to `at` ({from, to, before, after}),
     * or its undo or redo: the place follows the words, written with them.
     */
    markPlaced: (markId, at) => written(marking.move(markId, at)),
    readingMarks: () => marking.all(),
    markPasses: () => marking.passes(),

    placedMarks,

    /**
     * Carrying a mark out edits the words its neighbours are measured against:
     * every other mark made on that paragraph is carried through the edit
     * ({from, to, insert} over `text`, the words before it), so that each
     * still lands on the words it was made on. Answers the moves, as
     * [{markId, was, now}] places, for the edit to carry (`markPlaced`):
     * nothing moves until the words do.
     */
    movesThrough(paragraphId, text, edit, except = null) {
      const moves = [];
      for (const m of marking.on(paragraphId)) {
        if (except !== null && String(m.id) === String(except)) continue;
        const now = carry(m, text, edit);
        if (!now) continue;
        const was = { from: m.from, to: m.to, before: m.before, after: m.after };
        if (Object.keys(was).every((k) => was[k] === now[k])) continue;
        moves.push({ markId: m.id, was, now });
      }
      return moves;
    },

    weighMarks(marks) {
      const w = { total: 0, already: 0, exact: 0, followed: 0, moved: 0, lost: 0 };
      const fresh = [];
      for (const m of marks || []) {
        w.total += 1;
        // Carried out or taken off counts too: the book has had it.
        if (marking.has(m.id)) w.already += 1;
        else fresh.push(m);
      }
      // A label, never a filter: a lost mark is the reader's opinion of
      // words the writer has since replaced.
      const home = broughtHome(fresh);
      placeAll(home, where).forEach((at, i) => {
        if (at.state === 'lost') w.lost += 1;
        else if (at.paragraphId !== fresh[i].paragraphId) w.followed += 1;
        else if (at.state === 'exact' && at.from === fresh[i].from && at.to === fresh[i].to) w.exact += 1;
        else w.moved += 1;
      });
      return w;
    },

    bringMarks(marks) {
      const fresh = (marks || []).filter((m) => m && !marking.has(m.id));
      let added = 0;
      for (const m of broughtHome(fresh)) if (marking.bring(m)) added += 1;
      return written(added);
    },

    placeLinks,
  };
}
