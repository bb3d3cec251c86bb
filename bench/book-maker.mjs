// Books for the window benchmarks, made through the real write path of the
// headless program (book_create, book_open, save_structure, append_entries,
// save_reading_mark), the same shape the native open benchmark uses, and a
// world file whose names stand in the prose, so every decoration has work.

import { spawn, execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { createInterface } from 'node:readline';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { madeUpWorld } from './made-up-names.js';

const quoted = (s) => `'${String(s).replaceAll("'", "''")}'`;

const WORDS = ['the', 'night', 'was', 'long', 'and', 'she', 'walked', 'along', 'river', 'where', 'lights', 'fell',
  'through', 'silent', 'houses', 'of', 'stone', 'before', 'morning', 'came', 'with', 'rain', 'over', 'hills'];
// World names that the prose mentions, and one misspelling in a while.
export const NAMES = ['Maren', 'Ostvale', 'Tarrow', 'Ilsbeth', 'Corrin', 'Weyland'];
const ODD = ['stoen', 'rivver', 'nihgt'];

let seed = 20240501;
const rand = (n) => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return (seed >>> 8) % n;
};
const uuid = () => randomUUID();
const iso = (seq) =>
  `2024-01-${String(1 + (Math.floor(seq / 86400) % 28)).padStart(2, '0')}T${String(Math.floor(seq / 3600) % 24).padStart(2, '0')}:${String(Math.floor(seq / 60) % 60).padStart(2, '0')}:${String(seq % 60).padStart(2, '0')}.000Z`;

function sentence(words, named) {
  const out = [];
  for (let i = 0; i < words; i++) {
    const r = rand(100);
    if (named && r < 3) out.push(NAMES[rand(NAMES.length)]);
    else if (named && r === 3) out.push(ODD[rand(ODD.length)]);
    else out.push(WORDS[rand(WORDS.length)]);
  }
  const text = out.join(' ');
  return `${text[0].toUpperCase()}${text.slice(1)}.`;
}

