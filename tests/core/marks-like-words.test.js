// Marks beside like words (a line said again, a refrain) on the real native
// side: going back to a draft as the go-back sheet plans it, and a kill
// between a join's two writes, each read again after reopening. A mark is
// drawn on its own words or reads "words changed", never on other words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openBook } from '../../core/model/open.js';
import { fileBackend, readingMarks, saveReadingMark, clearReadingMark } from '../../core/backend/file-backend.js';
import { createMarking } from '../../core/model/marking.js';
import { materialise, paragraphs } from '../../core/model/book.js';
import { planRollback } from '../../core/model/rollback.js';
import { goBack } from '../../core/model/going-back.js';
import { anchor } from '../../core/model/proof.js';
import { missing, hostsForFile } from './killable-host.js';

const quiet = { schedule: () => null, unschedule: () => {} };
const fileMarks = () => createMarking({ load: readingMarks, put: saveReadingMark, drop: clearReadingMark, remember: true });
const wordsOf = (text) => [...text.matchAll(/\S+/g)].map((m) => [m.index, m.index + m[0].length]);

const { dirs, hosted } = hostsForFile();

async function opened(dir, path) {
  const native = hosted(dir);
  const s = await openBook(fileBackend(await native.invoke('book_open', { path })), { ...quiet, marking: fileMarks() });
  return { native, s };
}

// A book of one scene holding `texts`, written and the program ended.
async function bookOf(texts) {
  const dir = mkdtempSync(join(tmpdir(), 'quirel-like-words-'));
  dirs.push(dir);
  const path = join(dir, 'Refrains.quirel');
  const native = hosted(dir);
  await native.invoke('book_create', { path, title: 'Refrains' });
  const s = await openBook(fileBackend(await native.invoke('book_open', { path })), quiet);
  const first = paragraphs(s.book)[0];
  s.caretTo(first.id);
  s.edit(first.id, texts[0]);
  for (const text of texts.slice(1)) s.addParagraph({ sceneId: s.book.chapters[0].scenes[0].id, text });
  await s.close();
  await native.end();
  return { dir, path };
}

// Every mark as [its words, where it is drawn in the paragraph `id`, or null
// when it reads "words changed"], in the order the marks were made.
function drawnMarks(s, id) {
  return s.placedMarks().map((m) => {
    const text = s.text(m.paragraphId) ?? '';
    const at = m.changed ? { state: 'lost' } : anchor(m, text);
    if (at.state === 'lost') return [m.quote, null];
    assert.equal(text.slice(at.from, at.to), m.quote, `"${m.quote}" drawn on its own letters`);
    return [m.quote, m.paragraphId === id ? at.from : `${m.paragraphId}:${at.from}`];
  });
}

// Every mark drawn where `where` (by the word's start when marked) says its
// words stand, or reading "words changed"; a mark `where` does not name reads
// "words changed".
function onOwnWords(drawn, marked, where, what) {
  drawn.forEach(([quote, at], i) => {
    const from = marked[i];
    const own = where.get(from);
    if (at === null) return;
    assert.equal(at, own ?? null, `${what}: "${quote}" marked at ${from} is drawn at ${at}, on other words`);
  });
}

const SEA = 'And the sea came in.';
const LOW = 'the light is low, the light is low.';
// [name, the words at the draft, the words now, where the words marked now
// stand after going back (their start now → their start then), a check,
// and how many words each mark holds (one when not said)]
const GOING_BACK = [
  [
    'the sentence said again and "sea " typed before "door"',
    `${SEA} The door closed.`,
    `${SEA} ${SEA} The sea door closed.`,
    new Map([[0, 0], [4, 4], [8, 8], [12, 12], [17, 17], [42, 21], [50, 25], [55, 30]]),
    // The "the" of the line said again is not the "The" of "The door".
    (drawn) => assert.equal(drawn[6][1], null, 'the "the" of the repeat reads words changed'),
  ],
  [
    'a refrain said again with its first word other: neither copy can be told from the other',
    `Then ${LOW}`,
    `So ${LOW} So ${LOW}`,
    new Map(),
    () => {},
  ],
  [
    'marks over the edges of a line said again: which copy going back takes out is not known',
    `Nobody spoke. ${SEA} The light is low.`,
    `Nobody spoke. ${SEA} ${SEA} The light is low.`,
    new Map([[0, 0], [56, 35], [60, 39], [66, 45]]),
    // "spoke. And" and "in. The" may each hold a word of the copy taken out.
    (drawn) => assert.deepEqual([drawn[1][1], drawn[11][1]], [null, null], 'the marks over the copies\' edges read words changed'),
    2,
  ],
];

