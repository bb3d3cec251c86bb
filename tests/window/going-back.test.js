// Going back to a draft in the real window while another program holds the
// book: the writer goes through the menus and the go-back sheet with the
// pointer, is told why it could not be done, and finds the page, the drafts
// and the file as they were; once that program lets go, a word typed is
// saved into the book as it was, and the going back is never written.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { programs, startDesktop, waitFor } from './support/desktop.js';
import { sqlText as q } from '../core/sql-text.js';
import { sql } from './support/book-sql.js';

const run = promisify(execFile);
const onPage = (d, script, ...args) => d.execute(script, ...args);

const id = (kind, n) => `${kind}0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
// Two chapters as written in the program: One (Alpha, Bravo) and Two (Echo),
// the draft D1, then Alpha and Echo reworded.
const CHAPTERS = [
  { id: id('c', 1), title: 'One', scene: id('b', 1), paragraphs: [[id('a', 1), 'Alpha one.'], [id('a', 2), 'Bravo two.']] },
  { id: id('c', 2), title: 'Two', scene: id('b', 2), paragraphs: [[id('a', 3), 'Echo five.']] },
];
const REWORDED = { [id('a', 1)]: 'Alpha reworded.', [id('a', 3)]: 'Echo reworded.' };

async function writeBook(d, path) {
  await d.createBook(path, 'Harbour');
  const at = '2026-01-01T00:00:00.000Z';
  const rows = ['DELETE FROM paragraphs;', 'DELETE FROM scenes;', 'DELETE FROM chapters;'];
  let seq = 0;
  const log = (kind, entry, pid = null) => {
    seq += 1;
    rows.push(`INSERT INTO log VALUES (${seq}, ${q(at)}, ${q(kind)}, ${pid ? q(pid) : 'NULL'}, ${q(JSON.stringify({ seq, at, kind, ...entry }))});`);
  };
  CHAPTERS.forEach((ch, c) => {
    rows.push(`INSERT INTO chapters (id, title, position) VALUES (${q(ch.id)}, ${q(ch.title)}, ${c});`);
    log('chapter.created', { id: ch.id, title: ch.title, index: c });
    rows.push(`INSERT INTO scenes (id, chapter_id, position) VALUES (${q(ch.scene)}, ${q(ch.id)}, 0);`);
    log('scene.created', { id: ch.scene, chapterId: ch.id, index: 0 });
    ch.paragraphs.forEach(([pid, words], i) => {
      rows.push(`INSERT INTO paragraphs (id, scene_id, position, text) VALUES (${q(pid)}, ${q(ch.scene)}, ${i}, ${q(REWORDED[pid] ?? words)});`);
      log('paragraph.created', { id: pid, sceneId: ch.scene, index: i, after: i ? ch.paragraphs[i - 1][0] : null, text: words, parents: [] }, pid);
      log('paragraph.version', { id: pid, text: words }, pid);
    });
  });
  log('draft.made', { name: 'D1' });
  for (const [pid, words] of Object.entries(REWORDED)) log('paragraph.version', { id: pid, text: words }, pid);
  const script = `${path}.sql`;
  writeFileSync(script, `BEGIN; ${rows.join('\n')} COMMIT;`);
  await sql(path, `.read ${script}`);
  rmSync(script);
}

// Another program holding the book under an exclusive lock until let go.
async function holdTheBook(path) {
  const other = spawn('python3', ['-c', `import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute('BEGIN EXCLUSIVE')
