// The writer window's furniture over the session: the title bar's hooks
// (File, Edit and View), the spine's handlers, the backslash verbs, the
// window's keys and Book settings. The window decides which
// chapter is on the page; the furniture asks.

import { openAbout } from './about.js';
import { openHotkeys } from './hotkeys.js';
import { mark } from '../kit/mark.js';
import { isTab } from '../kit/hold-focus.js';
import { saveMeans } from '../history/draft.js';
import { openDrafts } from '../history/drafts.js';
import { openRollback } from '../history/rollback.js';
import * as themes from '../theme/themes.js';
import * as scale from '../theme/scale.js';
import * as prose from '../theme/prose.js';
import { openThemeEditor } from '../theme/theme-editor.js';
import * as files from '../../core/backend/file-backend.js';
import { openBookSettings } from './book-settings.js';
import { findChapter, locate, locateScene } from '../../core/model/book.js';

export function frameWiring(win) {
  const { live, wiring, spelling, showingMarks, showingLore } = win;
  const open = (id) => win.open(id);
  const showPanel = (id) => win.showPanel(id);
  const drawMarks = () => win.drawMarks();
  const fileActions = (current) => win.fileActions(current);
  const markDraft = () => win.markDraft();
  const rollBackTo = (plan, draft) => win.rollBackTo(plan, draft);
  const exportBook = () => win.exportBook();
  const sendCopy = () => win.sendCopy();
  const bringInCopy = () => win.bringInCopy();
  const readTheBook = () => win.readTheBook();
  const drawLore = () => win.drawLore();
  const toggleCuts = () => win.toggleCuts();
  const ctrlS = () => win.ctrlS();
  const screenUp = () => win.screenUp();

  // ---- the hooks the title bar asks

  function hooks() {
    const file = {
      ...fileActions(() => win.session),
      hasBook: () => win.session !== null,
      markDraft,
      drafts() {
        if (win.session) openDrafts({ session: win.session, onChanged: () => wiring.history?.refresh() });
      },
      hasDrafts: () => (win.session?.drafts().length ?? 0) > 0,
      rollBack() {
        if (win.session) openRollback({ session: win.session, chapterId: win.editor ? win.chapterId : null, roll: rollBackTo });
      },
      saveMeans: () => saveMeans(),
      hotkeys: () => openHotkeys({ onChanged: () => win.bar.draw() }),
      // Offered only once the export studio is built in.
      get exportBook() {
        return wiring.openExport ? exportBook : undefined;
      },
      settings: () => bookSettings(),
      sendCopy: live ? sendCopy : undefined,
      bringCopy: live ? () => bringInCopy() : undefined,
      about: () =>
        openAbout({
          name: 'Quirel',
          art: mark,
          facts: live ? files.about : undefined,
          open: live ? files.aboutOpen : undefined,
        }),
    };
    const view = {
      read: () => readTheBook(),
      showing: (side) => win.frame?.showing(side) ?? false,
      toggleSpine: () => win.focus?.toggleSide('spine'),
      togglePanels: () => win.focus?.toggleSide('panels'),
      focusing: () => !!win.focus?.on(),
      toggleFocus() {
        if (win.session && win.focus) win.focus.set(!win.focus.on());
      },
      hasMarks: () => (win.session?.readingMarks?.().length ?? 0) > 0,
      showMarks() {
        if (win.frame && !win.frame.showing('panels')) win.focus?.toggleSide('panels');
        showPanel('marks');
      },
      markDots: () => showingMarks.on(),
      toggleMarkDots() {
        showingMarks.set(!showingMarks.on());
        drawMarks();
      },
      hasLore: () => (wiring.lorePanel?.drawable?.()?.length ?? 0) > 0,
      loreThere: () => win.loreThere(),
      loreUnderlines: () => showingLore.on(),
      toggleLoreUnderlines() {
        showingLore.set(!showingLore.on());
        drawLore();
      },
      spelling: () => spelling.on(),
      toggleSpelling() {
        spelling.set(!spelling.on());
        win.editor?.setSpelling(spelling.on());
      },
      showingCuts: () => !!win.editor?.cutsShowing(),
      canShowCuts: () => win.cutTotal > 0,
      async toggleCuts() {
        await toggleCuts();
        wiring.spine?.draw();
      },
      sizes: scale.SIZES,
      scale: () => scale.uiScale(),
      chooseScale(step) {
        scale.chooseScale(step);
        win.frame?.apply();
      },
      proseSizes: prose.SIZES,
      proseSize: () => prose.proseSize(),
      chooseProseSize: (px) => prose.chooseSize(px),
      proseMeasures: prose.MEASURES,
      charactersAt: (ch) => prose.charactersAt(ch),
      proseMeasure: () => prose.proseMeasure(),
      chooseProseMeasure: (ch) => prose.chooseMeasure(ch),
      proseIndent: () => prose.proseIndent(),
      toggleProseIndent: () => prose.chooseIndent(!prose.proseIndent()),
      theme: () => themes.chosenTheme(),
      chooseTheme: (id) => themes.chooseTheme(id),
      editTheme: (id) => openThemeEditor({ palette: id ?? null, onChanged: () => win.bar.draw() }),
      async bringInPalette() {
        await themes.bringInPalette();
        win.bar.draw();
      },
    };
    win.viewHooks = view;
    return { title: () => win.name, live, file, edit: win.clipboard, view };
  }

  // The spine's handlers: it asks, the window decides which chapter is on the page.
  function spineHandlers(today) {
    return {
      chapterId: () => win.chapterId,
      onOpenChapter(id) {
        if (id !== win.chapterId || !win.editor) open(id);
      },
      onGoTo: (paragraphId) => win.editor?.goTo(paragraphId),
      onChapterRenamed(id, title) {
        if (id === win.chapterId) win.editor?.setTitle(title);
      },
      onStructureChanged(id) {
        // A move can change a chapter that is not open.
        wiring.wordCount?.forget();
        open(id ?? win.chapterId);
      },
      onCutScene(sceneId) {
        win.session.flush();
        win.session.cutScene(sceneId);
        win.session.flush();
        open(win.chapterId);
      },
      // The strip's readout names the open chapter's target.
      onTargetChanged: () => wiring.wordCount?.now(),
      words: (id) => wiring.wordCount?.words(id) ?? null,
      today: () => ({ words: today.words(wiring.wordCount?.total() ?? null), target: today.target() }),
      setTodayTarget: (words) => today.setTarget(words),
    };
  }

  // ---- the backslash verbs' handlers

  function sceneOfCaret() {
    const pid = win.editor?.caret?.() ?? null;
    const at = pid ? locate(win.session.book, pid) : null;
    if (at) return at.scene;
    const sid = win.editor?.caretScene?.() ?? findChapter(win.session.book, win.chapterId)?.scenes[0]?.id ?? null;
    return sid ? (locateScene(win.session.book, sid)?.scene ?? null) : null;
  }

  const verbHandlers = {
    newScene() {
      if (!win.session || win.chapterId === null) return;
      const made = win.session.startScene({ chapterId: win.chapterId });
      win.session.flush();
      open(win.chapterId);
      if (made?.id) win.editor?.goTo(made.id);
    },
    newChapter() {
      if (!win.session) return;
      const ch = win.session.addChapter({ title: '' });
      win.session.flush();
      open(ch?.id ?? win.chapterId);
    },
    nameScene() {
      const sc = win.session ? sceneOfCaret() : null;
      // After the backslash menu has put the focus back in the writing.
      if (sc) queueMicrotask(() => wiring.spine?.startRenaming(sc.id));
    },
    cutScene() {
      const sc = win.session ? sceneOfCaret() : null;
      if (!sc) return;
      win.session.flush();
      win.session.cutScene(sc.id);
      win.session.flush();
      open(win.chapterId);
    },
    // Removed paragraphs are the chapters column's: asked through the View hooks.
    hasCuts: () => !!win.viewHooks?.canShowCuts?.(),
    toggleCuts: () => win.viewHooks?.toggleCuts?.(),
    toggleSpine: () => win.focus?.toggleSide('spine'),
    togglePanels: () => win.focus?.toggleSide('panels'),
  };

  // ---- the keys of the writing window, once the first chapter is on the page

  function watchKeys() {
    document.addEventListener(
      'keydown',
      (e) => {
        const ctrl = e.ctrlKey || e.metaKey;
        const key = e.key || '';
        if (key === 'F11' && !e.ctrlKey && !e.altKey && !e.metaKey) {
          e.preventDefault();
          if (win.session && !document.querySelector('.export')) win.focus?.set(!win.focus.on());
          return;
        }
        if (win.focus?.on() && e.ctrlKey && e.shiftKey && !e.altKey && /^[bh]$/i.test(key)) {
          e.preventDefault();
          e.stopPropagation();
          if (!document.getElementById('reading')) win.focus.toggleSide(key.toLowerCase() === 'b' ? 'spine' : 'panels');
          return;
        }
        if (ctrl && !e.altKey && !e.shiftKey && key.toLowerCase() === 's') {
          e.preventDefault();
          ctrlS();
          return;
        }
        if (ctrl && !e.altKey && !e.shiftKey && key.toLowerCase() === 'r') {
          e.preventDefault();
          e.stopPropagation();
          if (win.readingScreen()) win.readingScreen().close();
          else if (!screenUp()) readTheBook();
          return;
        }
        if (ctrl && !e.altKey && !e.shiftKey && key.toLowerCase() === 'f') {
          e.preventDefault();
          if (!screenUp()) win.clipboard.find?.();
        }
      },
      true,
    );
    // Heard after everything else: only what nothing else used.
    document.addEventListener('keydown', (e) => {
      if (e.defaultPrevented) return;
      if (e.key === 'Escape') {
        if (!win.focus?.on()) return;
        if (document.getElementById('reading') || document.querySelector('.tb-dropdown, .sheet, .mark-note')) return;
        win.focus.set(false);
        return;
      }
      if (isTab(e)) {
        const t = e.target instanceof Element ? e.target : null;
        if (t && t.closest('input, textarea, select, .sheet, .export, [role="dialog"]:not(#reading)')) return;
        // The focus does not walk the bar and the columns.
        e.preventDefault();
      }
    });
  }

  function bookSettings() {
    if (!win.session) return;
    openBookSettings({
      session: win.session,
      facts: live ? files.bookFacts : undefined,
      details: live ? files.bookDetails : undefined,
      save: live ? files.saveBookDetails : undefined,
      reveal: live ? files.revealBookFile : undefined,
      onChanged() {
        win.name = win.session.book.title || 'Untitled';
        win.bar.draw();
      },
    });
  }

  return { hooks, spineHandlers, verbHandlers, watchKeys };
}
