// The writing surface in a real browser engine, mounted on the in-memory
// backend: keys, clipboard, menus and tools, with the page and the session
// compared after every act.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fixturePage } from './support/fixture-page.js';

const ENTRY = new URL('./pages/editor-page.js', import.meta.url);
const HEAD = `<style>
.writing { white-space: pre-wrap; outline: none; width: 600px; font: 16px/1.5 serif; }
.scene-break { height: 20px; }
.ghost { opacity: 0.5; }
.slash { display: block; }
.was { display: block; }
</style>`;

const fixture = fixturePage({ entry: ENTRY, head: HEAD, body: '<div id="mount"></div>' });

async function open(t) {
  const page = await fixture.open(t);
  return page;
}

const rows = (page) => page.evaluate(() => pageRows());
const book = (page) => page.evaluate(() => bookRows());
const ids = async (page) => (await rows(page)).map((r) => (r === '|' ? '|' : r[0]));
const at = (page, ...args) => page.evaluate((a) => caretAt(...a), args);
const parents = (page, id) => page.evaluate((x) => parentsOf(x), id);
const noGaps = (list) => list.filter((r) => r === '|' || r[0] != null);
// Waits until the page says what the check wants, then answers it.
async function until(page, fn, arg) {
  await page.waitForFunction(fn, arg);
  return page.evaluate(fn, arg);
}

test('typing changes the paragraph and the title, and the session follows', async (t) => {
  const page = await open(t);
  const [a] = await ids(page);
  await at(page, 1, 5);
  await page.keyboard.type(', dear');
  assert.deepEqual((await rows(page))[0], [a, 'Hello, dear world']);
  assert.deepEqual(await book(page), await rows(page));
  await at(page, 0, 11);
  await page.keyboard.type(' Lights');
  assert.equal(await page.evaluate(() => session.book.chapters[0].title), 'The Harbour Lights');
  // Enter in the title goes down into the writing and splits nothing.
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => ed.caret()), a);
  assert.equal(await page.evaluate(() => ed.view.state.doc.childCount), 6);
});

test('Enter in the middle splits under two ids; at the end it leaves a gap that is named by its first word', async (t) => {
  const page = await open(t);
  const [a, b] = await ids(page);
  await at(page, 1, 6);
  await page.keyboard.press('Enter');
  const [[top, t1], [bottom, t2]] = await rows(page);
  assert.deepEqual([top, t1, t2], [a, 'Hello ', 'world']);
  assert.notEqual(bottom, a);
  assert.deepEqual(await parents(page, bottom), [a]);
  assert.equal(await page.evaluate(() => ed.caret()), bottom);

  await at(page, 3, 20);
  await page.keyboard.press('Enter');
  assert.deepEqual((await rows(page))[3], [null, '']);
  assert.deepEqual(noGaps(await rows(page)), await book(page));
  await page.keyboard.type('New');
  const [named, text] = (await rows(page))[3];
  assert.equal(text, 'New');
  assert.ok(named && named !== b);
  assert.deepEqual(await book(page), await rows(page));
});

test('Backspace removes a gap above, and joins two paragraphs through the session', async (t) => {
  const page = await open(t);
  const [a, b, c] = await ids(page);
  await at(page, 2, 0);
  await page.keyboard.press('Enter');
  assert.deepEqual((await rows(page))[1], [null, '']);
  await page.keyboard.press('Backspace');
  assert.deepEqual((await ids(page)).slice(0, 3), [a, b, c]);
  await page.keyboard.press('Backspace');
  const [[joined, text]] = await rows(page);
  assert.equal(text, 'Hello worldThe second paragraph');
  assert.deepEqual(await parents(page, joined), [a, b]);
  assert.deepEqual(await book(page), await rows(page));
  // After a scene break Backspace is not a join: the break goes and the scenes become one.
  await at(page, 4, 0);
  await page.keyboard.press('Backspace');
  assert.deepEqual(await ids(page), [joined, c, (await ids(page))[2]]);
  await until(page, () => session.book.chapters[0].scenes.length === 1);
});

