// The session's carrying of reading marks and world links through each thing
// the writer does to the words. Every operation of the session is one act:
// while it runs, each paragraph it is about to change or take away is noted
// with its words as they were, and each it makes; when it ends, the
// paragraphs it touched are grouped by their recorded parents (a split's two
// halves, a join's two and what they made, an undo of either) and the places
// on them carried through the change of each group at once.
//
// A mark's new place is owed to the file until the words it is measured on
// are written (the mark store's business); a link's is held here, laid over
// the link the Lore panel hands in, and owed the same way: the saver writes
// it (`linkPlaces`) once those words are in the file, never before.

import { locate } from './book.js';
import { anchor, contextOf } from './proof.js';
import { clearOf, followChange, notItsWords, putBack, samePlace } from './following.js';
import { takeOwedFrom, oweAgainIn } from './marking.js';

/**
 * Over the session's live book and mark store: `act(fn)` runs an operation
 * as one act; `was(p, at)` before a paragraph's words change or it leaves
 * (`at` as `locate` answers, when known); `made(id)` when one comes to stand;
 * `near(id, offset, reach)` where the writer changed a paragraph's words,
 * and the stretch of them the change reached, when the page knows.
 * `onMoved` hears that places moved.
 */
export function createFollower({ book, marking, onMoved = () => {} }) {
  let depth = 0;
  let acting = null;
  // The links as the Lore panel last handed them in, and the places carried
  // since, by link id.
  let links = [];
  // The same links by paragraph: each act looks up only its own paragraphs',
  // where a key would otherwise pass over every link in the book.
  let linksOn = new Map();
  let linkById = new Map();
  const moved = new Map();
  // The links whose carried place the file has not had, by id, and who
  // writes a link's row (the Lore panel, over the world commands).
  const owedLinks = new Set();
  let writeLink = null;

  function was(p, at = null) {
    if (!acting || acting.was.has(p.id) || acting.made.has(p.id)) return;
    const where = at ? [book.chapters.indexOf(at.chapter), at.chapter.scenes.indexOf(at.scene), at.index] : null;
    acting.was.set(p.id, { id: p.id, text: p.text ?? '', parents: [...(p.parents ?? [])], where, n: acting.was.size });
  }

  function made(id) {
    if (acting && !acting.was.has(id)) acting.made.add(id);
  }

  function near(id, offset, reach = null) {
    if (!acting) return;
    // A reach measured on words this act already changed says nothing of
    // the words it began with.
    const first = !acting.was.has(id) && !acting.made.has(id);
    acting.near.set(id, offset);
    if (first && reach && Number.isFinite(reach.lo) && Number.isFinite(reach.hi)) acting.reach.set(id, reach);
    else acting.reach.delete(id);
  }

  // Where a paragraph stands now, as an order: chapter, scene, index.
  function whereNow(id) {
    const at = locate(book, id);
    return at ? [book.chapters.indexOf(at.chapter), at.chapter.scenes.indexOf(at.scene), at.index] : null;
  }
  const before = (a, b) => {
    for (let i = 0; i < 3; i++) if (a.where[i] !== b.where[i]) return a.where[i] - b.where[i];
    return a.n - b.n;
  };

  // The paragraphs an act changed, in groups that grew one out of another.
  function groups(act) {
    // A key: one paragraph changed in place, its own group.
    if (act.was.size === 1 && !act.made.size) {
      const [[id, w]] = act.was;
      const p = locate(book, id)?.paragraph;
      if (p && p.text === w.text) return [];
      return [{ olds: [w], news: p ? [{ id, text: p.text ?? '' }] : [] }];
    }
    const now = new Map();
    for (const id of [...act.was.keys(), ...act.made]) {
      const at = locate(book, id);
      if (at) now.set(id, at.paragraph);
    }
    const touched = new Set(act.made);
    for (const [id, w] of act.was) if (!now.has(id) || now.get(id).text !== w.text) touched.add(id);
    touched.forEach((id) => !act.was.has(id) && !now.has(id) && touched.delete(id));
    const up = new Map([...touched].map((id) => [id, id]));
    const root = (id) => {
      while (up.get(id) !== id) id = up.get(id);
      return id;
    };
    for (const id of touched) {
      const parents = now.get(id)?.parents ?? act.was.get(id)?.parents ?? [];
      for (const parent of parents) if (up.has(parent)) up.set(root(parent), root(id));
    }
    const by = new Map();
    for (const id of touched) {
      const r = root(id);
      if (!by.has(r)) by.set(r, []);
      by.get(r).push(id);
    }
    return [...by.values()].map((ids) => {
      const olds = ids.filter((id) => act.was.has(id)).map((id) => act.was.get(id));
      const news = ids.filter((id) => now.has(id)).map((id) => ({ id, text: now.get(id).text ?? '' }));
      if (olds.length > 1) {
        for (const o of olds) if (!o.where) o.where = whereNow(o.id) ?? [Infinity, Infinity, Infinity];
        olds.sort(before);
      }
      if (news.length > 1) {
        const order = new Map(news.map((p) => [p.id, { where: whereNow(p.id), n: 0 }]));
        news.sort((a, b) => before(order.get(a.id), order.get(b.id)));
      }
      return { olds, news };
    });
  }

  // The sides a mark or link had while its words last stood, by item, kept
  // once a change reached into them: the words put back beside those sides,
  // within the place they were mapped to, are its own words again (an undo).
  const stoodBeside = { marks: new Map(), links: new Map() };

  // A place carried through one group's change. One whose words the change
  // reached into, or had changed before, is mapped all the same and says so
  // (`changed`): it keeps to where its words were, never to like words.
  function carried(items, { olds, news }, nearAt, sides, reach = null) {
    const textOf = new Map(olds.map((o) => [o.id, o.text]));
    const places = [];
    const out = new Map();
    // The sides of each item whose words stand, as they stood.
    const stood = new Map();
    for (const item of items) {
      if (item.from == null || item.to == null) {
        // A whole paragraph's mark goes with it, or, with it gone, to the
        // first paragraph that grew out of what it was in.
        if (!news.some((p) => p.id === item.paragraphId) && news.length) out.set(item, { paragraphId: news[0].id });
        continue;
      }
      const text = textOf.get(item.paragraphId);
      const at = anchor(item, text);
      if (at.state === 'whole' || (at.state === 'lost' && !at.kept)) continue;
      const changed = at.state === 'lost';
      // A place the change came nowhere near, in a paragraph changed in
      // place, is measured anew where it stands. Only such a change has a
      // reach: a paragraph cut whole has no words left to measure it on.
      const clear = changed || !reach ? null : clearOf(text, news[0].text, at.from, at.to, reach);
      if (clear) {
        out.set(item, { paragraphId: item.paragraphId, ...clear, ...contextOf(news[0].text, clear.from, clear.to) });
        continue;
      }
      if (!changed) stood.set(item, contextOf(text, at.from, at.to));
      places.push({ key: item, paragraphId: item.paragraphId, from: at.from, to: at.to, changed });
    }
    const newText = new Map(news.map((p) => [p.id, p.text]));
    for (const [item, place] of followChange(olds, news, places, nearAt)) {
      if (!place) continue;
      const { changed, cut, unsure, ...to } = place;
      if (!changed) {
        out.set(item, to);
        continue;
      }
      const text = newText.get(to.paragraphId);
      if (unsure) {
        // Like words made it unsure which are its own: none found later
        // are taken for them, and it never reads as words it stands on.
        sides.delete(item.id);
        out.set(item, notItsWords(item, to, text));
        continue;
      }
      if (stood.has(item)) sides.set(item.id, stood.get(item));
      // Cut short, its place no longer reaches where its words would end.
      if (cut && sides.has(item.id)) sides.set(item.id, { ...sides.get(item.id), cut });
      const back = putBack(item, to, text, sides.get(item.id));
      if (back) sides.delete(item.id);
      out.set(item, back ?? to);
    }
    return out;
  }

  function linkNow(l) {
    const m = moved.get(l.id);
    return m ? { ...l, ...m } : l;
  }

  // By the paragraph each link was last carried to.
  function file(l) {
    const on = linkNow(l).paragraphId;
    if (!linksOn.has(on)) linksOn.set(on, []);
    linksOn.get(on).push(l);
  }
  function unfile(l) {
    const list = linksOn.get(linkNow(l).paragraphId);
    const i = list ? list.indexOf(l) : -1;
    if (i >= 0) list.splice(i, 1);
  }
  const heldOn = (ids) => [...ids].flatMap((id) => (linksOn.get(id) ?? []).map(linkNow));

  // The places of one group carried through its change; whether any moved.
  function carryGroup({ group, nearAt, reach }) {
    const ids = new Set(group.olds.map((o) => o.id));
    const marks = [...ids].flatMap((id) => marking.on(id));
    const held = heldOn(ids);
    // Most acts change words no mark or link stands on.
    if (!marks.length && !held.length) return false;
    let any = false;
    for (const [m, place] of carried(marks, group, nearAt, stoodBeside.marks, reach)) {
      if (samePlace(m, { ...m, ...place })) continue;
      if (marking.move(m.id, place)) any = true;
    }
    for (const [l, place] of carried(held, group, nearAt, stoodBeside.links, reach)) {
      if (samePlace(l, { ...l, ...place })) continue;
      const across = place.paragraphId != null && place.paragraphId !== l.paragraphId;
      if (across) unfile(linkById.get(l.id));
      moved.set(l.id, { ...moved.get(l.id), ...place });
      if (across) file(linkById.get(l.id));
      owedLinks.add(l.id);
      any = true;
    }
    return any;
  }

  // A key's carrying waits, with the words it changed and left, until the
  // marks or links are next asked for or changed, or another act carries
  // places: keys come several a second, and the marks are asked for in the
  // pauses between them (the next save), not on each. Only while the store
  // says so before each thing it is asked, and for no more than WAITING keys.
  const waiting = [];
  const WAITING = 64;
  const canWait = typeof marking.catchUpWith === 'function';
  function catchUp() {
    if (!waiting.length) return;
    let any = false;
    for (const key of waiting.splice(0)) if (carryGroup(key)) any = true;
    if (any) onMoved();
  }
  if (canWait) marking.catchUpWith(catchUp);

  function close(act) {
    const list = groups(act).filter((group) => group.olds.length);
    const along = list.map((group) => {
      // Where the writer was, when the page said: for one paragraph changed
      // in place, that is where its change stands.
      const single = group.olds.length === 1 && group.news.length === 1 && group.olds[0].id === group.news[0].id;
      const nearAt = single ? (act.near.get(group.olds[0].id) ?? null) : null;
      const reach = single ? (act.reach.get(group.olds[0].id) ?? null) : null;
      return { group, nearAt, reach, single };
    });
    if (canWait && along.length === 1 && along[0].single) {
      waiting.push(along[0]);
      if (waiting.length > WAITING && carryGroup(waiting.shift())) onMoved();
      return;
    }
    catchUp();
    let any = false;
    for (const group of along) if (carryGroup(group)) any = true;
    if (any) onMoved();
  }

  /**
   * The places of marks and links as they stand, and a function that puts
   * them back there: an act the file refused carried nothing, and what it
   * left waiting is not carried.
   */
  function keep() {
    catchUp();
    const marks = typeof marking.keepPlaces === 'function' ? marking.keepPlaces() : () => {};
    const was = {
      moved: new Map(moved),
      owedLinks: new Set(owedLinks),
      sides: [new Map(stoodBeside.marks), new Map(stoodBeside.links)],
    };
    return () => {
      waiting.length = 0;
      marks();
      const refill = (into, from) => {
        into.clear();
        for (const [k, v] of from) into.set(k, v);
      };
      refill(moved, was.moved);
      owedLinks.clear();
      for (const id of was.owedLinks) owedLinks.add(id);
      refill(stoodBeside.marks, was.sides[0]);
      refill(stoodBeside.links, was.sides[1]);
      linksOn = new Map();
      for (const l of links) file(l);
    };
  }

  return {
    was,
    made,
    near,
    keep,
    /** Carries what keys left waiting now. */
    catchUp,
    /** Runs `fn` as one act, or as part of the act already running. */
    act(fn) {
      depth += 1;
      if (!acting) acting = { was: new Map(), made: new Set(), near: new Map(), reach: new Map() };
      try {
        return fn();
      } finally {
        depth -= 1;
        if (depth === 0) {
          const act = acting;
          acting = null;
          close(act);
        }
      }
    },
    /** The links as handed in, each where its words were carried to. */
    links(list) {
      catchUp();
      links = Array.isArray(list) ? list.slice() : [];
      linksOn = new Map();
      linkById = new Map(links.map((l) => [l.id, l]));
      for (const l of links) file(l);
      return links.map(linkNow);
    },
    /**
     * The carried places of links, owed to the world file as a mark's are to
     * the book: taken for one save (`takeOwed`), written as they stand once
     * that save has written the words (`writeOwed`), owed again when it
     * fails. `writeWith(fn)` names who writes a link's row.
     */
    linkPlaces: {
      writeWith(fn) {
        writeLink = typeof fn === 'function' ? fn : null;
      },
      owes: () => {
        catchUp();
        return writeLink !== null && owedLinks.size > 0;
      },
      takeOwed: () => {
        catchUp();
        return takeOwedFrom(owedLinks);
      },
      oweAgain: (ids) => oweAgainIn(owedLinks, ids),
      async writeOwed(ids) {
        catchUp();
        if (!writeLink) return;
        for (const id of ids) {
          // A link the panel let go of meanwhile is not written back.
          const l = links.find((x) => x.id === id);
          if (l) await writeLink(linkNow(l));
        }
      },
    },
  };
}
