// Drafts and versions in the writer window: marking a draft, going back to
// one, and what Ctrl+S does (star the caret's version or mark a draft).

import { nameADraft, saveMeans, whatSaveMeans } from './draft.js';
import { findChapter } from '../../core/model/book.js';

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

  /**
   * Goes back to a draft along a plan: the present is marked as a draft first,
   * so coming forward again is the same gesture. Answers that draft.
   */
  async function rollBackTo(plan, draft) {
    if (!win.session || !plan?.ok) return null;
    win.session.flush();
    const forward = win.session.makeDraft(`Before going back — ${stamp()}`);
    for (const ch of plan.chapters) {
      if (ch.make) win.session.addChapter({ id: ch.id, title: ch.title });
      else if (ch.title) win.session.renameChapter(ch.id, ch.title);
      win.session.syncChapter(ch.id, ch.rows);
    }
    for (const id of plan.gone) {
      const ch = findChapter(win.session.book, id);
      if (!ch) continue;
      // Every paragraph leaves like any cut, keeping its versions in the log.
      for (const sc of [...ch.scenes]) win.session.cutScene(sc.id);
      win.session.removeChapter(id);
    }
    win.session.flush();
    await win.session.save();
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
