// Around the writing in the writer window: the chapter on the page, the
// right-click menu and spelling strips, the removed paragraphs (the ghosts)
// and the Edit menu's verbs.

import { chapterOnPage } from './chapter.js';
import { contextMenu } from './context-menu.js';
import * as files from '../../core/backend/file-backend.js';
import { openSearch } from './search.js';
import { currentCuts, cutsFromRemovals, removalsKnowWhere } from '../../core/model/cuts.js';
import { canOpenSlash, openSlash } from '../../core/editor/slash.js';
import { undo, redo, undoDepth, redoDepth } from 'prosemirror-history';
import { selectWriting } from '../../core/editor/commands.js';

export function writingWiring(win) {
  const { live, wiring, spelling } = win;
  const showPanel = (id) => win.showPanel(id);
  const chapter = chapterOnPage(win, { recount: recountCuts, showOf: showCutsOf });
  const { open, logLength } = chapter;

  // ---- the right-click menu and the spelling strips

  function installContextMenu() {
    contextMenu({
      root: document.body,
      editor: () => win.editor,
      edit: clipboard,
      lore: {
        add() {
          const words = win.editor?.selectedWords?.() ?? '';
          showPanel('lore');
          wiring.lorePanel?.add?.(words);
        },
        there: () => win.loreThere() && !!wiring.lorePanel,
      },
      spelling: {
        on: () => spelling.on(),
        suggest: (word) => (live ? files.spellSuggest(word) : Promise.resolve([])),
        add: (word) => (live ? files.spellAdd(word) : Promise.resolve()),
        ignore: (word) => (live ? files.spellIgnore(word) : Promise.resolve()),
      },
    });
  }

  // ---- removed paragraphs (the ghosts)

  let cutTotal = 0;
  let cutsHeld = null;
  let cutsAt = -1;

  /** The removed paragraphs of a chapter, read once per log length. */
  async function cutsFor(id) {
    const seen = logLength();
    if (cutsHeld === null || cutsAt !== seen) {
      const rows = await win.session.cuts();
      // Only the replay of the whole log can place rows that do not say where they were.
      if (Array.isArray(rows) && removalsKnowWhere(rows)) cutsHeld = { rows };
      else cutsHeld = { entries: await win.session.allEntries() };
      cutsAt = seen;
    }
    return cutsHeld.rows ? cutsFromRemovals(cutsHeld.rows, id) : currentCuts(cutsHeld.entries, id);
  }

  // An answer for a chapter that has since left the page is dropped.
  function showCutsOf(id, then) {
    cutsFor(id)
      .then((cuts) => {
        if (win.editor && win.chapterId === id) win.editor.showCuts(cuts);
        then?.();
      })
      .catch(() => {});
  }

  async function recountCuts() {
    try {
      const counts = await win.session.counts();
      if (counts && typeof counts.cut === 'number' && counts.cut !== cutTotal) {
        cutTotal = counts.cut;
        wiring.spine?.draw();
      }
    } catch {
      // The title bar already says when the file cannot be reached.
    }
  }

  async function toggleCuts() {
    if (!win.editor) return;
    if (win.editor.cutsShowing()) {
      win.editor.hideCuts();
      return;
    }
    const id = win.chapterId;
    const cuts = await cutsFor(id);
    if (win.editor && win.chapterId === id) win.editor.showCuts(cuts);
  }

  // ---- the clipboard verbs of the Edit menu

  function focused() {
    win.editor?.focus();
    return win.editor?.view ?? null;
  }

  const clipboard = {
    writing: () => win.editor !== null,
    hasSelection: () => !!win.editor && !win.editor.view.state.selection.empty,
    canUndo: () => !!win.editor && undoDepth(win.editor.view.state) > 0,
    canRedo: () => !!win.editor && redoDepth(win.editor.view.state) > 0,
    undo() {
      const view = focused();
      if (view) undo(view.state, view.dispatch);
    },
    redo() {
      const view = focused();
      if (view) redo(view.state, view.dispatch);
    },
    cut() {
      if (focused()) document.execCommand('cut');
    },
    copy() {
      if (focused()) document.execCommand('copy');
    },
    async paste() {
      const view = focused();
      if (!view) return;
      const text = await navigator.clipboard.readText();
      if (text) win.editor?.paste(text);
    },
    selectAll() {
      const view = focused();
      if (view) selectWriting(view.state, view.dispatch);
    },
    find: () => findInBook(),
    canCommand: () => !!win.editor && canOpenSlash(win.editor.view.state),
    command() {
      const view = focused();
      if (view) openSlash(view);
    },
  };

  /** Find in the book: the search sheet, whose pick puts the caret in its paragraph. */
  function findInBook() {
    if (!win.session) return;
    openSearch({
      session: win.session,
      cuts: () => win.session.cuts(),
      onGo(id, paragraphId) {
        if (id !== win.chapterId || !win.editor) open(id);
        win.editor?.goTo(paragraphId);
      },
    });
  }

  return { ...chapter, installContextMenu, recountCuts, showCutsOf, toggleCuts, cutTotal: () => cutTotal, clipboard };
}
