// The writing's drop cap in the writer's own engine, with what is drawn over
// the opening words: a misspelt opening word, reading marks (and so the
// paragraph's margin sign), a mark over the opening word, words to add
// before it, italics. WebKit
// sinks no letter when a box set out of the line stands before a letter
// wrapped in an element of its own; each row chooses the drop cap afresh, as
// a writer would with the marks already showing, and measures the words
// beside the large letter. Then what a writer does to the opening word: a
// double-click on a quoted one and words typed over it, and a reader's
// Capitals applied on an apostrophe opening, the letter read after.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { KEYS, PAINTED, programs, startDesktop, waitFor } from './support/desktop.js';
import {
  AFTER_LETTER, AFTER_OPENINGS, APOSTROPHE, DEPTH_OPENINGS, EDITED, FROM_LETTER, FROM_LINE_TWO, LETTERED, LINE_TWO, OPENINGS, PARAGRAPH_WAYS,
  MARKED_BELOW, PICTURES, PROSE_SIZES, QUOTED, QUOTED_STEPS, RIGHT_TO_LEFT, TITLE, WHOLE, assertBesideItsWord, assertDepth, assertInkAbove, assertPreviewBeside, assertSunk, besideDropCap, besideItsWord, besidePreviewCap,
  caretAt, caretAtEnd, caretRun, caretStretch, changeBesideLetter, changeOnLines, editingSpots, editingWays, firstLetterSpot, firstWord,
  letterAlone, letterWays, linesBeside, onRightCap, openWith, openingSpots, openingText, paragraphLines, redInk, selectedWords, titleAndOpening, titled,
} from '../browser/support/drop-cap.js';
import {
  BREAK_SIDES, LETTER_ALONE, chapterOf, paragraphsAndSelection, typedAt,
} from '../browser/support/drop-cap.js';
import { dropLetter } from '../../core/model/book.js';
import { writeProofCopy } from './support/proof-copy.js';
import { sql as bookSql } from './support/book-sql.js';
import { GEOMETRY as MARKING_GEOMETRY, caption } from '../browser/support/marking-table.js';

const run = promisify(execFile);

// A new book whose opening paragraph holds "Tide." and has its id.
async function newTide(d) {
  await d.newBook();
  await d.typeInto('#page .writing', 'Tide.');
  await waitFor(() => d.execute('return document.querySelector("#page .writing > .chapter-title + p")?.dataset.pid'), {
    what: 'the paragraph named',
  });
}

// Picks the drop cap's depth from the emphasis strip as the writer does (1 is none).
async function chooseDropCap(d, n) {
  await d.click('#inkbar .ink.is-cap');
  await waitFor(() => d.execute('return !!document.querySelector(".cap-popover")'), { what: 'the drop-cap choices' });
  await d.click(`.cap-popover .cap-choice:nth-child(${n})`);
  await waitFor(() => d.execute('return !document.querySelector(".cap-popover")'), { what: 'the choices closed' });
}

// Once the spelling has drawn the words just set: its redraw, landing after
// a key, may put back a caret the key moved.
function spellingDrawn(d, what) {
  return waitFor(() => d.execute(`const { state } = globalThis.quirel.editor.view;
    return state.plugins.find((p) => p.key === 'spelling$')?.getState(state).changes.length === 0`), { what: `the spelling drawn (${what})` });
}

// The opening paragraph set to `text`, the caret at the end of the book, the
// spelling and the frame drawn.
async function openingSet(d, text, what) {
  await d.execute(`return (${openWith})(arguments[0])`, { text, marks: [] });
  await d.execute(`return (${caretAtEnd})()`);
  await spellingDrawn(d, what);
  await d.executeAsync(PAINTED);
}

