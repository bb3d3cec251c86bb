// The frame's two side columns: how wide they are, when they give way to the
// writing, how they are resized and remembered. The grid animates two
// registered lengths (--left-col, --right-col) and everything else follows.

import { el } from '../kit/dom.js';
import { readPref, writePref } from '../../core/model/prefs.js';

export const PAGE_FLOOR = 420;
export const ROOMY = 1180;
export const NARROWEST = 150;
export const WIDEST_SHARE = 0.34;

const SIDES = {
  spine: { wrapper: 'side-left', token: '--spine-width', label: 'Chapters', key: 'b' },
  panels: { wrapper: 'side-right', token: '--panel-width', label: 'History, Marks, Lore', key: 'h' },
};
const ORDER = ['spine', 'panels'];

const choiceKey = (side) => `quirel.side.${side}`;
const widthKey = (side) => `quirel.side.${side}.width`;

function storedChoice(side) {
  const v = readPref(choiceKey(side));
  return v === 'open' || v === 'rail' ? v : null;
}

function storedWidth(side) {
  const raw = readPref(widthKey(side));
  if (raw === null || raw.trim() === '') return null;
  const n = Number(raw);
  return Number.isFinite(n) && n > 0 ? n : null;
}

function uiScale() {
  const n = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--ui-scale'));
  return Number.isFinite(n) && n > 0 ? n : 1;
}

/**
 * Builds the rails and grips of both sides and answers {toggle, apply,
 * showing, label}. `onChange` is called after every layout pass but the first.
 */
export function createFrame({ onChange } = {}) {
  const frame = document.getElementById('frame');
  const root = document.documentElement;
  const ruler = el('div', 'frame-ruler');
  ruler.setAttribute('aria-hidden', 'true');
  frame.append(ruler);

  const state = {};
  let passes = 0;

  const measure = (length) => {
    ruler.style.width = length;
    return ruler.getBoundingClientRect().width;
  };

  for (const side of ORDER) {
    const about = SIDES[side];
    const wrapper = document.getElementById(about.wrapper);
    const rail = el('button', 'rail');
    rail.type = 'button';
    const labelNode = el('span', 'rail-label', about.label);
    rail.append(el('span', 'rail-bar'), labelNode);
    rail.title = `Show ${about.label.toLowerCase()}`;
    rail.addEventListener('click', () => set(side, 'open'));
    const grip = el('div', 'grip');
    grip.setAttribute('aria-hidden', 'true');
    wrapper.append(rail, grip);
    state[side] = { wrapper, rail, labelNode, grip, openedAt: 0, held: null, open: false };
    watchGrip(side);
  }

  // The width a side was dragged to (before scaling): the one being dragged,
  // else the stored one.
  const draggedWidth = (side) => state[side].held ?? storedWidth(side);

  function apply(insist = null) {
    const scale = uiScale();
    for (const side of ORDER) {
      const w = draggedWidth(side);
      if (w === null) root.style.removeProperty(SIDES[side].token);
      else root.style.setProperty(SIDES[side].token, `${w * scale}px`);
    }
    const open = {};
    for (const side of ORDER) {
      const choice = storedChoice(side);
      open[side] = choice ? choice === 'open' : innerWidth >= ROOMY;
    }
    const railWidth = measure('var(--rail-width)');
    const width = {};
    for (const side of ORDER) width[side] = measure(`var(${SIDES[side].token})`);
    let room = innerWidth;
    for (const side of ORDER) room -= open[side] ? width[side] : railWidth;

    const byAge = [...ORDER].sort((a, b) => state[a].openedAt - state[b].openedAt);
    for (const side of byAge) {
      if (room >= PAGE_FLOOR) break;
      if (side === insist || !open[side]) continue;
      open[side] = false;
      room += width[side] - railWidth;
    }

    for (const side of ORDER) {
      state[side].open = open[side];
      frame.dataset[side] = open[side] ? 'open' : 'rail';
    }
    passes += 1;
    if (passes > 1) onChange?.();
  }

  function set(side, choice) {
    writePref(choiceKey(side), choice);
    if (choice === 'open') state[side].openedAt = performance.now();
    apply(choice === 'open' ? side : null);
  }

  function toggle(side) {
    if (!state[side]) return;
    set(side, state[side].open ? 'rail' : 'open');
  }

  function label(side, text) {
    const s = state[side];
    if (!s) return;
    s.labelNode.textContent = String(text);
    s.rail.title = `Show ${String(text).toLowerCase()}`;
  }

  function watchGrip(side) {
    const s = state[side];
    const grip = s.grip;
    let drag = null;
    grip.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || !s.open) return;
      e.preventDefault();
      drag = { x: e.clientX, width: s.wrapper.getBoundingClientRect().width, id: e.pointerId };
      grip.setPointerCapture?.(e.pointerId);
      frame.classList.add('is-sizing');
    });
    grip.addEventListener('pointermove', (e) => {
      if (!drag || e.pointerId !== drag.id) return;
      const scale = uiScale();
      const travel = side === 'spine' ? e.clientX - drag.x : drag.x - e.clientX;
      const widest = Math.max(NARROWEST, (innerWidth * WIDEST_SHARE) / scale);
      s.held = Math.min(widest, Math.max(NARROWEST, (drag.width + travel) / scale));
      apply();
    });
    const end = (e) => {
      if (!drag || e.pointerId !== drag.id) return;
      drag = null;
      frame.classList.remove('is-sizing');
      if (grip.hasPointerCapture?.(e.pointerId)) grip.releasePointerCapture(e.pointerId);
      if (s.held !== null) writePref(widthKey(side), String(Math.round(s.held)));
      s.held = null;
      apply();
    };
    grip.addEventListener('pointerup', end);
    grip.addEventListener('pointercancel', end);
    grip.addEventListener('dblclick', () => {
      s.held = null;
      writePref(widthKey(side), null);
      apply();
    });
  }

  // The real Ctrl key, Alt not held, heard last.
  document.addEventListener('keydown', (e) => {
    if (!e.ctrlKey || !e.shiftKey || e.altKey || e.defaultPrevented) return;
    const key = (e.key || '').toLowerCase();
    const side = ORDER.find((s) => SIDES[s].key === key);
    if (!side) return;
    e.preventDefault();
    toggle(side);
  });
  globalThis.addEventListener('resize', () => apply());

  apply();

  return {
    toggle,
    apply: () => apply(),
    showing: (side) => !!state[side]?.open,
    label,
  };
}
