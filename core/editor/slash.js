// The backslash menu: prose never uses a backslash, so typing one in a
// paragraph opens a list of commands that narrows as the writer goes on
// typing, and running one takes the typed text away again.

import { Plugin, PluginKey, TextSelection } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { schema } from './schema.js';
import { scrollerOf } from './into-view.js';
import { isBlankLine } from './doc.js';

export const OPENER = '\\';
export const GIVE_UP_AFTER = 24;
/** The gap kept between the menu and the edges of the writing area, in pixels: clear of the page's scrollbar. */
export const EDGE = 16;

export const slashKey = new PluginKey('slash');

/**
 * The open menu {from, query, at}, or null; `blank` is there when the
 * backslash was typed on a blank line.
 */
export function slashOpen(state) {
  return slashKey.getState(state) ?? null;
}

/** A collapsed caret directly in a paragraph: where the menu may open. */
export function canOpenSlash(state) {
  const sel = state.selection;
  if (!sel.empty) return false;
  const $c = sel.$head;
  return $c.depth === 1 && $c.parent.type === schema.nodes.paragraph;
}

/** The commands on offer for this query, in the list's own order. */
export function matching(commands, query, context) {
  const q = String(query ?? '')
    .trim()
    .toLowerCase();
  return (commands || []).filter((c) => {
    if (typeof c.when === 'function' && !c.when(context)) return false;
    return q === '' || String(c.label).toLowerCase().includes(q);
  });
}

// One editor exists at a time; the rows of its menu act on it.
let menuView = null;

// A blank line has no id, so typing the backslash on it made it a paragraph:
// with the backslash gone it would stay behind as an empty one in the book.
// The line goes too, the caret to the end of the paragraph above; with none
// above, it stays as the blank line it was.
function takeAwayBlank(tr, from) {
  const $at = tr.doc.resolve(from);
  if ($at.depth !== 1 || $at.parent.type !== schema.nodes.paragraph || $at.parent.content.size > 0) return;
  const start = $at.before();
  const above = tr.doc.resolve(start).nodeBefore;
  if (above && above.type === schema.nodes.paragraph) {
    tr.delete(start, $at.after());
    tr.setSelection(TextSelection.create(tr.doc, start - 1));
  } else {
    tr.setNodeMarkup(start, null, { ...$at.parent.attrs, pid: null });
  }
}

function run(view, command, context) {
  const open = slashOpen(view.state);
  if (!open) return;
  const tr = view.state.tr.delete(open.from, view.state.selection.head).setMeta(slashKey, null);
  if (open.blank) takeAwayBlank(tr, open.from);
  view.dispatch(tr);
  command.run({ view, session: context.session, chapterId: context.chapterId });
  view.focus();
}

/** Edit → Commands: types the backslash itself; answers whether the menu opened. */
export function openSlash(view) {
  if (!view || !canOpenSlash(view.state)) return false;
  const from = view.state.selection.head;
  const blank = isBlankLine(view.state.selection.$head.parent);
  view.dispatch(view.state.tr.insertText(OPENER));
  if (view.state.doc.textBetween(from, from + 1) !== OPENER) return false;
  view.dispatch(view.state.tr.setMeta(slashKey, { from, query: '', at: 0, ...(blank ? { blank } : {}) }));
  return !!slashOpen(view.state);
}

// The menu as it stands after a change, or null when the change closed it.
function follow(open, tr, state) {
  const from = tr.mapping.map(open.from, 1);
  const doc = state.doc;
  const head = state.selection.head;
  if (head <= from || from + 1 > doc.content.size) return null;
  if (doc.textBetween(from, from + 1) !== OPENER) return null;
  const $from = doc.resolve(from);
  const $head = doc.resolve(head);
  if ($head.depth !== $from.depth || $head.start() !== $from.start()) return null;
  // A leaf counts as one character, as the writer sees it.
  const query = doc.textBetween(from + 1, head, null, '\ufffc');
  if (/\s/.test(query) || query.length > GIVE_UP_AFTER) return null;
  return { from, query, at: open.at, ...(open.blank ? { blank: true } : {}) };
}

