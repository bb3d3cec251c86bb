// The writer window's page as the program packs it (the real bundle and
// index.html), in Chromium. Without an /ipc/ of its own the page runs on the
// in-memory book; with `?live` it behaves as inside the program's window and
// talks to a small fake of the native side kept here, which holds books in
// memory across reloads the way the book file would.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { bundleForFile } from './support/bundle.js';
import { pressMenu } from './support/writer-window.js';

const WAIT = { timeout: 15_000 };

const bundle = bundleForFile();

// ---- a fake native side: books in memory, dialogs answering from queues

const clone = (v) => JSON.parse(JSON.stringify(v));

function starterBook(title) {
  return {
    id: randomUUID(),
    title,
    chapters: [
      {
        id: randomUUID(),
        title: '',
        dropCap: 0,
        wordTarget: 0,
        scenes: [{ id: randomUUID(), title: '', paragraphs: [{ id: randomUUID(), text: '', parents: [], marks: null }] }],
      },
    ],
  };
}

function headOf(log, book) {
  const parents = {};
  const chapters = [];
  const scenes = [];
  const newest = new Map();
  for (const e of log) {
    if (e.kind === 'paragraph.created') parents[e.id] = e.parents ?? [];
    if (e.kind === 'chapter.created') chapters.push(e.id);
    if (e.kind === 'scene.created') scenes.push(e.id);
    if (e.kind === 'paragraph.version') newest.set(e.id, e.text);
  }
  const unsettled = [];
  for (const ch of book.chapters)
    for (const sc of ch.scenes)
      for (const p of sc.paragraphs) if (p.text && newest.get(p.id) !== p.text) unsettled.push(p.id);
  return { lastSeq: log.length ? log[log.length - 1].seq : 0, parents, chapters, scenes, starred: [], drafts: [], unsettled };
}

function paragraphOf(book, id) {
  for (const ch of book.chapters) for (const sc of ch.scenes) for (const p of sc.paragraphs) if (p.id === id) return p;
  return null;
}

function fakeNative() {
  const st = {
    books: new Map(),
    assigned: null,
    open: null,
    dialogs: [],
    failSave: null,
    // Refuses each mark write with this text while set.
    failMarks: null,
    refuseTogether: null,
    hang: false,
    // Each reading mark's row as written, beside the words its paragraph
    // held in the book at that moment.
    marks: [],
    destroyed: 0,
    page: null,
    lastOpenFails: null,
  };
  const held = () => {
    const b = st.books.get(st.open);
    if (!b) throw 'No book open.';
    return b;
  };
  const writing = () => {
    // `hang`: true never answers; a promise answers when it settles.
    if (st.hang) return st.hang === true ? new Promise(() => {}) : st.hang.then(() => null);
    if (st.failSave) throw st.failSave;
    return null;
  };
  const ipc = {
    launched_with: () => null,
    wanted_scene: () => null,
    book_last: () => st.assigned,
    book_create: ({ path, title }) => {
      if (st.books.has(path)) throw 'A file of that name is already there.';
      st.books.set(path, { book: starterBook(title), log: [] });
      st.assigned = path;
      return null;
    },
    book_open: ({ path }) => {
      if (st.lastOpenFails) throw st.lastOpenFails;
      const b = st.books.get(path);
      if (!b) throw `${path} not found.`;
      st.assigned = path;
      st.open = path;
      return { path, book: clone(b.book), log: headOf(b.log, b.book) };
    },
    book_check: ({ path }) => {
      if (!st.books.has(path)) throw `${path} not found.`;
      st.assigned = path;
      return { path };
    },
    book_recent: () => [...st.books.keys()].map((path) => ({ name: path.split('/').pop().replace(/\.quirel$/, ''), path })),
    book_close: () => {
      st.assigned = null;
      st.open = null;
      return null;
    },
    reading_marks: () => [],
    // A mark's row is taken even while the words are refused, as a write
    // that fails only for the words would leave it.
    save_reading_mark: ({ mark }) => {
      if (st.failMarks) throw st.failMarks;
      st.marks.push({ mark: clone(mark), words: paragraphOf(held().book, mark.paragraphId)?.text ?? null });
      return null;
    },
    log_versions: () => [],
    log_counts: () => ({ versions: 0, cut: 0, firstAt: null, lastAt: null }),
    save_structure: async ({ book }) => {
      await writing();
      held().book = clone(book);
      return null;
    },
    save_text: async ({ paragraphId, text, marks }) => {
      await writing();
      const p = paragraphOf(held().book, paragraphId);
      if (p) Object.assign(p, { text, marks });
      return null;
    },
    append_entries: async ({ entries }) => {
      await writing();
      const log = held().log;
      for (const e of entries) log.push(clone(e));
      return null;
    },
    save_together: async ({ book, entries }) => {
      await writing();
      // `refuseTogether` answers the refusal of one such write, or null.
      const refused = st.refuseTogether?.();
      if (refused) throw refused;
      const b = held();
      b.book = clone(book);
      for (const e of entries) b.log.push(clone(e));
      return null;
    },
    log_all: () => clone(held().log),
    book_facts: () => ({ path: st.open, bytes: 2048, schemaVersion: 3, created: null, modified: null }),
    book_details: () => ({ author: '', byline: '', email: '', address: '', dropcap: '', ...held().details, title: held().book.title }),
    set_book_details: async ({ details }) => {
      await writing();
      const b = held();
      b.details = { ...b.details, ...details };
      if (typeof details.title === 'string') b.book.title = details.title;
      return null;
    },
  };
  const shell = {
    watch: () => null,
    destroy: () => {
      st.destroyed += 1;
      return null;
    },
    reload: () => {
      setTimeout(() => st.page?.reload().catch(() => {}), 0);
      return null;
    },
    'save-dialog': () => (st.dialogs.length ? st.dialogs.shift() : null),
    'open-dialog': () => (st.dialogs.length ? st.dialogs.shift() : null),
    'is-maximised': () => false,
  };
  return { st, ipc, shell, calls: [] };
}

// ---- serving the bundle

const serve = (native) => bundle.serve({ native });

