// A reading copy's round trip through the real program: sent from File →
// Proof → Export proof… through the dialog seam, marked by a reader (rows
// written with sqlite3), handed back by a second launch, its marks brought
// into the book file, carried out or taken off, and brought in again to no
// effect; then read on the reading screen, where one word marked in Proof
// goes into the copy itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';
import { writeProofCopy } from './support/proof-copy.js';
import { contextOf } from '../../core/model/proof.js';
import { sql as bookSql } from './support/book-sql.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);
const sql = async (path, query) => (await bookSql(path, query)).trim();

// Opens a title-bar menu (the File menu answers once the recent books have),
// then clicks each row named in turn; a flyout opens on its row's click.
const CHOOSE = `
  const [menu, ...labels] = arguments;
  if (!document.querySelector('.tb-dropdown[data-menu="' + menu + '"]')) {
    document.querySelector('.tb-menu[data-menu="' + menu + '"]').click();
    return false;
  }
  for (const label of labels) {
    const rows = [...document.querySelectorAll('.tb-dropdown .menu-row')];
    const row = rows.reverse().find((r) => r.querySelector('.menu-label')?.textContent === label);
    if (!row) return false;
    row.click();
  }
  return true;`;

test(
  'a copy sent, marked by its reader and handed back brings its mark into the book',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-copies-'));
    const book = join(books, 'Harbour.quirel');
    const copy = join(books, 'Harbour — First.proof');
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [book, copy, copy, copy] });
    // A sentence said twice, three marks side by side in the first.
    const twice = 'The long boats went across the water and the gulls cried over them and the harbour slept. The boats went across the water and the gulls cried over them.';
    try {
      await d.newBook();
      await d.typeInto('#page .writing', `Teh harbour was quiet.${KEYS.enter}${twice}`);
      await waitFor(() => onPage(d, 'return document.querySelectorAll("#page .writing p").length === 2'), { what: 'the words typed' });

      await waitFor(() => onPage(d, CHOOSE, 'file', 'Proof', 'Export proof…'), { what: 'File → Proof → Export proof…' });
      await waitFor(() => onPage(d, 'return !!document.querySelector("#send-copy input[aria-label=\\"Draft name\\"]")'), {
        what: 'the send sheet asking for a draft',
      });
      await onPage(
        d,
        `const box = document.querySelector('#send-copy input[aria-label="Draft name"]');
         box.value = 'First';
         box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
      );
      await waitFor(() => onPage(d, 'return !document.querySelector("#send-copy .sheet-foot .is-main")?.disabled'), {
        what: 'the new draft picked',
      });
      await onPage(d, 'document.querySelector("#send-copy .sheet-foot .is-main").click()');
      await waitFor(() => existsSync(copy) && onPage(d, 'return !document.querySelector("#send-copy")'), {
        what: 'the copy written and the sheet closed',
      });
      assert.equal(await sql(copy, "SELECT v FROM meta WHERE k = 'draft'"), 'First');

      // The reader marks the copy's first paragraph, and words of the second.
      const paragraph = await sql(copy, "SELECT id FROM paragraphs WHERE text LIKE 'Teh%'");
      const second = await sql(copy, "SELECT id FROM paragraphs WHERE text LIKE 'The long%'");
      await sql(
        copy,
        `INSERT INTO reading_marks (id, paragraph_id, note, who, pass, at, at_seq)
         VALUES ('reader-mark-1', '${paragraph}', 'Say more here.', 'Ann', 'd1', '2026-01-01T00:00:00.000Z', 1)`,
      );
      const words = [['strike', 'long', ''], ['replace', 'and', 'REPL'], ['caps', 'water', '']];
      for (const [i, [kind, quote, text]] of words.entries()) {
        const from = twice.indexOf(quote);
        const { before, after } = contextOf(twice, from, from + quote.length);
        await sql(
          copy,
          `INSERT INTO reading_marks (id, paragraph_id, who, pass, at, at_seq, kind, from_at, to_at, quote, text, before_text, after_text)
           VALUES ('reader-mark-${i + 2}', '${second}', 'Ann', 'd1', '2026-01-01T00:00:0${i}.000Z', 1, '${kind}', ${from}, ${from + quote.length}, '${quote}', '${text}', '${before}', '${after}')`,
        );
      }

      assert.equal(await d.startAgain([copy]), 0);
      await waitFor(() => onPage(d, 'return !!document.querySelector("#copy-choice")'), { what: 'the copy choice' });
      assert.equal(
        await onPage(d, 'return document.activeElement.textContent'),
        'Bring in its marks',
        'a copy of this book offers its marks first',
      );
      await onPage(d, 'document.activeElement.click()');
      await waitFor(
        () => onPage(d, 'return document.querySelector("#bring-copy .sheet-foot button")?.textContent === "Bring in 4 marks"'),
        { what: 'the counts' },
      );
      await onPage(d, 'document.querySelector("#bring-copy .sheet-foot button").click()');
      await waitFor(async () => (await sql(book, "SELECT who || ':' || note FROM reading_marks WHERE id = 'reader-mark-1'")) === 'Ann:Say more here.', {
        what: 'the mark in the book file',
      });

      // Each of the three carried out from the mark note lands in the first sentence.
      const steps = [
        twice.replace('long ', ''),
        twice.replace('long ', '').replace('water and', 'water REPL'),
        twice.replace('long ', '').replace('water and', 'WATER REPL'),
      ];
      for (const [i, want] of steps.entries()) {
        await onPage(d, 'quirel.openMarkNote(arguments[0])', second);
        await d.click(`.mark-note-row[data-mark="reader-mark-${i + 2}"] .mark-note-apply`);
        await waitFor(async () => (await onPage(d, 'return quirel.session.text(arguments[0])', second)) === want, {
          what: `the words after ${words[i][0]}`,
        });
      }
      // The note is taken off.
      await onPage(d, 'quirel.openMarkNote(arguments[0])', paragraph);
      await d.click('.mark-note-row[data-mark="reader-mark-1"] .mark-note-drop');
      await waitFor(
        async () =>
          (await sql(book, `SELECT group_concat(id || ':' || done, ' ') FROM (SELECT * FROM reading_marks ORDER BY id)`)) ===
            'reader-mark-1:1 reader-mark-2:1 reader-mark-3:1 reader-mark-4:1' &&
          (await sql(book, `SELECT text FROM paragraphs WHERE id = '${second}'`)) === steps[2],
        { what: 'the marks done with and the words in the book file' },
      );

      // Brought in again, the same copy has nothing to add.
      await waitFor(() => onPage(d, CHOOSE, 'file', 'Proof', 'Import proof marks…'), { what: 'File → Proof → Import proof marks…' });
      await waitFor(() => onPage(d, 'return !!document.querySelector("#bring-copy .sheet-field button")'), { what: 'the bring sheet' });
      await d.click('#bring-copy .sheet-field button');
      await waitFor(() => onPage(d, 'return !!document.querySelector("#bring-copy .sheet-foot button")'), { what: 'the counts again' });
      assert.deepEqual(
        await onPage(
          d,
          `const button = document.querySelector('#bring-copy .sheet-foot button');
           return [[...document.querySelectorAll('#bring-copy .sheet-list p')].slice(1).map((p) => p.textContent), button.textContent, button.disabled];`,
        ),
        [['All 4 already brought in.'], 'Nothing to bring in', true],
      );
      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !document.querySelector("#bring-copy")'), { what: 'the sheet closed' });
      assert.equal(await onPage(d, 'return quirel.session.text(arguments[0])', second), steps[2]);

      // Handed over again while the book's reading screen is up, the copy
      // waits for the screen to close, and is then read as its reader sees it.
      await d.click('.tb-read');
      await waitFor(() => onPage(d, 'return !!document.querySelector("#reading .rd-page")'), { what: 'the reading screen' });
      assert.equal(await d.startAgain([copy]), 0);
      await waitFor(async () => (await onPage(d, 'return sessionStorage.getItem("quirel.held-copy")')) === copy, {
        what: 'the copy held while the reading screen is up',
      });
      assert.equal(await onPage(d, 'return !!document.querySelector("#copy-choice")'), false, 'nothing opens under the reading screen');
      await d.click('.tb-read');
      await waitFor(() => onPage(d, 'return !document.querySelector("#reading") && !!document.querySelector("#copy-choice")'), {
        what: 'the copy choice once the reading screen has closed',
      });
      assert.equal(await onPage(d, 'return sessionStorage.getItem("quirel.held-copy")'), null);
      await onPage(d, `[...document.querySelectorAll('#copy-choice button')].find((b) => b.textContent === 'Read it').click()`);
      await waitFor(() => onPage(d, 'return !!document.querySelector("#reading .rd-page")'), { what: 'the copy on the reading screen' });
      assert.equal(await onPage(d, 'return document.querySelector(".tb-mode").textContent'), 'Reading “Harbour”');

      // In Proof, the reader's mark on one word goes into the copy.
      await onPage(d, 'document.querySelectorAll("#reading .rd-mode")[1].click()');
      const at = await onPage(
        d,
        `const p = [...document.querySelectorAll('#reading .rd-spread > .rd-page .rd-p')].find((n) => n.textContent.startsWith('Teh'));
         const range = document.createRange();
         range.setStart(p.firstChild, 0);
         range.setEnd(p.firstChild, 3);
         const box = range.getBoundingClientRect();
         return { x: box.left + box.width / 2, y: box.top + box.height / 2 };`,
      );
      await d.doubleClickAt(at.x, at.y);
      await waitFor(() => onPage(d, 'return document.querySelector(".rd-bar .rd-caption")?.textContent === "“Teh”"'), { what: 'the marking bar' });
      await onPage(d, 'document.querySelector(".rd-bar .rd-gesture[data-kind=\\"strike\\"]").click()');
      await waitFor(async () => (await sql(copy, "SELECT kind || ':' || quote || ':' || from_at || '-' || to_at FROM reading_marks WHERE kind = 'strike' AND id NOT LIKE 'reader-mark-%'")) === 'strike:Teh:0-3', {
        what: 'the mark in the copy',
      });
      assert.equal(await onPage(d, 'return document.querySelector("#reading .rd-mark.is-strike")?.textContent'), 'Teh');
      // Escape closes the bar, then the screen.
      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !document.querySelector(".rd-bar")'), { what: 'the marking bar closed' });
      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !document.querySelector("#reading") && !!document.querySelector("#page .writing")'), {
        what: 'back to the writing',
      });

      // The copy just read and marked is brought in: its one new mark.
      await waitFor(() => onPage(d, CHOOSE, 'file', 'Proof', 'Import proof marks…'), { what: 'File → Proof → Import proof marks… again' });
      await waitFor(() => onPage(d, 'return !!document.querySelector("#bring-copy .sheet-field button")'), { what: 'the bring sheet again' });
      await d.click('#bring-copy .sheet-field button');
      await waitFor(
        () => onPage(d, 'return document.querySelector("#bring-copy .sheet-foot button")?.textContent === "Bring in 1 mark"'),
        { what: 'the mark made on the reading screen offered' },
      );
      await d.click('#bring-copy .sheet-foot button');
      await waitFor(async () => (await sql(book, "SELECT count(*) FROM reading_marks WHERE kind = 'strike' AND quote = 'Teh'")) === '1', {
        what: 'the mark in the book file',
      });
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

// A reading copy written by the headless program: one chapter sinking a
// three-line capital, its one paragraph ending in italics.
async function writeCopy(path) {
  const book = {
    id: 'sent-book',
    title: 'Sent',
    chapters: [
      {
        id: 'c1', title: 'One', dropCap: 3, wordTarget: 0,
        scenes: [{ id: 's1', title: '', paragraphs: [
          { id: 'p1', text: 'The rain came down on the quay, all night, and Mara Voss stayed.', parents: [], marks: [{ type: 'em', from: 57, to: 63 }] },
        ] }],
      },
    ],
  };
  await writeProofCopy(path, book);
}

test(
  'a copy the program starts with is asked about once New book has made the book; a word marked under the drop cap is that word',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-sent-'));
    const copy = join(books, 'Sent.proof');
    await writeCopy(copy);
    const d = await startDesktop({ program: programs.quirel, args: [copy], dialogAnswers: [join(books, 'Mine.quirel')] });
    try {
      await d.choose('new');
      await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing") && !!document.querySelector("#copy-choice")'), {
        what: 'the new book, and the copy asked about',
      });
      await onPage(d, `[...document.querySelectorAll('#copy-choice button')].find((b) => b.textContent === 'Read it').click()`);
      await waitFor(() => onPage(d, 'return !!document.querySelector("#reading .rd-p[data-drop=\\"3\\"]")'), { what: 'the copy on the reading screen' });

      await onPage(d, 'document.querySelectorAll("#reading .rd-mode")[1].click()');
      const at = await onPage(
        d,
        `const p = document.querySelector('#reading .rd-spread > .rd-page .rd-p');
         const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
         for (let t = walker.nextNode(); t; t = walker.nextNode()) {
           const i = t.data.indexOf('Voss');
           if (i < 0) continue;
           const range = document.createRange();
           range.setStart(t, i);
           range.setEnd(t, i + 4);
           const box = range.getBoundingClientRect();
           return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
         }`,
      );
      await d.doubleClickAt(at.x, at.y);
      await waitFor(() => onPage(d, 'return !!document.querySelector(".rd-bar .rd-caption")'), { what: 'the marking bar' });
      assert.equal(await onPage(d, 'return document.querySelector(".rd-bar .rd-caption").textContent'), '“Voss”');
      await onPage(d, 'document.querySelector(".rd-bar .rd-gesture[data-kind=\\"strike\\"]").click()');
      await waitFor(async () => (await sql(copy, "SELECT kind || ':' || quote || ':' || from_at || '-' || to_at FROM reading_marks")) === 'strike:Voss:52-56', {
        what: 'the mark in the copy',
      });
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

test(
  'a torn copy handed by a second launch while the chooser is up is said to be unreadable once New book has made the book',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-torn-'));
    // Its header cannot be read, so the running program hands it to the window in front.
    const torn = join(books, 'Torn.proof');
    writeFileSync(torn, 'not a reading copy');
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Mine.quirel')] });
    try {
      await d.pageReady();
      await waitFor(() => onPage(d, 'return !!document.querySelector(".chooser-new")'), { what: 'the chooser' });
      assert.equal(await d.startAgain([torn]), 0);
      // The hand-over has no answer of its own: the page holding the path is the sign it arrived.
      await waitFor(async () => (await onPage(d, 'return sessionStorage.getItem("quirel.held-copy")')) === torn, {
        what: 'the copy held by the chooser',
      });
      await onPage(d, 'document.querySelector(".chooser-new").click()');
      await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing") && !!document.querySelector("#bring-copy .is-refused")'), {
        what: 'the new book, and the copy said to be unreadable',
      });
      assert.match(await onPage(d, 'return document.querySelector("#bring-copy .is-refused").textContent'), /^Could not read file — /);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
