// The export studio on its own, bundled as the page's module and driven from
// the test with a plain session object.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser } from './support/browser.js';
import { servePage } from './support/page-server.js';
import { scratch, tool } from '../core/export-fixture.js';

const sheet = (p) => readFileSync(new URL(`../../shell/${p}`, import.meta.url), 'utf8');
const STYLE = `<style>${sheet('theme/tokens.css')}\n${sheet('shell.css')}</style>`;
const WAIT = { timeout: 15_000 };

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function studioPage(t) {
  const server = await servePage({ entry: new URL('../../shell/export/export.js', import.meta.url), head: STYLE });
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1200, height: 800 });
  t.after(async () => {
    await page.close();
    await server.close();
  });
  await page.goto(server.url);
  await page.evaluate(async () => {
    globalThis.m = await import('/main.js');
    const P = (id, text) => ({ id, text, parents: [] });
    const chapter = (n, paragraphs, dropCap = 0) => ({
      id: `c${n}`,
      title: `Chapter title ${n}`,
      dropCap,
      wordTarget: 0,
      scenes: [{ id: `s${n}`, title: '', paragraphs }],
    });
    globalThis.bookOf = (text = 'Plain words here.') => ({
      id: 'b1',
      title: 'The Test',
      chapters: [chapter(1, [P('p1', text)], 3), chapter(2, [P('p2', 'Second chapter.')]), chapter(3, [P('p3', 'Third.')])],
    });
    globalThis.open = (extra = {}) => {
      globalThis.closes = 0;
      const { book = globalThis.bookOf(), drafts = [], entries = async () => [], ...rest } = extra;
      globalThis.studio = m.openExport({
        session: { book, drafts: () => drafts, allEntries: entries },
        details: { byline: 'Jo Smith' },
        onClose: () => globalThis.closes++,
        ...rest,
      });
    };
  });
  return page;
}

const facts = (page) => page.locator('.ex-facts').textContent();
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quirel.export.b1')));
const pressed = (page, group) => page.locator(`[aria-label="${group}"] [aria-pressed="true"]`).textContent();

test('a book with no stored options opens on Word in standard manuscript format', async (t) => {
  const page = await studioPage(t);
  await page.evaluate(() => open());
  await page.waitForFunction(() => /about \d+ pages? ·/.test(document.querySelector('.ex-facts').textContent), null, WAIT);
  assert.match(await facts(page), /^about \d+ pages? · 6 words · Times New Roman 12\/2\.0$/);
  assert.equal(await pressed(page, 'Format'), 'Word');
  assert.equal(await page.locator('.ex-save').textContent(), 'Save as Word…');
  assert.equal(await page.locator('.ex-title').textContent(), 'The Test');
  assert.ok((await page.locator('.ex-page').count()) >= 2);
  assert.match(await page.locator('.ex-run').first().textContent(), /^Smith \/ THE TEST \/ 1$/);
  // Ebook disables the page options but keeps their values.
  await page.getByRole('button', { name: 'A4' }).click();
  await page.locator('.ex-segment', { hasText: 'Ebook' }).click();
  for (const name of ['A4', '1 in', 'Smaller', 'Larger', 'Double']) {
    assert.equal(await page.getByRole('button', { name, exact: true }).isDisabled(), true, name);
  }
  assert.equal(await page.getByRole('switch', { name: 'Header on every page' }).isDisabled(), true);
  assert.match(await facts(page), /\d+ manuscript pages? · 6 words · font and size set by the e-reader$/);
  await page.locator('.ex-segment', { hasText: 'Word' }).click();
  assert.equal(await pressed(page, 'Paper'), 'A4');
  assert.equal(await page.getByRole('button', { name: 'A4' }).isDisabled(), false);
  assert.deepEqual(
    [(await stored(page)).format, (await stored(page)).pageSize],
    ['docx', 'a4'],
  );
});