print('held', flush=True)
sys.stdin.read()
db.execute('ROLLBACK')`, path], { stdio: ['pipe', 'pipe', 'inherit'] });
  const said = createInterface({ input: other.stdout });
  await new Promise((held, failed) => {
    said.once('line', (line) => (line === 'held' ? held() : failed(new Error(line))));
    other.once('exit', () => failed(new Error('the other program ended before it held the book')));
  });
  const ended = new Promise((r) => other.once('exit', r));
  return async () => {
    other.stdin.end();
    await ended;
  };
}

// The page's chapter as words, the drafts the page lists, and the file's words and drafts.
const PAGE = 'return [...document.querySelectorAll("#page .writing p[data-pid]")].map((p) => p.textContent).filter((t) => t !== "")';
const fileWords = async (path) => (await sql(path, 'SELECT p.text FROM paragraphs p JOIN scenes s ON s.id = p.scene_id JOIN chapters c ON c.id = s.chapter_id ORDER BY c.position, s.position, p.position')).trim().split('\n');
const fileDrafts = async (path) => (await sql(path, "SELECT json_extract(entry, '$.name') FROM log WHERE kind = 'draft.made' ORDER BY seq")).trim().split('\n');

// The middle of what `selector` picks (its row holding `text`, when given), once drawn.
const middleOf = (d, selector, text = null) => waitFor(() => onPage(d, `const e = [...document.querySelectorAll(arguments[0])]
  .find((x) => arguments[1] === null || x.textContent.trim() === arguments[1]);
  const box = e && e.getBoundingClientRect();
  return box && box.width ? [box.left + box.width / 2, box.top + box.height / 2] : null;`, selector, text), { what: `${selector} ${text ?? ''}` });
const press = async (d, selector, text = null) => d.x.click(...(await middleOf(d, selector, text)));

// Drafts › Go back to a draft… › D1 › `scope`, with the pointer; answers the plan shown.
async function planFor(d, scope) {
  await press(d, '.tb-menu[data-menu="drafts"]');
  await press(d, '.tb-dropdown .menu-row', 'Go back to a draft…');
  await press(d, '#rollback .roll-pick .roll-name', 'D1');
  await press(d, `#rollback .roll-scope-choice[data-scope="${scope}"]`);
  return waitFor(() => onPage(d, 'return [...document.querySelectorAll("#rollback .roll-list li")].map((li) => li.textContent).join("; ")'), {
    what: 'the plan',
  });
}

// The book written, then opened in the window with chapter One on the page;
// answers the last seq of its history as written.
async function openWrittenBook(d, path) {
  await writeBook(d, path);
  const last = Number((await sql(path, 'SELECT max(seq) FROM log')).trim());
  await d.launch();
  await d.pageReady();
  await waitFor(async () => JSON.stringify(await onPage(d, PAGE)) === JSON.stringify(['Alpha reworded.', 'Bravo two.']), { what: 'chapter One on the page' });
  return last;
}

// Where a click puts the caret at the end of Alpha.
const endOfAlpha = (d) =>
  waitFor(() => onPage(d, `const p = document.querySelector('#page .writing p[data-pid]');
    const r = document.createRange(); r.selectNodeContents(p); const rects = r.getClientRects(); const box = rects[rects.length - 1];
    return box ? [box.right - 2, box.top + box.height / 2] : null;`), { what: 'the end of Alpha' });

// A written book in a window of its own, with another program's hold (set
// `held.letGo`) let go and everything cleared away however the test ends.
async function inAWindow(body) {
  const books = mkdtempSync(join(tmpdir(), 'quirel-going-back-'));
  const path = join(books, 'Harbour.quirel');
  const d = await startDesktop({ program: programs.quirel, args: [path], launch: false });
  const held = { letGo: null };
  try {
    await body(d, path, held);
  } finally {
    if (held.letGo) await held.letGo();
    await d.stop();
    rmSync(books, { recursive: true, force: true });
  }
}

