// The rows every dropdown menu of the window is made of, shared by the title
// bar's menus and the loose menus: a tick column, the label and a key hint.

import { el, icon } from './dom.js';
import { showFocus } from './hold-focus.js';

/** The shared down chevron: each call builds one. */
export const CHEVRON = () => icon([['path', { d: 'M4 6 L8 10 L12 6' }]], { size: 8, className: 'chevron' });
const chevronRight = () => icon([['path', { d: 'M6.5 5 L9.5 8 L6.5 11' }]], { size: 10, className: 'menu-more' });

export const EDGE = 4; // px every menu keeps clear of the window's edges

/** The left edge nearest `left` at which a box `width` wide stays inside the window. */
export function keptLeft(left, width) {
  return Math.max(EDGE, Math.min(left, innerWidth - EDGE - width));
}

/**
 * Puts a flyout beside its menu, measured once filled: from the menu's right
 * edge, or hanging to its left when the right has no room; level with its
 * row, or raised as far as the window's foot asks. `overlap` is how much of
 * the menu it covers, `rise` how far above its row it starts.
 */
export function placeFlyout(fly, menu, row, { overlap = 0, rise = 0 } = {}) {
  const menuAt = menu.getBoundingClientRect();
  const width = fly.offsetWidth;
  let left = menuAt.right - overlap;
  if (left + width > innerWidth - EDGE) left = menuAt.left + overlap - width;
  const top = Math.min(row.getBoundingClientRect().top - rise, innerHeight - EDGE - fly.offsetHeight);
  fly.style.left = `${keptLeft(left, width)}px`;
  fly.style.top = `${Math.max(EDGE, top)}px`;
}

/** An empty menu box. */
export function menuBox(className = '') {
  const box = el('div', `menu${className ? ` ${className}` : ''}`);
  box.setAttribute('role', 'menu');
  return box;
}

/**
 * One row: {label, hint, on (a tick state, or undefined for none), enabled,
 * flyout, dot (a colour)}. Disabled rows are marked, never `disabled`, so the
 * pointer is still heard over them.
 */
export function menuRow({ label, hint, on, enabled = true, flyout = false, dot }) {
  const row = el('button', 'menu-row');
  row.type = 'button';
  const ticked = on !== undefined && on !== null;
  row.setAttribute('role', ticked ? 'menuitemcheckbox' : 'menuitem');
  if (ticked) {
    row.dataset.tick = on ? 'on' : 'off';
    row.setAttribute('aria-checked', String(!!on));
  }
  if (!enabled) row.setAttribute('aria-disabled', 'true');
  row.tabIndex = -1;
  followPointer(row, () => isEnabled(row));
  const tick = el('span', 'menu-tick', ticked && on ? '✓' : '');
  tick.setAttribute('aria-hidden', 'true');
  const words = el('span', 'menu-label', label);
  row.append(tick);
  if (dot) {
    const swatch = el('span', 'menu-dot');
    swatch.style.background = dot;
    row.append(swatch);
  }
  row.append(words);
  if (flyout) {
    row.setAttribute('aria-haspopup', 'menu');
    row.setAttribute('aria-expanded', 'false');
    row.append(chevronRight());
  } else if (hint) {
    row.append(el('span', 'menu-hint', hint));
  }
  return row;
}

export const isEnabled = (row) => row.getAttribute('aria-disabled') !== 'true';

export function ruleNode() {
  const rule = el('div', 'menu-rule');
  rule.setAttribute('role', 'separator');
  return rule;
}

export const headingNode = (text) => el('div', 'menu-heading', text);

/** The tick column takes room only in a menu where some row declares a tick. */
export function settleTicks(box) {
  const rows = [...box.children].filter((n) => n.classList.contains('menu-row'));
  box.classList.toggle('has-ticks', rows.some((r) => r.dataset.tick !== undefined));
}

/** The enabled rows of a box, in order. */
export const enabledRows = (box) => [...box.children].filter((n) => n.classList.contains('menu-row') && isEnabled(n));

/**
 * The row the keys are on is the one drawn as chosen: the pointer moving
 * over a row that `can` take it brings the keys with it, so a menu never
 * shows one row under the pointer and another under the keys.
 */
export function followPointer(row, can = () => true) {
  row.addEventListener('pointermove', () => {
    if (document.activeElement !== row && can()) row.focus({ preventScroll: true });
  });
}

// Engines send a resting pointer boundary events when a menu or a flyout is
// drawn or taken away under it. Only a pointer that moved opens or closes a
// flyout: a writer on keys whose pointer rests where menus open would
// otherwise lose the flyout the keys are in. A move's boundary events come
// before the move itself, so they differ from where it last was.
let movedTo = null;
addEventListener(
  'pointermove',
  (e) => {
    movedTo = [e.screenX, e.screenY];
  },
  true,
);

/** Whether the pointer event `e` comes from a pointer that moved, not from the page changing under it. */
export const pointerMoved = (e) => !movedTo || movedTo[0] !== e.screenX || movedTo[1] !== e.screenY;

/** Up and down move the focus among `rows`; answers whether the key was one of them. */
export function stepFocus(rows, e) {
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return false;
  if (rows.length === 0) return true;
  const at = rows.indexOf(document.activeElement);
  const next = e.key === 'ArrowDown' ? (at + 1) % rows.length : (at <= 0 ? rows.length : at) - 1;
  showFocus(rows[next]);
  return true;
}

/** Up and down move among the enabled rows of the box holding the focus. */
export const arrowKeys = (box, e) => stepFocus(enabledRows(box), e);
