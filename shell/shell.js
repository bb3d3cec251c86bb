// The writer window's entry: decides which book this window shows, makes the
// window usable before any disk answers, opens the book into a writing
// session, puts its first chapter on the page, and owns the two things that
// end a session: the window's close request and the file actions.
//
// Switching books never takes the window apart by hand: the native side is
// told which book to come back to and the page reloads, so every book arrives
// through the same resume path.

import { stopBeingAWebPage } from './kit/native.js';
import { contextMenu } from './writing/context-menu.js';
import { createTitlebar } from './frame/titlebar.js';
import { createFrame } from './frame/frame.js';
import { floatingScrollbar } from './kit/scroller.js';
import { closeButton, closeSheet, dragSheet } from './kit/sheet.js';
import { mark } from './kit/mark.js';
import { openAbout } from './frame/about.js';
import { createHistoryPanel } from './history/history.js';
import { createLorePanel } from './lore/lore-panel.js';
import { buildRightColumn, panelShowing } from './frame/right-column.js';
import { nameADraft, saveMeans, whatSaveMeans } from './history/draft.js';
import { machineSwitch, spellingSwitch } from './writing/switches.js';
import { showMarkNote, closeMarkNote, openNote } from './marks/mark-note.js';
import { shellVerbs } from './frame/verbs.js';
import { openHotkeys } from './frame/hotkeys.js';
import { createFocus } from './writing/focus.js';
import { createGauge, bench } from './writing/gauge.js';
import { openDrafts } from './history/drafts.js';
import { openRollback } from './history/rollback.js';
import { createSpine } from './frame/spine.js';
import { createMarksPanel } from './marks/marks-panel.js';
import { openSearch } from './writing/search.js';
import { createWordCount } from './writing/wordcount.js';
import { createEmphasisBar } from './writing/emphasis.js';
import { openBookSettings } from './frame/book-settings.js';
import { openBring, UNSTAMPED } from './copies/bring.js';
import { openCopyChoice } from './copies/copy-choice.js';
import { openSend } from './copies/send.js';
import { openReading } from './reading/reading.js';
import { readingCopy } from '../core/model/reading-copy.js';
import { opening } from './frame/opening.js';
import { button, el, errorText } from './kit/dom.js';
import { openExport } from './export/export.js';
import * as themes from './theme/themes.js';
import * as scale from './theme/scale.js';
import * as prose from './theme/prose.js';
import { openThemeEditor, useSheets } from './theme/theme-editor.js';
import * as files from '../core/backend/file-backend.js';
import { mockBackend } from '../core/backend/mock.js';
import { openBook } from '../core/model/open.js';
import { createMarking } from '../core/model/marking.js';
import { findChapter, locate, locateScene, paragraphs, DROP_LINES } from '../core/model/book.js';
import { editFor, splitFor } from '../core/model/proof.js';
import { createToday } from '../core/model/today.js';
import { currentCuts, cutsFromRemovals, removalsKnowWhere } from '../core/model/cuts.js';
import { readPref, writePref } from '../core/model/prefs.js';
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

// Whether the Lore tab is on screen: inside the program's window it waits
// for the world's answer.
let loreThere = !live;
let focus = null;
let viewHooks = null; // the View menu's hooks, which the backslash verbs share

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

// ---- reading copies handed to the window

const count = (n, noun) => `${n} ${noun}${n === 1 ? '' : 's'}`;

/** The title bar's line after marks were brought in. */
export function broughtLine(added, says) {
  if (!added) return 'No new marks';
  const reader = typeof says?.reader === 'string' ? says.reader.trim() : '';
  return `${count(added, 'mark')}${reader ? ` from ${reader}` : ' added'}`;
}

// New marks are switched on and shown where the writer will look for them.
function showBroughtMarks(added) {
  if (added > 0 && !showingMarks.on()) showingMarks.set(true);
  drawMarks();
  if (frame && !frame.showing('panels')) focus?.toggleSide('panels');
  showPanel('marks');
}

