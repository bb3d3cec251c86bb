// Colour themes: the design-token list, the three built-in themes, the theme
// in force, the writer's own palettes (a local mirror of the library shared
// with the maker's other programs) and palette files in and out.
//
// Every colour of the window is a custom property on the document root; a
// theme is a plain map from token to colour. The mirror in local storage lets
// a theme be painted synchronously before the first paint; the shared file,
// read and written through native commands only inside the program's window,
// is the truth the mirror follows.

import {
  cleanTokens,
  mintPaletteId,
  nameNotTaken,
  readLibrary,
  readPaletteFile,
  writeLibrary,
  writePaletteFile,
} from '../../core/theme/palettes.js';
import { readPref, writePref } from '../../core/model/prefs.js';
import { errorText } from '../../core/model/error-text.js';

/**
 * The contract between palettes and the style sheets: a theme may set exactly
 * these tokens; the editor lists them in this order under these groups.
 */
export const PARTS = [
  { group: 'Window', token: '--chrome', name: 'Background', where: 'Title bar, sheets' },
  { group: 'Window', token: '--chrome-side', name: 'Panels', where: 'Side columns' },
  { group: 'Window', token: '--chrome-raised', name: 'Menus', where: 'Menus, pop-ups' },
  { group: 'Window', token: '--chrome-line', name: 'Lines', where: 'Borders, dividers' },
  { group: 'Window', token: '--chrome-ink', name: 'Text', where: 'Chapter names, menu items' },
  { group: 'Window', token: '--chrome-ink-dim', name: 'Text, faded', where: 'Dates, hints, counts' },
  { group: 'Window', token: '--accent', name: 'Highlight', where: 'Current chapter, main buttons' },
  { group: 'Desk', token: '--desk', name: 'Desk', where: 'Behind the page' },
  { group: 'Desk', token: '--shade', name: 'Shadow', where: 'Under page and menus' },
  { group: 'Page', token: '--paper', name: 'Paper', where: 'Writing page' },
  { group: 'Page', token: '--paper-ink', name: 'Ink', where: 'Your words' },
  { group: 'Page', token: '--paper-dim', name: 'Faded ink', where: 'Old versions, scene breaks' },
  { group: 'Page', token: '--paper-raised', name: 'Boxes', where: 'Comparison card, \\ menu' },
  { group: 'Page', token: '--paper-line', name: 'Rules', where: 'Borders on the page' },
  { group: 'Page', token: '--paper-pick', name: 'Picked out', where: 'Highlighted menu row' },
  { group: 'Marks', token: '--mark', name: 'Proof marks', where: 'Corrections on the words' },
  { group: 'Marks', token: '--ghost', name: 'Cut text', where: 'Removed paragraphs' },
  { group: 'Marks', token: '--diff-added', name: 'Words added', where: 'Behind new words' },
  { group: 'Marks', token: '--diff-added-line', name: 'Added, underline', where: 'Under new words' },
  { group: 'Marks', token: '--diff-cut', name: 'Words removed', where: 'Behind removed words' },
  { group: 'Marks', token: '--diff-cut-line', name: 'Removed, strike', where: 'Through removed words' },
  { group: 'Marks', token: '--misspelt', name: 'Spelling', where: 'Wavy underline' },
];

const TOKENS = PARTS.map((p) => p.token);

// One column per built-in theme, in PARTS order.
const VALUES = {
  graphite: ['#26221d', '#201c18', '#312b24', '#423a30', '#f3ebde', '#b5a690', '#e8a24c', '#171411',
    'rgba(0, 0, 0, .55)', '#2d2822', '#f6efe2', '#b8aa95', '#383128', '#4a4136', '#40372c', '#ff8a2b',
    '#a09379', '#23422b', '#5fbf72', '#c0a69b', '#c0634f', '#ff6a55'],
  slate: ['#f2f2f2', '#e8e8e8', '#fafafa', '#d6d6d6', '#222222', '#5c5c5c', '#8f4a17', '#dcdcdc',
    'rgba(0, 0, 0, .18)', '#fdfdfd', '#1a1a1a', '#5e5e5e', '#ffffff', '#e2e2e2', '#efefef', '#c63d0c',
    '#757575', '#dcf0cf', '#4f9a3a', '#6e6e6e', '#c0705a', '#c8200f'],
  linen: ['#eaeff5', '#dce4ee', '#f6f8fb', '#c8d3e0', '#16202b', '#485869', '#22609c', '#d1dbe7',
    'rgba(30, 45, 70, .22)', '#fafbfc', '#161a1f', '#5c636c', '#ffffff', '#dce2ea', '#e4ebf4', '#c63d0c',
    '#6d737b', '#d4f0e0', '#3f9e74', '#6e706b', '#c0705a', '#c8200f'],
};

