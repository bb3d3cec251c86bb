// End to end on the real native side: a session opened through the file
// backend on the headless host, edited, closed, and reopened with the same
// book and the same history.
//
// The host is build/quirel-headless, or the program named by QUIREL_HEADLESS.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { promisify, isDeepStrictEqual } from 'node:util';
import { openBook } from '../../core/model/open.js';
import {
  fileBackend,
  useBridge,
  readingMarks,
  saveReadingMark,
  clearReadingMark,
} from '../../core/backend/file-backend.js';
import { createMarking } from '../../core/model/marking.js';
import { cutsFromRemovals } from '../../core/model/cuts.js';
import { paragraphs, materialise } from '../../core/model/book.js';
import { planRollback, describePlan } from '../../core/model/rollback.js';
import { chapterLayoutSql, olderHistory, row, seam, CHAPTER, PARAGRAPHS, WORDS } from './chapter-layout.js';
import { ODD_INDEXES, oddIndexLog } from './odd-indexes.js';
import { sqlText as q } from './sql-text.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const host = process.env.QUIREL_HEADLESS || join(root, 'build', 'quirel-headless');
const missing = existsSync(host) ? false : `no headless host at ${host}: build it first (or set QUIREL_HEADLESS)`;

// The headless host as the page's bridge: one JSON request per line in, one
// reply per line out, matched by id. Refusals arrive as plain error texts, as
// they do over the real bridge.
function startHost(dir) {
  const child = spawn(host, [], {
    env: {
      ...process.env,
      HOME: dir,
      XDG_DATA_HOME: join(dir, 'data'),
      XDG_CONFIG_HOME: join(dir, 'config'),
      XDG_RUNTIME_DIR: dir,
      APPDATA: '',
    },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const waiting = new Map();
  const calls = [];
  let next = 0;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const reply = JSON.parse(line);
    // A line the host could not read is refused without its id: it answers
    // the call waiting longest, as the bridge would refuse that call.
    if ('bad' in reply) reply.id = waiting.keys().next().value;
    const w = waiting.get(reply.id);
    if (!w) return;
    waiting.delete(reply.id);
    if ('error' in reply || 'bad' in reply) w.reject(reply.error ?? reply.bad);
    else w.resolve(reply.ok);
  });
  const exited = new Promise((r) => child.on('exit', (code) => r(code)));
  return {
    calls,
    invoke(name, args) {
      const id = ++next;
      calls.push(name);
      return new Promise((resolve_, reject) => {
        waiting.set(id, { resolve: resolve_, reject });
        child.stdin.write(`${JSON.stringify({ id, command: name, args: args ?? {} })}\n`);
      });
    },
    async end() {
      child.stdin.end();
      return exited;
    },
    // A failed check must not leave the host waiting on its input.
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill();
    },
  };
}

// What the file keeps of a book: no flags of the session's own.
const kept = (bk) => ({
  id: bk.id,
  title: bk.title,
  chapters: bk.chapters.map((c) => ({
    id: c.id,
    title: c.title,
    dropCap: c.dropCap,
    wordTarget: c.wordTarget,
    scenes: c.scenes.map((s) => ({
      id: s.id,
      title: s.title,
      paragraphs: s.paragraphs.map((p) => ({ id: p.id, text: p.text, parents: p.parents, ...(p.marks ? { marks: p.marks } : {}) })),
    })),
  })),
});

const quiet = { schedule: () => null, unschedule: () => {} };
// The mark store as the window wires it inside the program.
const fileMarks = (trouble) =>
  createMarking({ load: readingMarks, put: saveReadingMark, drop: clearReadingMark, onTrouble: (e) => trouble.push(e), remember: true });
const drain = () => new Promise((r) => setImmediate(r));
const sorted = (xs) => [...xs].sort();

