// Whether two plain records say the same in every field: what a drawer asks
// of a mark handed in again, whose place it has already worked out.

/** Whether `a` and `b` hold the same fields with the same values. */
export function alike(a, b) {
  if (a === b) return true;
  if (!a || !b) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => Object.hasOwn(b, k) && a[k] === b[k]);
}
