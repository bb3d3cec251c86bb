// Readers' Replace marks in the writer's book while the writer edits in the
// real window with the real pointer and keys, where like words stand
// everywhere: legal text, refrains, dialogue. A mark whose words stand keeps
// to them through every edit (a word changed beside them, Enter, a join, a
// paste, going back to a draft, an undo that brings them back), and Apply
// changes those words and no others. A mark whose words are gone reads
// "words changed" and is drawn over no words; the Marks panel names the
// chapter its words were last in, also after the book is opened again. One
// book and one program for every row; each row has a scene of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';
import { id, markRow, sql, writeBook, writerHands } from './support/marked-book.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);

const LEGAL = 'You may copy the Work and offer support of the Work. You may charge any fee for support of the Work. You may not charge a fee for the Work itself.';
const REFRAIN = 'It rained all day. The gulls cry over the water. The boats came in late. The gulls cry over the water.';
const LATE = 'The boats came in late. The gulls cry over the water.';
const SAID = 'She looked at the door. "Come in," he said. "Sit down," he said. Nobody answered.';
const SIT = '"Sit down," he said. ';
const MOVED = 'Nobody moved.';
const WIND = 'Knock, knock. Nobody came to the door of the house. The wind rose.';
const RAIN = 'Knock, knock. Nobody came to the door of the house. The rain fell.';
const DUSK = 'She sat on the wall of the harbour. At dusk the gulls sat on the roofs of the sheds.';
const DAY = 'It rained all day. The gulls cry over the water. ';
const CRY = 'The gulls cry over the water. ';
const GULLS = `It rained all day. ${CRY}${CRY}${CRY}${CRY}The wind rose.`;
const THE = 'Open the door and the gate.';