// A window on the bundle: `native` (a fake, for `?live`), `clock` (install a
// fake clock before the page loads), `width`.
async function openWindow(t, { native = null, clock = false, width = 1280, ready = '#page .writing' } = {}) {
  const server = await serve(native);
  const page = await bundle.browser.newPage();
  await page.setViewportSize({ width, height: 800 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  if (native) native.st.page = page;
  t.after(async () => {
    // The clock belongs to the whole browser context: let time flow again
    // for the windows after this one.
    if (clock) await page.clock.resume();
    await page.close();
    await server.close();
  });
  const start = Date.now();
  if (clock) await page.clock.install({ time: start });
  await page.goto(`${server.url}${native ? '?live' : ''}`);
  // Time flows while the page boots, then stands still until a test moves it.
  if (clock) {
    await page.waitForSelector(ready, WAIT);
    await page.clock.pauseAt(start + 3_600_000);
  }
  return { page, errors, server };
}

const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, WAIT);

// Waits for a condition on this side (the fake native's state).
async function until(check, what) {
  const end = Date.now() + WAIT.timeout;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
const titleText = (page) => page.$eval('.tb-title', (e) => e.textContent);
const writing = (page) => page.waitForSelector('#page .writing', WAIT);
const editorText = (page) => page.$eval('#page .writing', (e) => e.innerText);
const callsOf = (native, name) => native.calls.filter((c) => c.name === name);

async function rowsOf(page, selector = '.tb-dropdown') {
  return page.$$eval(`${selector} > *`, (nodes) =>
    nodes.map((n) => {
      if (n.classList.contains('menu-rule')) return '—';
      return {
        label: n.querySelector('.menu-label')?.textContent,
        hint: n.querySelector('.menu-hint')?.textContent ?? null,
        on: n.dataset.tick ?? null,
        enabled: n.getAttribute('aria-disabled') !== 'true',
      };
    }),
  );
}

async function typeInBook(page, words) {
  await writing(page);
  await page.click('#page .writing');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(words);
}

// ---- outside the program's window

test('outside the window the page boots straight into an in-memory book and writes', async (t) => {
  const { page, errors } = await openWindow(t);
  await writing(page);
  assert.equal(await titleText(page), 'Untitled');
  assert.equal(await page.title(), 'Quirel Writer');
  // The frame: both sides open at 1,280 px, the paper under the writing.
  assert.equal(await page.$eval('#frame', (f) => `${f.dataset.spine}/${f.dataset.panels}`), 'open/open');
  assert.equal(await page.$('.tb-window'), null, 'no window buttons outside the window');
  await typeInBook(page, 'It was a quiet night.');
  await waitFor(page, () => document.querySelector('#page .writing').innerText.includes('It was a quiet night.'));
  assert.deepEqual(errors, []);
});

test('menus open with their exact rows, hints and ticks', async (t) => {
  const { page } = await openWindow(t);
  await writing(page);

  await page.click('.tb-menu[data-menu="file"]');
  await page.waitForSelector('.tb-dropdown[data-menu="file"]');
  assert.deepEqual(await rowsOf(page), [
    { label: 'New book…', hint: null, on: null, enabled: false },
    { label: 'Open book…', hint: null, on: null, enabled: false },
    { label: 'Recent', hint: null, on: null, enabled: false },
    '—',
    { label: 'Export…', hint: null, on: null, enabled: true },
    { label: 'Proof', hint: null, on: null, enabled: false },
    { label: 'Save a copy…', hint: null, on: null, enabled: false },
    { label: 'Show in Folder', hint: null, on: null, enabled: false },
    '—',
    { label: 'Close book', hint: null, on: null, enabled: false },
  ]);
  assert.equal(await page.$eval('.tb-dropdown', (m) => m.classList.contains('has-ticks')), false);

  // A second click closes; sliding onto another button while open opens it.
  await page.click('.tb-menu[data-menu="file"]');
  await waitFor(page, () => !document.querySelector('.tb-dropdown'));
  await page.click('.tb-menu[data-menu="file"]');
  await page.hover('.tb-menu[data-menu="edit"]');
  await page.waitForSelector('.tb-dropdown[data-menu="edit"]');
  const edit = await rowsOf(page);
  assert.deepEqual(
    edit.map((r) => (r === '—' ? r : `${r.label}|${r.hint}`)),
    ['Undo|Ctrl+Z', 'Redo|Ctrl+Y', '—', 'Cut|Ctrl+X', 'Copy|Ctrl+C', 'Paste|Ctrl+V', '—', 'Select all|Ctrl+A', '—',
      'Find in the book…|Ctrl+F', 'Command menu|\\'],
  );
  assert.equal(edit.find((r) => r.label === 'Paste').enabled, true);
  assert.equal(edit.find((r) => r.label === 'Cut').enabled, false, 'nothing is selected');

  await page.hover('.tb-menu[data-menu="view"]');
  await page.waitForSelector('.tb-dropdown[data-menu="view"]');
  const viewRows = await rowsOf(page);
  assert.deepEqual(
    viewRows.filter((r) => r !== '—').map((r) => r.label),
    // Outside the program's window the Lore tab is there, so its underlines are offered.
    ['Read the book…', 'Focus', 'Your marks', 'Show marks', 'Underline lore names', 'Chapters', 'History', 'Show removed paragraphs', 'Spelling'],
  );
  assert.equal(viewRows.find((r) => r.label === 'Chapters').on, 'on');
  assert.equal(viewRows.find((r) => r.label === 'Chapters').hint, 'Ctrl+Shift+B');
  assert.equal(await page.$eval('.tb-dropdown', (m) => m.classList.contains('has-ticks')), true);

  // Escape closes the menu and goes no further.
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.querySelector('.tb-dropdown'));

  await page.click('.tb-menu[data-menu="drafts"]');
  assert.deepEqual(
    (await rowsOf(page)).map((r) => (r === '—' ? r : r.label)),
    ['Mark a draft…', 'All drafts…', '—', 'Go back to a draft…'],
  );
  // Sliding over from Drafts opens Settings; no click needed.
  await page.hover('.tb-menu[data-menu="settings"]');
  await page.waitForSelector('.tb-dropdown[data-menu="settings"]');
  assert.deepEqual(
    (await rowsOf(page)).map((r) => (r === '—' ? r : r.label)),
    ['Book settings…', '—', 'Interface size', 'Text size', 'Line width', 'Indent paragraphs', '—', 'Theme', '—',
      'Keyboard…', '—', 'About Quirel…'],
  );

  // The interface-size flyout: one row per size, 100 % ticked with its key.
  await page.hover('.tb-dropdown .menu-row:has-text("Interface size")');
  await page.waitForSelector('.tb-dropdown .is-flyout');
  const sizes = await rowsOf(page, '.tb-dropdown .is-flyout');
  assert.deepEqual(sizes.map((r) => `${r.label}|${r.hint}|${r.on}`), [
    '90%|null|off', '100%|Ctrl+0|on', '110%|null|off', '125%|null|off', '150%|null|off',
  ]);
  await page.click('.tb-dropdown .is-flyout .menu-row:has-text("110%")');
  await waitFor(page, () => document.documentElement.style.getPropertyValue('--ui-scale') === '1.1');
  assert.equal(await page.$('.tb-dropdown'), null, 'a row closes its menu');

  // Line width rows say how many characters a line holds.
  await page.click('.tb-menu[data-menu="settings"]');
  await page.hover('.tb-dropdown .menu-row:has-text("Line width")');
  const widths = await rowsOf(page, '.tb-dropdown .is-flyout');
  assert.equal(widths.length, 6);
  assert.match(widths[0].label, /^about \d+ characters$/);
});

test('a flyout lets go 150 ms after the pointer moves to another row, and keeps if it comes back', async (t) => {
  const { page } = await openWindow(t, { clock: true });
  await writing(page);
  await page.click('.tb-menu[data-menu="settings"]');
  const row = (label) => page.locator('.tb-dropdown > .menu-row', { hasText: label });
  await row('Interface size').hover();
  await page.waitForSelector('.tb-dropdown .is-flyout');

  // Across one row and back in time: the flyout stays.
  await row('Indent paragraphs').hover();
  await page.clock.runFor(100);
  await row('Interface size').hover();
  await page.clock.runFor(300);
  assert.ok(await page.$('.tb-dropdown .is-flyout'));

  // Onto another row for good: gone after the grace.
  await row('About Quirel').hover();
  await page.clock.runFor(140);
  assert.ok(await page.$('.tb-dropdown .is-flyout'), 'still there inside the grace');
  await page.clock.runFor(20);
  assert.equal(await page.$('.tb-dropdown .is-flyout'), null);
});

test('a failed menu action shows its label and the error for six seconds, then the title', async (t) => {
  const { page } = await openWindow(t, { clock: true });
  await writing(page);
  await page.click('.tb-menu[data-menu="settings"]');
  await page.hover('.tb-dropdown .menu-row:has-text("Theme")');
  await page.click('.tb-dropdown .is-flyout .menu-row:has-text("Bring in a palette")');
  await waitFor(page, () => document.querySelector('.tb-title').classList.contains('is-trouble'));
  const said = await titleText(page);
  assert.match(said, /^Bring in a palette failed: .+/);
  assert.equal(await page.$eval('.tb-title', (e) => e.title), said, 'the whole text is the tooltip');
  await page.clock.runFor(5990);
  assert.equal(await titleText(page), said);
  await page.clock.runFor(20);
  assert.equal(await titleText(page), 'Untitled');
});

test('About in an ordinary browser names the harness', async (t) => {
  const { page } = await openWindow(t);
  await writing(page);
  await page.click('.tb-menu[data-menu="settings"]');
  await page.click('.tb-dropdown .menu-row:has-text("About Quirel")');
  await page.waitForSelector('#about');
  await waitFor(page, () => document.querySelector('#about .about-version').textContent !== '…');
  assert.equal(await page.$eval('#about .about-version', (e) => e.textContent), 'the browser harness');
  assert.equal(await page.$eval('#about .about-built', (e) => e.textContent), 'no exe, so there is no build date');
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.getElementById('about'));
});

