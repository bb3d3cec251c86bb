// What reading marks cost Enter in the real window: the same book of 5,000
// paragraphs opened twice, once without marks and once with 450 reader's
// marks over the book (150 of them drifted: a word of each side of their
// surroundings retyped since they were marked), the marks shown. Enter is
// pressed in the middle of paragraphs of the open chapter, one after
// another, through the web view's own key handling.
//
// Per Enter, key to saved: key down → the next frame drawn after the split
// (all the page's work for the key, the marks drawn again included), plus
// the time of the saves that split sent (request → answer). The saver waits
// a moment after a change on purpose before it writes; that wait is idle
// and left out, the work on either side of it is in.
//
//   node bench/window-marks-enter.mjs [--paragraphs 5000] [--marks 450] [--drifted 150] [--enters 15]

import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, programs, waitFor } from '../tests/window/support/desktop.js';
import { openInWindow } from './window-book.mjs';
import { makeBook } from './book-maker.mjs';
import { contextOf } from '../core/model/proof.js';
import { numberArg as arg } from './args.mjs';

const PARAGRAPHS = arg('paragraphs', 5000);
const MARKS = arg('marks', 450);
const DRIFTED = arg('drifted', 150);
const ENTERS = arg('enters', 15);

const q = (s) => `'${String(s).replaceAll("'", "''")}'`;
const sql = (path, ...statements) => execFileSync('sqlite3', [path, ...statements], { encoding: 'utf8', maxBuffer: 1 << 28 });
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(0.9 * (xs.length - 1))];

// Retypes the word `n` words out on one side of [from, to) in `side`.
const retype = (side, last) => {
  const words = side.split(' ');
  const i = last ? words.length - 2 : 1;
  if (i > 0 && i < words.length - 1 && words[i]) words[i] = `${words[i]}s`;
  return words.join(' ');
};

// Marks over the whole book, in book order, the first `DRIFTED` drifted.
function addMarks(path) {
  const rows = sql(path, '-json', `SELECT p.id, p.text FROM paragraphs p JOIN scenes s ON s.id = p.scene_id JOIN chapters c ON c.id = s.chapter_id
    ORDER BY c.position, s.position, p.position`);
  const paras = JSON.parse(rows);
  const out = ['BEGIN;'];
  for (let m = 0; m < MARKS; m++) {
    const p = paras[Math.floor((m * paras.length) / MARKS) + 1];
    const starts = [...p.text.matchAll(/\S+/g)].map((x) => [x.index, x.index + x[0].length]);
    const w = Math.floor(starts.length / 2);
    const [from] = starts[w];
    const to = starts[w + 1][1];
    let { before, after } = contextOf(p.text, from, to);
    if (m < DRIFTED) [before, after] = [retype(before, false), retype(after, true)];
    out.push(`INSERT INTO reading_marks (id, paragraph_id, who, pass, at, at_seq, kind, from_at, to_at, quote, text, before_text, after_text)
      VALUES (${q(`mark-${m}`)}, ${q(p.id)}, 'Reader', 'First read', '2024-02-01T00:00:00.000Z', 1, 'replace', ${from}, ${to},
      ${q(p.text.slice(from, to))}, 'words', ${q(before)}, ${q(after)});`);
  }
  out.push('COMMIT;');
  const script = `${path}.sql`;
  writeFileSync(script, out.join('\n'));
  sql(path, `.read ${script}`);
  rmSync(script);
}

// Runs in the page: the key's time, the frame after its change and the
// saves it sent.
const PROBE = `
  const B = (globalThis.__enter = { key: null, framed: null, saves: [] });
  addEventListener('keydown', () => { B.key = performance.now(); B.framed = null; B.saves = []; }, true);
  const view = globalThis.quirel.editor.view;
  const Plugin = view.state.plugins[0].constructor;
  view.updateState(view.state.reconfigure({ plugins: [...view.state.plugins, new Plugin({
    view: () => ({ update(v, prev) {
      if (v.state.doc === prev.doc || B.key === null || B.framed !== null) return;
      requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = () => { B.framed = performance.now() - B.key; }; ch.port2.postMessage(0); });
    } }),
  })] }));
  const send = globalThis.fetch;
  globalThis.fetch = async (url, init) => {
    const saving = /\\/ipc\\/(save_|append_entries)/.test(String(url)) && B.key !== null;
    const t = performance.now();
    const out = await send(url, init);
    if (saving) B.saves.push({ name: String(url), ms: performance.now() - t });
    return out;
  };
  return true;`;

