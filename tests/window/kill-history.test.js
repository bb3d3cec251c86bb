// The program killed in the real window a moment after a gesture, when the
// outline is saved and the gesture's history not yet: reopened, the book
// file's history replays to its outline again, and a paragraph the gesture
// took away is offered as a ghost and put back where it stood. One book, one
// desktop; each row carries on from the book the row before left, and each
// reopening is the next row's start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { materialise } from '../../core/model/book.js';
import { KEYS, PAINTED, programs, startDesktop, waitFor } from './support/desktop.js';
import { ANCHORED, POINT, SELECTED, carry as carryOff } from './support/prose.js';
import { writeProofCopy } from './support/proof-copy.js';
import { contextOf } from '../../core/model/proof.js';
import { sqlText as q } from '../core/sql-text.js';
import { LIKE, nthOf } from '../core/like-words.js';
import { letterAt } from '../browser/support/letters.js';
import { sql } from './support/book-sql.js';

// Another reader of the book may hold it a moment: wait for it as the program does.

const NAMES = ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'];
const TEXTS = {
  A: 'Alpha stood by the harbour wall.',
  B: 'Bravo watched the surveyor come.',
  C: 'Charlie counted the boats twice.',
  D: 'Dora said nothing at all.',
  E: 'Echo rang over the water.',
  F: 'Foxtrot waited for the tide.',
  G: 'Golf mended the nets.',
  H: 'Hotel kept the lamp lit.',
};
const idOf = (n, kind = 'a') => `${kind}${'0'.repeat(7)}-0000-4000-8000-${String(NAMES.indexOf(n) + 1).padStart(12, '0')}`;
const CHAPTER = idOf('A', 'c');
const SCENES = [[idOf('A', 'b'), ['A', 'B', 'C', 'D', 'E']], [idOf('F', 'b'), ['F', 'G', 'H']]];

// The book as one written in the program would be: every paragraph made
// and settled in its history, so opening it owes nothing. `more` words go
// on at the end of the first scene, each a paragraph.
async function writeBook(d, path, texts = TEXTS, more = []) {
  await d.createBook(path, 'Harbour');
  const at = '2026-01-01T00:00:00.000Z';
  const rows = ['DELETE FROM paragraphs;', 'DELETE FROM scenes;', 'DELETE FROM chapters;',
    `INSERT INTO chapters (id, title, position) VALUES (${q(CHAPTER)}, 'One', 0);`];
  let seq = 0;
  const log = (kind, entry, pid = null) => {
    seq += 1;
    rows.push(`INSERT INTO log VALUES (${seq}, ${q(at)}, ${q(kind)}, ${pid ? q(pid) : 'NULL'}, ${q(JSON.stringify({ seq, at, kind, ...entry }))});`);
  };
  log('chapter.created', { id: CHAPTER, title: 'One', index: 0 });
  SCENES.forEach(([scene, names], s) => {
    rows.push(`INSERT INTO scenes (id, chapter_id, position) VALUES (${q(scene)}, ${q(CHAPTER)}, ${s});`);
    log('scene.created', { id: scene, chapterId: CHAPTER, index: s });
    const all = [...names.map((n) => [idOf(n), texts[n]]), ...(s ? [] : more.map((words, i) => [`e0000000-0000-4000-8000-${String(i + 1).padStart(12, '0')}`, words]))];
    all.forEach(([id, words], i) => {
      rows.push(`INSERT INTO paragraphs (id, scene_id, position, text) VALUES (${q(id)}, ${q(scene)}, ${i}, ${q(words)});`);
      log('paragraph.created', { id, sceneId: scene, index: i, after: i ? all[i - 1][0] : null, text: words, parents: [] }, id);
      log('paragraph.version', { id, text: words }, id);
    });
  });
  // Read from a file: a long chapter's statements are more than a command line holds.
  const script = `${path}.sql`;
  writeFileSync(script, `BEGIN; ${rows.join('\n')} COMMIT;`);
  await sql(path, `.read ${script}`);
  rmSync(script);
  return seq;
}

// A paragraph by name: its name when it holds its own words, `+words` for
// a paragraph with an id of its own, `A:words` for A holding other words.
const names = Object.fromEntries(NAMES.map((n) => [idOf(n), n]));
const nameOf = (id, text) => {
  const n = names[id];
  if (!n) return `+${text}`;
  return text === TEXTS[n] ? n : `${n}:${text}`;
};

// The book file's scenes as [id, words] lists; by name (emptied paragraphs
// left out, as the page shows them); and by id, as its history replays them,
// since an emptied paragraph keeps its last version there.
async function fileRows(path) {
  const out = await sql(path, '-json',
    'SELECT s.position AS s, p.id, p.text FROM scenes s LEFT JOIN paragraphs p ON p.scene_id = s.id ORDER BY s.position, p.position');
  const scenes = [];
  for (const r of JSON.parse(out || '[]')) {
    const sc = (scenes[r.s] ??= []);
    if (r.id !== null) sc.push([r.id, r.text]);
  }
  return scenes;
}
const fileScenes = async (path) => (await fileRows(path)).map((sc) => sc.filter(([, text]) => text !== '').map(([id, text]) => nameOf(id, text)));
const fileIds = async (path) => (await fileRows(path)).map((sc) => sc.map(([id]) => id));
async function replayed(path) {
  const out = await sql(path, '-json', 'SELECT entry FROM log ORDER BY seq');
  const bk = materialise(JSON.parse(out || '[]').map((r) => JSON.parse(r.entry)));
  return bk.chapters.flatMap((c) => c.scenes).map((s) => s.paragraphs.map((p) => p.id));
}

// What the history says about where things stand past its first `from`
// entries, by name: `+` for a paragraph or scene made since.
const sceneNames = Object.fromEntries(SCENES.map(([id], i) => [id, `s${i + 1}`]));
async function places(path, from) {
  const out = await sql(path, '-json', `SELECT entry FROM log WHERE seq > ${Number(from)} ORDER BY seq`);
  const name = (id) => (id == null ? '-' : names[id] ?? sceneNames[id] ?? '+');
  return JSON.parse(out || '[]').map((r) => JSON.parse(r.entry))
    .filter((e) => /^(scene|paragraph)\.(created|moved|removed)$/.test(e.kind))
    .map((e) => [e.kind, name(e.id), 'sceneId' in e && `in ${name(e.sceneId)}`, 'after' in e && `after ${name(e.after)}`].filter(Boolean).join(' '));
}

