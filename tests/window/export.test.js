// Export in the real program: the title bar's Export opens the studio, a PDF
// is saved through the dialog, the saved path opens in the default program,
// an ebook is zipped by the page's own zip library and reads back, and Escape
// gives the writing back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { KEYS, programs, startDesktop, waitFor } from './support/desktop.js';

const run = promisify(execFile);
const onPage = (d, script, ...args) => d.execute(script, ...args);

// A program of the test's own made the default for PDF in the desktop's
// folders, recording what it is asked to open.
function recordingOpener(d) {
  const script = join(d.home, 'record-open.sh');
  const log = join(d.home, 'opened.txt');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const apps = join(d.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'record-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Record\nExec=${script} %f\nMimeType=application/pdf;\n`,
  );
  mkdirSync(d.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(d.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\napplication/pdf=record-open.desktop\n');
  return () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
}

test(
  'Export saves a PDF through the dialog, opens it in the default program, and Escape closes the studio',
  { timeout: 180000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-export-'));
    const book = join(books, 'Harbour.quirel');
    const pdf = join(books, 'Harbour light.pdf');
    const epub = join(books, 'Harbour light.epub');
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [book, pdf, epub] });
    try {
      const opened = recordingOpener(d);
      await d.newBook();
      await d.typeInto('#page .writing', `Gulls wheeled over the harbour wall.${KEYS.enter}`);

      await waitFor(() => onPage(d, 'return !document.querySelector(".tb-export").disabled'), { what: 'Export ready' });
      await onPage(d, 'document.querySelector(".tb-export").click()');
      await waitFor(() => onPage(d, 'return !!document.querySelector(".export .ex-page")'), { what: 'the studio' });
      assert.equal(await onPage(d, 'return document.querySelector(".tb-export").getAttribute("aria-pressed")'), 'true');
      // Drawn over the writing, not merely present.
      assert.equal(
        await onPage(d, 'return !!document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest(".export")'),
        true,
      );
      await onPage(d, '[...document.querySelectorAll(".ex-segment")].find((b) => b.textContent === "PDF").click()');
      await waitFor(() => onPage(d, 'return /about \\d+ page/.test(document.querySelector(".ex-facts").textContent)'), {
        what: 'the page count',
      });
      await onPage(d, 'document.querySelector(".ex-save").click()');
      await waitFor(() => onPage(d, 'return !/^(Exporting…)?$/.test(document.querySelector(".ex-note").textContent)'), {
        what: 'the outcome',
        timeout: 30000,
      });
      assert.equal(await onPage(d, 'return document.querySelector(".ex-note").textContent'), `Saved to ${pdf}`);
      // Two frames, so the shot shows what the page has drawn.
      await d.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()))');
      await d.shotOnceDrawn('export-studio-saved');

      await run('qpdf', ['--check', pdf]);
      const { stdout } = await run('pdftotext', [pdf, '-']);
      assert.match(stdout, /Gulls wheeled over the harbour wall\./);

      await onPage(d, 'document.querySelector(".ex-saved").click()');
      await waitFor(() => opened().includes(pdf), { what: 'the default program asked to open the file' });

      await onPage(d, '[...document.querySelectorAll(".ex-segment")].find((b) => b.textContent === "Ebook").click()');
      await onPage(d, 'document.querySelector(".ex-save").click()');
      await waitFor(async () => (await onPage(d, 'return document.querySelector(".ex-note").textContent')) === `Saved to ${epub}`, {
        what: 'the ebook saved',
        timeout: 30000,
      });
      await run('unzip', ['-tq', epub]);
      const chapter = await run('unzip', ['-p', epub, 'OEBPS/ch001.xhtml']);
      assert.match(chapter.stdout, /Gulls wheeled over the harbour wall\./);

      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !document.querySelector(".export")'), { what: 'the studio to close' });
      assert.equal(await onPage(d, 'return document.querySelector(".tb-export").getAttribute("aria-pressed")'), 'false');
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
