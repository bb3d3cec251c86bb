// A world link is the book's own row: edited around while the world file is
// out of reach (renamed away, as a drive not plugged in), it is carried with
// its words and written where they went, so that with the world back the
// book underlines the words the writer linked, not like words beside them.
// Read again after a clean close and after a kill.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, renameSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';
import { id, sql, writeBook, writerHands } from './support/marked-book.js';
import { sageryWith } from './support/world-file.js';
import { contextOf } from '../../core/model/proof.js';
import { sqlText as q } from '../core/sql-text.js';
import { nthOf } from '../core/like-words.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);

const SAID = 'Row on, the old man said. ';
const OARS = SAID.repeat(4).trim();

// Where each world-link underline stands in its paragraph's words, and over what.
const UNDERLINED = `return [...document.querySelectorAll('#page .writing .lore-linked[data-link]')].map((e) => {
  const r = document.createRange();
  r.setStart(e.closest('p'), 0);
  r.setEnd(e, 0);
  return [r.toString().length, e.textContent];
});`;

test(
  'a world link edited around while the world file is out of reach underlines its own words once the world is back',
  { timeout: 600000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async (t) => {
    const { t: folder, root, world } = sageryWith([
      { id: 'e1', type: 'person', name: 'Tomas Vell', kind: '', aliases: '[]', summary: 'An oarsman.', body: '', reach: '[]', created: 'c', edited: 'e' },
    ]);
    const away = `${world}.away`;
    const books = mkdtempSync(join(tmpdir(), 'quirel-links-kept-'));
    const path = join(books, 'Harbour.quirel');
    const d = await startDesktop({ program: programs.quirel, args: [path], launch: false, env: { QUIREL_SETUP_ROOT: root } });
    const { caretTo, caretBefore, type, press, middleOf } = writerHands(d);
    const p = id('a', 1);
    const underlined = (want) => {
      let seen = null;
      return waitFor(async () => {
        seen = await onPage(d, UNDERLINED);
        return JSON.stringify(seen) === JSON.stringify(want);
      }, { what: `the link underlined at ${JSON.stringify(want)}` }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
    };
    const opened = async () => {
      await d.launch();
      await d.pageReady();
      await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p[data-pid]")'), { what: 'the book on the page' });
    };
    // Opened with the world file gone: the Lore tab says so, and the writer
    // goes back to the words.
    const openedWithout = async () => {
      await opened();
      await d.x.click(...(await middleOf('#tab-lore')));
      await waitFor(() => onPage(d, 'return document.querySelector(".lore-panel")?.textContent.includes("World file not found")'), { what: 'the world said missing' });
    };
    const saved = (words) => waitFor(() => onPage(d, 'return quirel.session.text(arguments[0]) === arguments[1] && !quirel.session.owes && !quirel.session.saving', p, words), {
      what: 'the words and the link saved',
    });
    try {
      await writeBook(d, path, [{ scene: id('b', 1), paragraphs: [[p, OARS]] }]);
      const from = nthOf(OARS, 'old man', 1);
      const around = contextOf(OARS, from, from + 7);
      await sql(path, `BEGIN;
        CREATE TABLE lore_links (id TEXT PRIMARY KEY, paragraph_id TEXT NOT NULL, entry_id TEXT NOT NULL DEFAULT '', how TEXT NOT NULL,
          from_at INTEGER, to_at INTEGER, quote TEXT NOT NULL DEFAULT '', before_text TEXT NOT NULL DEFAULT '',
          after_text TEXT NOT NULL DEFAULT '', at TEXT NOT NULL);
        INSERT INTO lore_links VALUES ('L1', ${q(p)}, 'e1', 'added', ${from}, ${from + 7}, 'old man', ${q(around.before)}, ${q(around.after)}, '2026-01-01T00:00:00.000Z');
        INSERT OR REPLACE INTO meta (k, v) VALUES ('world_id', 'W1'), ('world_path', ${q(world)});
        COMMIT;`);
      await opened();
      await underlined([[from, 'old man']]);

      await t.test('the first sentence deleted with Backspace, the world away; a clean close, the world back', async () => {
        await d.end();
        renameSync(world, away);
        await openedWithout();
        await caretBefore(p, SAID.length);
        await press(KEYS.backspace, SAID.length);
        const words = OARS.slice(SAID.length);
        await saved(words);
        await d.end();
        renameSync(away, world);
        await opened();
        await underlined([[nthOf(words, 'old man', 0), 'old man']]);
      });

      await t.test('the words before the link typed over, the world away; a kill, the world back', async () => {
        await d.end();
        renameSync(world, away);
        await openedWithout();
        await caretTo(p, 'Row on'.length, true);
        await press(KEYS.backspace, 'Row on'.length);
        await type('Pull hard');
        const words = `Pull hard${OARS.slice(SAID.length + 'Row on'.length)}`;
        await saved(words);
        await d.killOutright();
        renameSync(away, world);
        await opened();
        await underlined([[nthOf(words, 'old man', 0), 'old man']]);
        await d.shotOnceDrawn('lore-links-kept');
      });
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
      rmSync(folder, { recursive: true, force: true });
    }
  },
);