test('a narrow window starts with both sides as rails; opening one keeps the writing wide enough', async (t) => {
  const { page } = await openWindow(t, { width: 1100 });
  await writing(page);
  assert.equal(await page.$eval('#frame', (f) => `${f.dataset.spine}/${f.dataset.panels}`), 'rail/rail');
  await page.setViewportSize({ width: 800, height: 800 });
  await page.click('#side-left .rail');
  await waitFor(page, () => document.getElementById('frame').dataset.spine === 'open');
  await page.click('#side-right .rail');
  // Both do not fit at 800 px: the side opened longest ago gives way.
  await waitFor(page, () => {
    const f = document.getElementById('frame').dataset;
    return f.panels === 'open' && f.spine === 'rail';
  });
  await page.setViewportSize({ width: 1300, height: 800 });
  await waitFor(page, () => document.getElementById('frame').dataset.spine === 'open');
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.side.spine')), 'open');
});

test('a side dragged by its grip stays between 150 px and 34 % of the window; a double-click forgets the width', async (t) => {
  const { page } = await openWindow(t, { width: 1280 });
  await writing(page);
  const sideWidth = (w) =>
    waitFor(page, (want) => Math.abs(document.getElementById('side-left').getBoundingClientRect().width - want) < 0.6, w);
  const drag = async (by) => {
    const at = await page.$eval('#side-left > .grip', (g) => {
      const r = g.getBoundingClientRect();
      return { x: r.left + 3, y: r.top + 200 };
    });
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x + by, at.y, { steps: 4 });
    await page.mouse.up();
  };
  await sideWidth(172);
  await drag(-600);
  await sideWidth(150);
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.side.spine.width')), '150');
  await drag(2000);
  await sideWidth(1280 * 0.34);
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.side.spine.width')), '435');
  await page.dblclick('#side-left > .grip');
  await sideWidth(172);
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.side.spine.width')), null);
});

// ---- inside the program's window (a fake native side)

