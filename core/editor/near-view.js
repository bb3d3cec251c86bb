// Spelling underlines, reading marks and world names are drawn only over the
// stretch of the chapter in and around the view. Every element a decoration
// adds anywhere in the chapter is paid for on every key: the web view's own
// editing and ProseMirror's update both grow with them, and a long chapter
// full of underlines took nearly twice as long per key as a plain one. The
// plug-ins that keep these decorations keep them whole (`allDecorations`), so
// what they answer about a place never depends on where the writer scrolled;
// this one draws the part that can be seen. The stretch is measured on the page
// when it scrolls, resizes or the caret nears its edge, and carried with the
// words in between. A key only moves what is drawn; the settling change sent
// in the task after the key's frame looks it up again where the keys were.

import { Plugin, PluginKey } from 'prosemirror-state';
import { DecorationSet } from 'prosemirror-view';
import { SETTLE, caughtUp, dueAfter, settling } from './drawing.js';

export const nearViewKey = new PluginKey('quirel-near-view');

/** The least number of characters drawn beyond the view on either side. */
export const REACH = 3000;

const clamp = (pos, size) => Math.max(0, Math.min(size, pos));

/** The stretch drawn before the view is measured: around the caret. */
export function stretchAround(head, size) {
  return { from: clamp(head - 2 * REACH, size), to: clamp(head + 2 * REACH, size) };
}

/**
 * The stretch to draw for the positions in view {from, to} in a document of
 * `size`, or null when `held` already draws them with room to scroll. The
 * room on each side is as much as is in view, and at least REACH; it is
 * drawn anew once half of it is scrolled through, or when it is far wider
 * than that (after the window shrank).
 */
export function stretchFor(visible, held, size) {
  const reach = Math.max(visible.to - visible.from, REACH);
  if (
    held &&
    held.from <= clamp(visible.from - reach / 2, size) &&
    held.to >= clamp(visible.to + reach / 2, size) &&
    held.to - held.from <= 6 * reach
  ) {
    return null;
  }
  return { from: clamp(visible.from - reach, size), to: clamp(visible.to + reach, size) };
}

// The decoration sets of every plug-in that keeps its decorations whole.
function wholeSets(state) {
  const sets = [];
  for (const plugin of state.plugins) {
    const all = plugin.spec.allDecorations;
    if (!all) continue;
    const set = all.call(plugin, state);
    if (set && set !== DecorationSet.empty) sets.push(set);
  }
  return sets;
}

// Whether a plug-in that keeps a whole set said something to it.
const toldSources = (tr, state) => state.plugins.some((p) => p.spec.allDecorations && tr.getMeta(p) !== undefined);

/** The settling change for what keys left to settle in `state`, or null. */
export function settleTr(state) {
  const due = nearViewKey.getState(state)?.due;
  return due ? state.tr.setMeta(SETTLE, due).setMeta('addToHistory', false) : null;
}

// The decorations of the whole sets that touch [from, to].
function touching(sets, from, to) {
  const found = [];
  for (const set of sets) for (const d of set.find(from, to)) found.push(d);
  return found;
}

/** The decorations of the whole sets that touch the stretch {from, to}. */
export function drawnNearView(doc, { from, to }, sets) {
  const found = touching(sets, from, to);
  return found.length ? DecorationSet.create(doc, found) : DecorationSet.empty;
}

// The positions on screen: those under the top and the foot of the part of
// the writing inside the window, or null while it is not laid out.
function onScreen(view) {
  if (!view.dom.isConnected) return null;
  const box = view.dom.getBoundingClientRect();
  const height = view.dom.ownerDocument.defaultView?.innerHeight ?? 0;
  const top = Math.max(box.top, 0) + 2;
  const foot = Math.min(box.bottom, height) - 2;
  if (!(foot > top) || box.width <= 0) return null;
  const left = box.left + box.width / 2;
  const a = view.posAtCoords({ left, top });
  const b = view.posAtCoords({ left, top: foot });
  if (!a || !b) return null;
  return { from: Math.min(a.pos, b.pos), to: Math.max(a.pos, b.pos) };
}