/** What the window does with a reading copy handed to it. */
export async function askAboutCopy(path) {
  if (!session || !path) return;
  let answer;
  try {
    answer = await files.proofMarks(path);
  } catch {
    // The bring-in sheet reads it again and says why it cannot.
    await bringInCopy(path);
    return;
  }
  const says = answer?.says ?? {};
  const theirs = says.bookId == null ? '' : String(says.bookId);
  openCopyChoice({
    says,
    ours: theirs === String(session.book.id),
    unsure: theirs === UNSTAMPED,
    onBring: () => bringInCopy(path),
    onRead: () => readCopy(path).catch((e) => bar.say(`Can't read copy — ${errorText(e)}`)),
    onMake: () =>
      fileActions(() => session)
        .makeBookFromCopy(path, says)
        .catch((e) => bar.say(`Book not created — ${errorText(e)}`)),
  });
}

/** The bring-in sheet for a copy, or for one still to be chosen. */
export async function bringInCopy(path = null) {
  if (!session) return;
  openBring({
    session,
    path,
    pick: () => openDialog(DIALOGS.proofMarks),
    read: files.proofMarks,
    onBrought(added, says) {
      showBroughtMarks(added);
      bar.say(broughtLine(added, says));
    },
  });
}

/** A copy on the reading screen, its marks written into the copy itself. */
export async function readCopy(path) {
  if (!session || !path || document.getElementById('reading')) return;
  const copy = await files.copyRead(path);
  const marking = createMarking({
    load: async () => copy.marks,
    put: files.copyMarkPut,
    drop: files.copyMarkDrop,
    onTrouble: (e) => bar.say(`Mark not saved to copy — ${errorText(e)}`),
  });
  await marking.open();
  const copySession = readingCopy({
    book: copy.book,
    says: { reader: copy.reader, delivery: copy.delivery, atSeq: copy.atSeq },
    marking,
  });
  session.flush();
  reader = openReading({
    session: copySession,
    onEscape: leaveFocusFirst,
    onClose: () => {
      reader = null;
      bar.backstage(null);
      editor?.focus();
    },
  });
  bar.backstage({ label: `Reading “${copy.book?.title || 'Untitled'}”`, onBack: () => reader?.close() });
}

// ---- the reading screen

let reader = null;
// The book's own, which the Read button and Ctrl+R close; a reading copy's
// closes by its back arrow only.
let readingScreen = null;

// Escape on the reading screen first leaves focus mode.
function leaveFocusFirst() {
  if (!focus?.on()) return false;
  focus.set(false);
  return true;
}

/** View → Read the book, the Read button and Ctrl+R: the book as pages, and back again. */
export async function readTheBook() {
  if (readingScreen) {
    readingScreen.close();
    return;
  }
  if (!session || document.getElementById('reading')) return;
  session.flush();
  await session.save?.().catch(() => {});
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  readingScreen = openReading({
    session,
    onEscape: leaveFocusFirst,
    onClose: () => {
      readingScreen = null;
      bar.reading(null);
      drawMarks();
      editor?.focus();
    },
  });
  bar.reading({ onBack: () => readingScreen?.close() });
}

