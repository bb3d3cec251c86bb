// Identity of everything the page makes: random version-4 ids, never
// sequential and never derived from content, so that two copies of a book
// can be merged without collisions and a paragraph keeps its history however
// much its words change.

const ID_FORM = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

const NO_RANDOM = 'Quirel needs a working crypto.getRandomValues to make paragraph ids';

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

/**
 * An id maker over a given cryptographic source (an object shaped like the
 * platform's `crypto`). Exposed so the byte path can be exercised where the
 * platform offers `randomUUID` itself.
 */
export function newIdFrom(source) {
  const hasBytes = source && typeof source.getRandomValues === 'function';
  const hasUuid = source && typeof source.randomUUID === 'function';
  // An id that can collide breaks identity, so there is no weaker fallback.
  if (!hasBytes && !hasUuid) throw new Error(NO_RANDOM);
  if (hasUuid) return source.randomUUID().toLowerCase();
  const b = source.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => HEX[x]);
  return [
    h.slice(0, 4).join(''),
    h.slice(4, 6).join(''),
    h.slice(6, 8).join(''),
    h.slice(8, 10).join(''),
    h.slice(10, 16).join(''),
  ].join('-');
}

/** A new random id from the platform's cryptographic source. */
export function newId() {
  return newIdFrom(globalThis.crypto);
}

/**
 * True only for a string of the id form. Only the shape is checked, not the
 * version digits: anything else coming in from a file means a damaged or
 * foreign book, not a fault of the page.
 */
export function isId(value) {
  return typeof value === 'string' && ID_FORM.test(value);
}
