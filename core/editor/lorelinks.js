// Underlines under the words the book links to world entries and under every
// other place a world name stands. The plug-in draws what the Lore panel hands
// it and decides nothing about the world; an underline is a decoration beside
// the words, never part of them. It also turns highlighted words into the
// anchored range that Add to lore writes down.

import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { anchor, contextOf } from '../model/proof.js';
import { itemsCarried } from './places-carried.js';
import { wholeSunk } from '../model/book.js';
import { spansIn } from '../lore/mentions.js';
import { caughtUp, heldWhole, leadAt, leadPart, movedSet, movedWith, readWhole, redrawBlocks, sameDrawing, settling } from './drawing.js';

export const loreLinksKey = new PluginKey('quirel-lore-links');

const NO_DISMISSALS = new Map();

function offState() {
  return {
    on: false,
    links: [],
    names: [],
    dismissed: NO_DISMISSALS,
    drawing: null,
    byParagraph: new Map(),
    cache: new WeakMap(),
    whole: heldWhole(DecorationSet.empty),
  };
}

function grouped(links) {
  const by = new Map();
  for (const link of links) {
    const id = link?.paragraphId;
    if (typeof id !== 'string' || id === '') continue;
    if (!by.has(id)) by.set(id, []);
    by.get(id).push(link);
  }
  return by;
}

// The entry under the pointer in the Lore panel is picked out by a style
// rule over its `data-entry` (the shell's lore wiring), never drawn here: a
// set drawn anew for one entry, and the layout it forced, held the page as
// long as the chapter took to lay out.
function decoration(from, to, entryId, linkId) {
  const attrs = { class: 'lore-linked', 'data-entry': entryId };
  if (linkId) attrs['data-link'] = linkId;
  const key = `${linkId || `n-${entryId}`}:${from}:${to}`;
  return Decoration.inline(from, to, attrs, { key });
}

// The decorations of one paragraph node whose content starts at `start`;
// `lead` code units at its start are a sunk drop-cap letter.
function drawParagraph(node, start, st, lead = 0) {
  const pid = node.attrs.pid;
  if (!pid) return [];
  const text = node.textContent;
  const out = [];
  const taken = [];
  for (const link of st.byParagraph.get(pid) ?? []) {
    const at = anchor(link, text);
    if (at.state === 'whole' || at.state === 'lost' || at.to <= at.from) continue;
    const [from, to] = wholeSunk(at.from, at.to, lead);
    out.push(decoration(start + from, start + to, String(link.entryId ?? ''), String(link.id ?? '')));
    leadPart(out, start + from, start + to, start, lead, 'lore-linked-lead');
    taken.push([at.from, at.to]);
  }
  if (st.names.length > 0) {
    let spans = st.cache.get(node);
    if (!spans) {
      spans = spansIn(text, st.names);
      st.cache.set(node, spans);
    }
    const dismissed = st.dismissed.get(pid);
    for (const s of spans) {
      if (dismissed?.has(s.entryId)) continue;
      if (taken.some(([a, b]) => s.from < b && a < s.to)) continue;
      const [from, to] = wholeSunk(s.from, s.to, lead);
      out.push(decoration(start + from, start + to, s.entryId, ''));
      leadPart(out, start + from, start + to, start, lead, 'lore-linked-lead');
    }
  }
  return out;
}

function drawAll(doc, st) {
  const decos = [];
  doc.forEach((node, offset) => {
    if (node.type.name === 'paragraph') decos.push(...drawParagraph(node, offset + 1, st, leadAt(doc, offset)));
  });
  return DecorationSet.create(doc, decos);
}

const drawnAs = (d) => `${d.from}:${d.to}:${d.type.attrs.class}:${d.type.attrs['data-entry']}:${d.type.attrs['data-link'] ?? ''}`;

// Whether the mapped underlines already draw what the paragraph now holds.
const drawnAlike = (mapped, fresh) => sameDrawing(mapped, fresh, drawnAs);

// The paragraphs a settling change names, scanned again for names.
function redrawSettled(range, doc, st) {
  const draw = (node, pos) => (node.type.name === 'paragraph' ? drawParagraph(node, pos + 1, st, leadAt(doc, pos)) : []);
  return redrawBlocks(readWhole(st.whole), doc, range, draw, drawnAs);
}

// One slice's paragraphs drawn anew, in place of what they showed before.
function putInPlace(tr, prev, { redrawn, last }) {
  let set = readWhole(prev.whole);
  if (redrawn.length > 0) {
    set = set.remove(redrawn.flatMap((r) => r.mapped)).add(tr.doc, redrawn.flatMap((r) => r.fresh));
  }
  return { ...prev, whole: heldWhole(set), drawing: last ? null : prev.drawing };
}

// The links held carried through a change of the words, as the underlines are.
function carryLinks(st, tr) {
  const links = itemsCarried(st.links, st.byParagraph, tr);
  return links === st.links ? st : { ...st, links, byParagraph: grouped(links) };
}

const asDismissed = (d) => (d instanceof Map ? d : NO_DISMISSALS);