/** Export proof…: the session settled and saved, then the send sheet. */
export async function sendCopy() {
  if (!session) return;
  // The flush's commit starts the save, so the replay sees every sentence.
  session.flush();
  openSend({
    session,
    details: async () => {
      try {
        return (await files.bookDetails()) ?? {};
      } catch {
        return {};
      }
    },
    onChanged: () => wiring.history?.refresh(),
    send: (book, about) => files.saveProof(about.filename, book, about),
  });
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

// ---- removed paragraphs (the ghosts)

let cutTotal = 0;
let cutsHeld = null;
let cutsAt = -1;

/** The removed paragraphs of a chapter, read once per log length. */
async function cutsFor(id) {
  const seen = logLength();
  if (cutsHeld === null || cutsAt !== seen) {
    const rows = await session.cuts();
    // Only the replay of the whole log can place rows that do not say where they were.
    if (Array.isArray(rows) && removalsKnowWhere(rows)) cutsHeld = { rows };
    else cutsHeld = { entries: await session.allEntries() };
    cutsAt = seen;
  }
  return cutsHeld.rows ? cutsFromRemovals(cutsHeld.rows, id) : currentCuts(cutsHeld.entries, id);
}

// An answer for a chapter that has since left the page is dropped.
function showCutsOf(id, then) {
  cutsFor(id)
    .then((cuts) => {
      if (editor && chapterId === id) editor.showCuts(cuts);
      then?.();
    })
    .catch(() => {});
}

async function recountCuts() {
  try {
    const counts = await session.counts();
    if (counts && typeof counts.cut === 'number' && counts.cut !== cutTotal) {
      cutTotal = counts.cut;
      wiring.spine?.draw();
    }
  } catch {
    // The title bar already says when the file cannot be reached.
  }
}

async function toggleCuts() {
  if (!editor) return;
  if (editor.cutsShowing()) {
    editor.hideCuts();
    return;
  }
  const id = chapterId;
  const cuts = await cutsFor(id);
  if (editor && chapterId === id) editor.showCuts(cuts);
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

// ---- reading marks in the writing

// Marks followed to where their words are now.
function marksNow() {
  if (!session) return [];
  if (typeof session.placedMarks === 'function') return session.placedMarks();
  if (typeof session.readingMarks === 'function') return session.readingMarks();
  return [];
}

/** The badge, the Marks panel, the title bar's proof button and the marks over the prose. */
export function drawMarks() {
  const marks = marksNow();
  // Every mark is still to do: carrying one out removes it.
  column?.badge(marks.length);
  wiring.marksPanel?.draw();
  bar?.drawProof();
  if (!editor) return;
  if (showingMarks.on()) editor.showMarks(marks);
  else editor.hideMarks();
}

/** Puts the caret in a paragraph anywhere in the book. */
export function goToParagraph(paragraphId) {
  const at = session ? locate(session.book, paragraphId) : null;
  if (!at) return;
  if (at.chapter.id !== chapterId || !editor) open(at.chapter.id);
  editor?.goTo(paragraphId);
}

/** Carries a mark out as an ordinary edit (one that settles and can be undone). */
export function applyMark(paragraphId, mark) {
  const at = session ? locate(session.book, paragraphId) : null;
  if (!at) return false;
  const text = at.paragraph.text ?? '';
  const edit = editFor(text, mark);
  const split = edit ? null : splitFor(text, mark);
  if (!edit && !split) return false;
  if (at.chapter.id !== chapterId || !editor) open(at.chapter.id);
  const pos = editor?.positionOf(paragraphId);
  if (pos === null || pos === undefined) return false;
  // The same command Enter runs, so identity is minted as for typing.
  if (split) return editor.splitAt(pos + 1 + split.at) !== false;
  editor.replaceRange(pos + 1 + edit.from, pos + 1 + edit.to, edit.insert);
  return true;
}

const sameId = (a, b) => String(a) === String(b);

/**
 * The note for a paragraph's marks, at a position, or under its dot; `ids`
 * keeps it to those marks. Reopened at the same place after a removal.
 */
export function openMarkNote(paragraphId, dot = null, position = null, ids = null) {
  closeMarkNote();
  if (!session) return;
  const wanted = ids ? ids.map(String) : null;
  const marks = marksNow().filter((m) => m.paragraphId === paragraphId && (!wanted || wanted.includes(String(m.id))));
  if (!marks.length) return;
  let at = position;
  if (!at && dot) {
    const box = dot.getBoundingClientRect();
    at = { left: box.left, top: box.bottom + 6 };
  }
  if (!at) at = { left: innerWidth / 2, top: innerHeight / 3 };
  showMarkNote({
    paragraphId,
    ids: wanted,
    marks,
    text: locate(session.book, paragraphId)?.paragraph.text ?? '',
    at,
    apply: (m) => applyMark(paragraphId, m),
    clear(m) {
      session.clearMark(m.id);
      drawMarks();
    },
    reopen: () => openMarkNote(paragraphId, null, at, wanted),
    keep: (t) => {
      const d = t.closest('.mark-dot');
      if (d) return d.dataset.pid === paragraphId;
      return !!t.closest('.proof-mark, .proof-added');
    },
  });
}

// A press and its release on marked words opens their note; a drag is a selection.
let pressedAt = null;
function watchMarkedWords() {
  document.addEventListener('mousedown', (e) => {
    pressedAt = { x: e.clientX, y: e.clientY };
  });
  document.addEventListener('mouseup', (e) => {
    const from = pressedAt;
    pressedAt = null;
    const words = e.target instanceof Element ? e.target.closest('.proof-mark[data-mark], .proof-added[data-mark]') : null;
    if (!words || !from || !session) return;
    if (Math.abs(e.clientX - from.x) > 3 || Math.abs(e.clientY - from.y) > 3) return;
    const id = words.dataset.mark;
    const open = openNote();
    if (open && open.single !== null && sameId(open.single, id)) {
      closeMarkNote();
      return;
    }
    const mark = marksNow().find((m) => sameId(m.id, id));
    if (mark) openMarkNote(mark.paragraphId, null, { left: e.clientX, top: e.clientY + 14 }, [String(mark.id)]);
  });
}

// ---- the Lore tab

function drawLoreRule() {
  column?.loreTab(loreThere);
  const label = loreThere ? 'History, Marks, Lore' : 'History, Marks';
  frame?.label('panels', label);
  bar?.nameSide('panels', label);
}

/** Shows or hides the Lore tab, and names the right column after what it holds. */
export function setLoreThere(there) {
  loreThere = !!there;
  drawLoreRule();
  if (!loreThere && panelShowing() === 'lore') showPanel('history');
}

// ---- the right-click menu and the spelling strips

function installContextMenu() {
  contextMenu({
    root: document.body,
    editor: () => editor,
    edit: clipboard,
    lore: {
      add() {
        const words = editor?.selectedWords?.() ?? '';
        showPanel('lore');
        wiring.lorePanel?.add?.(words);
      },
      there: () => loreThere && !!wiring.lorePanel,
    },
    spelling: {
      on: () => spelling.on(),
      suggest: (word) => (live ? files.spellSuggest(word) : Promise.resolve([])),
      add: (word) => (live ? files.spellAdd(word) : Promise.resolve()),
      ignore: (word) => (live ? files.spellIgnore(word) : Promise.resolve()),
    },
  });
}

// ---- world links in the writing

// The Lore panel's hold on the window: the world commands, the open dialog,
// the dictionary's answer for the lower-case rule, the underlines and the
// Lore-tab rule.
function loreBindings() {
  return {
    live,
    state: () => files.worldState(),
    read: () => files.worldRead(),
    connect: (path) => files.worldConnect(path),
    openEntry: (entryId) => files.worldShow(entryId),
    drop: (clearLinks) => files.worldForget(clearLinks),
    sceneLore: () => files.worldScenes(),
    setScene: (scene) => files.worldSceneSet(scene),
    pick: () => openDialog({ title: 'Connect a world file', multiple: false, directory: false, filters: [{ name: 'Sagery world', extensions: ['sagery'] }] }),
    readLinks: () => files.worldLinks(),
    putLink: (link) => files.worldLinkPut(link),
    dropLink: (id) => files.worldLinkDrop(id),
    addEntry: (name, entryId) => files.worldAdd(name, entryId),
    addAlias: (word, entryId) => files.worldAlias(word, entryId),
    addFact: (fact) => files.worldFact(fact),
    moveFacts: (moves) => files.worldMoveFacts(moves),
    ordinary: live ? (words) => files.spellOrdinary(words) : undefined,
    onLinks: () => drawLore(),
    onHover: (entry) => editor?.litEntry(entry?.id ?? ''),
    onState: (state) => setLoreThere(!!(state && (state.installed || state.connected || state.trouble))),
    menuOpen: () => !!bar?.menuOpen?.(),
  };
}

function drawLore() {
  if (!editor) return;
  const panel = wiring.lorePanel;
  panel?.resettle?.();
  if (panel && showingLore.on()) editor.setLoreLinks(panel.drawable?.() ?? [], panel.named?.() ?? null);
  else editor.setLoreLinks([], null);
}

// ---- the export studio

let exportComing = false;

/** File → Export: the studio over the book, with the bar in export state. */
export async function exportBook() {
  if (!session || exportComing || screenUp() || !wiring.openExport) return;
  focus?.set(false);
  exportComing = true;
  try {
    session.flush();
    let details = {};
    if (live) {
      try {
        details = (await files.bookDetails()) ?? {};
      } catch {
        details = {};
      }
    }
    const studio = wiring.openExport({
      session,
      details,
      save: live ? files.saveExport : undefined,
      openSaved: live ? files.openExportFile : undefined,
      onClose: () => bar.exporting(null),
    });
    bar.exporting({ onBack: () => studio?.close() });
  } finally {
    exportComing = false;
  }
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
  // Going back can move words between chapters that are not on the page.
  wiring.wordCount?.forget();
  // The editor holds a document from before.
  open(findChapter(session.book, chapterId) ? chapterId : (session.book.chapters[0]?.id ?? null));
  wiring.history?.refresh();
  drawMarks();
  bar.say(draft?.name ? `Went back to “${draft.name}”` : 'Went back to draft');
  return forward;
}

// ---- Ctrl+S

/** A screen that replaces the whole window is up: the keys of the writing stand aside. */
export function screenUp() {
  return !!document.getElementById('reading') || !!document.querySelector('.export');
}

function doSave(what) {
  if (!session) return;
  if (what === 'draft') {
    markDraft();
    return;
  }
  const caret = editor?.caret?.() ?? null;
  const newest = caret ? (session.versionsOf(caret) || []).find((v) => !v.from) : null;
  if (!newest) {
    bar.say('No version to star');
    return;
  }
  session.starVersion(newest.id, true);
  wiring.history?.refresh();
  bar.say('Version starred');
}

function ctrlS() {
  if (screenUp()) return;
  const what = saveMeans();
  if (what) doSave(what);
  else whatSaveMeans({ onChoose: (chosen) => doSave(chosen) });
}

// ---- the backslash verbs' handlers

function sceneOfCaret() {
  const pid = editor?.caret?.() ?? null;
  const at = pid ? locate(session.book, pid) : null;
  if (at) return at.scene;
  const sid = editor?.caretScene?.() ?? findChapter(session.book, chapterId)?.scenes[0]?.id ?? null;
  return sid ? (locateScene(session.book, sid)?.scene ?? null) : null;
}

const verbHandlers = {
  newScene() {
    if (!session || chapterId === null) return;
    const made = session.startScene({ chapterId });
    session.flush();
    open(chapterId);
    if (made?.id) editor?.goTo(made.id);
  },
  newChapter() {
    if (!session) return;
    const ch = session.addChapter({ title: '' });
    session.flush();
    open(ch?.id ?? chapterId);
  },
  nameScene() {
    const sc = session ? sceneOfCaret() : null;
    // After the backslash menu has put the focus back in the writing.
    if (sc) queueMicrotask(() => wiring.spine?.startRenaming(sc.id));
  },
  cutScene() {
    const sc = session ? sceneOfCaret() : null;
    if (!sc) return;
    session.flush();
    session.cutScene(sc.id);
    session.flush();
    open(chapterId);
  },
  // Removed paragraphs are the chapters column's: asked through the View hooks.
  hasCuts: () => !!viewHooks?.canShowCuts?.(),
  toggleCuts: () => viewHooks?.toggleCuts?.(),
  toggleSpine: () => focus?.toggleSide('spine'),
  togglePanels: () => focus?.toggleSide('panels'),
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
        if (session && !document.querySelector('.export')) focus?.set(!focus.on());
        return;
      }
      if (focus?.on() && e.ctrlKey && e.shiftKey && !e.altKey && /^[bh]$/i.test(key)) {
        e.preventDefault();
        e.stopPropagation();
        if (!document.getElementById('reading')) focus.toggleSide(key.toLowerCase() === 'b' ? 'spine' : 'panels');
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
        if (readingScreen) readingScreen.close();
        else if (!screenUp()) readTheBook();
        return;
      }
      if (ctrl && !e.altKey && !e.shiftKey && key.toLowerCase() === 'f') {
        e.preventDefault();
        if (!screenUp()) clipboard.find?.();
      }
    },
    true,
  );
  // Heard after everything else: only what nothing else used.
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented) return;
    if (e.key === 'Escape') {
      if (!focus?.on()) return;
      if (document.getElementById('reading') || document.querySelector('.tb-dropdown, .sheet, .mark-note')) return;
      focus.set(false);
      return;
    }
    if (e.key === 'Tab') {
      const t = e.target instanceof Element ? e.target : null;
      if (t && t.closest('input, textarea, select, .sheet, .export, [role="dialog"]:not(#reading)')) return;
      // The focus does not walk the bar and the columns.
      e.preventDefault();
    }
  });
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
  find: () => findInBook(),
  canCommand: () => !!editor && canOpenSlash(editor.view.state),
  command() {
    const view = focused();
    if (view) openSlash(view);
  },
};

