// The writer window's entry: makes the window usable before any disk
// answers, opens the chosen book into a writing session, puts the frame and
// its first chapter up, and answers the window's close request.
//
// Switching books never takes the window apart by hand: the native side is
// told which book to come back to and the page reloads, so every book arrives
// through the same resume path.
//
// The window's own state (the session, the editor, the chapter on the page)
// lives here, behind `win`; everything that reads or sets it is wired beside
// its feature, in that folder's wiring.js, over `win`: which book (files/),
// the chapter on the page (writing/), what each feature adds to the title
// bar, panels and keys.

import { bridge, stopBeingAWebPage } from './kit/native.js';
import { createTitlebar } from './frame/titlebar.js';
import { createFrame } from './frame/frame.js';
import { floatingScrollbar } from './kit/scroller.js';
import { closeButton, closeSheet, dragSheet } from './kit/sheet.js';
import { focusHome } from './kit/hold-focus.js';
import { createHistoryPanel } from './history/history.js';
import { createLorePanel } from './lore/lore-panel.js';
import { buildRightColumn, panelShowing } from './frame/right-column.js';
import { machineSwitch, spellingSwitch } from './writing/switches.js';
import { shellVerbs } from './frame/verbs.js';
import { createFocus } from './writing/focus.js';
import { createGauge, bench } from './writing/gauge.js';
import { createSpine } from './frame/spine.js';
import { createMarksPanel } from './marks/marks-panel.js';
import { createWordCount } from './writing/wordcount.js';
import { createEmphasisBar } from './writing/emphasis.js';
import { opening } from './files/opening.js';
import { DIALOGS, fileWiring, openDialog } from './files/file-actions.js';
import { chooseBackend } from './files/first-run.js';
import { heldCopy, holdCopy, holdWhileUp, letGoOfCopy } from './files/held-copy.js';
import { el, errorSentence, errorText } from './kit/dom.js';
import { openExport } from './export/export.js';
import { exportWiring } from './export/wiring.js';
import { copiesWiring } from './copies/wiring.js';
import { readingWiring } from './reading/wiring.js';
import { marksWiring } from './marks/wiring.js';
import { loreWiring } from './lore/wiring.js';
import { writingWiring } from './writing/wiring.js';
import { historyWiring } from './history/wiring.js';
import { frameWiring } from './frame/wiring.js';
import * as themes from './theme/themes.js';
import * as scale from './theme/scale.js';
import * as prose from './theme/prose.js';
import { useSheets } from './theme/theme-editor.js';
import * as files from '../core/backend/file-backend.js';
import { openBook } from '../core/model/open.js';
import { createMarking } from '../core/model/marking.js';
import { findChapter, DROP_LINES } from '../core/model/book.js';
import { createToday } from '../core/model/today.js';
import { readPref, writePref } from '../core/model/prefs.js';

/**
 * Inside the program's window: its pages are served from the program's own
 * scheme. A development harness may ask for the same behaviour with `?live`,
 * answering the window's requests itself.
 */
export const live =
  globalThis.location?.protocol === 'quirel:' || new URLSearchParams(globalThis.location?.search ?? '').has('live');

export const CLOSE_LIMIT_MS = 8000;
export const TICK_MS = 30_000;
const DISK_GONE = 'disk not responding';

// ---- window state (a reload discards all of it)

let name = 'Quirel';
let session = null;
let copiesWelcome = false; // a book is on screen to ask about a copy over
let bar = null;
let frame = null;
let closing = false;
let closeWarning = null; // the last refused close's line
let clock = null; // the session's settling clock

// The chapter on the page.
let chapterId = null;
let editor = null;

/**
 * What the later wiring of the window hangs on the chapter: the strip's
 * emphasis bar and word count, the History and Lore panels, the spine and the
 * development gauge. Each stays null until the panels are built, and the
 * change hook skips what is not there.
 */
const wiring = {
  emphasis: null,
  wordCount: null,
  history: null,
  marksPanel: null,
  openExport,
  lorePanel: null,
  spine: null,
  pageBar: null,
  gauge: null,
  verbs: [],
  spelling: null,
  readMarks: {},
};

const page = () => document.getElementById('page');

