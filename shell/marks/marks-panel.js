// The Marks panel: every reading mark of the book in book order, one
// read-through at a time, so a proofreader's pass can be worked down the
// manuscript once. A row goes to its paragraph; "✕" removes the mark. Every
// mark listed is still to do: carrying one out removes it.
//
// Loading this module touches no page element, so the rules run under Node.

import { CONTEXT, PROOF, anchor, describe, kindOf } from '../../core/model/proof.js';
import { howLongAgo } from '../../core/model/when.js';
import { alike } from '../../core/model/alike.js';
import { button, el, wordButton } from '../kit/dom.js';

export const AROUND = 34;
const OPENING_MOST = 90;

const one = (s) => String(s ?? '').replace(/\s+/gu, ' ');

// What grew out of each paragraph no longer in the book, at any remove, by
// the recorded parents (the log's, else the paragraph's own): a join or a
// split takes a paragraph's id away and keeps its words under another.
function grownFrom(places, parentsOf) {
  const first = new Map();
  for (const [id, place] of places) {
    const seen = new Set([id]);
    const stack = [...(parentsOf(id, place.paragraph) || [])];
    while (stack.length) {
      const up = stack.pop();
      if (seen.has(up)) continue;
      seen.add(up);
      if (!first.has(up) || first.get(up).index > place.index) first.set(up, place);
      // Only what left the book is asked further: one that stands has its own place.
      if (!places.has(up)) stack.push(...(parentsOf(up, null) || []));
    }
  }
  return first;
}

/**
 * The marks in book order: [{mark, place}], place {index, chapter, paragraph}
 * or null when its paragraph is cut (those last); one paragraph's marks keep
 * the order they were made in. A mark whose paragraph was joined into
 * another or split stands at the first paragraph that grew out of it, with
 * `grown` set: the session could not carry it there, so its words changed.
 * `parentsOf(id, paragraph)` answers a paragraph's parents.
 */
export function inBookOrder(book, marks, parentsOf = (id, p) => p?.parents ?? []) {
  const places = new Map();
  let index = 0;
  for (const chapter of book.chapters) {
    for (const scene of chapter.scenes) {
      for (const paragraph of scene.paragraphs) places.set(paragraph.id, { index: index++, chapter, paragraph });
    }
  }
  let grown = null;
  const placeOf = (id) => {
    const own = places.get(id);
    if (own) return own;
    // Walked only when some mark has lost its paragraph.
    grown ??= grownFrom(places, parentsOf);
    const there = grown.get(id);
    return there ? { ...there, grown: true } : null;
  };
  return (marks ?? [])
    .map((mark, made) => ({ mark, made, place: placeOf(mark.paragraphId) }))
    .sort((a, b) => (a.place?.index ?? Infinity) - (b.place?.index ?? Infinity) || a.made - b.made)
    .map(({ mark, place }) => ({ mark, place }));
}

/**
 * What a row shows of the paragraph: {whole} for a whole or lost mark (the
 * paragraph's opening), else {lead, before, marked, after, trail}, cut at
 * spaces about `AROUND` characters either side.
 */
export function contextOf(mark, text) {
  const t = String(text ?? '');
  const at = anchor(mark, t);
  if (at.state === 'whole' || at.state === 'lost') {
    const flat = one(t).trim();
    return { whole: flat.length > OPENING_MOST ? `${flat.slice(0, OPENING_MOST - 1)}…` : flat };
  }
  let start = Math.max(0, at.from - AROUND);
  if (start > 0) {
    const space = t.indexOf(' ', start);
    if (space >= 0 && space < at.from) start = space + 1;
  }
  let end = Math.min(t.length, at.to + AROUND);
  if (end < t.length) {
    const space = t.lastIndexOf(' ', end);
    if (space > at.to) end = space;
  }
  return {
    lead: start > 0 ? '… ' : '',
    before: one(t.slice(start, at.from)),
    marked: t.slice(at.from, at.to),
    after: one(t.slice(at.to, end)),
    trail: end < t.length ? ' …' : '',
  };
}

/**
 * What a row says of a mark whose words changed: its words as the reader
 * quoted them, with the surroundings kept with the mark.
 */
export function changedSaying(mark) {
  const label = PROOF[kindOf(mark.kind)].label;
  const quote = String(mark.quote ?? '');
  // Surroundings kept whole reached no edge of the paragraph: they are cut
  // back to whole words and said to go on.
  let before = one(mark.before);
  let after = one(mark.after);
  const beforeCut = before.length >= CONTEXT;
  const afterCut = after.length >= CONTEXT;
  if (beforeCut) before = before.slice(before.indexOf(' ') + 1);
  if (afterCut && after.lastIndexOf(' ') > 0) after = after.slice(0, after.lastIndexOf(' '));
  return {
    what: quote ? `${label}: “${quote}” — words changed` : `${label} — words changed`,
    cut: { lead: beforeCut ? '… ' : '', before, marked: quote, after, trail: afterCut ? ' …' : '', changed: true },
  };
}