test(
  'marks keep to their words through the writer’s edits where like words stand elsewhere, and say “words changed” once they are gone',
  { timeout: 900000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async (t) => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-following-'));
    const path = join(books, 'Harbour.quirel');
    const d = await startDesktop({ program: programs.quirel, args: [path], launch: false });
    const { caretTo, caretBefore, type, press, sceneIs, applyFromNote } = writerHands(d);
    const ctrl = (key) => d.press(KEYS.control, key);
    // The middle of what `selector` picks (its one holding `text`, when given), pressed once drawn.
    const pressOn = async (selector, text = null) => d.x.click(...(await waitFor(() => onPage(d, `const e = [...document.querySelectorAll(arguments[0])]
      .find((x) => arguments[1] === null || x.textContent.trim() === arguments[1]);
      const box = e && e.getBoundingClientRect();
      return box && box.width ? [box.left + box.width / 2, box.top + box.height / 2] : null;`, selector, text), { what: `${selector} ${text ?? ''}` })));
    // A Marks panel row: where it says the mark is, what it says, and whether it goes there.
    const panelRow = (markId) => onPage(d, `const r = document.querySelector('#marks .marks-row[data-mark="' + arguments[0] + '"]');
      return r && { where: r.querySelector('.marks-where').textContent, what: r.querySelector('.marks-what').textContent,
        words: r.querySelector('.marks-context')?.textContent ?? null, go: !r.querySelector('.marks-go').disabled };`, markId);
    const rowSays = (markId, want) => {
      let seen = null;
      return waitFor(async () => {
        seen = await panelRow(markId);
        return seen && Object.entries(want).every(([k, v]) => (v instanceof RegExp ? v.test(seen[k]) : seen[k] === v));
      }, { what: `the Marks panel row of ${markId}` }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
    };
    // The words in the book, and everything owed with them written, so that
    // the reopening below opens on them.
    const saved = (p, words) => waitFor(() => onPage(d, 'return quirel.session.text(arguments[0]) === arguments[1] && !quirel.session.owes && !quirel.session.saving', p, words), {
      what: 'the words saved',
    });
    // A mark whose words are gone: drawn over no words, its row "words
    // changed" once the writer looks at the panel (the tab pressed: a shown
    // panel is drawn again as paragraphs divide and join, not at each key).
    async function changed(markId, quote) {
      await pressOn('[role="tab"][aria-controls="marks"]');
      let seen = null;
      await waitFor(async () => {
        seen = await onPage(d, 'return [...document.querySelectorAll(\'#page .proof-mark[data-mark="\' + arguments[0] + \'"]\')].map((e) => e.textContent).join("")', markId);
        return seen === '';
      }, { what: `the mark ${markId} drawn over no words` }).catch((e) => assert.fail(`${e.message}: drawn over ${JSON.stringify(seen)}`));
      await rowSays(markId, { where: 'Ann · One', what: `Replace: “${quote}” — words changed` });
    }

    // Each row: its scene's paragraphs (words, or [words now, words at the
    // draft D1]), its marks [id, paragraph, quote, words, nth], the writer's
    // edit (answering the scene's words it leaves), then the scene's words
    // after Apply on the marks still standing, or the marks whose words
    // are gone.
    const rows = [
      {
        // First: going back to D1 takes the whole chapter back.
        name: 'going back to a draft that held a like refrain before the marked one',
        words: [[LATE, REFRAIN]],
        marks: [['back', 0, 'The gulls cry', 'The birds cry', 0]],
        async edit() {
          await pressOn('.tb-menu[data-menu="drafts"]');
          await pressOn('.tb-dropdown .menu-row', 'Go back to a draft…');
          await pressOn('#rollback .roll-pick .roll-name', 'D1');
          await pressOn('#rollback .roll-scope-choice[data-scope="chapter"]');
          await waitFor(() => onPage(d, 'return !!document.querySelector("#rollback .roll-list li")'), { what: 'the plan' });
          await pressOn('#rollback .roll-go');
          await waitFor(() => onPage(d, 'return document.querySelector("#rollback .roll-go")?.textContent.startsWith("Yes")'), { what: 'the button asking' });
          await pressOn('#rollback .roll-go');
          await waitFor(() => onPage(d, 'return !document.getElementById("rollback")'), { what: 'the sheet closed', timeout: 60000 });
          return [REFRAIN];
        },
        after: ['It rained all day. The gulls cry over the water. The boats came in late. The birds cry over the water.'],
      },
      {
        name: 'legal text: the “may” right before the marked “charge” changed to “can”',
        words: [LEGAL],
        marks: [['can', 0, 'charge', 'ask', 0]],
        async edit([p]) {
          await caretTo(p, LEGAL.indexOf('may charge') + 3, true);
          await press(KEYS.backspace, 3);
          await type('can');
          return [LEGAL.replace('may charge', 'can charge')];
        },
        after: ['You may copy the Work and offer support of the Work. You can ask any fee for support of the Work. You may not charge a fee for the Work itself.'],
      },
      {
        name: 'legal text: the “any” right after the marked “charge” changed to “a”',
        words: [LEGAL],
        marks: [['any', 0, 'charge', 'ask', 0]],
        async edit([p]) {
          await caretTo(p, LEGAL.indexOf('any fee') + 3, true);
          await press(KEYS.backspace, 3);
          await type('a');
          return [LEGAL.replace('any fee', 'a fee')];
        },
        after: ['You may copy the Work and offer support of the Work. You may ask a fee for support of the Work. You may not charge a fee for the Work itself.'],
      },
      {
        name: 'refrains: “late” changed to “early”, then Enter before the first refrain',
        words: [REFRAIN],
        marks: [['early', 0, 'The gulls cry', 'The birds cry', 1]],
        async edit([p]) {
          await caretTo(p, REFRAIN.indexOf('late') + 4, true);
          await press(KEYS.backspace, 4);
          await type('early');
          await caretBefore(p, REFRAIN.indexOf('The gulls'));
          await d.press(KEYS.enter);
          return ['It rained all day. ', 'The gulls cry over the water. The boats came in early. The gulls cry over the water.'];
        },
        after: ['It rained all day. ', 'The gulls cry over the water. The boats came in early. The birds cry over the water.'],
      },
      {
        name: 'refrains: Enter alone before the first refrain',
        words: [REFRAIN],
        marks: [['enter', 0, 'The gulls cry', 'The birds cry', 1]],
        async edit([p]) {
          await caretBefore(p, REFRAIN.indexOf('The gulls'));
          await d.press(KEYS.enter);
          return ['It rained all day. ', REFRAIN.slice(19)];
        },
        after: ['It rained all day. ', 'The gulls cry over the water. The boats came in late. The birds cry over the water.'],
      },
      {
        name: 'refrains: Enter between the two refrains',
        words: [REFRAIN],
        marks: [['split', 0, 'The gulls cry', 'The birds cry', 1]],
        async edit([p]) {
          await caretBefore(p, REFRAIN.indexOf('The boats'));
          await d.press(KEYS.enter);
          return [DAY, LATE];
        },
        after: [DAY, 'The boats came in late. The birds cry over the water.'],
      },
      {
        name: 'refrains: the opening two sentences copied and pasted at the paragraph’s start',
        words: [REFRAIN],
        marks: [['paste', 0, 'The gulls cry', 'The birds cry', 0]],
        async edit([p]) {
          await caretTo(p, 0);
          for (let i = 0; i < DAY.length; i++) await d.press(KEYS.shift, KEYS.right);
          await waitFor(() => onPage(d, 'const s = quirel.editor.view.state.selection; return s.to - s.from === arguments[0]', DAY.length), { what: 'the two sentences selected' });
          await ctrl('c');
          await caretTo(p, 0);
          await ctrl('v');
          return [DAY + REFRAIN];
        },
        after: [`${DAY}It rained all day. The birds cry over the water. The boats came in late. The gulls cry over the water.`],
      },
      {
        name: 'dialogue: the marked sentence deleted with Backspace',
        words: [SAID],
        marks: [['gone', 0, 'he said', 'he whispered', 1]],
        async edit([p]) {
          await caretBefore(p, SAID.indexOf('Nobody'));
          await press(KEYS.backspace, SIT.length);
          return [SAID.replace(SIT, '')];
        },
        gone: [['gone', 'he said']],
      },
      {
        name: 'dialogue: the marked sentence cut and pasted into the next paragraph',
        words: [SAID, MOVED],
        marks: [['moved', 0, 'he said', 'he whispered', 1]],
        async edit([p, next]) {
          await caretBefore(p, SAID.indexOf(SIT));
          for (let i = 0; i < SIT.length; i++) await d.press(KEYS.shift, KEYS.right);
          await waitFor(() => onPage(d, 'const s = quirel.editor.view.state.selection; return s.to - s.from === arguments[0]', SIT.length), { what: 'the sentence selected' });
          await ctrl('x');
          await caretTo(next, MOVED.length, true);
          await type(' ');
          await ctrl('v');
          return [SAID.replace(SIT, ''), `${MOVED} ${SIT}`];
        },
        gone: [['moved', 'he said']],
      },
      {
        name: 'the marked words deleted, then brought back by undo',
        words: [DUSK],
        marks: [['undo', 0, 'At dusk', 'At nightfall', 0]],
        async edit([p]) {
          await caretTo(p, DUSK.indexOf('At dusk') + 7, true);
          await press(KEYS.backspace, 7);
          await waitFor(async () => (await onPage(d, 'return quirel.session.text(arguments[0])', p)) === DUSK.replace('At dusk', ''), { what: 'the words deleted' });
          await changed('undo', 'At dusk');
          // Back in the words, where the panel took the keys.
          await caretTo(p, 5);
          // Undone a key or a run of keys at a time, until the words are back.
          const words = () => onPage(d, 'return quirel.session.text(arguments[0])', p);
          for (let i = 0; i < 8; i++) {
            const was = await words();
            if (was === DUSK) break;
            await ctrl('z');
            await waitFor(async () => (await words()) !== was, { what: 'the undo' });
          }
          return [DUSK];
        },
        after: ['She sat on the wall of the harbour. At nightfall the gulls sat on the roofs of the sheds.'],
      },
      {
        name: 'a join by Backspace at the start of a paragraph that opens alike: the upper’s mark',
        words: [WIND, RAIN],
        marks: [['upper', 0, 'Nobody', 'No one', 0]],
        async edit([, lower]) {
          await caretTo(lower, 0);
          await d.press(KEYS.backspace);
          return [WIND + RAIN];
        },
        after: [`${WIND.replace('Nobody', 'No one')}${RAIN}`],
      },
      {
        // The Marks panel, before Apply, says where the joined words are.
        name: 'a join by Delete at the end of a paragraph with one that opens alike: the lower’s mark',
        words: [WIND, RAIN],
        marks: [['lower', 1, 'Nobody', 'No one', 0]],
        async edit([upper]) {
          await caretTo(upper, WIND.length, true);
          await d.press(KEYS.delete);
          await type(' ');
          await rowSays('lower', { where: 'Ann · One', go: true });
          return [`${WIND} ${RAIN}`];
        },
        after: [`${WIND} ${RAIN.replace('Nobody', 'No one')}`],
      },
      {
        name: 'the marked word reworded, then its paragraph joined to the one above',
        words: [WIND, RAIN],
        marks: [['hail', 1, 'rain', 'snow', 0]],
        async edit([upper, lower]) {
          await caretTo(lower, RAIN.indexOf('rain') + 4, true);
          await press(KEYS.backspace, 4);
          await type('hail');
          await caretTo(upper, WIND.length, true);
          await d.press(KEYS.delete);
          return [WIND + RAIN.replace('rain', 'hail')];
        },
        gone: [['hail', 'rain']],
      },
      {
        name: 'refrains: the marked refrain deleted with Backspace, like refrains either side',
        words: [GULLS],
        marks: [['refrain', 0, 'gulls cry', 'terns cry', 1]],
        async edit([p]) {
          await caretBefore(p, GULLS.indexOf(CRY) + 2 * CRY.length);
          await press(KEYS.backspace, CRY.length);
          await saved(p, GULLS.replace(CRY, ''));
          return [GULLS.replace(CRY, '')];
        },
        gone: [['refrain', 'gulls cry']],
      },
      {
        name: 'a letter typed on at the end of the marked word: “the” made “then”',
        words: [THE],
        marks: [['then', 0, 'the', 'her', 0]],
        async edit([p]) {
          await caretTo(p, THE.indexOf('the') + 3, true);
          await type('n');
          await saved(p, THE.replace('the door', 'then door'));
          return [THE.replace('the door', 'then door')];
        },
        gone: [['then', 'the']],
      },
    ];

    let n = 0;
    const scenes = rows.map((row, s) => ({
      scene: id('b', s + 1),
      paragraphs: row.words.map((w) => (Array.isArray(w) ? [id('a', ++n), w[0], w[1]] : [id('a', ++n), w])),
    }));
    rows.forEach((row, s) => {
      row.ids = scenes[s].paragraphs.map(([pid]) => pid);
    });

    try {
      const seq = await writeBook(d, path, scenes);
      const marks = rows.flatMap((row, s) => row.marks.map(([markId, i, quote, text, nth]) =>
        markRow(markId, row.ids[i], scenes[s].paragraphs[i][1], quote, { text, nth, atSeq: seq })));
      await sql(path, `BEGIN; ${marks.join('\n')} COMMIT;`);
      await d.launch();
      await d.pageReady();
      await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p[data-pid]")'), { what: 'the book on the page' });
      await pressOn('[role="tab"][aria-controls="marks"]');
      await waitFor(() => onPage(d, 'return document.querySelector("#marks .marks-head")?.textContent === arguments[0]', `${marks.length} marks`), {
        what: 'the Marks panel',
      });

      for (const [s, row] of rows.entries()) {
        await t.test(row.name, async () => {
          const edited = await row.edit(row.ids);
          await sceneIs(s, edited, 'the edit');
          for (const [markId, quote] of row.gone ?? []) await changed(markId, quote);
          if (!row.after) return;
          for (const [markId] of row.marks) await applyFromNote(markId);
          await sceneIs(s, row.after, 'the marks carried out');
        });
      }

      await t.test('opened again: the marks whose words are gone still say so, named by their chapter', async () => {
        await d.restart();
        await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p[data-pid]")'), { what: 'the book on the page' });
        for (const row of rows) for (const [markId, quote] of row.gone ?? []) await changed(markId, quote);
        await rowSays('hail', { words: /The rain fell\.$/, go: true });
        await d.shotOnceDrawn('mark-following-panel');
      });
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
