// End to end on the real native side: a session opened through the file
// backend on the headless host, edited, closed, and reopened with the same
// book and the same history.
//
// The host is build/quirel-headless, or the program named by QUIREL_HEADLESS.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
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
    const w = waiting.get(reply.id);
    if (!w) return;
    waiting.delete(reply.id);
    if ('error' in reply) w.reject(reply.error);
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
