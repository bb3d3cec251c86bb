// Another program holding the writer's book, in the real program: opening it
// says so in words that name the book and say what to do, on the chooser,
// with the title bar still the program's; once let go, Open book opens it.
// Typing while that program holds it again says so on the title bar with one
// stop before "Trying again…", and the words reach the book once it lets go.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { programs, startDesktop, waitFor } from './support/desktop.js';
import { sql } from './support/book-sql.js';

const run = promisify(execFile);
const onPage = (d, script, ...args) => d.execute(script, ...args);
const title = (d) => onPage(d, 'return document.querySelector(".tb-title").textContent');

// Whether a reader is kept out of the file right now: the engine's own
// answer to a read that does not wait.
async function keptOut(path) {
  try {
    await run('sqlite3', ['-cmd', '.timeout 0', path, 'SELECT count(*) FROM meta']);
    return false;
  } catch (e) {
    return /locked/.test(String(e.stderr));
  }
}

// Another program's connection holding the book's exclusive lock until let go.
async function holdBook(path) {
  const holder = spawn('sqlite3', [path], { stdio: ['pipe', 'ignore', 'ignore'] });
  const ended = new Promise((done) => holder.once('exit', done));
  holder.stdin.write('.timeout 20000\nBEGIN EXCLUSIVE;\n');
  await waitFor(() => keptOut(path), { what: 'the other program to hold the book' });
  return async () => {
    holder.stdin.end('ROLLBACK;\n');
    await ended;
  };
}

test(
  'another program holding the book: said by name at opening and once, with one stop, while typing',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-held-'));
    const path = join(books, 'Harbour.quirel');
    const words = `Another program holds a lock on “${path}”. Close that program, then try again.`;
    const d = await startDesktop({ program: programs.quirel, args: [path], dialogAnswers: [path], launch: false });
    let letGo = null;
    try {
      await d.createBook(path, 'Harbour');
      letGo = await holdBook(path);
      await d.launch();
      await d.pageReady();
      await waitFor(() => onPage(d, 'const t = document.querySelector(".chooser-trouble"); return !!t && !t.hidden'), {
        what: 'the chooser saying why',
        timeout: 30000,
      });
      assert.equal(await onPage(d, 'return document.querySelector(".chooser-trouble").textContent'), words);
      assert.equal(await title(d), 'Quirel');
      await letGo();
      letGo = null;

      // The writer closes that program and tries again.
      await d.click('.chooser-open');
      await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p[data-pid]")'), { what: 'the book' });
      await waitFor(async () => (await title(d)) === 'Harbour', { what: 'the book named on the title bar' });

      letGo = await holdBook(path);
      await d.typeInto('#page .writing', 'Gulls over the quay.');
      const standing = `Not saved — ${words} Trying again…`;
      await waitFor(async () => (await title(d)) === standing, { what: 'the save refused in words', timeout: 40000 });
      await letGo();
      letGo = null;
      await waitFor(async () => (await title(d)) === 'Harbour', { what: 'the words saved', timeout: 40000 });
      const stdout = await sql(path, 'SELECT text FROM paragraphs');
      assert.ok(stdout.includes('Gulls over the quay.'), stdout);
    } finally {
      await letGo?.();
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