test(
  'going back while another program holds the book says why, and leaves the page, the drafts and the file as they were',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  () =>
    inAWindow(async (d, path, held) => {
      await openWrittenBook(d, path);

      // Drafts › Go back to a draft… › D1 › The whole book, with the pointer.
      assert.equal(await planFor(d, 'book'), '2 paragraphs go back; 1 paragraph unchanged');

      held.letGo = await holdTheBook(path);
      await press(d, '#rollback .roll-go');
      await waitFor(() => onPage(d, 'return document.querySelector("#rollback .roll-go")?.textContent.startsWith("Yes")'), { what: 'the button asking' });
      await press(d, '#rollback .roll-go');
      const status = await waitFor(() => onPage(d, 'const s = document.querySelector("#rollback .roll-status")?.textContent ?? ""; return s.startsWith("Couldn’t") && s'), {
        timeout: 60000, what: 'the refusal',
      });
      assert.match(status, /^Couldn’t go back: .*another program/i);
      await d.shotOnceDrawn('going-back-refused');
      assert.deepEqual(await onPage(d, PAGE), ['Alpha reworded.', 'Bravo two.']);
      assert.deepEqual(await onPage(d, 'return quirel.session.drafts().map((x) => x.name)'), ['D1']);
      assert.deepEqual(await onPage(d, 'return [...document.querySelectorAll("#rollback .roll-name")].map((x) => x.textContent)'), ['D1']);

      // The other program lets go; a word typed at the end of Alpha.
      await held.letGo();
      held.letGo = null;
      await d.press('\uE00C');
      await waitFor(() => onPage(d, 'return !document.getElementById("rollback")'), { what: 'the sheet closed' });
      await d.x.click(...(await endOfAlpha(d)));
      await d.press('\uE010');
      for (const key of ' Now.') await d.press(key);
      await waitFor(async () => JSON.stringify(await fileWords(path)) === JSON.stringify(['Alpha reworded. Now.', 'Bravo two.', 'Echo reworded.']), {
        timeout: 60000, what: 'the typed word in the file',
      });
      assert.deepEqual(await fileDrafts(path), ['D1']);
      // Closed normally, everything owed written: still the book as it was.
      await d.end();
      assert.deepEqual(await fileWords(path), ['Alpha reworded. Now.', 'Bravo two.', 'Echo reworded.']);
      assert.deepEqual(await fileDrafts(path), ['D1']);
    }),
);

// The words of every entry the file's history holds for Alpha after `seq`.
const alphaSince = async (path, seq) =>
  (await sql(path, `SELECT json_extract(entry, '$.text') FROM log WHERE paragraph_id = ${q(id('a', 1))} AND seq > ${seq} AND json_extract(entry, '$.text') IS NOT NULL ORDER BY seq`))
    .split('\n')
    .filter((t) => t !== '');

test(
  'a key typed while going back waits for another program is refused in words, and the draft’s words stay on the page and in the file',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  () =>
    inAWindow(async (d, path, held) => {
      const before = await openWrittenBook(d, path);
      const [x, y] = await endOfAlpha(d);

      // Drafts › Go back to a draft… › D1 › This chapter › Go back › Yes, the
      // last press while another program holds the book.
      assert.equal(await planFor(d, 'chapter'), '1 paragraph goes back; 1 paragraph unchanged');
      await press(d, '#rollback .roll-go');
      await waitFor(() => onPage(d, 'return document.querySelector("#rollback .roll-go")?.textContent.startsWith("Yes")'), { what: 'the button asking' });
      const yes = await middleOf(d, '#rollback .roll-go');
      await onPage(d, 'window.__keysFelt = []; window.addEventListener("keydown", (e) => window.__keysFelt.push(e.key), true); return true;');
      held.letGo = await holdTheBook(path);
      await d.x.click(...yes);
      await waitFor(() => onPage(d, 'return document.querySelector("#rollback .roll-go")?.textContent === "Going back…"'), { what: 'going back waiting' });

      // One real key at the end of Alpha while it waits, let go only once the
      // page has felt it; the page says it takes none.
      await d.x.click(x, y);
      await run('xdotool', ['key', 'exclam'], { env: d.env });
      await waitFor(() => onPage(d, 'return window.__keysFelt.includes("!")'), { what: 'the key reaching the page' });
      const said = await onPage(d, 'return document.querySelector(".tb-title")?.textContent');
      const typedOnPage = await onPage(d, PAGE);
      const stillWaiting = await onPage(d, 'return document.querySelector("#rollback .roll-go")?.textContent');
      await held.letGo();
      held.letGo = null;
      assert.equal(stillWaiting, 'Going back…');
      assert.equal(said, 'Going back — the page takes no typing until it is done.');
      assert.deepEqual(typedOnPage, ['Alpha reworded.', 'Bravo two.']);

      await waitFor(() => onPage(d, 'return !document.getElementById("rollback")'), { timeout: 60000, what: 'the sheet closed as done' });
      await waitFor(async () => JSON.stringify(await onPage(d, PAGE)) === JSON.stringify(['Alpha one.', 'Bravo two.']), { what: 'the draft’s words on the page' });
      await d.shotOnceDrawn('going-back-held-keys');
      await waitFor(async () => JSON.stringify(await fileWords(path)) === JSON.stringify(['Alpha one.', 'Bravo two.', 'Echo reworded.']), {
        timeout: 60000, what: 'the draft’s words in the file',
      });

      // The page types again once it is done, and the word reaches the file.
      await d.x.click(...(await endOfAlpha(d)));
      await d.press('\uE010');
      for (const key of ' Again.') await d.press(key);
      await waitFor(async () => JSON.stringify(await fileWords(path)) === JSON.stringify(['Alpha one. Again.', 'Bravo two.', 'Echo reworded.']), {
        timeout: 60000, what: 'the word typed afterwards in the file',
      });

      // Closed normally, everything owed written: nothing of the page before
      // going back was written over the draft's words, and the held key nowhere.
      await d.end();
      assert.deepEqual(await fileWords(path), ['Alpha one. Again.', 'Bravo two.', 'Echo reworded.']);
      const drafts = await fileDrafts(path);
      assert.equal(drafts.length, 2);
      assert.match(drafts[1], /^Before going back — /);
      const alpha = await alphaSince(path, before);
      assert.equal(alpha[0], 'Alpha one.');
      assert.deepEqual(alpha.filter((t) => t.includes('!') || t.includes('reworded')), []);
    }),
);