test('undo and redo keep every id, on the page and in the session', async (t) => {
  const page = await open(t);
  const before = await rows(page);
  const [a] = await ids(page);
  await at(page, 1, 6);
  await page.keyboard.press('Enter');
  const split = await rows(page);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await rows(page), before);
  assert.deepEqual(await book(page), before);
  await page.keyboard.press('Control+y');
  assert.deepEqual(await rows(page), split);
  assert.deepEqual(await book(page), split);
  await page.keyboard.press('Control+Shift+z');
  await page.keyboard.press('Control+z');
  assert.deepEqual(await rows(page), before);
  assert.equal(before[0][0], a);
});

test('cut and paste inside the page keeps the id; copy and paste makes a linked copy', async (t) => {
  const page = await open(t);
  const [a, b, c] = await ids(page);
  // From the end of the first paragraph to the end of the second: the second, whole.
  await at(page, 1, 11, 2, 20);
  await page.keyboard.press('Control+x');
  await until(page, (id) => !session.isLive(id), b);
  await at(page, 2, 11);
  await page.keyboard.press('Control+v');
  const after = await until(page, (id) => session.isLive(id) && pageRows(), b);
  assert.deepEqual(after.slice(0, 3), [
    [a, 'Hello world'],
    [c, 'A third one'],
    [b, 'The second paragraph'],
  ]);
  assert.deepEqual(await book(page), after);

  // The same again as a copy: a new id linked to the one copied.
  await at(page, 1, 11, 2, 11);
  await page.keyboard.press('Control+c');
  await at(page, 3, 20);
  await page.keyboard.press('Control+v');
  const copied = await until(page, () => pageRows().length === 6 && pageRows());
  const [copyId, copyText] = copied[3];
  assert.equal(copyText, 'A third one');
  assert.notEqual(copyId, c);
  assert.deepEqual(await parents(page, copyId), [c]);
  assert.deepEqual(await book(page), copied);
});

test('pasted text from outside arrives as plain paragraphs named as they land, keeping only the two emphases', async (t) => {
  const page = await open(t);
  const before = await ids(page);
  await at(page, 3, 11);
  await page.keyboard.press('Enter');
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData(
      'text/html',
      '<h2>A heading</h2><p data-pid="not-an-id">Said <b>bold</b> and <i>slanted</i>' +
        ' and <span style="font-weight: 700">heavy</span> and <span style="font-style: italic">leaning</span>' +
        '</p><ul><li>Listed</li></ul><table><tr><td>Cell</td></tr></table>',
    );
    data.setData('text/plain', 'A heading');
    ed.view.dom.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  const list = await until(page, () => pageRows().some((r) => r[1] === 'Cell') && pageRows());
  const pasted = list.slice(3, list.indexOf('|'));
  assert.deepEqual(
    pasted.map((r) => r[1]),
    ['A heading', 'Said bold and slanted and heavy and leaning', 'Listed', 'Cell'],
  );
  for (const [id] of pasted) assert.ok(id && !before.includes(id));
  assert.deepEqual(await parents(page, pasted[1][0]), []);
  const marks = await page.evaluate((id) => session.marks(id), pasted[1][0]);
  assert.deepEqual(marks, [
    { from: 5, to: 9, type: 'strong' },
    { from: 14, to: 21, type: 'em' },
    { from: 36, to: 43, type: 'em' },
  ]);
  assert.deepEqual(await book(page), list);
  // No heading other than the chapter's own name.
  assert.equal(await page.evaluate(() => ed.view.dom.querySelectorAll('h1, h2, ul, table').length), 1);
});

