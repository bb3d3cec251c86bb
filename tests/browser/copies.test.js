// The reading-copy sheets in Chromium: what a copy says reaches the page as
// text only, the choice offers what the copy allows, the bring-in sheet
// counts before it adds and ignores a load the writer has since replaced,
// and a cancelled save leaves the send sheet as it was.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './support/browser.js';
import { servePage } from './support/page-server.js';

const WAIT = { timeout: 15_000 };
const HOSTILE = '<img src=x onerror="window.hacked=1">';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

function aMark(id, paragraphId = 'p1', extra = {}) {
  return {
    id,
    paragraphId,
    note: '',
    by: 'Ann',
    pass: 'd1',
    done: false,
    at: '2026-01-01T00:00:00.000Z',
    atSeq: 1,
    kind: 'strike',
    from: 4,
    to: 9,
    quote: 'quick',
    text: '',
    before: 'The ',
    after: ' brown fox.',
    ...extra,
  };
}

const says = (extra = {}) => ({
  bookId: 'book-1',
  title: 'The Sea',
  byline: '',
  draft: 'Second',
  reader: 'Ann',
  delivery: 'd1',
  atSeq: 1,
  made: '',
  marks: 0,
  ...extra,
});

async function open(t, ipc = {}, shell = {}) {
  const server = await servePage({
    entry: new URL('./fixtures/copies-page.js', import.meta.url),
    title: 'Copies',
    ipc,
    shell,
  });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  t.after(async () => {
    await page.close();
    await server.close();
  });
  await page.goto(`${server.url}?live`);
  await page.waitForSelector('body[data-ready="yes"]', WAIT);
  return { page, server, errors };
}

const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
const events = (page) => page.evaluate(() => [...globalThis.fixture.events]);

test('a hostile copy is shown as literal text in the choice and in the bring sheet', async (t) => {
  const bad = says({ title: HOSTILE, reader: HOSTILE, draft: HOSTILE, bookId: 'book-1', marks: 1 });
  const { page, errors } = await open(t, {
    proof_marks: () => ({ says: bad, marks: [aMark('m1', 'p1', { note: HOSTILE })] }),
  });
  await page.evaluate((s) => globalThis.fixture.choice(s, { ours: true }), bad);
  const line = await page.$eval('#copy-choice .sheet-body > .sheet-note', (n) => n.textContent);
  assert.equal(line, `“${HOSTILE}”, from ${HOSTILE}, for ${HOSTILE} — 1 mark.`);
  await page.keyboard.press('Escape');
  await page.evaluate(() => globalThis.fixture.bring('/copies/bad.proof'));
  await page.waitForSelector('#bring-copy .sheet-foot button', WAIT);
  assert.equal((await texts(page, '#bring-copy .sheet-list p'))[0], `1 mark from ${HOSTILE} on “${HOSTILE}”.`);
  assert.equal(await page.$('img'), null);
  assert.equal(await page.evaluate(() => globalThis.hacked), undefined);
  assert.deepEqual(errors, []);
});

test('the choice offers bringing in only for this book or a copy that cannot say, and focuses the first answer', async (t) => {
  const { page } = await open(t);
  const cases = [
    [{ ours: true }, ['Bring in its marks', 'Read it', 'Make a new book from it'], 'Bring in its marks', false],
    [{ unsure: true }, ['Bring in its marks', 'Read it', 'Make a new book from it'], 'Bring in its marks', false],
    [{}, ['Read it', 'Make a new book from it'], 'Read it', true],
  ];
  for (const [how, answers, main, refused] of cases) {
    await page.evaluate(([s, h]) => globalThis.fixture.choice(s, h), [says({ marks: 'x' }), how]);
    assert.deepEqual(await texts(page, '#copy-choice .copy-choice button'), answers);
    assert.deepEqual(await texts(page, '#copy-choice button.is-main'), [main]);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), answers[0]);
    const quiet = await texts(page, '#copy-choice .sheet-note.is-quiet');
    assert.equal(quiet.includes('Copy is from a different book. Its marks cannot be brought in.'), refused);
    if (how.unsure) assert.match(quiet[0], /^Older copy — cannot check it is from this book\./);
    assert.equal(await page.$eval('#copy-choice .sheet-body > .sheet-note', (n) => n.textContent),
      '“The Sea”, from Second, for Ann — no marks yet.');
  }
  await page.click('#copy-choice .copy-choice:last-child button');
  assert.equal(await page.$('#copy-choice'), null);
  await page.evaluate((s) => globalThis.fixture.choice(s), says());
  await page.keyboard.press('Escape');
  assert.deepEqual((await events(page)).filter((e) => e !== 'closed'), ['make']);
});

