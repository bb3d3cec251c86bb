// The writer window's entry: decides which book this window shows, makes the
// window usable before any disk answers, opens the book into a writing
// session, puts its first chapter on the page, and owns the two things that
// end a session: the window's close request and the file actions.
//
// Switching books never takes the window apart by hand: the native side is
// told which book to come back to and the page reloads, so every book arrives
// through the same resume path.

import { stopBeingAWebPage } from './views/native.js';
import { createTitlebar } from './views/titlebar.js';
import { createFrame } from './views/frame.js';
import { floatingScrollbar } from './views/scroller.js';
import { closeButton, closeSheet, dragSheet } from './views/sheet.js';
import { mark } from './views/mark.js';
import { openAbout } from './views/about.js';
import { createHistoryPanel } from './views/history.js';
import { buildRightColumn, panelShowing } from './views/right-column.js';
import { nameADraft, saveMeans } from './views/draft.js';
import { openDrafts } from './views/drafts.js';
import { openRollback } from './views/rollback.js';
import { opening } from './views/opening.js';
import { button, el, errorText } from './views/dom.js';
import * as themes from './theme/themes.js';
import * as scale from './theme/scale.js';
import * as prose from './theme/prose.js';
import { openThemeEditor, useSheets } from './theme/theme-editor.js';
import * as files from '../core/backend/file-backend.js';
import { mockBackend } from '../core/backend/mock.js';
import { openBook } from '../core/model/open.js';
import { createMarking } from '../core/model/marking.js';
import { findChapter, locateScene } from '../core/model/book.js';
import { mountEditor } from '../core/editor/view.js';
import { canOpenSlash, openSlash } from '../core/editor/slash.js';
import { undo, redo, undoDepth, redoDepth } from 'prosemirror-history';
import { selectAll } from 'prosemirror-commands';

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
  proofMarks: { multiple: false, filters: [{ name: 'Quirel reading copy', extensions: ['proof'] }] },
};

// ---- window state (a reload discards all of it)

let name = 'Quirel';
let session = null;
let launchedProof = null;
let bar = null;
let frame = null;
let closing = false;
let warned = false;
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
  let launched = null;
  try {
    launched = await files.launchedWith();
  } catch {
    launched = null;
  }
  if (launched && launched.kind === 'proof') launchedProof = launched.path;
  const path = await files.lastBookPath();
  if (!path) return firstRun(null);
  try {
    return files.fileBackend(await files.openBookFile(path));
  } catch (e) {
    return firstRun(errorText(e));
  }
}

// ---- file actions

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
  if (s) await s.close();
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

// ---- reading copies handed to the window
//
// Reading copies are a subsystem of their own; until it arrives, a copy handed
// to this window is refused in words rather than half handled.

const NO_COPIES = 'Reading copies are not available in this build.';

/** What the window does with a reading copy handed to it. */
export async function askAboutCopy(path) {
  if (!session || !path) return;
  throw new Error(NO_COPIES);
}

/** The bring-in sheet for a copy (or for one still to be chosen). */
// Without a path the copy is to be chosen with DIALOGS.proofMarks.
export async function bringInCopy(_path = null) {
  if (!session) return;
  throw new Error(NO_COPIES);
}

