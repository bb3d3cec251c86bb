// A book kept in the chapter-based layout, rebuilt into scenes at its first
// opening in the real window: closed, opened again, marked as a draft and at
// once taken back to that draft, or to the one marked before the rebuild,
// nothing changes on the page or in the file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';
import { chapterLayoutSql, WORDS } from '../core/chapter-layout.js';
import { sql } from './support/book-sql.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);

// Runs the title bar menu `arguments[0]`'s row labelled `arguments[1]`, once the menu is open.
const MENU_ROW = `const row = [...document.querySelectorAll('.tb-dropdown .menu-row')]
  .find((r) => r.querySelector('.menu-label')?.textContent === arguments[1]);
  if (!row) { if (!document.querySelector('.tb-dropdown')) document.querySelector('.tb-menu[data-menu="' + arguments[0] + '"]').click(); return false; }
  row.click(); return true;`;
// The chapter as the writer sees it: its paragraphs' words, `|` a scene break.
const PAGE = `return [...document.querySelectorAll('#page .writing > *')].flatMap((e) => {
  if (e.matches('[data-scene-break]')) return ['|'];
  return e.matches('p[data-pid]') ? [e.textContent] : [];
});`;
const AS_WRITTEN = [WORDS[0], WORDS[1], '|', WORDS[2], WORDS[3]];
const fileWords = async (path) => JSON.parse((await sql(path, '-json',
  'SELECT p.text FROM paragraphs p JOIN scenes s ON s.id = p.scene_id ORDER BY s.position, p.position')) || '[]').map((r) => r.text);

test(
  'a book rebuilt from the chapter-based layout goes back to a draft of itself with nothing to change',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-rebuilt-'));
    const path = join(books, 'Harbour.quirel');
    await sql(path, chapterLayoutSql({ draft: 'Before scenes' }));
    const d = await startDesktop({ program: programs.quirel, args: [path], launch: false });
    try {
      const opened = async () => {
        await d.pageReady();
        await waitFor(async () => JSON.stringify(await onPage(d, PAGE)) === JSON.stringify(AS_WRITTEN), { what: 'the book on the page' });
      };
      // Rebuilt: the chapter's creation names its first scene, and the break's
      // the second, so the history already replays to the book.
      await d.launch();
      await opened();
      const scenesLogged = async () =>
        (await sql(path, `SELECT (SELECT group_concat(json_extract(entry, '$.sceneId')) FROM log WHERE kind = 'chapter.created')
          || ',' || (SELECT group_concat(json_extract(entry, '$.id')) FROM log WHERE kind = 'scene.created')`)).trim();
      const scenesKept = async () => (await sql(path, 'SELECT group_concat(id) FROM (SELECT id FROM scenes ORDER BY position)')).trim();
      assert.equal(await scenesLogged(), await scenesKept());
      await d.end();
      await d.launch();
      await opened();

      // Drafts › Mark a draft… "D1".
      await waitFor(() => onPage(d, MENU_ROW, 'drafts', 'Mark a draft…'), { what: 'Mark a draft' });
      await waitFor(() => onPage(d, 'return !!document.activeElement?.matches("#name-a-draft input")'), { what: 'the draft name field' });
      await onPage(d, 'document.querySelector("#name-a-draft input").select(); return true;');
      await d.press('D');
      await d.press('1');
      await waitFor(async () => (await onPage(d, 'return document.querySelector("#name-a-draft input").value')) === 'D1', { what: 'D1 typed' });
      await d.press(KEYS.enter);
      await waitFor(async () => (await sql(path, "SELECT json_extract(entry, '$.name') FROM log WHERE kind = 'draft.made' ORDER BY seq DESC LIMIT 1")).trim() === 'D1', {
        what: 'the draft in the file',
      });

      // Go back to a draft… › D1 › This chapter.
      await waitFor(async () => {
        if (await onPage(d, 'return !!document.getElementById("rollback")')) return true;
        await onPage(d, MENU_ROW, 'drafts', 'Go back to a draft…');
        return false;
      }, { what: 'the go-back sheet' });
      await waitFor(() => onPage(d, `const b = [...document.querySelectorAll('#rollback .roll-pick')].find((x) => x.querySelector('.roll-name')?.textContent === 'D1');
        if (!b) return false; b.click(); return true;`), { what: 'D1 picked' });
      await waitFor(() => onPage(d, `const b = document.querySelector('#rollback .roll-scope-choice[data-scope="chapter"]');
        if (!b) return false; b.click();
        return document.querySelector('#rollback .roll-scope-choice[data-scope="chapter"]')?.getAttribute('aria-pressed') === 'true';`), { what: 'This chapter' });
      // The plan for the draft picked, once it is drawn.
      const planOf = (name) => waitFor(() => onPage(d, `const go = document.querySelector('#rollback .roll-go');
        const picked = document.querySelector('#rollback .roll-row.is-picked .roll-name')?.textContent;
        if (!go || picked !== arguments[0]) return null;
        return { lines: [...document.querySelectorAll('#rollback .roll-list li')].map((li) => li.textContent),
          why: document.querySelector('#rollback .roll-why')?.textContent ?? null, go: !go.disabled };`, name), { what: `the plan of ${name}` });
      const nothing = { lines: [], why: 'No changes since this draft.', go: false };
      assert.deepEqual(await planOf('D1'), nothing);
      await d.shotOnceDrawn('rebuilt-book-go-back');

      // The draft marked before the rebuild, its first scene logged only
      // after it: for this chapter and for the whole book.
      await onPage(d, `[...document.querySelectorAll('#rollback .roll-pick')].find((x) => x.querySelector('.roll-name')?.textContent === 'Before scenes').click(); return true;`);
      assert.deepEqual(await planOf('Before scenes'), nothing);
      await d.shotOnceDrawn('rebuilt-book-go-back-before-scenes');
      await onPage(d, `document.querySelector('#rollback .roll-scope-choice[data-scope="book"]').click(); return true;`);
      await waitFor(() => onPage(d, `return document.querySelector('#rollback .roll-scope-choice[data-scope="book"]')?.getAttribute('aria-pressed') === 'true';`), {
        what: 'The whole book',
      });
      assert.deepEqual(await planOf('Before scenes'), nothing);

      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !document.getElementById("rollback")'), { what: 'the sheet closed' });
      assert.deepEqual(await onPage(d, PAGE), AS_WRITTEN);
      assert.deepEqual(await fileWords(path), WORDS);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