// The widget is an anchor one line tall at the caret, holding the menu: the
// menu hangs from the anchor's foot, wherever the engine would have put a
// box that leaves the flow.
function draw(open, commands, context) {
  return () => {
    const at = document.createElement('span');
    at.className = 'slash-at';
    at.contentEditable = 'false';
    const box = document.createElement('span');
    box.className = 'slash';
    box.setAttribute('role', 'listbox');
    at.append(box);
    const list = matching(commands, open.query, context);
    if (list.length === 0) {
      const none = document.createElement('span');
      none.className = 'slash-none';
      none.textContent = 'No matching command';
      box.append(none);
      return at;
    }
    list.forEach((command, i) => {
      const row = document.createElement('span');
      row.className = i === open.at ? 'slash-item is-on' : 'slash-item';
      row.setAttribute('role', 'option');
      row.setAttribute('aria-selected', i === open.at ? 'true' : 'false');
      const label = document.createElement('span');
      label.className = 'slash-label';
      label.textContent = command.label;
      row.append(label);
      if (command.hint) {
        const hint = document.createElement('span');
        hint.className = 'slash-hint';
        hint.textContent = command.hint;
        row.append(hint);
      }
      row.addEventListener('mousedown', (event) => {
        event.preventDefault();
        if (menuView) run(menuView, command, context);
      });
      // The pointer moves the highlight, so the row drawn as chosen is
      // always the one Enter runs.
      row.addEventListener('mousemove', () => {
        const now = menuView && slashOpen(menuView.state);
        if (now && now.at !== i) menuView.dispatch(menuView.state.tr.setMeta(slashKey, { ...now, at: i }));
      });
      box.append(row);
    });
    return at;
  };
}

// The writing area on screen: the part of the scroller the writer sees, or
// the window when nothing scrolls the writing.
function areaOf(dom) {
  const win = { top: 0, left: 0, right: innerWidth, bottom: innerHeight };
  const scroller = scrollerOf(dom);
  if (!scroller) return win;
  const r = scroller.getBoundingClientRect();
  return {
    top: Math.max(r.top, win.top),
    left: Math.max(r.left, win.left),
    right: Math.min(r.left + scroller.clientWidth, win.right),
    bottom: Math.min(r.top + scroller.clientHeight, win.bottom),
  };
}

// The highlight follows the state in the drawn rows, which are kept while
// only the highlight moves (redrawn, a scrolled list would jump under the
// pointer).
function highlight(dom, at) {
  const rows = dom.querySelectorAll('.slash .slash-item');
  rows.forEach((row, i) => {
    row.classList.toggle('is-on', i === at);
    row.setAttribute('aria-selected', String(i === at));
  });
}

// Hanging from the caret's line, the menu can run under the columns beside
// the writing or past the window's foot, where no key brings it back. It is
// measured where it hangs and kept wholly inside the writing area: above the
// line when there is more room there, moved left by what it overshoots, and
// no taller than the room it has (its rows then scroll, the highlighted one
// kept in sight).
function place(dom) {
  const box = dom.querySelector('.slash');
  if (!box) return;
  box.classList.remove('is-above');
  for (const name of ['--slash-shift', '--slash-room']) box.style.removeProperty(name);
  const area = areaOf(dom);
  const line = box.parentElement.getBoundingClientRect();
  const own = box.getBoundingClientRect();
  const gap = own.top - line.bottom;
  const below = area.bottom - EDGE - line.bottom - gap;
  const above = line.top - gap - (area.top + EDGE);
  const up = own.height > below && above > below;
  box.classList.toggle('is-above', up);
  const room = Math.max(0, Math.floor(up ? above : below));
  if (own.height > room) box.style.setProperty('--slash-room', `${room}px`);
  const on = box.querySelector('.is-on');
  if (on && box.scrollHeight > box.clientHeight) {
    const top = on.offsetTop;
    const bottom = top + on.offsetHeight;
    if (top < box.scrollTop) box.scrollTop = top;
    else if (bottom > box.scrollTop + box.clientHeight) box.scrollTop = bottom - box.clientHeight;
  }
  // Measured again across once capped: rows that scroll bring a scrollbar
  // of the menu's own, which widens it.
  const wide = box.getBoundingClientRect();
  const over = wide.right - (area.right - EDGE);
  const shift = Math.min(over, wide.left - (area.left + EDGE));
  if (over > 0 && shift > 0) box.style.setProperty('--slash-shift', `${Math.ceil(shift)}px`);
}