export function nearViewPlugin() {
  return new Plugin({
    key: nearViewKey,
    // Last among the plug-ins, so the whole sets are those of the new state.
    state: {
      init(_, state) {
        const at = stretchAround(state.selection.head, state.doc.content.size);
        return { ...at, due: null, set: drawnNearView(state.doc, at, wholeSets(state)) };
      },
      apply(tr, held, _before, state) {
        const said = tr.getMeta(nearViewKey);
        const settle = settling(tr);
        const told = toldSources(tr, state);
        if (!said && !settle && !told && !tr.docChanged) return held;
        const size = tr.doc.content.size;
        const at = said ?? { from: clamp(tr.mapping.map(held.from, -1), size), to: clamp(tr.mapping.map(held.to, 1), size) };
        let due = tr.docChanged ? dueAfter(tr, held.due) : held.due;
        if (settle && due && settle.from <= due.from && settle.to >= due.to) due = null;
        // A key: every whole set only moves with the words until the change
        // settles, and what is drawn moves with them.
        if (!said && !settle && !told) return { ...at, due, set: held.set.map(tr.mapping, tr.doc) };
        const sets = wholeSets(state);
        if (settle && !said && !told && !tr.docChanged) {
          const from = Math.max(settle.from, at.from);
          const to = Math.min(settle.to, at.to);
          const set = from <= to ? held.set.remove(held.set.find(from, to)).add(tr.doc, touching(sets, from, to)) : held.set;
          return { ...at, due, set };
        }
        return { ...at, due, set: drawnNearView(tr.doc, at, sets) };
      },
    },
    props: {
      decorations: (state) => nearViewKey.getState(state).set,
    },
    view(view) {
      const doc = view.dom.ownerDocument;
      const win = doc.defaultView;
      let frame = 0;
      let settleFrame = 0;
      // The settling change goes in the task after the key's frame, so the
      // key is on the screen before paragraphs are scanned again.
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        if (view.isDestroyed) return;
        if (view.composing) {
          settleSoon();
          return;
        }
        const tr = settleTr(caughtUp(view));
        if (tr) view.dispatch(tr);
      };
      const settleSoon = () => {
        if (!settleFrame && win) {
          settleFrame = win.requestAnimationFrame(() => {
            settleFrame = 0;
            channel.port2.postMessage(0);
          });
        }
      };
      const measure = () => {
        frame = 0;
        if (view.isDestroyed) return;
        const visible = onScreen(view);
        if (!visible) return;
        const state = caughtUp(view);
        const next = stretchFor(visible, nearViewKey.getState(state), state.doc.content.size);
        if (next) view.dispatch(state.tr.setMeta(nearViewKey, next));
      };
      // Measured in the frame the scroll is drawn in, before it is painted.
      const soon = () => {
        if (!frame && win) frame = win.requestAnimationFrame(measure);
      };
      doc.addEventListener('scroll', soon, { capture: true, passive: true });
      win?.addEventListener('resize', soon);
      soon();
      return {
        update(v, prev) {
          const held = nearViewKey.getState(v.state);
          if (held.due) settleSoon();
          if (v.state.doc === prev.doc && v.state.selection.eq(prev.selection)) return;
          const head = v.state.selection.head;
          const size = v.state.doc.content.size;
          // Only a caret near the stretch's edge, or a stretch an edit
          // squeezed, needs the page measured again.
          const near = (held.from > 0 && head - held.from < REACH / 2) || (held.to < size && held.to - head < REACH / 2);
          if (near || held.to - held.from < Math.min(size, 2 * REACH)) soon();
        },
        destroy() {
          if (frame) win?.cancelAnimationFrame(frame);
          if (settleFrame) win?.cancelAnimationFrame(settleFrame);
          channel.port1.close();
          doc.removeEventListener('scroll', soon, { capture: true });
          win?.removeEventListener('resize', soon);
        },
      };
    },
  });
}
