// Going back to a draft along a plan (`planRollback`): the present is marked
// as a draft first, in a write of its own, so that whatever happens to the
// going back the writer can come forward again; then the plan is applied and
// written as one act. A kill leaves the book as it was or gone back, never
// between, and the draft of the present is in the file before either.

import { findChapter } from './book.js';

// The plan applied to the session: each chapter made or named and handed its
// rows as they were, each newer chapter taken away with its paragraphs.
function apply(session, plan) {
  for (const ch of plan.chapters) {
    if (ch.make) session.addChapter({ id: ch.id, title: ch.title });
    else if (ch.title) session.renameChapter(ch.id, ch.title);
    session.syncChapter(ch.id, ch.rows);
  }
  for (const id of plan.gone) {
    const ch = findChapter(session.book, id);
    if (!ch) continue;
    // Every paragraph leaves like any cut, keeping its versions in the log.
    for (const sc of [...ch.scenes]) session.cutScene(sc.id);
    session.removeChapter(id);
  }
}

/**
 * Goes back along `plan` in a session opened over a backend (`openBook`),
 * marking the present as the draft `name` first. Answers that draft, or the
 * refusal: one before the draft is written leaves the session as it was; one
 * after it leaves that draft (it is in the file) and nothing else.
 */
export async function goBack(session, plan, name) {
  const forward = await session.inOneAct(() => session.makeDraft(name));
  await session.inOneAct(() => apply(session, plan));
  return forward;
}
