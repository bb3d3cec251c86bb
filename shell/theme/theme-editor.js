// The theme editor: a floating sheet listing every design token with a colour
// picker, painting each change on the whole window at once. Nothing reaches
// the shared library until Save or Send…, so Cancel leaves no trace.

import {
  PARTS,
  THEMES,
  applyTheme,
  askWhereToSend,
  chooseTheme,
  chosenTheme,
  exportPaletteFile,
  filledOut,
  ownPalettes,
  paletteById,
  previewTokens,
  removePalette,
  savePalette,
  seedCustom,
} from './themes.js';
import { bareLabel, el, errorText } from '../kit/dom.js';
import { holdFocus } from '../kit/hold-focus.js';

export const SHEET_ID = 'theme-editor';
const SENT_FOR = 4000;

// ---- the window's sheet functions, handed over by the frame

function plainCloseButton(onClose) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'sheet-close';
  button.title = 'Close';
  button.setAttribute('aria-label', 'Close');
  button.setAttribute('data-sheet-close', '');
  button.textContent = '×';
  button.addEventListener('click', () => onClose());
  return button;
}

function plainCloseSheet(id) {
  const sheet = document.getElementById(id);
  if (!sheet) return;
  sheet.querySelector('[data-sheet-close]')?.click();
  sheet.remove();
}

// Until the frame hands over its own `dragSheet`, a sheet stays where it is put.
const notDraggable = () => {};

let sheets = { closeSheet: plainCloseSheet, closeButton: plainCloseButton, dragSheet: notDraggable };

/** The frame's sheet functions {closeSheet, closeButton, dragSheet}, shared by every sheet. */
export function useSheets(kit) {
  sheets = { ...sheets, ...kit };
}

// ---- colours as the fields show and take them

const HEX3 = /^#?([0-9a-f])([0-9a-f])([0-9a-f])$/i;
const HEX6 = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})?$/i;
const RGB = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*(0|1|0?\.\d+)\s*)?\)$/i;

// {r, g, b, alpha} of a colour text, alpha the fourth number as written; null when unreadable.
function readColour(text, { eightDigits = true } = {}) {
  if (typeof text !== 'string') return null;
  const t = text.trim();
  let m = HEX3.exec(t);
  if (m) return { r: parseInt(m[1] + m[1], 16), g: parseInt(m[2] + m[2], 16), b: parseInt(m[3] + m[3], 16) };
  m = HEX6.exec(t);
  if (m && (eightDigits || !m[4])) return { r: parseInt(m[1], 16), g: parseInt(m[2], 16), b: parseInt(m[3], 16) };
  m = RGB.exec(t);
  if (m) {
    const [r, g, b] = [m[1], m[2], m[3]].map((n) => Math.min(255, Number(n)));
    return { r, g, b, alpha: m[4] };
  }
  return null;
}

const hex2 = (n) => n.toString(16).padStart(2, '0');
const asHex = ({ r, g, b }) => `#${hex2(r)}${hex2(g)}${hex2(b)}`;

/** Six lower-case hex digits after "#"; transparency is not shown; "#000000" when unreadable. */
export function fieldColour(value) {
  const c = readColour(value);
  return c ? asHex(c) : '#000000';
}

// The new colour keeps the old value's transparency, so a shadow can be
// tinted without an alpha control.
function recoloured(old, c) {
  const before = readColour(old);
  if (before?.alpha !== undefined) return `rgba(${c.r}, ${c.g}, ${c.b}, ${before.alpha})`;
  return asHex(c);
}

// "My palette", or "My palette 2", 3… past the own palettes' names.
function suggestedName() {
  const taken = new Set(ownPalettes().map((p) => p.name.toLowerCase()));
  if (!taken.has('my palette')) return 'My palette';
  for (let n = 2; ; n += 1) if (!taken.has(`my palette ${n}`)) return `My palette ${n}`;
}

const fileName = (path) => path.split(/[\\/]/).pop();

/**
 * Opens the palette sheet. `palette` is an own palette's id, or null for a
 * new one. `onClose` is told when the sheet goes, however it goes;
 * `onChanged` when the library changed. Answers {close}, which cancels.
 */
