// The one contract through which the page stores a book. The session cannot
// tell which backend it has; only the window's entry module chooses one.

/** The members every backend must answer, in this order. */
export const BACKEND_METHODS = ['load', 'saveText', 'saveStructure', 'append'];

/**
 * The same backend, or a throw naming what is missing. Backends pass
 * themselves through this when they are made, so a missing member fails at
 * construction rather than when it is first needed.
 */
export function assertBackend(backend) {
  for (const name of BACKEND_METHODS) {
    if (!backend || typeof backend[name] !== 'function') {
      const who = backend && backend.name ? backend.name : '?';
      throw new Error(`Backend "${who}" is missing ${name}()`);
    }
  }
  return backend;
}
