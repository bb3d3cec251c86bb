// The writer window's entry: decides which book this window shows, makes the
// window usable before any disk answers, opens the book into a writing
// session, puts its first chapter on the page, and owns the two things that
// end a session: the window's close request and the file actions.
//
// Switching books never takes the window apart by hand: the native side is
// told which book to come back to and the page reloads, so every book arrives
// through the same resume path.
//
// What each feature adds to the window (title bar hooks, panels, keys) is
// wired beside the feature, in its folder's wiring.js, over `win` below. What
// stays here is what sets the window's own state that all of them read: the
// book chosen, the session, the editor and the chapter on the page, the file
// actions and the close. It is longer than a feature module for that reason.

import { stopBeingAWebPage } from './kit/native.js';
import { createTitlebar } from './frame/titlebar.js';
import { createFrame } from './frame/frame.js';
import { floatingScrollbar } from './kit/scroller.js';
import { closeButton, closeSheet, dragSheet } from './kit/sheet.js';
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
import { opening } from './frame/opening.js';
import { button, el, errorText } from './kit/dom.js';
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
import { mockBackend } from '../core/backend/mock.js';
import { openBook } from '../core/model/open.js';
import { createMarking } from '../core/model/marking.js';
import { findChapter, locateScene, paragraphs, DROP_LINES } from '../core/model/book.js';
import { createToday } from '../core/model/today.js';
import { readPref, writePref } from '../core/model/prefs.js';
import { mountEditor } from '../core/editor/view.js';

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

const QUIREL_BOOK = [{ name: 'Quirel book', extensions: ['quirel'] }];
const DIALOGS = {
  newBook: { title: 'New book', defaultPath: 'Untitled.quirel', filters: QUIREL_BOOK },
  openBook: { title: 'Open book', multiple: false, filters: QUIREL_BOOK },
  saveCopy: { title: 'Save a copy', defaultPath: 'Copy.quirel', filters: QUIREL_BOOK },
  fromCopy: { title: 'New book from reading copy', filters: QUIREL_BOOK },
  proofMarks: { title: 'Import proof marks', multiple: false, filters: [{ name: 'Quirel reading copy', extensions: ['proof'] }] },
};

// ---- window state (a reload discards all of it)

