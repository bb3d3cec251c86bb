// Naming a moment of the book: the name-a-draft sheet with a suggested name,
// the question the first Ctrl+S asks, and the machine preference that keeps
// the answer. Nothing here touches the page until a sheet is opened.

import { button, el, wordButton } from '../kit/dom.js';
import { makeSheet } from '../kit/sheet.js';
import { showFocus } from '../kit/hold-focus.js';
import { readPref, writePref } from '../../core/model/prefs.js';

export const SAVE_MEANS_KEY = 'quirel.save.means';

const WORDS = ['First', 'Second', 'Third', 'Fourth', 'Fifth', 'Sixth', 'Seventh', 'Eighth', 'Ninth', 'Tenth'];
const TRIES = 200;

/** What Ctrl+S means on this machine: "draft", "star" or null (not chosen). */
export function saveMeans() {
  const v = readPref(SAVE_MEANS_KEY);
  return v === 'draft' || v === 'star' ? v : null;
}

/** Remembers what Ctrl+S means; a storage that will not take it is ignored. */
export function setSaveMeans(what) {
  if (what === 'draft' || what === 'star') writePref(SAVE_MEANS_KEY, what);
}

/**
 * The first name not taken among "First draft" … "Tenth draft", then
 * "Draft 11" … "Draft 200"; past those, "Draft " and the count plus one.
 * Steps past taken names rather than counting them, so a removed draft never
 * makes it suggest a name in use.
 */
export function suggest(already = []) {
  const taken = new Set((already || []).map((n) => String(n ?? '').trim().toLowerCase()));
  for (let i = 1; i <= TRIES; i++) {
    const name = i <= WORDS.length ? `${WORDS[i - 1]} draft` : `Draft ${i}`;
    if (!taken.has(name.toLowerCase())) return name;
  }
  return `Draft ${(already || []).length + 1}`;
}

/** The name-a-draft sheet; answers {close}. */
export function nameADraft({ already = [], onName = () => {}, onClose = () => {} } = {}) {
  const { sheet, body, close } = makeSheet({ id: 'name-a-draft', head: 'Mark a draft', size: 'small', onClose });
  body.append(el('p', 'sheet-note', 'Name the book as it stands now. You can come back to it later.'));
  const field = el('input', 'sheet-input is-wide');
  field.type = 'text';
  field.setAttribute('aria-label', 'Draft name');
  field.value = suggest(already);
  body.append(field);
  const foot = el('div', 'sheet-foot');
  const cancel = wordButton('sheet-button', 'Cancel');
  const go = wordButton('sheet-button is-main', 'Mark draft');
  foot.append(cancel, go);
  sheet.append(foot);

  const name = () => {
    const said = field.value.trim();
    if (said === '') {
      field.focus();
      return;
    }
    close();
    onName(said);
  };
  go.addEventListener('click', name);
  cancel.addEventListener('click', close);
  field.addEventListener('keydown', (e) => {
    // Keys typed here go no further than the field.
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      name();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      close();
    }
  });
  field.focus();
  field.select();
  return { close };
}

/** What Ctrl+S can mean, in the words both places that offer it use. */
export const MEANS = [
  { value: 'draft', title: 'Mark a draft', why: 'Name the book as it is now.' },
  { value: 'star', title: 'Star this version', why: 'Star the current paragraph.' },
];

/** A choice button: its title over its why. */
export function choiceButton({ title, why }, pressed = null) {
  const b = button('sheet-choice', '', '');
  b.append(el('span', 'sheet-choice-title', title), el('span', 'sheet-choice-why', why));
  if (pressed !== null) b.setAttribute('aria-pressed', String(pressed));
  return b;
}

/** The first Ctrl+S asks what it should do; answers {close}. */
export function whatSaveMeans({ onChoose = () => {}, onClose = () => {} } = {}) {
  const { body, close } = makeSheet({
    id: 'save-means',
    head: 'Ctrl+S',
    label: 'What Ctrl+S does',
    size: 'small',
    onClose,
  });
  body.append(el('p', 'sheet-note', 'Quirel saves as you type, so Ctrl+S can do something else. Pick one.'));
  const choices = el('div', 'sheet-choices');
  for (const m of MEANS) {
    const b = choiceButton(m);
    b.dataset.means = m.value;
    b.addEventListener('click', () => {
      setSaveMeans(m.value);
      close();
      onChoose(m.value);
    });
    choices.append(b);
  }
  body.append(choices, el('p', 'sheet-note is-quiet', 'Change this later in Settings → Keyboard.'));
  showFocus(choices.firstChild);
  return { close };
}

