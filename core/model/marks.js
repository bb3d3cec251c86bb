// Emphasis ranges over a paragraph's text. Offsets are UTF-16 code units, the
// unit the page's strings and the editor count in. Every list that leaves this
// module is tidy, so that two lists can be compared element by element.

export const KINDS = ['em', 'strong'];

const byFromThenType = (a, b) => a.from - b.from || (a.type < b.type ? -1 : a.type > b.type ? 1 : 0);

/** A new tidy list from any list, null or undefined. */
export function tidyMarks(marks) {
  if (!Array.isArray(marks) || marks.length === 0) return [];
  const kept = [];
  for (const m of marks) {
    if (!m || !KINDS.includes(m.type)) continue;
    if (!Number.isFinite(m.from) || !Number.isFinite(m.to)) continue;
    const from = Math.max(0, Math.trunc(m.from));
    const to = Math.trunc(m.to);
    if (to > from) kept.push({ from, to, type: m.type });
  }
  kept.sort((a, b) => a.from - b.from || a.to - b.to || (a.type < b.type ? -1 : a.type > b.type ? 1 : 0));
  const out = [];
  const lastOfType = new Map();
  for (const r of kept) {
    const last = lastOfType.get(r.type);
    if (last && r.from <= last.to) {
      last.to = Math.max(last.to, r.to);
    } else {
      out.push(r);
      lastOfType.set(r.type, r);
    }
  }
  return out.sort(byFromThenType);
}

/** A copy of a list of marks that shares no mark with it. */
export const copyMarks = (marks) => marks.map((m) => ({ ...m }));

/** True when there is no emphasis at all. */
export function noMarks(marks) {
  return marks == null || marks.length === 0;
}

/**
 * Whether two tidy lists are the same. Runs on every keystroke, so it neither
 * allocates nor sorts; it is only right on lists that `tidyMarks` made.
 */
export function sameMarks(a, b) {
  const la = a ? a.length : 0;
  const lb = b ? b.length : 0;
  if (la !== lb) return false;
  for (let i = 0; i < la; i++) {
    const x = a[i];
    const y = b[i];
    if (x.from !== y.from || x.to !== y.to || x.type !== y.type) return false;
  }
  return true;
}

/** The emphasis between `from` and `to` (default: the end), rebased to 0. */
export function sliceMarks(marks, from, to = Infinity) {
  if (!Array.isArray(marks)) return [];
  return tidyMarks(
    marks.map((r) => ({
      type: r && r.type,
      from: Math.max(r && r.from, from) - from,
      to: Math.min(r && r.to, to) - from,
    })),
  );
}

/** Every range moved by `by`, not tidied. */
export function shiftMarks(marks, by) {
  if (!Array.isArray(marks)) return [];
  return marks.map((r) => ({ ...r, from: r.from + by, to: r.to + by }));
}

/** Emphasis of two paragraphs joined into one; ranges meeting at the seam merge. */
export function joinMarks(first, firstLength, second) {
  return tidyMarks([...(first || []), ...shiftMarks(second, firstLength)]);
}

/** Emphasis of a text whose content was replaced wholesale: clipped, not dropped. */
export function clampMarks(marks, length) {
  if (!Array.isArray(marks)) return [];
  return tidyMarks(marks.map((r) => (r ? { ...r, to: Math.min(r.to, length) } : r)));
}

/**
 * The text cut into runs of even emphasis. Every writer of prose uses this one
 * walk, so all agree where emphasis begins and ends; the flags always come in
 * the order em, strong so the same emphasis always gives the same output.
 */
export function runsOf(text, marks) {
  if (!text) return [];
  const tidy = tidyMarks(marks);
  const n = text.length;
  if (tidy.length === 0) return [{ text, em: false, strong: false }];
  const points = new Set([0, n]);
  for (const r of tidy) {
    points.add(r.from);
    points.add(Math.min(r.to, n));
  }
  const cuts = [...points].filter((p) => p >= 0 && p <= n).sort((a, b) => a - b);
  const runs = [];
  for (let i = 0; i + 1 < cuts.length; i++) {
    const a = cuts[i];
    const b = cuts[i + 1];
    if (b <= a) continue;
    const covers = (type) => tidy.some((r) => r.type === type && r.from <= a && r.to >= b);
    runs.push({ text: text.slice(a, b), em: covers('em'), strong: covers('strong') });
  }
  return runs;
}

/** The three markup characters escaped; quotes are left alone. */
export function escapeHtml(s) {
  if (s == null) return '';
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** The paragraph as inline markup. */
export function marksToHtml(text, marks) {
  let out = '';
  for (const run of runsOf(text, marks)) {
    let open = '';
    let close = '';
    if (run.em) {
      open += '<em>';
      close = '</em>' + close;
    }
    if (run.strong) {
      open += '<strong>';
      close = '</strong>' + close;
    }
    out += open + escapeHtml(run.text) + close;
  }
  return out;
}