test('PDF names the face it sets and the letters it cannot draw; Word and Ebook say neither', async (t) => {
  const page = await studioPage(t);
  await page.evaluate(() => {
    localStorage.setItem('quirel.export.b1', JSON.stringify({ format: 'pdf', font: 'newsreader', headerAuthor: true }));
    open({ book: bookOf('Alpha is \u03b1 and beta \u03b2.') });
  });
  await page.waitForFunction(() => /about/.test(document.querySelector('.ex-facts').textContent), null, WAIT);
  assert.match(
    await facts(page),
    / · Times New Roman 12\/2\.0 — Newsreader not available in PDF · 2 letters \(α β\) will print as “\?” in PDF — Word export keeps them$/,
  );
  for (const [format, tail] of [
    ['Word', / · Newsreader 12\/2\.0$/],
    ['Ebook', / · font and size set by the e-reader$/],
  ]) {
    await page.locator('.ex-segment', { hasText: format }).click();
    assert.match(await facts(page), tail);
  }
});

test('chapter ticks store a list, and null again when every chapter is in', async (t) => {
  const page = await studioPage(t);
  await page.evaluate(() => open());
  const chapters = page.getByRole('button', { name: /^Chapters/ });
  assert.equal(await chapters.locator('.ex-value').textContent(), 'All 3');
  assert.equal(await page.locator('.ex-list').count(), 0);
  await chapters.click();
  await page.locator('.ex-list-row', { hasText: 'Chapter title 2' }).locator('input').uncheck();
  assert.equal(await page.getByRole('button', { name: /^Chapters/ }).locator('.ex-value').textContent(), '2 of 3');
  assert.deepEqual((await stored(page)).chapters, ['c1', 'c3']);
  await page.locator('.ex-list-row', { hasText: 'Chapter title 2' }).locator('input').check();
  assert.equal((await stored(page)).chapters, null);
  assert.equal(await page.getByRole('button', { name: /^Chapters/ }).locator('.ex-value').textContent(), 'All 3');
  await page.getByRole('button', { name: 'Clear all' }).click();
  assert.deepEqual((await stored(page)).chapters, []);
  await page.waitForFunction(() => /^about 1 page · 0 words/.test(document.querySelector('.ex-facts').textContent), null, WAIT);
});

test('stored options from before the head had its own switch show "Your name" on', async (t) => {
  const page = await studioPage(t);
  await page.evaluate(() => {
    localStorage.setItem('quirel.export.b1', JSON.stringify({ showAuthor: false, dropCaps: true }));
    open();
  });
  assert.equal(await page.getByRole('switch', { name: 'Your name' }).getAttribute('aria-checked'), 'true');
  assert.equal(await page.locator('.ex-hint', { hasText: 'chapters have a drop cap' }).textContent(), '1 of 3 chapters have a drop cap.');
  await page.getByRole('switch', { name: 'Title page' }).click();
  assert.equal(await page.getByRole('switch', { name: 'Your name' }).isDisabled(), true);
});

test('a draft replays from the history, and one that cannot falls back with a note', async (t) => {
  const page = await studioPage(t);
  await page.evaluate(() => {
    const at = '2024-05-01T10:00:00.000Z';
    const entries = [
      { seq: 1, at, kind: 'chapter.created', id: 'c1', title: 'Old title', index: 0 },
      { seq: 2, at, kind: 'scene.created', id: 's1', chapterId: 'c1', index: 0, title: '' },
      { seq: 3, at, kind: 'paragraph.created', id: 'p1', sceneId: 's1', index: 0, after: null, text: 'Once words.', parents: [] },
      { seq: 4, at, kind: 'draft.made', name: 'First draft' },
    ];
    globalThis.fail = false;
    open({
      drafts: [
        { seq: 4, name: 'First draft', at },
        { seq: 9, name: 'Broken', at },
      ],
      entries: async () => {
        if (globalThis.fail) throw new Error('history unreadable');
        return entries;
      },
    });
  });
  await page.getByRole('button', { name: /^Version/ }).click();
  const rows = await page.locator('.ex-version .ex-list-name').allTextContents();
  assert.deepEqual(rows, ['Current version', 'Broken', 'First draft']);
  await page.locator('.ex-version', { hasText: 'First draft' }).click();
  await page.waitForFunction(() => document.querySelector('.ex-title').textContent === 'The Test — First draft', null, WAIT);
  await page.waitForFunction(() => /· 2 words ·/.test(document.querySelector('.ex-facts').textContent), null, WAIT);
  assert.equal(await page.locator('.ex-chapter').first().textContent(), 'Chapter 1 — Old title');
  await page.evaluate(() => (globalThis.fail = true));
  await page.getByRole('button', { name: /^Version/ }).click();
  await page.locator('.ex-version', { hasText: 'Broken' }).click();
  await page.waitForFunction(() => document.querySelector('.ex-note').textContent === 'Could not load draft — history unreadable', null, WAIT);
  assert.equal(await page.locator('.ex-title').textContent(), 'The Test');
  assert.match(await facts(page), /· 6 words ·/);
});