test('going back over like words draws no mark on other words, also after reopening', { skip: missing }, async () => {
  for (const [name, then, now, where, check, span = 1] of GOING_BACK) {
    const { dir, path } = await bookOf(['Above.', then]);
    let { native, s } = await opened(dir, path);
    const id = paragraphs(s.book)[1].id;
    const d1 = s.makeDraft('D1');
    s.caretTo(id);
    s.rewordInPlace([{ id, text: now, marks: [], near: then.length }]);
    const words = wordsOf(now);
    const marked = words.slice(span - 1).map(([, to], i) => s.markWhileReading(id, '', { kind: 'note', from: words[i][0], to }) && words[i][0]);
    await s.save();
    const past = materialise(await native.invoke('log_all'), { id: s.book.id, title: s.book.title, upToSeq: d1.seq });
    await goBack(s, planRollback(past, s.book), 'Before going back');
    assert.equal(s.text(id), then, `${name}: gone back`);
    const drawn = drawnMarks(s, id);
    onOwnWords(drawn, marked, where, name);
    check(drawn);
    await s.close();
    await native.end();

    ({ native, s } = await opened(dir, path));
    const again = drawnMarks(s, id);
    assert.deepEqual(again, drawn, `${name}: the same after reopening`);
    await s.close();
    await native.end();
  }
});

test('after a kill between a join\'s two writes, typing inside a refrain moves no mark onto its like copy', { skip: missing }, async () => {
  const UPPER = 'She waited by the window.';
  const LOWER = `The light is low, the light is low. Nobody came. The light is low, the light is low.`;
  const { dir, path } = await bookOf([UPPER, LOWER]);
  let { native, s } = await opened(dir, path);
  const [up, down] = paragraphs(s.book).map((p) => p.id);
  const marked = [];
  for (const [pid, text, by] of [[up, UPPER, 0], [down, LOWER, UPPER.length]]) {
    for (const [from, to] of wordsOf(text)) {
      s.markWhileReading(pid, '', { kind: 'note', from, to });
      marked.push(by + from);
    }
  }
  await s.close();
  await native.end();

  // The join's outline answered, and the program killed before the marks'
  // new places are written.
  ({ native, s } = await opened(dir, path));
  native.killWhenAnswered('save_structure');
  s.join(up, down);
  s.save().catch(() => {});
  await native.exited;

  ({ native, s } = await opened(dir, path));
  const [joined] = paragraphs(s.book);
  assert.equal(joined.text, UPPER + LOWER);
  const reopened = drawnMarks(s, joined.id);
  onOwnWords(reopened, marked, new Map(marked.map((at) => [at, at])), 'reopened');

  // "said " typed inside the first "the light is low", the page saying where.
  const at = joined.text.indexOf('the light is low') + 'the '.length;
  s.caretTo(joined.id);
  s.rewordInPlace([{ id: joined.id, text: `${joined.text.slice(0, at)}said ${joined.text.slice(at)}`, marks: [], near: at }]);
  const shifted = new Map(marked.map((m) => [m, m >= at ? m + 'said '.length : m]));
  const typed = drawnMarks(s, joined.id);
  onOwnWords(typed, marked, shifted, 'after typing');
  await s.close();
  await native.end();

  ({ native, s } = await opened(dir, path));
  onOwnWords(drawnMarks(s, joined.id), marked, shifted, 'after typing, reopened');
  await s.close();
  await native.end();
});
