// Which items of a list keep their places when it is laid out in another
// order; everything else is what moved. The page's reconcile and the
// levelling after a restart both ask it, so whichever of them writes the
// history, a paragraph dragged past others is the one recorded as moved.

// The items of `list` (each with an `id`) that keep their places among `rows`:
// the longest run in which both agree on the order, and of runs as long, the
// one that keeps those the page did not lay down anew (`laid`), so a
// paragraph dragged past its neighbour is the one that moved, not the
// neighbour; with nothing to tell them apart, the later rows stay. A weighted
// longest increasing run, over a tree of prefix bests.
export function keepers(list, rows, laid = null) {
  const at = new Map(list.map((p, i) => [p.id, i]));
  const n = list.length;
  const tree = new Float64Array(n + 1);
  const from = new Int32Array(n + 1).fill(-1);
  const ids = [];
  const best = [];
  const prev = [];
  for (const row of rows) {
    const pos = at.get(row.id);
    if (pos === undefined) continue;
    let value = 0;
    let by = -1;
    for (let i = pos; i > 0; i -= i & -i) {
      if (tree[i] > value || (tree[i] === value && from[i] > by)) {
        value = tree[i];
        by = from[i];
      }
    }
    const k = ids.length;
    ids.push(row.id);
    best.push(value + n + 1 + (laid && laid.has(row.id) ? 0 : 1));
    prev.push(by);
    for (let i = pos + 1; i <= n; i += i & -i) {
      if (best[k] >= tree[i]) {
        tree[i] = best[k];
        from[i] = k;
      }
    }
  }
  const keep = new Set();
  let k = -1;
  for (let i = 0; i < best.length; i++) if (k < 0 || best[i] >= best[k]) k = i;
  for (; k >= 0; k = prev[k]) keep.add(ids[k]);
  return keep;
}
