// Marking on the reading screen in the writer's own engine, with the real X
// pointer: a reading copy whose chapters open under a drop cap of each depth
// (and none), and the table of gestures a reader makes on them; then a
// double-click on the writing's own drop-cap letter; then the writer's own
// book marked where a selection meets a space, each mark carried out. WebKit's own
// hit-testing decides what a press on the large letter, in the margin beside
// it or at the left edge of a line picks; each row reads the bar's caption,
// the mark kept in the copy and the paragraph with the mark carried out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, PAINTED, TYPE_AT_END, programs, startDesktop, waitFor } from './support/desktop.js';
import { writeProofCopy } from './support/proof-copy.js';
import { sql as bookSql } from './support/book-sql.js';
import {
  GEOMETRY,
  LONG,
  OPENINGS,
  SPACED,
  assertCapWhole,
  caption,
  gesture,
  lineEndRow,
  rowsFor,
  struck,
} from '../browser/support/marking-table.js';

const sql = async (path, query) => (await bookSql(path, query)).trim();

// The marking bar's caption, or null while it is closed.
const barOf = (d) => () => d.execute('return document.querySelector(".rd-bar .rd-caption")?.textContent ?? null');

// The real X pointer making a row's gestures, at page points.
const handOf = (d) => ({
  dblclick: (at) => d.x.click(...at, { count: 2 }),
  click: (at) => d.x.click(...at),
  drag: (from, to) => d.x.drag(from, to, { steps: 6 }),
  async clickShift(at, to) {
    await d.x.click(...at);
    await waitFor(async () => (await barOf(d)()) === 'At this spot.', { what: 'the bar at the clicked spot' });
    await d.x.click(...to, { shift: true });
  },
});

// A reading copy written by the headless program, one chapter for each opening.
async function writeCopy(path) {
  const chapters = OPENINGS.map((o, i) => ({
    id: `c${i}`,
    title: `Depth ${o.depth}`,
    dropCap: o.depth,
    wordTarget: 0,
    scenes: [{ id: `s${i}`, title: '', paragraphs: [{ id: `d${i}`, text: o.text, parents: [], marks: o.emphasis }] }],
  }));
  await writeProofCopy(path, { id: 'marked-book', title: 'Harbour', chapters });
}

