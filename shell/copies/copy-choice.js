// The question a window asks when a reading copy is handed to it: bring in
// its marks, read it, or make a new book from it. Everything shown comes from
// a file somebody sent, so it goes onto the page as text only.

import { el, wordButton } from '../kit/dom.js';
import { makeSheet } from '../kit/sheet.js';
import { showFocus } from '../kit/hold-focus.js';

const SHEET_ID = 'copy-choice';

const count = (n, noun) => `${n} ${noun}${n === 1 ? '' : 's'}`;
const trimmed = (v) => (typeof v === 'string' ? v.trim() : '');

/** The one line that says what the copy is. */
export function copySummary(says = {}) {
  const s = says || {};
  const title = typeof s.title === 'string' && s.title !== '' ? s.title : 'Untitled';
  let line = `“${title}”`;
  if (trimmed(s.draft)) line += `, from ${s.draft}`;
  if (trimmed(s.reader)) line += `, for ${s.reader}`;
  const marks = typeof s.marks === 'number' && Number.isFinite(s.marks) && s.marks > 0 ? count(s.marks, 'mark') : 'no marks yet';
  return `${line} — ${marks}.`;
}

/** {says, ours, unsure, onBring, onRead, onMake, onClose} → {close}. */
export function openCopyChoice({ says, ours, unsure, onBring, onRead, onMake, onClose } = {}) {
  const { body, close } = makeSheet({
    id: SHEET_ID,
    head: 'A reading copy',
    onClose,
  });
  body.append(el('p', 'sheet-note', copySummary(says)));

  const bring = !!(ours || unsure);
  const answers = el('div', 'copy-choices');
  const answer = (label, line, main, run) => {
    const box = el('div', 'copy-choice');
    const b = wordButton(`sheet-button button${main ? ' is-main' : ''}`, label);
    b.addEventListener('click', () => {
      close();
      run?.();
    });
    box.append(b, el('p', 'sheet-note is-quiet', line));
    answers.append(box);
    return b;
  };
  const first = [];
  if (bring) {
    const line = unsure
      ? 'Older copy — cannot check it is from this book. Counts shown before anything is added.'
      : 'Adds your reader’s marks. Text is not changed.';
    first.push(answer('Bring in its marks', line, true, onBring));
  }
  first.push(answer('Read it', 'As your reader sees it. Your book is not changed.', !bring, onRead));
  answer('Make a new book from it', 'New book from this copy’s text. History starts today.', false, onMake);
  body.append(answers);
  if (!bring) body.append(el('p', 'sheet-note is-quiet', 'Copy is from a different book. Its marks cannot be brought in.'));

  showFocus(first[0]);
  return { close };
}
