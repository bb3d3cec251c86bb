// Drafts and versions in the writer window: marking a draft, going back to
// one, and what Ctrl+S does (star the caret's version or mark a draft).

import { nameADraft, saveMeans, whatSaveMeans } from './draft.js';
import { findChapter } from '../../core/model/book.js';
import { goBack } from '../../core/model/going-back.js';
import { syncFromDoc } from '../../core/editor/doc.js';

/** What the page says while going back waits and the page takes no typing. */
export const TYPING_HELD = 'Going back — the page takes no typing until it is done.';

export function historyWiring(win) {
  const { wiring } = win;
  const open = (id) => win.open(id);
  const drawMarks = () => win.drawMarks();
  const screenUp = () => win.screenUp();

  // ---- drafts and going back

  function markDraft() {
    if (!win.session) return;
    nameADraft({
      already: win.session.drafts().map((d) => d.name),
      onName(said) {
        win.session.makeDraft(said);
        wiring.history?.refresh();
        win.bar.say(`Draft “${said}” marked`);
      },
    });
  }

  // Day, short month, hours and minutes in the machine's own way of saying them.
  function stamp(at = new Date()) {
    try {
      return at.toLocaleString(undefined, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
    } catch {
      return String(at.getTime());
    }
  }

  // Going back can wait on the file for seconds (another program holding
  // the book), and the paragraphs on the page are about to be replaced: a
  // key typed into them then would be lost with them, or its paragraph's
  // words from before going back written over the draft's. So the page takes
  // no typing until the going back is answered, and says so while it waits.
  function holdTyping(on) {
    win.typingHeld = on;
    win.editor?.view.setProps({ editable: () => !on });
    if (on) win.bar.stuck(TYPING_HELD);
    else win.bar.unstick(TYPING_HELD);
  }

  /**
   * Goes back to a draft along a plan: the present is marked as a draft first,
   * so coming forward again is the same gesture. Answers that draft; refused,
   * the page and the book stay as they were and the refusal is the answer.
   */
  async function rollBackTo(plan, draft) {
    if (!win.session || !plan?.ok) return null;
    let forward;
    holdTyping(true);
    try {
      forward = await goBack(win.session, plan, `Before going back — ${stamp()}`);
    } catch (error) {
      holdTyping(false);
      // The session is back where it stood; anything the page changed
      // meanwhile (typing aside) is the page's, and goes back into it.
      if (win.editor) syncFromDoc(win.session, win.chapterId, win.editor.view.state.doc);
      // The draft of the present may be in the file although going back is not.
      wiring.history?.refresh();
      // The marks and links stand where they stood, whatever was drawn meanwhile.
      drawMarks();
      win.drawLore?.();
      throw error;
    }
    holdTyping(false);
    // Going back can move words between chapters that are not on the page.
    wiring.wordCount?.forget();
    // The editor holds a document from before.
    open(findChapter(win.session.book, win.chapterId) ? win.chapterId : (win.session.book.chapters[0]?.id ?? null));
    wiring.history?.refresh();
    drawMarks();
    win.bar.say(draft?.name ? `Went back to “${draft.name}”` : 'Went back to draft');
    return forward;
  }

  function doSave(what) {
    if (!win.session) return;
    if (what === 'draft') {
      markDraft();
      return;
    }
    const caret = win.editor?.caret?.() ?? null;
    const newest = caret ? (win.session.versionsOf(caret) || []).find((v) => !v.from) : null;
    if (!newest) {
      win.bar.say('No version to star');
      return;
    }
    win.session.starVersion(newest.id, true);
    wiring.history?.refresh();
    win.bar.say('Version starred');
  }

  function ctrlS() {
    if (screenUp()) return;
    const what = saveMeans();
    if (what) doSave(what);
    else whatSaveMeans({ onChoose: (chosen) => doSave(chosen) });
  }

  return { markDraft, rollBackTo, ctrlS };
}