test('Ctrl+I and Ctrl+B emphasise the highlighted words; Tab changes nothing', async (t) => {
  const page = await open(t);
  const [a] = await ids(page);
  await at(page, 1, 0, 1, 5);
  await page.keyboard.press('Control+i');
  await at(page, 1, 6, 1, 11);
  await page.keyboard.press('Control+b');
  assert.deepEqual(await page.evaluate((id) => session.marks(id), a), [
    { from: 0, to: 5, type: 'em' },
    { from: 6, to: 11, type: 'strong' },
  ]);
  assert.equal(
    await page.evaluate(() => ed.view.dom.querySelector('p').innerHTML),
    '<em>Hello</em> <strong>world</strong>',
  );
  const doc = await page.evaluate(() => ed.view.state.doc.toJSON());
  await page.keyboard.press('Tab');
  await page.keyboard.press('Shift+Tab');
  assert.deepEqual(await page.evaluate(() => ed.view.state.doc.toJSON()), doc);
  assert.equal(await page.evaluate(() => document.activeElement === ed.view.dom), true);
});

test('the backslash menu', async (t) => {
  await t.test('narrows as one types, runs the highlighted command and takes the typed text away', async () => {
    const page = await open(t);
    const [a] = await ids(page);
    await at(page, 1, 11);
    await page.keyboard.type('\\');
    await page.waitForSelector('.slash .slash-item');
    assert.deepEqual(await page.$$eval('.slash-label', (xs) => xs.map((x) => x.textContent)), ['Scene break', 'Shout']);
    await page.keyboard.type('sc');
    await until(page, () => document.querySelectorAll('.slash-item').length === 1);
    // A verb offered only when its test says so.
    await page.evaluate(() => {
      globalThis.scaryOn = true;
    });
    await page.keyboard.type('a');
    await page.keyboard.press('Backspace');
    assert.deepEqual(await page.$$eval('.slash-label', (xs) => xs.map((x) => x.textContent)), [
      'Scene break',
      'Scary thing',
    ]);
    assert.equal(await page.$eval('.slash-item.is-on .slash-label', (x) => x.textContent), 'Scene break');
    assert.equal(await page.$eval('.slash-item.is-on .slash-hint', (x) => x.textContent), 'Ctrl+Enter');
    await page.keyboard.press('Enter');
    await until(page, () => !document.querySelector('.slash'));
    assert.deepEqual((await rows(page)).slice(0, 3), [[a, 'Hello world'], '|', [null, '']]);
  });
  await t.test('typed on a blank line, the line goes with the backslash', async () => {
    const page = await open(t);
    const [a] = await ids(page);
    await at(page, 1, 11);
    await page.keyboard.press('Enter');
    await page.keyboard.type('\\sc');
    await page.waitForSelector('.slash .slash-item');
    await page.keyboard.press('Enter');
    await until(page, () => !document.querySelector('.slash'));
    assert.deepEqual((await rows(page)).slice(0, 3), [[a, 'Hello world'], '|', [null, '']]);
    assert.equal(await page.evaluate(() => session.book.chapters[0].scenes[0].paragraphs.some((p) => p.text === '')), false);
  });
  await t.test('arrows move the highlight round; Escape leaves the typed text', async () => {
    const page = await open(t);
    await at(page, 1, 11);
    await page.keyboard.type('\\');
    await page.waitForSelector('.slash');
    await page.keyboard.press('ArrowDown');
    await until(page, () => document.querySelector('.slash-item.is-on .slash-label')?.textContent === 'Shout');
    await page.keyboard.press('ArrowDown');
    await until(page, () => document.querySelector('.slash-item.is-on .slash-label')?.textContent === 'Scene break');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await until(page, () => pageRows()[0][1] === 'Hello world!');
    await page.keyboard.type('\\sc');
    await page.keyboard.press('Escape');
    await until(page, () => !document.querySelector('.slash'));
    assert.equal((await rows(page))[0][1], 'Hello world!\\sc');
  });
  await t.test('a space, a long word or the caret going back closes it; with no match Enter splits', async () => {
    const page = await open(t);
    await at(page, 1, 11);
    await page.keyboard.type('\\zz');
    await page.waitForSelector('.slash-none');
    assert.equal(await page.$eval('.slash-none', (x) => x.textContent), 'No matching command');
    await page.keyboard.press('Enter');
    await until(page, () => !document.querySelector('.slash') && pageRows()[1][1] === '');
    assert.equal((await rows(page))[0][1], 'Hello world\\zz');
    for (const close of [
      async () => page.keyboard.type(' '),
      async () => page.keyboard.type('x'.repeat(25)),
      async () => page.keyboard.press('ArrowLeft'),
    ]) {
      await page.keyboard.type('\\');
      await page.waitForSelector('.slash');
      await close();
      await until(page, () => !document.querySelector('.slash'));
    }
    // Never in the title.
    await at(page, 0, 3);
    await page.keyboard.type('\\');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    assert.equal(await page.$('.slash'), null);
    assert.equal(await page.evaluate(() => session.book.chapters[0].title), 'The\\ Harbour');
  });
});