// The right column's tabs and panels, and the scrollbars drawn beside them.
let column = null;
const sideBars = [];

// ---- the machine's switches for what is drawn over the prose

export const spelling = spellingSwitch({ live, check: (batch) => files.spellCheck(batch) });
export const showingMarks = machineSwitch('quirel.marks');
export const showingLore = machineSwitch('quirel.lore-underlines');

let focus = null;
let viewHooks = null; // the View menu's hooks, which the backslash verbs share

// What each feature's wiring reads of the window: its state as it stands at
// the moment of asking, the setters for what the chapter on the page and the
// choice of book set of it, and the entry's own actions.
const win = {
  live,
  wiring,
  DIALOGS,
  spelling,
  showingMarks,
  showingLore,
  // Set while going back waits: every chapter on the page takes no typing.
  typingHeld: false,
  get session() {
    return session;
  },
  get editor() {
    return editor;
  },
  set editor(mounted) {
    editor = mounted;
  },
  get chapterId() {
    return chapterId;
  },
  set chapterId(id) {
    chapterId = id;
  },
  get bar() {
    return bar;
  },
  get frame() {
    return frame;
  },
  get focus() {
    return focus;
  },
  get column() {
    return column;
  },
  get clipboard() {
    return writing.clipboard;
  },
  open: (id) => open(id),
  showPanel: (id) => showPanel(id),
  panelShowing: () => panelShowing(),
  screenUp: () => screenUp(),
  // The window opens nothing over the reading screen: a copy handed over
  // while it is up waits for it to close.
  heldWhileReading: (path) => holdWhileUp('reading', path, askAbout),
  openDialog,
  fileActions: (current) => fileActions(current),
  drawMarks: () => drawMarks(),
  followMarks: () => followMarks(),
  readCopy: (path) => readCopy(path),
  loreThere: () => lore.there(),
  markDraft: () => markDraft(),
  rollBackTo: (plan, draft) => rollBackTo(plan, draft),
  exportBook: () => exportBook(),
  sendCopy: () => sendCopy(),
  bringInCopy: () => bringInCopy(),
  readTheBook: () => readTheBook(),
  drawLore: () => drawLore(),
  toggleCuts: () => toggleCuts(),
  get name() {
    return name;
  },
  get cutTotal() {
    return writing.cutTotal();
  },
  get viewHooks() {
    return viewHooks;
  },
  set name(title) {
    name = title;
  },
  ctrlS: () => ctrlS(),
  readingScreen: () => reading.screen(),
  set viewHooks(view) {
    viewHooks = view;
  },
};

const marks = marksWiring(win);
export const { drawMarks, followMarks, goToParagraph, applyMark, openMarkNote } = marks;
const { watchMarkedWords } = marks;
const reading = readingWiring(win);
export const { readCopy, readTheBook } = reading;
export const { broughtLine, askAboutCopy, bringInCopy, sendCopy } = copiesWiring(win);
const lore = loreWiring(win);
export const { setLoreThere } = lore;
const { drawLoreRule, loreBindings, drawLore } = lore;
const writing = writingWiring(win);
export const { open, goToScene } = writing;
const { installContextMenu, recountCuts, toggleCuts, logSeen, drawDropCap } = writing;
export const { exportBook } = exportWiring(win);
const history = historyWiring(win);
export const { rollBackTo } = history;
const { markDraft, ctrlS } = history;
const { hooks, spineHandlers, verbHandlers, watchKeys } = frameWiring(win);
const { whileSaving, fileActions } = fileWiring(win);

// ---- the close request

async function letGo() {
  try {
    await (await bridge()).destroyWindow();
  } catch {
    // Nothing more the page can do.
  }
}