const onPage = (d, script, ...args) => d.execute(script, ...args);
// The chapter as the writer sees it, by name: `~B` a ghost, `|` a scene break.
const PAGE = `return [...document.querySelectorAll('#page .writing > *')].flatMap((e) => {
  if (e.matches('[data-scene-break]')) return ['|'];
  if (e.classList.contains('ghost')) return ['~' + e.querySelector('.ghost-text').textContent];
  return e.matches('p[data-pid]') && e.textContent !== '' ? [[e.getAttribute('data-pid'), e.textContent]] : [];
});`;
async function pageByName(d) {
  const byText = Object.fromEntries(NAMES.map((n) => [TEXTS[n], n]));
  return (await onPage(d, PAGE)).map((x) => (Array.isArray(x) ? nameOf(...x) : x.startsWith('~') ? `~${byText[x.slice(1)] ?? x.slice(1)}` : x));
}
// The book on the page of a program just started.
async function bookOpened(d) {
  await d.pageReady();
  await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p[data-pid]")'), { what: 'the book on the page' });
}
// The middle of the first line of what `selector` picks, once it is drawn:
// where a press lands on it.
const middleOf = (d, selector) => waitFor(() => onPage(d, `const e = document.querySelector(arguments[0]);
  const box = e && e.getClientRects()[0];
  return box && box.width ? [box.left + box.width / 2, box.top + box.height / 2] : null;`, selector), { what: selector });
// Selects from the end of the paragraph holding `arguments[0]` to the end of
// the one holding `arguments[1]`, and tells the editor at once.
const SELECT_ENDS = `
  const end = (words) => {
    const p = [...document.querySelectorAll('#page .writing > p')].find((x) => x.textContent === words);
    return [p.lastChild, p.lastChild.length];
  };
  const range = document.createRange();
  range.setStart(...end(arguments[0]));
  range.setEnd(...end(arguments[1]));
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  document.dispatchEvent(new Event('selectionchange'));
  return getSelection().toString().trim();`;

