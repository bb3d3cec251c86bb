// Where a reader's mark is kept, read again in the real window after the
// program is closed and after it is killed: a mark carried into the lower
// half of a refrain by Enter is reopened there; going back to a draft that
// takes out a line of dialogue like the others leaves its mark "words
// changed", never on another line; a going back the file refuses (the disk
// fills at its write) leaves every mark where it stood, on the page and in
// the file; going back over a refrain taken out since beside a like one,
// with a word changed after them, leaves its mark "words changed" too; Enter
// inside the marked words, undone or joined back, leaves the mark on them.
// The writer uses the real pointer and keys throughout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';
import { id, markRow, sql, writeBook, writerHands } from './support/marked-book.js';
import { sqlText as q } from '../core/sql-text.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);

const QUAY = 'Nobody waited on the quay. ';
const REFRAIN = `${QUAY}${QUAY.trim()}`;
const COME = '"Come in," he said. ';
const SIT = 'Sit down, he said. ';
const THEN = `${COME}"Tea?" he said.`;
const NOW = `${COME}${SIT}"Tea?" he said.`;
const ROW = 'Row on, the old man said. ';
const ROW_THEN = `${ROW}${ROW}The sea was calm.`;
const ROW_NOW = `${ROW}The sea was grey.`;
const WALK = 'Martha walked down to the station every morning.';
const TRAIN = 'The train left the station at seven.';

