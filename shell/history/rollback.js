// The go-back sheet: pick a draft, see what going back would do, and do it
// with two presses. The whole log is read only when a draft is picked, and the
// book as it stood then is replayed once per pick. The present is marked as a
// draft before anything changes (the window's `roll` does that).

import { button, el, errorText, wordButton } from '../kit/dom.js';
import { makeSheet } from '../kit/sheet.js';
import { howLongAgo, exactly } from '../../core/model/when.js';
import { createLog } from '../../core/model/log.js';
import { materialise } from '../../core/model/book.js';
import { planRollback, describePlan } from '../../core/model/rollback.js';

/** Opens the go-back sheet; answers {close}. */
export function openRollback({ session, chapterId = null, roll, onClose = () => {} } = {}) {
  const built = makeSheet({ id: 'rollback', head: 'Go back to a draft', size: 'wide', onClose });
  const { sheet, body, close } = built;
  const closed = () => built.isClosed();
  body.append(el('p', 'sheet-note', 'Current text stays in each paragraph’s history.'));
  const list = el('div', 'roll-list-of-drafts');
  body.append(list);
  const foot = el('div', 'sheet-foot');
  const status = el('p', 'roll-status');
  status.setAttribute('aria-live', 'polite');
  foot.append(status);
  sheet.append(foot);

  let picked = null;
  let scope = chapterId != null ? 'chapter' : 'book';
  let then = null;
  let busy = false;
  let armed = false;

  const say = (text) => {
    status.textContent = text;
  };

  function planNow() {
    return planRollback(then, session.book, { chapterId: scope === 'chapter' ? chapterId : null });
  }

  function chosenPart(d) {
    const part = el('div', 'roll-what');
    if (!then) {
      part.append(el('p', 'sheet-note', `Loading “${d.name}”…`));
      return part;
    }
    if (chapterId != null) {
      const choice = el('div', 'roll-scope');
      choice.setAttribute('role', 'group');
      for (const [value, words] of [
        ['chapter', 'This chapter'],
        ['book', 'The whole book'],
      ]) {
        const b = wordButton('sheet-button roll-scope-choice', words);
        b.dataset.scope = value;
        b.setAttribute('aria-pressed', String(scope === value));
        b.addEventListener('click', () => {
          scope = value;
          armed = false;
          draw();
        });
        choice.append(b);
      }
      part.append(choice);
    }
    const plan = planNow();
    if (!plan.ok) {
      part.append(el('p', 'sheet-note roll-why', plan.why ?? ''));
    } else {
      const lines = el('ul', 'roll-list');
      for (const line of describePlan(plan)) lines.append(el('li', null, line));
      part.append(lines, el('p', 'sheet-note roll-safety', 'The book as it is now is marked as a draft first.'));
    }
    const actions = el('div', 'roll-actions');
    const go = wordButton(`sheet-button is-main${armed ? ' is-armed' : ''} roll-go`, busy ? 'Going back…' : armed ? `Yes — go back to “${d.name}”` : `Go back to “${d.name}”`);
    go.disabled = !plan.ok || busy;
    go.addEventListener('click', () => press(plan, d));
    actions.append(go);
    if (armed && !busy) {
      const never = wordButton('sheet-button roll-never', 'Cancel');
      never.addEventListener('click', () => {
        armed = false;
        draw();
      });
      actions.append(never);
    }
    part.append(actions);
    return part;
  }

  async function press(plan, d) {
    if (busy) return;
    if (!armed) {
      armed = true;
      draw();
      return;
    }
    busy = true;
    draw();
    let failure = null;
    try {
      await roll(plan, d);
    } catch (e) {
      failure = e;
    }
    busy = false;
    armed = false;
    if (failure !== null) {
      say(`Couldn’t go back: ${errorText(failure)}`);
      draw();
    } else {
      close();
    }
  }

  async function pick(d) {
    armed = false;
    picked = d.seq;
    then = null;
    draw();
    try {
      const entries = await session.allEntries();
      if (closed() || picked !== d.seq) return;
      const log = createLog(entries || []);
      const book = session.book;
      then = materialise(log, { id: book.id, title: book.title, upToSeq: d.seq });
      draw();
    } catch (e) {
      if (closed() || picked !== d.seq) return;
      picked = null;
      then = null;
      say(`Couldn’t load draft: ${errorText(e)}`);
      draw();
    }
  }

  function draw() {
    if (closed()) return;
    const drafts = [...(session.drafts() || [])].sort((a, b) => b.seq - a.seq);
    if (drafts.length === 0) {
      list.replaceChildren(el('p', 'sheet-note is-quiet', 'No drafts yet. Mark one first in Drafts → Mark a draft…'));
      say('');
      return;
    }
    if (!status.textContent.startsWith('Couldn’t')) say(picked === null ? 'Pick a draft.' : '');
    const rows = drafts.map((d) => {
      const row = el('div', 'roll-row');
      const on = d.seq === picked;
      if (on) row.classList.add('is-picked');
      const b = button('roll-pick', '', '');
      b.setAttribute('aria-pressed', String(on));
      const when = el('span', 'roll-when', howLongAgo(d.at));
      when.title = exactly(d.at);
      b.append(el('span', 'roll-name', d.name), when);
      b.addEventListener('click', () => {
        if (status.textContent.startsWith('Couldn’t')) say('');
        pick(d);
      });
      row.append(b);
      if (on) row.append(chosenPart(d));
      return row;
    });
    list.replaceChildren(...rows);
  }


  draw();
  return { close };
}
