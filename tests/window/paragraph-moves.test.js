// Paragraphs moved and copied in the real program the ways a writer does it:
// the real X pointer presses, triple-clicks and drags in the web view the
// writer uses, keys go through the driver, and after each gesture the book
// file is read back once the page has saved it: which id holds which words,
// with which parents, and which paragraphs stand removed. One start of the
// program; each row carries on from the book the row before left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';
import { ANCHORED, POINT, SELECTED, carry as carryOff } from './support/prose.js';
import { sqlText as q } from '../core/sql-text.js';
import { sql } from './support/book-sql.js';

const run = promisify(execFile);

const NAMES = ['A', 'B', 'C', 'D', 'E', 'F'];
const TEXTS = {
  A: 'Alpha stood by the harbour wall.',
  B: 'Bravo watched the surveyor come.',
  C: 'Charlie counted the boats twice.',
  D: 'Delta said nothing at all.',
  E: 'Echo rang over the water.',
  F: 'Foxtrot waited for the tide.',
};
// Well-formed ids, so the page takes them for the book's own.
const idOf = (n, kind = 'a') => `${kind}${'0'.repeat(7)}-0000-4000-8000-${String(NAMES.indexOf(n) + 1).padStart(12, '0')}`;
const CHAPTERS = [
  { id: idOf('A', 'c'), title: 'One', scenes: [{ id: idOf('A', 'b'), names: ['A', 'B', 'C', 'D'] }, { id: idOf('E', 'b'), names: ['E'] }] },
  { id: idOf('F', 'c'), title: 'Two', scenes: [{ id: idOf('F', 'b'), names: ['F'] }] },
];

// The book made by the headless program and then given these chapters, with
// a history that knows every paragraph, as one written in the program would.
async function writeBook(d, path) {
  await d.createBook(path, 'Harbour');
  const at = q('2026-01-01T00:00:00.000Z');
  const rows = ['DELETE FROM paragraphs;', 'DELETE FROM scenes;', 'DELETE FROM chapters;'];
  let seq = 0;
  const log = (kind, entry, pid = null) => {
    seq += 1;
    const json = JSON.stringify({ seq, at: '2026-01-01T00:00:00.000Z', kind, ...entry });
    rows.push(`INSERT INTO log VALUES (${seq}, ${at}, ${q(kind)}, ${pid ? q(pid) : 'NULL'}, ${q(json)});`);
  };
  CHAPTERS.forEach((ch, c) => {
    rows.push(`INSERT INTO chapters (id, title, position) VALUES (${q(ch.id)}, ${q(ch.title)}, ${c});`);
    log('chapter.created', { id: ch.id, title: ch.title, index: c });
    ch.scenes.forEach((sc, s) => {
      rows.push(`INSERT INTO scenes (id, chapter_id, position) VALUES (${q(sc.id)}, ${q(ch.id)}, ${s});`);
      log('scene.created', { id: sc.id, chapterId: ch.id, index: s });
      sc.names.forEach((n, i) => {
        rows.push(`INSERT INTO paragraphs (id, scene_id, position, text) VALUES (${q(idOf(n))}, ${q(sc.id)}, ${i}, ${q(TEXTS[n])});`);
        const after = i === 0 ? null : idOf(sc.names[i - 1]);
        log('paragraph.created', { id: idOf(n), sceneId: sc.id, index: i, after, text: TEXTS[n], parents: [] }, idOf(n));
      });
    });
  });
  await sql(path, `BEGIN; ${rows.join(' ')} COMMIT;`);
}

// The book file by name, chapters of scenes: a name alone is that paragraph
// as it was, `C:words` that id holding other words, `+C:words` a new id
// whose parents are C (`?` for a parent not among the names); then the names
// no longer in the book.
async function fileByName(path) {
  const out = await sql(path, '-json',
    'SELECT c.position AS c, s.position AS s, p.id, p.text, p.parents FROM scenes s JOIN chapters c ON c.id = s.chapter_id ' +
      'LEFT JOIN paragraphs p ON p.scene_id = s.id ORDER BY c.position, s.position, p.position');
  const names = Object.fromEntries(NAMES.map((n) => [idOf(n), n]));
  const chapters = [];
  const seen = new Set();
  for (const r of JSON.parse(out || '[]')) {
    const ch = (chapters[r.c] ??= []);
    const sc = (ch[r.s] ??= []);
    if (r.id === null) continue;
    const n = names[r.id];
    seen.add(n);
    if (!n) sc.push(`+${JSON.parse(r.parents).map((p) => names[p] ?? '?').join(',')}:${r.text}`);
    else sc.push(r.text === TEXTS[n] ? n : `${n}:${r.text}`);
  }
  return { chapters: chapters.map((ch) => [...ch].map((sc) => sc ?? [])), removed: NAMES.filter((n) => !seen.has(n)) };
}

