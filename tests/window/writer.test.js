// The writer's first hour in the real program: no book yet, so the chooser;
// a new book made through the save dialog; a paragraph typed; the window
// closed through its own button; and the words in the book file, and on the
// page again when the book is opened anew. Then a paragraph moved by cut and
// paste through the system clipboard, which keeps its id into the book.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, TYPE_AT_END, programs, startDesktop, waitFor } from './support/desktop.js';
import { sql } from './support/book-sql.js';

const WORDS = 'The tide came in over the stones, and nobody on the quay looked up.';

const onPage = (d, script, ...args) => d.execute(script, ...args);
const bookShown = (d) => onPage(d, 'return !!document.querySelector("#page .writing")');


test(
  'first start: the chooser, a new book, a paragraph typed, the window closed, the words kept',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-writer-'));
    const path = join(books, 'Harbour.quirel');
    try {
      let d = await startDesktop({ program: programs.quirel, dialogAnswers: [path] });
      try {
        await d.pageReady();
        await waitFor(() => onPage(d, 'return !!document.querySelector(".chooser")'), { what: 'the chooser' });
        assert.equal(await onPage(d, 'return document.querySelector(".chooser-trouble").hidden'), true);

        await onPage(d, 'document.querySelector(".chooser-new").click()');
        await waitFor(() => bookShown(d), { what: 'the new book on the page' });
        assert.equal(await onPage(d, 'return document.querySelector(".tb-title").textContent'), 'Harbour');

        await waitFor(() => onPage(d, TYPE_AT_END, null, WORDS), { what: 'the words to go in' });
        await waitFor(() => onPage(d, 'return document.querySelector("#page .writing").innerText.includes(arguments[0])', WORDS), {
          what: 'the words on the page',
        });
        // Kept as an artifact once the view has painted the book (a bare
        // window is a handful of colours; set prose is hundreds).
        await d.shotOnceDrawn('writer-book-open', { colours: 100, what: 'the book' });

        // The window's own close button: the page saves, then lets the window go.
        await onPage(d, 'document.querySelector(".wb-close").click()');
        await waitFor(async () => (await d.writerWindows()) === 0, { what: 'the window to close' });
      } finally {
        await d.stop();
      }

      const stdout = await sql(path, 'SELECT text FROM paragraphs');
      assert.ok(stdout.includes(WORDS), `the book file holds: ${stdout}`);

      d = await startDesktop({ program: programs.quirel, args: [path] });
      try {
        await d.pageReady();
        await waitFor(
          () => onPage(d, 'return (document.querySelector("#page .writing")?.innerText ?? "").includes(arguments[0])', WORDS),
          { what: 'the words on the page again' },
        );
      } finally {
        await d.stop();
      }
    } finally {
      rmSync(books, { recursive: true, force: true });
    }
  },
);

// The chapter's paragraphs as the page shows them: [id, words], blank lines left out.
const PAGE_ROWS = `return [...document.querySelectorAll('#page .writing > p')]
  .filter((p) => p.textContent !== '')
  .map((p) => [p.getAttribute('data-pid'), p.textContent]);`;

// Selects from `from` characters into the paragraph `fromId` to `to`
// characters into the paragraph `toId`, and tells the editor at once.
const SELECT = `
  const [fromId, from, toId, to] = arguments;
  const inside = (id) => document.querySelector('#page .writing > p[data-pid="' + id + '"]').firstChild;
  const range = document.createRange();
  range.setStart(inside(fromId), from);
  range.setEnd(inside(toId), to);
  const selection = getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  document.dispatchEvent(new Event('selectionchange'));
  return selection.toString().trim();`;

const pageShows = async (d, rows) => JSON.stringify(await onPage(d, PAGE_ROWS)) === JSON.stringify(rows);

// The book file's paragraphs in reading order: [id, words].
async function bookRows(path) {
  const stdout = await sql(path, '-json',
    'SELECT p.id, p.text FROM paragraphs p JOIN scenes s ON s.id = p.scene_id ' +
      'JOIN chapters c ON c.id = s.chapter_id ORDER BY c.position, s.position, p.position');
  return JSON.parse(stdout || '[]').map((r) => [r.id, r.text]);
}