test('the split view', async (t) => {
  await t.test('stays while the live half is written in, marks changes, and closes when the caret leaves', async () => {
    const page = await open(t);
    const [a, b] = await ids(page);
    await at(page, 1, 11);
    await page.evaluate((id) => ed.compare({ paragraphId: id, seq: 3, text: 'Hello old world', when: '3 May' }), a);
    await page.waitForSelector('p.comparing .was');
    assert.equal(await page.$eval('.was-when', (x) => x.textContent), '3 May');
    assert.equal(await page.$eval('.was-text', (x) => x.textContent), 'Hello old world');
    assert.equal(await page.$eval('.was-close', (x) => x.title), 'Close comparison (Esc)');
    // The column is not text: not in the paragraph's words or the session's.
    assert.equal((await rows(page))[0][1], 'Hello world');
    const column = await page.$('.was');
    await page.keyboard.type(' again');
    assert.equal(await column.evaluate((x) => x.isConnected), true);
    assert.equal(await page.evaluate(() => ed.comparing()?.closing), false);
    await page.$eval('.was-diff', (x) =>
      x.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true })),
    );
    await page.waitForSelector('.diff-added');
    assert.deepEqual(await page.$$eval('.diff-added', (xs) => xs.map((x) => x.textContent)), ['again']);
    assert.deepEqual(await page.$$eval('.diff-cut', (xs) => xs.map((x) => x.textContent)), ['old ']);
    assert.equal(await page.$eval('.was-diff', (x) => x.getAttribute('aria-pressed')), 'true');
    assert.equal(await page.evaluate(() => localStorage.getItem('quirel.compare.diff')), 'on');
    assert.equal(await column.evaluate((x) => x.isConnected), true);
    assert.match(
      await page.evaluate(() => document.getElementById('mount').style.getPropertyValue('--was-height')),
      /^\d+px$/,
    );
    // The caret leaves: it plays out and goes.
    await page.evaluate((id) => ed.goTo(id), b);
    await until(page, () => ed.comparing() === null);
    assert.equal(await page.$('.was'), null);
    assert.equal(
      await page.evaluate(() => document.getElementById('mount').style.getPropertyValue('--was-height')),
      '',
    );
    // The marking choice is remembered by the machine.
    await page.evaluate((id) => ed.compare({ paragraphId: id, seq: 3, text: 'Old', when: null }), a);
    assert.equal(await page.evaluate(() => ed.comparing().diff), true);
    assert.equal(await page.$eval('.was-when', (x) => x.textContent), 'earlier');
  });
  await t.test('"Use this version" puts the words back plain and closes at once; Escape closes', async () => {
    const page = await open(t);
    const [a] = await ids(page);
    await at(page, 1, 0, 1, 5);
    await page.keyboard.press('Control+i');
    await at(page, 1, 3);
    await page.evaluate((id) => ed.compare({ paragraphId: id, seq: 1, text: 'Hello there', when: 'today' }), a);
    await page.waitForSelector('.was-use');
    await page.$eval('.was-use', (x) =>
      x.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true })),
    );
    assert.equal(await page.evaluate(() => ed.comparing()), null);
    assert.deepEqual((await rows(page))[0], [a, 'Hello there']);
    assert.equal(await page.evaluate((id) => session.marks(id), a), undefined);
    // Another paragraph's version is not put back here when it is not on the page.
    assert.equal(await page.evaluate(() => ed.putBackVersion('00000000-0000-4000-8000-00000000ffff', 1, 'x')), false);
    await page.evaluate((id) => ed.compare({ paragraphId: id, seq: 1, text: 'Hello', when: 'today' }), a);
    await page.waitForSelector('.was');
    await page.keyboard.press('Escape');
    await until(page, () => ed.comparing() === null);
    assert.equal(await page.evaluate(() => ed.caret()), a);
  });
  await t.test('deleting the compared paragraph closes it', async () => {
    const page = await open(t);
    const [a] = await ids(page);
    await at(page, 1, 3);
    await page.evaluate((id) => ed.compare({ paragraphId: id, seq: 1, text: 'x', when: 'today' }), a);
    await page.waitForSelector('.was');
    await page.evaluate(() => {
      const doc = ed.view.state.doc;
      const from = doc.child(0).nodeSize;
      ed.view.dispatch(ed.view.state.tr.delete(from, from + doc.child(1).nodeSize));
    });
    assert.equal(await page.evaluate(() => ed.comparing()), null);
  });
});

