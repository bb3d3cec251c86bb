// What each of the title bar's five menus holds, filled afresh every time a
// menu opens: every row asks its hook then, so a row is live or disabled as
// the window stands at that moment.

import { fillThemeMenu } from '../theme/theme-menu.js';

// Hooks are functions looked up when asked, and may be missing.
export const has = (fn) => typeof fn === 'function';
export const truth = (hook, ...args) => (has(hook) ? !!hook(...args) : !!hook);
export const value = (hook, ...args) => (has(hook) ? hook(...args) : hook);

// The folder a book sits in: the path's second-to-last component.
function folderOf(path) {
  const parts = String(path).split(/[\\/]/).filter((p) => p !== '');
  return parts.length >= 2 ? parts[parts.length - 2] : '';
}

function fillFile(box, { kit, live, file, recent }) {
  const { item, rule, submenu } = kit;
  const book = truth(file.hasBook);
  item(box, { label: 'New book…', enabled: live, run: file.newBook });
  item(box, { label: 'Open book…', enabled: live, run: file.openBook });
  submenu(box, {
    label: 'Recent',
    enabled: recent.length > 0,
    fill: (fly) => {
      for (const r of recent) {
        const row = item(fly, { label: r.name, hint: folderOf(r.path), run: () => file.openPath(r.path) });
        // A long name is cut on screen; the whole of it is the tooltip.
        row.title = r.name;
      }
    },
  });
  rule(box);
  item(box, { label: 'Export…', enabled: book, run: file.exportBook });
  submenu(box, {
    label: 'Proof',
    enabled: has(file.sendCopy) || has(file.bringCopy),
    fill: (fly) => {
      item(fly, { label: 'Export proof…', run: file.sendCopy });
      item(fly, { label: 'Import proof marks…', run: file.bringCopy });
    },
  });
  item(box, { label: 'Save a copy…', enabled: live, run: file.saveCopy });
  item(box, { label: 'Show in Folder', enabled: live, run: file.reveal });
  rule(box);
  item(box, { label: 'Close book', enabled: live, run: file.closeBook });
}

function fillEdit(box, { kit, edit }) {
  const { item, rule } = kit;
  item(box, { label: 'Undo', hint: 'Ctrl+Z', enabled: truth(edit.canUndo), run: edit.undo });
  item(box, { label: 'Redo', hint: 'Ctrl+Y', enabled: truth(edit.canRedo), run: edit.redo });
  rule(box);
  item(box, { label: 'Cut', hint: 'Ctrl+X', enabled: truth(edit.hasSelection), run: edit.cut });
  item(box, { label: 'Copy', hint: 'Ctrl+C', enabled: truth(edit.hasSelection), run: edit.copy });
  item(box, { label: 'Paste', hint: 'Ctrl+V', enabled: truth(edit.writing), run: edit.paste });
  rule(box);
  item(box, { label: 'Select all', hint: 'Ctrl+A', enabled: truth(edit.writing), run: edit.selectAll });
  rule(box);
  item(box, { label: 'Find in the book…', hint: 'Ctrl+F', enabled: truth(edit.writing), run: edit.find });
  item(box, { label: 'Command menu', hint: '\\', enabled: truth(edit.canCommand), run: edit.command });
}

function fillView(box, { kit, view }) {
  const { item, rule } = kit;
  const marks = truth(view.hasMarks);
  item(box, { label: 'Read the book…', hint: 'Ctrl+R', run: view.read });
  item(box, { label: 'Focus', hint: 'F11', on: truth(view.focusing), run: view.toggleFocus });
  item(box, { label: 'Your marks', enabled: marks, run: view.showMarks });
  item(box, { label: 'Show marks', on: truth(view.markDots), enabled: marks, run: view.toggleMarkDots });
  if (truth(view.loreThere)) {
    item(box, {
      label: 'Underline lore names',
      on: truth(view.loreUnderlines),
      enabled: truth(view.hasLore),
      run: view.toggleLoreUnderlines,
    });
  }
  rule(box);
  item(box, { label: 'Chapters', hint: 'Ctrl+Shift+B', on: truth(view.showing, 'spine'), run: view.toggleSpine });
  item(box, { label: 'History', hint: 'Ctrl+Shift+H', on: truth(view.showing, 'panels'), run: view.togglePanels });
  item(box, {
    label: 'Show removed paragraphs',
    on: truth(view.showingCuts),
    enabled: truth(view.canShowCuts),
    run: view.toggleCuts,
  });
  rule(box);
  item(box, { label: 'Spelling', on: truth(view.spelling), run: view.toggleSpelling });
}

function fillDrafts(box, { kit, file }) {
  const { item, rule } = kit;
  const book = truth(file.hasBook);
  const hint = value(file.saveMeans) === 'draft' ? 'Ctrl+S' : undefined;
  item(box, { label: 'Mark a draft…', hint, enabled: book, run: file.markDraft });
  item(box, { label: 'All drafts…', enabled: book, run: file.drafts });
  rule(box);
  item(box, { label: 'Go back to a draft…', enabled: book && truth(file.hasDrafts), run: file.rollBack });
}

function fillSettings(box, { kit, file, view }) {
  const { item, rule, submenu } = kit;
  item(box, { label: 'Book settings…', enabled: truth(file.hasBook), run: file.settings });
  rule(box);
  submenu(box, {
    label: 'Interface size',
    fill: (fly) => {
      const now = value(view.scale);
      for (const size of value(view.sizes) ?? []) {
        item(fly, {
          label: size.label,
          hint: size.scale === 1 ? 'Ctrl+0' : undefined,
          on: size.scale === now,
          run: () => view.chooseScale(size.scale),
        });
      }
    },
  });
  submenu(box, {
    label: 'Text size',
    fill: (fly) => {
      const now = value(view.proseSize);
      for (const px of value(view.proseSizes) ?? []) {
        item(fly, { label: `${px}px`, on: px === now, run: () => view.chooseProseSize(px) });
      }
    },
  });
  submenu(box, {
    label: 'Line width',
    fill: (fly) => {
      const now = value(view.proseMeasure);
      for (const ch of value(view.proseMeasures) ?? []) {
        const holds = has(view.charactersAt) ? view.charactersAt(ch) : ch;
        item(fly, { label: `about ${holds} characters`, on: ch === now, run: () => view.chooseProseMeasure(ch) });
      }
    },
  });
  item(box, { label: 'Indent paragraphs', on: truth(view.proseIndent), run: view.toggleProseIndent });
  rule(box);
  submenu(box, {
    label: 'Theme',
    fill: (fly) =>
      fillThemeMenu(fly, kit, { onPick: view.chooseTheme, onEdit: view.editTheme, onImport: view.bringInPalette }),
  });
  rule(box);
  item(box, { label: 'Keyboard…', run: file.hotkeys });
  rule(box);
  item(box, { label: 'About Quirel…', run: file.about });
}

const FILL = { file: fillFile, edit: fillEdit, view: fillView, drafts: fillDrafts, settings: fillSettings };

/**
 * Fills the menu `id` into `box` with the bar's builders `kit` and the hooks
 * {live, file, edit, view}; `recent` is the File menu's list of books.
 */
export function fillMenu(id, box, hooks) {
  FILL[id](box, hooks);
}
