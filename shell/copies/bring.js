// Bringing a returned reading copy's marks into the book: read the copy,
// refuse a copy of another book, say in counts what bringing in would do, and
// add the marks only on a press. Loading and weighing change nothing.
//
// Everything said here is built from a file somebody sent, so it goes onto
// the page as text only.

import { el, errorText, wordButton } from '../kit/dom.js';
import { makeSheet } from '../kit/sheet.js';
import { howLongAgo } from '../../core/model/when.js';

/** The book id of a copy that cannot say which book it was cut from. */
export const UNSTAMPED = 'book';

const SHEET_ID = 'bring-copy';
const count = (n, noun) => `${n} ${noun}${n === 1 ? '' : 's'}`;
const trimmed = (v) => (typeof v === 'string' ? v.trim() : '');

/** The sentences that say what bringing in would do, from the copy's header and the weighing. */
export function bringLines(says, sum) {
  const s = says || {};
  const reader = trimmed(s.reader) || 'a reader';
  const draft = trimmed(s.draft);
  let first = `${count(sum.total, 'mark')} from ${reader}`;
  if (draft) first += ` on “${draft}”`;
  const when = s.made ? howLongAgo(s.made) : '';
  first += when ? `, sent ${when}.` : '.';
  const lines = [first];
  const fresh = sum.total - sum.already;
  if (fresh === 0) {
    lines.push(`All ${sum.total} already brought in.`);
    return lines;
  }
  if (sum.already !== 0) {
    lines.push(`${count(fresh, 'new mark')}.`, `${sum.already} already brought in.`);
  }
  if (sum.lost === 1) lines.push('1 is on words since rewritten. Still brought in.');
  else if (sum.lost > 1) lines.push(`${sum.lost} are on words since rewritten. Still brought in.`);
  return lines;
}

/** {session, pick, read, onBrought, onClose, path} → {close}. */
export function openBring({ session, pick, read, onBrought, onClose, path } = {}) {
  let held = null;
  // Each load takes a ticket; an answer for a load since replaced is dropped,
  // so a slow read can never put another copy's marks behind the button.
  let ticket = 0;

  const { sheet, body, close, isClosed } = makeSheet({
    id: SHEET_ID,
    head: 'Import proof marks',
    size: 'wide',
    onClose,
  });
  sheet.classList.add('sheet-wide');
  const field = el('div', 'sheet-field');
  const list = el('div', 'sheet-list');
  const foot = el('div', 'sheet-foot');
  body.append(el('p', 'sheet-note', 'Adds your reader’s marks. Text is not changed.'), field, list);
  sheet.append(foot);

  function drawChoose() {
    const b = wordButton('sheet-button button', held ? 'Choose a different copy…' : 'Choose a reading copy…');
    b.addEventListener('click', () => load(null));
    field.replaceChildren(b);
  }

  function say(message, refused = false) {
    list.replaceChildren(el('p', `sheet-note${refused ? ' is-refused' : ''}`, message));
  }

  function drawHeld() {
    const { says, sum, unchecked } = held;
    list.replaceChildren(...bringLines(says, sum).map((line) => el('p', 'sheet-note', line)));
    if (unchecked) list.append(el('p', 'sheet-note is-quiet', 'Older copy — cannot check it is from this book.'));
    const fresh = sum.total - sum.already;
    const main = wordButton('sheet-button is-main', fresh === 0 ? 'Nothing to bring in' : `Bring in ${count(fresh, 'mark')}`);
    main.disabled = fresh === 0;
    main.addEventListener('click', () => {
      if (!held) return;
      const { coming, says: from } = held;
      const added = session.bringMarks(coming);
      onBrought?.(added, from);
      close();
    });
    foot.replaceChildren(main);
    drawChoose();
  }

  async function load(chosen) {
    const mine = ++ticket;
    const current = () => !isClosed() && mine === ticket;
    held = null;
    foot.replaceChildren();
    say('Loading copy…');
    let where = chosen;
    if (!where) {
      try {
        where = await pick();
      } catch (e) {
        if (current()) say(`Could not open file chooser — ${errorText(e)}`, true);
        return;
      }
      if (!current()) return;
      if (!where) {
        say('');
        drawChoose();
        return;
      }
    }
    let answer;
    try {
      answer = await read(where);
    } catch (e) {
      if (!current()) return;
      say(`Could not read file — ${errorText(e)}`, true);
      drawChoose();
      return;
    }
    if (!current()) return;
    const says = answer?.says ?? {};
    const coming = Array.isArray(answer?.marks) ? answer.marks : [];
    const theirs = says.bookId == null ? '' : String(says.bookId);
    const ours = session?.book?.id ? String(session.book.id) : '';
    if (theirs !== '' && ours !== '' && theirs !== ours && theirs !== UNSTAMPED) {
      say('Copy is from a different book. Nothing brought in.', true);
      drawChoose();
      return;
    }
    if (coming.length === 0) {
      say('No marks in this copy yet.');
      drawChoose();
      return;
    }
    held = { says, coming, sum: session.weighMarks(coming), unchecked: theirs === '' || theirs === UNSTAMPED };
    drawHeld();
  }

  drawChoose();
  if (path) load(path);
  return { close };
}
