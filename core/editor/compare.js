// The split view: one paragraph beside one of its earlier versions. The live
// half stays writable while the old one stands beside it; the old column is a
// decoration, never part of the text, the clipboard or the manuscript.

import { Plugin, PluginKey, TextSelection } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { whatChanged, addedRanges } from '../model/diff.js';
import { findParagraph } from './doc.js';
import { caughtUp } from './drawing.js';

/** How long the column takes to leave; the style sheet's closing animation lasts as long. */
export const CLOSE_MS = 170;

export const compareKey = new PluginKey('compare');

/** The open comparison, or null. */
export function comparing(state) {
  return compareKey.getState(state) ?? null;
}

/** Opens the split view on {paragraphId, seq, text, when}; the same version keeps its drawn column. */
export function showVersion(view, version, { diff = false } = {}) {
  const open = comparing(view.state);
  const column = open && open.seq === version.seq ? open.column : { el: null, painted: null };
  const next = {
    paragraphId: version.paragraphId,
    seq: version.seq,
    text: String(version.text ?? ''),
    when: version.when ?? null,
    diff: !!diff,
    closing: false,
    column,
  };
  view.dispatch(caughtUp(view).tr.setMeta(compareKey, next));
}

function caretToEnd(view, paragraphId) {
  const found = findParagraph(view.state.doc, paragraphId);
  if (found) {
    const end = found.pos + found.node.nodeSize - 1;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)).scrollIntoView());
  }
  view.focus();
}

/** Lets the column play out and then closes it; `restoreCaret` puts the caret back in the paragraph. */
export function hideVersion(view, { restoreCaret = false } = {}) {
  const open = comparing(view.state);
  if (!open || open.closing) return;
  view.dispatch(caughtUp(view).tr.setMeta(compareKey, { ...open, closing: true }));
  if (restoreCaret) caretToEnd(view, open.paragraphId);
  setTimeout(() => {
    if (view.isDestroyed) return;
    const now = comparing(view.state);
    if (!now || !now.closing || now.seq !== open.seq) return;
    view.dispatch(caughtUp(view).tr.setMeta(compareKey, null));
    // The paragraph's elements were rebuilt without the column.
    if (restoreCaret) caretToEnd(view, open.paragraphId);
  }, CLOSE_MS);
}

function button(cls, text, onPress) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = cls;
  b.textContent = text;
  // Acts on the press, so the caret never moves into the column.
  b.addEventListener('mousedown', (event) => {
    event.preventDefault();
    onPress();
  });
  return b;
}

function paintWords(holder, open, runs) {
  const words = holder.words;
  words.replaceChildren();
  if (!open.diff || !runs) {
    words.textContent = open.text;
  } else {
    for (const run of runs) {
      if (run.kind === 'added' || !run.was) continue;
      if (run.kind === 'same') {
        words.append(document.createTextNode(run.was));
      } else {
        const cut = document.createElement('span');
        cut.className = 'diff-cut';
        cut.textContent = run.was;
        words.append(cut);
      }
    }
  }
  holder.diffButton.setAttribute('aria-pressed', open.diff ? 'true' : 'false');
  holder.painted = open.diff;
}

function buildColumn(holder, handlers) {
  const el = document.createElement('div');
  el.className = 'was';
  el.contentEditable = 'false';
  const head = document.createElement('div');
  head.className = 'was-head';
  const when = document.createElement('span');
  when.className = 'was-when';
  head.append(when);
  const current = () => holder.open;
  holder.diffButton = button('was-diff', 'Show changes', () => handlers.onDiff && handlers.onDiff());
  head.append(holder.diffButton);
  head.append(
    button('was-use', 'Use this version', () => handlers.onUse && current() && handlers.onUse(current().text)),
  );
  const close = button('was-close', '×', () => handlers.onClose && handlers.onClose());
  close.title = 'Close comparison (Esc)';
  close.setAttribute('aria-label', 'Close comparison (Esc)');
  head.append(close);
  const words = document.createElement('div');
  words.className = 'was-text';
  el.append(head, words);
  holder.el = el;
  holder.when = when;
  holder.words = words;
}

export function comparePlugin({ onUse, onClose, onDiff } = {}) {
  const handlers = { onUse, onClose, onDiff };
  // One comparison per drawing, shared by both sides.
  let memo = { open: null, node: null, runs: null };
  const runsFor = (open, node) => {
    if (!open.diff) return null;
    if (memo.open !== open || memo.node !== node) memo = { open, node, runs: whatChanged(open.text, node.textContent) };
    return memo.runs;
  };
  const refresh = (open, node) => {
    const holder = open.column;
    if (!holder.el) buildColumn(holder, handlers);
    holder.open = open;
    holder.when.textContent = open.when || 'earlier';
    if (holder.painted !== open.diff || holder.paintedSeq !== open.seq) {
      paintWords(holder, open, runsFor(open, node));
      holder.paintedSeq = open.seq;
    }
    return holder.el;
  };

  return new Plugin({
    key: compareKey,
    state: {
      init: () => null,
      apply(tr, open, _old, state) {
        const meta = tr.getMeta(compareKey);
        if (meta !== undefined) return meta;
        if (!open || !tr.docChanged) return open;
        // The live half may be written in; the comparison ends only when the
        // paragraph itself leaves the page.
        return findParagraph(state.doc, open.paragraphId) ? open : null;
      },
    },
    view(view) {
      let watched = null;
      let observer = null;
      let pending = null;
      const holderEl = () => view.dom.parentElement;
      const measure = () => {
        pending = null;
        const open = comparing(view.state);
        const host = holderEl();
        if (!open || !open.column.el || !host) return;
        host.style.setProperty('--was-height', `${Math.ceil(open.column.el.getBoundingClientRect().height)}px`);
      };
      const stop = () => {
        if (observer) observer.disconnect();
        observer = null;
        watched = null;
        if (pending) clearTimeout(pending);
        pending = null;
        const host = holderEl();
        if (host) host.style.removeProperty('--was-height');
      };
      const update = () => {
        const open = comparing(view.state);
        if (!open) {
          if (watched) stop();
          return;
        }
        const found = findParagraph(view.state.doc, open.paragraphId);
        if (found && open.column.el) refresh(open, found.node);
        const el = open.column.el;
        if (el && el !== watched) {
          if (observer) observer.disconnect();
          watched = el;
          if (typeof ResizeObserver === 'function') {
            observer = new ResizeObserver(() => measure());
            observer.observe(el);
          }
          if (!pending) pending = setTimeout(measure, 0);
        }
      };
      update();
      return { update, destroy: stop };
    },
    props: {
      handleKeyDown(view, event) {
        const open = comparing(view.state);
        if (!open || open.closing || event.key !== 'Escape') return false;
        if (handlers.onClose) handlers.onClose();
        return true;
      },
      decorations(state) {
        const open = comparing(state);
        if (!open) return null;
        const found = findParagraph(state.doc, open.paragraphId);
        if (!found) return null;
        const { node, pos } = found;
        const end = pos + node.nodeSize;
        const decos = [Decoration.node(pos, end, { class: open.closing ? 'comparing closing' : 'comparing' })];
        for (const [a, b] of addedRanges(runsFor(open, node))) {
          decos.push(Decoration.inline(pos + 1 + a, pos + 1 + b, { class: 'diff-added' }));
        }
        decos.push(
          Decoration.widget(end - 1, () => refresh(open, node), {
            side: 1,
            key: `was-${open.seq}`,
            ignoreSelection: true,
            stopEvent: () => true,
          }),
        );
        return DecorationSet.create(state.doc, decos);
      },
    },
  });
}
