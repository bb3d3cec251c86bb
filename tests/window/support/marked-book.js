// A book of one chapter as the program would have written it, with readers'
// marks on its words, and a writer's hands on it in the real window: the
// caret pressed before or after a letter with the real pointer, keys typed,
// a mark's note opened from its paragraph's sign and Apply pressed.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { KEYS, waitFor } from './desktop.js';
import { contextOf } from '../../../core/model/proof.js';
import { sqlText as q } from '../../core/sql-text.js';
import { nthOf } from '../../core/like-words.js';
import { letterAt } from '../../browser/support/letters.js';
import { sql } from './book-sql.js';

export { sql };
const onPage = (d, script, ...args) => d.execute(script, ...args);

export const BOOK = 'finding-book';
export const id = (kind, n) => `${kind}${'0'.repeat(7)}-0000-4000-8000-${String(n).padStart(12, '0')}`;
export const CHAPTER = id('c', 1);

/**
 * The book as one written in the program would be, every paragraph made and
 * settled in its history, one scene for each {scene, paragraphs: [[id,
 * words, earlier?]]}. A paragraph with `earlier` words had those before the
 * draft D1 and its words since; without, the draft comes first.
 */
export async function writeBook(d, path, scenes) {
  await d.createBook(path, 'Harbour');
  const at = '2026-01-01T00:00:00.000Z';
  const rows = ['DELETE FROM paragraphs;', 'DELETE FROM scenes;', 'DELETE FROM chapters;',
    `INSERT INTO chapters (id, title, position) VALUES (${q(CHAPTER)}, 'One', 0);`, `UPDATE meta SET v = ${q(BOOK)} WHERE k = 'book_id';`];
  let seq = 0;
  const log = (kind, entry, pid = null) => {
    seq += 1;
    rows.push(`INSERT INTO log VALUES (${seq}, ${q(at)}, ${q(kind)}, ${pid ? q(pid) : 'NULL'}, ${q(JSON.stringify({ seq, at, kind, ...entry }))});`);
  };
  log('chapter.created', { id: CHAPTER, title: 'One', index: 0 });
  const since = [];
  for (const [s, { scene, paragraphs }] of scenes.entries()) {
    rows.push(`INSERT INTO scenes (id, chapter_id, position) VALUES (${q(scene)}, ${q(CHAPTER)}, ${s});`);
    log('scene.created', { id: scene, chapterId: CHAPTER, index: s });
    paragraphs.forEach(([pid, words, earlier], i) => {
      rows.push(`INSERT INTO paragraphs (id, scene_id, position, text) VALUES (${q(pid)}, ${q(scene)}, ${i}, ${q(words)});`);
      log('paragraph.created', { id: pid, sceneId: scene, index: i, after: i ? paragraphs[i - 1][0] : null, text: earlier ?? words, parents: [] }, pid);
      log('paragraph.version', { id: pid, text: earlier ?? words }, pid);
      if (earlier !== undefined) since.push([pid, words]);
    });
  }
  if (since.length) {
    log('draft.made', { name: 'D1' });
    for (const [pid, words] of since) log('paragraph.version', { id: pid, text: words }, pid);
  }
  const script = `${path}.sql`;
  writeFileSync(script, `BEGIN; ${rows.join('\n')} COMMIT;`);
  await sql(path, `.read ${script}`);
  rmSync(script);
  return seq;
}

/** A reader's mark on the nth `quote` of `words`, as a copy or a book keeps it. */
export function markRow(markId, pid, words, quote, { nth = 0, kind = 'replace', text = '', atSeq = 1 } = {}) {
  const from = nthOf(words, quote, nth);
  const around = contextOf(words, from, from + quote.length);
  return `INSERT INTO reading_marks (id, paragraph_id, who, pass, at, at_seq, kind, from_at, to_at, quote, text, before_text, after_text)
    VALUES (${q(markId)}, ${q(pid)}, 'Ann', 'd1', '2026-01-01T00:00:00.000Z', ${atSeq}, ${q(kind)}, ${from}, ${from + quote.length}, ${q(quote)}, ${q(text)}, ${q(around.before)}, ${q(around.after)});`;
}