export function openThemeEditor({ palette = null, onClose, onChanged, host } = {}) {
  sheets.closeSheet(SHEET_ID);

  const start = palette ? paletteById(palette) : null;
  const editingAtOpen = start?.own ? start : null;
  let editing = editingAtOpen ? editingAtOpen.id : null;
  // Cancel puts back what was worn when the sheet opened, or the palette
  // this sheet last kept.
  let restore = chosenTheme();
  let working = editingAtOpen ? { ...editingAtOpen.tokens } : seedCustom();
  let name = editingAtOpen ? editingAtOpen.name : suggestedName();
  let armed = false;
  let busy = false;
  let closed = false;
  let lineTimer = null;
  // The other palettes to start from, as they are now.
  const sources = [
    ...Object.values(THEMES).map((t) => ({ id: t.id, name: t.name, tokens: { ...t.tokens } })),
    ...ownPalettes()
      .filter((p) => p.id !== editing)
      .map((p) => ({ id: p.id, name: p.name, tokens: paletteById(p.id).tokens })),
  ];

  const sheet = el('div', 'sheet theme-editor');
  sheet.id = SHEET_ID;
  sheet.setAttribute('role', 'dialog');
  const labelSheet = () => sheet.setAttribute('aria-label', editing ? `Palette: ${name}` : 'New palette');
  labelSheet();

  const head = el('div', 'sheet-head');
  const title = el('h2', 'sheet-title', editing ? 'Edit palette' : 'New palette');
  head.append(title, sheets.closeButton(() => cancel()));

  const body = el('div', 'sheet-body');
  const nameRow = el('label', 'sheet-field te-name-row');
  const nameField = el('input', 'sheet-input te-name');
  nameField.type = 'text';
  nameField.value = name;
  nameField.spellcheck = false;
  nameField.setAttribute('aria-label', 'Palette name');
  nameField.addEventListener('input', () => {
    name = nameField.value;
  });
  nameRow.append(el('span', 'sheet-name', 'Name'), nameField);

  const list = el('div', 'sheet-list te-parts');
  const rows = new Map();
  let group = null;
  for (const part of PARTS) {
    if (part.group !== group) {
      group = part.group;
      list.append(el('h3', 'te-group', group));
    }
    const row = el('div', 'te-row');
    row.dataset.token = part.token;
    const picker = el('input', 'te-pick');
    picker.type = 'color';
    picker.setAttribute('aria-label', part.name);
    const words = el('div', 'te-words');
    words.append(el('span', 'te-part', part.name), el('span', 'te-where', part.where));
    const field = el('input', 'sheet-input te-hex');
    field.type = 'text';
    field.spellcheck = false;
    field.setAttribute('aria-label', `${part.name}, as a hex color`);
    picker.addEventListener('input', () => change(part.token, readColour(picker.value)));
    field.addEventListener('change', () => {
      const c = readColour(field.value, { eightDigits: false });
      if (c) change(part.token, c);
      else showColour(part.token);
    });
    row.append(picker, words, field);
    list.append(row);
    rows.set(part.token, { picker, field });
  }

  const line = el('p', 'sheet-note te-line');
  line.setAttribute('aria-live', 'polite');
  body.append(nameRow, list, line);

  const foot = el('div', 'sheet-foot');
  const from = el('select', 'te-from');
  from.setAttribute('aria-label', 'Start from');
  from.append(new Option('Start from…', ''));
  for (const s of sources) from.append(new Option(s.name, s.id));
  from.addEventListener('change', () => {
    const source = sources.find((s) => s.id === from.value);
    from.value = '';
    if (!source) return;
    working = { ...source.tokens };
    showAll();
    disarm();
    preview();
    markEditing();
  });
  const button = (label, className = 'sheet-button') => {
    const b = el('button', className, label);
    b.type = 'button';
    return b;
  };
  const send = button('Send…');
  const del = editingAtOpen ? button('Delete', 'sheet-button te-delete') : null;
  const cancelButton = button('Cancel');
  const save = button('Save', 'sheet-button is-main');
  foot.append(from, el('span', 'sheet-gap'), send, ...(del ? [del] : []), cancelButton, save);
  sheet.append(head, body, foot);

  function showColour(token) {
    const shown = fieldColour(filledOut(working)[token]);
    const { picker, field } = rows.get(token);
    picker.value = shown;
    field.value = shown;
  }

  function showAll() {
    const full = filledOut(working);
    for (const [token, { picker, field }] of rows) {
      const shown = fieldColour(full[token]);
      picker.value = shown;
      field.value = shown;
    }
  }

  function disarm() {
    armed = false;
    if (del) {
      del.textContent = 'Delete';
      del.classList.remove('is-armed');
    }
  }

  function preview() {
    previewTokens(working);
  }

  function change(token, colour) {
    if (!colour) return;
    const old = filledOut(working)[token];
    working = { ...working, [token]: recoloured(old, colour) };
    showColour(token);
    disarm();
    preview();
    markEditing();
  }

  function markEditing() {
    document.documentElement.setAttribute('data-theme', editing ?? 'editing');
  }

  function say(text, trouble) {
    clearTimeout(lineTimer);
    line.textContent = text;
    line.classList.toggle('is-refused', !!trouble);
    if (!trouble) {
      lineTimer = setTimeout(() => {
        line.textContent = '';
      }, SENT_FOR);
    }
  }

  async function keep() {
    const saved = await savePalette({ id: editing ?? undefined, name, tokens: working });
    name = saved.name;
    nameField.value = saved.name;
    editing = saved.id;
    restore = saved.id;
    title.textContent = 'Edit palette';
    labelSheet();
    chooseTheme(saved.id);
    onChanged?.();
    return saved;
  }

  // One action at a time; a failure is said in the sheet, which stays open.
  async function act(label, work) {
    if (busy || closed) return;
    busy = true;
    try {
      await work();
    } catch (e) {
      say(`${bareLabel(label)} failed: ${errorText(e)}`, true);
    } finally {
      busy = false;
    }
  }

  function close() {
    if (closed) return;
    closed = true;
    clearTimeout(lineTimer);
    document.removeEventListener('keydown', onKey, true);
    keys.letGo(() => sheet.remove());
    onClose?.();
  }

  function cancel() {
    if (closed) return;
    applyTheme(restore);
    close();
  }

  function onKey(e) {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    cancel();
  }

  save.addEventListener('click', () =>
    act('Save', async () => {
      await keep();
      close();
    }),
  );
  cancelButton.addEventListener('click', () => cancel());
  send.addEventListener('click', () =>
    act('Send…', async () => {
      const saved = await keep();
      const path = await askWhereToSend(saved.name);
      if (!path) return;
      await exportPaletteFile(saved.id, path);
      say(`Sent as ${fileName(path)}`, false);
    }),
  );
  del?.addEventListener('click', () =>
    act('Delete', async () => {
      if (!armed) {
        armed = true;
        del.textContent = 'Delete it?';
        del.classList.add('is-armed');
        return;
      }
      await removePalette(editing);
      onChanged?.();
      applyTheme();
      close();
    }),
  );

  document.addEventListener('keydown', onKey, true);
  const keys = holdFocus(sheet);
  (host ?? document.body).append(sheet);
  sheets.dragSheet(sheet, head);
  showAll();
  preview();
  nameField.focus();
  nameField.select();

  return { close: cancel };
}

