// The file backend: one book file reached through the native commands, and one
// thin wrapper per native command the writer's page calls. Wrappers pass the
// command's answer and its error text through unchanged; none retries and none
// catches (retrying saves is the session's business).
//
// The bridge is imported on first use, never when this module loads, so a page
// outside the program's window never touches it and nothing under core/ has to
// ask where it runs.

import { assertBackend } from './adapter.js';
import { noMarks } from '../model/marks.js';
import { errorText } from '../model/error-text.js';
import { inSlices } from '../model/slices.js';
import { answerInRows } from './rows.js';

let bridgePromise = null;

function bridge() {
  if (!bridgePromise) bridgePromise = import('./bridge.js');
  return bridgePromise;
}

/**
 * Replace the bridge (an object with `invoke`, `listen` and `saveDialog`), for
 * tests; null goes back to the real one on next use.
 */
export function useBridge(fake) {
  bridgePromise = fake ? Promise.resolve(fake) : null;
}

async function call(name, args) {
  const b = await bridge();
  return args === undefined ? b.invoke(name) : b.invoke(name, args);
}

/** The backend over `book_open`'s answer {path, book, log}. Making it calls nothing. */
export function fileBackend(loaded) {
  // Obtained once, shared by every member, awaited on every call.
  const ready = bridge();
  ready.catch(() => {});
  const invoke = async (name, args) => {
    const b = await ready;
    return args === undefined ? b.invoke(name) : b.invoke(name, args);
  };

  return assertBackend({
    name: 'quirel file',
    path: loaded.path,

    async load() {
      return {
        book: loaded.book,
        log: { ...loaded.log, ask: (ids) => invoke('log_versions', { ids }) },
      };
    },

    counts: () => invoke('log_counts'),
    cuts: () => invoke('log_cuts'),
    allEntries: () => invoke('log_all'),

    // Absent marks mean "no emphasis now", never "leave it as it was", so null
    // is always sent rather than leaving the key out.
    saveText: (paragraphId, text, marks) =>
      invoke('save_text', { paragraphId, text, marks: noMarks(marks) ? null : marks }),

    saveStructure: (book) => invoke('save_structure', { book }),
    append: (entries) => invoke('append_entries', { entries }),
    // The outline and the history it goes with, in one transaction.
    saveTogether: (book, entries) => invoke('save_together', { book, entries }),
  });
}

// Books and the window.

export const lastBookPath = () => call('book_last');
export const openBookFile = (path) => call('book_open', { path });
export const createBookFile = async (path, title) => {
  await call('book_create', { path, title });
};
export const checkBookFile = (path) => call('book_check', { path });
export const recentBooks = () => call('book_recent');
export const bookPath = () => call('book_path');
export const closeBookFile = () => call('book_close');
export const bookFacts = () => call('book_facts');
export const bookDetails = () => call('book_details');
export const saveBookDetails = (details) => call('set_book_details', { details });
export const copyBookFile = (to) => call('copy_book', { to });
export const revealBookFile = () => call('reveal_book');
export const readingMarks = () => call('reading_marks');
export const saveReadingMark = (mark) => call('save_reading_mark', { mark });
export const clearReadingMark = (id) => call('clear_reading_mark', { id });
export const about = () => call('about');
export const aboutOpen = (which) => call('about_open', { which });
export const launchedWith = () => call('launched_with');
export const wantedScene = () => call('wanted_scene');

// Events are addressed to this window only: with several windows open, a
// listener on every window would make each of them react.

/** Calls `handler` with {path, kind}; answers a promise of a function that stops. */
export async function onLaunchedWith(handler) {
  const b = await bridge();
  return b.listen('launched-with', (payload) => handler(payload));
}

/** Calls `handler` with the scene id as text; answers a promise of a function that stops. */
export async function onGoToScene(handler) {
  const b = await bridge();
  return b.listen('go-to-scene', (payload) => handler(payload == null ? '' : String(payload)));
}

// Reading copies.

/**
 * Ask where to save a reading copy, then write it. Answers the copy's delivery
 * id, or null (nothing sent) when the writer cancels the dialog.
 */
export async function saveProof(filename, book, { reader, draft, byline, atSeq } = {}) {
  const b = await bridge();
  const to = await b.saveDialog({
    title: 'Export proof',
    defaultPath: filename,
    filters: [{ name: 'Quirel reading copy', extensions: ['proof'] }],
  });
  if (to == null) return null;
  return b.invoke('save_proof', {
    to,
    book,
    reader: reader ?? '',
    draft: draft ?? '',
    byline: byline ?? '',
    atSeq: atSeq ?? 0,
  });
}

export const proofMarks = (path) => call('proof_marks', { path });
export const copyRead = (path) => call('copy_read', { path });
export const copyMarkPut = (mark) => call('copy_mark_put', { mark });
export const copyMarkDrop = (id) => call('copy_mark_drop', { id });
export const bookFromCopy = (copy, path) => call('book_from_copy', { copy, path });

// Export.

/**
 * Ask where to save an export, then send its bytes. Answers the chosen path,
 * or null (nothing sent) when the writer cancels the dialog.
 */
export async function saveExport(filename, bytes) {
  const b = await bridge();
  const dot = filename.lastIndexOf('.');
  const ext = dot > 0 ? filename.slice(dot + 1) : '';
  const to = await b.saveDialog({
    title: 'Export',
    defaultPath: filename,
    filters: ext ? [{ name: ext.toUpperCase(), extensions: [ext] }] : [],
  });
  if (to == null) return null;
  // A plain list of byte values would go out as its text, not as bytes.
  const body = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
  await b.invoke('save_export', undefined, { body, headers: { to: encodeURIComponent(to) } });
  return to;
}

export const openExportFile = () => call('open_export');

// Spelling.

export const spellCheck = (batch) => call('spell_check', { batch });
export const spellOrdinary = (words) => call('spell_ordinary', { words });
export const spellSuggest = (word) => call('spell_suggest', { word });
export const spellAdd = (word) => call('spell_add', { word });
export const spellIgnore = (word) => call('spell_ignore', { word });

// World links.

export const worldState = () => call('world_state');
export const worldConnect = (path) => call('world_connect', { path });
// A world of tens of thousands of entries is tens of megabytes of JSON:
// taken in a row at a time, in slices, never parsed in one call.
export async function worldRead() {
  const bytes = await (await bridge()).invokeBytes('world_read');
  try {
    return await inSlices(answerInRows(bytes));
  } catch (e) {
    throw errorText(e);
  }
}
export const worldShow = (entryId) => call('world_show', { entryId });
export const worldForget = (clearLinks) => call('world_forget', { clearLinks: !!clearLinks });
export const worldScenes = () => call('world_scenes');
export const worldSceneSet = (scene) => call('world_scene_set', { scene });
export const worldLinks = () => call('world_links');
export const worldLinkPut = (link) => call('world_link_put', { link });
export const worldLinkDrop = (id) => call('world_link_drop', { id });
export const worldAdd = (name, entryId) => call('world_add', { name, entryId });
export const worldAlias = (word, entryId) => call('world_alias', { word, entryId });
export const worldFact = (fact) => call('world_fact', { fact });
export const worldMoveFacts = (moves) => call('world_move_facts', { moves });