// The caret in the middle of the `n`th paragraph of the open chapter.
const CARET = `
  const view = globalThis.quirel.editor.view;
  const doc = view.state.doc;
  let seen = -1, pos = null;
  doc.forEach((node, off) => {
    if (pos !== null || node.type.name !== 'paragraph' || node.textContent.length < 40) return;
    seen += 1;
    if (seen === arguments[0]) pos = off + 1 + Math.floor(node.content.size / 2);
  });
  if (pos === null) return false;
  const $at = doc.resolve(pos);
  const at = pos - $at.parentOffset + ($at.parent.textContent.indexOf(' ', $at.parentOffset) + 1 || $at.parentOffset);
  view.focus();
  view.dispatch(view.state.tr.setSelection(view.state.selection.constructor.near(doc.resolve(at))));
  view.nodeDOM($at.before())?.scrollIntoView({ block: 'center' });
  return document.activeElement === view.dom;`;

async function enters(program, path, withMarks) {
  const d = await openInWindow(program, path);
  try {
    if (withMarks) {
      await waitFor(() => d.execute('return globalThis.quirel.editor.marksShowing() && quirel.session.placedMarks().length === arguments[0]', MARKS), {
        what: 'the marks', timeout: 60000,
      });
    }
    await d.execute(PROBE);
    const times = [];
    for (let i = 0; i < ENTERS + 2; i++) {
      await waitFor(() => d.execute(CARET, 3 * i + 1), { what: 'the caret' });
      await d.press(KEYS.enter);
      await waitFor(() => d.execute('const B = globalThis.__enter; return B.framed !== null && B.saves.length > 0'), {
        what: 'the split saved', timeout: 60000,
      });
      // Any save still to come for the same key lands before the next one.
      await new Promise((r) => setTimeout(r, 2500));
      const all = await d.execute('return globalThis.__enter');
      if (i >= 2) times.push(all.framed + all.saves.reduce((a, s) => a + s.ms, 0));
    }
    return times;
  } finally {
    await d.stop();
  }
}

const books = mkdtempSync(join(tmpdir(), 'quirel-marks-enter-'));
try {
  const bare = join(books, 'Bare.quirel');
  const marked = join(books, 'Marked.quirel');
  console.log(`making a book of ${PARAGRAPHS} paragraphs…`);
  await makeBook(programs.headless, bare, { paragraphs: PARAGRAPHS, words: PARAGRAPHS * 25, entries: PARAGRAPHS * 2, scenes: 400, chapters: 60 });
  copyFileSync(bare, marked);
  addMarks(marked);
  // Taking turns, so neither book always meets a quieter machine.
  const without = [];
  const withMarks = [];
  for (let round = 0; round < 2; round++) {
    without.push(...(await enters(programs.quirel, bare, false)));
    withMarks.push(...(await enters(programs.quirel, marked, true)));
  }
  const ms = (x) => `${Math.round(x)} ms`;
  console.log(`Enter, key to saved, ${PARAGRAPHS} paragraphs (${without.length} Enters each):`);
  console.log(`  without marks  median ${ms(median(without))}  p90 ${ms(p90(without))}`);
  console.log(`  ${MARKS} marks (${DRIFTED} drifted)  median ${ms(median(withMarks))}  p90 ${ms(p90(withMarks))}  (${(median(withMarks) / median(without)).toFixed(2)}×)`);
} finally {
  rmSync(books, { recursive: true, force: true });
}