export function slashPlugin({ commands = [], context = {} } = {}) {
  return new Plugin({
    key: slashKey,
    state: {
      init: () => null,
      apply(tr, open, _old, state) {
        const meta = tr.getMeta(slashKey);
        if (meta !== undefined) return meta;
        if (!open || (!tr.docChanged && !tr.selectionSet)) return open;
        return follow(open, tr, state);
      },
    },
    view(view) {
      menuView = view;
      // Placed once the view has scrolled to the caret, before the frame is
      // painted, so the menu never shows where it will not stay.
      let frame = 0;
      const placeSoon = () => {
        if (frame || !slashOpen(view.state)) return;
        frame = requestAnimationFrame(() => {
          frame = 0;
          if (!view.isDestroyed) place(view.dom);
        });
      };
      return {
        update() {
          const open = slashOpen(view.state);
          if (open) highlight(view.dom, open.at);
          placeSoon();
        },
        destroy() {
          cancelAnimationFrame(frame);
          if (menuView === view) menuView = null;
        },
      };
    },
    props: {
      handleTextInput(view, from, _to, text) {
        if (!text.endsWith(OPENER)) return false;
        const at = from + text.length - 1;
        const $at = view.state.doc.resolve(from);
        if ($at.depth !== 1 || $at.parent.type !== schema.nodes.paragraph) return false;
        const blank = text === OPENER && isBlankLine($at.parent);
        // Opened once the character is in the document.
        queueMicrotask(() => {
          if (view.isDestroyed) return;
          const doc = view.state.doc;
          if (at + 1 > doc.content.size || doc.textBetween(at, at + 1) !== OPENER) return;
          view.dispatch(view.state.tr.setMeta(slashKey, { from: at, query: '', at: 0, ...(blank ? { blank } : {}) }));
        });
        return false;
      },
      handleKeyDown(view, event) {
        const open = slashOpen(view.state);
        if (!open || event.ctrlKey || event.metaKey || event.altKey) return false;
        const list = matching(commands, open.query, context);
        const n = list.length;
        switch (event.key) {
          case 'ArrowDown':
          case 'ArrowUp': {
            if (n > 0) {
              const down = event.key === 'ArrowDown';
              let at;
              if (open.at < n) at = (open.at + (down ? 1 : n - 1)) % n;
              else at = down ? 0 : n - 1;
              view.dispatch(view.state.tr.setMeta(slashKey, { ...open, at }));
            }
            return true;
          }
          case 'Escape':
            view.dispatch(view.state.tr.setMeta(slashKey, null));
            return true;
          case 'Enter':
          case 'Tab':
            if (event.shiftKey || open.at >= n) return false;
            run(view, list[open.at], context);
            return true;
          default:
            return false;
        }
      },
      decorations(state) {
        const open = slashOpen(state);
        if (!open) return null;
        const head = state.selection.head;
        const key = `slash:${open.query}`;
        return DecorationSet.create(state.doc, [
          Decoration.widget(head, draw(open, commands, context), {
            side: 1,
            key,
            ignoreSelection: true,
            stopEvent: () => true,
          }),
        ]);
      },
    },
  });
}
