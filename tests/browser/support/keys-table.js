// The menu rows that open a sheet or the export studio, as a writer on keys
// reaches them: the menu, the rows walked to (a flyout's row, then its own),
// and the box that must take the keys. The same table for Chromium and the
// real window; the proof sheet is the real window's alone.

export const SHEETS = [
  ['settings', ['Keyboard…'], '#hotkeys'],
  ['settings', ['About Quirel…'], '#about'],
  ['settings', ['Book settings…'], '#book-settings'],
  ['settings', ['Theme', 'Make a palette…'], '#theme-editor'],
  ['drafts', ['Mark a draft…'], '#name-a-draft'],
  ['drafts', ['All drafts…'], '#drafts-manager'],
  ['drafts', ['Go back to a draft…'], '#rollback'],
  ['edit', ['Find in the book…'], '#search'],
  ['file', ['Export…'], '#export'],
];

export const PROOF = ['file', ['Proof', 'Export proof…'], '#send-copy'];

// Rows that open nothing, after which the keys are back in the writing.
export const RUNS = [
  ['view', ['Chapters']],
  ['view', ['Spelling']],
  ['view', ['Spelling']],
  ['settings', ['Indent paragraphs']],
  ['settings', ['Theme', 'Cool linen']],
];
