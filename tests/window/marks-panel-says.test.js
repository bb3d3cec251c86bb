// The Marks panel, on screen while the writer edits in the real window with
// the real pointer and keys, says of each mark what the page says: a mark
// whose words were typed over reads "words changed" as soon as the caret
// leaves its paragraph, and a marked paragraph cut and pasted into another
// chapter is named by the chapter it stands in now. Read again after a clean
// close and after a kill. Marked words cut while the caret stays in their
// paragraph read "words changed" too, with the caret still there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';
// The words selected in the editor: the words a mark adds are drawn among
// them on the page, and are not the paragraph's.
const SELECTED = `const s = quirel.editor.view.state.selection;
  return quirel.editor.view.state.doc.textBetween(s.from, s.to, '|');`;
import { id, markRow, sql, writeBook, writerHands } from './support/marked-book.js';
import { sqlText as q } from '../core/sql-text.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);
const run = promisify(execFile);

const GULLS = 'The gulls cry over the water. The boats came in late.';
const STILL = 'Nobody moved.';
const DOOR = 'She looked at the door. Nobody answered.';
const RAIN = 'The rain fell on the roofs of the sheds.';
const TWO = id('c', 2);

// A second chapter, Two, of one paragraph, in the book and its history.
async function chapterTwo(path, seq, pid, words) {
  const at = '2026-01-01T00:00:00.000Z';
  const scene = id('b', 2);
  const rows = [
    `INSERT INTO chapters (id, title, position) VALUES (${q(TWO)}, 'Two', 1);`,
    `INSERT INTO scenes (id, chapter_id, position) VALUES (${q(scene)}, ${q(TWO)}, 0);`,
    `INSERT INTO paragraphs (id, scene_id, position, text) VALUES (${q(pid)}, ${q(scene)}, 0, ${q(words)});`,
  ];
  const entries = [
    ['chapter.created', { id: TWO, title: 'Two', index: 1 }, null],
    ['scene.created', { id: scene, chapterId: TWO, index: 0 }, null],
    ['paragraph.created', { id: pid, sceneId: scene, index: 0, after: null, text: words, parents: [] }, pid],
    ['paragraph.version', { id: pid, text: words }, pid],
  ];
  for (const [kind, entry, p] of entries) {
    seq += 1;
    rows.push(`INSERT INTO log VALUES (${seq}, ${q(at)}, ${q(kind)}, ${p ? q(p) : 'NULL'}, ${q(JSON.stringify({ seq, at, kind, ...entry }))});`);
  }
  await sql(path, `BEGIN; ${rows.join('\n')} COMMIT;`);
  return seq;
}

