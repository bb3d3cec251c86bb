// Going back to a draft on the real native side, the host killed at each of
// its writes: as the write is sent (it may or may not land) and once it is
// answered. Reopened, the book is either as it was or wholly gone back, and
// once the draft of the present has been answered, or the book has gone
// back, that draft is in the drafts list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openBook } from '../../core/model/open.js';
import { fileBackend } from '../../core/backend/file-backend.js';
import { materialise } from '../../core/model/book.js';
import { planRollback } from '../../core/model/rollback.js';
import { goBack } from '../../core/model/going-back.js';
import { missing, hostsForFile } from './killable-host.js';

const quiet = { schedule: () => null, unschedule: () => {} };
const chaptersOf = (bk) => bk.chapters.map((c) => c.scenes.flatMap((s) => s.paragraphs.map((p) => p.text)));
const AS_IT_WAS = [['Alpha reworded.', 'Bravo two.'], ['Echo reworded.']];
const GONE_BACK = [['Alpha one.', 'Bravo two.'], ['Echo five.']];
const BEFORE = 'Before going back';

const { dirs, hosted } = hostsForFile();

// A book of two chapters with a draft D1, then Alpha and Echo reworded, all
// in the file and the program ended.
async function written(dir, path) {
  const native = hosted(dir);
  await native.invoke('book_create', { path, title: 'Harbour' });
  const s = await openBook(fileBackend(await native.invoke('book_open', { path })), quiet);
  const [one] = s.book.chapters;
  const alpha = one.scenes[0].paragraphs[0].id;
  s.caretTo(alpha);
  s.edit(alpha, 'Alpha one.');
  s.nameChapter(one.id, 'One');
  s.addParagraph({ sceneId: one.scenes[0].id, text: 'Bravo two.' });
  const two = s.addChapter({ title: 'Two' });
  const echo = s.addParagraph({ sceneId: two.scenes[0].id, text: 'Echo five.' });
  s.makeDraft('D1');
  s.caretTo(alpha);
  s.edit(alpha, 'Alpha reworded.');
  s.caretTo(echo.id);
  s.edit(echo.id, 'Echo reworded.');
  await s.close();
  assert.equal(s.owes, false);
  assert.deepEqual(chaptersOf(s.book), AS_IT_WAS);
  await native.end();
}

// The book opened in a program started afresh, as the writer reopens it.
async function opened(dir, path) {
  const native = hosted(dir);
  const s = await openBook(fileBackend(await native.invoke('book_open', { path })), quiet);
  return { native, s };
}

// Going back to D1 for the whole book, as the go-back sheet plans it.
async function backToD1(native, s) {
  const d1 = s.drafts().find((d) => d.name === 'D1');
  const then = materialise(await native.invoke('log_all'), { id: s.book.id, title: s.book.title, upToSeq: d1.seq });
  return goBack(s, planRollback(then, s.book), BEFORE);
}

// What the writer finds on reopening: the words by chapter, and the drafts.
async function found(dir, path) {
  const { native, s } = await opened(dir, path);
  await s.close();
  await native.end();
  return { words: chaptersOf(s.book), drafts: s.drafts().map((d) => d.name) };
}

const fresh = () => {
  const dir = mkdtempSync(join(tmpdir(), 'quirel-going-back-'));
  dirs.push(dir);
  return [dir, join(dir, 'Harbour.quirel')];
};

test('going back killed at any of its writes reopens as it was or wholly gone back, with the draft of the present', { skip: missing }, async (t) => {
  // The writes of going back, counted once with nothing killed.
  const [dir, path] = fresh();
  await written(dir, path);
  const { native, s } = await opened(dir, path);
  const from = native.writes;
  await backToD1(native, s);
  const count = native.writes - from;
  await native.end();
  assert.deepEqual(await found(dir, path), { words: GONE_BACK, drafts: ['D1', BEFORE] });

  for (let write = 1; write <= count; write += 1) {
    for (const when of ['sent', 'answered']) {
      await t.test(`killed at write ${write} of ${count}, ${when}`, async () => {
        const [here, book] = fresh();
        await written(here, book);
        const { native: dying, s: session } = await opened(here, book);
        dying.killAt(write, when);
        await backToD1(dying, session).catch(() => {});
        await dying.exited;
        const seen = await found(here, book);
        const words = JSON.stringify(seen.words);
        assert.ok([JSON.stringify(AS_IT_WAS), JSON.stringify(GONE_BACK)].includes(words), `as it was or gone back, not ${words}`);
        // The draft is the first write; once it is answered, or the book has
        // gone back, it is in the file.
        if (words === JSON.stringify(GONE_BACK) || write > 1 || when === 'answered') {
          assert.deepEqual(seen.drafts, ['D1', BEFORE]);
        } else {
          assert.equal(seen.drafts[0], 'D1');
        }
      });
    }
  }
});
