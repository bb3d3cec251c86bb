// SEAM: the world-link underlines belong to the world-links side of the
// program and are not built yet. Until they are, this slot of the writing
// surface is empty: there is no plug-in, the switch does nothing and says it
// is off, and no highlighted words are offered as a link target. The names
// below are the ones the writing surface calls.

/** The plug-in for the world-link slot; none yet. */
export function loreLinksPlugin() {
  return null;
}

export function showLoreLinks(_view, _links, _named) {}

export function hideLoreLinks(_view) {}

export function loreLinksShowing(_state) {
  return false;
}

export function litLoreEntry(_view, _entryId) {}

/** The highlighted words as a link target; not offered until world links exist. */
export function wordsIn(_state) {
  return null;
}