test(
  'typed words then Up twice while another program holds the book: the window answers meanwhile, and the words reach the file in order once it lets go',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  () =>
    inAWindow(async (d, path, held) => {
      const before = await openWrittenBook(d, path);
      const [x, y] = await endOfAlpha(d);
      await onPage(d, 'window.__keysFelt = []; window.addEventListener("keydown", (e) => window.__keysFelt.push(e.key), true); return true;');
      held.letGo = await holdTheBook(path);

      // Real keys at the end of Alpha, then Up twice, as a writer goes on.
      await d.x.click(x, y);
      await run('xdotool', ['type', '--delay', '40', ' Gulls'], { env: d.env });
      await run('xdotool', ['key', '--delay', '40', 'Up', 'Up'], { env: d.env });
      await waitFor(() => onPage(d, 'return window.__keysFelt.filter((k) => k === "ArrowUp").length === 2'), { what: 'the keys reaching the page' });

      // A question about the book, then one that needs none: the second is
      // answered while the first still waits for the book.
      const order = await d.executeAsync(`const done = arguments[arguments.length - 1];
        const seen = [];
        const ask = (name, args) => fetch('/ipc/' + name, { method: 'POST', body: JSON.stringify(args) }).then(() => seen.push(name));
        const versions = ask('log_versions', { ids: [${JSON.stringify(id('a', 1))}] });
        ask('about', {}).then(() => done(seen.slice()));
        versions.catch(() => {});`);
      const pageWhileHeld = await onPage(d, PAGE);
      await held.letGo();
      held.letGo = null;
      assert.deepEqual(order, ['about']);
      assert.deepEqual(pageWhileHeld, ['Alpha reworded. Gulls', 'Bravo two.']);

      await waitFor(async () => JSON.stringify(await fileWords(path)) === JSON.stringify(['Alpha reworded. Gulls', 'Bravo two.', 'Echo reworded.']), {
        timeout: 60000, what: 'the words in the file',
      });
      await d.end();
      // The versions history kept, if any yet, in the order typed: none older
      // after a newer one.
      const alpha = await alphaSince(path, before);
      assert.deepEqual(alpha, [...alpha].sort((a, b) => a.length - b.length));
      assert.ok(alpha.every((t) => 'Alpha reworded. Gulls'.startsWith(t.trimEnd())), alpha.join(' | '));
    }),
);
