// The interface size: scales every interface font and the side columns
// through `--ui-scale`, never the writing. A machine preference in local
// storage, always snapped to one of the steps.

import { readPref, writePref } from '../../core/model/prefs.js';

export const SIZES = [
  { label: '90%', scale: 0.9 },
  { label: '100%', scale: 1 },
  { label: '110%', scale: 1.1 },
  { label: '125%', scale: 1.25 },
  { label: '150%', scale: 1.5 },
];
export const NORMAL = 1;

const KEY = 'quirel.ui.scale';

let here = null;

/** The nearest step to a number; a tie keeps the step met first, and 100% is met first. */
export function nearestScale(wanted) {
  let best = NORMAL;
  let distance = Math.abs(wanted - best);
  for (const { scale } of SIZES) {
    const d = Math.abs(wanted - scale);
    if (d < distance) {
      best = scale;
      distance = d;
    }
  }
  return best;
}

/** The interface scale in force. */
export function uiScale() {
  if (here !== null) return here;
  const raw = readPref(KEY);
  if (raw === null || raw.trim() === '') return NORMAL;
  const n = Number(raw);
  return Number.isFinite(n) ? nearestScale(n) : NORMAL;
}

/** Puts the nearest step to `scale` (default: in force) on the root; stores nothing. */
export function applyScale(scale = uiScale()) {
  const step = nearestScale(Number(scale));
  globalThis.document?.documentElement.style.setProperty('--ui-scale', String(step));
  return step;
}

/** Stores the nearest step and applies it; answers the step. */
export function chooseScale(scale) {
  const step = nearestScale(Number(scale));
  here = step;
  writePref(KEY, String(step));
  applyScale(step);
  return step;
}

/** One step bigger (+1) or smaller (−1), stopping at the ends. */
export function stepScale(by) {
  const at = SIZES.findIndex((s) => s.scale === uiScale());
  const next = Math.min(SIZES.length - 1, Math.max(0, at + Math.sign(by)));
  return chooseScale(SIZES[next].scale);
}

/**
 * The interface-size keys, heard in the capture phase: Ctrl (or Command)
 * without Alt and "=" or "+" (bigger), "-" or "_" (smaller), "0" (100%).
 * `onScaled` is told the new step so the frame can measure its columns again.
 * Answers a function that stops listening.
 */
export function watchScaleKeys({ target = globalThis.document, onScaled } = {}) {
  const heard = (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    let step;
    if (e.key === '=' || e.key === '+') step = stepScale(1);
    else if (e.key === '-' || e.key === '_') step = stepScale(-1);
    else if (e.key === '0') step = chooseScale(NORMAL);
    else return;
    e.preventDefault();
    onScaled?.(step);
  };
  target.addEventListener('keydown', heard, true);
  return () => target.removeEventListener('keydown', heard, true);
}