function withinLimit(work) {
  let timer = null;
  const limit = new Promise((_, fail) => {
    timer = setTimeout(() => fail(DISK_GONE), CLOSE_LIMIT_MS);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

async function onCloseRequested() {
  // A second request while one is being decided waits for the answer.
  if (closing) return;
  if (!session) {
    await letGo();
    return;
  }
  // Closing anyway answers the warning only while the warning is what the
  // bar shows: a retry's line, or any other, put over it since means the
  // writer is asked again rather than losing words without a word said.
  // Read now, before this close's own failed save puts its line up.
  const told = closeWarning !== null && bar.standing() === closeWarning;
  closing = true;
  const saving = session.close();
  try {
    await whileSaving(withinLimit(saving));
    await letGo();
  } catch (e) {
    if (told) {
      await letGo();
      return;
    }
    const words = `Not saved — ${errorSentence(e)} Close again to close anyway.`;
    closeWarning = words;
    bar.stuck(words);
    // A save given up on may still get through: then there is nothing to warn about.
    if (e === DISK_GONE) saving.then(() => bar.unstick(words), () => {});
  } finally {
    closing = false;
  }
}

// ---- the right column

/** Shows one tab of the right column and remembers it. */
export function showPanel(id) {
  if (!column) return;
  column.select(id);
  if (id === 'marks') wiring.marksPanel?.draw();
  if (id === 'lore') wiring.lorePanel?.refresh();
  // Showing a panel changes no size the scrollbars would notice.
  for (const b of sideBars) b.draw();
}

// ---- Ctrl+S

/** A screen that replaces the whole window is up: the keys of the writing stand aside. */
export function screenUp() {
  return !!document.getElementById('reading') || !!document.querySelector('.export');
}

// ---- once the session is open: the frame and the first chapter

function assemble(indicator) {
  frame = createFrame({ onChange: () => bar.drawSides() });
  bar.drawSides();
  wiring.pageBar = floatingScrollbar(page(), document.getElementById('frame'));
  // Each finds its scroller when asked: the spine rebuilds its list, and the
  // panels are written later.
  const left = document.getElementById('side-left');
  const right = document.getElementById('side-right');
  sideBars.push(floatingScrollbar(() => document.querySelector('#spine .spine-list'), left));
  for (const id of ['history', 'marks', 'lore-panel']) sideBars.push(floatingScrollbar(() => document.getElementById(id), right));
  focus = createFocus({
    fullScreen: live ? async (on) => (await bridge()).setFullScreen(on) : null,
    onRefused: (e) => bar.say(`Full screen refused — ${errorText(e)}`),
    onChange: () => bar.drawSides(),
    menuOpen: () => bar.menuOpen(),
    frame: () => frame,
  });
  wiring.spelling = spelling.forEditor();
  wiring.readMarks = { onOpen: (paragraphId, dot) => openMarkNote(paragraphId, dot), onCarried: () => drawMarks() };
  wiring.verbs = shellVerbs(verbHandlers);
  const inkbar = document.getElementById('inkbar');
  wiring.emphasis = createEmphasisBar(inkbar, {
    steps: DROP_LINES,
    lines: () => findChapter(session.book, chapterId)?.dropCap ?? 0,
    set(lines) {
      if (chapterId !== null) session.setDropCap(chapterId, lines);
      drawDropCap();
    },
  });
  wiring.wordCount = createWordCount(inkbar, session, () => chapterId);
  const today = createToday(session.book.id, { get: readPref, set: writePref });
  page().replaceChildren();
  column = buildRightColumn(document.getElementById('panels'), { loreThere: lore.there(), onTab: showPanel });
  drawLoreRule();
  wiring.history = createHistoryPanel(column.panel('history'), session, {
    // The writing takes the keys back, so Escape closes the comparison and
    // typing goes on in the live half.
    onPick: (v) => {
      if (!v) editor?.stopComparing();
      else if (editor) {
        editor.compare(v);
        editor.focus();
      }
    },
  });
  wiring.marksPanel = createMarksPanel(column.panel('marks'), session, {
    onGo: (paragraphId) => goToParagraph(paragraphId),
    onChanged: () => drawMarks(),
  });
  wiring.lorePanel = createLorePanel(column.panel('lore'), session, loreBindings());
  showPanel(panelShowing());
  logSeen();
  const first = session.book.chapters[0]?.id ?? null;
  chapterId = first;
  recountCuts();
  // The chapter first: the spine then draws once, already showing it open.
  open(first);
  wiring.spine = createSpine(document.getElementById('spine'), session, spineHandlers(today), {
    count: () => writing.cutTotal(),
    showing: () => !!editor?.cutsShowing(),
    toggle: () => toggleCuts(),
  });
  wiring.wordCount.onCounted(() => wiring.spine?.refresh());
  wiring.lorePanel?.refresh();
  indicator.done();
  watchKeys();
  watchMarkedWords();
  // Outside the program's window: an instrument, and a handle for whoever
  // drives the page by hand. A window driven by automation (the benchmarks)
  // gets the handle too, never the instrument.
  if (!live) wiring.gauge = createGauge(document.getElementById('panels'), session);
  if (!live || navigator.webdriver === true) {
    globalThis.quirel = {
      session,
      get spine() {
        return wiring.spine;
      },
      get editor() {
        return editor;
      },
      bench: (count = 400) => (editor ? bench(editor.view, session, count) : null),
      openMarkNote,
    };
  }
}

// A copy handed to the window never passes silently.
const askAbout = (path) => askAboutCopy(path).catch((e) => bar.say(`Copy not opened — ${errorText(e)}`));

// Listened for from the start of every page load: a copy handed over while
// the chooser is up, or while a book is still on its way, waits for the book.
function listenForCopies() {
  files
    .onLaunchedWith((said) => {
      if (said?.kind !== 'proof') return;
      if (copiesWelcome) askAbout(said.path);
      else holdCopy(said.path);
    })
    .catch(() => {
      // The window works without it.
    });
}

async function launchHooks() {
  const quietly = async (work) => {
    try {
      await work();
    } catch {
      // The window works without them.
    }
  };
  const held = heldCopy();
  letGoOfCopy();
  copiesWelcome = true;
  if (held) await askAbout(held);
  await quietly(async () => {
    const wanted = await files.wantedScene();
    if (wanted) goToScene(wanted);
  });
  await quietly(() => files.onGoToScene((id) => goToScene(id)));
}

// ---- boot

/** The window's one entry routine, run once per page load. */
export async function boot() {
  // Marks for the start-up benchmark, which reads them to say where the time went.
  performance.mark('boot');
  stopBeingAWebPage({ live, ownMenu: true });
  installContextMenu();
  themes.useNative(live);
  themes.applyTheme();
  scale.applyScale();
  themes.loadPalettes();
  themes.watchPalettes();
  prose.applyProse();
  prose.loadProseFace();
  name = 'Quirel';
  session = null;
  useSheets({ closeSheet, closeButton, dragSheet });
  // Whatever lets go of the keys gives them back to the writing, caret and
  // all; never under a screen over the whole window, whose keys they are.
  focusHome(() => {
    if (!screenUp()) editor?.focus();
  });

  bar = createTitlebar(document.getElementById('titlebar'), hooks());
  scale.watchScaleKeys({ onScaled: () => frame?.apply() });
  if (live) {
    bridge()
      .then((b) => b.onCloseRequested(() => onCloseRequested()))
      .catch(() => {});
    listenForCopies();
  }
  const indicator = opening(page());

  try {
    const backend = await chooseBackend(win);
    performance.mark('book-chosen');
    indicator.step('Loading book…');
    // The book remembers every mark it was given, so a copy brought in again
    // cannot bring back one carried out or taken off.
    const marking = live
      ? createMarking({
          load: files.readingMarks,
          put: files.saveReadingMark,
          drop: files.clearReadingMark,
          onTrouble: (e) => bar.stuck(`Mark not saved — ${errorText(e)}`),
          remember: true,
        })
      : createMarking({ remember: true });
    session = await openBook(backend, {
      marking,
      onTrouble: (e) => bar.stuck(e ? `Not saved — ${errorSentence(e)} Trying again…` : null),
    });
    performance.mark('book-open');
    indicator.step('Restoring your place…');
    name = session.book.title || 'Untitled';
    bar.draw();
    if (live) globalThis.addEventListener('blur', () => session.save().catch(() => {}));
    assemble(indicator);
    performance.mark('chapter-shown');
    if (live) await launchHooks();
    clock = setInterval(() => session.tick(), TICK_MS);
  } catch (e) {
    indicator.done();
    page().replaceChildren(el('p', 'boot-failure', errorText(e)));
  }
}

boot();