let dir = null;
let running = null;
after(() => {
  useBridge(null);
  if (running) running.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('a book edited through the file backend reopens with the same words and history', { skip: missing }, async () => {
  dir = mkdtempSync(join(tmpdir(), 'quirel-roundtrip-'));
  const native = startHost(dir);
  running = native;
  useBridge(native);
  const path = join(dir, 'round trip.quirel');

  await native.invoke('book_create', { path, title: 'Round trip' });
  const trouble = [];
  const s = await openBook(fileBackend(await native.invoke('book_open', { path })), {
    ...quiet,
    marking: fileMarks(trouble),
    onTrouble: (e) => trouble.push(e),
  });
  assert.equal(s.log.lastSeq, 3, 'the starter outline was filed as history at open');

  const [ch] = s.book.chapters;
  const first = paragraphs(s.book)[0].id;
  s.caretTo(first);
  s.edit(first, 'It was a dark night. The rain fell.', [{ from: 9, to: 13, type: 'em' }]);
  const { bottomId } = s.splitAt(first, 21);
  const two = s.addChapter({ title: 'Two' });
  const opening = s.addParagraph({ sceneId: two.scenes[0].id, text: 'Chapter two begins.' });
  const doomed = s.addParagraph({ sceneId: two.scenes[0].id, text: 'A line to cut.' });
  s.caretTo(first);
  s.setDropCap(ch.id, 3);
  s.nameChapter(ch.id, 'One');
  const draft = s.makeDraft('First draft');
  assert.equal(s.starVersion(s.log.lastVersionOf(first).seq), true);
  s.caretTo(opening.id);
  s.edit(opening.id, 'Chapter two begins, again.');
  s.remove(doomed.id);
  const mark = s.markWhileReading(bottomId, 'Too wet?', { from: 4, to: 8 });
  const gone = s.markWhileReading(first, 'never mind');
  s.clearMark(gone.id);
  const reader = { id: 'reader-1', paragraphId: first, by: 'Ann', pass: 'd1', kind: 'note', note: 'Lovely.' };
  assert.equal(s.bringMarks([reader]), 1);
  s.clearMark(reader.id);
  await s.close();
  await drain();
  assert.equal(s.owes, false);
  assert.equal(s.failure, null);
  assert.deepEqual(trouble, []);
  assert.deepEqual(await native.invoke('log_all'), s.log.entries(), 'the whole history, entry for entry');

  await native.invoke('book_close');
  const again = await native.invoke('book_open', { path });
  assert.deepEqual(again.book, kept(s.book));
  assert.equal(again.log.lastSeq, s.log.lastSeq);
  const parents = {};
  for (const e of s.log.entries()) if (e.kind === 'paragraph.created') parents[e.id] = e.parents;
  assert.deepEqual(again.log.parents, parents);
  assert.deepEqual(again.log.parents[bottomId], [first]);
  assert.deepEqual(sorted(again.log.chapters), sorted([ch.id, two.id]));
  assert.deepEqual(sorted(again.log.scenes), sorted(s.book.chapters.flatMap((c) => c.scenes.map((x) => x.id))));
  assert.deepEqual(again.log.starred, [...s.starred()]);
  assert.deepEqual(again.log.drafts, [{ seq: draft.seq, name: 'First draft', at: draft.at }]);
  assert.deepEqual(again.log.unsettled, [], 'every word on disk has its version');

  const before = native.calls.length;
  const reopened = await openBook(fileBackend(again), { ...quiet, marking: fileMarks(trouble) });
  assert.deepEqual(native.calls.slice(before), ['reading_marks'], 'reopening owes the file nothing');
  assert.deepEqual(reopened.readingMarks(), [mark]);
  assert.deepEqual(reopened.weighMarks([reader, gone]).already, 2, 'marks taken off are still known to the book');
  assert.equal(reopened.bringMarks([reader, gone]), 0);
  assert.equal(reopened.ready(bottomId), false, 'versions are fetched when wanted');
  await reopened.fetchVersions(bottomId);
  assert.deepEqual(reopened.versionsOf(bottomId), s.versionsOf(bottomId));
  assert.deepEqual(reopened.versionsOf(bottomId).at(-1).from, first, 'the split half reaches back into its parent');
  assert.deepEqual(
    cutsFromRemovals(await reopened.cuts()).map((c) => [c.id, c.text, c.chapterId, c.after]),
    [[doomed.id, 'A line to cut.', two.id, opening.id]],
  );
  assert.equal((await reopened.counts()).cut, 1);
  assert.deepEqual(kept(reopened.book), kept(s.book));
  assert.deepEqual(reopened.drafts(), s.drafts());
  assert.deepEqual([...reopened.starred()], [...s.starred()]);
  assert.equal(reopened.log.lastSeq, s.log.lastSeq);

  assert.equal(await native.end(), 0);
});

test('a paragraph pasted back after its cut, on disk before its return was logged, is live in the log at the next open', { skip: missing }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quirel-roundtrip-'));
  const native = startHost(home);
  try {
    useBridge(native);
    const path = join(home, 'pasted back.quirel');
    await native.invoke('book_create', { path, title: 'Pasted back' });
    const s = await openBook(fileBackend(await native.invoke('book_open', { path })), quiet);
    const [ch] = s.book.chapters;
    const alpha = paragraphs(s.book)[0].id;
    s.caretTo(alpha);
    s.edit(alpha, 'Alpha words.');
    const [bravo, , delta] = ['Bravo words.', 'Charlie words.', 'Delta words.'].map(
      (text) => s.addParagraph({ sceneId: ch.scenes[0].id, text }).id,
    );
    s.flush();
    // Bravo cut, and let settle.
    s.remove(bravo);
    s.flush();
    await s.save();
    // Pasted at Delta's start, and Delta typed on: nothing settles, but the
    // outline with Bravo in it is saved.
    const rows = paragraphs(s.book).map((p) => ({ id: p.id, text: p.text }));
    rows.splice(rows.length - 1, 0, { id: bravo, text: 'Bravo words.' });
    s.caretTo(delta);
    s.syncChapter(ch.id, rows);
    s.edit(delta, 'Delta words, and more.');
    await s.save();
    const lifeOf = (entries) => entries.filter((e) => e.id === bravo && e.kind !== 'paragraph.version').map((e) => e.kind);
    assert.deepEqual(lifeOf(await native.invoke('log_all')), ['paragraph.created', 'paragraph.removed'], 'the return is not in the log yet');

    // The page ends without closing; the window's next page opens the book again.
    const head = await native.invoke('book_open', { path });
    assert.deepEqual(head.log.removed, [bravo]);
    const again = await openBook(fileBackend(head), quiet);
    const entries = await native.invoke('log_all');
    assert.deepEqual(lifeOf(entries), ['paragraph.created', 'paragraph.removed', 'paragraph.created']);
    const back = entries.filter((e) => e.id === bravo).at(-1);
    assert.deepEqual([back.sceneId, back.after, back.text, back.parents], [ch.scenes[0].id, paragraphs(again.book)[1].id, 'Bravo words.', []]);
    assert.deepEqual(cutsFromRemovals(await again.cuts()), []);
    assert.equal((await again.counts()).cut, 0);
    // A draft named right after plans nothing for Bravo.
    const draft = again.makeDraft('Right after');
    await again.save();
    const then = materialise(await native.invoke('log_all'), { upToSeq: draft.seq });
    const plan = planRollback(then, again.book);
    assert.deepEqual([plan.counts.removed, plan.why], [0, 'No changes since this draft.'], describePlan(plan).join('; '));
    assert.equal((await native.invoke('book_open', { path })).log.removed.length, 0, 'nothing more is owed');
    assert.equal(await native.end(), 0);
  } finally {
    useBridge(null);
    native.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

const sql = async (path, ...statements) => (await promisify(execFile)('sqlite3', [path, ...statements])).stdout;

test('a paragraph holding half of a letter is written with the replacement mark, and the words after it still reach the file', { skip: missing }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quirel-roundtrip-'));
  const native = startHost(home);
  try {
    useBridge(native);
    const path = join(home, 'half.quirel');
    await native.invoke('book_create', { path, title: 'Half' });
    const trouble = [];
    const s = await openBook(fileBackend(await native.invoke('book_open', { path })), { ...quiet, onTrouble: (e) => trouble.push(e) });
    const [ch] = s.book.chapters;
    const first = paragraphs(s.book)[0].id;
    // 👋🏽 with the hand's first half gone: its other half and the tone stay.
    const cut = '\udc4b\ud83c\udffd waved from the quay.';
    s.caretTo(first);
    s.edit(first, cut, [{ from: 4, to: 9, type: 'em' }]);
    const next = s.addParagraph({ sceneId: ch.scenes[0].id, text: 'The boats' });
    s.flush();
    await s.save().catch(() => {});
    assert.deepEqual([s.failure, s.owes, trouble], [null, false, []], 'the save got through');

    s.caretTo(next.id);
    s.edit(next.id, 'The boats came in.');
    s.flush();
    await s.close();
    assert.deepEqual([s.failure, s.owes, trouble], [null, false, []]);
    const kept = '\ufffd\ud83c\udffd waved from the quay.';
    const rows = await sql(path, '.mode json', 'SELECT text, marks FROM paragraphs ORDER BY position');
    assert.deepEqual(JSON.parse(rows), [
      { text: kept, marks: '[{"from":4,"to":9,"type":"em"}]' },
      { text: 'The boats came in.', marks: null },
    ]);
    const versions = (await native.invoke('log_all')).filter((e) => e.kind === 'paragraph.version' && e.id === first);
    assert.equal(versions.at(-1).text, kept, 'the history holds the mark too');

    // Opened again, the book owes the file nothing.
    await native.invoke('book_close');
    const head = await native.invoke('book_open', { path });
    assert.deepEqual(head.log.unsettled, []);
    const before = native.calls.length;
    const again = await openBook(fileBackend(head), quiet);
    assert.deepEqual(native.calls.slice(before), []);
    assert.equal(again.text(first), kept);
    assert.equal(await native.end(), 0);
  } finally {
    useBridge(null);
    native.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
test('a book rebuilt from the chapter-based layout replays to its words on both sides, and a draft of it as it stands changes nothing', { skip: missing }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quirel-roundtrip-'));
  const native = startHost(home);
  try {
    useBridge(native);
    const path = join(home, 'old layout.quirel');
    await sql(path, chapterLayoutSql());
    // Rebuilt into scenes and levelled, then closed.
    const first = await openBook(fileBackend(await native.invoke('book_open', { path })), quiet);
    await first.close();
    await drain();
    assert.equal(first.owes, false);
    await native.invoke('book_close');

    const head = await native.invoke('book_open', { path });
    const outline = (chapters) => chapters.map((c) => [c.id, c.title, c.scenes.map((sc) => [sc.id, sc.paragraphs.map((p) => p.id ?? p)])]);
    const words = (bk) => bk.chapters.map((c) => c.scenes.map((sc) => sc.paragraphs.map((p) => p.text)));
    assert.deepEqual(words(head.book), [[WORDS.slice(0, 2), WORDS.slice(2)]]);
    assert.deepEqual(head.book.chapters[0].scenes.flatMap((sc) => sc.paragraphs.map((p) => p.id)), PARAGRAPHS);
    // The native replay's outline, and the page's replay of the whole log.
    assert.deepEqual(outline(head.log.shape.chapters), outline(head.book.chapters), 'the native replay');
    assert.equal(head.log.shape.waiting, undefined);
    const entries = await native.invoke('log_all');
    const replayed = materialise(entries);
    assert.deepEqual(outline(replayed.chapters), outline(head.book.chapters), 'the page replay');
    assert.deepEqual(words(replayed), words(head.book), 'the page replay');

    const before = native.calls.length;
    const s = await openBook(fileBackend(head), quiet);
    assert.deepEqual(native.calls.slice(before), [], 'reopening owes the file nothing');
    const draft = s.makeDraft('D1');
    await s.save();
    const then = materialise(await native.invoke('log_all'), { upToSeq: draft.seq });
    for (const chapterId of [CHAPTER, null]) {
      const plan = planRollback(then, s.book, { chapterId });
      assert.deepEqual([plan.ok, plan.why], [false, 'No changes since this draft.'], describePlan(plan).join('; '));
    }
    await s.close();
    assert.equal(await native.end(), 0);
  } finally {
    useBridge(null);
    native.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('a draft marked before the rebuild into scenes replays to the book as it stood, and going back to it changes nothing', { skip: missing }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quirel-roundtrip-'));
  const native = startHost(home);
  try {
    useBridge(native);
    const path = join(home, 'old layout.quirel');
    await sql(path, chapterLayoutSql({ draft: 'Before scenes' }));
    // Rebuilt into scenes and levelled at the first opening, after the draft.
    const s = await openBook(fileBackend(await native.invoke('book_open', { path })), quiet);
    const [draft] = s.drafts();
    assert.equal(draft.name, 'Before scenes');
    assert.equal(s.log.lastSeq, draft.seq, 'the rebuilt history replays to the book: the opening owes it nothing');

    // The page's replay of the log to the draft, as going back reads it.
    const then = materialise(await native.invoke('log_all'), { upToSeq: draft.seq });
    const rows = (bk) => bk.chapters.map((c) => [c.id, c.scenes.map((sc) => sc.paragraphs.map((p) => [p.id, p.text]))]);
    const pairs = PARAGRAPHS.map((id, i) => [id, WORDS[i]]);
    assert.deepEqual(rows(then), [[CHAPTER, [pairs.slice(0, 2), pairs.slice(2)]]]);
    assert.deepEqual(rows(then), rows(s.book));
    for (const chapterId of [CHAPTER, null]) {
      const plan = planRollback(then, s.book, { chapterId });
      assert.deepEqual([plan.ok, plan.why], [false, 'No changes since this draft.'], describePlan(plan).join('; '));
    }

    // Reworded since: that paragraph alone goes back, and nothing is removed.
    s.caretTo(PARAGRAPHS[0]);
    s.edit(PARAGRAPHS[0], 'Alpha, rewritten.');
    s.caretTo(PARAGRAPHS[3]);
    await s.close();
    const later = materialise(await native.invoke('log_all'), { upToSeq: draft.seq });
    assert.deepEqual(describePlan(planRollback(later, s.book)), ['1 paragraph goes back', '3 paragraphs unchanged']);
    assert.equal(await native.end(), 0);
  } finally {
    useBridge(null);
    native.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

// Chapter One holds Alpha to Delta, chapter Two Echo and Foxtrot; each
// history changes them after the draft D0 and marks a draft after each step.
const BASE = [
  ['make', row(1), 0, 0, 'Alpha one.'],
  ['make', row(2), 0, 1, 'Bravo two.'],
  ['make', row(3), 0, 2, 'Charlie three.'],
  ['make', row(4), 0, 3, 'Delta four.'],
  ['make', row(5), 1, 0, 'Echo five.'],
  ['make', row(6), 1, 1, 'Foxtrot six.'],
];
const OLDER_HISTORIES = [
  ['a paragraph moved within its chapter', [...BASE, ['draft', 'D0'], ['move', row(4), 0, 0], ['draft', 'D1'], ['move', row(1), 0, 3], ['draft', 'D2']]],
  ['a paragraph moved to the other chapter', [...BASE, ['draft', 'D0'], ['move', row(2), 1, 1], ['draft', 'D1'], ['move', row(5), 0, 0], ['draft', 'D2']]],
  ['a paragraph cut', [...BASE, ['draft', 'D0'], ['cut', row(3)], ['draft', 'D1'], ['cut', row(5)], ['draft', 'D2']]],
  [
    'a scene break put in',
    [...BASE, ['draft', 'D0'], ['break', seam(1), 0, 2], ['draft', 'D1'], ['move', row(1), 0, 3], ['reword', row(3), 'Charlie again.'], ['draft', 'D2']],
  ],
  [
    'a scene break taken out',
    [...BASE.slice(0, 2), ['break', seam(1), 0, 2], ...BASE.slice(2).map(([w, id, n, i, t]) => [w, id, n, n === 0 ? i + 1 : i, t]), ['draft', 'D0'], ['cut', seam(1)], ['draft', 'D1']],
  ],
];

test('an older book rebuilt into scenes replays to each draft as the book stood when it was marked, and goes back to the first exactly', { skip: missing }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quirel-roundtrip-'));
  const native = startHost(home);
  // Scenes as lists of [id, words], per chapter: an empty scene shows.
  const standing = (bk) => bk.chapters.map((c) => c.scenes.map((sc) => sc.paragraphs.map((p) => [p.id, p.text])));
  const ids = (chapters) => chapters.map((c) => c.scenes.map((sc) => sc.paragraphs.map((p) => p.id ?? p)));
  try {
    useBridge(native);
    const wrong = [];
    let drafts = 0;
    for (const [name, steps] of OLDER_HISTORIES) {
      const older = olderHistory(steps);
      const path = join(home, `${name}.quirel`);
      await sql(path, older.sql);
      const head = await native.invoke('book_open', { path });
      assert.deepEqual(standing(head.book), older.ends, `${name}: the rebuilt book`);
      assert.deepEqual(ids(head.log.shape.chapters), ids(head.book.chapters), `${name}: the native replay of the whole history`);
      const s = await openBook(fileBackend(head), quiet);
      const entries = await native.invoke('log_all');
      assert.deepEqual(standing(materialise(entries)), standing(s.book), `${name}: the page replay of the whole history`);

      const marked = new Map(s.drafts().map((d) => [d.name, d.seq]));
      for (const d of older.drafts) {
        drafts += 1;
        const then = standing(materialise(entries, { upToSeq: marked.get(d.name) }));
        if (!isDeepStrictEqual(then, d.chapters)) wrong.push(`${name}, ${d.name}: ${JSON.stringify(then)}`);
      }

      // Going back to the earliest, as the window carries out the plan.
      const [first] = older.drafts;
      const plan = planRollback(materialise(entries, { upToSeq: marked.get(first.name) }), s.book);
      s.makeDraft('Before going back');
      for (const ch of plan.chapters) s.syncChapter(ch.id, ch.rows);
      s.flush();
      await s.close();
      await drain();
      assert.equal(s.failure, null);
      assert.deepEqual(standing(s.book), first.chapters, `${name}: gone back to ${first.name}`);
      await native.invoke('book_close');
      assert.deepEqual(standing((await native.invoke('book_open', { path })).book), first.chapters, `${name}: gone back, on disk`);
      await native.invoke('book_close');
    }
    assert.equal(drafts, 14);
    assert.deepEqual(wrong, [], `${wrong.length} of ${drafts} drafts replay to what the book never held`);
    assert.equal(await native.end(), 0);
  } finally {
    useBridge(null);
    native.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('the native replay reads an index of any form as the page replay does', { skip: missing }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quirel-roundtrip-'));
  const native = startHost(home);
  try {
    const path = join(home, 'odd indexes.quirel');
    await native.invoke('book_create', { path, title: 'Odd indexes' });
    await native.invoke('book_close');
    const entries = ODD_INDEXES.flatMap(([index], row) => oddIndexLog(index, { row, seq: row * 6 }));
    await sql(path, `DELETE FROM log; INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES ${entries
      .map((e) => `(${e.seq}, ${q(e.at)}, ${q(e.kind)}, ${e.kind.startsWith('paragraph.') ? q(e.id) : 'NULL'}, ${q(JSON.stringify(e))})`)
      .join(', ')};`);
    const head = await native.invoke('book_open', { path });
    const page = materialise(entries);
    ODD_INDEXES.forEach(([index, want], row) => {
      const name = JSON.stringify(index);
      const there = head.log.shape.chapters.find((c) => c.id === `c${row}`);
      assert.deepEqual(there?.scenes[0].paragraphs.map((id) => id.slice(0, -String(row).length)), want, `native: ${name}`);
      const here = page.chapters.find((c) => c.id === `c${row}`);
      assert.deepEqual(here.scenes[0].paragraphs.map((p) => p.text), want, `page: ${name}`);
    });
    assert.equal(await native.end(), 0);
  } finally {
    native.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('an outline kept beside the log that parses but disagrees with the book writes no history at opening', { skip: missing }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quirel-roundtrip-'));
  const native = startHost(home);
  try {
    useBridge(native);
    const path = join(home, 'kept outline.quirel');
    await native.invoke('book_create', { path, title: 'Kept outline' });
    const s = await openBook(fileBackend(await native.invoke('book_open', { path })), quiet);
    const [one] = s.book.chapters;
    const dusk = s.addScene({ chapterId: one.id, title: 'Dusk' });
    const two = s.addChapter({ title: 'Two' });
    const put = (sceneId, text) => s.addParagraph({ sceneId, text }).id;
    const a = put(one.scenes[0].id, 'Alpha.');
    const b = put(dusk.id, 'Bravo.');
    const c = put(dusk.id, 'Charlie.');
    const d = put(two.scenes[0].id, 'Delta.');
    const cut = put(two.scenes[0].id, 'Cut.');
    s.remove(cut);
    await s.close();
    await drain();
    assert.equal(s.owes, false);
    await native.invoke('book_close');
    const sound = (await native.invoke('book_open', { path })).book;
    await native.invoke('book_close');
    const lastSeq = Number(await sql(path, 'SELECT MAX(seq) FROM log'));
    const removedAt = Number(await sql(path, `SELECT MAX(seq) FROM log WHERE kind = 'paragraph.removed'`));

    // The outline the log replays to, as this program keeps it (older
    // versions kept no parents, which are then read from the log).
    const keptFrom = (bk) => ({
      chapters: bk.chapters.map((ch) => ({
        id: ch.id,
        title: ch.title,
        scenes: ch.scenes.map((sc) => ({ id: sc.id, title: sc.title, paragraphs: sc.paragraphs.map((p) => p.id) })),
      })),
    });
    const changed = (change, seq = lastSeq) => {
      const kept = keptFrom(sound);
      change(kept.chapters);
      return { ...kept, seq };
    };
    const scenesOf = (chapters) => chapters.flatMap((ch) => ch.scenes);
    const firstIds = sound.chapters.map((ch) => ch.scenes[0].paragraphs.map((p) => p.id));
    const cases = [
      ['an id that never existed', changed((chs) => scenesOf(chs)[0].paragraphs.push('a0000000-0000-4000-8000-00000000dead'))],
      ['a live paragraph left out', changed((chs) => scenesOf(chs)[1].paragraphs.splice(0, 1))],
      ['paragraphs in another order', changed((chs) => scenesOf(chs)[1].paragraphs.reverse())],
      ['a paragraph in another scene', changed((chs) => scenesOf(chs)[0].paragraphs.push(...scenesOf(chs)[1].paragraphs.splice(1, 1)))],
      ['a cut paragraph still there, kept past its removal', changed((chs) => chs[1].scenes[0].paragraphs.push(cut), removedAt)],
      ['the chapters emptied', changed((chs) => chs.forEach((ch) => ch.scenes.splice(0)))],
      ['no chapters', changed((chs) => chs.splice(0))],
      ['a chapter left out', changed((chs) => chs.splice(1, 1))],
      ['the chapters in another order', changed((chs) => chs.reverse())],
      ['a wrong chapter title', changed((chs) => (chs[0].title = 'Not this'))],
      ['a wrong scene title', changed((chs) => (scenesOf(chs)[1].title = 'Dawn'))],
      ['a scene under another chapter', changed((chs) => chs[1].scenes.push(...chs[0].scenes.splice(1, 1)))],
      ['a chapter that never existed', changed((chs) => chs.push({ id: 'c0000000-0000-4000-8000-00000000dead', title: 'Ghost', scenes: [] }))],
    ];
    assert.deepEqual(firstIds.map((ids) => ids.at(-1)), [a, d]);
    assert.deepEqual(sound.chapters[0].scenes[1].paragraphs.map((p) => p.id), [b, c]);
    const log = JSON.parse(await sql(path, '-json', 'SELECT seq, entry FROM log ORDER BY seq'));
    for (const [name, planted] of cases) {
      await sql(path, `INSERT OR REPLACE INTO meta (k, v) VALUES ('log_outline', ${q(JSON.stringify(planted))})`);
      for (const time of ['first', 'second']) {
        const opened = await openBook(fileBackend(await native.invoke('book_open', { path })), quiet);
        assert.deepEqual(kept(opened.book), sound, `${name}, ${time} opening: the book`);
        await opened.close();
        await drain();
        await native.invoke('book_close');
        assert.deepEqual(JSON.parse(await sql(path, '-json', 'SELECT seq, entry FROM log ORDER BY seq')), log, `${name}, ${time} opening: nothing written`);
      }
    }
    assert.equal(await native.end(), 0);
  } finally {
    useBridge(null);
    native.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('a mark carried into another paragraph is written with that paragraph, and reopened on its own words there', { skip: missing }, async () => {
  const QUAY = 'Nobody waited on the quay. ';
  const home = mkdtempSync(join(tmpdir(), 'quirel-roundtrip-'));
  const native = startHost(home);
  try {
    useBridge(native);
    // [name, the writer's acts on the marked paragraph (answering where
    // the mark's words are then: paragraph id and offset, or null when they
    // changed)]
    const rows = [
      ['Enter right before the marked refrain', (s, id) => {
        const { bottomId } = s.splitAt(id, QUAY.length);
        return [bottomId, 0];
      }],
      ['Enter, the halves joined again, then the marked word cut', (s, id) => {
        const { bottomId } = s.splitAt(id, QUAY.length);
        const joined = s.join(id, bottomId);
        const text = s.text(joined);
        s.caretTo(joined);
        s.rewordInPlace([{ id: joined, text: text.slice(0, QUAY.length) + text.slice(QUAY.length + 7), near: QUAY.length }]);
        return [joined, null];
      }],
    ];
    for (const [name, acts] of rows) {
      const path = join(home, `${name}.quirel`);
      await native.invoke('book_create', { path, title: 'Quay' });
      const trouble = [];
      const s = await openBook(fileBackend(await native.invoke('book_open', { path })), { ...quiet, marking: fileMarks(trouble) });
      const first = paragraphs(s.book)[0].id;
      s.caretTo(first);
      s.edit(first, `${QUAY}${QUAY.trim()}`);
      s.flush();
      await s.save();
      const mark = s.markWhileReading(first, '', { kind: 'replace', from: QUAY.length, to: QUAY.length + 6, text: 'No one' });
      const [pid, at] = acts(s, first);
      await s.close();
      await drain();
      assert.deepEqual(trouble, [], name);
      await native.invoke('book_close');

      const reopened = await openBook(fileBackend(await native.invoke('book_open', { path })), { ...quiet, marking: fileMarks(trouble) });
      assert.ok(reopened.isLive(pid), `${name}: fixture: the paragraph is in the book`);
      const [held] = reopened.readingMarks();
      assert.equal(held.paragraphId, pid, `${name}: the row names the paragraph its place was measured on`);
      const [m] = reopened.placedMarks();
      assert.equal(m.id, mark.id);
      assert.deepEqual([m.paragraphId, m.changed ? null : m.from], [pid, at], name);
      if (at !== null) assert.equal(reopened.text(pid).slice(m.from, m.to), 'Nobody', name);
      await reopened.close();
      await native.invoke('book_close');
    }
    assert.equal(await native.end(), 0);
  } finally {
    useBridge(null);
    native.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