test('the bring sheet counts first: 12 marks, 2 held, 1 lost, then all already in, also once some are carried out or taken off', async (t) => {
  const marks = Array.from({ length: 12 }, (_, i) => aMark(`m${i}`));
  marks[11] = aMark('m11', 'gone-paragraph');
  const { page } = await open(t, { proof_marks: () => ({ says: says({ marks: 12 }), marks }) });
  await page.evaluate((held) => globalThis.fixture.session.bringMarks(held), marks.slice(0, 2));
  await page.evaluate(() => globalThis.fixture.bring('/copies/sea.proof'));
  await page.waitForSelector('#bring-copy .sheet-foot button', WAIT);
  assert.deepEqual(await texts(page, '#bring-copy .sheet-list p'), [
    '12 marks from Ann on “Second”.',
    '10 new marks.',
    '2 already brought in.',
    '1 is on words since rewritten. Still brought in.',
  ]);
  assert.equal(await page.$eval('#bring-copy .sheet-foot button', (b) => b.textContent), 'Bring in 10 marks');
  await page.click('#bring-copy .sheet-foot button');
  assert.equal(await page.$('#bring-copy'), null);
  assert.deepEqual((await events(page)).filter((e) => e.startsWith('brought')), ['brought 10 from Ann']);

  // One carried out, one taken off: the book still has had them.
  await page.evaluate(() => {
    const s = globalThis.fixture.session;
    const [first] = s.placedMarks();
    s.caretTo('p1');
    s.edit('p1', 'The brown fox.');
    s.clearMark(first.id);
    s.clearMark('m5');
  });
  await page.evaluate(() => globalThis.fixture.bring('/copies/sea.proof'));
  await page.waitForSelector('#bring-copy .sheet-foot button', WAIT);
  assert.deepEqual(await texts(page, '#bring-copy .sheet-list p'), ['12 marks from Ann on “Second”.', 'All 12 already brought in.']);
  assert.deepEqual(
    await page.$eval('#bring-copy .sheet-foot button', (b) => [b.textContent, b.disabled]),
    ['Nothing to bring in', true],
  );
});

test('a slow first load that answers after a later one is ignored', async (t) => {
  let letSlowGo;
  const slow = new Promise((r) => {
    letSlowGo = r;
  });
  const { page } = await open(t, {
    proof_marks: async ({ path }) => {
      if (path === '/copies/slow.proof') {
        await slow;
        return { says: says({ reader: 'Slow' }), marks: [aMark('s1'), aMark('s2')] };
      }
      return { says: says({ reader: 'Fast' }), marks: [aMark('f1')] };
    },
  });
  await page.evaluate(() => {
    globalThis.fixture.picks.push('/copies/fast.proof');
    globalThis.fixture.bring('/copies/slow.proof');
  });
  await page.waitForFunction(() => document.querySelector('#bring-copy .sheet-list')?.textContent === 'Loading copy…');
  // The writer chooses another copy while the first is still being read.
  await page.click('#bring-copy .sheet-field button');
  await page.waitForSelector('#bring-copy .sheet-foot button', WAIT);
  letSlowGo();
  await page.waitForFunction(() => globalThis.fixture.events.includes('read /copies/slow.proof'), null, WAIT);
  assert.deepEqual((await texts(page, '#bring-copy .sheet-list p'))[0], '1 mark from Fast on “Second”.');
  assert.equal(await page.$eval('#bring-copy .sheet-foot button', (b) => b.textContent), 'Bring in 1 mark');
});

test('a copy of another book is refused before counting, in the refused style', async (t) => {
  const { page } = await open(t, { proof_marks: () => ({ says: says({ bookId: 'other' }), marks: [aMark('m1')] }) });
  await page.evaluate(() => globalThis.fixture.bring('/copies/other.proof'));
  await page.waitForSelector('#bring-copy .sheet-note.is-refused', WAIT);
  assert.deepEqual(await texts(page, '#bring-copy .sheet-list p'), ['Copy is from a different book. Nothing brought in.']);
  assert.equal(await page.$eval('#bring-copy .sheet-field button', (b) => b.textContent), 'Choose a reading copy…');
  assert.equal(await page.$('#bring-copy .sheet-foot button'), null);
});

test('a cancelled save dialog leaves the send sheet as it was; a refusal is said in its status line', async (t) => {
  const answers = [null, '/copies/sea.proof'];
  const { page, server } = await open(
    t,
    { save_proof: () => { throw 'Reading copy must be saved as .proof.'; } },
    { 'save-dialog': () => answers.shift() ?? null },
  );
  await page.evaluate(() => {
    globalThis.fixture.session.makeDraft('First');
    globalThis.fixture.session.makeDraft('Second');
    globalThis.fixture.send();
  });
  await page.waitForSelector('#send-copy', WAIT);
  assert.deepEqual(await texts(page, '#send-copy .roll-row .roll-name'), ['Second', 'First', 'New draft…']);
  assert.deepEqual(await texts(page, '#send-copy [aria-checked="true"] .roll-name'), ['Second']);
  await page.fill('#send-copy input[aria-label="Reader’s name"]', '  Ann  ');
  await page.click('#send-copy .sheet-foot .is-main');
  await page.waitForFunction(() => {
    const b = document.querySelector('#send-copy .sheet-foot .is-main');
    return b && b.textContent === 'Export…' && !b.disabled;
  }, null, WAIT);
  assert.equal(await page.$eval('#send-copy .sheet-count', (n) => n.textContent), '');
  assert.equal(server.calls.filter((c) => c.name === 'save_proof').length, 0);

  await page.click('#send-copy .sheet-foot .is-main');
  await page.waitForFunction(
    () => document.querySelector('#send-copy .sheet-count')?.textContent === 'Not saved — Reading copy must be saved as .proof.',
    null,
    WAIT,
  );
  const sent = server.calls.find((c) => c.name === 'save_proof').args;
  assert.deepEqual([sent.to, sent.reader, sent.draft, sent.byline], ['/copies/sea.proof', 'Ann', 'Second', '']);
  assert.equal(sent.book.id, 'book-1');

  // A new draft from the sheet: spaces alone make none; Escape goes back to the list.
  await page.click('#send-copy .send-new');
  await page.fill('#send-copy input[aria-label="Draft name"]', '   ');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Draft name');
  await page.keyboard.press('Escape');
  assert.notEqual(await page.$('#send-copy'), null);
  assert.deepEqual(await texts(page, '#send-copy [aria-checked="true"] .roll-name'), ['Second']);
});