export function loreLinksPlugin() {
  return new Plugin({
    key: loreLinksKey,
    state: {
      init: () => offState(),
      apply(tr, prev) {
        const meta = tr.getMeta(loreLinksKey);
        if (meta?.drawn) return meta.drawn === prev.drawing ? putInPlace(tr, prev, meta) : prev;
        if (meta) {
          if (!meta.on) return offState();
          const names = Array.isArray(meta.names) ? meta.names : [];
          const links = Array.isArray(meta.links) ? meta.links : [];
          const st = {
            on: true,
            links,
            names,
            dismissed: asDismissed(meta.dismissed),
            byParagraph: meta.links === prev.links ? prev.byParagraph : grouped(links),
            cache: names === prev.names ? prev.cache : new WeakMap(),
            drawing: meta.stepwise ?? null,
          };
          // Drawn stepwise, the old underlines stay (moved with the words)
          // until each paragraph's new ones replace them.
          st.whole = heldWhole(st.drawing ? movedSet(readWhole(prev.whole), tr.mapping, tr.doc) : drawAll(tr.doc, st));
          return st;
        }
        if (!prev.on) return prev;
        const settle = settling(tr);
        if (settle) {
          const st = tr.docChanged ? carryLinks(prev, tr) : prev;
          return { ...st, whole: heldWhole(redrawSettled(settle, tr.doc, st)) };
        }
        // A key moves the underlines with the words; the paragraph is scanned
        // for names when the change settles.
        if (!tr.docChanged) return prev;
        return { ...carryLinks(prev, tr), whole: movedWith(prev.whole, tr) };
      },
    },
    // Drawn by the near-view plug-in over the part of the chapter in view.
    allDecorations: (state) => loreLinksSet(state),
  });
}

/** Every world-name underline of the chapter. */
export function loreLinksSet(state) {
  const st = loreLinksKey.getState(state);
  return st ? readWhole(st.whole) : DecorationSet.empty;
}

/** Draws these links and names. */
export function showLoreLinks(view, links, { names, dismissed } = {}) {
  const prev = loreLinksKey.getState(view.state);
  if (!prev) return;
  view.dispatch(
    caughtUp(view).tr.setMeta(loreLinksKey, {
      on: true,
      links: Array.isArray(links) ? [...links] : [],
      names: Array.isArray(names) ? names : [],
      dismissed,
    }),
  );
}

/**
 * Draws these links and names as showLoreLinks does, but a new list of names
 * (every paragraph scanned afresh) a few paragraphs at a time: each slice of
 * about `sliceMs` in a task `nextTask(fn)` starts, its paragraphs put in place
 * in one transaction. A paragraph edited meanwhile is drawn as it now stands.
 * Answers true once every paragraph is drawn, false when another drawing,
 * hiding the underlines or closing the view came first.
 */
export function showLoreLinksStepwise(view, links, { names, dismissed } = {}, nextTask, sliceMs = 8) {
  const prev = loreLinksKey.getState(view.state);
  if (!prev) return Promise.resolve(false);
  const list = Array.isArray(names) ? names : [];
  // The same names redraw from the cache: quick enough to do at once.
  if (list === prev.names && !prev.drawing) {
    showLoreLinks(view, links, { names, dismissed });
    return Promise.resolve(true);
  }
  const token = {};
  view.dispatch(
    caughtUp(view).tr.setMeta(loreLinksKey, {
      on: true,
      links: Array.isArray(links) ? [...links] : [],
      names: list,
      dismissed,
      stepwise: token,
    }),
  );
  return new Promise((done, fail) => {
    const drawnAlready = new WeakSet();
    let doc = null;
    let index = 0;
    let pos = 0;
    const slice = () => {
      try {
        const st = loreLinksKey.getState(caughtUp(view));
        if (view.isDestroyed || st?.drawing !== token) return done(false);
        // After an edit the paragraphs may have moved: walk again from the
        // top, passing over the ones already drawn.
        if (view.state.doc !== doc) {
          doc = view.state.doc;
          index = 0;
          pos = 0;
        }
        const end = performance.now() + sliceMs;
        const redrawn = [];
        while (index < doc.childCount) {
          const node = doc.child(index);
          const at = pos;
          index += 1;
          pos += node.nodeSize;
          if (node.type.name !== 'paragraph' || drawnAlready.has(node)) continue;
          drawnAlready.add(node);
          const mapped = readWhole(st.whole).find(at + 1, at + node.nodeSize - 1);
          const fresh = drawParagraph(node, at + 1, st, leadAt(doc, at));
          if (!drawnAlike(mapped, fresh)) redrawn.push({ mapped, fresh });
          if (performance.now() >= end) break;
        }
        const last = index >= doc.childCount;
        if (redrawn.length > 0 || last) view.dispatch(view.state.tr.setMeta(loreLinksKey, { drawn: token, redrawn, last }));
        if (last) return done(true);
        nextTask(slice);
      } catch (e) {
        fail(e);
      }
    };
    nextTask(slice);
  });
}

export function hideLoreLinks(view) {
  const prev = loreLinksKey.getState(view.state);
  if (!prev || !prev.on) return;
  view.dispatch(caughtUp(view).tr.setMeta(loreLinksKey, { on: false }));
}

export function loreLinksShowing(state) {
  return !!loreLinksKey.getState(state)?.on;
}

const WHITE = /\s/u;

/** The highlighted words as {paragraphId, from, to, quote, before, after}, or null. */
export function wordsIn(state) {
  const { $from, $to, empty } = state.selection;
  if (empty || $from.depth !== 1 || $to.depth !== 1) return null;
  if ($from.parent !== $to.parent || $from.before(1) !== $to.before(1)) return null;
  const para = $from.parent;
  if (para.type.name !== 'paragraph' || !para.attrs.pid) return null;
  const text = para.textContent;
  let from = $from.parentOffset;
  let to = $to.parentOffset;
  while (from < to && WHITE.test(text[from])) from++;
  while (to > from && WHITE.test(text[to - 1])) to--;
  if (from >= to) return null;
  return { paragraphId: para.attrs.pid, from, to, quote: text.slice(from, to), ...contextOf(text, from, to) };
}
