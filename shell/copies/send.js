// Sending a reader a reading copy: pick a named draft (or make one now), name
// the reader, and write the copy through the save dialog. The copy is always
// a draft replayed from history, cut only when the button is pressed.

import { button, el, errorText, wordButton } from '../kit/dom.js';
import { makeSheet } from '../kit/sheet.js';
import { showFocus } from '../kit/hold-focus.js';
import { cutCopy } from '../../core/model/copy-cut.js';
import { exactly, howLongAgo } from '../../core/model/when.js';

const SHEET_ID = 'send-copy';

async function detailsFrom(details) {
  if (typeof details !== 'function') return {};
  try {
    return (await details()) ?? {};
  } catch {
    return {};
  }
}

/** {session, send, details, onChanged, onClose} → {close}. */
export function openSend({ session, send, details, onChanged, onClose } = {}) {
  let picked = null;
  let busy = false;
  let naming = false;

  const { sheet, body, close, isClosed } = makeSheet({
    id: SHEET_ID,
    head: 'Export proof',
    size: 'wide',
    onClose,
    keepsEscape: (e) => e.target === nameBox,
  });
  sheet.classList.add('sheet-wide');
  const reader = el('input', 'sheet-input');
  reader.type = 'text';
  reader.placeholder = 'Name';
  reader.setAttribute('aria-label', 'Reader’s name');
  const readerField = el('label', 'sheet-field');
  readerField.append(el('span', 'sheet-name', 'Reader (shown on their marks)'), reader);
  const list = el('div', 'sheet-list send-list');
  list.setAttribute('role', 'radiogroup');
  list.setAttribute('aria-label', 'Draft');
  body.append(
    el('p', 'sheet-note', 'Text only — no history, past versions or cut paragraphs.'),
    readerField,
    el('p', 'sheet-name send-which', 'Select a draft, or create a new one'),
    list,
  );
  const status = el('span', 'sheet-gap sheet-count');
  status.setAttribute('role', 'status');
  const main = button('sheet-button is-main', '', '');
  main.addEventListener('click', () => exportCopy());
  const foot = el('div', 'sheet-foot');
  foot.append(status, main);
  sheet.append(foot);

  // The name box lives across redraws so a redraw never loses what is typed.
  const nameBox = el('input', 'sheet-input');
  nameBox.type = 'text';
  nameBox.placeholder = 'Draft name';
  nameBox.setAttribute('aria-label', 'Draft name');
  nameBox.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      createDraft();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      if (session.drafts().length === 0) {
        close();
        return;
      }
      naming = false;
      draw();
    }
  });

  const drafts = () => [...session.drafts()].sort((a, b) => b.seq - a.seq);

  function draftRow(d) {
    const on = picked?.seq === d.seq;
    const row = el('div', 'roll-row');
    if (on) row.setAttribute('data-on', '');
    const pick = button('roll-pick', '', '');
    pick.removeAttribute('title');
    pick.setAttribute('role', 'radio');
    pick.setAttribute('aria-checked', String(on));
    pick.setAttribute('aria-pressed', String(on));
    const when = el('span', 'roll-when', howLongAgo(d.at));
    when.title = exactly(d.at);
    pick.append(el('span', 'send-dot'), el('span', 'roll-name', d.name), when);
    pick.addEventListener('click', () => {
      picked = d;
      naming = false;
      draw();
    });
    row.append(pick);
    return row;
  }

  function newRow() {
    const row = el('div', 'roll-row');
    if (!naming) {
      const start = button('roll-pick send-new', '', '');
      start.removeAttribute('title');
      start.append(el('span', 'send-dot is-new', '+'), el('span', 'roll-name', 'New draft…'));
      start.addEventListener('click', () => {
        naming = true;
        draw();
      });
      row.append(start);
      return row;
    }
    row.classList.add('send-name');
    row.setAttribute('data-on', '');
    const create = wordButton('sheet-button button', 'Create');
    create.addEventListener('click', () => createDraft());
    row.append(nameBox, create);
    return row;
  }

  function draw() {
    const all = drafts();
    if (!picked && all.length) picked = all[0];
    if (!all.length) naming = true;
    list.replaceChildren(...all.map(draftRow), newRow());
    if (naming) nameBox.focus();
    main.textContent = busy ? 'Saving…' : 'Export…';
    main.disabled = busy || !picked;
  }

  function createDraft() {
    const name = nameBox.value.trim();
    if (name === '') {
      nameBox.focus();
      return;
    }
    const made = session.makeDraft(name);
    if (!made) return;
    nameBox.value = '';
    picked = made;
    naming = false;
    onChanged?.();
    draw();
    // The keys go on from the draft just made, not from where its box stood.
    showFocus(list.querySelector('[aria-checked="true"]'));
  }

  async function exportCopy() {
    if (busy || !picked) return;
    busy = true;
    status.textContent = '';
    draw();
    try {
      const entries = await session.allEntries();
      const { book, about } = cutCopy({
        entries,
        draft: picked,
        book: session.book,
        details: await detailsFrom(details),
        reader: reader.value,
      });
      const written = await send(book, about);
      if (written) {
        close();
        return;
      }
    } catch (e) {
      status.textContent = `Not saved — ${errorText(e)}`;
    } finally {
      busy = false;
      if (!isClosed()) draw();
    }
  }

  draw();
  return { close };
}