test('saving: a path, a cancelled dialog, a failure, the harness, and notes that clear', async (t) => {
  const page = await studioPage(t);
  await page.clock.install();
  await page.evaluate(() => {
    globalThis.answers = [];
    globalThis.opened = 0;
    open({
      save: async (name, bytes) => {
        globalThis.lastSave = { name, size: bytes.length, head: String.fromCharCode(...bytes.slice(0, 4)) };
        const next = globalThis.answers.shift();
        if (next instanceof Error) throw next;
        return next;
      },
      openSaved: async () => {
        globalThis.opened++;
        // The native refusal already names what failed.
        if (globalThis.opened > 1) throw new Error('Could not open file: no program');
      },
    });
  });
  const note = page.locator('.ex-note');
  await page.evaluate(() => globalThis.answers.push('/out/The Test.docx'));
  await page.locator('.ex-save').click();
  await page.waitForFunction(() => document.querySelector('.ex-note').textContent === 'Saved to /out/The Test.docx', null, WAIT);
  assert.deepEqual(await page.evaluate(() => [lastSave.name, lastSave.head]), ['The Test.docx', 'PK\u0003\u0004']);
  await page.clock.runFor(9000);
  assert.equal(await note.textContent(), 'Saved to /out/The Test.docx');
  await page.getByRole('button', { name: '/out/The Test.docx' }).click();
  await page.waitForFunction(() => globalThis.opened === 1, null, WAIT);
  await page.getByRole('button', { name: '/out/The Test.docx' }).click();
  await page.waitForFunction(() => document.querySelector('.ex-note').textContent === 'Could not open file — no program', null, WAIT);
  await page.clock.runFor(8100);
  assert.equal(await note.textContent(), '');

  await page.evaluate(() => globalThis.answers.push(null));
  await page.locator('.ex-segment', { hasText: 'PDF' }).click();
  await page.locator('.ex-save').click();
  await page.waitForFunction(() => globalThis.lastSave.name === 'The Test.pdf' && document.querySelector('.ex-note').textContent === '', null, WAIT);
  assert.equal(await page.evaluate(() => lastSave.head), '%PDF');
  assert.equal(await page.locator('.ex-save').isDisabled(), false);

  await page.evaluate(() => globalThis.answers.push(new Error('Export must be saved as .docx, .pdf or .epub.')));
  await page.locator('.ex-save').click();
  await page.waitForFunction(
    () => document.querySelector('.ex-note').textContent === 'Not saved — Export must be saved as .docx, .pdf or .epub.',
    null,
    WAIT,
  );
  assert.equal(await page.locator('.ex-save').textContent(), 'Save as PDF…');

  await page.evaluate(() => open());
  await page.locator('.ex-save').click();
  assert.equal(await note.textContent(), 'Export needs the app, not the browser harness.');
});

test('a long book counts pages while packing, then settles; Escape closes the studio once', async (t) => {
  const page = await studioPage(t);
  await page.evaluate(() => {
    const text = 'Word '.repeat(120).trim();
    const paragraphs = Array.from({ length: 900 }, (_, i) => ({ id: `p${i}`, text, parents: [] }));
    open({ book: { id: 'b1', title: 'Long', chapters: [{ id: 'c1', title: '', dropCap: 0, scenes: [{ id: 's', title: '', paragraphs }] }] } });
    globalThis.early = document.querySelector('.ex-facts').textContent;
  });
  assert.match(await page.evaluate(() => globalThis.early), /^counting pages… · 108,000 words/);
  await page.waitForFunction(() => /^about \d+ pages/.test(document.querySelector('.ex-facts').textContent), null, { timeout: 60_000 });
  const count = Number(/about (\d+)/.exec(await facts(page))[1]);
  assert.ok(count > 200, `${count} pages`);
  assert.ok((await page.locator('.ex-sheets .ex-page').count()) < 20, 'only nearby sheets are drawn');
  await page.locator('.ex-desk').evaluate((d) => (d.scrollTop = d.scrollHeight / 2));
  await page.waitForFunction(() => [...document.querySelectorAll('.ex-run')].some((r) => / \/ 1\d\d$/.test(r.textContent)), null, WAIT);

  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#export').count(), 0);
  assert.equal(await page.evaluate(() => globalThis.closes), 1);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => globalThis.closes), 1);
});