test(
  'a mark is kept with the paragraph its place was measured on, never put on like words by going back, and left where it stood by a refused going back, after a close and after a kill',
  { timeout: 900000, skip: !existsSync(programs.withTestCommands) && 'the program is not built' },
  async (t) => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-mark-places-'));
    const path = join(books, 'Harbour.quirel');
    const program = programs.withTestCommands;
    const d = await startDesktop({ program, args: [path], launch: false });
    const { caretTo, caretBefore, press, applyFromNote, sceneIs } = writerHands(d);
    // Scene 1: the refrain; scene 2: the dialogue, which said THEN at D1;
    // scene 3: the rowing refrain, twice at D1; scene 4: the station.
    const [quay, talk, rowing, walk, train] = [1, 2, 3, 4, 5].map((n) => id('a', n));
    const scenes = [
      { scene: id('b', 1), paragraphs: [[quay, REFRAIN]] },
      { scene: id('b', 2), paragraphs: [[talk, NOW, THEN]] },
      { scene: id('b', 3), paragraphs: [[rowing, ROW_NOW, ROW_THEN]] },
      { scene: id('b', 4), paragraphs: [[walk, WALK], [train, TRAIN]] },
    ];
    const pressOn = async (selector, text = null) => d.x.click(...(await waitFor(() => onPage(d, `const e = [...document.querySelectorAll(arguments[0])]
      .find((x) => arguments[1] === null || x.textContent.trim() === arguments[1]);
      const box = e && e.getBoundingClientRect();
      return box && box.width ? [box.left + box.width / 2, box.top + box.height / 2] : null;`, selector, text), { what: `${selector} ${text ?? ''}` })));
    const bookOnPage = () => waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p[data-pid]")'), { what: 'the book on the page' });
    const everythingSaved = () => waitFor(() => onPage(d, 'return !!quirel.session && !quirel.session.owes && !quirel.session.saving'), { what: 'everything saved', timeout: 60000 });
    // The disk fills at the write that would put `words` into the book;
    // empty, it has room again.
    const fillAt = async (words) => {
      const answer = await d.request('/ipc/test_disk_full_at', { body: { words } });
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
    };
    // Drafts › Go back to a draft… › D1 › This chapter › Go back › Yes, with
    // the pointer; `refused`, the disk fills at the going back's own write,
    // once the draft of the present is written.
    async function goBackToD1(refused = false) {
      await pressOn('.tb-menu[data-menu="drafts"]');
      await pressOn('.tb-dropdown .menu-row', 'Go back to a draft…');
      await pressOn('#rollback .roll-pick .roll-name', 'D1');
      await pressOn('#rollback .roll-scope-choice[data-scope="chapter"]');
      await waitFor(() => onPage(d, 'return !!document.querySelector("#rollback .roll-list li")'), { what: 'the plan' });
      if (refused) await fillAt(THEN);
      await pressOn('#rollback .roll-go');
      await waitFor(() => onPage(d, 'return document.querySelector("#rollback .roll-go")?.textContent.startsWith("Yes")'), { what: 'the button asking' });
      await pressOn('#rollback .roll-go');
    }

    // Each mark as the writer finds it: the words drawn over, what its
    // Marks panel row says, the paragraph the session places it in, and the
    // paragraph its row in the file names.
    async function found(markId) {
      await pressOn('[role="tab"][aria-controls="marks"]');
      const seen = await waitFor(() => onPage(d, `const id = arguments[0];
        const row = document.querySelector('#marks .marks-row[data-mark="' + id + '"] .marks-what');
        const m = quirel.session.placedMarks().find((x) => String(x.id) === id);
        if (!row || !m) return null;
        const drawn = [...document.querySelectorAll('#page .proof-mark[data-mark="' + id + '"]')].map((e) => e.textContent).join('');
        return { drawn, says: row.textContent, in: m.paragraphId, changed: !!m.changed };`, markId), { what: `the mark ${markId}` });
      seen.row = (await sql(path, `SELECT paragraph_id FROM reading_marks WHERE id = ${q(markId)}`)).trim();
      return seen;
    }
    const sees = async (markId, want, what) => {
      let seen = null;
      await waitFor(async () => {
        seen = await found(markId);
        return Object.entries(want).every(([k, v]) => seen[k] === v);
      }, { what: `${what}: ${JSON.stringify(want)}` }).catch((e) => assert.fail(`${e.message}; found ${JSON.stringify(seen)}`));
    };
    // A mark's note, opened by pressing its paragraph's sign, offers no Apply.
    async function noApply(markId, pid) {
      await d.x.click(...(await waitFor(() => onPage(d, `const e = document.querySelector('#page .mark-dot[data-pid="' + arguments[0] + '"]');
        const box = e && e.getClientRects()[0];
        return box && box.width ? [box.left + box.width / 2, box.top + box.height / 2] : null;`, pid), { what: 'the paragraph’s sign' })));
      const row = `.mark-note-row[data-mark="${markId}"]`;
      await waitFor(() => onPage(d, 'return !!document.querySelector(arguments[0])', row), { what: `the note of ${markId}` });
      const offered = await onPage(d, 'return !!document.querySelector(arguments[0] + " .mark-note-apply")', row);
      await d.press(KEYS.escape);
      assert.equal(offered, false, `the note of ${markId} offers Apply`);
    }
    // The program killed outright, as a power cut ends it, and started again.
    async function killAndReopen() {
      await d.killOutright();
      await d.launch();
      await d.pageReady();
      await bookOnPage();
    }
    async function closeAndReopen() {
      await d.restart();
      await bookOnPage();
    }
    // What the writer finds, read after a kill and then after a close.
    async function readAgain(check) {
      await everythingSaved();
      await killAndReopen();
      await check('after a kill');
      await closeAndReopen();
      await check('after a close');
    }

    try {
      const seq = await writeBook(d, path, scenes);
      await sql(path, `BEGIN; ${[
        markRow('quay', quay, REFRAIN, 'Nobody', { nth: 1, text: 'No one', atSeq: seq }),
        markRow('sit', talk, NOW, 'he said', { nth: 1, text: 'she said', atSeq: seq }),
        markRow('tea', talk, NOW, 'Tea?', { text: 'Coffee?', atSeq: seq }),
        markRow('row', rowing, ROW_NOW, 'old man', { text: 'boy', atSeq: seq }),
        markRow('walk', walk, WALK, 'station', { text: 'stop', atSeq: seq }),
        markRow('train', train, TRAIN, 'station', { text: 'stop', atSeq: seq }),
      ].join('\n')} COMMIT;`);
      await d.launch();
      await d.pageReady();
      await bookOnPage();

      let lower = null;
      await t.test('Enter right before the marked refrain: the mark goes with its words, and is reopened on them', async () => {
        await caretBefore(quay, QUAY.length);
        await d.press(KEYS.enter);
        await sceneIs(0, [QUAY, QUAY.trim()], 'the refrain divided');
        lower = await onPage(d, 'return quirel.session.book.chapters[0].scenes[0].paragraphs[1].id');
        const there = { drawn: 'Nobody', in: lower, changed: false };
        await sees('quay', there, 'divided');
        await readAgain(async (when) => {
          await sees('quay', { ...there, row: lower }, when);
        });
      });

      const standing = {
        sit: { drawn: 'he said', in: talk, changed: false, says: '“he said” → “she said”', row: talk },
        tea: { drawn: 'Tea?', in: talk, changed: false, says: '“Tea?” → “Coffee?”', row: talk },
        row: { drawn: 'old man', in: rowing, changed: false, says: '“old man” → “boy”', row: rowing },
      };
      await t.test('going back refused by the file, its draft of the present written, leaves every mark where it stood', async () => {
        await goBackToD1(true);
        await waitFor(() => onPage(d, 'return (document.querySelector("#rollback .roll-status")?.textContent ?? "").startsWith("Couldn’t go back: database or disk is full")'), {
          timeout: 60000, what: 'the refusal',
        });
        await fillAt('');
        await d.press(KEYS.escape);
        await waitFor(() => onPage(d, 'return !document.getElementById("rollback")'), { what: 'the sheet closed' });
        assert.equal(await onPage(d, 'return quirel.session.drafts().length'), 2, 'the draft of the present is written');
        await sceneIs(1, [NOW], 'the words as they were');
        for (const [markId, want] of Object.entries(standing)) await sees(markId, want, `${markId}, refused`);
        await sees('quay', { drawn: 'Nobody', in: lower, row: lower }, 'quay, refused');
        await readAgain(async (when) => {
          for (const [markId, want] of Object.entries(standing)) await sees(markId, want, `${markId}, ${when}`);
          await sees('quay', { drawn: 'Nobody', in: lower, row: lower }, `quay, ${when}`);
        });
      });

      await t.test('Apply on the refrain’s mark changes the lower half’s words', async () => {
        await applyFromNote('quay');
        await sceneIs(0, [QUAY, 'No one waited on the quay.'], 'the mark carried out');
      });

      await t.test('going back to the draft without the marked line: its mark says its words changed, the other stays on its own words', async () => {
        await goBackToD1();
        await waitFor(() => onPage(d, 'return !document.getElementById("rollback")'), { what: 'the sheet closed', timeout: 60000 });
        await sceneIs(1, [THEN], 'gone back');
        const gone = { drawn: '', in: talk, changed: true, says: 'Replace: “he said” — words changed' };
        // Two changes since D1: one "Row on" refrain taken out beside a like
        // one, and "calm" made "grey". Which refrain was marked, nobody says.
        await sceneIs(2, [ROW_THEN], 'the refrain gone back');
        const unsure = { drawn: '', in: rowing, changed: true, says: 'Replace: “old man” — words changed' };
        await sees('sit', gone, 'gone back');
        await sees('tea', standing.tea, 'tea, gone back');
        await sees('row', unsure, 'the refrain, gone back');
        await noApply('row', rowing);
        await readAgain(async (when) => {
          await sees('sit', gone, `sit, ${when}`);
          await sees('tea', standing.tea, `tea, ${when}`);
          await sees('row', unsure, `the refrain, ${when}`);
          await noApply('row', rowing);
        });
        await applyFromNote('tea');
        await sceneIs(1, [THEN.replace('Tea?', 'Coffee?')], 'the other mark carried out');
        await d.shotOnceDrawn('mark-places');
      });

      await t.test('Enter inside the marked word, then Ctrl+Z, or Backspace joining the halves: the mark stands on its words again', async () => {
        // From the paragraph's end by the arrow keys: a press on the marked
        // words would open their note.
        const caretInside = async (pid, words, at) => {
          await caretTo(pid, words.length, true);
          await press(KEYS.left, words.length - at);
          await waitFor(() => onPage(d, `const $h = quirel.editor.view.state.selection.$head;
            return $h.parent.attrs.pid === arguments[0] && $h.parentOffset === arguments[1];`, pid, at), { what: `the caret at ${at}` });
        };
        const inside = WALK.indexOf('station') + 3;
        await caretInside(walk, WALK, inside);
        await d.press(KEYS.enter);
        await sceneIs(3, [WALK.slice(0, inside), WALK.slice(inside), TRAIN], 'the word divided');
        // Read from the session: the Marks tab would take the keys.
        await waitFor(() => onPage(d, 'return !!quirel.session.placedMarks().find((m) => m.id === "walk")?.changed'), { what: 'the divided word changed' });
        await d.press(KEYS.control, 'z');
        await sceneIs(3, [WALK, TRAIN], 'the division undone');
        const at = TRAIN.indexOf('station') + 3;
        await caretInside(train, TRAIN, at);
        await d.press(KEYS.enter);
        await sceneIs(3, [WALK, TRAIN.slice(0, at), TRAIN.slice(at)], 'the other word divided');
        await d.press(KEYS.backspace);
        await sceneIs(3, [WALK, TRAIN], 'the halves joined');
        const whole = (pid) => ({ drawn: 'station', in: pid, changed: false, says: '“station” → “stop”', row: pid });
        await sees('walk', whole(walk), 'undone');
        await sees('train', whole(train), 'joined');
        await readAgain(async (when) => {
          await sees('walk', whole(walk), `undone, ${when}`);
          await sees('train', whole(train), `joined, ${when}`);
        });
        await applyFromNote('walk');
        await applyFromNote('train');
        await sceneIs(3, [WALK.replace('station', 'stop'), TRAIN.replace('station', 'stop')], 'both marks carried out');
      });
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