test(
  'cut and paste through the system clipboard moves a paragraph under its own id, into the book',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-writer-'));
    const path = join(books, 'Tides.quirel');
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [path] });
    try {
      await d.choose('new');
      await waitFor(() => bookShown(d), { what: 'the new book on the page' });

      // Typed as key presses, Enter and all.
      await d.typeInto('#page .writing', `Ebb.${KEYS.enter}Flood.${KEYS.enter}Slack water.`);
      const typed = await waitFor(async () => {
        const rows = await onPage(d, PAGE_ROWS);
        return rows.length === 3 && rows.every(([id]) => id) && rows;
      }, { what: 'three named paragraphs' });
      const [[a], [b], [c]] = typed;
      assert.deepEqual(typed.map(([, words]) => words), ['Ebb.', 'Flood.', 'Slack water.']);

      // What the paste hears from the clipboard, noted on its way past.
      await onPage(d, `window.__pasted = [];
        document.addEventListener('paste', (e) => window.__pasted.push(e.clipboardData.getData('text/html')), true);
        return true;`);

      // From the end of the first paragraph to the end of the second: the second, whole.
      assert.equal(await onPage(d, SELECT, a, 4, b, 6), 'Flood.');
      await d.press(KEYS.control, 'x');
      await waitFor(() => pageShows(d, [[a, 'Ebb.'], [c, 'Slack water.']]), { what: 'the paragraph to be cut' });

      await onPage(d, SELECT, c, 12, c, 12);
      await d.press(KEYS.control, 'v');
      const moved = [[a, 'Ebb.'], [c, 'Slack water.'], [b, 'Flood.']];
      await waitFor(() => pageShows(d, moved), { what: 'the paragraph pasted under its own id' });
      const pasted = await onPage(d, 'return window.__pasted');
      assert.equal(pasted.length, 1);
      assert.ok(pasted[0].includes(`data-pid="${b}"`), `the clipboard held: ${pasted[0]}`);

      // Closing saves; the book keeps the paragraph's id at its new place.
      await onPage(d, 'document.querySelector(".wb-close").click()');
      await waitFor(async () => (await d.writerWindows()) === 0, { what: 'the window to close' });
      assert.deepEqual(await bookRows(path), moved);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

// The page as the writer sees it, ghosts and all: `~Two.` is a ghost.
const WITH_GHOSTS = `return [...document.querySelectorAll('#page .writing > p')]
  .filter((p) => p.textContent !== '')
  .map((p) => (p.classList.contains('ghost') ? '~' + p.querySelector('.ghost-text').textContent : p.textContent));`;

test(
  'neighbours cut one after the other are drawn back in their old order, and put back there',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-writer-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Ghosts.quirel')] });
    try {
      await d.choose('new');
      await waitFor(() => bookShown(d), { what: 'the new book on the page' });
      await d.typeInto('#page .writing', `One.${KEYS.enter}Two.${KEYS.enter}Three.${KEYS.enter}Four.`);
      const typed = await waitFor(async () => {
        const rows = await onPage(d, PAGE_ROWS);
        return rows.length === 4 && rows.every(([id]) => id) && rows;
      }, { what: 'four named paragraphs' });
      const [[one], [two], [three], [four]] = typed;

      // Three cut whole, the caret moved on so the cut settles; then Two.
      for (const [above, gone, length] of [[two, three, 6], [one, two, 4]]) {
        const at = await onPage(d, 'return [...document.querySelectorAll("#page .writing > p")].find((p) => p.dataset.pid === arguments[0]).textContent.length', above);
        assert.equal((await onPage(d, SELECT, above, at, gone, length)).trim(), length === 6 ? 'Three.' : 'Two.');
        await d.press(KEYS.control, 'x');
        await waitFor(async () => !(await onPage(d, PAGE_ROWS)).some(([id]) => id === gone), { what: 'the paragraph to be cut' });
        await onPage(d, SELECT, four, 2, four, 2);
      }
      await waitFor(() => onPage(d, 'const b = document.querySelector(".spine-cuts"); return b && !b.disabled && b.textContent.endsWith("2")'), {
        what: 'two removed paragraphs in the chapters column',
      });
      await onPage(d, 'document.querySelector(".spine-cuts").click()');
      await waitFor(async () => JSON.stringify(await onPage(d, WITH_GHOSTS)) === JSON.stringify(['One.', '~Two.', '~Three.', 'Four.']), {
        what: 'the ghosts in their old order',
      });
      await d.shotOnceDrawn('writer-ghosts', { colours: 100, what: 'the ghosts' });

      // Put back lower one first: it still lands below the upper one.
      for (const text of ['Three.', 'Two.']) {
        await onPage(d, `[...document.querySelectorAll('#page .ghost')].find((g) => g.querySelector('.ghost-text').textContent === arguments[0])
          .querySelector('.ghost-back').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }))`, text);
        await waitFor(async () => (await onPage(d, PAGE_ROWS)).some(([, words]) => words === text), { what: `${text} back` });
      }
      assert.deepEqual(await onPage(d, PAGE_ROWS), [[one, 'One.'], [two, 'Two.'], [three, 'Three.'], [four, 'Four.']]);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

// The chapters column's scene rows as drawn: [name, words], words '' when none show.
const SCENE_ROWS = `return [...document.querySelectorAll('.spine-scene')]
  .map((r) => [r.querySelector('.spine-name')?.textContent ?? '', r.querySelector('.spine-figure')?.textContent ?? '']);`;
// Where the caret is and how far the history has come: unchanged while the
// caret stays in the paragraph it is writing, where nothing settles.
const CARET_AND_LOG = 'return [globalThis.quirel.editor.caret(), globalThis.quirel.session.log.lastSeq]';
const LAST_LINE = 'return document.querySelector("#page .writing > p:last-of-type")?.dataset.pid';
const middleOf = (d, selector) => waitFor(() => onPage(d, `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
  return r && r.width > 0 ? [r.left + r.width / 2, r.top + r.height / 2] : null;`, selector), { what: selector });

test(
  'a scene begun from the chapters column or by the keys is named and counted there as it is written, the caret staying in it',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-writer-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Scenes.quirel')] });
    const rowsRead = (want, what) =>
      waitFor(async () => JSON.stringify(await onPage(d, SCENE_ROWS)) === JSON.stringify(want), { what })
        .catch(async (e) => assert.fail(`${e.message}; the column reads ${JSON.stringify(await onPage(d, SCENE_ROWS))}`));
    try {
      await d.choose('new');
      await waitFor(() => bookShown(d), { what: 'the new book on the page' });
      await d.typeInto('#page .writing', 'The boats came in at dusk.');

      // "+ New scene" under the real pointer: the caret goes to its blank line.
      await d.x.click(...(await middleOf(d, '.spine-new-scene')));
      await rowsRead([['The boats came in at dusk.', '6'], ['Empty scene', '']], 'the new scene in the column');
      const blank = await waitFor(async () => {
        const [pid, seq] = await onPage(d, CARET_AND_LOG);
        return pid && pid === (await onPage(d, LAST_LINE)) && [pid, seq];
      }, { what: 'the caret on the new scene’s line' });
      await d.typeInto('#page .writing', 'Nobody on the quay looked up.');
      await rowsRead([['The boats came in at dusk.', '6'], ['Nobody on the quay looked up.', '6']], 'the new scene named and counted');
      assert.deepEqual(await onPage(d, CARET_AND_LOG), blank);
      await d.shotOnceDrawn('writer-new-scene-written', { colours: 100, what: 'the new scene' });

      // Ctrl+Enter at the end of it begins another, written in from the keys alone.
      await d.press(KEYS.control, KEYS.enter);
      await rowsRead([['The boats came in at dusk.', '6'], ['Nobody on the quay looked up.', '6'], ['Empty scene', '']], 'a scene begun by the keys');
      // Its line is named as it is first written in.
      const [, seq] = await onPage(d, CARET_AND_LOG);
      await d.typeInto('#page .writing', 'Then the rain.');
      await rowsRead(
        [['The boats came in at dusk.', '6'], ['Nobody on the quay looked up.', '6'], ['Then the rain.', '3']],
        'the scene begun by the keys named and counted',
      );
      assert.deepEqual(await onPage(d, CARET_AND_LOG), [await onPage(d, LAST_LINE), seq]);

      // The first scene's row, pressed, puts the caret at its start; words
      // typed there lead its name.
      await d.x.click(...(await middleOf(d, '.spine-scene .spine-name')));
      const first = await waitFor(async () => {
        const at = await onPage(d, CARET_AND_LOG);
        return at[0] === (await onPage(d, 'return document.querySelector("#page .writing > p")?.dataset.pid')) && at;
      }, { what: 'the caret in the first scene' });
      await d.typeInto('#page .writing', 'Late. ');
      await rowsRead(
        [['Late. The boats came in at dusk.', '7'], ['Nobody on the quay looked up.', '6'], ['Then the rain.', '3']],
        'the first scene’s new opening',
      );
      assert.deepEqual(await onPage(d, CARET_AND_LOG), first);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
