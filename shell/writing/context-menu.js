// The writer window's own right-click menu and its two small strips. The
// browser's menu is never shown in the writing: this one offers corrections
// first, then the clipboard. Right-click gives the vertical menu; a plain
// left-click on a marked word gives a strip of spellings over it; a mouse
// selection gives a strip of what can be done with the words. Outside the
// writing there is no menu at all. Words reach the page as text only.

import { followPointer, stepFocus } from '../kit/menu-kit.js';

const EDGE = 8;
const GAP = 6;

/**
 * Installs the menu once per window. `editor()` answers the live editor or
 * null; `spelling` is {on(), suggest(word), add(word), ignore(word)}; `edit`
 * is {cut, copy, paste, selectAll}; `lore`, optional, is {add, there()}.
 * Answers {shut}.
 */
export function contextMenu({ root, editor, spelling, edit, lore = null }) {
  let open = null; // the menu or strip on screen
  let asking = null; // the right-click whose spellings are awaited
  let pressInWriting = false;

  const liveEditor = () => (typeof editor === 'function' ? editor() : null);
  const inWriting = (ed, target) => !!ed?.view?.dom && target instanceof Node && ed.view.dom.contains(target);
  const ours = (target) => !!open && target instanceof Node && open.contains(target);
  const loreOffered = () => !!lore && typeof lore.add === 'function' && (typeof lore.there !== 'function' || lore.there() !== false);

  // A menu the keys walked into gives them back to the writing, caret and all.
  function shut() {
    const held = !!open && open.contains(document.activeElement);
    open?.remove();
    open = null;
    asking = null;
    if (held) liveEditor()?.focus();
  }

  // Every choice closes first; a failure is logged and changes nothing else.
  const choose = (action) => async () => {
    shut();
    try {
      await action();
    } catch (err) {
      console.warn('Menu command failed:', err);
    }
  };

  function box(className, label) {
    const el = document.createElement('div');
    el.className = className;
    el.setAttribute('role', 'menu');
    if (label) el.setAttribute('aria-label', label);
    return el;
  }

  function button(parent, label, action, { hint = '', strong = false, enabled = true, tip = '' } = {}) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = strong ? 'cm-item is-word' : 'cm-item';
    b.setAttribute('role', 'menuitem');
    const name = document.createElement('span');
    name.className = 'cm-label';
    name.textContent = label;
    b.append(name);
    if (hint) {
      const h = document.createElement('span');
      h.className = 'cm-hint';
      h.textContent = hint;
      b.append(h);
    }
    if (tip) b.title = tip;
    b.disabled = !enabled;
    // The pointer takes the keys along only once they are in the menu: the
    // writing keeps the focus until then.
    followPointer(b, () => enabled && !!parent.querySelector(':focus'));
    b.addEventListener('click', choose(action));
    parent.append(b);
  }

  function rule(parent) {
    const r = document.createElement('div');
    r.className = 'cm-rule';
    r.setAttribute('role', 'separator');
    parent.append(r);
  }

  function note(parent, text) {
    const n = document.createElement('div');
    n.className = 'cm-note';
    n.textContent = text;
    parent.append(n);
  }

  async function suggestionsFor(mark) {
    if (mark.action === 'delete') return [];
    if (mark.replacement) return [mark.replacement];
    const got = await spelling.suggest(mark.word);
    return Array.isArray(got) ? got.filter((s) => typeof s === 'string') : [];
  }

  function learn(ed, how, word) {
    return async () => {
      await how(word);
      ed.recheck();
    };
  }

  // ---- right-click

  function onContextMenu(e) {
    e.preventDefault();
    shut();
    const ed = liveEditor();
    if (!ed?.view || !inWriting(ed, e.target)) return;
    const at = ed.view.posAtCoords({ left: e.clientX, top: e.clientY });
    showMenu(ed, at ? at.pos : null, e.clientX, e.clientY);
  }

  // Shift+F10 and the Menu key: the same menu, at the caret. Taken here, the
  // keys never reach the engine's own menu.
  function onMenuKey(e) {
    if (e.key !== 'ContextMenu' && !(e.key === 'F10' && e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey)) return false;
    const ed = liveEditor();
    if (!ed?.view || !inWriting(ed, document.activeElement)) return false;
    e.preventDefault();
    e.stopPropagation();
    shut();
    const { head } = ed.view.state.selection;
    const caret = ed.view.coordsAtPos(head);
    showMenu(ed, head, caret.left, caret.bottom);
    return true;
  }

  // The menu for a document position (or none), placed at (x, y).
  async function showMenu(ed, pos, x, y) {
    const view = ed.view;
    let mark = null;
    if (pos !== null && spelling.on()) {
      mark = ed.misspeltAt(pos);
      // A correction must never replace a selection elsewhere.
      if (mark) ed.selectRange(mark.from, mark.to);
    }
    const gesture = {};
    asking = gesture;
    let offers = [];
    if (mark) {
      try {
        offers = await suggestionsFor(mark);
      } catch (err) {
        console.warn('Spellings not found:', err);
      }
    }
    if (asking !== gesture || open) return;
    asking = null;
    const menu = box('context-menu');
    if (mark && mark.action === 'delete') {
      button(menu, 'Remove repeated word', () => ed.replaceRange(mark.cutFrom, mark.to, ''), { strong: true });
      rule(menu);
    } else if (mark) {
      for (const word of offers) button(menu, word, () => ed.replaceRange(mark.from, mark.to, word), { strong: true });
      if (offers.length === 0) note(menu, 'No suggestions');
      rule(menu);
      button(menu, 'Add to dictionary', learn(ed, spelling.add, mark.word));
      button(menu, 'Ignore', learn(ed, spelling.ignore, mark.word));
      rule(menu);
    }
    const chosen = !view.state.selection.empty;
    if (loreOffered()) {
      button(menu, 'Add to lore', () => lore.add(), { enabled: chosen });
      rule(menu);
    }
    button(menu, 'Cut', () => edit.cut(), { hint: 'Ctrl+X', enabled: chosen });
    button(menu, 'Copy', () => edit.copy(), { hint: 'Ctrl+C', enabled: chosen });
    button(menu, 'Paste', () => edit.paste(), { hint: 'Ctrl+V' });
    rule(menu);
    button(menu, 'Select all', () => edit.selectAll(), { hint: 'Ctrl+A' });

    menu.style.visibility = 'hidden';
    root.append(menu);
    open = menu;
    const { width, height } = menu.getBoundingClientRect();
    const left = Math.min(x, innerWidth - width - EDGE);
    const top = y + height > innerHeight ? y - height : y;
    menu.style.left = `${Math.max(EDGE, left)}px`;
    menu.style.top = `${Math.max(EDGE, top)}px`;
    menu.style.visibility = '';
  }

  // ---- strips

  function placeOver(strip, view, from, to) {
    strip.style.visibility = 'hidden';
    root.append(strip);
    open = strip;
    const { width, height } = strip.getBoundingClientRect();
    const a = view.coordsAtPos(from);
    const b = view.coordsAtPos(to);
    const middle = (Math.min(a.left, b.left) + Math.max(a.right, b.right)) / 2;
    const left = Math.max(EDGE, Math.min(middle - width / 2, innerWidth - width - EDGE));
    const rangeTop = Math.min(a.top, b.top);
    const rangeBottom = Math.max(a.bottom, b.bottom);
    let top = rangeTop - GAP - height;
    if (top < EDGE) top = Math.min(rangeBottom + GAP, innerHeight - height - EDGE);
    strip.style.left = `${left}px`;
    strip.style.top = `${Math.max(EDGE, top)}px`;
    strip.style.visibility = '';
  }

  // The strip waits a task for the editor to read the mouse's selection; a
  // key pressed meanwhile makes the selection the keyboard's, which gets none.
  let offer = null;
  function offerSelectionStrip(ed, stateThen) {
    clearTimeout(offer);
    offer = setTimeout(() => {
      const view = ed.view;
      if (open || liveEditor() !== ed || !view || view.state.selection.empty) return;
      if (stateThen && view.state.doc !== stateThen.doc) return;
      const strip = box('correct-strip is-selection', 'Selection');
      // Presses on the strip keep the focus and the selection in the writing.
      strip.addEventListener('mousedown', (e) => e.preventDefault());
      if (loreOffered()) {
        button(strip, 'Add to lore', () => lore.add(), { tip: 'Add to lore' });
        rule(strip);
      }
      button(strip, 'Cut', () => edit.cut(), { tip: 'Ctrl+X' });
      button(strip, 'Copy', () => edit.copy(), { tip: 'Ctrl+C' });
      button(strip, 'Paste', () => edit.paste(), { tip: 'Ctrl+V' });
      rule(strip);
      button(strip, 'Select all', () => edit.selectAll(), { tip: 'Ctrl+A' });
      const { from, to } = view.state.selection;
      placeOver(strip, view, from, to);
    }, 0);
  }

  async function onMouseUp(e) {
    if (e.button !== 0 || ours(e.target)) return;
    shut();
    const ed = liveEditor();
    if (pressInWriting && ed?.view) offerSelectionStrip(ed, ed.view.state);
    pressInWriting = false;
    const view = ed?.view;
    if (!view || !spelling.on() || !inWriting(ed, e.target) || !view.state.selection.empty) return;
    const at = view.posAtCoords({ left: e.clientX, top: e.clientY });
    if (!at) return;
    const mark = ed.misspeltAt(at.pos);
    if (!mark) return;
    let offers;
    try {
      offers = await suggestionsFor(mark);
    } catch (err) {
      console.warn('Spellings not found:', err);
      return;
    }
    // The writer has moved on.
    if (open || !view.state.selection.empty) return;
    const strip = box('correct-strip', `Spellings for ${mark.word}`);
    for (const word of offers.slice(0, 3)) {
      button(strip, word, () => ed.replaceRange(mark.from, mark.to, word), { strong: true });
    }
    if (mark.action === 'delete') note(strip, `\u201c${mark.word}\u201d twice`);
    else if (offers.length === 0) note(strip, 'No suggestions');
    rule(strip);
    if (mark.action === 'delete') {
      button(strip, 'Remove it', () => ed.replaceRange(mark.cutFrom, mark.to, ''));
    } else {
      button(strip, 'Add to dictionary', learn(ed, spelling.add, mark.word));
    }
    placeOver(strip, view, mark.from, mark.to);
  }

  function onPress(e) {
    if (ours(e.target)) return;
    const ed = liveEditor();
    pressInWriting = e.button === 0 && inWriting(ed, e.target);
    shut();
  }

  // Up and down walk the right-click menu's rows, and Enter or Space then
  // press the row the keys are on; every other key closes it.
  function walked(e) {
    if (!open?.classList.contains('context-menu')) return false;
    const rows = [...open.querySelectorAll('.cm-item:not(:disabled)')];
    if (stepFocus(rows, e)) {
      e.preventDefault();
      e.stopPropagation();
      return true;
    }
    return (e.key === 'Enter' || e.key === ' ') && rows.includes(document.activeElement);
  }

  function onKey(e) {
    clearTimeout(offer);
    if (onMenuKey(e) || !open || walked(e)) return;
    shut();
    // Escape closes the menu only, never the sheet under it too.
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
    }
  }

  document.addEventListener('contextmenu', onContextMenu);
  document.addEventListener('mousedown', onPress, true);
  document.addEventListener('mouseup', onMouseUp);
  document.addEventListener('keydown', onKey, true);
  window.addEventListener('blur', shut);
  return { shut };
}