/** The writer's hands on the desktop `d`, the book's chapter on the page. */
export function writerHands(d) {
  // Where a press puts the caret before the `at`th code unit of a paragraph
  // (after it, with `end`); pressed with the real pointer, the caret waited for.
  const spot = (pid, at, end = false) => waitFor(() => onPage(d, `return (${letterAt})(...arguments)`, pid, at, end), {
    what: `offset ${at} of the paragraph on the page`,
  });
  // The paragraph scrolled to the middle of the writing when it lies outside the window.
  const inView = (pid) => onPage(d, `const p = document.querySelector('#page p[data-pid="' + arguments[0] + '"]');
    const box = p.getBoundingClientRect();
    if (box.top < 0 || box.bottom > innerHeight) p.scrollIntoView({ block: 'center' });
    return true;`, pid);
  async function caretTo(pid, at, end = false) {
    await inView(pid);
    await d.x.click(...(await spot(pid, at, end)));
    await waitFor(() => onPage(d, `const $h = quirel.editor.view.state.selection.$head;
      return $h.parent.attrs.pid === arguments[0] && $h.parentOffset === arguments[1];`, pid, at), { what: `the caret at ${at}` });
  }
  // Right before the `at`th code unit, pressed on the space before it: a
  // press on marked words opens their note.
  const caretBefore = (pid, at) => caretTo(pid, at, true);
  const type = async (words) => {
    for (const key of words) await d.press(key);
  };
  const press = async (key, times) => {
    for (let i = 0; i < times; i++) await d.press(key);
  };
  const middleOf = (selector) => waitFor(() => onPage(d, `const e = document.querySelector(arguments[0]);
    const box = e && e.getClientRects()[0];
    return box && box.width ? [box.left + box.width / 2, box.top + box.height / 2] : null;`, selector), { what: selector });
  const sceneOnPage = (s) => onPage(d, 'return quirel.session.book.chapters[0].scenes[arguments[0]].paragraphs.map((p) => p.text).filter((w) => w !== "")', s);
  const sceneIs = (s, words, what) => waitFor(async () => JSON.stringify(await sceneOnPage(s)) === JSON.stringify(words), {
    what: `${what}: ${JSON.stringify(words)}`,
  }).catch(async (e) => assert.fail(`${e.message}; the page holds ${JSON.stringify(await sceneOnPage(s))}`));
  // A mark's note, opened by pressing the sign of the paragraph it stands
  // in now, offers Apply, and it is pressed.
  async function applyFromNote(markId) {
    let placed = null;
    const pid = await waitFor(async () => {
      placed = await onPage(d, `const m = quirel.session.placedMarks().find((x) => String(x.id) === arguments[0]);
        return m ? [m.paragraphId, !!document.querySelector('#page p[data-pid="' + m.paragraphId + '"]'), m.from, m.to] : null;`, markId);
      return placed?.[1] && placed[0];
    }, { what: `the mark ${markId} placed on the page` }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(placed)}`));
    await inView(pid);
    await d.x.click(...(await middleOf(`#page .mark-dot[data-pid="${pid}"]`)));
    const row = `.mark-note-row[data-mark="${markId}"]`;
    await waitFor(() => onPage(d, 'return !!document.querySelector(arguments[0])', row), { what: `the note of ${markId}` });
    const [said, offered] = await onPage(d, `const r = document.querySelector(arguments[0]);
      return [r.querySelector('.mark-note-what').textContent, !!r.querySelector('.mark-note-apply')];`, row);
    if (!offered) {
      await d.press(KEYS.escape);
      assert.fail(`the note of ${markId} offers no Apply: ${said}`);
    }
    assert.doesNotMatch(said, /words changed/);
    await d.x.click(...(await middleOf(`${row} .mark-note-apply`)));
  }
  return { spot, inView, caretTo, caretBefore, type, press, middleOf, sceneOnPage, sceneIs, applyFromNote };
}
