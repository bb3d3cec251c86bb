// Sheets: floating panels that never block the writing (no dimming, the caret
// stays usable), fixed at the window's right, dragged by their head.

import { el, icon } from './dom.js';
import { controlsOf, holdFocus } from './hold-focus.js';

const KEEP = 24; // px of a dragged sheet that always stay on screen

/** The close button of a sheet's head: "Close", an X, running `onClose`. */
export function closeButton(onClose) {
  const b = el('button', 'sheet-close');
  b.type = 'button';
  b.title = 'Close';
  b.setAttribute('aria-label', 'Close');
  b.setAttribute('data-sheet-close', '');
  b.append(icon([['path', { d: 'M4 4 L12 12 M12 4 L4 12' }]], { size: 12 }));
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    onClose();
  });
  return b;
}

/**
 * Closes the sheet with this id, if there is one: its own close button is
 * pressed (so its whole close runs, listeners included), then it is removed.
 */
export function closeSheet(id) {
  const sheet = document.getElementById(id);
  if (!sheet) return;
  const own = [...sheet.querySelectorAll('[data-sheet-close]')].find((b) => b.closest('.sheet') === sheet);
  own?.click();
  sheet.remove();
}

const NOT_A_HANDLE = 'button, input, select, textarea, a';

// Puts a pinned sheet at `left`, `top`, or as near as keeps a strip of it on
// screen.
function placeSheet(sheet, left, top) {
  sheet.style.left = `${Math.min(Math.max(left, KEEP - sheet.offsetWidth), innerWidth - KEEP)}px`;
  sheet.style.top = `${Math.min(Math.max(top, 0), innerHeight - KEEP)}px`;
}

// A window made smaller, or a sheet made narrower by the interface size,
// would leave a pinned sheet where no pointer reaches it.
const pinned = new Set();
let resized = null;

function keepInReach(sheet) {
  if (sheet.isConnected) {
    placeSheet(sheet, parseFloat(sheet.style.left), parseFloat(sheet.style.top));
  } else {
    pinned.delete(sheet);
    resized.unobserve(sheet);
  }
}

function watchPinned(sheet) {
  if (!resized) {
    resized = new ResizeObserver((seen) => seen.forEach(({ target }) => keepInReach(target)));
    addEventListener('resize', () => pinned.forEach(keepInReach));
  }
  pinned.add(sheet);
  resized.observe(sheet);
}

/**
 * Lets the writer move a sheet by its handle. The first press pins it where
 * it is; a strip of it always stays reachable.
 */
export function dragSheet(sheet, handle) {
  let grab = null;
  handle.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || (e.target instanceof Element && e.target.closest(NOT_A_HANDLE))) return;
    const box = sheet.getBoundingClientRect();
    sheet.style.left = `${box.left}px`;
    sheet.style.top = `${box.top}px`;
    sheet.style.right = 'auto';
    sheet.style.transform = 'none';
    sheet.classList.add('is-pinned', 'is-held');
    watchPinned(sheet);
    grab = { x: e.clientX - box.left, y: e.clientY - box.top, id: e.pointerId };
    handle.setPointerCapture?.(e.pointerId);
    e.preventDefault();
  });
  handle.addEventListener('pointermove', (e) => {
    if (!grab || e.pointerId !== grab.id) return;
    placeSheet(sheet, e.clientX - grab.x, e.clientY - grab.y);
  });
  const end = (e) => {
    if (!grab || e.pointerId !== grab.id) return;
    grab = null;
    sheet.classList.remove('is-held');
    if (handle.hasPointerCapture?.(e.pointerId)) handle.releasePointerCapture(e.pointerId);
  };
  handle.addEventListener('pointerup', end);
  handle.addEventListener('pointercancel', end);
}

/**
 * A sheet ready to fill: {sheet, body, head, close, isClosed}. Closes any
 * sheet of the same id first (through its own close). `size` is "wide",
 * "small" or none. `close` runs once: Escape stops being heard, the sheet
 * goes, then `onClose` tidies up. Escape is heard first on the whole document
 * while the sheet stands and closes it, unless `keepsEscape(e)` says a field
 * or a sheet above has its own use for the key. Once the opener has filled
 * it, the sheet takes the focus unless it already has it (`first()`, or the
 * first control of its body, or its close button); the keys then stay in it
 * (kit/hold-focus.js).
 */
export function makeSheet({ id, head, label, size, onClose, keepsEscape = () => false, first }) {
  closeSheet(id);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    document.removeEventListener('keydown', escape, true);
    keys.letGo(() => sheet.remove());
    onClose?.();
  };
  const escape = (e) => {
    if (e.key !== 'Escape' || keepsEscape(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    close();
  };
  const sheet = el('div', `sheet${size ? ` is-${size}` : ''}`);
  sheet.id = id;
  sheet.setAttribute('role', 'dialog');
  sheet.setAttribute('aria-label', label ?? head);
  const top = el('div', 'sheet-head');
  top.append(el('h2', 'sheet-title', head), closeButton(close));
  const body = el('div', 'sheet-body');
  sheet.append(top, body);
  dragSheet(sheet, top);
  const keys = holdFocus(sheet, { first: first ?? (() => controlsOf(body)[0] ?? null) });
  document.body.append(sheet);
  document.addEventListener('keydown', escape, true);
  queueMicrotask(() => {
    if (!closed) keys.take();
  });
  return { sheet, body, head: top, close, isClosed: () => closed };
}