test('ghosts of cut paragraphs', async (t) => {
  const page = await open(t);
  const [a, b, c] = await ids(page);
  // Cut the second and third paragraphs in one stroke, and settle.
  await at(page, 1, 11, 3, 11);
  await page.keyboard.press('Delete');
  await page.evaluate(() => session.flush());
  assert.deepEqual(await ids(page), [a, '|', (await ids(page))[2]]);
  const cuts = await page.evaluate(() => globalThis.cutsNow());
  assert.deepEqual(
    cuts.map((x) => x.id),
    [b, c],
  );
  await page.evaluate(() => ed.showCuts(cutsNow()));
  await until(page, () => document.querySelectorAll('.ghost').length === 2);
  assert.deepEqual(await page.$$eval('.ghost-text', (xs) => xs.map((x) => x.textContent)), [
    'The second paragraph',
    'A third one',
  ]);
  assert.equal(await page.evaluate(() => ed.cutsShowing()), true);
  // The lower one first; it still comes back below the upper one once that is back.
  const backs = await page.$$('.ghost-back');
  await backs[1].dispatchEvent('mousedown');
  await until(page, (id) => pageRows().some((r) => r[0] === id), c);
  assert.deepEqual((await ids(page)).slice(0, 2), [a, c]);
  assert.equal(await page.$$eval('.ghost', (xs) => xs.length), 1);
  const back = await page.$('.ghost-back');
  await back.evaluate((x) => {
    x.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    x.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
  });
  await until(page, () => document.querySelectorAll('.ghost').length === 0);
  assert.deepEqual((await ids(page)).slice(0, 3), [a, b, c]);
  assert.deepEqual(await book(page), await rows(page));
  assert.deepEqual(await page.evaluate((id) => session.text(id), b), 'The second paragraph');
  await page.evaluate(() => ed.hideCuts());
  assert.equal(await page.evaluate(() => ed.cutsShowing()), false);
});