test(
  'the Marks panel says what the page says of a mark whose words were typed over and of one moved to another chapter',
  { timeout: 600000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async (t) => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-marks-said-'));
    const path = join(books, 'Harbour.quirel');
    const d = await startDesktop({ program: programs.quirel, args: [path], launch: false });
    const { spot, caretTo, type, press, middleOf } = writerHands(d);
    const [gulls, still, door, rain] = [1, 2, 3, 4].map((n) => id('a', n));
    const pressOn = async (selector) => d.x.click(...(await middleOf(selector)));
    const panelRow = (markId) => onPage(d, `const r = document.querySelector('#marks .marks-row[data-mark="' + arguments[0] + '"]');
      return r && { where: r.querySelector('.marks-where').textContent, what: r.querySelector('.marks-what').textContent,
        go: !r.querySelector('.marks-go').disabled };`, markId);
    // The row as it stands once the page has had time to say it, without
    // the panel's tab pressed again.
    const rowSays = async (markId, want) => {
      let seen = null;
      await waitFor(async () => {
        seen = await panelRow(markId);
        return JSON.stringify(seen) === JSON.stringify(want);
      }, { what: `the Marks panel row of ${markId}` }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
    };
    // What the note opened from the mark's paragraph sign says of it.
    const noteSays = async (markId) => {
      const pid = await waitFor(() => onPage(d, `const m = quirel.session.placedMarks().find((x) => x.id === arguments[0]);
        return m && document.querySelector('#page .mark-dot[data-pid="' + m.paragraphId + '"]') ? m.paragraphId : null;`, markId), { what: `the sign of ${markId}` });
      await pressOn(`#page .mark-dot[data-pid="${pid}"]`);
      const row = `.mark-note-row[data-mark="${markId}"]`;
      const said = await waitFor(() => onPage(d, `const r = document.querySelector(arguments[0]);
        return r && { what: r.querySelector('.mark-note-what').textContent, apply: !!r.querySelector('.mark-note-apply') };`, row), { what: `the note of ${markId}` });
      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !document.querySelector(".mark-note")'), { what: 'the note closed' });
      return said;
    };
    const bookOpened = async () => {
      await d.pageReady();
      await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p[data-pid]")'), { what: 'the book on the page' });
      await pressOn('[role="tab"][aria-controls="marks"]');
      await waitFor(() => onPage(d, 'return document.querySelector("#marks .marks-head")?.textContent === "3 marks"'), { what: 'the Marks panel' });
    };
    const saved = () => waitFor(() => onPage(d, 'return !quirel.session.owes && !quirel.session.saving'), { what: 'everything saved' });

    const TYPED = { where: 'Ann · One', what: 'Replace: “gulls” — words changed', go: true };
    const MOVED = { where: 'Ann · Two', what: '“door” → “gate”', go: true };
    const KEYED = { where: 'Ann · One', what: 'Replace: “moved” — words changed', go: true };
    try {
      let seq = await writeBook(d, path, [{ scene: id('b', 1), paragraphs: [[gulls, GULLS], [still, STILL], [door, DOOR]] }]);
      seq = await chapterTwo(path, seq, rain, RAIN);
      await sql(path, `BEGIN; ${markRow('typed', gulls, GULLS, 'gulls', { text: 'terns', atSeq: seq })}
        ${markRow('keyed', still, STILL, 'moved', { text: 'stirred', atSeq: seq })}
        ${markRow('moved', door, DOOR, 'door', { text: 'gate', atSeq: seq })} COMMIT;`);
      await d.launch();
      await bookOpened();
      await rowSays('typed', { where: 'Ann · One', what: '“gulls” → “terns”', go: true });

      await t.test('marked words typed over: “words changed” once the caret leaves by the pointer or by keys, as the note says', async () => {
        await caretTo(gulls, GULLS.indexOf('gulls') + 5, true);
        await press(KEYS.backspace, 5);
        await type('birds');
        await waitFor(async () => (await onPage(d, 'return quirel.session.text(arguments[0])', gulls)) === GULLS.replace('gulls', 'birds'), { what: 'the word typed over' });
        await caretTo(still, 3);
        await rowSays('typed', TYPED);
        assert.deepEqual(await noteSays('typed'), { what: 'Replace: “gulls” — words changed', apply: false });
        // By keys alone, from where the caret stands: the end of the line,
        // the marked word and its stop taken out and others typed, and Down
        // to the next paragraph.
        await d.press(KEYS.end);
        await press(KEYS.backspace, 'moved.'.length);
        await type('waited.');
        await waitFor(async () => (await onPage(d, 'return quirel.session.text(arguments[0])', still)) === 'Nobody waited.', { what: 'the word typed over' });
        await d.press(KEYS.down);
        await waitFor(() => onPage(d, 'return quirel.editor.caret() === arguments[0]', door), { what: 'the caret in the next paragraph' });
        await rowSays('keyed', KEYED);
      });

      await t.test('the marked paragraph cut and pasted onto a blank line of another chapter: named by that chapter', async () => {
        await d.x.click(...(await spot(door, 5)), { count: 3 });
        await waitFor(async () => (await onPage(d, SELECTED)) === DOOR, { what: 'the paragraph selected whole' });
        await d.press(KEYS.control, 'x');
        await waitFor(async () => !(await onPage(d, 'return quirel.session.isLive(arguments[0])', door)), { what: 'the paragraph cut' });
        await rowSays('moved', { where: 'Ann · Paragraph cut', what: 'Replace', go: false });
        await pressOn(`.spine-chapter[data-id="${TWO}"]`);
        await caretTo(rain, RAIN.length, true);
        await d.press(KEYS.enter);
        await d.press(KEYS.control, 'v');
        await waitFor(() => onPage(d, `const c = quirel.session.book.chapters.find((x) => x.id === arguments[1]);
          return c.scenes.some((s) => s.paragraphs.some((p) => p.id === arguments[0] && p.text === arguments[2]));`, door, TWO, DOOR), { what: 'the paragraph pasted into Two' });
        await rowSays('moved', MOVED);
        assert.deepEqual(await noteSays('moved'), { what: '“door” → “gate”', apply: true });
      });

      await t.test('closed and opened again, the rows say the same', async () => {
        await saved();
        await d.restart();
        await bookOpened();
        await rowSays('typed', TYPED);
        await rowSays('keyed', KEYED);
        await rowSays('moved', MOVED);
      });

      await t.test('killed and opened again, the rows say the same', async () => {
        await saved();
        await d.killOutright();
        await d.launch();
        await bookOpened();
        await rowSays('typed', TYPED);
        await rowSays('keyed', KEYED);
        await rowSays('moved', MOVED);
        await d.shotOnceDrawn('marks-panel-says');
      });
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);

test(
  'the Marks panel says “words changed” of marked words cut with the keys while the caret stays in their paragraph',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-marks-cut-'));
    const path = join(books, 'Harbour.quirel');
    const d = await startDesktop({ program: programs.quirel, args: [path], launch: false });
    const { caretBefore } = writerHands(d);
    const LIGHT = 'The light is low, the light is low.';
    const WORDS = `Nobody came. ${LIGHT} Nobody spoke.`;
    const pid = id('a', 1);
    // A reader's Take out on each word of the middle sentence.
    const marked = ['The', 'light', 'is', 'low', 'the', 'light', 'is', 'low'].map((word, i, all) => ({
      id: `out${i}`,
      word,
      nth: all.slice(0, i).filter((w) => w === word).length,
    }));
    const rows = () => onPage(d, `return [...document.querySelectorAll('#marks .marks-row')]
      .map((r) => [r.dataset.mark, r.querySelector('.marks-what').textContent]).sort()`);
    const xdo = (...words) => run('xdotool', words.map(String), { env: d.env });
    try {
      const seq = await writeBook(d, path, [{ scene: id('b', 1), paragraphs: [[pid, WORDS]] }]);
      await sql(path, `BEGIN; ${marked.map((m) => markRow(m.id, pid, WORDS, m.word, { nth: m.nth, kind: 'strike', atSeq: seq })).join('\n')} COMMIT;`);
      await d.launch();
      await d.pageReady();
      await d.startWindowManager();
      await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p[data-pid]")'), { what: 'the book on the page' });
      await d.x.click(...(await waitFor(() => onPage(d, `const b = document.querySelector('[role="tab"][aria-controls="marks"]').getBoundingClientRect();
        return [b.left + b.width / 2, b.top + b.height / 2];`), { what: 'the Marks tab' })));
      const rowsSay = (want, what) => waitFor(async () => JSON.stringify(await rows()) === JSON.stringify(want), { what })
        .catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(await rows())}`));
      const standing = marked.map((m) => [m.id, `Take out “${m.word}”`]).sort();
      await rowsSay(standing, 'the Marks panel listing the marks');

      // The sentence selected letter by letter with the keys, and cut.
      await caretBefore(pid, WORDS.indexOf(LIGHT));
      for (let i = 0; i < LIGHT.length; i += 1) await xdo('key', 'shift+Right');
      await waitFor(async () => (await onPage(d, SELECTED)) === LIGHT, { what: 'the sentence selected' });
      await xdo('key', 'ctrl+x');
      await waitFor(async () => (await onPage(d, 'return quirel.session.text(arguments[0])', pid)) === WORDS.replace(LIGHT, ''), {
        what: 'the sentence cut',
      });
      assert.equal(await onPage(d, 'return quirel.editor.caret()'), pid, 'the caret stays in the paragraph');
      const changed = marked.map((m) => [m.id, `Take out: “${m.word}” — words changed`]).sort();
      await rowsSay(changed, 'every row saying its words changed');
      assert.equal(await onPage(d, 'return document.querySelectorAll("#page .proof-mark").length'), 0, 'the page draws none of them');
      // Undone, the words and their marks are back, in the panel as on the page.
      await xdo('key', 'ctrl+z');
      await waitFor(async () => (await onPage(d, 'return quirel.session.text(arguments[0])', pid)) === WORDS, { what: 'the cut undone' });
      await rowsSay(standing, 'every row saying its words are marked again');
      assert.equal(await onPage(d, 'return document.querySelectorAll("#page .proof-mark").length'), marked.length, 'the page draws them all');
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