test(
  'the writing keeps its drop cap sunk whatever wraps the opening letter or changes its word, and a double-click takes a quoted opening whole',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-drop-cap-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Tide.quirel')] });
    try {
      await d.newBook();
      await d.typeInto('#page .writing', 'Tyde came in over the flats and the birds rose and settled again further up the shore as the light went.');
      await waitFor(() => d.execute('return document.querySelectorAll("#page .misspelt").length > 0'), { what: 'the first word marked' });
      const pid = await waitFor(() => d.execute('return document.querySelector("#page .writing > .chapter-title + p")?.dataset.pid'), {
        what: 'the paragraph named',
      });

      const chooseCap = (n) => chooseDropCap(d, n);
      // Marks drawn over the writing as the window draws them, the reader's marks added to the book.
      const showMarks = (marks) =>
        d.execute(`const q = globalThis.quirel;
          for (const m of arguments[1]) q.session.markWhileReading(arguments[0], '', m);
          q.editor.showMarks(q.session.placedMarks());
          return true;`, pid, marks);
      const rows = [
        {
          name: 'a misspelt opening word and a mark further on, so the paragraph has its sign',
          set: () => showMarks([{ kind: 'strike', from: 10, to: 12 }]),
          drawn: '.mark-dot',
        },
        { name: 'a mark over the opening word', set: () => showMarks([{ kind: 'strike', from: 0, to: 4 }]), drawn: '.proof-mark-lead' },
        {
          name: 'words to add before the opening word',
          set: () => showMarks([{ kind: 'insert', from: 0, to: 0, text: 'Then ' }]),
          drawn: '.proof-added',
        },
        {
          name: 'the opening word in italics as well',
          async set() {
            await d.press(KEYS.control, KEYS.home);
            await d.press(KEYS.control, KEYS.shift, KEYS.right);
            await d.press(KEYS.control, 'i');
          },
          drawn: 'em .proof-mark-lead, .proof-mark-lead em',
        },
        { name: 'the marks switched off', set: () => d.execute('globalThis.quirel.editor.hideMarks(); return true'), gone: '.mark-dot' },
      ];
      for (const row of rows) {
        await row.set();
        const p = '#page .writing > .chapter-title + p';
        if (row.drawn) await waitFor(() => d.execute(`return !!document.querySelector('${p} :is(${row.drawn})')`), { what: `${row.drawn} (${row.name})` });
        if (row.gone) await waitFor(() => d.execute(`return !document.querySelector('${p} ${row.gone}')`), { what: `no ${row.gone} (${row.name})` });
        // Chosen again with the row's drawing in place, so the engine sinks the letter afresh.
        await chooseCap(1);
        await waitFor(() => d.execute('return !document.getElementById("page").dataset.dropCap'), { what: 'the drop cap off' });
        await chooseCap(3);
        await waitFor(() => d.execute('return document.getElementById("page").dataset.dropCap === "3"'), { what: 'the drop cap' });
        await d.executeAsync(PAINTED);
        assertSunk(assert, await d.execute(`return (${besideDropCap})()`), row.name);
      }
      // A mark on an opening word that begins inside the large letter, after
      // a quote: the letter stays whole and sunk, and a hand's drag beside
      // it takes the words under the hand.
      for (const o of OPENINGS) {
        const [from, to] = o.word;
        await d.execute(`return (${openWith})(arguments[0])`, { text: o.text, marks: [{ kind: 'strike', from, to }, { kind: 'note', from, to }] });
        await waitFor(() => d.execute('return document.querySelectorAll("#page .writing > .chapter-title + p .proof-mark").length > 0'), {
          what: `the opening word marked (${o.name})`,
        });
        for (const lines of [2, 3, 4]) {
          const what = `${o.name} under a ${lines}-line drop cap`;
          await chooseCap(1);
          await waitFor(() => d.execute('return !document.getElementById("page").dataset.dropCap'), { what: 'the drop cap off' });
          await chooseCap(lines);
          await waitFor(() => d.execute(`return document.getElementById("page").dataset.dropCap === "${lines}"`), { what });
          await d.executeAsync(PAINTED);
          const at = await d.execute(`return (${besideDropCap})(arguments[0])`, o.sunk);
          assertSunk(assert, at, what);
          await d.execute(`return (${caretAtEnd})()`);
          await d.x.drag(at.dragFrom, at.dragTo, { steps: 6 });
          await waitFor(async () => (await d.execute(`return (${selectedWords})()`)) === at.word, {
            what: `a drag over line two's first word, ${at.word} (${what})`,
          });
        }
      }

      // A quoted opening: a double-click on the large letter, and one on the
      // rest of the word, takes the word with its letter, and the words typed
      // replace all of it.
      for (const spot of ['letter', 'rest']) {
        const what = `a double-click on the ${spot} of ${QUOTED.word}`;
        await d.execute(`return (${openWith})(arguments[0])`, { text: QUOTED.text, marks: [] });
        await chooseCap(1);
        await waitFor(() => d.execute('return !document.getElementById("page").dataset.dropCap'), { what: 'the drop cap off' });
        await chooseCap(3);
        await waitFor(() => d.execute('return document.getElementById("page").dataset.dropCap === "3"'), { what });
        await d.executeAsync(PAINTED);
        await d.execute(`return (${caretAtEnd})()`);
        const at = await d.execute(`return (${openingSpots})(arguments[0])`, QUOTED.rest);
        await d.x.click(...at[spot], { count: 2 });
        await waitFor(async () => (await d.execute(`return (${selectedWords})()`)) === QUOTED.word, { what });
        for (const key of 'Zed') await d.press(key);
        await waitFor(async () => (await d.execute(`return (${openingText})()`)).startsWith(QUOTED.typed), {
          what: `${QUOTED.typed} typed over it (${what})`,
        });
      }

      // A reader's Capitals applied on an apostrophe opening under a marked
      // word: the letter stays large and sunk, the lines beside it indented.
      await d.execute(`return (${openWith})(arguments[0])`, { text: APOSTROPHE.text, marks: [APOSTROPHE.mark] });
      const opening = '#page .writing > .chapter-title + p';
      // The underline over the whole letter: the word checked since it last changed.
      const underlined = () =>
        d.execute(`return document.querySelector('${opening} .misspelt-lead')?.textContent === arguments[0]`, APOSTROPHE.lead);
      await waitFor(underlined, { what: 'the opening word underlined' });
      await chooseCap(1);
      await waitFor(() => d.execute('return !document.getElementById("page").dataset.dropCap'), { what: 'the drop cap off' });
      await chooseCap(3);
      await waitFor(() => d.execute('return document.getElementById("page").dataset.dropCap === "3"'), { what: 'the drop cap' });
      await d.executeAsync(PAINTED);
      assertSunk(assert, await d.execute(`return (${besideDropCap})(2)`), 'an apostrophe opening');
      const words = await d.execute(`const b = [...document.querySelectorAll('${opening} .proof-mark')].at(-1).getBoundingClientRect();
        return [b.left + b.width / 2, b.top + b.height / 2];`);
      await d.x.click(...words);
      await waitFor(() => d.execute('return !!document.querySelector(".mark-note-apply")'), { what: 'the mark opened' });
      await d.click('.mark-note-apply');
      await waitFor(async () => (await d.execute(`return (${openingText})()`)).startsWith(APOSTROPHE.applied), {
        what: 'the Capitals applied',
      });
      await waitFor(async () => !(await d.execute(`return !!document.querySelector('${opening} .proof-mark')`)) && (await underlined()), {
        what: 'the mark gone and the word underlined again',
      });
      await d.executeAsync(PAINTED);
      assertSunk(assert, await d.execute(`return (${besideDropCap})(2)`), 'an apostrophe opening after Capitals were applied');

      await d.shotOnceDrawn('drop-cap-drawn-over');
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

// A large letter whose mark hangs under it, and a picture cap with a word
// after it: what the writer and the reader see of the letter and beside it.
test(
  'a large letter with a mark under it leaves the lines under the cap clear, in the writing and on the reading screen, and the lines beside a picture cap begin at one edge',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-drop-cap-ink-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Tide.quirel')] });
    try {
      await d.setSize(1000, 800);
      // The screen is read from the window where it stands at that size.
      await waitFor(() => d.execute('return innerWidth <= 1000'), { what: 'the window at 1000 px' });
      await newTide(d);
      const writing = '#page .writing > .chapter-title + p';
      const reading = '#reading .rd-p[data-drop]';
      // The letter alone in red in a screenshot, its ink against the lines under the cap.
      const inkOf = async (selector, what, how) => {
        // The writing sizes the letter once its faces are measured.
        if (selector === writing) {
          await waitFor(() => d.execute(`return !!document.querySelector('${writing} .drop-letter')?.style.getPropertyValue('--drop-below')`), {
            what: `the letter measured (${what})`,
          });
        }
        let at = null;
        // Looked for until a picture shows the letter drawn red. The page's
        // place on the screen is read off the pointer, which a busy view may
        // answer late: read afresh (the window asked for its size again) when
        // the letter is not where it said; the letter's own place is read
        // afresh too, as the letter may be sized again for the new prose size.
        let red = [];
        await waitFor(async () => {
          at = await d.execute(`return (${letterAlone})(arguments[0])`, { selector });
          await d.executeAsync(PAINTED);
          const [x, y, scale] = await d.onScreen(at.x, at.y);
          red = await redInk(await d.screenshot(`drop-cap-ink-${what.replace(/\W+/g, '-')}`), at, { x, y, scale });
          if (red.length <= 50) await d.setSize(1000, 800);
          return red.length > 50;
        }, { what: `the letter drawn red (${what})` }).catch(() => {});
        await d.execute(`return (${letterAlone})(arguments[0])`, { selector, undo: true });
        assertInkAbove(assert, at, red, what, how);
      };
      const read = async (on) => {
        await d.click('.tb-read');
        if (on) await waitFor(() => d.execute('return !!document.querySelector(arguments[0])', reading), { what: 'the reading screen' });
        else await waitFor(() => d.execute('return !document.querySelector("#reading") && !!document.querySelector("#page .writing")'), { what: 'back to the writing' });
        await d.executeAsync(PAINTED);
      };
      for (const o of MARKED_BELOW) {
        await d.execute(`return (${openWith})(arguments[0])`, { text: o.text, marks: [] });
        for (const lines of [2, 3, 4]) {
          await chooseDropCap(d, lines);
          await waitFor(() => d.execute(`return document.getElementById("page").dataset.dropCap === "${lines}"`), { what: `${lines} lines` });
          await d.execute(`return (${caretAtEnd})()`);
          for (const px of [18, 24]) {
            await d.execute('document.documentElement.style.setProperty("--prose-size", arguments[0]); return true', `${px}px`);
            await inkOf(writing, `${o.name} under a ${lines}-line cap at ${px} px, in the writing`);
          }
          await d.execute('document.documentElement.style.removeProperty("--prose-size"); return true');
          await read(true);
          await inkOf(reading, `${o.name} under a ${lines}-line cap, on the reading screen`, { wrapped: true });
          await read(false);
        }
      }

      // The first line beside a picture starts where the others beside it do.
      for (const o of PICTURES) {
        await d.execute(`return (${openWith})(arguments[0])`, { text: o.text, marks: [] });
        const sunk = dropLetter(o.text);
        for (const lines of [2, 3, 4]) {
          await chooseDropCap(d, lines);
          await waitFor(() => d.execute(`return document.getElementById("page").dataset.dropCap === "${lines}"`), { what: `${lines} lines` });
          for (const px of [18, 24]) {
            await d.execute('document.documentElement.style.setProperty("--prose-size", arguments[0]); return true', `${px}px`);
            await d.executeAsync(PAINTED);
            const at = await d.execute(`return (${linesBeside})(arguments[0])`, { selector: writing, lines, sunk });
            assertDepth(assert, at, { lines, picture: true }, `${o.name} under a ${lines}-line cap at ${px} px, in the writing`);
          }
          await d.execute('document.documentElement.style.removeProperty("--prose-size"); return true');
          await read(true);
          const at = await d.execute(`return (${linesBeside})(arguments[0])`, { selector: reading, lines, sunk });
          assertDepth(assert, at, { lines, picture: true }, `${o.name} under a ${lines}-line cap, on the reading screen`);
          await read(false);
        }
      }
      await d.shotOnceDrawn('drop-cap-picture-lines');
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

// A reading copy whose chapters open under a picture cap of each kind and
// depth, read as a reader does, in Proof.
test(
  'on the reading screen a double-click on a word after a picture cap, on its first line and at the start of each line after, offers and marks the whole word',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-drop-cap-pictures-'));
    const copy = join(books, 'Harbour.proof');
    const openings = PICTURES.flatMap((o, i) => [2, 3, 4].map((depth) => ({ ...o, depth, pid: `p${i}d${depth}` })));
    await writeProofCopy(copy, {
      id: 'picture-book',
      title: 'Harbour',
      chapters: openings.map((o) => ({
        id: `c-${o.pid}`, title: `Depth ${o.depth}`, dropCap: o.depth, wordTarget: 0,
        scenes: [{ id: `s-${o.pid}`, title: '', paragraphs: [{ id: o.pid, text: o.text, parents: [] }] }],
      })),
    });
    const d = await startDesktop({ program: programs.quirel, args: [copy], dialogAnswers: [join(books, 'Mine.quirel')] });
    try {
      await d.choose('new');
      await waitFor(() => d.execute('return !!document.querySelector("#copy-choice")'), { what: 'the copy asked about' });
      await d.execute(`[...document.querySelectorAll('#copy-choice button')].find((b) => b.textContent === 'Read it').click()`);
      await waitFor(() => d.execute('return !!document.querySelector("#reading .rd-p")'), { what: 'the copy on the reading screen' });
      await d.execute('document.querySelectorAll("#reading .rd-mode")[1].click()');
      const bar = () => d.execute('return document.querySelector(".rd-bar .rd-caption")?.textContent ?? null');
      let made = 0;
      for (const o of openings) {
        const there = () => d.execute('return !!document.querySelector(`#reading .rd-spread > .rd-page .rd-p[data-pid="${arguments[0]}"]`)', o.pid);
        if (!(await there())) await d.press(KEYS.right);
        await waitFor(async () => (await there()) && d.execute('return !document.querySelector("#reading .rd-flight")'), { what: `${o.name} at depth ${o.depth}` });
        await d.executeAsync(PAINTED);
        // The word after the picture, then the first word of each line after the first.
        const hello = [o.text.indexOf('Hello'), o.text.indexOf('Hello') + 5];
        const { lines } = await d.execute(MARKING_GEOMETRY, o.pid, []);
        for (const span of [hello, ...lines.map((l) => l.span)]) {
          const what = `${o.name} under a ${o.depth}-line cap: a double-click on ${o.text.slice(...span)}`;
          await d.execute('getSelection().removeAllRanges(); return true');
          const [box] = (await d.execute(MARKING_GEOMETRY, o.pid, [span])).boxes;
          await d.x.click(box.x, box.y, { count: 2 });
          const said = await waitFor(async () => {
            const c = await bar();
            return c && c !== 'At this spot.' ? c : null;
          }, { what: `the bar over the words (${what})` });
          assert.equal(said, caption(o.text, span), what);
          await d.execute('document.querySelector(`.rd-bar .rd-gesture[data-kind="strike"]`).click()');
          made += 1;
          const kept = await waitFor(async () => {
            const rows = await bookSql(copy, `SELECT count(*) || '|' || (SELECT from_at || '|' || to_at || '|' || quote FROM reading_marks ORDER BY rowid DESC LIMIT 1) FROM reading_marks`);
            const [count, from, to, ...quote] = rows.trim().split('|');
            return Number(count) === made ? { span: [Number(from), Number(to)], quote: quote.join('|') } : null;
          }, { what: `the mark in the copy (${what})` });
          assert.deepEqual(kept, { span, quote: o.text.slice(...span) }, what);
          await waitFor(async () => !(await bar()), { what: 'the bar closed' });
          await d.executeAsync(PAINTED);
        }
      }
      await d.shotOnceDrawn('drop-cap-pictures-marked');
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

test(
  'an Arabic or Hebrew opening under a drop cap runs right to left, its large letter at the right beside the rest of its word, joined, in the writing, on the reading screen and in the export preview; keys and clicks at an opening under a drop cap leave the words they leave without one',
  { timeout: 240000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-drop-cap-rtl-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Tide.quirel')] });
    try {
      await newTide(d);
      const chooseCap = (n) => chooseDropCap(d, n);
      for (const row of RIGHT_TO_LEFT) {
        const shot = row.name.replace(/ /g, '-');
        await d.execute(`return (${openWith})(arguments[0])`, { text: row.text, marks: [] });
        for (const lines of [2, 3, 4]) {
          const what = `${row.name} under a ${lines}-line drop cap, in the writing`;
          await chooseCap(1);
          await waitFor(() => d.execute('return !document.getElementById("page").dataset.dropCap'), { what: 'the drop cap off' });
          await chooseCap(lines);
          await waitFor(() => d.execute(`return document.getElementById("page").dataset.dropCap === "${lines}"`), { what });
          await d.executeAsync(PAINTED);
          const at = await d.execute(`return (${besideItsWord})(arguments[0])`, { selector: '#page .writing > .chapter-title + p', sunk: row.sunk });
          assertBesideItsWord(assert, at, row, what);
          // A double-click on the large letter takes its whole word. Each
          // depth's lands a few pixels from the last, so the window counts
          // it as a click of its own, never a third of the one before.
          await d.execute(`return (${caretAtEnd})()`);
          const [x, y] = await d.execute(`return (${onRightCap})(arguments[0])`, '#page .writing > .chapter-title + p');
          await d.x.click(x - 4 * lines, y + 8 * (lines - 3), { count: 2 });
          await waitFor(async () => (await d.execute(`return (${selectedWords})()`)) === firstWord(row.text), {
            what: `a double-click on the large letter takes ${firstWord(row.text)} (${what})`,
          });
        }
        await d.execute(`return (${caretAtEnd})()`);
        await d.shotOnceDrawn(`drop-cap-${shot}-writing`);

        await d.click('.tb-read');
        await waitFor(() => d.execute('return !!document.querySelector("#reading .rd-p[data-drop]")'), { what: `${row.name} on the reading screen` });
        await d.executeAsync(PAINTED);
        const read = await d.execute(`return (${besideItsWord})(arguments[0])`, { selector: '#reading .rd-p[data-drop]', sunk: row.sunk });
        assertBesideItsWord(assert, read, row, `${row.name} under a 4-line drop cap, on the reading screen`);
        await d.shotOnceDrawn(`drop-cap-${shot}-reading`);
        await d.click('.tb-read');
        await waitFor(() => d.execute('return !document.querySelector("#reading") && !!document.querySelector("#page .writing")'), {
          what: 'back to the writing',
        });

        await waitFor(() => d.execute('return !document.querySelector(".tb-export").disabled'), { what: 'Export ready' });
        await d.execute('document.querySelector(".tb-export").click()');
        await waitFor(() => d.execute('return !!document.querySelector(".export .ex-page")'), { what: 'the studio' });
        await d.click('.export [data-key="Format:docx"]');
        await waitFor(() => d.execute('return document.querySelector(\'.export [data-key="Format:docx"]\').getAttribute("aria-pressed") === "true"'), {
          what: 'Word chosen',
        });
        if (await d.execute('return document.querySelector(\'.export [data-key="switch:Drop caps"]\').getAttribute("aria-checked") !== "true"')) {
          await d.click('.export [data-key="switch:Drop caps"]');
        }
        await waitFor(() => d.execute('return !!document.querySelector(".export .ex-page .ex-line.ex-cap")'), { what: 'the cap in the preview' });
        await d.executeAsync(PAINTED);
        assertPreviewBeside(assert, await d.execute(`return (${besidePreviewCap})()`), row, `${row.name} in the Word preview`);
        await d.execute('document.querySelector(".export .ex-line.ex-cap").scrollIntoView({ block: "center" }); return true');
        await d.shotOnceDrawn(`drop-cap-${shot}-export`);
        await d.press(KEYS.escape);
        await waitFor(() => d.execute('return !document.querySelector(".export")'), { what: 'the studio to close' });
      }

      // Editing at the opening under a drop cap: the keys and clicks a
      // writer makes there leave the words they leave in the same paragraph
      // without one. Clicks on the large letter's outer half put the caret
      // before it, on its inner half after it.
      await d.execute('globalThis.quirel.editor.showMarks([]); return true');
      const opening = '#page .writing > .chapter-title + p';
      for (const o of EDITED) {
        const ways = editingWays(o);
        const key = { home: KEYS.home, on: KEYS[o.on], backspace: KEYS.backspace, delete: KEYS.delete };
        const without = {};
        for (const lines of [1, 2, 3, 4]) {
          await chooseCap(lines);
          await waitFor(() => d.execute(`return (document.getElementById("page").dataset.dropCap ?? "1") === "${lines}"`), { what: `${lines} lines` });
          for (const [i, way] of ways.entries()) {
            const spot = lines > 1 ? (way.capAt ?? way.at) : way.at;
            if (!spot) continue;
            const what = `${o.name}: ${way.name}, under a ${lines}-line drop cap`;
            await d.execute(`return (${openWith})(arguments[0])`, { text: o.text, marks: way.marks ?? [] });
            await d.execute(`return (${caretAtEnd})()`);
            await d.executeAsync(PAINTED);
            const [x, y] = (await d.execute(`return (${editingSpots})(arguments[0])`, opening))[spot];
            // Each click well away from the last, so neither the window nor the editor counts two as one double-click.
            await d.x.click(x + (spot === 'line' ? 20 * i - 60 : 0), y, { count: way.count ?? 1 });
            // The keys only once the click has put the caret down: the driver's keys may overtake the pointer's press.
            await d.executeAsync(PAINTED);
            if (way.count === 2) await waitFor(async () => (await d.execute(`return (${selectedWords})()`)) === firstWord(o.text), { what: `${what}: the word picked` });
            for (const k of way.keys) await d.press(key[k] ?? k);
            await d.executeAsync(PAINTED);
            if (lines === 1) {
              without[way.name] = await d.execute(`return (${openingText})()`);
              assert.equal(without[way.name], way.sound(o.text), `${what}: without a drop cap`);
              continue;
            }
            const want = without[way.like ?? way.name];
            await waitFor(async () => (await d.execute(`return (${openingText})()`)) === want, { timeout: 3000 }).catch(() => {});
            assert.equal((await d.execute(`return (${openingText})()`)).slice(0, 24), want.slice(0, 24), what);
          }
        }
      }
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

test(
  'at an opening whose first letter is more than one code point, a quote or a figure, the keys and clicks a writer makes under a drop cap leave the words and the title they leave without one',
  { timeout: 600000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-drop-cap-letters-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Tide.quirel')] });
    try {
      await newTide(d);
      await d.execute(`return (${titled})(arguments[0])`, TITLE);
      const opening = '#page .writing > .chapter-title + p';
      const wrong = [];
      let clicks = 0;
      for (const o of LETTERED) {
        const back = o.on === 'left' ? KEYS.right : KEYS.left;
        const on = o.on === 'left' ? KEYS.left : KEYS.right;
        const key = {
          home: [KEYS.home], on: [on], back: [back], 'shift-on': [KEYS.shift, on], 'shift-back': [KEYS.shift, back],
          backspace: [KEYS.backspace], delete: [KEYS.delete], 'ctrl-backspace': [KEYS.control, KEYS.backspace],
          'ctrl-delete': [KEYS.control, KEYS.delete],
        };
        const sunk = dropLetter(o.text);
        const without = {};
        for (const lines of [1, 3]) {
          await chooseDropCap(d, lines);
          await waitFor(() => d.execute(`return (document.getElementById("page").dataset.dropCap ?? "1") === "${lines}"`), { what: `${lines} lines` });
          for (const way of letterWays(o)) {
            const spot = lines > 1 ? (way.capAt ?? way.at) : way.at;
            // WebKit's own Shift+arrows in a right-to-left paragraph run in
            // the text's order, not as drawn, and from its start on into the
            // title: there is no sound step without a cap to hold them to.
            if (!spot || (o.on === 'left' && way.keys.some((k) => k.startsWith('shift-')))) continue;
            const what = `${o.name}: ${way.name}, under a ${lines}-line drop cap`;
            await d.execute(`return (${openWith})(arguments[0])`, { text: o.text, marks: [] });
            await d.execute(`return (${caretAtEnd})()`);
            // Without a cap the engine moves the caret for a key at once but
            // tells the editor a task later; the underlines the spelling draws
            // a moment after every change, landing in between, put the caret
            // back where the editor last knew it, and the key is lost. So the
            // keys only once those for the opening just set are drawn.
            if (lines === 1) {
              await spellingDrawn(d, what);
            }
            if (spot === 'wordEnd') await d.execute(`return (${caretAt})(arguments[0])`, o.wordEnd);
            else {
              await d.executeAsync(PAINTED);
              const spots = await d.execute(`return (${editingSpots})(arguments[0])`, { selector: opening, sunk });
              const at = spot === 'first' ? spots.line : spot === 'letter' ? await d.execute(`return (${firstLetterSpot})(arguments[0])`, { selector: opening, length: sunk }) : spots[spot];
              // Each click a few pixels from the last, so the window never counts two as one double-click.
              clicks += 1;
              await d.x.click(at[0] + (spot === 'first' ? 12 * (clicks % 5) - 24 : 0), at[1] + 3 * (clicks % 3) - 3, { count: way.count ?? 1 });
              // The keys only once the click has put the caret down.
              await d.executeAsync(PAINTED);
            }
            // Each key once the one before it is drawn: on a loaded machine the window may drop a key that comes on top of the last.
            for (const k of (lines === 1 && way.twin) || way.keys) {
              await d.press(...(key[k] ?? [k]));
              await d.executeAsync(PAINTED);
            }
            const now = await d.execute(`return (${titleAndOpening})()`);
            if (!now.startsWith(`${TITLE}\u2016`)) {
              wrong.push(`${what}: the title became ${now.slice(0, 30)}`);
              await d.execute(`return (${titled})(arguments[0])`, TITLE);
            } else if (lines === 1) without[way.name] = now;
            else if (now !== without[way.like ?? way.name]) wrong.push(`${what}: ${now.slice(0, 30)} for ${without[way.like ?? way.name]?.slice(0, 30)}`);
          }
        }
      }
      assert.deepEqual(wrong, []);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

test(
  'under a drop cap the whole opening paragraph, each line\u2019s end and its last letter, takes the keys and clicks a writer makes as it does without one, and the file keeps the words typed',
  { timeout: 1500000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-drop-cap-whole-'));
    const file = join(books, 'Tide.quirel');
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [file] });
    try {
      await newTide(d);
      await d.execute(`return (${titled})(arguments[0])`, TITLE);
      const opening = '#page .writing > .chapter-title + p';
      const pid = await d.execute(`return document.querySelector('${opening}').dataset.pid`);
      const key = {
        end: [KEYS.end], home: [KEYS.home], down: [KEYS.down], up: [KEYS.up], 'shift-end': [KEYS.shift, KEYS.end], backspace: [KEYS.backspace], delete: [KEYS.delete],
      };
      const wrong = [];
      let clicks = 0;
      for (const o of WHOLE) {
        const without = {};
        for (const lines of [1, 3]) {
          await chooseDropCap(d, lines);
          await waitFor(() => d.execute(`return (document.getElementById("page").dataset.dropCap ?? "1") === "${lines}"`), { what: `${lines} lines` });
          for (const way of PARAGRAPH_WAYS) {
            const what = `${o.name}: ${way.name}, under a ${lines}-line drop cap`;
            await openingSet(d, o.text, what);
            const drawn = await d.execute(`return (${paragraphLines})(arguments[0])`, opening);
            if (lines === 1 && typeof way.line === 'number' && way.line >= drawn.lines.length) continue;
            if (lines > 1 && !(way.name in without)) continue;
            const [x, y] = way.line === 'after' ? drawn.after : drawn.lines[way.line === 'last' ? drawn.lines.length - 1 : way.line].spot;
            // Each click a few pixels from the last, so the window never counts two as one double-click.
            clicks += 1;
            await d.x.click(x + 3 * (clicks % 3) - 3, y);
            await d.executeAsync(PAINTED);
            for (const k of way.keys) {
              for (const press of key[k] ? [key[k]] : [...k].map((c) => [c])) {
                await d.press(...press);
                await d.executeAsync(PAINTED);
              }
            }
            const [title, words] = (await d.execute(`return (${titleAndOpening})()`)).split('\u2016');
            const change = title === TITLE ? changeOnLines(o.text, words, drawn, way.line) : `the title became ${title}`;
            if (title !== TITLE) await d.execute(`return (${titled})(arguments[0])`, TITLE);
            if (lines === 1) without[way.name] = change;
            else if (change !== without[way.name]) wrong.push(`${what}: ${change}, where without a cap ${without[way.name]}`);
            // The words typed are the file's, as the writing shows them.
            if (way.filed && lines > 1) {
              const filed = () => run('sqlite3', ['-cmd', '.timeout 5000', file, `SELECT text FROM paragraphs WHERE id = '${pid}'`]).then((r) => r.stdout.replace(/\n$/, ''));
              await waitFor(async () => (await filed()) === words, { what: `the file holding ${words.slice(-20)} (${what})` }).catch(() => {});
              const held = await filed();
              if (held !== words) wrong.push(`${what}: the file holds \u2026${held.slice(-30)} where the writing shows \u2026${words.slice(-30)}`);
            }
          }
        }
      }
      assert.deepEqual(wrong, []);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

test(
  'right after and before the large letter the keys go on as without a cap, the cap sits beside exactly its lines, the caret beside it is a line high, and a double-click on it takes the word after an undo',
  { timeout: 600000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-drop-cap-after-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Tide.quirel')] });
    try {
      await newTide(d);
      await d.execute(`return (${titled})(arguments[0])`, TITLE);
      const selector = '#page .writing > .chapter-title + p';
      const wrong = [];
      const press = async (...keys) => {
        await d.press(...keys);
        await d.executeAsync(PAINTED);
      };

      // The caret put right after the large letter each way, then each key,
      // against the same keys after the first letter without a cap.
      for (const o of AFTER_OPENINGS) {
        const on = o.on === 'left' ? KEYS.left : KEYS.right;
        const key = {
          home: [KEYS.home], end: [KEYS.end], down: [KEYS.down], 'shift-end': [KEYS.shift, KEYS.end], 'shift-down': [KEYS.shift, KEYS.down],
          on: [on], 'shift-on': [KEYS.shift, on], letter: [o.letter],
        };
        const without = {};
        for (const lines of [1, 3]) {
          await chooseDropCap(d, lines);
          await waitFor(() => d.execute(`return (document.getElementById("page").dataset.dropCap ?? "1") === "${lines}"`), { what: `${lines} lines` });
          for (const way of lines === 1 ? [AFTER_LETTER[2]] : AFTER_LETTER) {
            for (const from of FROM_LETTER) {
              if (from.before && way !== AFTER_LETTER[2]) continue;
              const what = `${o.name}: ${way.name}, ${from.name}, under a ${lines}-line drop cap`;
              await openingSet(d, o.text, what);
              const drawn = await d.execute(`return (${paragraphLines})(arguments[0])`, selector);
              const spots = await d.execute(`return (${editingSpots})(arguments[0])`, selector);
              // A click far off first, so the window never counts this one with the last as a double-click.
              await d.x.click(...drawn.lines.at(-1).spot);
              await d.x.click(...(way.capAt ? spots[way.capAt] : spots.line));
              await d.executeAsync(PAINTED);
              for (const k of from.before ? from.keys : [...(way.keys ?? []), ...from.keys]) {
                for (const keys of key[k] ? [key[k]] : [...k].map((c) => [c])) await press(...keys);
              }
              const [title, words] = (await d.execute(`return (${titleAndOpening})()`)).split('\u2016');
              const change = title === TITLE ? changeBesideLetter(o.text, words, drawn) : `the title became ${title}`;
              if (title !== TITLE) await d.execute(`return (${titled})(arguments[0])`, TITLE);
              if (lines === 1) without[from.name] = change;
              else if (change !== without[from.name]) wrong.push(`${what}: ${change}, where without a cap ${without[from.name]}`);
            }
          }
        }
      }

      // The caret at the start of the second line, beside the large letter,
      // each way, then Up, Home and Shift+Up and a letter typed; and the
      // arrows beside a quoted large letter, then Down and a word typed: each
      // as without a cap. The title and the words typed are the file's.
      const file = join(books, 'Tide.quirel');
      const filed = async (sql) => (await run('sqlite3', ['-cmd', '.timeout 5000', file, sql])).stdout.replace(/\n$/, '');
      const key = {
        home: [KEYS.home], on: [KEYS.right], back: [KEYS.left], 'ctrl-back': [KEYS.control, KEYS.left], down: [KEYS.down], up: [KEYS.up],
        'shift-up': [KEYS.shift, KEYS.up],
      };
      const without = {};
      for (const lines of [1, 3]) {
        await chooseDropCap(d, lines);
        await waitFor(() => d.execute(`return (document.getElementById("page").dataset.dropCap ?? "1") === "${lines}"`), { what: `${lines} lines` });
        const rows = [
          ...LINE_TWO.flatMap((way) => FROM_LINE_TWO.map((from) => ({
            name: `${way.name}, ${from.name}`, text: AFTER_OPENINGS[0].text, way, keys: [...(way.keys ?? []), ...from.keys], filed: from.filed && way === LINE_TWO[0],
          }))),
          ...QUOTED_STEPS.ways.map((way) => ({
            name: `a quoted opening: ${way.name}, Down, typed`, text: QUOTED_STEPS.text, capAt: lines > 1 && way.capAt, keys: [...(lines > 1 ? way.keys : way.twin), ...QUOTED_STEPS.then],
          })),
        ];
        for (const row of rows) {
          const what = `${row.name}, under a ${lines}-line drop cap`;
          await openingSet(d, row.text, what);
          const drawn = await d.execute(`return (${paragraphLines})(arguments[0])`, selector);
          const spots = await d.execute(`return (${editingSpots})(arguments[0])`, { selector, sunk: dropLetter(row.text) });
          // A row before may have joined an opening paragraph to the title: the one the keys are pressed in.
          const pid = await d.execute(`return document.querySelector('${selector}').dataset.pid`);
          await d.x.click(...drawn.lines.at(-1).spot);
          await d.x.click(...(row.way?.at ? drawn.lines[1][row.way.at] : row.capAt ? spots[row.capAt] : spots.line));
          await d.executeAsync(PAINTED);
          for (const k of row.keys) {
            for (const keys of key[k] ? [key[k]] : [...k].map((c) => [c])) await press(...keys);
          }
          const [title, words] = (await d.execute(`return (${titleAndOpening})()`)).split('\u2016');
          const change = title === TITLE ? changeBesideLetter(row.text, words, drawn) : `the title became ${title}`;
          // None of these keys reaches the title, with a cap or without.
          if (title !== TITLE) wrong.push(`${what}: the title became ${title.slice(0, 30)}`);
          else if (lines === 1) without[row.name] = change;
          else if (change !== without[row.name]) wrong.push(`${what}: ${change}, where without a cap ${without[row.name]}`);
          if (row.filed && lines > 1) {
            const held = async () => `${await filed('SELECT title FROM chapters ORDER BY position LIMIT 1')}\u2016${await filed(`SELECT text FROM paragraphs WHERE id = '${pid}'`)}`;
            await waitFor(async () => (await held()) === `${title}\u2016${words}`, { what: `the file holding ${title} and ${words.slice(0, 20)} (${what})` }).catch(() => {});
            const kept = await held();
            if (kept !== `${TITLE}\u2016${words}`) wrong.push(`${what}: the file holds ${kept.slice(0, 40)} where the writing shows ${words.slice(0, 30)}`);
          }
          if (title !== TITLE) await d.execute(`return (${titled})(arguments[0])`, TITLE);
        }
      }
      assert.deepEqual(wrong, []);

      // A cap of each depth sits beside exactly its lines at each prose
      // size, in the writing and on the reading screen.
      for (const o of DEPTH_OPENINGS) {
        await d.execute(`return (${openWith})(arguments[0])`, { text: o.text, marks: [] });
        const sunk = dropLetter(o.text);
        for (const lines of [2, 3, 4]) {
          await chooseDropCap(d, lines);
          await waitFor(() => d.execute(`return document.getElementById("page").dataset.dropCap === "${lines}"`), { what: `${lines} lines` });
          for (const px of PROSE_SIZES) {
            await d.execute('document.documentElement.style.setProperty("--prose-size", arguments[0]); return true', `${px}px`);
            await d.executeAsync(PAINTED);
            const at = await d.execute(`return (${linesBeside})(arguments[0])`, { selector, lines, sunk });
            assertDepth(assert, at, { lines, picture: o.picture }, `${o.name} under a ${lines}-line drop cap at ${px} px`);
          }
          if (lines === 4) await d.shotOnceDrawn(`drop-cap-depth-${DEPTH_OPENINGS.indexOf(o)}-writing`);
          await d.execute('document.documentElement.style.removeProperty("--prose-size"); return true');
          await d.click('.tb-read');
          await waitFor(() => d.execute('return !!document.querySelector("#reading .rd-p[data-drop]")'), { what: `${o.name} on the reading screen` });
          await d.executeAsync(PAINTED);
          const read = await d.execute(`return (${linesBeside})(arguments[0])`, { selector: '#reading .rd-p[data-drop]', lines, sunk });
          assertDepth(assert, read, { lines, picture: o.picture }, `${o.name} under a ${lines}-line drop cap on the reading screen`);
          if (lines === 4) await d.shotOnceDrawn(`drop-cap-depth-${DEPTH_OPENINGS.indexOf(o)}-reading`);
          await d.click('.tb-read');
          await waitFor(() => d.execute('return !document.querySelector("#reading") && !!document.querySelector("#page .writing")'), {
            what: 'back to the writing',
          });
        }
      }

      // The caret right after the large letter and before it is drawn a line high on the first line.
      await d.execute(`return (${openWith})(arguments[0])`, { text: DEPTH_OPENINGS[0].text, marks: [] });
      await d.execute(`return (${caretAtEnd})()`);
      await d.executeAsync(PAINTED);
      const spots = await d.execute(`return (${editingSpots})(arguments[0])`, selector);
      for (const [where, place] of [['after the letter', () => d.x.click(...spots.inner)], ['before it', () => press(KEYS.home)]]) {
        await place();
        await d.executeAsync(PAINTED);
        const stretch = await d.execute(`return (${caretStretch})()`);
        const [x, y, scale] = await d.onScreen(stretch.x, stretch.y);
        // The caret blinks: looked for until a picture shows it.
        const run = await waitFor(async () => {
          const seen = await caretRun(await d.screenshot('drop-cap-caret'), stretch, { x, y, scale });
          return seen && seen.height >= 0.5 * stretch.line ? seen : null;
        }, { what: `the caret ${where} drawn` });
        assert.ok(run.height <= 1.2 * stretch.line, `the caret ${where} is drawn ${run.height} px high, a line ${stretch.line}`);
        assert.ok(Math.abs(stretch.y + run.top - stretch.top) <= 0.5 * stretch.line, `the caret ${where} stands ${Math.round(stretch.y + run.top - stretch.top)} px from the first line's top`);
      }

      // A double-click on the large letter takes its word after the first
      // words were typed over and brought back, the caret before the letter.
      const [lx, ly] = spots.outer;
      await d.x.click(lx, ly, { count: 2 });
      await waitFor(async () => (await d.execute(`return (${selectedWords})()`)) === 'Tide', { what: 'the word picked' });
      for (const c of 'Qz') await press(c);
      await press(KEYS.control, 'z');
      await waitFor(async () => (await d.execute(`return (${openingText})()`)).startsWith('Tide came'), { what: 'the words brought back' });
      await d.x.click(...spots.line);
      await press(KEYS.home);
      await d.x.click(lx + 6, ly + 12, { count: 2 });
      await d.executeAsync(PAINTED);
      assert.equal(await d.execute(`return (${selectedWords})()`), 'Tide', 'a double-click on the letter after an undo');
      for (const c of 'Qz') await press(c);
      assert.ok((await d.execute(`return (${openingText})()`)).startsWith('Qz came'), `typed over the word: ${(await d.execute(`return (${openingText})()`)).slice(0, 12)}`);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

test(
  'a click on the other side of a line break from the caret puts it on the line clicked, with a cap and without, in the opening and after it; an opening of one letter alone takes the keys as without a cap',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-drop-cap-alone-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Tide.quirel')] });
    try {
      await newTide(d);
      await d.execute(`return (${titled})(arguments[0])`, TITLE);
      const key = {
        home: [KEYS.home], end: [KEYS.end], on: [KEYS.right], back: [KEYS.left], down: [KEYS.down], 'shift-on': [KEYS.shift, KEYS.right],
        'shift-back': [KEYS.shift, KEYS.left], undo: [KEYS.control, 'z'], redo: [KEYS.control, KEYS.shift, 'z'], copy: [KEYS.control, 'c'],
        paste: [KEYS.control, 'v'],
      };
      // Each key once the one before it is drawn.
      const press = async (k) => {
        await d.press(...(key[k] ?? [k]));
        await d.executeAsync(PAINTED);
      };
      const chapterSet = async (opening, later, what) => {
        await d.execute(`return (${chapterOf})(arguments[0])`, { opening, later });
        await spellingDrawn(d, what);
        await d.executeAsync(PAINTED);
      };
      const wrong = [];
      let clicks = 0;
      // Each click a few pixels from the last, so the window never counts two as one double-click.
      const click = async ([x, y]) => {
        clicks += 1;
        await d.x.click(x + (clicks % 3) - 1, y);
        await d.executeAsync(PAINTED);
      };

      // The caret put on one side of a soft line break, then a click at the
      // same place on the other side, then Home or End and a letter typed.
      for (const lines of [1, 3]) {
        await chooseDropCap(d, lines);
        await waitFor(() => d.execute(`return (document.getElementById("page").dataset.dropCap ?? "1") === "${lines}"`), { what: `${lines} lines` });
        for (const [where, selector] of [['the opening', '#page .writing > .chapter-title + p'], ['the paragraph after it', '#page .writing > .chapter-title + p + p']]) {
          for (const way of BREAK_SIDES.ways) {
            const what = `${way.name}, in ${where}, under a ${lines}-line drop cap`;
            await chapterSet(BREAK_SIDES.text, BREAK_SIDES.later, what);
            const drawn = await d.execute(`return (${paragraphLines})(arguments[0])`, selector);
            const before = where === 'the opening' ? BREAK_SIDES.text : BREAK_SIDES.later;
            await click(drawn.lines[way.first[0]][way.first[1]]);
            for (const k of way.firstKeys ?? []) await press(k);
            await click(drawn.lines[way.click[0]][way.click[1]]);
            for (const k of way.keys) await press(k);
            const words = await d.execute(`const { doc } = globalThis.quirel.editor.view.state;
              return doc.child(arguments[0]).textContent`, where === 'the opening' ? 1 : 2);
            const [line, edge] = way.lands;
            const got = typedAt(before, words);
            if (got !== drawn.lines[line][edge]) wrong.push(`${what}: typed at ${got}, where line ${line}'s ${edge} is ${drawn.lines[line][edge]}`);
          }
        }
      }

      // An opening of its letter alone: each key's words and selection as without a cap.
      for (const o of LETTER_ALONE.openings) {
        const without = {};
        for (const lines of [1, 3]) {
          await chooseDropCap(d, lines);
          await waitFor(() => d.execute(`return (document.getElementById("page").dataset.dropCap ?? "1") === "${lines}"`), { what: `${lines} lines` });
          for (const way of LETTER_ALONE.ways) {
            const what = `${o.name}: ${way.name}, under a ${lines}-line drop cap`;
            await chapterSet(o.text, LETTER_ALONE.later, what);
            if (way.keys.includes('paste')) {
              await d.execute(`const view = globalThis.quirel.editor.view;
                const { doc, selection } = view.state;
                const from = doc.child(0).nodeSize + doc.child(1).nodeSize + 1;
                view.dispatch(view.state.tr.setSelection(selection.constructor.create(doc, from, from + 4)));
                return true`);
              await press('copy');
            }
            const drawn = await d.execute(`return (${paragraphLines})(arguments[0])`, '#page .writing > .chapter-title + p');
            await click(drawn.lines[0].first);
            await press('home');
            const seen = [];
            for (const k of way.keys) {
              await press(k);
              seen.push(`${k}: ${await d.execute(`return (${paragraphsAndSelection})()`)}`);
            }
            if (lines === 1) without[way.name] = seen;
            else {
              const at = seen.findIndex((s, i) => s !== without[way.name][i]);
              if (at >= 0) wrong.push(`${what}: ${seen[at]}, where without a cap ${without[way.name][at]}`);
            }
          }
        }
      }
      assert.deepEqual(wrong, []);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