const oneChapter = (text, title = 'Long') => ({
  id: 'b1',
  title,
  chapters: [{ id: 'c1', title: 'One', dropCap: 0, scenes: [{ id: 's', title: '', paragraphs: [{ id: 'p', text, parents: [] }] }] }],
});
const sheetWords = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.ex-sheets .ex-page')].map((s) => ({
      at: Math.round(parseFloat(s.style.top) / (s.offsetHeight + 20)),
      words: [...s.querySelectorAll('.ex-line:not(.ex-run)')].map((l) => l.textContent).join(' ').split(/\s+/).filter(Boolean),
    })),
  );

test('the preview pages a paragraph longer than a sheet as the saved PDF does, every word on its sheet', async (t) => {
  const { file } = scratch(t);
  const page = await studioPage(t);
  const text = Array.from({ length: 3000 }, (_, i) => `word${i}`).join(' ');
  await page.evaluate(
    ({ book }) => {
      localStorage.setItem('quirel.export.b1', JSON.stringify({ format: 'pdf' }));
      open({
        book,
        save: async (name, bytes) => {
          globalThis.saved = Array.from(bytes);
          return `/out/${name}`;
        },
      });
    },
    { book: oneChapter(text) },
  );
  await page.waitForFunction(() => /^about \d+ pages/.test(document.querySelector('.ex-facts').textContent), null, WAIT);
  const count = Number(/about (\d+)/.exec(await facts(page))[1]);
  await page.locator('.ex-save').click();
  await page.waitForFunction(() => globalThis.saved, null, WAIT);
  const path = file(Buffer.from(await page.evaluate(() => globalThis.saved)));
  assert.equal(Number(/Pages:\s+(\d+)/.exec(tool('pdfinfo', [path]))[1]), count);
  assert.ok(count >= 10, `${count} pages`);

  // Sheet by sheet, the same words as the file's page, the running head aside.
  const compare = async () => {
    for (const { at, words } of await sheetWords(page)) {
      const printed = tool('pdftotext', ['-f', String(at + 1), '-l', String(at + 1), path, '-']).split(/\s+/).filter(Boolean);
      assert.deepEqual(words, printed.slice(5), `sheet ${at + 1}`);
    }
  };
  await compare();
  const first = await sheetWords(page);
  assert.deepEqual(first[1].words.slice(0, 5), ['Chapter', '1', '—', 'One', 'word0']);
  await page.locator('.ex-desk').evaluate((d) => (d.scrollTop = d.scrollHeight));
  await page.waitForFunction((n) => [...document.querySelectorAll('.ex-run')].some((r) => r.textContent.endsWith(` / ${n}`)), count, WAIT);
  await compare();
  assert.equal((await sheetWords(page)).at(-1).words.at(-1), 'word2999');
});

test('a save goes before the page count, which picks up again after it', async (t) => {
  const page = await studioPage(t);
  await page.evaluate(() => {
    const text = 'Word '.repeat(120).trim();
    const paragraphs = Array.from({ length: 900 }, (_, i) => ({ id: `p${i}`, text, parents: [] }));
    open({
      book: { id: 'b1', title: 'Long', chapters: [{ id: 'c1', title: '', dropCap: 0, scenes: [{ id: 's', title: '', paragraphs }] }] },
      save: () =>
        new Promise((resolve) => {
          globalThis.release = () => resolve(null);
        }),
    });
    document.querySelector('.ex-save').click();
  });
  await page.waitForFunction(() => globalThis.release, null, WAIT);
  const during = await facts(page);
  assert.match(during, /^counting pages…/);
  // Several idle turns pass while the save dialog is up; the count does not move.
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        let n = 0;
        const turn = () => (++n < 6 ? requestIdleCallback(turn) : resolve());
        requestIdleCallback(turn);
      }),
  );
  assert.equal(await facts(page), during);
  await page.evaluate(() => globalThis.release());
  await page.waitForFunction(() => /^about \d+ pages/.test(document.querySelector('.ex-facts').textContent), null, { timeout: 60_000 });
});