test('first launch: the chooser, a new book, words typed, and the words again after a reload', async (t) => {
  const native = fakeNative();
  const { page, errors } = await openWindow(t, { native });
  await page.waitForSelector('.chooser');
  assert.equal(await page.$eval('.chooser-trouble', (e) => e.hidden), true);
  assert.equal(await titleText(page), 'Quirel');
  assert.equal(await page.$$eval('.tb-window .wb', (b) => b.map((x) => x.getAttribute('aria-label')).join()), 'Minimize,Maximize,Close');

  // Cancelled: nothing happens.
  await page.click('.chooser-new');
  await until(() => callsOf(native, 'save-dialog').length === 1, 'the dialog');
  assert.equal(callsOf(native, 'book_create').length, 0);
  assert.ok(await page.$('.chooser'));

  // A name written in capitals still loses its extension.
  native.st.dialogs.push('/books/My Novel.QUIREL');
  await page.click('.chooser-new');
  await writing(page);
  assert.deepEqual(callsOf(native, 'book_create')[0].args, { path: '/books/My Novel.QUIREL', title: 'My Novel' });
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'My Novel');

  await typeInBook(page, 'The lamp was lit at dusk.');
  const saved = () => {
    const b = native.st.books.get('/books/My Novel.QUIREL').book;
    return b.chapters.flatMap((c) => c.scenes.flatMap((s) => s.paragraphs.map((p) => p.text))).join('\n');
  };
  await until(() => saved().includes('The lamp was lit at dusk.'), 'the words in the book');

  await page.reload();
  await writing(page);
  assert.match(await editorText(page), /The lamp was lit at dusk\./);
  assert.equal(await titleText(page), 'My Novel');
  assert.deepEqual(errors, []);
});

test('a last book that will not open shows the chooser with the failure as text', async (t) => {
  const native = fakeNative();
  native.st.assigned = '/gone/<b>Lost</b>.quirel';
  const { page } = await openWindow(t, { native });
  await page.waitForSelector('.chooser');
  assert.equal(await page.$eval('.chooser-trouble', (e) => e.textContent), '/gone/<b>Lost</b>.quirel not found.');
  assert.equal(await page.$('.chooser-trouble b'), null, 'markup in a failure stays text');

  // Open book refused: the refusal replaces the line and the chooser stays.
  native.st.dialogs.push('/other.quirel');
  await page.click('.chooser-open');
  await waitFor(page, () => document.querySelector('.chooser-trouble').textContent === '/other.quirel not found.');

  // The interface-size keys work from the chooser on: down stops at 90 %, Ctrl+0 resets.
  const uiScale = () => page.evaluate(() => document.documentElement.style.getPropertyValue('--ui-scale'));
  for (let i = 0; i < 3; i++) await page.keyboard.press('Control+-');
  assert.equal(await uiScale(), '0.9');
  await page.keyboard.press('Control+0');
  assert.equal(await uiScale(), '1');

  // Closing from the chooser lets the window go at once.
  await page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  await until(() => native.st.destroyed === 1, 'the window to go');
});

test('once a book is chosen the chooser takes no second choice while that book loads', async (t) => {
  const native = fakeNative();
  native.st.books.set('/a.quirel', { book: starterBook('A'), log: [] });
  native.st.books.set('/b.quirel', { book: starterBook('B'), log: [] });
  // The chosen book's reading marks never arrive, so the chooser stays up.
  native.ipc.reading_marks = () => new Promise(() => {});
  const { page } = await openWindow(t, { native });
  await page.waitForSelector('.chooser');
  native.st.dialogs.push('/a.quirel', '/b.quirel');
  await page.click('.chooser-open');
  await until(() => native.calls.some((c) => c.name === 'book_open'), 'the first book to be opened');
  await until(() => native.calls.some((c) => c.name === 'reading_marks'), 'the first book to start loading');
  await page.click('.chooser-open');
  // A refused click leaves no trace to wait for; an evaluate round trip
  // lets any handler it would start reach the native side first.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  const opens = native.calls.filter((c) => c.name === 'book_open' || c.name === 'open-dialog');
  assert.deepEqual(opens.map((c) => c.args.path ?? c.name), ['open-dialog', '/a.quirel']);
  assert.equal(native.st.open, '/a.quirel');
});

