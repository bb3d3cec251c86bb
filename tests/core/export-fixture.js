// Books and tools the export tests share: small fixture books, and the real
// validators run as child processes on files in a temporary folder.
import { execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const P = (id, text, marks) => ({ id, text, parents: [], ...(marks ? { marks } : {}) });

/** A book of chapters given as [title, dropCap, [scene texts...]] with each scene a list of paragraph texts. */
export function bookOf(title, chapters, id = 'book-1') {
  let n = 0;
  return {
    id,
    title,
    chapters: chapters.map(([chTitle, dropCap, scenes], c) => ({
      id: `c${c + 1}`,
      title: chTitle,
      dropCap,
      wordTarget: 0,
      scenes: scenes.map((texts, s) => ({
        id: `c${c + 1}s${s + 1}`,
        title: '',
        paragraphs: texts.map((t) => (typeof t === 'string' ? P(`p${++n}`, t) : { ...t, id: `p${++n}`, parents: [] })),
      })),
    })),
  };
}

export const testBook = () =>
  bookOf('The Test', [
    ['Arrival', 3, [['It was a dark night and the wind blew hard.', 'She said nothing.'], ['After the break.']]],
    ['Departure', 0, [['The end came quietly.']]],
  ]);

/**
 * Three chapters under 3-line drop caps opening in Arabic (its first word
 * joined across the cut: ق then الت), Hebrew and English, with a plain Arabic
 * paragraph after the first opening.
 */
export const rightToLeftBook = () =>
  bookOf('Tide', [
    ['One', 3, [['قالت نيل إن البحر هادئ اليوم. She read it aloud to the boats.', 'بيت جميل في المدينة.']]],
    ['Two', 3, [['אמרה ניל שהים שקט היום. She read it aloud to the boats.']]],
    ['Three', 3, [['Tyde came in over the flats.']]],
  ]);

/** A temporary folder for one test file; `file` writes bytes there and answers the path. */
export function scratch(t) {
  const dir = mkdtempSync(join(tmpdir(), 'quirel-export-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  let n = 0;
  return {
    dir,
    file(bytes, name = `out-${++n}`) {
      const path = join(dir, name);
      writeFileSync(path, bytes);
      return path;
    },
  };
}

/** Runs a tool and answers its standard output; a failing tool fails the test with its output. */
export function tool(cmd, args, options = {}) {
  try {
    return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
  } catch (e) {
    throw new Error(`${cmd} ${args.join(' ')} failed:\n${e.stdout ?? ''}${e.stderr ?? ''}`);
  }
}

/** `tool` without blocking, so slow validators run side by side. */
export function toolAsync(cmd, args, options = {}) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { encoding: 'utf8', ...options }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${cmd} ${args.join(' ')} failed:\n${stdout}${stderr}`));
      else resolve(stdout);
    });
  });
}
