// What the plug-ins that draw beside the words share about a change: where
// its steps fell, and whether two drawings of the same words are alike.

/** What each step of a change replaced, as [from, to] in the new document. */
export function stepRanges(tr) {
  const ranges = [];
  tr.steps.forEach((step, i) => {
    const later = tr.mapping.slice(i + 1);
    step.getMap().forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      ranges.push([later.map(newStart, -1), later.map(newEnd, 1)]);
    });
  });
  return ranges;
}

/** Whether two lists of decorations draw the same, each told apart by `drawnAs`. */
export function sameDrawing(had, now, drawnAs) {
  if (had.length !== now.length) return false;
  const a = had.map(drawnAs).sort();
  const b = now.map(drawnAs).sort();
  return a.every((k, i) => k === b[i]);
}
