// Long work of the Lore panel run in short slices, the page's own tasks
// (keys, drawing) let in between, so that taking a big world in never holds
// the page for longer than a slice.

/** A slice's share of the page: half a frame. */
export const SLICE_MS = 8;

// The next task, not the next idle period: a world being taken in is what
// the page waits for, and a posted message is never held back by timers
// or by a page that is never idle, while keys and drawing still go first.
let channel = null;
const waiting = [];
export function nextTask(fn) {
  if (!channel) {
    const mine = (channel = new MessageChannel());
    mine.port1.onmessage = () => {
      waiting.shift()?.();
      // Under Node an open port keeps the process alive: it is closed once
      // no work waits, and made anew for the next.
      if (waiting.length === 0 && channel === mine) {
        mine.port1.close();
        channel = null;
      }
    };
  }
  waiting.push(fn);
  channel.port2.postMessage(null);
}

/**
 * Runs a generator's steps in slices of a few milliseconds, each in a task
 * of its own; answers the generator's value, or `stopped` as soon as
 * `still()` says the work is no longer wanted. A step that throws rejects.
 * `later(fn)` starts each slice: the next task unless the caller waits for
 * something else, such as the page's idle moments.
 */
export function inSlices(steps, still = () => true, stopped = null, later = nextTask) {
  return new Promise((done, fail) => {
    const slice = () => {
      if (!still()) return done(stopped);
      const end = performance.now() + SLICE_MS;
      try {
        for (;;) {
          const step = steps.next();
          if (step.done) return done(step.value);
          if (performance.now() >= end) break;
        }
      } catch (e) {
        return fail(e);
      }
      later(slice);
    };
    later(slice);
  });
}
