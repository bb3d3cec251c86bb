// A reader's Replace marks brought back from a reading copy into the writer's
// book, and the writer then editing beside their words in the real window
// with the real pointer and keys: a split before or after the marked words, a
// sentence before them taken out, a word after them reworded, Capitals carried
// out over them, a join with a paragraph that opens alike. The words still
// stand, so each note offers Apply, and Apply replaces those words and no
// others. One book and one program for every row; each row has a scene of
// its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';
import { writeProofCopy } from './support/proof-copy.js';
import { BOOK, CHAPTER, id, markRow, sql, writeBook, writerHands } from './support/marked-book.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);

const DUSK = 'She sat on the wall of the harbour. At dusk the gulls sat on the roofs of the sheds.';
const DAY = 'He went down to the harbour at the end of the day. In the morning he went down to the harbour again.';
const MAP = 'She found the map in the attic at first. Later she hid the map in the attic again.';
const VAN = 'The boats were in by then. At dusk the bbc van came down the hill.';
const WIND = 'Knock, knock. Nobody came to the door of the house. The wind rose.';
const RAIN = 'Knock, knock. Nobody came to the door of the house. The rain fell.';
const HARBOUR = 'She sat on the wall of the harbour. ';

test(
  'marks brought back from a reading copy keep to their words as the writer edits beside them, and Apply replaces those words',
  { timeout: 600000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async (t) => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-finding-'));
    const path = join(books, 'Harbour.quirel');
    const copy = join(books, 'Harbour — First.proof');
    const d = await startDesktop({ program: programs.quirel, args: [path], launch: false });

    const { caretTo, caretBefore, type, press, middleOf, sceneIs, applyFromNote } = writerHands(d);

    // Each row: its scene's words, its marks [id, paragraph, quote, words,
    // options], the writer's edit once the marks are in the book (answering
    // the scene's words it leaves), the marks then carried out (all of
    // them, unless named) and the scene's words after.
    const rows = [
      {
        name: 'Enter right before the marked sentence',
        words: [DUSK],
        marks: [['dusk', 0, 'At dusk', 'At nightfall']],
        async edit([p]) {
          await caretBefore(p, DUSK.indexOf('At dusk'));
          await d.press(KEYS.enter);
          return [HARBOUR, DUSK.slice(HARBOUR.length)];
        },
        after: [HARBOUR, 'At nightfall the gulls sat on the roofs of the sheds.'],
      },
      {
        name: 'Enter right after the sentence the marked words end',
        words: [DAY],
        marks: [['day', 0, 'the end of the day', 'nightfall']],
        async edit([p]) {
          await caretTo(p, DAY.indexOf('day.') + 4, true);
          await d.press(KEYS.enter);
          return [DAY.slice(0, DAY.indexOf(' In')), DAY.slice(DAY.indexOf(' In'))];
        },
        after: ['He went down to the harbour at nightfall.', ' In the morning he went down to the harbour again.'],
      },
      {
        name: 'Backspace over the whole sentence before the marked words',
        words: [DUSK],
        marks: [['cut', 0, 'At dusk', 'At nightfall']],
        async edit([p]) {
          await caretBefore(p, DUSK.indexOf('At dusk'));
          await press(KEYS.backspace, HARBOUR.length);
          return [DUSK.slice(HARBOUR.length)];
        },
        after: ['At nightfall the gulls sat on the roofs of the sheds.'],
      },
      {
        name: 'a word after the marked word reworded',
        words: [MAP],
        marks: [['map', 0, 'hid', 'buried']],
        async edit([p]) {
          await caretTo(p, MAP.lastIndexOf('map') + 3, true);
          await press(KEYS.backspace, 3);
          await type('chart');
          return [MAP.replace('hid the map', 'hid the chart')];
        },
        after: ['She found the map in the attic at first. Later she buried the chart in the attic again.'],
      },
      {
        name: 'a word after the marked word reworded, and a word typed right before it',
        words: [MAP],
        marks: [['quietly', 0, 'hid', 'buried']],
        async edit([p]) {
          await caretTo(p, MAP.lastIndexOf('map') + 3, true);
          await press(KEYS.backspace, 3);
          await type('chart');
          await caretBefore(p, MAP.indexOf('hid'));
          await type('quietly ');
          return [MAP.replace('hid the map', 'quietly hid the chart')];
        },
        after: ['She found the map in the attic at first. Later she quietly buried the chart in the attic again.'],
      },
      {
        // The marked words now stand in other letters: it reads words
        // changed, and nothing is left to carry out.
        name: 'Capitals carried out over part of the marked words, then Enter before their sentence',
        words: [VAN],
        marks: [['bbc', 0, 'bbc', '', { kind: 'caps' }], ['van', 0, 'bbc van', 'outside broadcast van']],
        apply: [],
        async edit([p]) {
          await applyFromNote('bbc');
          await waitFor(async () => (await onPage(d, 'return quirel.session.text(arguments[0])', p)) === VAN.replace('bbc', 'BBC'), {
            what: 'the Capitals carried out',
          });
          await caretBefore(p, VAN.indexOf('At dusk'));
          await d.press(KEYS.enter);
          return ['The boats were in by then. ', 'At dusk the BBC van came down the hill.'];
        },
        after: ['The boats were in by then. ', 'At dusk the BBC van came down the hill.'],
      },
      // Both of the joined paragraph's "Nobody" stand with all the
      // surroundings a mark keeps: only the join itself knows which is the
      // lower's, and the mark goes with it.
      {
        name: 'a join with a paragraph that opens alike: a mark on the lower’s words goes with them, never onto the upper’s',
        words: [WIND, RAIN],
        marks: [['nobody', 1, 'Nobody', 'No one']],
        async edit([upper]) {
          await caretTo(upper, 4);
          await d.press(KEYS.end);
          await waitFor(() => onPage(d, 'return quirel.editor.view.state.selection.$head.parentOffset === arguments[0]', WIND.length), {
            what: 'the caret at the end of the upper paragraph',
          });
          await d.press(KEYS.delete);
          await type(' ');
          return [`${WIND} ${RAIN}`];
        },
        after: [`${WIND} ${RAIN.replace('Nobody', 'No one')}`],
      },
    ];

    // Edited between sending the copy and bringing it back: a split before
    // one marked sentence, the sentence before another taken out.
    const SPLIT = 'sent-split';
    const CUT = 'sent-cut';
    const counted = { words: [DUSK, DUSK], marks: [[SPLIT, 0, 'At dusk', 'At nightfall'], [CUT, 1, 'At dusk', 'By evening']] };
    const all = [counted, ...rows];
    let n = 0;
    const scenes = all.map((row, s) => ({ scene: id('b', s + 1), paragraphs: row.words.map((w) => [id('a', ++n), w]) }));
    all.forEach((row, s) => {
      row.ids = scenes[s].paragraphs.map(([pid]) => pid);
    });

    try {
      // The copy was cut from the book as written: its marks were made there.
      const seq = await writeBook(d, path, scenes);
      await writeProofCopy(copy, {
        id: BOOK, title: 'Harbour',
        chapters: [{ id: CHAPTER, title: 'One', dropCap: 0, wordTarget: 0, scenes: scenes.map(({ scene, paragraphs }) => ({
          id: scene, title: '', paragraphs: paragraphs.map(([pid, text]) => ({ id: pid, text, parents: [] })),
        })) }],
      });
      const marks = all.flatMap((row) => row.marks.map(([markId, i, quote, text, more]) => markRow(markId, row.ids[i], row.words[i], quote, { text, atSeq: seq, ...more })));
      await sql(copy, `BEGIN; ${marks.join('\n')} COMMIT;`);
      await d.launch();
      await d.pageReady();
      await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p[data-pid]")'), { what: 'the book on the page' });

      await t.test('the book edited before the copy comes back: the sheet counts no mark on rewritten words, and both apply', async () => {
        const [upper, lower] = counted.ids;
        await caretBefore(upper, DUSK.indexOf('At dusk'));
        await d.press(KEYS.enter);
        await caretBefore(lower, DUSK.indexOf('At dusk'));
        await press(KEYS.backspace, HARBOUR.length);
        await sceneIs(0, [HARBOUR, DUSK.slice(HARBOUR.length), DUSK.slice(HARBOUR.length)], 'the split and the sentence taken out');

        assert.equal(await d.startAgain([copy]), 0);
        await waitFor(() => onPage(d, 'return document.activeElement?.textContent === "Bring in its marks"'), { what: 'the copy choice' });
        await d.x.click(...(await middleOf('#copy-choice button:focus')));
        const bring = `Bring in ${marks.length} marks`;
        await waitFor(() => onPage(d, 'return document.querySelector("#bring-copy .sheet-foot button")?.textContent === arguments[0]', bring), { what: bring });
        const said = await onPage(d, 'return [...document.querySelectorAll("#bring-copy .sheet-list p")].slice(1).map((p) => p.textContent)');
        await d.x.click(...(await middleOf('#bring-copy .sheet-foot button')));
        await waitFor(async () => Number(await sql(path, '-cmd', '.timeout 5000', 'SELECT count(*) FROM reading_marks')) === marks.length, {
          timeout: 60000, what: 'the marks in the book file',
        });
        assert.deepEqual(said, [], 'nothing said of words since rewritten');

        await applyFromNote(SPLIT);
        await applyFromNote(CUT);
        await sceneIs(0, [HARBOUR, 'At nightfall the gulls sat on the roofs of the sheds.', 'By evening the gulls sat on the roofs of the sheds.'], 'both carried out');
      });

      for (const [i, row] of rows.entries()) {
        await t.test(row.name, async () => {
          const s = i + 1;
          const edited = await row.edit(row.ids);
          await sceneIs(s, edited, 'the edit');
          for (const markId of row.apply ?? row.marks.map(([m]) => m)) await applyFromNote(markId);
          await sceneIs(s, row.after, 'the marks carried out');
        });
      }
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
