// The lines of edits through one paragraph's own versions. When the writer
// reaches back for an old version and writes on, the history forks; forks can
// nest without limit, so all the depth lives here and the History panel stays
// a flat list. Worked out afresh from the versions at every draw, never stored.

const bySeq = (a, b) => a - b;

/**
 * The shape of a paragraph's own versions (each {id, fromVersion}, in any
 * order) and the road shown given the writer's choices (`chosenAt`: fork seq →
 * the child seq asked for). Answers:
 * - `shown`: the seqs of the road shown, newest first;
 * - `live`: the set of seqs on the live road (the newest and what it grew out of);
 * - `forks`: fork seq → its roads, live road first, then newest first;
 * - `onRoad`: fork seq → the child the shown road takes out of it;
 * - `junctions`: seqs a reach-back left from;
 * - `atNewest`: whether the road shown ends at the newest version.
 */
export function roadsOf(own, chosenAt = new Map()) {
  const seqs = [...new Set((own || []).map((v) => v.id))].sort(bySeq);
  const known = new Set(seqs);
  const from = new Map((own || []).map((v) => [v.id, v.fromVersion ?? null]));
  const parent = new Map();
  const children = new Map(seqs.map((s) => [s, []]));
  const junctions = new Set();
  seqs.forEach((s, i) => {
    const said = from.get(s);
    if (said !== null && known.has(said) && said !== s) junctions.add(said);
    // A version grew out of the one it names, or else the one just before it.
    const p = said !== null && known.has(said) && said < s ? said : i > 0 ? seqs[i - 1] : null;
    if (p !== null) {
      parent.set(s, p);
      children.get(p).push(s);
    }
  });
  for (const list of children.values()) list.sort((a, b) => b - a);

  const live = new Set();
  for (let s = seqs.length ? seqs[seqs.length - 1] : null; s !== null && s !== undefined; s = parent.get(s) ?? null) live.add(s);

  const forks = new Map();
  for (const [s, list] of children) {
    if (list.length < 2) continue;
    const onLive = list.filter((c) => live.has(c));
    forks.set(s, [...onLive, ...list.filter((c) => !live.has(c))]);
  }

  const onRoad = new Map();
  const walk = [];
  let at = seqs.length ? seqs[0] : null;
  while (at !== null) {
    walk.push(at);
    const list = children.get(at);
    if (!list.length) break;
    const chosen = chosenAt.get(at);
    const next = list.includes(chosen) ? chosen : (list.find((c) => live.has(c)) ?? list[0]);
    onRoad.set(at, next);
    at = next;
  }
  const shown = walk.reverse();
  return {
    shown,
    live,
    forks,
    onRoad,
    junctions,
    atNewest: shown.length === 0 || shown[0] === seqs[seqs.length - 1],
  };
}

/** The road a fork's control steps to next: after the one chosen (the first when none is), back to the first after the last. */
export function nextRoad(roads, chosen) {
  if (!roads || roads.length < 2) return null;
  const at = roads.indexOf(chosen);
  return roads[(at < 0 ? 1 : at + 1) % roads.length];
}
