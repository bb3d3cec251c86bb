// The drafts sheet: every named moment of the book, renamed where it stands
// and removed after asking on its own row. Removing a draft takes a label off
// a moment; the writing stays as it is. The list is read from the session at
// every draw, since a draft can be made from elsewhere while it is open.

import { button, el, icon, wordButton } from '../kit/dom.js';
import { makeSheet } from '../kit/sheet.js';
import { showFocus } from '../kit/hold-focus.js';
import { nameADraft } from './draft.js';
import { howLongAgo, exactly } from '../../core/model/when.js';

const newestFirst = (list) => [...(list || [])].sort((a, b) => b.seq - a.seq);

/** Opens the drafts sheet over `session`; answers {close, draw}. */
export function openDrafts({ session, onChanged = () => {}, onClose = () => {} } = {}) {
  const built = makeSheet({
    id: 'drafts-manager',
    head: 'Drafts',
    size: 'wide',
    onClose,
    // The keys start on marking a draft, not in a name they could retype.
    first: () => mark,
    // In a name field Escape puts the old name back instead.
    keepsEscape: () =>
      (sheet.contains(document.activeElement) && document.activeElement.classList.contains('is-name')) ||
      !!document.getElementById('name-a-draft'),
  });
  const { sheet, body, close } = built;
  body.append(el('p', 'sheet-note', 'Named moments in the book. Remove one and the writing stays as it is.'));
  const list = el('div', 'drafts-list');
  body.append(list);
  const foot = el('div', 'sheet-foot is-spread');
  const count = el('span', 'sheet-count');
  const mark = wordButton('sheet-button is-main', 'Mark a draft…');
  foot.append(count, mark);
  sheet.append(foot);

  function changed() {
    onChanged();
  }

  function draftRow(d) {
    const row = el('div', 'sheet-row is-draft');
    row.dataset.seq = String(d.seq);
    const field = el('input', 'sheet-input is-name');
    field.type = 'text';
    field.value = d.name;
    field.setAttribute('aria-label', `Name of the draft marked ${exactly(d.at)}`);
    const when = el('time', 'draft-when', howLongAgo(d.at));
    when.title = exactly(d.at);
    const drop = button('draft-drop', `Remove the draft “${d.name}”`, 'Remove draft');
    drop.append(icon([['path', { d: 'M4 4 L12 12 M12 4 L4 12' }]], { size: 10 }));
    row.append(field, when, drop);

    let name = d.name;
    // One log entry per rename, so it happens when the field is left.
    field.addEventListener('blur', () => {
      const said = field.value.trim();
      if (said === '' || said === name) {
        field.value = name;
        return;
      }
      if (session.renameDraft(d.seq, said)) {
        name = said;
        field.value = said;
        drop.setAttribute('aria-label', `Remove the draft “${said}”`);
        changed();
      } else {
        field.value = name;
      }
    });
    field.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        field.blur();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        field.value = name;
        field.blur();
      }
    });

    drop.addEventListener('click', () => {
      const ask = el('div', 'sheet-row is-asking');
      ask.append(el('span', 'draft-question', `Remove “${name}”? The writing stays.`));
      const keep = wordButton('sheet-button', 'Keep it');
      const gone = wordButton('sheet-button is-main', 'Remove');
      ask.append(keep, gone);
      row.replaceWith(ask);
      keep.addEventListener('click', () => {
        ask.replaceWith(row);
        showFocus(drop);
      });
      gone.addEventListener('click', () => {
        if (session.removeDraft(d.seq)) changed();
        draw();
      });
      showFocus(keep);
    });
    return row;
  }

  function draw() {
    if (built.isClosed()) return;
    const drafts = newestFirst(session.drafts());
    count.textContent = drafts.length === 1 ? '1 draft' : `${drafts.length} drafts`;
    if (drafts.length === 0) list.replaceChildren(el('p', 'sheet-note is-quiet', 'No drafts yet.'));
    else list.replaceChildren(...drafts.map(draftRow));
  }

  mark.addEventListener('click', () => {
    nameADraft({
      already: (session.drafts() || []).map((d) => d.name),
      onName: (said) => {
        session.makeDraft(said);
        changed();
        draw();
      },
    });
  });


  draw();
  return { close, draw };
}