/** The headless program as a caller: one request a line, answers by id. */
function headless(program, env) {
  const child = spawn(program, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  let next = 0;
  createInterface({ input: child.stdout }).on('line', (line) => {
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    const w = waiting.get(msg.id);
    if (!w) return;
    waiting.delete(msg.id);
    if ('ok' in msg) w.done(msg.ok);
    else w.fail(new Error(`${w.command}: ${JSON.stringify(msg).slice(0, 300)}`));
  });
  return {
    call(command, args) {
      const id = ++next;
      return new Promise((done, fail) => {
        waiting.set(id, { done, fail, command });
        child.stdin.write(`${JSON.stringify({ id, command, args })}\n`);
      });
    },
    end() {
      child.stdin.end();
      return new Promise((done) => child.once('exit', done));
    },
  };
}

/**
 * Makes a book at `path`: `chapters` chapters of `scenes` scenes in all and
 * about `words` words over `paragraphs` paragraphs, with `entries` history
 * entries. `named` puts world names and a few misspellings into the prose;
 * `prose(n)`, when given, writes each paragraph's n words instead;
 * `marks` reading marks go on the first chapter's paragraphs; each chapter
 * sinks its first letter `dropCap` lines (0: none).
 */
export async function makeBook(program, path, {
  title = 'A Large Book', chapters = 60, scenes = 400, paragraphs = 10000, words = 250000, entries = 200000,
  named = false, marks = 0, prose = null, churn = 0, dropCap = 3,
} = {}) {
  const scratch = mkdtempSync(join(tmpdir(), 'quirel-bookmaker-'));
  const env = { ...process.env, HOME: scratch, XDG_DATA_HOME: join(scratch, 'data'), XDG_CONFIG_HOME: join(scratch, 'config') };
  const h = headless(program, env);
  try {
    await h.call('book_create', { path, title });
    const opened = await h.call('book_open', { path });
    const bookId = opened.book.id;
    const outline = [];
    const paras = [];
    const chapterIds = [];
    const sceneIds = [];
    let sceneNo = 0;
    let paraNo = 0;
    for (let ci = 0; ci < chapters; ci++) {
      const here = Math.floor((scenes * (ci + 1)) / chapters) - Math.floor((scenes * ci) / chapters);
      const list = [];
      for (let si = 0; si < here; si++, sceneNo++) {
        const count = Math.floor((paragraphs * (sceneNo + 1)) / scenes) - Math.floor((paragraphs * sceneNo) / scenes);
        const ps = [];
        for (let pi = 0; pi < count; pi++, paraNo++) {
          const n = Math.round(words / paragraphs);
          const p = { id: uuid(), text: prose ? prose(n) : sentence(n, named) };
          if (paraNo % 50 === 0) p.marks = [{ from: 0, to: 3, type: 'em' }];
          ps.push(p);
          paras.push({ ...p, chapter: ci, scene: sceneNo, index: pi });
        }
        const sid = uuid();
        sceneIds.push({ id: sid, chapter: ci, index: si });
        list.push({ id: sid, title: si === 0 ? '' : 'Scene', paragraphs: ps });
      }
      const cid = uuid();
      chapterIds.push(cid);
      outline.push({ id: cid, title: `Chapter ${ci + 1}`, dropCap, wordTarget: 4000, scenes: list });
    }
    await h.call('save_structure', { book: { id: bookId, title, chapters: outline } });

    let seq = 0;
    let batch = [];
    const flush = async () => {
      if (batch.length) await h.call('append_entries', { entries: batch });
      batch = [];
    };
    const add = async (entry) => {
      seq += 1;
      batch.push({ ...entry, seq, at: iso(seq) });
      if (batch.length === 1000) await flush();
    };
    // Each thing made where the outline has it, with its title, so the log
    // replays to the book.
    for (let ci = 0; ci < chapterIds.length; ci++) await add({ kind: 'chapter.created', id: chapterIds[ci], title: outline[ci].title, index: ci });
    for (const s of sceneIds) {
      await add({ kind: 'scene.created', id: s.id, chapterId: chapterIds[s.chapter], title: s.index === 0 ? '' : 'Scene', index: s.index });
    }
    const placeOf = (i) => ({ sceneId: sceneIds[paras[i].scene].id, index: paras[i].index, after: paras[i].index ? paras[i - 1].id : null });
    const parentsOf = (i) => (i % 20 === 0 && i > 0 ? [paras[i - 1].id] : []);
    for (let i = 0; i < paras.length; i++) await add({ kind: 'paragraph.created', id: paras[i].id, ...placeOf(i), parents: parentsOf(i) });
    const versions = Math.max(paras.length, entries - seq);
    for (let v = 0; v < versions; v++) {
      const i = v % paras.length;
      const lastRound = v >= versions - paras.length;
      await add({ kind: 'paragraph.version', id: paras[i].id, text: lastRound ? paras[i].text : sentence(25, false) });
    }
    // `churn` more entries of structure that leave the outline as it was: a
    // paragraph moved to the top of the book and back, or cut and put back.
    for (let c = 0; c + 1 < churn; c += 2) {
      const i = 1 + ((c * 7919) % (paras.length - 1));
      const { id } = paras[i];
      if ((c / 2) % 2) {
        await add({ kind: 'paragraph.moved', id, sceneId: sceneIds[0].id, index: 0, after: null });
        await add({ kind: 'paragraph.moved', id, ...placeOf(i) });
      } else {
        await add({ kind: 'paragraph.removed', id, sceneId: sceneIds[paras[i].scene].id, index: paras[i].index });
        await add({ kind: 'paragraph.created', id, ...placeOf(i), text: paras[i].text, parents: parentsOf(i) });
      }
    }
    await flush();

    for (let m = 0; m < marks; m++) {
      const p = paras[Math.floor((m * paras.length) / marks / chapters)];
      if (!p || p.chapter !== 0) continue;
      await h.call('save_reading_mark', {
        mark: {
          id: uuid(), paragraphId: p.id, note: 'Tighten this', by: 'Reader', pass: 'First read', done: false,
          at: iso(seq + m), atSeq: seq, kind: 'note', from: 0, to: 9, quote: p.text.slice(0, 9), text: '',
          before: '', after: p.text.slice(9, 30),
        },
      });
    }
    await h.call('book_close', {});
  } finally {
    await h.end();
    rmSync(scratch, { recursive: true, force: true });
  }
}

/** The tables of a world file, with its meta rows, as SQL. */
export const WORLD_TABLES = `CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT);
CREATE TABLE entries (id TEXT, type TEXT, name TEXT, kind TEXT, aliases TEXT, summary TEXT, body TEXT, home_id TEXT,
 reach TEXT, start_world TEXT, start_at INTEGER, start_precision TEXT, start_calendar TEXT, end_world TEXT,
 end_at INTEGER, end_precision TEXT, end_calendar TEXT, clock TEXT, clock_start INTEGER, created TEXT, edited TEXT,
 removed TEXT, icon TEXT, color TEXT, not_names TEXT);
CREATE TABLE details (id TEXT, entry_id TEXT, key TEXT, value TEXT, link_id TEXT, position INTEGER, since_world TEXT,
 since_at INTEGER, since_precision TEXT, since_calendar TEXT, source TEXT);
CREATE TABLE connections (id TEXT, a TEXT, b TEXT, label TEXT, back TEXT, position INTEGER, since_world TEXT,
 since_at INTEGER, since_precision TEXT, since_calendar TEXT, until_world TEXT, until_at INTEGER,
 until_precision TEXT, until_calendar TEXT, rel TEXT, sub TEXT);
CREATE TABLE pictures (id TEXT);
INSERT INTO meta VALUES ('format', 'sagery-world'), ('world_id', 'W1'), ('name', 'Erde');
`;

/** A world file at `path` whose entries are NAMES, and the book at `book` connected to it. */
export function makeWorld(path, book) {
  const q = quoted;
  let sql = WORLD_TABLES;
  NAMES.forEach((name, i) => {
    sql += `INSERT INTO entries (id, type, name, kind, aliases, summary, body, reach, created, edited, icon, color, not_names)
 VALUES (${q(`E${i}`)}, 'character', ${q(name)}, '', '[]', '', '', '[]', '2024-01-01', '2024-01-01', '', '', '[]');\n`;
  });
  execFileSync('sqlite3', [path], { input: sql });
  connectWorld(book, path);
}

/**
 * A world file at `path` of the made-up world's first `count` entries, a
 * summary, a body and two facts each, as a big world is.
 */
export function makeMadeUpWorld(path, count) {
  const { entries, prose } = madeUpWorld(count);
  const q = quoted;
  const sql = [`${WORLD_TABLES}BEGIN;`];
  entries.forEach((e, i) => {
    sql.push(`INSERT INTO entries VALUES (${q(e.id)}, ${q(e.type)}, ${q(e.name)}, 'kind', ${q(JSON.stringify(e.aliases))},
 ${q(prose(30))}, ${q(prose(40))}, NULL, '[]', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
 '2024-01-01', '2024-01-01', NULL, '', '', '[]');`);
    sql.push(`INSERT INTO details VALUES ('d${i}a', ${q(e.id)}, 'home', ${q(prose(3))}, NULL, 0, NULL, NULL, NULL, NULL, NULL),
 ('d${i}b', ${q(e.id)}, 'trade', ${q(prose(3))}, NULL, 1, NULL, NULL, NULL, NULL, NULL);`);
  });
  sql.push('COMMIT;');
  execFileSync('sqlite3', [path], { input: sql.join('\n'), maxBuffer: 1 << 30 });
}

/** Connects the book at `book` to the world file at `world`. */
export function connectWorld(book, world) {
  execFileSync('sqlite3', [book], { input: `INSERT OR REPLACE INTO meta (k, v) VALUES ('world_id', 'W1'), ('world_path', ${quoted(world)});` });
}