// Fires a native event until the page shows it heard it: the listeners are
// put up once the first chapter is on screen.
async function fireUntil(page, event, payload, heard) {
  const end = Date.now() + WAIT.timeout;
  for (;;) {
    await page.evaluate(([e, p]) => globalThis.__quirel_event?.(e, p), [event, payload]);
    if (await page.evaluate(heard)) return;
    if (Date.now() > end) throw new Error(`the page never heard ${event}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test('while the book is on its way the indicator says so, and explains itself after 1.4 s', async (t) => {
  const native = fakeNative();
  native.ipc.book_last = () => new Promise(() => {});
  const start = Date.now();
  const server = await serve(native);
  const page = await bundle.browser.newPage();
  t.after(async () => {
    await page.clock.resume();
    await page.close();
    await server.close();
  });
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 1000);
  await page.goto(`${server.url}?live`);
  await page.waitForSelector('.opening', WAIT);
  assert.equal(await page.$eval('.opening-label', (e) => e.textContent), 'Opening book…');
  await page.clock.runFor(1390);
  assert.equal(await page.$eval('.opening-explain', (e) => e.textContent), '');
  await page.clock.runFor(20);
  assert.equal(
    await page.$eval('.opening-explain', (e) => e.textContent),
    'Large books and the first open after an update take longer.',
  );
  // The bar, the menus and closing all work before any book has answered.
  await page.click('.tb-menu[data-menu="file"]');
  await page.waitForSelector('.tb-dropdown[data-menu="file"]', WAIT);
});

// A copy reaches the window while the chooser is up (a second launch hands
// it to the window in front); each way a book then comes, the copy is asked
// about once that book is on screen, and never again after a reload.
const SENT = { path: '/sent/Sent.proof', kind: 'proof' };
const chooseBook = {
  'New book': async (page, native) => {
    native.st.dialogs.push('/books/Mine.quirel');
    await page.click('.chooser-new');
  },
  'Open book': async (page, native) => {
    native.st.dialogs.push('/b.quirel');
    await page.click('.chooser-open');
  },
  'a recent book': async (page) => {
    await page.click('.tb-menu[data-menu="file"]');
    await page.hover('.tb-dropdown .menu-row:has-text("Recent")');
    await page.click('.tb-dropdown .is-flyout .menu-row:has-text("b")');
  },
};
for (const [way, choose] of Object.entries(chooseBook)) {
  test(`a copy handed over while the chooser is up is asked about once ${way} is on screen`, async (t) => {
    const native = fakeNative();
    native.st.books.set('/b.quirel', { book: starterBook('Harbour'), log: [] });
    native.ipc.proof_marks = () => ({
      says: { bookId: 'elsewhere', title: 'Sent', draft: 'First', reader: 'Ann', marks: 2 },
      marks: [],
    });
    const { page, errors } = await openWindow(t, { native });
    await page.waitForSelector('.chooser', WAIT);
    await page.evaluate((said) => globalThis.__quirel_event('launched-with', said), SENT);
    await choose(page, native);
    await writing(page);
    await page.waitForSelector('#copy-choice', WAIT);
    assert.equal(await page.$eval('#copy-choice .sheet-body > .sheet-note', (n) => n.textContent), '“Sent”, from First, for Ann — 2 marks.');
    assert.deepEqual(callsOf(native, 'proof_marks').map((c) => c.args), [{ path: SENT.path }]);

    // Asked about once: a reload does not bring it back. The scene asked
    // for comes after the held copy, so its call says the copy's turn is over.
    await page.keyboard.press('Escape');
    const scenes = callsOf(native, 'wanted_scene').length;
    await page.reload();
    await writing(page);
    await until(() => callsOf(native, 'wanted_scene').length > scenes, 'the page to ask for a scene');
    assert.equal(await page.$('#copy-choice'), null);
    assert.equal(callsOf(native, 'proof_marks').length, 1);

    // With the book on screen, a copy handed over is asked about at once.
    await page.evaluate((said) => globalThis.__quirel_event('launched-with', said), { ...SENT, path: '/sent/Again.proof' });
    await page.waitForSelector('#copy-choice', WAIT);
    assert.deepEqual(callsOf(native, 'proof_marks').map((c) => c.args.path), [SENT.path, '/sent/Again.proof']);
    assert.deepEqual(errors, []);
  });
}

async function bookOpen(t, options = {}) {
  const native = fakeNative();
  native.st.books.set('/b.quirel', { book: starterBook('Harbour'), log: [] });
  native.st.assigned = '/b.quirel';
  const win = await openWindow(t, { native, ...options });
  await writing(win.page);
  return { native, ...win };
}

test('New chapter from the backslash menu on a blank last line takes the blank line away with the backslash', async (t) => {
  const { page, native } = await bookOpen(t);
  await typeInBook(page, 'The last words.');
  await page.keyboard.press('Enter');
  await page.keyboard.type('\\');
  await page.waitForSelector('.slash .slash-item', WAIT);
  await page.keyboard.type('chap');
  await waitFor(page, () => document.querySelector('.slash-item.is-on .slash-label')?.textContent === 'New chapter');
  await page.keyboard.press('Enter');
  const chapters = () => native.st.books.get('/b.quirel').book.chapters;
  // The outline that brings the new chapter brings the first one as it is now.
  await until(() => chapters().length === 2, 'the new chapter in the book');
  assert.deepEqual(
    chapters()[0].scenes.flatMap((sc) => sc.paragraphs.map((p) => p.text)),
    ['The last words.'],
  );
});

test('the message line: save trouble stands, passing lines wait behind it, and each line keeps its time', async (t) => {
  const { page, native } = await bookOpen(t, { clock: true });
  const goToNowhere = () => page.evaluate(() => globalThis.__quirel_event('go-to-scene', 'no-such-scene'));

  // A line in passing shows for 2,600 ms.
  await fireUntil(page, 'go-to-scene', 'no-such-scene', () => document.querySelector('.tb-title').textContent !== 'Harbour');
  assert.equal(await titleText(page), 'Scene no longer in this book.');
  await page.clock.runFor(2590);
  assert.equal(await titleText(page), 'Scene no longer in this book.');
  await page.clock.runFor(20);
  assert.equal(await titleText(page), 'Harbour');

  // A save that fails stands until a later one gets through.
  native.st.failSave = 'disk full';
  await typeInBook(page, 'Gulls.');
  await page.clock.runFor(1600);
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Not saved — disk full. Trying again…');
  await goToNowhere();
  assert.equal(await titleText(page), 'Not saved — disk full. Trying again…', 'nothing said over a standing line');
  native.st.failSave = null;
  await page.clock.runFor(5100);
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Harbour');

  // The native side's own sentence brings its stop: the line adds no second.
  const held = 'Another program holds a lock on “/b.quirel”. Close that program, then try again.';
  native.st.failSave = held;
  await typeInBook(page, ' Terns.');
  await page.clock.runFor(1600);
  const standing = `Not saved — ${held} Trying again…`;
  await waitFor(page, (line) => document.querySelector('.tb-title').textContent === line, standing);
  native.st.failSave = null;
  await page.clock.runFor(5100);
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Harbour');
});

// The reading screen opened by Ctrl+R in Proof, "boats" double-clicked and
// struck; once the mark is on the page.
async function strikeBoats(page) {
  await page.keyboard.press('Control+r');
  await page.waitForSelector('#reading .rd-p', WAIT);
  await page.click('#reading .rd-mode:last-child');
  const at = await page.evaluate(() => {
    const p = [...document.querySelectorAll('#reading .rd-p')].find((x) => x.textContent.includes('boats'));
    const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const i = n.data.indexOf('boats');
      if (i < 0) continue;
      const r = document.createRange();
      r.setStart(n, i);
      r.setEnd(n, i + 5);
      const b = r.getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
    }
    return null;
  });
  await page.mouse.dblclick(at.x, at.y);
  await page.click('.rd-bar .rd-gesture[data-kind="strike"]');
  await waitFor(page, () => globalThis.quirel.session.placedMarks().some((m) => m.quote === 'boats'));
}

test('a mark made on the reading screen over words whose save failed is written after them, on its own words', async (t) => {
  const { page, native, errors } = await bookOpen(t);
  const WORDS = 'Gulls followed the boats home.';
  native.st.failSave = 'disk full';
  await typeInBook(page, WORDS);
  await waitFor(page, () => document.querySelector('.tb-title').textContent.startsWith('Not saved'));
  await strikeBoats(page);
  assert.deepEqual(native.st.marks, [], 'nothing of the mark written while its words are not');

  native.st.failSave = null;
  await until(() => native.st.marks.length > 0, 'the mark written');
  for (const { mark, words } of native.st.marks) {
    assert.equal(words, WORDS, 'written after its words');
    assert.equal(words.slice(mark.from, mark.to), mark.quote, 'its place on the words the file holds');
  }
  assert.deepEqual(errors, []);
});

test('a mark the disk refused is owed: the title bar says so, closing warns, and it is written once there is room', async (t) => {
  const { page, native, errors } = await bookOpen(t);
  await typeInBook(page, 'Gulls followed the boats home.');
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Harbour');
  native.st.failMarks = 'disk full';
  await strikeBoats(page);
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Mark not saved — disk full');
  await page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Not saved — disk full. Close again to close anyway.');
  assert.equal(native.st.destroyed, 0);
  assert.deepEqual(native.st.marks, []);

  native.st.failMarks = null;
  await until(() => native.st.marks.some(({ mark }) => mark.quote === 'boats'), 'the mark written');
  await waitFor(page, () => !/not saved/i.test(document.querySelector('.tb-title').textContent));
  assert.deepEqual(errors, []);
});

test('closing: a failed save refuses the first close, the second goes', async (t) => {
  const { page, native } = await bookOpen(t);
  native.st.failSave = 'disk full';
  await typeInBook(page, 'Unsaved words.');
  await page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Not saved — disk full. Close again to close anyway.');
  assert.equal(native.st.destroyed, 0);
  await page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  await until(() => native.st.destroyed === 1, 'the window to go');
});

test('closing: once the saves get through again, a later failed close warns again instead of letting words go', async (t) => {
  const { page, native } = await bookOpen(t, { clock: true });
  const line = (text) => waitFor(page, (want) => document.querySelector('.tb-title').textContent === want, text);
  native.st.failSave = 'disk full';
  await typeInBook(page, 'First words.');
  await page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  await line('Not saved — disk full. Close again to close anyway.');

  // The writer stays; the disk comes back and the retry saves everything.
  native.st.failSave = null;
  await page.clock.runFor(5100);
  await line('Harbour');

  native.st.failSave = 'disk gone';
  await typeInBook(page, ' Later words.');
  await page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  await line('Not saved — disk gone. Close again to close anyway.');
  assert.equal(native.st.destroyed, 0);
  await page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  await until(() => native.st.destroyed === 1, 'the window to go');
});

test('closing: once the retry has put its own line over the warning, the next close warns again', async (t) => {
  const { page, native } = await bookOpen(t, { clock: true });
  const line = (text) => waitFor(page, (want) => document.querySelector('.tb-title').textContent === want, text);
  const close = () => page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  const warning = 'Not saved — disk full. Close again to close anyway.';
  native.st.failSave = 'disk full';
  await typeInBook(page, 'Held words.');
  await close();
  await line(warning);

  // The writer stays; the save tries again and fails again.
  await page.clock.runFor(5100);
  await line('Not saved — disk full. Trying again…');
  await close();
  await line(warning);
  assert.equal(native.st.destroyed, 0);
  assert.match(await editorText(page), /Held words\./);

  // Closing again at once is the answer to the warning on screen.
  await close();
  await until(() => native.st.destroyed === 1, 'the window to go');
});

test('closing: a save that never answers is given up after 8 seconds', async (t) => {
  const { page, native } = await bookOpen(t, { clock: true });
  native.st.hang = true;
  await typeInBook(page, 'Words to a dead disk.');
  await page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  await page.clock.runFor(7900);
  assert.equal(native.st.destroyed, 0);
  assert.notEqual(await titleText(page), 'Not saved — disk not responding. Close again to close anyway.');
  await page.clock.runFor(200);
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Not saved — disk not responding. Close again to close anyway.');
  assert.equal(native.st.destroyed, 0);
});

test('closing: the page takes no words while the save is held, and a late save clears the warning', async (t) => {
  const { page, native } = await bookOpen(t, { clock: true });
  let answer;
  native.st.hang = new Promise((done) => (answer = done));
  await typeInBook(page, 'Slow disk.');
  await page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  await waitFor(page, () => document.querySelector('#page .writing').getAttribute('contenteditable') === 'false');
  await page.keyboard.type(' Lost?');
  assert.equal((await editorText(page)).trim(), 'Slow disk.');
  await page.clock.runFor(8100);
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Not saved — disk not responding. Close again to close anyway.');
  // Refused: the writer may write again.
  await waitFor(page, () => document.querySelector('#page .writing').getAttribute('contenteditable') === 'true');
  native.st.hang = null;
  answer();
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Harbour');
  assert.equal(native.st.destroyed, 0);
});

test('closing: with everything saved the window goes after the save', async (t) => {
  const { page, native } = await bookOpen(t);
  await typeInBook(page, 'Kept.');
  await page.evaluate(() => globalThis.__quirel_event('close-requested', null));
  await until(() => native.st.destroyed === 1, 'the window to go');
  const texts = native.st.books.get('/b.quirel').book.chapters[0].scenes[0].paragraphs.map((p) => p.text);
  assert.ok(texts.some((x) => x.includes('Kept.')), texts.join('|'));
});

test('a book without chapters: the spine offers one, and then the page takes words', async (t) => {
  const native = fakeNative();
  native.st.books.set('/b.quirel', { book: { ...starterBook('Empty'), chapters: [] }, log: [] });
  native.st.assigned = '/b.quirel';
  const { page } = await openWindow(t, { native, ready: '.spine-new-chapter' });
  await page.waitForSelector('.spine-new-chapter', WAIT);
  assert.equal(await page.$('#page .writing'), null);
  await page.click('.spine-new-chapter');
  await writing(page);
  await page.keyboard.type('First words.');
  await until(() => JSON.stringify(native.st.books.get('/b.quirel').book).includes('First words.'), 'the words in the book');
  assert.equal(await page.$('.spine-new-chapter'), null);
});

test('Book settings: a field left unchanged writes nothing; a title written reaches the title bar and the book', async (t) => {
  const { page, native } = await bookOpen(t);
  native.st.books.get('/b.quirel').details = { author: 'Ann Quill' };
  await page.click('.tb-menu[data-menu="settings"]');
  await page.getByText('Book settings…').click();
  await page.waitForSelector('#book-settings input[data-key="author"]', WAIT);
  assert.equal(await page.inputValue('#book-settings input[data-key="author"]'), 'Ann Quill');
  assert.equal(await page.getAttribute('#book-settings input[data-key="title"]', 'placeholder'), 'Harbour');
  assert.match(await page.$eval('#book-settings', (e) => e.innerText), /Location\n\/b\.quirel/);
  // The same words as the File menu's, naming no other system's file manager.
  assert.deepEqual(await page.$$eval('#book-settings .sheet-foot button', (b) => b.map((x) => x.textContent)), ['Show in Folder', 'Done']);

  // Visited and left as it was: nothing is written.
  await page.click('#book-settings input[data-key="author"]');
  await page.click('#book-settings input[data-key="email"]');
  await page.click('#book-settings input[data-key="byline"]');
  assert.equal(callsOf(native, 'set_book_details').length, 0);

  // A failed write says so on the field; leaving it again with the same words tries again.
  native.st.failSave = 'disk full';
  await page.fill('#book-settings input[data-key="title"]', 'The Tide');
  await page.click('#book-settings input[data-key="author"]');
  await waitFor(page, () => document.querySelector('#book-settings .settings-trouble:not([hidden])')?.textContent === 'Not saved — disk full');
  assert.equal(await titleText(page), 'Harbour');
  native.st.failSave = null;
  await page.click('#book-settings input[data-key="title"]');
  await page.click('#book-settings input[data-key="author"]');
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'The Tide');
  assert.deepEqual(callsOf(native, 'set_book_details').map((c) => c.args.details), [{ title: 'The Tide' }, { title: 'The Tide' }]);
  assert.equal(await page.$eval('#book-settings .settings-saved:not([hidden])', (e) => e.textContent), 'Saved');
  assert.equal(native.st.books.get('/b.quirel').book.title, 'The Tide');
  assert.ok(native.st.books.has('/b.quirel'), 'the file keeps its name');
  await page.click('#book-settings .is-main');
  assert.equal(await page.$('#book-settings'), null);
});

// A book with the draft D1 of "Alpha one.", then reworded, settled and
// written: the present owes the file nothing.
async function draftThenReworded(t) {
  const opened = await bookOpen(t);
  const { page, native } = opened;
  await typeInBook(page, 'Alpha one.');
  await page.evaluate(() => globalThis.quirel.session.makeDraft('D1'));
  await page.keyboard.type(' Reworded.');
  const file = () => native.st.books.get('/b.quirel');
  const fileWords = () => file().book.chapters[0].scenes[0].paragraphs.map((p) => p.text);
  await page.evaluate(() => globalThis.quirel.session.flush());
  const versions = () => file().log.filter((e) => e.kind === 'paragraph.version').map((e) => e.text);
  await until(() => fileWords()[0] === 'Alpha one. Reworded.' && versions().includes('Alpha one. Reworded.'), 'the reworded words in the file');
  return { ...opened, file, fileWords };
}

test('while going back waits on the file the page takes no typing and says so; the draft’s words stay on the page and in the file', async (t) => {
  const { page, native, errors, fileWords } = await draftThenReworded(t);
  const onPage = () => page.$$eval('#page .writing p[data-pid]', (ps) => ps.map((p) => p.textContent));

  await pressMenu(page, 'drafts', 'Go back to a draft…');
  await page.locator('#rollback .roll-pick', { hasText: 'D1' }).click();
  await page.waitForSelector('#rollback .roll-go:not([disabled])', WAIT);
  // The file answers only once let go, as a book another program holds.
  let letGo;
  native.st.hang = new Promise((r) => (letGo = r));
  await page.click('#rollback .roll-go');
  await page.click('#rollback .roll-go');
  await waitFor(page, () => document.querySelector('#rollback .roll-go')?.textContent === 'Going back…');
  // Keys typed at the end of the paragraph while it waits.
  await page.click('#page .writing p[data-pid]');
  await page.keyboard.press('End');
  await page.keyboard.type('X');
  await page.keyboard.press('Enter');
  assert.equal(await titleText(page), 'Going back — the page takes no typing until it is done.');
  assert.deepEqual(await onPage(), ['Alpha one. Reworded.']);
  native.st.hang = false;
  letGo();

  await page.waitForSelector('#rollback', { state: 'detached', ...WAIT });
  assert.deepEqual(await onPage(), ['Alpha one.']);
  await waitFor(page, () => !document.querySelector('.tb-title').textContent.startsWith('Going back'));
  await until(() => fileWords()[0] === 'Alpha one.', 'the draft’s words in the file');
  // The page types again, into the book as it went back.
  await typeInBook(page, ' Now.');
  await page.evaluate(() => globalThis.quirel.session.close());
  assert.deepEqual(fileWords(), ['Alpha one. Now.']);
  assert.deepEqual(errors, []);
});

test('going back refused by the file leaves the page and the drafts as they were, and the saver never writes it', async (t) => {
  const { page, native, errors, file, fileWords } = await draftThenReworded(t);
  const fileDrafts = () => file().log.filter((e) => e.kind === 'draft.made').map((e) => e.name);
  assert.deepEqual(fileDrafts(), ['D1']);

  await pressMenu(page, 'drafts', 'Go back to a draft…');
  await page.locator('#rollback .roll-pick', { hasText: 'D1' }).click();
  await page.waitForSelector('#rollback .roll-go:not([disabled])', WAIT);
  native.st.failSave = 'Another program holds a lock on the book.';
  await page.click('#rollback .roll-go');
  await page.click('#rollback .roll-go');
  await waitFor(page, () => document.querySelector('#rollback .roll-status').textContent.startsWith('Couldn’t'));
  assert.equal(await page.$eval('#rollback .roll-status', (e) => e.textContent), 'Couldn’t go back: Another program holds a lock on the book.');
  assert.deepEqual(await page.$$eval('#page .writing p[data-pid]', (ps) => ps.map((p) => p.textContent)), ['Alpha one. Reworded.']);
  assert.deepEqual(await page.evaluate(() => globalThis.quirel.session.drafts().map((d) => d.name)), ['D1']);
  assert.deepEqual(await page.$$eval('#rollback .roll-name', (n) => n.map((x) => x.textContent)), ['D1']);
  assert.equal(await page.evaluate(() => globalThis.quirel.session.owes), false, 'nothing of it owed');

  // The lock lifts: a word typed is saved into the book as it was.
  native.st.failSave = null;
  await page.keyboard.press('Escape');
  await typeInBook(page, ' Now.');
  await until(() => fileWords()[0] === 'Alpha one. Reworded. Now.', 'the typed word in the file');
  await page.evaluate(() => globalThis.quirel.session.close());
  assert.deepEqual(fileWords(), ['Alpha one. Reworded. Now.']);
  assert.deepEqual(fileDrafts(), ['D1']);
  assert.deepEqual(errors, []);
});

// The reading screen opened by Ctrl+R in Proof, the nth `word` of the
// book double-clicked and struck, and the screen left with Escape.
async function strikeWord(page, word, nth) {
  await page.keyboard.press('Control+r');
  await page.waitForSelector('#reading .rd-p', WAIT);
  await page.click('#reading .rd-mode:last-child');
  const at = await page.evaluate(({ word, nth }) => {
    let seen = 0;
    for (const p of document.querySelectorAll('#reading .rd-p')) {
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        for (let i = n.data.indexOf(word); i >= 0; i = n.data.indexOf(word, i + 1)) {
          if (seen++ < nth) continue;
          const r = document.createRange();
          r.setStart(n, i);
          r.setEnd(n, i + word.length);
          const b = r.getBoundingClientRect();
          return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
        }
      }
    }
    return null;
  }, { word, nth });
  const marks = await page.evaluate(() => globalThis.quirel.session.placedMarks().length);
  await page.mouse.dblclick(at.x, at.y);
  await page.click('.rd-bar .rd-gesture[data-kind="strike"]');
  await waitFor(page, (n) => globalThis.quirel.session.placedMarks().length === n + 1, marks);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#reading', { state: 'detached', ...WAIT });
}

test('going back the file refuses leaves the marks drawn on their words; gone back, the mark on a line taken out beside like ones is drawn on no words', async (t) => {
  const { page, native, errors } = await bookOpen(t);
  const THEN = '"Come in," he said. "Tea?" he said.';
  const SIT = 'Sit down, he said. ';
  const NOW = THEN.replace('"Tea?"', `${SIT}"Tea?"`);
  await typeInBook(page, THEN);
  await page.evaluate(() => globalThis.quirel.session.makeDraft('D1'));
  // The line typed since, before "Tea?".
  await page.keyboard.press('Home');
  for (let i = 0; i < THEN.indexOf('"Tea?"'); i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.type(SIT);
  const paragraph = () => native.st.books.get('/b.quirel').book.chapters[0].scenes[0].paragraphs[0].text;
  await until(() => paragraph() === NOW, 'the words typed since in the file');
  await strikeWord(page, 'said', 1);
  await strikeWord(page, 'Tea', 0);
  // Each mark as drawn over the words on the page, by its words.
  const drawn = () => page.evaluate(() => {
    const out = {};
    for (const m of globalThis.quirel.session.placedMarks()) {
      out[m.quote] = [...document.querySelectorAll(`#page .proof-mark[data-mark="${m.id}"]`)].map((e) => e.textContent).join('');
    }
    return out;
  });
  // The place of each mark's last row the file was given, by its words.
  const rows = () => Object.fromEntries(native.st.marks.map(({ mark }) => [mark.quote, [mark.from, mark.to]]));
  await waitFor(page, () => document.querySelectorAll('#page .proof-mark').length === 2);
  assert.deepEqual(await drawn(), { said: 'said', Tea: 'Tea' });
  await until(() => Object.keys(rows()).length === 2, 'the marks written');
  const filed = rows();
  const placedBefore = await page.evaluate(() => globalThis.quirel.session.placedMarks());

  // The draft of the present is written; the going back is refused.
  let together = 0;
  native.st.refuseTogether = () => (++together >= 2 ? 'disk full' : null);
  await pressMenu(page, 'drafts', 'Go back to a draft…');
  await page.locator('#rollback .roll-pick', { hasText: 'D1' }).click();
  await page.waitForSelector('#rollback .roll-go:not([disabled])', WAIT);
  await page.click('#rollback .roll-go');
  await page.click('#rollback .roll-go');
  await waitFor(page, () => document.querySelector('#rollback .roll-status').textContent === 'Couldn’t go back: disk full');
  native.st.refuseTogether = null;
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate(() => globalThis.quirel.session.placedMarks()), placedBefore, 'the marks where they stood');
  assert.deepEqual(await drawn(), { said: 'said', Tea: 'Tea' }, 'drawn where they stood');
  assert.equal(await page.evaluate(() => globalThis.quirel.session.owes), false, 'nothing of it owed');
  await page.evaluate(() => globalThis.quirel.session.close());
  assert.deepEqual(rows(), filed, 'the file keeps their places');

  // Gone back: "Sit down, he said." is taken out beside like lines.
  await pressMenu(page, 'drafts', 'Go back to a draft…');
  await page.locator('#rollback .roll-pick', { hasText: 'D1' }).click();
  await page.waitForSelector('#rollback .roll-go:not([disabled])', WAIT);
  await page.click('#rollback .roll-go');
  await page.click('#rollback .roll-go');
  await page.waitForSelector('#rollback', { state: 'detached', ...WAIT });
  await until(() => paragraph() === THEN, 'gone back in the file');
  await waitFor(page, () => document.querySelectorAll('#page .proof-mark').length === 1);
  assert.deepEqual(await drawn(), { said: '', Tea: 'Tea' });
  const placed = await page.evaluate(() => globalThis.quirel.session.placedMarks().map((m) => [m.quote, !!m.changed]));
  assert.deepEqual(placed, [['said', true], ['Tea', false]]);
  await page.evaluate(() => globalThis.quirel.session.close());
  const [from, to] = rows().said;
  assert.notEqual(THEN.slice(from, to), 'said', 'the file keeps it off the like words');
  assert.deepEqual(errors, []);
});
