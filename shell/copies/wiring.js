// Reading copies in the writer window: what it does with a copy handed to it,
// the bring-in sheet and the send sheet, over the window the entry hands in.

import { openBring, UNSTAMPED } from './bring.js';
import { openCopyChoice } from './copy-choice.js';
import { openSend } from './send.js';
import { errorText } from '../kit/dom.js';
import * as files from '../../core/backend/file-backend.js';

export function copiesWiring(win) {
  const { wiring, showingMarks, DIALOGS } = win;
  const drawMarks = () => win.drawMarks();
  const showPanel = (id) => win.showPanel(id);
  const readCopy = (path) => win.readCopy(path);
  const fileActions = (current) => win.fileActions(current);
  const openDialog = (options) => win.openDialog(options);

  // ---- reading copies handed to the window

  const count = (n, noun) => `${n} ${noun}${n === 1 ? '' : 's'}`;

  /** The title bar's line after marks were brought in. */
  function broughtLine(added, says) {
    if (!added) return 'No new marks';
    const reader = typeof says?.reader === 'string' ? says.reader.trim() : '';
    return `${count(added, 'mark')}${reader ? ` from ${reader}` : ' added'}`;
  }

  // New marks are switched on and shown where the writer will look for them.
  function showBroughtMarks(added) {
    if (added > 0 && !showingMarks.on()) showingMarks.set(true);
    drawMarks();
    if (win.frame && !win.frame.showing('panels')) win.focus?.toggleSide('panels');
    showPanel('marks');
  }

  /** What the window does with a reading copy handed to it. */
  async function askAboutCopy(path) {
    if (!win.session || !path || win.heldWhileReading?.(path)) return;
    let answer;
    try {
      answer = await files.proofMarks(path);
    } catch {
      // The bring-in sheet reads it again and says why it cannot.
      if (!win.heldWhileReading?.(path)) await bringInCopy(path);
      return;
    }
    // The reading screen may have come up while the copy was read.
    if (win.heldWhileReading?.(path)) return;
    const says = answer?.says ?? {};
    const theirs = says.bookId == null ? '' : String(says.bookId);
    openCopyChoice({
      says,
      ours: theirs === String(win.session.book.id),
      unsure: theirs === UNSTAMPED,
      onBring: () => bringInCopy(path),
      onRead: () => readCopy(path).catch((e) => win.bar.say(`Can't read copy — ${errorText(e)}`)),
      onMake: () =>
        fileActions(() => win.session)
          .makeBookFromCopy(path, says)
          .catch((e) => win.bar.say(`Book not created — ${errorText(e)}`)),
    });
  }

  /** The bring-in sheet for a copy, or for one still to be chosen. */
  async function bringInCopy(path = null) {
    if (!win.session) return;
    openBring({
      session: win.session,
      path,
      pick: () => openDialog(DIALOGS.proofMarks),
      read: files.proofMarks,
      onBrought(added, says) {
        showBroughtMarks(added);
        win.bar.say(broughtLine(added, says));
      },
    });
  }


  /** Export proof…: the session settled and saved, then the send sheet. */
  async function sendCopy() {
    if (!win.session) return;
    // The flush's commit starts the save, so the replay sees every sentence.
    win.session.flush();
    openSend({
      session: win.session,
      details: async () => {
        try {
          return (await files.bookDetails()) ?? {};
        } catch {
          return {};
        }
      },
      onChanged: () => wiring.history?.refresh(),
      send: (book, about) => files.saveProof(about.filename, book, about),
    });
  }


  return { broughtLine, askAboutCopy, bringInCopy, sendCopy };
}
