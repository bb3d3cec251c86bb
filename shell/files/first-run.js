// Which book this window shows: the one the native side remembers, or, when
// there is none or it will not open, the first-run chooser on the paper.

import { button, el, errorText } from '../kit/dom.js';
import { DIALOGS, openDialog, reloadPage, saveDialog, titleFromPath } from './file-actions.js';
import * as files from '../../core/backend/file-backend.js';
import { mockBackend } from '../../core/backend/mock.js';
import { holdCopy } from './held-copy.js';

const page = () => document.getElementById('page');

/**
 * Shows the chooser with `problem` as its trouble line. Resolves with a
 * backend only through Open book; New book ends in a reload. A dialog that
 * fails rejects.
 */
export function firstRun(problem = null, live = true) {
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

    // A dialog that fails ends the chooser; one dismissed leaves it as it was.
    const ask = async (dialog, options) => {
      try {
        return await dialog(options);
      } catch (e) {
        reject(e);
        return null;
      }
    };

    make.addEventListener(
      'click',
      once(async () => {
        const path = await ask(saveDialog, DIALOGS.newBook);
        if (!path) return;
        try {
          await files.createBookFile(path, titleFromPath(path));
        } catch (e) {
          say(errorText(e));
          return;
        }
        await reloadPage(live);
        return true;
      }),
    );

    pick.addEventListener(
      'click',
      once(async () => {
        const path = await ask(openDialog, DIALOGS.openBook);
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

/**
 * The backend the book of the window `win` comes through. A reading copy the
 * program was launched with is held, to be asked about once a book is open.
 */
export async function chooseBackend(win) {
  const live = win.live;
  if (!live) return mockBackend();
  // Both asked at once: neither answer depends on the other.
  const [launched, path] = await Promise.all([files.launchedWith().catch(() => null), files.lastBookPath()]);
  if (launched && launched.kind === 'proof') holdCopy(launched.path);
  if (!path) return firstRun(null, live);
  try {
    return files.fileBackend(await files.openBookFile(path));
  } catch (e) {
    return firstRun(errorText(e), live);
  }
}