const tokenMap = (values) => Object.fromEntries(TOKENS.map((t, i) => [t, values[i]]));

/** The built-in themes by id, in menu order. Fixed; never edited. */
export const THEMES = Object.freeze({
  graphite: Object.freeze({ id: 'graphite', name: 'Warm graphite', tokens: Object.freeze(tokenMap(VALUES.graphite)) }),
  slate: Object.freeze({ id: 'slate', name: 'Paper and slate', tokens: Object.freeze(tokenMap(VALUES.slate)) }),
  linen: Object.freeze({ id: 'linen', name: 'Cool linen', tokens: Object.freeze(tokenMap(VALUES.linen)) }),
});

/** Worn until the writer chooses another, and whenever the chosen one is gone. */
export const FALLBACK = 'graphite';

/** The palette file's extension, for dialog filters and suggested names. */
export const PALETTE_EXT = 'quirtheme';

const KEY_THEME = 'quirel.theme';
const KEY_MIRROR = 'quirel.palettes';
const KEY_OLDER = 'quirel.theme.custom';
const KEY_MOVED = 'quirel.theme.custom.moved';

const OUTSIDE = "Palette files need the program's window.";
const FILTERS = [{ name: 'Quirel palette', extensions: [PALETTE_EXT] }];

const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
const isBuiltIn = (id) => typeof id === 'string' && has(THEMES, id);

// ---- local storage: unreadable reads as absent, a failed write loses only the preference

// ---- the native side, present only inside the program's window

let loadBridge = null;
let bridgePromise = null;

/**
 * Tell the themes whether they run inside the program's window. Only the
 * page's entry knows: it passes true (the bridge module is loaded on first
 * use), or a bridge object {invoke, openDialog, saveDialog}; null or false
 * keeps every palette in the mirror alone and calls no command.
 */
export function useNative(bridge) {
  bridgePromise = null;
  if (!bridge) loadBridge = null;
  else if (bridge === true) loadBridge = () => import('../../core/backend/bridge.js');
  else loadBridge = () => Promise.resolve(bridge);
}

const asError = (e) => (e instanceof Error ? e : new Error(errorText(e)));

async function bridge() {
  if (!loadBridge) throw new Error(OUTSIDE);
  if (!bridgePromise) bridgePromise = loadBridge();
  return bridgePromise;
}

async function command(name, args) {
  const b = await bridge();
  try {
    return await b.invoke(name, args);
  } catch (e) {
    throw asError(e);
  }
}

async function dialog(kind, options) {
  const b = await bridge();
  try {
    return await b[kind](options);
  } catch (e) {
    throw asError(e);
  }
}

// ---- the library in memory and its mirror

let library = null;
// Moves on with every change made here, so a read of the shared file that
// was sent before the change cannot undo it when it answers.
let generation = 0;

function palettes() {
  if (library === null) library = readLibrary(readPref(KEY_MIRROR) ?? '', TOKENS);
  return library;
}

async function writeLibraryEverywhere(list) {
  library = list;
  generation += 1;
  const text = writeLibrary(list);
  writePref(KEY_MIRROR, text);
  if (!loadBridge) return;
  try {
    await command('themes_write', { text });
  } catch {
    // Not shared this time; the mirror keeps the change.
  }
}

// ---- the choice: kept for this page's life even when storage refuses it

let choiceHere = null;
const storedChoice = () => choiceHere ?? readPref(KEY_THEME);

function rememberChoice(id) {
  choiceHere = id;
  writePref(KEY_THEME, id);
}

function olderPalette() {
  const raw = readPref(KEY_OLDER);
  if (raw === null) return null;
  let data;
  try {
    data = JSON.parse(raw);
  } catch {
    return null;
  }
  const tokens = cleanTokens(data, TOKENS);
  return Object.keys(tokens).length > 0 ? tokens : null;
}

