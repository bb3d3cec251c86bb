// Work written as a generator of steps, so that the page can spread it over
// slices of its own while Node and the panel's small cases run it at once.

/** Runs every step of a generator and answers its value. */
export function toEnd(steps) {
  let step = steps.next();
  while (!step.done) step = steps.next();
  return step.value;
}