test(
  'in the real window a reader marks exactly the words picked, under a drop cap of each depth and at line starts after italics',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async (t) => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-marking-'));
    const copy = join(books, 'Harbour.proof');
    await writeCopy(copy);
    const d = await startDesktop({ program: programs.quirel, args: [copy], dialogAnswers: [join(books, 'Mine.quirel')] });
    const began = Date.now();
    try {
      await d.choose('new');
      await waitFor(() => d.execute('return !!document.querySelector("#copy-choice")'), { what: 'the copy asked about' });
      await d.execute(`[...document.querySelectorAll('#copy-choice button')].find((b) => b.textContent === 'Read it').click()`);
      await waitFor(() => d.execute('return !!document.querySelector("#reading .rd-p")'), { what: 'the copy on the reading screen' });
      await d.execute('document.querySelectorAll("#reading .rd-mode")[1].click()');

      const bar = barOf(d);
      const hand = handOf(d);
      let made = 0;
      for (const [i, o] of OPENINGS.entries()) {
        const pid = `d${i}`;
        // Each chapter opens a page: one turn shows it, the turn then lands.
        const there = () => d.execute('return !!document.querySelector(`#reading .rd-spread > .rd-page .rd-p[data-pid="${arguments[0]}"]`)', pid);
        if (!(await there())) await d.press(KEYS.right);
        await waitFor(async () => (await there()) && d.execute('return !document.querySelector("#reading .rd-flight")'), {
          what: `the chapter of depth ${o.depth}`,
        });
        await d.executeAsync(PAINTED);
        const measure = (spans) => d.execute(GEOMETRY, pid, spans);
        for (const row of rowsFor(o, { more: o.more })) {
          const what = `depth ${o.depth}: ${row.name}`;
          await d.execute('getSelection().removeAllRanges(); return true');
          const span = await gesture(row, measure, hand);
          // A spot is marked where a new paragraph starts, words with a strike.
          const spot = span[0] === span[1];
          const said = await waitFor(async () => {
            const c = await bar();
            return c && (spot || c !== 'At this spot.') ? c : null;
          }, { what: `the bar over the words (${what})` });
          assert.equal(said, caption(o.text, span), what);
          await d.execute('document.querySelector(`.rd-bar .rd-gesture[data-kind="${arguments[0]}"]`).click()', spot ? 'para' : 'strike');
          made += 1;
          const kept = await waitFor(async () => {
            const rows = await sql(copy, `SELECT count(*) || '|' || (SELECT from_at || '|' || to_at || '|' || quote FROM reading_marks ORDER BY rowid DESC LIMIT 1) FROM reading_marks`);
            const [count, from, to, ...quote] = rows.split('|');
            return Number(count) === made ? { span: [Number(from), Number(to)], quote: quote.join('|') } : null;
          }, { what: `the mark in the copy (${what})` });
          assert.deepEqual(kept, { span, quote: o.text.slice(...span) }, what);
          assert.equal(struck(o.text, kept.span), struck(o.text, span), what);
          await waitFor(async () => !(await bar()), { what: 'the bar closed' });
          await d.executeAsync(PAINTED);
          await assertCapWhole(assert, o, measure, what);
        }
      }
      t.diagnostic(`${made} rows in ${Math.round((Date.now() - began) / 1000)} s`);

      // The writing's own drop cap: a double-click low on the large letter takes the opening word.
      await d.execute('document.querySelector(".tb-back").click()');
      await waitFor(() => d.execute('return !document.querySelector("#reading") && !!document.querySelector("#page .writing")'), {
        what: 'back to the writing',
      });
      await d.typeInto('#page .writing', 'Voss stayed by the quiet harbour long after the boats came in and the grey water lay still.');
      await d.click('#inkbar .ink.is-cap');
      await waitFor(() => d.execute('return !!document.querySelector(".cap-popover")'), { what: 'the drop-cap choices' });
      await d.click('.cap-popover .cap-choice:nth-child(3)');
      await waitFor(() => d.execute('return document.getElementById("page").dataset.dropCap === "3"'), { what: 'the drop cap' });
      await d.executeAsync(PAINTED);
      const low = await d.execute(`const p = document.querySelector('#page .writing > .chapter-title + p');
        const s = getComputedStyle(p);
        const b = p.getBoundingClientRect();
        return [b.left + parseFloat(s.paddingLeft) + 8, b.top + parseFloat(s.paddingTop) + parseFloat(s.lineHeight) * 2.5];`);
      await d.x.click(...low, { count: 2 });
      const picked = await waitFor(() => d.execute('return getSelection().toString()'), { what: 'words selected' });
      assert.equal(picked.trim(), 'Voss');
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

test(
  'in the real window a mark takes no space at its edge, at line ends at two widths, on right-to-left words and beside a dragged space, and Apply leaves one space, or none in Japanese',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async (t) => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-spaces-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Spaces.quirel')] });
    const began = Date.now();
    try {
      await d.newBook();
      await d.setSize(1200, 820);
      const texts = [LONG, ...SPACED.map((r) => r.text)];
      for (const [i, words] of texts.entries()) {
        if (i) await d.press(KEYS.enter);
        await d.execute(TYPE_AT_END, null, words);
      }
      const ids = await waitFor(
        () =>
          d.execute(
            `const all = quirel.session.book.chapters.flatMap((c) => c.scenes).flatMap((s) => s.paragraphs);
             const ids = arguments[0].map((t) => all.find((p) => p.text === t)?.id);
             return ids.every(Boolean) ? ids : null;`,
            texts,
          ),
        { what: 'the paragraphs in the book' },
      );
      await d.click('.tb-read');
      await waitFor(() => d.execute('return !!document.querySelector("#reading .rd-p")'), { what: 'the reading screen' });
      await d.execute('document.querySelectorAll("#reading .rd-mode")[1].click()');

      const bar = barOf(d);
      const hand = handOf(d);
      const made = [];
      const markBy = async (row, pid) => {
        await d.execute('getSelection().removeAllRanges(); return true');
        const span = await gesture(row, (spans) => d.execute(GEOMETRY, pid, spans), hand);
        const spot = span[0] === span[1];
        const said = await waitFor(async () => {
          const c = await bar();
          return c && (spot || c !== 'At this spot.') ? c : null;
        }, { what: `the bar over the words (${row.name})` });
        assert.equal(said, caption(row.text, span), row.name);
        await d.execute('document.querySelector(`.rd-bar .rd-gesture[data-kind="${arguments[0]}"]`).click()', row.kind);
        if (row.words) await d.typeInto('.rd-bar .rd-words-box', row.words + KEYS.enter);
        await waitFor(async () => !(await bar()), { what: `the bar closed (${row.name})` });
        const mark = await d.execute('return quirel.session.placedMarks().at(-1)');
        assert.deepEqual([mark.from, mark.to, mark.quote], [...span, row.text.slice(...span)], row.name);
        made.push({ id: String(mark.id), pid, row });
        await d.executeAsync(PAINTED);
      };

      // The last word of every other line, on a spread, then of the lines
      // between on a single page; the other paragraphs on the spread.
      let ends = 0;
      for (const [turn, width] of [1200, 1000].entries()) {
        await d.setSize(width, 820);
        await waitFor(() => d.execute('return document.querySelector("#reading").classList.contains("is-spread") === arguments[0]', width >= 1180), {
          what: `the reading screen at ${width} px`,
        });
        await d.executeAsync(PAINTED);
        const { lineEnds } = await d.execute(GEOMETRY, ids[0], []);
        assert.ok(lineEnds.length >= 6, `${width}: ${lineEnds.length} line ends`);
        for (const end of lineEnds.filter((_, i) => i % 2 === turn)) {
          await markBy(lineEndRow(LONG, end), ids[0]);
          ends += 1;
        }
        if (turn === 0) for (const [i, row] of SPACED.entries()) await markBy(row, ids[i + 1]);
      }

      // Each carried out from its note, the paragraph read back.
      await d.click('.tb-read');
      await waitFor(() => d.execute('return !document.querySelector("#reading") && !!document.querySelector("#page .writing")'), {
        what: 'back to the writing',
      });
      let long = LONG;
      for (const { id, pid, row } of made) {
        await d.execute('quirel.openMarkNote(arguments[0])', pid);
        await d.click(`.mark-note-row[data-mark="${id}"] .mark-note-apply`);
        const want = pid === ids[0] ? (long = lineEndRow(long, row.expect()).applied) : row.applied;
        await waitFor(async () => (await d.execute('return quirel.session.text(arguments[0])', pid)) === want, {
          what: `the words after ${row.name}: ${want}`,
        });
      }
      t.diagnostic(`${ends} line ends and ${SPACED.length} more in ${Math.round((Date.now() - began) / 1000)} s`);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

test(
  'in the real window a double-click on either side of a ¶ marked inside a word takes the whole word',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-split-word-'));
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Boats.quirel')] });
    try {
      await d.newBook();
      const text = 'The boats came in over the bar.';
      await d.execute(TYPE_AT_END, null, text);
      const pid = await waitFor(
        () =>
          d.execute(
            `return quirel.session.book.chapters.flatMap((c) => c.scenes).flatMap((s) => s.paragraphs)
               .find((p) => p.text === arguments[0])?.id ?? null`,
            text,
          ),
        { what: 'the paragraph in the book' },
      );
      await d.click('.tb-read');
      await waitFor(() => d.execute('return !!document.querySelector("#reading .rd-p")'), { what: 'the reading screen' });
      await d.execute('document.querySelectorAll("#reading .rd-mode")[1].click()');
      await d.executeAsync(PAINTED);
      const bar = barOf(d);
      const boxOf = async (span) => (await d.execute(GEOMETRY, pid, [span])).boxes[0];
      const lastMark = () => d.execute('const m = quirel.session.placedMarks().at(-1); return m ? [m.kind, m.from, m.to, m.quote] : null');

      // A click on the right half of the "o" of "boats": the spot before its "a", marked ¶.
      const o = await boxOf([5, 6]);
      await d.x.click(o.right - 1, o.y);
      await waitFor(async () => (await bar()) === 'At this spot.', { what: 'the bar at the spot' });
      await d.execute('document.querySelector(`.rd-bar .rd-gesture[data-kind="para"]`).click()');
      await waitFor(async () => !(await bar()), { what: 'the bar closed' });
      assert.deepEqual(await lastMark(), ['para', 6, 6, '']);
      await d.executeAsync(PAINTED);

      const wordBy = async (span) => {
        await d.execute('getSelection().removeAllRanges(); return true');
        const half = await boxOf(span);
        await d.x.click(half.x, half.y, { count: 2 });
        return waitFor(async () => {
          const c = await bar();
          return c && c !== 'At this spot.' ? c : null;
        }, { what: `the bar over the words (${span})` });
      };
      for (const span of [[4, 6], [6, 9]]) {
        assert.equal(await wordBy(span), '“boats”', `a double-click on ${span}`);
        await d.press(KEYS.escape);
        await waitFor(async () => !(await bar()), { what: 'the bar closed' });
      }
      assert.equal(await wordBy([4, 6]), '“boats”');
      await d.execute('document.querySelector(`.rd-bar .rd-gesture[data-kind="strike"]`).click()');
      await waitFor(async () => !(await bar()), { what: 'the bar closed' });
      assert.deepEqual(await lastMark(), ['strike', 4, 9, 'boats']);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