/** A copy on the reading screen. */
export async function readCopy(path) {
  if (!session || !path) return;
  throw new Error(NO_COPIES);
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
  try {
    await withinLimit(session.close());
    warned = false;
    await letGo();
  } catch (e) {
    if (warned) {
      await letGo();
      return;
    }
    warned = true;
    bar.stuck(`Not saved — ${errorText(e)}. Close again to close anyway.`);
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
  wasComparing = comparingNow;
  const title = findChapter(session.book, chapterId)?.title ?? '';
  if (title !== chapterName) {
    chapterName = title;
    wiring.spine?.draw();
  }
  const seen = logLength();
  if (seen !== entriesSeen) {
    entriesSeen = seen;
    wiring.history?.refresh();
    wiring.spine?.draw();
  }
  wiring.gauge?.schedule();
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
  const before = chapterId;
  if (editor && before !== null && before !== id) closeSheet('rollback');
  editor?.destroy();
  editor = null;
  page().replaceChildren();
  const book = session.book;
  chapterId = findChapter(book, id) ? id : (book.chapters[0]?.id ?? null);
  wiring.emphasis?.letGo();
  drawDropCap();
  wiring.wordCount?.now();
  if (chapterId === null) return;
  editor = mountEditor(page(), session, chapterId, onChange, wiring.verbs, wiring.spelling, wiring.readMarks);
  wasComparing = false;
  chapterName = findChapter(book, chapterId)?.title ?? '';
  wiring.spine?.draw();
  const caret = editor.caret?.() ?? null;
  wiring.history?.show(caret);
  wiring.lorePanel?.show(caret, editor.caretText?.() ?? '', sceneAtCaret());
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

// ---- drafts and going back

function markDraft() {
  if (!session) return;
  nameADraft({
    already: session.drafts().map((d) => d.name),
    onName(said) {
      session.makeDraft(said);
      wiring.history?.refresh();
      bar.say(`Draft “${said}” marked`);
    },
    // Back to the writing, where the writer was.
    onClose: () => editor?.focus(),
  });
}

// Day, short month, hours and minutes in the machine's own way of saying them.
function stamp(at = new Date()) {
  try {
    return at.toLocaleString(undefined, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
  } catch {
    return String(at.getTime());
  }
}

/**
 * Goes back to a draft along a plan: the present is marked as a draft first,
 * so coming forward again is the same gesture. Answers that draft.
 */
export async function rollBackTo(plan, draft) {
  if (!session || !plan?.ok) return null;
  session.flush();
  const forward = session.makeDraft(`Before going back — ${stamp()}`);
  for (const ch of plan.chapters) {
    if (ch.make) session.addChapter({ id: ch.id, title: ch.title });
    else if (ch.title) session.renameChapter(ch.id, ch.title);
    session.syncChapter(ch.id, ch.rows);
  }
  for (const id of plan.gone) {
    const ch = findChapter(session.book, id);
    if (!ch) continue;
    // Every paragraph leaves like any cut, keeping its versions in the log.
    for (const sc of [...ch.scenes]) session.cutScene(sc.id);
    session.removeChapter(id);
  }
  session.flush();
  await session.save();
  // The editor holds a document from before.
  open(findChapter(session.book, chapterId) ? chapterId : (session.book.chapters[0]?.id ?? null));
  wiring.history?.refresh();
  bar.say(draft?.name ? `Went back to “${draft.name}”` : 'Went back to draft');
  return forward;
}

// ---- the clipboard verbs of the Edit menu

function focused() {
  editor?.focus();
  return editor?.view ?? null;
}

const clipboard = {
  writing: () => editor !== null,
  hasSelection: () => !!editor && !editor.view.state.selection.empty,
  canUndo: () => !!editor && undoDepth(editor.view.state) > 0,
  canRedo: () => !!editor && redoDepth(editor.view.state) > 0,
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
    if (text) view.pasteText(text);
  },
  selectAll() {
    const view = focused();
    if (view) selectAll(view.state, view.dispatch);
  },
  canCommand: () => !!editor && canOpenSlash(editor.view.state),
  command() {
    const view = focused();
    if (view) openSlash(view);
  },
};

// ---- the hooks the title bar asks

function hooks() {
  const file = {
    ...fileActions(() => session),
    hasBook: () => session !== null,
    markDraft,
    drafts() {
      if (session) openDrafts({ session, onChanged: () => wiring.history?.refresh() });
    },
    hasDrafts: () => (session?.drafts().length ?? 0) > 0,
    rollBack() {
      if (session) openRollback({ session, chapterId: editor ? chapterId : null, roll: rollBackTo });
    },
    saveMeans: () => saveMeans(),
    about: () =>
      openAbout({
        name: 'Quirel',
        art: mark,
        facts: live ? files.about : undefined,
        open: live ? files.aboutOpen : undefined,
      }),
  };
  const view = {
    showing: (side) => frame?.showing(side) ?? false,
    toggleSpine: () => frame?.toggle('spine'),
    togglePanels: () => frame?.toggle('panels'),
    sizes: scale.SIZES,
    scale: () => scale.uiScale(),
    chooseScale(step) {
      scale.chooseScale(step);
      frame?.apply();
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
    editTheme: (id) => openThemeEditor({ palette: id ?? null, onChanged: () => bar.draw() }),
    async bringInPalette() {
      await themes.bringInPalette();
      bar.draw();
    },
  };
  return { title: () => name, live, file, edit: clipboard, view };
}

// ---- once the session is open: the frame and the first chapter

function assemble(indicator) {
  frame = createFrame({ onChange: () => bar.drawSides() });
  bar.drawSides();
  floatingScrollbar(page(), document.getElementById('frame'));
  page().replaceChildren();
  // Inside the program's window the Lore tab waits for the world's answer.
  column = buildRightColumn(document.getElementById('panels'), { loreThere: !live, onTab: showPanel });
  wiring.history = createHistoryPanel(column.panel('history'), session, {
    onPick: (v) => (v ? editor?.compare(v) : editor?.stopComparing()),
  });
  showPanel(panelShowing());
  entriesSeen = logLength();
  const first = session.book.chapters[0]?.id ?? null;
  open(first);
  indicator.done();
  // Outside the program's window: a handle for whoever drives the page by hand.
  if (!live) {
    globalThis.quirel = {
      session,
      get editor() {
        return editor;
      },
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
  const held = launchedProof;
  launchedProof = null;
  if (held) await quietly(() => askAboutCopy(held));
  await quietly(() =>
    files.onLaunchedWith((said) => {
      if (said?.kind === 'proof') askAboutCopy(said.path).catch(() => {});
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
  stopBeingAWebPage({ live, ownMenu: true });
  themes.useNative(live);
  themes.applyTheme();
  scale.applyScale();
  themes.loadPalettes();
  themes.watchPalettes();
  prose.applyProse();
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
        bar.stuck(e ? `Not saved — ${errorText(e)}. Trying again…` : null);
      },
    });
    indicator.step('Restoring your place…');
    name = session.book.title || 'Untitled';
    bar.draw();
    if (live) globalThis.addEventListener('blur', () => session.save().catch(() => {}));
    assemble(indicator);
    if (live) await launchHooks();
    clock = setInterval(() => session.tick(), TICK_MS);
  } catch (e) {
    indicator.done();
    page().replaceChildren(el('p', 'boot-failure', errorText(e)));
  }
}

boot();