let name = 'Quirel';
let session = null;
let launchedProof = null;
let bar = null;
let frame = null;
let closing = false;
let warned = false;
let closeWarning = null; // the refused close's line while it stands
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
// the moment of asking, and the entry's own actions.
const win = {
  live,
  wiring,
  DIALOGS,
  spelling,
  showingMarks,
  showingLore,
  get session() {
    return session;
  },
  get editor() {
    return editor;
  },
  get chapterId() {
    return chapterId;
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
  openDialog: (options) => openDialog(options),
  fileActions: (current) => fileActions(current),
  drawMarks: () => drawMarks(),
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
  logLength: () => logLength(),
  ctrlS: () => ctrlS(),
  readingScreen: () => reading.screen(),
  set viewHooks(view) {
    viewHooks = view;
  },
};

const marks = marksWiring(win);
export const { drawMarks, goToParagraph, applyMark, openMarkNote } = marks;
const { watchMarkedWords } = marks;
const reading = readingWiring(win);
export const { readCopy, readTheBook } = reading;
export const { broughtLine, askAboutCopy, bringInCopy, sendCopy } = copiesWiring(win);
const lore = loreWiring(win);
export const { setLoreThere } = lore;
const { drawLoreRule, loreBindings, drawLore } = lore;
const writing = writingWiring(win);
const { installContextMenu, recountCuts, showCutsOf, toggleCuts } = writing;
export const { exportBook } = exportWiring(win);
const history = historyWiring(win);
export const { rollBackTo } = history;
const { markDraft, ctrlS } = history;
const { hooks, spineHandlers, verbHandlers, watchKeys } = frameWiring(win);

// ---- the window shell (only inside the program's window)

let bridgePromise = null;
function bridge() {
  if (!bridgePromise) bridgePromise = import('../core/backend/bridge.js');
  return bridgePromise;
}

async function reloadPage() {
  if (live) {
    try {
      await (await bridge()).reload();
      return;
    } catch {
      // The page can still reload itself.
    }
  }
  globalThis.location.reload();
}

const onePath = (answer) => {
  const path = Array.isArray(answer) ? answer[0] : answer;
  return typeof path === 'string' && path !== '' ? path : null;
};

async function saveDialog(options) {
  return onePath(await (await bridge()).saveDialog(options));
}

async function openDialog(options) {
  return onePath(await (await bridge()).openDialog(options));
}

// ---- names made from files

/** A new book's title: the file's name without ".quirel" (any case); "Untitled" when nothing is left. */
export function titleFromPath(path) {
  const last = String(path ?? '').split(/[\\/]/).pop() ?? '';
  const bare = last.replace(/\.quirel$/i, '');
  return bare === '' ? 'Untitled' : bare;
}

/** A copy's title as a file name: the nine characters file names refuse taken out, trimmed. */
export function cleanedTitle(title) {
  const cleaned = String(title ?? '').replace(/[\\/:*?"<>|]/g, '').trim();
  return cleaned === '' ? 'Untitled' : cleaned;
}

// ---- the first-run chooser

/**
 * Shows the chooser with `problem` as its trouble line. Resolves with a
 * backend only through Open book; New book ends in a reload. A dialog that
 * fails rejects.
 */
export function firstRun(problem = null) {
  return new Promise((resolve, reject) => {
    const where = page();
    where.replaceChildren();
    const box = el('div', 'chooser');
    const trouble = el('p', 'chooser-trouble');
    const say = (text) => {
      trouble.textContent = text ?? '';
      trouble.hidden = !text;
    };
    say(problem);
    const actions = el('div', 'chooser-actions');
    const make = button('chooser-new', 'New book', '');
    make.textContent = 'New book';
    const pick = button('chooser-open', 'Open book', '');
    pick.textContent = 'Open book';
    actions.append(make, pick);
    box.append(trouble, el('h1', 'chooser-heading', 'Quirel'), actions);
    where.append(box);

    // A choice that went through leaves the chooser spent: it stays on screen
    // while the chosen book loads, and a second choice then would point the
    // window's book at another file under the first book's session.
    let busy = false;
    const once = (work) => async () => {
      if (busy) return;
      busy = true;
      let chosen = false;
      try {
        chosen = (await work()) === true;
      } finally {
        busy = chosen;
      }
    };

    make.addEventListener(
      'click',
      once(async () => {
        let path;
        try {
          path = await saveDialog(DIALOGS.newBook);
        } catch (e) {
          reject(e);
          return;
        }
        if (!path) return;
        try {
          await files.createBookFile(path, titleFromPath(path));
        } catch (e) {
          say(errorText(e));
          return;
        }
        await reloadPage();
        return true;
      }),
    );

    pick.addEventListener(
      'click',
      once(async () => {
        let path;
        try {
          path = await openDialog(DIALOGS.openBook);
        } catch (e) {
          reject(e);
          return;
        }
        if (!path) return;
        try {
          const loaded = await files.openBookFile(path);
          resolve(files.fileBackend(loaded));
          return true;
        } catch (e) {
          say(errorText(e));
        }
      }),
    );
  });
}

// ---- choosing the backend

/** The backend this window's book comes through. */
export async function chooseBackend() {
  if (!live) return mockBackend();
  // Both asked at once: neither answer depends on the other.
  const [launched, path] = await Promise.all([files.launchedWith().catch(() => null), files.lastBookPath()]);
  if (launched && launched.kind === 'proof') launchedProof = launched.path;
  if (!path) return firstRun(null);
  try {
    return files.fileBackend(await files.openBookFile(path));
  } catch (e) {
    return firstRun(errorText(e));
  }
}

// ---- file actions

// While a close or a file action waits for its save, the page takes no more
// words: they would be lost with the page.
function holdEdits(on) {
  editor?.view.setProps({ editable: () => !on });
  document.documentElement.classList.toggle('is-saving', on);
  if (on) bar?.say('Saving…');
}

async function whileSaving(saving) {
  holdEdits(true);
  try {
    return await saving;
  } catch (e) {
    holdEdits(false);
    throw e;
  }
}

function leaving(label) {
  const where = page();
  where.replaceChildren();
  opening(where).step(label);
}

/**
 * Settles and saves the book, then clears the page, runs the last step and
 * reloads. A save that fails stops it before anything on screen changes.
 */
async function leaveThenReload(current, last) {
  const s = current();
  if (s) await whileSaving(s.close());
  leaving('Saving…');
  try {
    if (last) await last();
  } finally {
    // Whatever the last step said, a cleared page is no place to stay: the
    // resume shows whatever book this window now has.
    await reloadPage();
  }
}

/**
 * What the File menu runs, each a plain function; `current` answers the
 * session at the moment an action runs, or null.
 */
export function fileActions(current) {
  const openPath = async (path) => {
    await files.checkBookFile(path);
    await leaveThenReload(current);
  };
  return {
    recent: () => files.recentBooks(),
    openPath,
    async newBook() {
      const path = await saveDialog(DIALOGS.newBook);
      if (!path) return;
      await files.createBookFile(path, titleFromPath(path));
      await leaveThenReload(current);
    },
    async makeBookFromCopy(copy, says) {
      const defaultPath = `${cleanedTitle(says?.title)}.quirel`;
      const path = await saveDialog({ ...DIALOGS.fromCopy, defaultPath });
      if (!path) return;
      await files.bookFromCopy(copy, path);
      await leaveThenReload(current);
    },
    async openBook() {
      const path = await openDialog(DIALOGS.openBook);
      if (!path) return;
      await openPath(path);
    },
    async saveCopy() {
      const path = await saveDialog(DIALOGS.saveCopy);
      if (!path) return;
      const s = current();
      if (s) await s.save();
      await files.copyBookFile(path);
    },
    reveal: () => files.revealBookFile(),
    closeBook: () => leaveThenReload(current, () => files.closeBookFile()),
  };
}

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
  closing = true;
  const saving = session.close();
  try {
    await whileSaving(withinLimit(saving));
    warned = false;
    await letGo();
  } catch (e) {
    if (warned) {
      await letGo();
      return;
    }
    warned = true;
    const words = `Not saved — ${errorText(e)}. Close again to close anyway.`;
    closeWarning = words;
    bar.stuck(words);
    // A save given up on may still get through: then there is nothing to warn about.
    if (e === DISK_GONE) {
      saving.then(
        () => {
          if (!warned || closeWarning !== words) return;
          warned = false;
          closeWarning = null;
          bar.stuck(null);
        },
        () => {},
      );
    }
  } finally {
    closing = false;
  }
}

// ---- the chapter on the page

/** Puts the caret at the start of a scene anywhere in the book. */
export function goToScene(sceneId) {
  if (!session) return;
  const at = locateScene(session.book, sceneId);
  if (!at) {
    bar.say('Scene no longer in this book.');
    return;
  }
  if (at.chapter.id !== chapterId || !editor) open(at.chapter.id);
  const first = at.scene.paragraphs[0];
  if (first) editor?.goTo(first.id);
}

let entriesSeen = 0;
let chapterName = null;
let wasComparing = false;

const logLength = () => {
  const log = session?.log;
  if (!log) return 0;
  // A log backed by the file holds only a head: its last seq counts for it.
  if (typeof log.lastSeq === 'number') return log.lastSeq;
  return typeof log.length === 'number' ? log.length : 0;
};

// Everything that follows the caret, on every transaction; only cheap work.
function onChange() {
  if (!editor) return;
  const view = editor.view;
  wiring.emphasis?.follow(view);
  wiring.wordCount?.nudge();
  const caret = editor.caret?.() ?? null;
  wiring.history?.show(caret);
  wiring.lorePanel?.show(caret, editor.caretText?.() ?? '', sceneAtCaret());
  const compare = editor.comparing?.() ?? null;
  const comparingNow = !!compare && !compare.closing;
  if (wasComparing && !comparingNow) wiring.history?.letGo();
  if (wasComparing !== comparingNow) widenPaper(comparingNow);
  wasComparing = comparingNow;
  const title = findChapter(session.book, chapterId)?.title ?? '';
  if (title !== chapterName) {
    chapterName = title;
    wiring.spine?.draw();
  }
  noticeLog();
  wiring.gauge?.schedule();
}

// The paper is twice the measure wide while an earlier version stands beside its paragraph.
function widenPaper(on) {
  document.getElementById('frame')?.classList.toggle('is-comparing', on);
}

// The log grew: the history, the spine and the removed paragraphs follow it.
function noticeLog() {
  const seen = logLength();
  if (seen === entriesSeen) return;
  entriesSeen = seen;
  wiring.history?.refresh();
  wiring.spine?.draw();
  recountCuts();
  if (editor?.cutsShowing()) showCutsOf(chapterId);
}

function sceneAtCaret() {
  const sid = editor?.caretScene?.();
  if (sid) return sid;
  return findChapter(session.book, chapterId)?.scenes[0]?.id ?? null;
}

function drawDropCap() {
  const where = page();
  const lines = findChapter(session?.book, chapterId)?.dropCap ?? 0;
  if (lines) where.setAttribute('data-drop-cap', String(lines));
  else where.removeAttribute('data-drop-cap');
}

/** Puts a chapter on the page: the one way a chapter gets there. */
export function open(id) {
  if (!session) return;
  session.flush();
  const cutsWereShowing = !!editor?.cutsShowing();
  const before = chapterId;
  if (editor && before !== null && before !== id) closeSheet('rollback');
  editor?.destroy();
  editor = null;
  page().replaceChildren();
  const book = session.book;
  chapterId = findChapter(book, id) ? id : (book.chapters[0]?.id ?? null);
  // Another chapter opens at its top, where the caret is; the same one again
  // (a scene cut, a new scene) keeps the writer's place.
  if (chapterId !== before) page().scrollTop = 0;
  wiring.emphasis?.letGo();
  drawDropCap();
  wiring.wordCount?.now();
  if (chapterId === null) {
    wiring.spine?.draw();
    return;
  }
  editor = mountEditor(page(), session, chapterId, onChange, wiring.verbs, wiring.spelling, wiring.readMarks);
  wasComparing = false;
  widenPaper(false);
  chapterName = findChapter(book, chapterId)?.title ?? '';
  editor.setSpelling(spelling.on());
  drawMarks();
  drawLore();
  if (cutsWereShowing) showCutsOf(chapterId, () => wiring.spine?.draw());
  wiring.spine?.draw();
  const caret = editor.caret?.() ?? null;
  wiring.history?.show(caret);
  wiring.lorePanel?.show(caret, editor.caretText?.() ?? '', sceneAtCaret());
  noticeLog();
  editor.focus();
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
  floatingScrollbar(page(), document.getElementById('frame'));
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
  wiring.readMarks = { onOpen: (paragraphId, dot) => openMarkNote(paragraphId, dot) };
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
  entriesSeen = logLength();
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

async function launchHooks() {
  const quietly = async (work) => {
    try {
      await work();
    } catch {
      // The window works without them.
    }
  };
  // A copy handed to the window never passes silently.
  const asked = (path) => askAboutCopy(path).catch((e) => bar.say(`Copy not opened — ${errorText(e)}`));
  const held = launchedProof;
  launchedProof = null;
  if (held) await asked(held);
  await quietly(() =>
    files.onLaunchedWith((said) => {
      if (said?.kind === 'proof') asked(said.path);
    }),
  );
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

  bar = createTitlebar(document.getElementById('titlebar'), hooks());
  scale.watchScaleKeys({ onScaled: () => frame?.apply() });
  if (live) {
    bridge()
      .then((b) => b.onCloseRequested(() => onCloseRequested()))
      .catch(() => {});
  }
  const indicator = opening(page());

  try {
    const backend = await chooseBackend();
    performance.mark('book-chosen');
    indicator.step('Loading book…');
    const marking = live
      ? createMarking({
          load: files.readingMarks,
          put: files.saveReadingMark,
          drop: files.clearReadingMark,
          onTrouble: (e) => bar.stuck(`Mark not saved — ${errorText(e)}`),
        })
      : createMarking();
    session = await openBook(backend, {
      marking,
      onTrouble: (e) => {
        // Everything owed has reached the file: a close refused before that
        // warned about trouble that is over, so the next failed close warns
        // again rather than letting unsaved words go unannounced.
        if (!e) warned = false;
        closeWarning = null;
        bar.stuck(e ? `Not saved — ${errorText(e)}. Trying again…` : null);
      },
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