/**
 * The panel in `host`, given the session and {onGo, onChanged}. Answers
 * {draw}, given the placed marks when the caller has them already.
 */
export function createMarksPanel(host, session, { onGo, onChanged } = {}) {
  let chosen = null; // a pass id, or null for all
  host.classList.add('marks-panel');

  // The log knows the parents of paragraphs that left the book too.
  const parentsOf = (id, p) => {
    const log = session.log;
    if (log?.knows?.(id)) return log.parentsOf(id) ?? [];
    return p?.parents ?? [];
  };

  const marksNow = () =>
    typeof session.placedMarks === 'function' ? session.placedMarks() : (session.readingMarks?.() ?? []);

  // What each row says of its words, by mark id. Finding a mark's words is the
  // costly part of a row, and a change of the book leaves nearly every
  // paragraph's words as they were.
  let said = new Map();
  let saying = new Map();
  function sayingOf(mark, text) {
    const key = String(mark.id);
    const was = said.get(key);
    const now = was && was.text === text && alike(was.mark, mark) ? was : null;
    const lost = !now && anchor(mark, text).state === 'lost';
    const out = now ?? { mark, text, ...(lost ? changedSaying(mark) : { what: describe(mark, text), cut: contextOf(mark, text) }) };
    saying.set(key, out);
    return out;
  }

  function contextNode(mark, cut) {
    const node = el('span', 'marks-context');
    if (cut.whole !== undefined) {
      node.textContent = cut.whole;
      return node;
    }
    const kind = kindOf(mark.kind);
    // Words changed are no longer marked anywhere: plain, as quoted.
    const marked = el('span', cut.changed ? 'marks-words' : `marks-words is-${kind}`);
    marked.textContent = PROOF[kind].point ? '‸' : cut.marked;
    node.append(`${cut.lead}${cut.before}`, marked, `${cut.after}${cut.trail}`);
    return node;
  }

  function row(mark, place) {
    const item = el('li', 'marks-row');
    item.setAttribute('data-mark', String(mark.id));
    const go = button('marks-go', '', '');
    go.disabled = !place || typeof onGo !== 'function';
    const by = mark.by ? `${mark.by} · ` : '';
    const where = place ? place.chapter.title || 'Untitled chapter' : 'Paragraph cut';
    go.append(el('span', 'marks-where', `${by}${where}`));
    const kind = kindOf(mark.kind);
    // Words the session could not carry are never looked for in the words
    // now: they are shown as the reader quoted them.
    const changed = place && (place.grown || mark.changed === true);
    const words = !place ? null : changed ? changedSaying(mark) : sayingOf(mark, place.paragraph.text);
    go.append(el('span', 'marks-what', words ? words.what : PROOF[kind].label));
    if (words) go.append(contextNode(mark, words.cut));
    if (mark.note) go.append(el('span', 'marks-note', mark.note));
    go.addEventListener('click', () => onGo?.(place?.paragraph.id ?? mark.paragraphId));
    const remove = button('marks-remove', 'Remove mark', 'Remove mark');
    remove.textContent = '✕';
    remove.addEventListener('click', () => {
      session.clearMark(mark.id);
      onChanged?.();
      draw();
    });
    item.append(go, el('span', 'marks-when', howLongAgo(mark.at)), remove);
    return item;
  }

  function draw(placed = null) {
    host.replaceChildren();
    // Placing walks the book: the window places once per change and hands
    // the marks to every drawer.
    const marks = Array.isArray(placed) ? placed : marksNow();
    if (marks.length === 0) {
      host.append(el('p', 'marks-empty', 'No marks yet. Read the book (Ctrl+R), switch to Proof, select words.'));
      return;
    }
    const passes = session.markPasses?.() ?? [];
    if (passes.length >= 2) {
      const bar = el('div', 'marks-passes');
      const choice = (id, label) => {
        const b = wordButton('marks-pass', label);
        b.setAttribute('aria-pressed', chosen === id ? 'true' : 'false');
        b.addEventListener('click', () => {
          chosen = id;
          draw();
        });
        return b;
      };
      bar.append(choice(null, 'All'));
      for (const p of passes) bar.append(choice(p.id, p.by || p.id || 'Mine'));
      host.append(bar);
    }
    const kept = chosen === null ? marks : marks.filter((m) => (m.pass || '') === chosen);
    host.append(el('p', 'marks-head', kept.length === 1 ? '1 mark' : `${kept.length} marks`));
    const list = el('ul', 'marks-list');
    saying = new Map();
    for (const { mark, place } of inBookOrder(session.book, kept, parentsOf)) list.append(row(mark, place));
    said = saying;
    host.append(list);
  }

  draw();
  return { draw };
}
