// SEAM: the reading-mark decorations belong to the reading-copies side of the
// program and are not built yet. Until they are, this slot of the writing
// surface is empty: there is no plug-in, the switch does nothing, and it says
// it is off. The names below are the ones the writing surface calls.

/** The plug-in for the reading-mark slot, given {onOpen}; none yet. */
export function readMarksPlugin(_handlers) {
  return null;
}

export function showMarks(_view, _marks) {}

export function hideMarks(_view) {}

export function marksShowing(_state) {
  return false;
}