// ---- themes

/** The writer's palettes as {id, name}, in library order. */
export function ownPalettes() {
  return palettes().map(({ id, name }) => ({ id, name }));
}

/** A built-in theme or an own palette as {id, name, tokens, own}; null when unknown. */
export function paletteById(id) {
  if (isBuiltIn(id)) {
    const t = THEMES[id];
    return { id: t.id, name: t.name, tokens: { ...t.tokens }, own: false };
  }
  const p = palettes().find((x) => x.id === id);
  return p ? { id: p.id, name: p.name, tokens: { ...p.tokens }, own: true } : null;
}

/** Every theme that can be chosen: built-ins, then own palettes; each {id, name, own}. */
export function allThemes() {
  return [
    ...Object.values(THEMES).map((t) => ({ id: t.id, name: t.name, own: false })),
    ...palettes().map((p) => ({ id: p.id, name: p.name, own: true })),
  ];
}

/** The theme in force: the stored choice while it can still be found, else graphite. */
export function chosenTheme() {
  const id = storedChoice() ?? FALLBACK;
  if (id === 'custom' && olderPalette()) return 'custom';
  return paletteById(id) ? id : FALLBACK;
}

/** Whether a colour counts as dark; only six-digit hex is weighed, anything else is dark. */
export function isDark(colour) {
  if (typeof colour !== 'string') return true;
  const hex = colour.trim().replace(/^#/, '');
  if (!/^[0-9a-f]{6}$/i.test(hex)) return true;
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return 0.299 * r + 0.587 * g + 0.114 * b < 140;
}

/**
 * A palette's tokens with every missing token taken from the nearer built-in
 * theme: graphite when its background is dark (or missing), slate otherwise.
 */
export function filledOut(tokens) {
  const given = tokens && typeof tokens === 'object' ? tokens : {};
  const base = isDark(given['--chrome']) ? THEMES.graphite.tokens : THEMES.slate.tokens;
  const out = {};
  for (const t of TOKENS) out[t] = has(given, t) ? given[t] : base[t];
  return out;
}

function tokensFor(id) {
  if (id === 'custom') {
    const older = olderPalette();
    return older ? filledOut(older) : { ...THEMES.graphite.tokens };
  }
  if (isBuiltIn(id)) return { ...THEMES[id].tokens };
  const p = palettes().find((x) => x.id === id);
  return p ? filledOut(p.tokens) : { ...THEMES.graphite.tokens };
}

let worn = null;
let previewing = false;

function paint(tokens) {
  worn = { ...tokens };
  const root = globalThis.document?.documentElement;
  if (!root) return;
  for (const t of TOKENS) root.style.removeProperty(t);
  for (const [t, v] of Object.entries(tokens)) root.style.setProperty(t, v);
  root.style.colorScheme = isDark(tokens['--chrome']) ? 'dark' : 'light';
}

/** Puts a theme on the window (default: the one in force); answers the tokens set. */
export function applyTheme(id = chosenTheme()) {
  const tokens = tokensFor(id);
  paint(tokens);
  previewing = false;
  globalThis.document?.documentElement.setAttribute('data-theme', id);
  return tokens;
}

/** Stores the choice and wears it. */
export function chooseTheme(id) {
  rememberChoice(id);
  return applyTheme(id);
}

/** Puts colours on the window without storing anything; `data-theme` stays. */
export function previewTokens(tokens) {
  const full = filledOut(cleanTokens(tokens, TOKENS));
  paint(full);
  previewing = true;
  return full;
}

/** A copy of the tokens the window wears now. */
export function seedCustom() {
  return worn ? { ...worn } : tokensFor(chosenTheme());
}

// ---- the shared file

let carriedThisPage = false;

// The single palette kept before the library existed joins the library once.
async function carryOlderPalette() {
  if (carriedThisPage || readPref(KEY_MOVED)) return false;
  carriedThisPage = true;
  const older = olderPalette();
  if (!older) {
    writePref(KEY_MOVED, '1');
    return false;
  }
  const saved = await savePalette({ name: 'My palette', tokens: older });
  if (storedChoice() === 'custom') rememberChoice(saved.id);
  writePref(KEY_MOVED, '1');
  return true;
}

/**
 * Reads the shared file and repaints only when it differs from the mirror.
 * Failures are silent. Answers the own palettes.
 */
export async function loadPalettes() {
  if (!loadBridge) return ownPalettes();
  try {
    const asked = generation;
    const text = await command('themes_read', {});
    if (typeof text !== 'string' || generation !== asked) return ownPalettes();
    const read = readLibrary(text, TOKENS);
    const changed = writeLibrary(read) !== writeLibrary(palettes());
    if (changed) {
      library = read;
      writePref(KEY_MIRROR, writeLibrary(read));
    }
    const carried = await carryOlderPalette();
    // A preview in the theme editor is the editor's to end.
    if ((changed || carried) && !previewing) applyTheme();
  } catch {
    // The mirror stays as it was.
  }
  return ownPalettes();
}

let watching = null;

/** Inside the program's window, re-reads the shared file whenever the window gains focus. */
export function watchPalettes() {
  if (!loadBridge || watching || !globalThis.addEventListener) return () => {};
  watching = () => {
    loadPalettes();
  };
  globalThis.addEventListener('focus', watching);
  return () => {
    globalThis.removeEventListener('focus', watching);
    watching = null;
  };
}

/**
 * Adds a palette (no id) or changes one; the name steps past every other
 * palette's name. Answers the palette as saved.
 */
export async function savePalette({ id, name, tokens } = {}) {
  const list = palettes().slice();
  const at = id ? list.findIndex((p) => p.id === id) : -1;
  const taken = list.filter((_, i) => i !== at).map((p) => p.name);
  const saved = {
    id: at >= 0 ? list[at].id : mintPaletteId(list.map((p) => p.id)),
    name: nameNotTaken(name, taken),
    tokens: cleanTokens(tokens, TOKENS),
  };
  if (at >= 0) list[at] = saved;
  else list.push(saved);
  await writeLibraryEverywhere(list);
  return { ...saved, tokens: { ...saved.tokens } };
}

/** Deletes a palette (from the shared file too); answers the own palettes. */
export async function removePalette(id) {
  const list = palettes();
  const kept = list.filter((p) => p.id !== id);
  if (kept.length !== list.length) await writeLibraryEverywhere(kept);
  if (storedChoice() === id) chooseTheme(FALLBACK);
  return ownPalettes();
}

/** The palette file text of a theme, every colour filled in; null for an unknown id. */
export function paletteFileText(id) {
  const p = paletteById(id);
  if (!p) return null;
  return writePaletteFile({ name: p.name, tokens: p.own ? filledOut(p.tokens) : p.tokens });
}

/** Takes a palette file's text in as a new palette; answers it. */
export async function importPaletteText(text) {
  const read = readPaletteFile(text, TOKENS);
  if (!read) throw new Error('Not a Quirel palette.');
  return savePalette({ name: read.name, tokens: read.tokens });
}

/** Reads a palette file and takes it in. */
export async function importPaletteFile(path) {
  const text = await command('theme_file_read', { path });
  return importPaletteText(text);
}

/** Writes a theme's palette file (the native side refuses another extension). */
export async function exportPaletteFile(id, path) {
  const text = paletteFileText(id);
  if (text === null) throw new Error('Palette not found.');
  await command('theme_file_write', { path, text });
}

/** The save dialog for sending a palette; the chosen path, or null when cancelled. */
export async function askWhereToSend(name) {
  // Characters a file name cannot hold are left out of the suggestion.
  const base = String(name ?? '').replace(/[\\/:*?<>|"]/g, '').trim() || 'Untitled palette';
  const path = await dialog('saveDialog', { title: 'Send palette', defaultPath: `${base}.${PALETTE_EXT}`, filters: FILTERS });
  return typeof path === 'string' && path !== '' ? path : null;
}

/** The whole bring-in gesture: choose a file, take it in, wear it. Null when cancelled. */
export async function bringInPalette() {
  let path = await dialog('openDialog', { multiple: false, filters: FILTERS });
  if (Array.isArray(path)) path = path[0];
  if (typeof path !== 'string' || path === '') return null;
  const palette = await importPaletteFile(path);
  chooseTheme(palette.id);
  return palette;
}