test(
  'killed right after a gesture, the book reopens with a history that replays to it and its cuts as ghosts',
  { timeout: 600000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async (t) => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-kill-'));
    const path = join(books, 'Harbour.quirel');
    const d = await startDesktop({ program: programs.quirel, args: [path], launch: false });
    try {
      const opened = () => bookOpened(d);
      const kill = () => d.killOutright();
      const killAndReopen = async () => {
        await kill();
        await d.launch();
        await opened();
      };
      const at = async (words, offset = 0) => {
        const p = await waitFor(() => onPage(d, POINT, words, offset), { what: `${words} on the page` });
        return [p.x, p.y];
      };
      const caretIn = async (words, offset = 3) => {
        await d.x.click(...(await at(words, offset)));
        await waitFor(async () => (await onPage(d, ANCHORED)) === words, { what: `the caret in ${words}` });
      };
      const wholeByKeys = async (words) => {
        await caretIn(words);
        await d.press(KEYS.home);
        await d.press(KEYS.shift, KEYS.end);
        await waitFor(async () => (await onPage(d, SELECTED)) === words, { what: `${words} selected whole` });
      };
      const carry = (from, to) => carryOff(d, from, to);
      const gone = (words) => waitFor(async () => !(await onPage(d, PAGE)).some((x) => x[1] === words), { what: `${words} gone` });
      const cutsButton = (label) => waitFor(() => onPage(d, `const b = document.querySelector('.spine-cuts');
        return !!b && !b.disabled && b.textContent.includes(arguments[0]);`, label), { what: `${label} removed paragraphs` });
      async function ghosts(on) {
        await cutsButton(on ? 'Show' : 'Hide');
        await onPage(d, 'document.querySelector(".spine-cuts").click(); return true;');
        await cutsButton(on ? 'Hide' : 'Show');
      }
      const BC = TEXTS.B + TEXTS.C;
      // Dora's words up to "nothing" and Golf's from "mended", joined by the deletion.
      const DORA_GOLF = `${TEXTS.D.slice(0, 10)}${TEXTS.G.slice(5)}`;

      // Each row: the gesture; the book file's scenes it leaves; the page with
      // the ghosts offered after the kill; the paragraph put back, if any, and
      // the page then; and whether a normal close of the same gesture is made
      // first, to leave the same ghosts and the same history.
      const rows = [
        ['two paragraphs joined by Backspace', async () => {
          await caretIn(TEXTS.C);
          await d.press(KEYS.home);
          await d.press('\uE003');
          await waitFor(async () => (await onPage(d, PAGE)).some((x) => x[1] === BC), { what: 'Bravo and Charlie joined' });
        }, [['A', `+${BC}`, 'D', 'E'], ['F', 'G', 'H']],
        ['A', '~B', '~C', `+${BC}`, 'D', 'E', '|', 'F', 'G', 'H']],
        ['a whole paragraph dragged up within its scene', async () => {
          await wholeByKeys(TEXTS.D);
          await carry(await at(TEXTS.D, 8), await at(TEXTS.B, 0));
          await waitFor(async () => (await pageByName(d))[1] === 'D', { what: 'Dora dragged' });
        }, [['A', 'D', 'B', 'C', 'E'], ['F', 'G', 'H']], null],
        ['a whole paragraph dragged up across the scene break', async () => {
          await wholeByKeys(TEXTS.F);
          await carry(await at(TEXTS.F, 8), await at(TEXTS.D, 0));
          await waitFor(async () => (await pageByName(d))[3] === 'F', { what: 'Foxtrot dragged' });
        }, [['A', 'B', 'C', 'F', 'D', 'E'], ['G', 'H']], null],
        ['a range taken with Shift+Click and deleted', async () => {
          await caretIn(TEXTS.G, 0);
          await d.x.click(...(await at(TEXTS.H, TEXTS.H.length - 1)), { shift: true });
          await d.press(KEYS.shift, KEYS.end);
          await waitFor(async () => (await onPage(d, SELECTED)).replace(/\s+/g, ' ') === `${TEXTS.G} ${TEXTS.H}`, { what: 'Golf and Hotel selected' });
          await d.press('\uE017');
          await gone(TEXTS.H);
        }, [['A', 'B', 'C', 'D', 'E'], ['F']],
        // Golf stays, emptied, where the words were taken from.
        ['A', 'B', 'C', 'D', 'E', '|', 'F', '~H'],
        'H', ['A', 'B', 'C', 'D', 'E', '|', 'F', 'H']],
        ['a range from inside Dora to inside Golf, across the scene break, taken with Shift+Click and deleted', async () => {
          await caretIn(TEXTS.D, 10);
          await d.x.click(...(await at(TEXTS.G, 5)), { shift: true });
          await waitFor(async () => {
            const words = (await onPage(d, SELECTED)).replace(/\s+/g, ' ');
            return words.startsWith('nothing at all.') && words.endsWith('Golf');
          }, { what: 'Dora to Golf selected' });
          await d.press('\uE017');
          await gone(TEXTS.E);
        }, [['A', 'B', 'C', `+${DORA_GOLF}`, 'H']],
        // What went with the break was cut in the scene above, below Charlie.
        ['A', 'B', 'C', '~D', '~E', '~F', '~G', `+${DORA_GOLF}`, 'H'],
        'F', ['A', 'B', 'C', '~D', '~E', 'F', '~G', `+${DORA_GOLF}`, 'H'], true],
        ['everything selected with Ctrl+A and typed over', async () => {
          await caretIn(TEXTS.A);
          await d.press(KEYS.control, 'a');
          for (const key of 'Zed.') await d.press(key);
          await waitFor(async () => (await onPage(d, PAGE)).length === 1, { what: 'the chapter typed over' });
        }, [['+Zed.']],
        ['~A', '~B', '~C', '~D', '~E', '~F', '~G', '~H', '+Zed.'],
        'D', null, true],
      ];

      // Each from the same book, in the program started afresh on it;
      // answers how many entries the book's history starts with.
      const afresh = async () => {
        await d.end();
        rmSync(path, { force: true });
        const settled = await writeBook(d, path);
        await d.launch();
        await opened();
        return settled;
      };
      // Reopened: the book file, its history, the ghosts offered and the
      // page once one is put back.
      async function reopened({ file, offered, back, after }) {
        await d.launch();
        await opened();
        assert.deepEqual(await fileScenes(path), file, 'the book file as the writer left it');
        assert.deepEqual(await replayed(path), await fileIds(path), 'its history replays to it');
        if (!offered) return;
        await ghosts(true);
        let got;
        await waitFor(async () => JSON.stringify((got = await pageByName(d))) === JSON.stringify(offered), { what: 'the ghosts offered' })
          .catch(() => assert.deepEqual(got, offered));
        if (back) {
          await onPage(d, `const g = [...document.querySelectorAll('#page .ghost')].find((x) => x.querySelector('.ghost-text').textContent === arguments[0]);
            g.querySelector('.ghost-back').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true })); return true;`, TEXTS[back]);
          await waitFor(async () => (await onPage(d, PAGE)).some((x) => x[1] === TEXTS[back]), { what: `${back} put back` });
          if (after) assert.deepEqual(await pageByName(d), after);
        }
      }

      for (const [name, gesture, file, offered, back, after, againstClose] of rows) {
        await t.test(name, async () => {
          const row = { file, offered, back, after };
          // The same gesture closed normally first: the history the kill's
          // next opening must write.
          let closed = null;
          if (againstClose) {
            const settled = await afresh();
            await gesture();
            await onPage(d, 'document.querySelector(".wb-close").click(); return true;');
            await waitFor(async () => (await d.writerWindows()) === 0, { what: 'the window to close' });
            await d.end();
            closed = await places(path, settled);
            await reopened(row);
          }
          const settled = await afresh();
          await gesture();
          // The moment the issue is about: the outline saved, the history behind it.
          let seen;
          await waitFor(async () => {
            const scenes = await fileScenes(path);
            seen = { scenes, page: await pageByName(d) };
            return JSON.stringify(scenes) === JSON.stringify(file) && JSON.stringify(await replayed(path)) !== JSON.stringify(await fileIds(path));
          }, { what: 'the outline saved ahead of the history' }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
          await kill();
          await reopened(row);
          if (closed) assert.deepEqual(await places(path, settled), closed, 'the history a normal close writes');
        });
      }

      // A name typed on the title line is saved with the outline at once and
      // logged when the caret leaves it; killed in between, the reopening
      // writes the rename a normal close would have written.
      await t.test('a chapter renamed just before a kill is renamed in its history, as a normal close renames it', async () => {
        const TITLE = `const h = document.querySelector('#page .writing h1[data-chapter-title]');
          const t = h && h.firstChild;
          if (!t || t.nodeType !== 3) return null;
          const range = document.createRange();
          range.setStart(t, t.data.length - 1);
          range.setEnd(t, t.data.length);
          const box = range.getBoundingClientRect();
          return { x: box.right - 1, y: box.top + box.height / 2, text: h.textContent };`;
        const onFile = async () => (await sql(path, 'SELECT title FROM chapters')).trim();
        const history = async () => JSON.parse((await sql(path, '-json', 'SELECT entry FROM log ORDER BY seq')) || '[]').map((r) => JSON.parse(r.entry));
        const inHistory = async () => materialise(await history()).chapters.map((c) => c.title);
        const renamesSince = async (seq) =>
          (await history()).filter((e) => e.seq > seq && e.kind === 'chapter.renamed').map(({ id, title }) => ({ id, title }));
        const renamed = async () => {
          await afresh();
          const before = (await history()).length;
          const end = await waitFor(() => onPage(d, TITLE), { what: 'the title line' });
          assert.equal(end.text, 'One');
          await d.x.click(end.x, end.y);
          await d.press(KEYS.end);
          for (const key of ' Renamed') await d.press(key);
          await waitFor(async () => (await onFile()) === 'One Renamed', { what: 'the new name saved' });
          return before;
        };

        const closedAfter = await renamed();
        await d.request('/shell/close').catch(() => {});
        await waitFor(async () => (await d.processes()).length === 0, { what: 'the program to close' });
        await d.end();
        const byClose = await renamesSince(closedAfter);
        assert.deepEqual(byClose, [{ id: CHAPTER, title: 'One Renamed' }], 'a normal close logs the rename');

        const killedAfter = await renamed();
        assert.deepEqual(await inHistory(), ['One'], 'killed with the rename not yet logged');
        await killAndReopen();
        await waitFor(async () => (await renamesSince(killedAfter)).length > 0, { what: 'the rename logged' });
        assert.equal(await onFile(), 'One Renamed');
        assert.deepEqual(await renamesSince(killedAfter), byClose, 'the history renames the chapter as a normal close does');
        assert.deepEqual(await inHistory(), ['One Renamed']);
      });

      // No kill: Foxtrot, first of its scene, cut with the break above it.
      await t.test('the first paragraph of a scene cut with the break above it is drawn where it comes back', async () => {
        await afresh();
        assert.equal((await onPage(d, SELECT_ENDS, TEXTS.E, TEXTS.F)).replace(/\s+/g, ' '), TEXTS.F);
        await d.press(KEYS.control, 'x');
        await gone(TEXTS.F);
        await caretIn(TEXTS.A);
        await ghosts(true);
        let got;
        const want = ['A', 'B', 'C', 'D', 'E', '~F', 'G', 'H'];
        await waitFor(async () => JSON.stringify((got = await pageByName(d))) === JSON.stringify(want), { what: 'the ghost of Foxtrot' })
          .catch(() => assert.deepEqual(got, want));
        await d.shotOnceDrawn('kill-history-ghost', { colours: 100, what: 'the ghost' });
        await onPage(d, `const g = [...document.querySelectorAll('#page .ghost')].find((x) => x.querySelector('.ghost-text').textContent === arguments[0]);
          g.querySelector('.ghost-back').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true })); return true;`, TEXTS.F);
        await waitFor(async () => (await onPage(d, PAGE)).some((x) => x[1] === TEXTS.F), { what: 'Foxtrot put back' });
        assert.deepEqual(await pageByName(d), ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H']);
      });
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

// A reader's mark carried out with Apply, the program killed a moment later:
// the book file holds the words and the mark's state together, either both
// still to do or both done; a mark whose words were not saved stands again
// on the reopened page, and the reader's copy brought in again brings in
// nothing twice. The last row undoes the Apply once it is saved.
test(
  'killed a moment after Apply, the book file holds the words and the mark done together or neither',
  { timeout: 600000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async (t) => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-apply-'));
    const path = join(books, 'Harbour.quirel');
    const copy = join(books, 'Harbour — First.proof');
    const d = await startDesktop({ program: programs.quirel, args: [path], launch: false });
    const BOOK = 'harbour-book';
    const B = idOf('B');
    const from = TEXTS.B.indexOf('surveyor');
    const around = contextOf(TEXTS.B, from, from + 8);
    const MARK = `INSERT INTO reading_marks (id, paragraph_id, who, pass, at, at_seq, kind, from_at, to_at, quote, before_text, after_text)
      VALUES ('reader-mark-1', '${B}', 'Ann', 'd1', '2026-01-01T00:00:00.000Z', 1, 'caps', ${from}, ${from + 8}, 'surveyor', '${around.before}', '${around.after}')`;
    const APPLIED = TEXTS.B.replace('surveyor', 'SURVEYOR');
    const nap = (ms) => new Promise((done) => setTimeout(done, ms));
    try {
      await writeProofCopy(copy, {
        id: BOOK, title: 'Harbour',
        chapters: [{ id: CHAPTER, title: 'One', dropCap: 0, wordTarget: 0, scenes: [{ id: SCENES[0][0], title: '', paragraphs: [{ id: B, text: TEXTS.B, parents: [] }] }] }],
      });
      await sql(copy, MARK);

      // The words of Bravo and whether the mark is done, as the file has them.
      const inFile = async () => ({
        words: (await sql(path, `SELECT text FROM paragraphs WHERE id = '${B}'`)).trim(),
        done: (await sql(path, "SELECT done FROM reading_marks WHERE id = 'reader-mark-1'")).trim(),
      });
      const opened = () => bookOpened(d);
      const middle = (selector) => middleOf(d, selector);
      // A click on the marked words opens their note, which offers Apply.
      const APPLY = '.mark-note-row[data-mark="reader-mark-1"] .mark-note-apply';
      async function noteOffersApply() {
        await d.x.click(...(await middle('#page .proof-mark[data-mark="reader-mark-1"]')));
        return middle(APPLY);
      }
      const badge = () => onPage(d, 'const b = document.querySelector("#panels .tab-badge"); return b && !b.hidden ? b.textContent : "";');
      const savedAs = (words, done) => waitFor(async () => {
        const f = await inFile();
        return f.words === words && f.done === done;
      }, { what: `the file holding “${words}” with the mark's done ${done}` });

      // Each row: what happens between Apply and the kill.
      const rows = [
        ['killed 0.05 s after Apply', () => nap(50)],
        ['killed 0.3 s after Apply', () => nap(300)],
        ['killed 1 s after Apply', () => nap(1000)],
        ['killed once Apply is saved', () => savedAs(APPLIED, '1')],
        ['killed once an undo of a saved Apply is saved', async () => {
          await savedAs(APPLIED, '1');
          await d.press(KEYS.control, 'z');
          await savedAs(TEXTS.B, '0');
        }],
      ];
      for (const [name, meanwhile] of rows) {
        await t.test(name, async () => {
          await d.end();
          rmSync(path, { force: true });
          await writeBook(d, path);
          await sql(path, `UPDATE meta SET v = '${BOOK}' WHERE k = 'book_id'; ${MARK}`);
          await d.launch();
          await opened();
          await d.x.click(...(await noteOffersApply()));
          await waitFor(async () => (await onPage(d, 'return quirel.session.text(arguments[0])', B)) === APPLIED, { what: 'the words changed on the page' });
          await meanwhile();
          await d.killOutright();

          const f = await inFile();
          assert.ok(f.words === APPLIED ? f.done === '1' : f.words === TEXTS.B && f.done === '0', `the words and the mark agree: ${JSON.stringify(f)}`);
          await d.launch();
          await opened();
          if (f.done === '0') {
            // Still to do: on the page as the reader left it, and Apply carries it out.
            await waitFor(async () => (await badge()) === '1', { what: 'the Marks badge counting it' });
            await noteOffersApply();
            await d.press(KEYS.escape);
          } else {
            assert.equal(await badge(), '');
            assert.equal(await onPage(d, 'return !!document.querySelector("#page .proof-mark")'), false);
          }
          // Brought in again, the copy finds the mark the book already has.
          assert.equal(await d.startAgain([copy]), 0);
          await waitFor(() => onPage(d, 'return !!document.querySelector("#copy-choice")'), { what: 'the copy choice' });
          await onPage(d, `[...document.querySelectorAll('#copy-choice button')].find((b) => b.textContent === 'Bring in its marks').click()`);
          await waitFor(() => onPage(d, 'return !!document.querySelector("#bring-copy .sheet-foot button")'), { what: 'the counts' });
          assert.deepEqual(
            await onPage(d, `const button = document.querySelector('#bring-copy .sheet-foot button');
              return [[...document.querySelectorAll('#bring-copy .sheet-list p')].slice(1).map((p) => p.textContent), button.textContent];`),
            [['All 1 already brought in.'], 'Nothing to bring in'],
          );
          await d.press(KEYS.escape);
        });
      }
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

// Two reader's marks on one paragraph that says a sentence twice: one takes
// out the middle sentence, the other "grey" in the last. Carried out, undone,
// or killed a moment after, the first leaves the other on the words it was
// made on, in the book file as on the page, and its own Apply takes "grey"
// out of the last sentence. Then marks beside like words as the writer types
// around them, divides and joins their paragraphs, carries out a mark over
// them, or is killed in the middle of a long save.
test(
  'a mark keeps to its own words through an Apply beside it undone or killed, words typed around it, a split, a join, an Apply over it and a kill in a long save',
  { timeout: 900000, skip: !existsSync(programs.withTestCommands) && 'the test program is not built' },
  async (t) => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-beside-'));
    const path = join(books, 'Harbour.quirel');
    // The program with its test commands: the long save's row holds the
    // words back behind a full disk.
    const program = programs.withTestCommands;
    const d = await startDesktop({ program, args: [path], launch: false });
    const B = idOf('B');
    const MIDDLE = 'She waited on the pier, and waited, and waited.';
    const GREY = `Then the grey boats came in. ${MIDDLE} Then the grey boats came in.`;
    const WITHOUT = GREY.replace(` ${MIDDLE}`, '');
    const LAST = GREY.lastIndexOf('grey');
    const LAST_GONE = `${GREY.slice(0, LAST - 1)}${GREY.slice(LAST + 4)}`;
    const markRow = (id, from, to) => {
      const around = contextOf(GREY, from, to);
      return `INSERT INTO reading_marks (id, paragraph_id, who, pass, at, at_seq, kind, from_at, to_at, quote, before_text, after_text)
        VALUES (${q(id)}, '${B}', 'Ann', 'd1', '2026-01-01T00:00:00.000Z', 1, 'strike', ${from}, ${to}, ${q(GREY.slice(from, to))}, ${q(around.before)}, ${q(around.after)});`;
    };
    const MARKS = markRow('reader-middle', GREY.indexOf(MIDDLE), GREY.indexOf(MIDDLE) + MIDDLE.length) + markRow('reader-grey', LAST, LAST + 4);

    // The book file's words of the paragraph and its mark rows, read by one
    // statement, so at one moment.
    async function inFile() {
      const out = await sql(path, '-cmd', '.timeout 5000', '-json', `SELECT (SELECT text FROM paragraphs WHERE id = '${B}') AS words,
        json_group_array(json_object('id', id, 'done', done, 'from', from_at, 'to', to_at, 'quote', quote, 'before', before_text, 'after', after_text)) AS marks
        FROM (SELECT * FROM reading_marks ORDER BY id)`);
      const [row] = JSON.parse(out);
      return { words: row.words, marks: JSON.parse(row.marks) };
    }
    // Whether each standing mark's place belongs to the words the file holds:
    // its quote at its offsets, with its surroundings. One whose words are
    // gone with the middle sentence stands nowhere.
    const fits = (f) =>
      f.marks.every((m) => m.done || !f.words.includes(m.quote) ||
        JSON.stringify([f.words.slice(m.from, m.to), contextOf(f.words, m.from, m.to)]) === JSON.stringify([m.quote, { before: m.before, after: m.after }]));
    let last = null;
    const fileIs = (words, what) => waitFor(async () => {
      last = await inFile();
      return last.words === words && fits(last);
    }, { timeout: 60000, what: `the file holding ${what} with every mark on its own words` }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(last)}`));

    const onPageText = () => onPage(d, 'return quirel.session.text(arguments[0])', B);
    const pageIs = (words, what) => waitFor(async () => (await onPageText()) === words, { what: `the page holding ${what}` });
    // The grey mark's place on the page: [from, to].
    const greyOnPage = () => onPage(d, `const m = quirel.session.placedMarks().find((x) => x.id === 'reader-grey');
      return m ? [m.from, m.to] : null;`);
    const opened = () => bookOpened(d);
    // A mark's words pressed and released with the real pointer open their
    // note; its Apply is pressed the same way.
    async function apply(id) {
      await d.x.click(...(await middleOf(d, `#page .proof-mark[data-mark="${id}"]`)));
      await d.x.click(...(await middleOf(d, `.mark-note-row[data-mark="${id}"] .mark-note-apply`)));
    }
    const afresh = async () => {
      await d.end();
      rmSync(path, { force: true });
      await writeBook(d, path, { ...TEXTS, B: GREY });
      await sql(path, MARKS);
      await d.launch();
      await opened();
    };
    const undo = async () => {
      await d.press(KEYS.control, 'z');
      await pageIs(GREY, 'the middle sentence back');
      // Back with the words, where it was made: "grey" of the last sentence.
      assert.deepEqual(await greyOnPage(), [LAST, LAST + 4], 'the grey mark where it was made');
    };
    const applyMiddle = async () => {
      await apply('reader-middle');
      await pageIs(WITHOUT, 'the middle sentence taken out');
      const moved = WITHOUT.lastIndexOf('grey');
      assert.deepEqual(await greyOnPage(), [moved, moved + 4], 'the grey mark moved with the words');
    };

    // Each row: what is done before the grey mark's own Apply.
    const rows = [
      ['Apply, then Ctrl+Z at once', async () => {
        await applyMiddle();
        await undo();
      }],
      ['Apply, saved, then Ctrl+Z, saved', async () => {
        await applyMiddle();
        await fileIs(WITHOUT, 'the middle sentence taken out');
        await undo();
        await fileIs(GREY, 'the middle sentence back');
      }],
      ['Apply, then a kill before its words are saved, and the book reopened', async () => {
        // Killed as soon as the page shows the words changed and the grey
        // mark moved with them, a moment after Apply: the save is not due yet.
        await applyMiddle();
        await d.killOutright();
        const after = await inFile();
        assert.ok(fits(after), `every mark on its own words: ${JSON.stringify(after)}`);
        if (after.words === GREY) {
          const grey = after.marks.find((m) => m.id === 'reader-grey');
          assert.deepEqual([grey.from, grey.to, grey.done], [LAST, LAST + 4, 0], 'the grey mark where it was made');
        } else t.diagnostic(`the save landed before the kill: ${after.words}`);
        await d.launch();
        await opened();
        if (after.words === GREY) assert.deepEqual(await greyOnPage(), [LAST, LAST + 4], 'reopened, the grey mark where it was made');
      }],
    ];

    // A reader's mark found again only where its surroundings fit, as the
    // writer edits around it with the real pointer and keys. Each row writes
    // the book with its own words and marks in the first scene, makes its
    // gesture, presses Apply on one mark and reads the scene's words on the
    // page and in the file.
    const C = idOf('C');
    const DELETE = '\uE017';
    const markOn = (id, pid, words, quote, { nth = 0, kind = 'strike', text = '' } = {}) => {
      const from = nthOf(words, quote, nth);
      const around = contextOf(words, from, from + quote.length);
      return `INSERT INTO reading_marks (id, paragraph_id, who, pass, at, at_seq, kind, from_at, to_at, quote, text, before_text, after_text)
        VALUES (${q(id)}, ${q(pid)}, 'Ann', 'd1', '2026-01-01T00:00:00.000Z', 1, ${q(kind)}, ${from}, ${from + quote.length}, ${q(quote)}, ${q(text)}, ${q(around.before)}, ${q(around.after)});`;
    };
    // The first scene's words, emptied paragraphs left out as the page shows them.
    const sceneOnPage = () => onPage(d, 'return quirel.session.book.chapters[0].scenes[0].paragraphs.map((p) => p.text).filter((w) => w !== "")');
    const sceneInFile = async () => {
      const out = (await sql(path, '-cmd', '.timeout 5000', '-json',
        "SELECT p.text FROM paragraphs p JOIN scenes s ON s.id = p.scene_id WHERE s.position = 0 AND p.text <> '' ORDER BY p.position")).trim();
      return out ? JSON.parse(out).map((r) => r.text) : [];
    };
    const sceneIs = async (words, what) => {
      await waitFor(async () => JSON.stringify(await sceneOnPage()) === JSON.stringify(words), { what: `the page holding ${what}` });
      let held = null;
      await waitFor(async () => JSON.stringify((held = await sceneInFile())) === JSON.stringify(words), { timeout: 60000, what: `the file holding ${what}` })
        .catch((e) => assert.fail(`${e.message}: ${JSON.stringify(held)}`));
    };
    // Where a press puts the caret before the `at`th code unit of a paragraph (after it, with `end`).
    const spot = (pid, at, end = false) => waitFor(() => onPage(d, `return (${letterAt})(...arguments)`, pid, at, end), {
      what: `offset ${at} of the paragraph on the page`,
    });
    const caretIs = (pid, at) => waitFor(() => onPage(d, `const $h = quirel.editor.view.state.selection.$head;
      return $h.parent.attrs.pid === arguments[0] && $h.parentOffset === arguments[1];`, pid, at), { what: `the caret at ${at}` });
    // Presses there with the real pointer, and waits for the caret.
    async function caretTo(pid, at, end = false) {
      await d.x.click(...(await spot(pid, at, end)));
      await caretIs(pid, at);
    }
    const type = async (words) => {
      for (const key of words) await d.press(key);
    };
    // The words a mark is drawn over on the page, or null when it is not drawn.
    const drawnOver = (id) => onPage(d, `const e = document.querySelectorAll('#page .proof-mark[data-mark="' + arguments[0] + '"]');
      return e.length ? [...e].map((x) => x.textContent).join('') : null;`, id);
    const signOn = () => onPage(d, 'return [...document.querySelectorAll("#page .mark-dot")].map((b) => b.closest("p")?.textContent.trim() ?? "")');
    // A mark's note, opened by pressing its paragraph's sign: what it says and whether it offers Apply.
    async function noteOf(pid, id) {
      await d.x.click(...(await middleOf(d, `#page .mark-dot[data-pid="${pid}"]`)));
      const row = `.mark-note-row[data-mark="${id}"]`;
      await waitFor(() => onPage(d, 'return !!document.querySelector(arguments[0])', row), { what: 'the note' });
      const said = await onPage(d, `const r = document.querySelector(arguments[0]);
        return [r.querySelector('.mark-note-what').textContent, !!r.querySelector('.mark-note-apply')];`, row);
      await d.press(KEYS.escape);
      return said;
    }
    const reopen = async () => {
      await d.end();
      await d.launch();
      await opened();
    };

    const { DUSK, GATE, PIER, BOATS, GULLS, DAWN, SEA } = LIKE;
    // [name, {B, C} words, marks, the gesture, the mark applied, the scene after]
    const finding = [
      ['words typed right before the marked word', { B: DUSK }, markOn('m1', B, DUSK, 'grey', { kind: 'replace', text: 'blue' }), async () => {
        // After the word before it, and on over the space by key: a press
        // on marked words opens their note.
        await caretTo(B, DUSK.indexOf('grey') - 1, true);
        await d.press(KEYS.right);
        await type('old ');
        assert.deepEqual(await noteOf(B, 'm1'), ['“grey” → “blue”', true]);
      }, 'm1', [TEXTS.A, 'Then the old blue boats came in at dusk.', TEXTS.C, TEXTS.D, TEXTS.E]],
      ['words typed before a like word, as long as the two lie apart', { B: GATE }, markOn('m1', B, GATE, 'red', { nth: 1, kind: 'replace', text: 'green' }), async () => {
        await caretTo(B, GATE.indexOf('the red door'));
        await type('through the fog, ');
      }, 'm1', [TEXTS.A, 'He saw through the fog, the red door and the green gate.', TEXTS.C, TEXTS.D, TEXTS.E]],
      ['Enter between a like word and the marked one', { B: PIER }, markOn('m1', B, PIER, 'grey', { nth: 1 }), async () => {
        await caretTo(B, PIER.indexOf('At dusk'));
        await d.press(KEYS.enter);
        await waitFor(async () => (await drawnOver('m1')) === 'grey' && (await signOn()).includes('At dusk the grey gulls came home.'), {
          what: 'the mark drawn on the lower half at once',
        });
      }, 'm1', [TEXTS.A, 'Then the grey boats came in. She waited on the pier. ', 'At dusk the gulls came home.', TEXTS.C, TEXTS.D, TEXTS.E]],
      ['a join of the marked paragraph to one with a like word, closed and reopened', { B: BOATS, C: GULLS }, markOn('m1', C, GULLS, 'grey'), async () => {
        await d.x.click(...(await spot(B, 4)));
        await d.press(KEYS.end);
        await caretIs(B, BOATS.length);
        await d.press(DELETE);
        await type(' ');
        const joined = `${BOATS} ${GULLS}`;
        await waitFor(async () => (await drawnOver('m1')) === 'grey' && JSON.stringify(await signOn()) === JSON.stringify([joined]), {
          what: 'the mark drawn on the joined paragraph at once',
        });
        await sceneIs([TEXTS.A, joined, TEXTS.D, TEXTS.E], 'the joined paragraph');
        await reopen();
      }, 'm1', [TEXTS.A, 'Then the grey boats came in. Then the gulls cried.', TEXTS.D, TEXTS.E]],
      ['an Apply over the marked word, closed and reopened: the mark stands lost', { B: DAWN },
        markOn('m1', B, DAWN, 'long grey', { kind: 'replace', text: 'old' }) + markOn('m2', B, DAWN, 'grey'), async () => {
          await apply('m1');
          await sceneIs([TEXTS.A, DAWN.replace('long grey', 'old'), TEXTS.C, TEXTS.D, TEXTS.E], 'the first Apply');
          await waitFor(async () => (await sql(path, '-cmd', '.timeout 5000', "SELECT done FROM reading_marks WHERE id = 'm1'")).trim() === '1', {
            timeout: 60000, what: 'the first mark done in the file',
          });
          await reopen();
          assert.equal(await drawnOver('m2'), null, 'nothing drawn over like words');
          assert.deepEqual(await noteOf(B, 'm2'), ['Take out: “grey” — words changed', false]);
        }, null, [TEXTS.A, DAWN.replace('long grey', 'old'), TEXTS.C, TEXTS.D, TEXTS.E]],
    ];

    // A long save running (the chapter of 1,500 paragraphs set in italics)
    // while Apply takes "Far away," out of the marked paragraph: the save
    // writes those words first, then the chapter's, and the marks' rows last.
    // Killed while the file holds the words and neither that mark done nor
    // the other's new place, the other mark, reopened, takes out its own
    // "grey". A full disk holds the Apply's words back until the italics are
    // on the page too, so that they go in the same save, ahead of them.
    const fill = async (full) => {
      const answer = await d.request('/ipc/test_disk_full', { body: { full } });
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
    };
    const title = () => onPage(d, 'return document.querySelector(".tb-title").textContent');
    const long = Array.from({ length: 1500 }, (_, i) => `Line ${i + 1} of the long chapter, where the tide comes in again and goes out.`);
    const farAway = async () => {
      await writeBook(d, path, { ...TEXTS, B: SEA }, long);
      await sql(path, markOn('m1', B, SEA, 'Far away,') + markOn('m2', B, SEA, 'grey'));
      await d.launch();
      await opened();
      await fill(true);
      await apply('m1');
      const applied = SEA.replace('Far away, ', '');
      await waitFor(async () => (await onPage(d, 'return quirel.session.text(arguments[0])', B)) === applied, { what: 'the Apply on the page' });
      await waitFor(async () => (await title()).startsWith('Not saved'), { timeout: 60000, what: 'the save refused' });
      await d.press(KEYS.control, 'a');
      await d.press(KEYS.control, 'i');
      await waitFor(() => onPage(d, 'return document.querySelectorAll("#page .writing em").length > 1000'), { what: 'the chapter in italics' });
      await fill(false);
      // The file between the words and the marks' rows, as the save leaves it.
      let seen = null;
      await waitFor(async () => {
        seen = JSON.parse((await sql(path, '-cmd', '.timeout 5000', '-json', `SELECT (SELECT text FROM paragraphs WHERE id = '${B}') AS words,
          (SELECT done FROM reading_marks WHERE id = 'm1') AS done, (SELECT from_at FROM reading_marks WHERE id = 'm2') AS at`)))[0];
        return seen.words === applied;
      }, { timeout: 120000, what: 'the Apply\'s words in the file' });
      assert.deepEqual([seen.done, seen.at], [0, SEA.indexOf('grey')], 'the kill lands in the gap: the marks one round trip behind the words');
      await d.killOutright();
      await d.launch();
      await opened();
    };

    try {
      for (const [name, before] of rows) {
        await t.test(name, async () => {
          await afresh();
          await before();
          const words = await onPageText();
          await apply('reader-grey');
          await pageIs(words === GREY ? LAST_GONE : 'Then the grey boats came in. Then the boats came in.', '"grey" taken out of the last sentence');
          await fileIs(await onPageText(), 'the words of its Apply');
          await waitFor(async () => (await inFile()).marks.find((m) => m.id === 'reader-grey').done === 1, { timeout: 60000, what: 'the grey mark done in the file' });
        });
      }
      for (const [name, texts, marks, gesture, id, scene] of finding) {
        await t.test(name, async () => {
          await d.end();
          rmSync(path, { force: true });
          await writeBook(d, path, { ...TEXTS, ...texts });
          await sql(path, marks);
          await d.launch();
          await opened();
          await gesture();
          if (id) await apply(id);
          await sceneIs(scene, 'the words Apply leaves');
        });
      }
      await t.test('a kill while a long save runs, the file holding one Apply\'s words and not its mark: reopened, the other mark says its words changed and is put on no words', async () => {
        await d.end();
        rmSync(path, { force: true });
        await farAway();
        // The kill took the row the session would have written for m2 after
        // the words: its stored place was measured on words the file no
        // longer holds, and with "Far away, " gone one side of it no longer
        // stands whole, so it is not guessed onto any words.
        await waitFor(() => onPage(d, `const m = quirel.session.placedMarks().find((x) => x.id === 'm2');
          return !!m && m.changed === true`), { what: 'm2 read as words changed' });
        assert.equal(await onPage(d, 'return document.querySelectorAll(\'#page .proof-mark[data-mark="m2"]\').length'), 0);
        const want = SEA.replace('Far away, ', '');
        assert.equal(await onPage(d, 'return quirel.session.text(arguments[0])', B), want);
        assert.equal((await sql(path, '-cmd', '.timeout 5000', `SELECT text FROM paragraphs WHERE id = '${B}'`)).trim(), want);
      });
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

test(
  'a mark made on the reading screen while its words cannot be saved is written after them, and a kill then keeps it on its own words; marks refused by a full disk are written once there is room; a mark on a split paragraph waits for its outline',
  { timeout: 600000, skip: !existsSync(programs.withTestCommands) && 'the test program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-unsaved-mark-'));
    const path = join(books, 'Harbour.quirel');
    const d = await startDesktop({ program: programs.withTestCommands, args: [path], launch: false });
    const B = idOf('B');
    const TYPED = `${TEXTS.B} Gulls followed.`;
    const GULLS = TYPED.indexOf('Gulls');
    // The disk under the book filled, or given back, by the test program's own
    // file layer: every write refused as a full disk refuses it.
    const fill = async (full) => {
      const answer = await d.request('/ipc/test_disk_full', { body: { full } });
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
    };
    // The paragraph's words in the file and its mark rows, read by one statement.
    async function inFile() {
      const out = await sql(path, '-cmd', '.timeout 5000', '-json', `SELECT (SELECT text FROM paragraphs WHERE id = '${B}') AS words,
        json_group_array(json_object('id', id, 'done', done, 'from', from_at, 'to', to_at, 'quote', quote, 'before', before_text, 'after', after_text)) AS marks
        FROM (SELECT * FROM reading_marks WHERE paragraph_id = '${B}')`);
      const [row] = JSON.parse(out);
      return { words: row.words, marks: JSON.parse(row.marks) };
    }
    const fits = (f) => f.marks.every((m) =>
      JSON.stringify([f.words.slice(m.from, m.to), contextOf(f.words, m.from, m.to)]) === JSON.stringify([m.quote, { before: m.before, after: m.after }]));
    const title = () => onPage(d, 'return document.querySelector(".tb-title").textContent');
    // The caret put in a paragraph's words at `at` (its end when null).
    const caretIn = (pid, at = null) => onPage(d, `const p = document.querySelector('#page p[data-pid="' + arguments[0] + '"]');
      document.querySelector('#page .writing').focus();
      const range = document.createRange();
      range.selectNodeContents(p);
      range.collapse(false);
      const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(), left = arguments[1]; n && left !== null; n = walk.nextNode()) {
        if (left <= n.length) {
          range.setStart(n, left);
          range.collapse(true);
          break;
        }
        left -= n.length;
      }
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      document.dispatchEvent(new Event('selectionchange'));`, pid, at);
    // The reading screen opened in Proof; `word` of the paragraph double-clicked
    // there with the real pointer and struck. Answers the mark made.
    async function strikeOnReading(pid, word) {
      if (!(await onPage(d, 'return !!document.querySelector("#reading")'))) await d.x.click(...(await middleOf(d, '.tb-read')));
      await waitFor(() => onPage(d, 'return !!document.querySelector("#reading .rd-p")'), { what: 'the reading screen' });
      await onPage(d, 'document.querySelectorAll("#reading .rd-mode")[1].click()');
      await d.executeAsync(PAINTED);
      const box = await waitFor(() => onPage(d, `const p = document.querySelector('#reading .rd-p[data-pid="' + arguments[0] + '"]');
        const walk = p && document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
        for (let n = walk?.nextNode(); n; n = walk.nextNode()) {
          const at = n.data.indexOf(arguments[1]);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(n, at);
          range.setEnd(n, at + arguments[1].length);
          const box = range.getClientRects()[0];
          return box && box.width ? [box.left + box.width / 2, box.top + box.height / 2] : null;
        }
        return null;`, pid, word), { what: `"${word}" on the reading screen` });
      await d.x.click(...box, { count: 2 });
      await d.x.click(...(await middleOf(d, '.rd-bar .rd-gesture[data-kind="strike"]')));
      return waitFor(() => onPage(d, 'return quirel.session.placedMarks().find((m) => m.quote === arguments[0] && m.paragraphId === arguments[1]) ?? null', word, pid), {
        what: `the mark on "${word}"`,
      });
    }
    // Every mark row of the book file: [id, paragraph, done, whether the file holds its paragraph].
    const markRows = async () => JSON.parse((await sql(path, '-cmd', '.timeout 5000', '-json',
      'SELECT id, paragraph_id AS pid, done, paragraph_id IN (SELECT id FROM paragraphs) AS there FROM reading_marks ORDER BY at')) || '[]');
    const reopen = async () => {
      await d.killOutright();
      await d.launch();
      await bookOpened(d);
    };
    const FULL = /^(Mark not saved|Not saved) — database or disk is full/;
    try {
      await writeBook(d, path);
      await d.launch();
      await bookOpened(d);
      await fill(true);
      // The caret at the end of B, and the words typed by keys.
      await caretIn(B);
      await d.typeInto('#page .writing', ' Gulls followed.');
      await waitFor(async () => (await onPage(d, 'return quirel.session.text(arguments[0])', B)) === TYPED, { what: 'the words typed' });
      await waitFor(async () => (await title()).startsWith('Not saved'), { timeout: 60000, what: 'the save refused' });

      // The reading screen opens over the unsaved words, and "Gulls" is struck there.
      const mark = await strikeOnReading(B, 'Gulls');
      assert.deepEqual([mark.from, mark.to], [GULLS, GULLS + 5]);
      const held = await inFile();
      assert.deepEqual(held, { words: TEXTS.B, marks: [] }, 'nothing of the mark in the file while its words are not');

      // Room again: the retry writes the words, then the mark. Every look at
      // the file on the way finds each mark on the words it holds.
      await fill(false);
      let last = null;
      await waitFor(async () => {
        last = await inFile();
        assert.ok(fits(last), `every mark on its own words: ${JSON.stringify(last)}`);
        return last.marks.some((m) => m.id === mark.id);
      }, { timeout: 60000, what: 'the mark in the file' }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(last)}`));
      assert.equal(last.words, TYPED);

      await d.killOutright();
      await d.launch();
      await bookOpened(d);
      const again = await onPage(d, 'return quirel.session.placedMarks().find((m) => m.id === arguments[0]) ?? null', mark.id);
      assert.deepEqual([again?.from, again?.to, again?.quote], [GULLS, GULLS + 5, 'Gulls'], 'reopened, the mark on its own word');
      assert.equal(await onPage(d, 'return quirel.session.text(arguments[0])', B), TYPED);

      // The disk full under saved words: the mark on "Gulls" taken off in its
      // note, and "boats" struck on the reading screen. Both writes are
      // refused and owed: the title bar says so and closing warns, and once
      // there is room both reach the file.
      await fill(true);
      await d.x.click(...(await middleOf(d, `#page .proof-mark[data-mark="${mark.id}"]`)));
      await d.x.click(...(await middleOf(d, `.mark-note-row[data-mark="${mark.id}"] .mark-note-drop`)));
      await waitFor(async () => FULL.test(await title()), { what: 'the taking off refused' });
      const C = idOf('C');
      const boats = await strikeOnReading(C, 'boats');
      assert.match(await title(), FULL, 'the title bar says the marks are not saved');
      await d.x.click(...(await middleOf(d, '.wb-close')));
      const WARNING = 'Not saved — database or disk is full. Close again to close anyway.';
      await waitFor(async () => (await title()) === WARNING, { timeout: 30000, what: 'closing warned' });
      assert.equal(await d.writerWindows(), 1);
      assert.deepEqual((await markRows()).map((r) => [r.id, r.done]), [[mark.id, 0]], 'nothing of either in the file yet');
      await fill(false);
      await waitFor(async () => JSON.stringify((await markRows()).map((r) => [r.id, r.done])) === JSON.stringify([[mark.id, 1], [boats.id, 0]]), {
        timeout: 60000, what: 'both written once there is room',
      });
      await waitFor(async () => !/not saved/i.test(await title()), { timeout: 30000, what: 'the title bar clear' });
      await reopen();
      assert.deepEqual(await onPage(d, 'return quirel.session.placedMarks().map((m) => [m.id, m.paragraphId, m.quote])'), [[boats.id, C, 'boats']],
        'reopened, the new mark stands and the one taken off stays off');

      // Enter pressed before "nothing" in D while the outline cannot be
      // saved, and "nothing" struck on the lower half: the mark waits for the
      // outline that makes its paragraph, so a kill between leaves no mark on
      // a paragraph the file does not hold.
      const D = idOf('D');
      await onPage(d, `const real = globalThis.fetch;
        globalThis.fetch = (url, init) => String(url).endsWith('/ipc/save_structure') ? Promise.reject(new TypeError('outline held back')) : real(url, init);`);
      await caretIn(D, TEXTS.D.indexOf('nothing'));
      await d.press(KEYS.enter);
      const lower = await waitFor(() => onPage(d, `return quirel.session.book.chapters.flatMap((c) => c.scenes.flatMap((s) => s.paragraphs))
        .find((p) => p.parents.includes(arguments[0]))?.id ?? null`, D), { what: 'the lower half' });
      const nothing = await strikeOnReading(lower, 'nothing');
      // Any write the page sent before this read has been done when it answers.
      await d.executeAsync('const done = arguments[0]; fetch("/ipc/reading_marks", { method: "POST", body: "{}" }).then(() => done(), () => done());');
      const before = await markRows();
      assert.ok(before.every((r) => r.there === 1), `every mark row on a paragraph the file holds: ${JSON.stringify(before)}`);
      assert.ok(!before.some((r) => r.id === nothing.id), 'the mark not in the file before its paragraph');
      await reopen();
      assert.ok((await markRows()).every((r) => r.there === 1), 'reopened, every mark row on a paragraph the file holds');
      assert.equal((await sql(path, `SELECT text FROM paragraphs WHERE id = '${D}'`)).trim(), TEXTS.D, 'the paragraph unsplit in the file');
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