test('Ebook draws no running head; the word count is grouped where the locale is bare; ticks suit the dark studio', async (t) => {
  const page = await studioPage(t);
  await page.evaluate((book) => {
    // A session started in the C locale formats numbers as POSIX does: no grouping.
    const Base = Intl.NumberFormat;
    const posix = (locales) => locales ?? 'en-US-u-va-posix';
    Intl.NumberFormat = function (locales, o) {
      return new Base(posix(locales), o);
    };
    Number.prototype.toLocaleString = function (locales, o) {
      return new Base(posix(locales), o).format(this);
    };
    open({ book });
  }, oneChapter(Array(1981).fill('word').join(' ')));
  await page.waitForFunction(() => /^about \d+ pages/.test(document.querySelector('.ex-facts').textContent), null, WAIT);
  assert.match(await facts(page), / · 1,981 words · /);
  assert.ok((await page.locator('.ex-run').count()) > 0);
  await page.locator('.ex-segment', { hasText: 'Ebook' }).click();
  await page.waitForFunction(() => /manuscript pages? ·/.test(document.querySelector('.ex-facts').textContent), null, WAIT);
  assert.equal(await page.locator('.ex-run').count(), 0);
  assert.ok((await page.locator('.ex-line').count()) > 0);

  await page.locator('[data-key="open:chapters"]').click();
  const tick = await page.locator('.ex-tick').first().evaluate((box) => {
    const s = getComputedStyle(box);
    const probe = document.createElement('span');
    probe.style.color = 'var(--accent)';
    box.parentElement.append(probe);
    return { appearance: s.appearance, background: s.backgroundColor, accent: getComputedStyle(probe).color, checked: box.checked };
  });
  assert.equal(tick.appearance, 'none');
  assert.ok(tick.checked);
  assert.equal(tick.background, tick.accent);
});

test('Word and Ebook preview the letters the PDF cannot set, kept inside the text width; PDF shows its “?”', async (t) => {
  const page = await studioPage(t);
  const kept = 'He wrote \u05e9\u05dc\u05d5\u05dd and \u0645\u0631\u062d\u0628\u0627 and \u4f60\u597d \u{1F642}.';
  const wide = '\u6625\u7720\u4e0d\u89c9\u6653'.repeat(60);
  await page.evaluate(
    (book) => {
      localStorage.setItem('quirel.export.b1', JSON.stringify({ format: 'docx', runningHeader: false, showCover: false }));
      open({ book });
    },
    { ...oneChapter(kept), chapters: [{ ...oneChapter(kept).chapters[0], scenes: [{ id: 's', title: '', paragraphs: [
      { id: 'p1', text: kept, parents: [] },
      { id: 'p2', text: wide, parents: [] },
    ] }] }] },
  );
  // Every line of the first sheet, and how far past the text width the furthest one runs.
  const shown = () =>
    page.evaluate(() => {
      const sheet = document.querySelector('.ex-sheets .ex-page');
      const box = sheet.getBoundingClientRect();
      const inner = box.right - 96;
      const lines = [...sheet.querySelectorAll('.ex-line')];
      return { text: lines.map((l) => l.textContent).join('\n'), over: Math.max(...lines.map((l) => l.getBoundingClientRect().right - inner)) };
    });
  for (const format of ['Word', 'Ebook']) {
    await page.locator('.ex-segment', { hasText: format }).click();
    await page.waitForFunction(() => /about|manuscript/.test(document.querySelector('.ex-facts').textContent), null, WAIT);
    const { text, over } = await shown();
    assert.ok(text.includes(kept), `${format}: ${text.slice(0, 80)}`);
    assert.ok(text.includes(wide.slice(0, 20)), format);
    assert.equal(text.includes('?'), false, format);
    assert.ok(over <= 12, `${format}: a line runs ${over}px past the margin`);
  }
  await page.locator('.ex-segment', { hasText: 'PDF' }).click();
  await page.waitForFunction(() => /print as/.test(document.querySelector('.ex-facts').textContent), null, WAIT);
  assert.match((await shown()).text, /He wrote \?{4} and \?{5} and \?\? \?\./);
  if (process.env.QUIREL_SHOTS) {
    await page.locator('.ex-segment', { hasText: 'Word' }).click();
    await page.screenshot({ path: `${process.env.QUIREL_SHOTS}/export-letters.png` });
  }
});