test('dropping on the page: versions become linked copies where they land; spine rows and odd payloads insert nothing', async (t) => {
  const page = await open(t);
  const [a, b, c] = await ids(page);
  const drop = (payload, { type = 'application/x-quirel-version', where = 'below' } = {}) =>
    page.evaluate(
      ({ payload, type, where }) => {
        const dom = ed.view.dom;
        const paras = dom.querySelectorAll('p');
        const box = where === 'below' ? dom.getBoundingClientRect() : paras[0].getBoundingClientRect();
        const y = where === 'below' ? box.bottom - 2 : box.top + 2;
        const data = new DataTransfer();
        data.setData(type, payload);
        const fire = (name) =>
          dom.dispatchEvent(
            new DragEvent(name, {
              dataTransfer: data,
              clientX: box.left + 10,
              clientY: y,
              bubbles: true,
              cancelable: true,
            }),
          );
        const accepted = !fire('dragover');
        const line = !!dom.querySelector('.drop-line[aria-hidden="true"]');
        fire('drop');
        return { accepted, line };
      },
      { payload, type, where },
    );

  const known = await drop(JSON.stringify({ paragraphId: b, seq: 2, text: 'An older second' }));
  assert.deepEqual(known, { accepted: true, line: true });
  const list = await rows(page);
  const [copyId, text] = list[list.length - 1];
  assert.equal(text, 'An older second');
  assert.deepEqual(await parents(page, copyId), [b]);
  assert.equal(await page.evaluate(() => ed.caret()), copyId);
  assert.equal(await page.$('.drop-line'), null);

  await drop(JSON.stringify({ paragraphId: 'made-up', seq: 1, text: 'From nowhere' }), { where: 'top' });
  const [[plain, words]] = await rows(page);
  assert.equal(words, 'From nowhere');
  assert.deepEqual(await parents(page, plain), []);
  assert.equal(await page.evaluate(() => ed.view.state.doc.child(0).type.name), 'chapterTitle');

  const count = (await rows(page)).length;
  assert.deepEqual(await drop('{not json'), { accepted: true, line: true });
  await drop(JSON.stringify({ paragraphId: a }));
  assert.deepEqual(await drop('chapter-row', { type: 'application/x-quirel-spine' }), { accepted: false, line: false });
  assert.equal((await rows(page)).length, count);
  assert.equal(await page.$('.drop-line'), null);
  assert.deepEqual(await book(page), await rows(page));
  assert.ok([a, c].every(Boolean));
});

test('a paragraph dragged to another place on the page keeps its id; dragged with Ctrl held it is a linked copy', async (t) => {
  const page = await open(t);
  const [a, b, c] = await ids(page);
  // From the end of the first paragraph to the end of the second: the second,
  // whole, dropped at the end of the third.
  const drag = async (copy) => {
    const [first, second] = await rows(page);
    await at(page, 1, first[1].length, 2, second[1].length);
    const box = await page.evaluate(() => {
      const ps = ed.view.dom.querySelectorAll('p');
      const from = ps[1].getBoundingClientRect();
      const to = ps[2].getBoundingClientRect();
      return { x: from.left + 30, y: from.top + from.height / 2, tx: to.right - 2, ty: to.top + to.height / 2 };
    });
    await page.mouse.move(box.x, box.y);
    if (copy) await page.keyboard.down('Control');
    await page.mouse.down();
    await page.mouse.move(box.x + 10, box.y + 5, { steps: 3 });
    await page.mouse.move(box.tx, box.ty, { steps: 8 });
    await page.mouse.up();
    if (copy) await page.keyboard.up('Control');
  };

  await drag(false);
  const moved = await until(page, (third) => pageRows()[1][0] === third && pageRows(), c);
  assert.deepEqual(moved.slice(0, 3), [
    [a, 'Hello world'],
    [c, 'A third one'],
    [b, 'The second paragraph'],
  ]);
  assert.deepEqual(await book(page), moved);
  assert.deepEqual(await parents(page, b), []);

  await drag(true);
  const copied = await until(page, () => pageRows().filter((r) => r[1] === 'A third one').length === 2 && pageRows());
  assert.deepEqual(copied.slice(0, 4).map((r) => r[1]), ['Hello world', 'A third one', 'The second paragraph', 'A third one']);
  assert.deepEqual(copied.slice(0, 3).map((r) => r[0]), [a, c, b]);
  assert.deepEqual(await parents(page, copied[3][0]), [c]);
  assert.deepEqual(await book(page), copied);
});