/** Find in the book: the search sheet, whose pick puts the caret in its paragraph. */
function findInBook() {
  if (!session) return;
  openSearch({
    session,
    cuts: () => session.cuts(),
    onGo(id, paragraphId) {
      if (id !== chapterId || !editor) open(id);
      editor?.goTo(paragraphId);
    },
  });
}

function bookSettings() {
  if (!session) return;
  openBookSettings({
    session,
    facts: live ? files.bookFacts : undefined,
    details: live ? files.bookDetails : undefined,
    save: live ? files.saveBookDetails : undefined,
    reveal: live ? files.revealBookFile : undefined,
    onChanged() {
      name = session.book.title || 'Untitled';
      bar.draw();
    },
  });
}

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
    hotkeys: () => openHotkeys({ onChanged: () => bar.draw() }),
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
    showing: (side) => frame?.showing(side) ?? false,
    toggleSpine: () => focus?.toggleSide('spine'),
    togglePanels: () => focus?.toggleSide('panels'),
    focusing: () => !!focus?.on(),
    toggleFocus() {
      if (session && focus) focus.set(!focus.on());
    },
    hasMarks: () => (session?.readingMarks?.().length ?? 0) > 0,
    showMarks() {
      if (frame && !frame.showing('panels')) focus?.toggleSide('panels');
      showPanel('marks');
    },
    markDots: () => showingMarks.on(),
    toggleMarkDots() {
      showingMarks.set(!showingMarks.on());
      drawMarks();
    },
    hasLore: () => (wiring.lorePanel?.drawable?.()?.length ?? 0) > 0,
    loreThere: () => loreThere,
    loreUnderlines: () => showingLore.on(),
    toggleLoreUnderlines() {
      showingLore.set(!showingLore.on());
      drawLore();
    },
    spelling: () => spelling.on(),
    toggleSpelling() {
      spelling.set(!spelling.on());
      editor?.setSpelling(spelling.on());
    },
    showingCuts: () => !!editor?.cutsShowing(),
    canShowCuts: () => cutTotal > 0,
    async toggleCuts() {
      await toggleCuts();
      wiring.spine?.draw();
    },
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
  viewHooks = view;
  return { title: () => name, live, file, edit: clipboard, view };
}

// ---- once the session is open: the frame and the first chapter

// The spine's handlers: it asks, the window decides which chapter is on the page.
function spineHandlers(today) {
  return {
    chapterId: () => chapterId,
    onOpenChapter(id) {
      if (id !== chapterId || !editor) open(id);
    },
    onGoTo: (paragraphId) => editor?.goTo(paragraphId),
    onChapterRenamed(id, title) {
      if (id === chapterId) editor?.setTitle(title);
    },
    onStructureChanged(id) {
      // A move can change a chapter that is not open.
      wiring.wordCount?.forget();
      open(id ?? chapterId);
    },
    onCutScene(sceneId) {
      session.flush();
      session.cutScene(sceneId);
      session.flush();
      open(chapterId);
    },
    // The strip's readout names the open chapter's target.
    onTargetChanged: () => wiring.wordCount?.now(),
    words: (id) => wiring.wordCount?.words(id) ?? null,
    today: () => ({ words: today.words(wiring.wordCount?.total() ?? null), target: today.target() }),
    setTodayTarget: (words) => today.setTarget(words),
  };
}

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
  column = buildRightColumn(document.getElementById('panels'), { loreThere, onTab: showPanel });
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
    count: () => cutTotal,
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
