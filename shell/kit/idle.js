// Background work that waits for the page to be idle: the scene index of a
// big world, built over the whole book. Where the web view has idle
// callbacks they decide. WebKitGTK has none, and the timer that stood in
// ran a slice between any two keys: with each key's own work and drawing
// around it, typing beside a 50,000-entry world's index build held the page
// for 50 to 90 ms at a time. The stand-in waits until the writer's keys,
// pointer and wheel have been still for a moment; a slice then runs between
// keys, never stacked onto one.

import { SLICE_MS } from '../../core/model/slices.js';

/** How long the writer's hands are still before background work goes on. */
export const QUIET_MS = 150;

let lastInput = -Infinity;
let watching = false;

function watchInput() {
  if (watching || typeof globalThis.addEventListener !== 'function') return;
  watching = true;
  const seen = () => {
    lastInput = performance.now();
  };
  for (const type of ['keydown', 'pointerdown', 'wheel', 'compositionupdate']) {
    globalThis.addEventListener(type, seen, { capture: true, passive: true });
  }
}

/** Calls `fn(budget)` in the page's next idle moment, `budget` in milliseconds. */
export function whenIdle(fn) {
  if (typeof globalThis.requestIdleCallback === 'function') {
    globalThis.requestIdleCallback((d) => fn(Math.min(SLICE_MS, Math.max(2, d.timeRemaining()))));
    return;
  }
  watchInput();
  const look = () => {
    const still = performance.now() - lastInput;
    if (still < QUIET_MS) setTimeout(look, QUIET_MS - still);
    else fn(SLICE_MS);
  };
  setTimeout(look, 16);
}
