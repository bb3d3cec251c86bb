// SEAM: the spelling squiggles belong to the spelling side of the program and
// are not built yet. Until they are, this slot of the writing surface is
// empty even when a spelling object is handed in: there is no plug-in and no
// word is ever marked. The names below are the ones the writing surface calls.

/** The plug-in for the spelling slot, given the spelling object {check, on}; none yet. */
export function spellingPlugin(_spelling) {
  return null;
}

/** The marked word at a position; nothing is marked yet. */
export function misspeltAt(_state, _pos) {
  return null;
}