const onPage = (d, script, ...args) => d.execute(script, ...args);

// The middle of the first element `arguments[0]` finds whose words start with `arguments[1]`: {x, y}, or null.
const MIDDLE = `
  const e = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.startsWith(arguments[1]));
  if (!e) return null;
  const r = e.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`;

test(
  'paragraphs dragged, cut, copied and pasted in the real window keep their identity in the book file',
  { timeout: 240000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async (t) => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-moves-'));
    const path = join(books, 'Harbour.quirel');
    const d = await startDesktop({ program: programs.quirel, args: [path], launch: false });
    try {
      await writeBook(d, path);
      await d.launch();
      await d.pageReady();
      await waitFor(() => onPage(d, 'return document.querySelector("#page .writing")?.innerText.includes(arguments[0])', TEXTS.A), {
        what: 'the book on the page',
      });
      const at = async (name, offset = 0) => {
        const p = await onPage(d, POINT, TEXTS[name], offset);
        assert.ok(p, `${name} is on the page`);
        return [p.x, p.y];
      };
      // Whole paragraphs taken hold of the three ways a writer does.
      const take = {
        keys: async (name) => {
          await d.x.click(...(await at(name, 3)));
          await waitFor(async () => (await onPage(d, ANCHORED)) === TEXTS[name], { what: `the caret in ${name}` });
          await d.press(KEYS.home);
          await d.press(KEYS.shift, KEYS.end);
        },
        'triple-click': async (name) => d.x.click(...(await at(name, 3)), { count: 3 }),
        drag: async (name) => {
          const [x, y] = await at(name, 0);
          await d.x.drag([x - 1, y], await at(name, TEXTS[name].length - 1), { steps: 6 });
          await d.press(KEYS.shift, KEYS.right); // the last letter too
        },
      };
      const carry = (from, to) => carryOff(d, from, to);
      const middle = async (selector, words) => {
        const p = await waitFor(() => onPage(d, MIDDLE, selector, words), { what: `${words} on the screen` });
        return [p.x, p.y];
      };
      const shows = (words) => onPage(d, 'return [...document.querySelectorAll("#page .writing > p")].some((p) => p.textContent === arguments[0])', words);
      async function cutWhole(name, how = 'keys') {
        await take[how](name);
        await holds(name);
        await d.press(KEYS.control, 'x');
        await waitFor(async () => !(await shows(TEXTS[name])), { what: `${name} cut` });
      }
      // The caret at the start of the paragraph holding `name`'s words, then the paste.
      async function pasteAtStartOf(name, paste) {
        await d.x.click(...(await at(name, 0)));
        await waitFor(async () => (await onPage(d, ANCHORED)) === TEXTS[name], { what: `the caret in ${name}` });
        await paste();
      }
      const holds = (name) => waitFor(async () => (await onPage(d, SELECTED)) === TEXTS[name], { what: `${name} selected whole` });
      const expect = async (want, removed = []) => {
        let got;
        try {
          await waitFor(async () => {
            got = await fileByName(path);
            return JSON.stringify(got) === JSON.stringify({ chapters: want, removed });
          }, { what: 'the book file to hold the change', timeout: 15000 });
        } finally {
          assert.deepEqual(got, { chapters: want, removed });
        }
      };

      const rows = [
        ['keys, dragged down across a scene break', async () => {
          await take.keys('B');
          await holds('B');
          await carry(await at('B', 13), await at('E', 0));
        }, [[['A', 'C', 'D'], ['B', 'E']], [['F']]]],
        ['triple-click, dragged up within its scene', async () => {
          await take['triple-click']('D');
          await holds('D');
          await carry(await at('D', 8), await at('A', 0));
        }, [[['D', 'A', 'C'], ['B', 'E']], [['F']]]],
        ['a drag, dragged up across a scene break', async () => {
          await take.drag('E');
          await holds('E');
          await carry(await at('E', 6), await at('C', 0));
        }, [[['D', 'A', 'E', 'C'], ['B']], [['F']]]],
        // Words from inside a paragraph, copied onto a blank line below the last.
        ['words inside a paragraph, copied onto a blank line', async () => {
          await d.x.click(...(await at('C', 8)));
          await waitFor(async () => (await onPage(d, ANCHORED)) === TEXTS.C, { what: 'the caret in C' });
          for (let i = 0; i < 7; i += 1) await d.press(KEYS.shift, KEYS.right);
          await waitFor(async () => (await onPage(d, SELECTED)) === 'counted', { what: 'the words selected' });
          await d.press(KEYS.control, 'c');
          await d.x.click(...(await at('B', TEXTS.B.length - 1)));
          await waitFor(async () => (await onPage(d, ANCHORED)) === TEXTS.B, { what: 'the caret in B' });
          await d.press(KEYS.end);
          await d.press(KEYS.enter);
          await d.press(KEYS.control, 'v');
        }, [[['D', 'A', 'E', 'C'], ['B', '+C:counted']], [['F']]]],
        // Select-all in the first chapter, copied to the start of the second's paragraph.
        ['select-all, copied into another chapter', async () => {
          await d.x.click(...(await at('A', 3)));
          await waitFor(async () => (await onPage(d, ANCHORED)) === TEXTS.A, { what: 'the caret in A' });
          await d.press(KEYS.control, 'a');
          await d.press(KEYS.control, 'c');
          await onPage(d, 'document.querySelector(`.spine-chapter[data-id="${arguments[0]}"]`).click(); return true;', CHAPTERS[1].id);
          await waitFor(() => onPage(d, POINT, TEXTS.F, 0), { what: 'the second chapter on the page' });
          await d.x.click(...(await at('F', 0)));
          await waitFor(async () => (await onPage(d, ANCHORED)) === TEXTS.F, { what: 'the caret in F' });
          await d.press(KEYS.control, 'v');
        }, [
          [['D', 'A', 'E', 'C'], ['B', '+C:counted']],
          // `+?`: a copy of the copy made in the row before.
          [['+D:' + TEXTS.D, '+A:' + TEXTS.A, '+E:' + TEXTS.E, '+C:' + TEXTS.C], ['+B:' + TEXTS.B, '+?:counted', 'F']],
        ]],
        // Cut by keys, and put back by a menu's Paste, which reads the clipboard's text.
        ['keys, cut, pasted by the Edit menu', async () => {
          await cutWhole('F');
          await pasteAtStartOf('D', async () => {
            await d.x.click(...(await middle('.tb-menu[data-menu="edit"]', 'Edit')));
            await d.x.click(...(await middle('.tb-dropdown > *', 'Paste')));
          });
        }, [
          [['D', 'A', 'E', 'C'], ['B', '+C:counted']],
          [['F', '+D:' + TEXTS.D, '+A:' + TEXTS.A, '+E:' + TEXTS.E, '+C:' + TEXTS.C], ['+B:' + TEXTS.B, '+?:counted']],
        ]],
        ['triple-click, cut, pasted by the right-click menu', async () => {
          await cutWhole('F', 'triple-click');
          await pasteAtStartOf('E', async () => {
            await run('xdotool', ['click', '3'], { env: d.env });
            await d.x.click(...(await middle('.context-menu .cm-item', 'Paste')));
          });
        }, [
          [['D', 'A', 'E', 'C'], ['B', '+C:counted']],
          [['+D:' + TEXTS.D, '+A:' + TEXTS.A, 'F', '+E:' + TEXTS.E, '+C:' + TEXTS.C], ['+B:' + TEXTS.B, '+?:counted']],
        ]],
      ];
      for (const [name, gesture, want] of rows) {
        await t.test(name, async () => {
          await gesture();
          await expect(want);
          // The chapters' names are labels: never cut, copied or pasted.
          assert.equal(await sql(path, 'SELECT group_concat(title, "|") FROM (SELECT title FROM chapters ORDER BY position)'), 'One|Two\n');
        });
      }
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
