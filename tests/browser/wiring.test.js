// The writer window's keys, switches and the mark note, in the real bundle on
// the in-memory book.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { writerWindow, waitFor, menuRows, pressMenu, WAIT } from './support/writer-window.js';
import { letterAt } from './support/letters.js';
import { LIKE, nthOf } from '../core/like-words.js';

let win;
before(async () => {
  win = await writerWindow();
});
after(async () => {
  await win?.close();
});

const title = (page) => page.$eval('.tb-title', (e) => e.textContent);
const rootClasses = (page) => page.evaluate(() => [...document.documentElement.classList].filter((c) => c.startsWith('is-')).sort());

// Waits for the session to hold these paragraph texts, in book order, from the first.
const textsAre = (page, ...want) =>
  waitFor(
    page,
    (w) => {
      const all = globalThis.quirel.session.book.chapters.flatMap((c) => c.scenes.flatMap((s) => s.paragraphs.map((p) => p.text)));
      return JSON.stringify(all.slice(0, w.length)) === JSON.stringify(w);
    },
    want,
  );

async function settled(page, words) {
  await page.click('#page .writing p');
  await page.keyboard.type(words);
  await page.keyboard.press('Enter');
  await page.keyboard.type('.');
  await page.keyboard.press('ArrowUp');
}

test('every key a menu prints is the key the Keyboard sheet lists', async (t) => {
  const { page } = await win.open(t);
  await page.click('.tb-menu[data-menu="settings"]');
  await page.locator('.tb-dropdown .menu-row', { hasText: 'Keyboard…' }).click();
  await page.waitForSelector('#hotkeys', WAIT);
  const listed = await page.$$eval('#hotkeys .keys-row', (rows) =>
    rows.map((r) => [r.querySelector('.keys-what').textContent, r.querySelector('.keys-key').textContent]),
  );
  assert.equal(listed.length, 19);
  assert.deepEqual(listed[10], ['Interface size', 'Ctrl+= / Ctrl+\u2212']);
  assert.equal(await page.$eval('#hotkeys', (s) => s.innerText.includes('Not set. Ctrl+S asks on first use.')), true);
  const keys = new Set(listed.map(([, key]) => key));
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.getElementById('hotkeys'));

  const printed = [];
  for (const menu of ['edit', 'view', 'drafts', 'settings']) {
    await page.click(`.tb-menu[data-menu="${menu}"]`);
    await page.waitForSelector(`.tb-dropdown[data-menu="${menu}"]`, WAIT);
    for (const r of await menuRows(page)) if (r !== '—' && r.hint) printed.push([menu, r.label, r.hint]);
    await page.keyboard.press('Escape');
  }
  // Edit's clipboard keys are the system's own and the Keyboard sheet does not list them.
  const own = new Set(['Ctrl+X', 'Ctrl+C', 'Ctrl+V', 'Ctrl+A']);
  for (const [menu, label, hint] of printed) {
    if (!own.has(hint)) assert.ok(keys.has(hint), `${menu} → ${label} prints ${hint}`);
  }
  assert.ok(printed.some(([, label]) => label === 'Focus'));
});

test('Ctrl+S asks first, then stars the newest version of the caret’s paragraph', async (t) => {
  const { page } = await win.open(t);
  await page.click('#page .writing p');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('#save-means', WAIT);
  assert.deepEqual(await page.$$eval('#save-means .sheet-choice-title', (n) => n.map((x) => x.textContent)), [
    'Mark a draft',
    'Star this version',
  ]);
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.getElementById('save-means'));
  // Not chosen: asked again; a paragraph without versions has nothing to star.
  await page.keyboard.press('Control+s');
  await page.click('#save-means [data-means="star"]');
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'No version to star');

  await settled(page, 'Words to keep.');
  await waitFor(page, () => document.querySelectorAll('#history .hist-row').length === 1);
  await page.keyboard.press('Control+s');
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Version starred');
  assert.equal(await page.$eval('#history .hist-star', (b) => b.getAttribute('aria-pressed')), 'true');
  assert.equal(await page.$('#save-means'), null, 'asked only once');

  // Chosen in the Keyboard sheet: Ctrl+S marks a draft, and Drafts prints the key.
  await page.click('.tb-menu[data-menu="settings"]');
  await page.locator('.tb-dropdown .menu-row', { hasText: 'Keyboard…' }).click();
  await page.click('#hotkeys [data-means="draft"]');
  assert.equal(await page.$eval('#hotkeys [data-means="draft"]', (b) => b.getAttribute('aria-pressed')), 'true');
  await page.keyboard.press('Escape');
  await page.click('#page .writing p[data-pid]');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('#name-a-draft', WAIT);
  await page.keyboard.press('Enter');
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Draft “First draft” marked');
  await page.click('.tb-menu[data-menu="drafts"]');
  assert.equal((await menuRows(page))[0].hint, 'Ctrl+S');
});

test('focus mode: peeks from the pointer, Escape in a sheet first, a side key leaves it', async (t) => {
  const { page } = await win.open(t);
  await page.click('#page .writing p');
  await page.keyboard.press('F11');
  await waitFor(page, () => document.documentElement.classList.contains('is-focus'));

  const cases = [
    // [pointer x, y, button held, classes]
    [640, 2, false, ['is-focus', 'is-peek']],
    [640, 400, false, ['is-focus']],
    [1, 400, false, ['is-focus', 'is-peek-left']],
    [100, 400, false, ['is-focus', 'is-peek-left']],
    [640, 400, false, ['is-focus']],
    [1279, 400, true, ['is-focus']],
    [1279, 400, false, ['is-focus', 'is-peek-right']],
  ];
  for (const [x, y, held, want] of cases) {
    if (held) await page.mouse.down();
    await page.mouse.move(x, y);
    if (held) await page.mouse.up();
    await waitFor(page, (w) => [...document.documentElement.classList].filter((c) => c.startsWith('is-')).sort().join() === w.join(), want);
  }
  await page.mouse.move(640, 400);

  // Escape in a sheet closes the sheet; the next one leaves focus mode.
  await page.mouse.move(640, 2);
  await waitFor(page, () => document.documentElement.classList.contains('is-peek'));
  await pressMenu(page, 'settings', 'Keyboard…');
  await page.waitForSelector('#hotkeys', WAIT);
  await page.mouse.move(640, 400);
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.getElementById('hotkeys'));
  assert.ok((await rootClasses(page)).includes('is-focus'));
  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.documentElement.classList.contains('is-focus'));

  // With the chapters column collapsed, Ctrl+Shift+B in focus mode leaves it and opens the column.
  await page.keyboard.press('Control+Shift+B');
  await waitFor(page, () => document.getElementById('frame').dataset.spine === 'rail');
  await page.keyboard.press('F11');
  await waitFor(page, () => document.documentElement.classList.contains('is-focus'));
  await page.keyboard.press('Control+Shift+B');
  await waitFor(page, () => !document.documentElement.classList.contains('is-focus') && document.getElementById('frame').dataset.spine === 'open');
});

test('interface size keys stop at the ends; Tab stays in the writing', async (t) => {
  const { page } = await win.open(t);
  await page.click('#page .writing p');
  const scale = () => page.evaluate(() => document.documentElement.style.getPropertyValue('--ui-scale'));
  for (let i = 0; i < 3; i++) await page.keyboard.press('Control+-');
  assert.equal(await scale(), '0.9');
  await page.keyboard.press('Control+0');
  assert.equal(await scale(), '1');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => !!document.activeElement.closest('#page .writing')), true);
});

test('the mark note: Divide here splits and undo joins, the mark standing again; ✕ keeps the rest; a drag on marked words opens nothing', async (t) => {
  const { page, errors } = await win.open(t);
  await settled(page, 'First half. Second half.');
  const pid = await page.$eval('#page .writing p[data-pid]', (p) => p.dataset.pid);
  // Three marks, as a reader would leave them; their words drawn as the mark plug-in draws them.
  const ids = await page.evaluate((id) => {
    const s = globalThis.quirel.session;
    const made = [
      s.markWhileReading(id, '', { kind: 'para', from: 12, to: 12, by: 'Ann' }),
      s.markWhileReading(id, 'Lovely <b>line</b>', { kind: 'note', from: 0, to: 5 }),
      s.markWhileReading(id, '', { kind: 'caps', from: 0, to: 5, by: 'Ann' }),
    ];
    for (const m of made) {
      const span = document.createElement('span');
      span.className = 'proof-mark';
      span.dataset.mark = m.id;
      span.textContent = `mark ${m.kind}`;
      span.style.cssText = 'position:fixed;z-index:90;left:300px;top:' + (600 + made.indexOf(m) * 30) + 'px';
      document.body.append(span);
    }
    return made.map((m) => m.id);
  }, pid);
  // Marks made without the reading screen are drawn when the writer next asks.
  await pressMenu(page, 'view', 'Show marks');
  await pressMenu(page, 'view', 'Show marks');
  await waitFor(page, () => document.querySelector('#panels .tab-badge').textContent === '3');

  // A drag that ends on marked words is a selection: nothing opens.
  await page.mouse.move(200, 600);
  await page.mouse.down();
  await page.mouse.move(310, 608);
  await page.mouse.up();
  assert.equal(await page.$('.mark-note'), null);

  // A click opens the note for that mark alone, with the reader's note as text.
  await page.click(`[data-mark="${ids[1]}"]`);
  await page.waitForSelector('.mark-note', WAIT);
  assert.equal(await page.$eval('.mark-note', (n) => n.innerText.includes('Lovely <b>line</b>')), true);
  assert.equal(await page.$$eval('.mark-note-row', (r) => r.length), 1);
  // A second click on the same words closes it.
  await page.click(`[data-mark="${ids[1]}"]`);
  await waitFor(page, () => !document.querySelector('.mark-note'));

  // The whole paragraph's note: ✕ on one keeps the note, in the same place, with the rest.
  await page.evaluate((id) => globalThis.quirel.openMarkNote(id), pid);
  await page.waitForSelector('.mark-note', WAIT);
  const placed = await page.$eval('.mark-note', (n) => [n.style.left, n.style.top]);
  assert.equal(await page.$$eval('.mark-note-row', (r) => r.length), 3);
  await page.click(`.mark-note-row[data-mark="${ids[2]}"] .mark-note-drop`);
  await waitFor(page, () => document.querySelectorAll('.mark-note-row').length === 2);
  assert.deepEqual(await page.$eval('.mark-note', (n) => [n.style.left, n.style.top]), placed);
  assert.equal(await page.$eval('#panels .tab-badge', (b) => b.textContent), '2');

  // Divide here splits through the editor; undo brings the one paragraph back.
  const divide = `.mark-note-row[data-mark="${ids[0]}"] .mark-note-apply`;
  assert.equal(await page.$eval(divide, (b) => [b.textContent, b.title].join('|')), 'Divide here|New paragraph here');
  await page.click(divide);
  await waitFor(page, () => document.querySelectorAll('#page .writing p[data-pid]').length === 3);
  // The space stays with the paragraph above: the new one starts at its first letter.
  await textsAre(page, 'First half. ', 'Second half.');
  assert.equal(await page.$('.mark-note'), null);
  assert.equal(await page.$eval('#panels .tab-badge', (b) => b.textContent), '1');
  // Undone, the mark stands again with the words it asked to divide: badge
  // and note; redone, it is carried out again.
  await page.keyboard.press('Control+z');
  await waitFor(page, () => document.querySelectorAll('#page .writing p[data-pid]').length === 2);
  await waitFor(page, () => document.querySelector('#panels .tab-badge').textContent === '2');
  await textsAre(page, 'First half. Second half.');
  // Its ¶ is drawn between the words again.
  await waitFor(page, () => document.querySelector('#page .writing p[data-pid] .proof-added')?.textContent === '¶');
  await page.evaluate((id) => globalThis.quirel.openMarkNote(id), pid);
  await page.waitForSelector(divide, WAIT);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+y');
  await waitFor(page, () => document.querySelectorAll('#page .writing p[data-pid]').length === 3);
  await waitFor(page, () => document.querySelector('#panels .tab-badge').textContent === '1');
  await page.keyboard.press('Control+z');
  await waitFor(page, () => document.querySelector('#panels .tab-badge').textContent === '2');

  // Insert… carries its typed words in between two words with a space where they meet.
  const insert = await page.evaluate(
    (id) => globalThis.quirel.session.markWhileReading(id, '', { kind: 'insert', from: 6, to: 6, text: 'whole' }).id,
    pid,
  );
  await page.evaluate((id) => globalThis.quirel.openMarkNote(id), pid);
  await page.click(`.mark-note-row[data-mark="${insert}"] .mark-note-apply`);
  await textsAre(page, 'First whole half. Second half.');

  // With the marks switched off they are not drawn, and the tab still counts them.
  await pressMenu(page, 'view', 'Show marks');
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.marks')), 'off');
  assert.equal(await page.$eval('#panels .tab-badge', (b) => b.textContent), '2');
  assert.deepEqual(errors, []);
});

test('Apply on marks beside each other in a sentence said twice changes the sentence marked, each in turn', async (t) => {
  const { page, errors } = await win.open(t);
  const twice = 'The long boats went across the water and the gulls cried over them and the harbour slept. The boats went across the water and the gulls cried over them.';
  await settled(page, twice);
  const pid = await page.$eval('#page .writing p[data-pid]', (p) => p.dataset.pid);
  const at = (words) => [twice.indexOf(words), twice.indexOf(words) + words.length];
  const ids = await page.evaluate(
    ([id, marks]) => marks.map(([kind, [from, to], text]) => globalThis.quirel.session.markWhileReading(id, '', { kind, from, to, text, by: 'Ann' }).id),
    [pid, [['strike', at('long')], ['replace', at('and'), 'REPL'], ['caps', at('water')]]],
  );
  const steps = [
    twice.replace('long ', ''),
    twice.replace('long ', '').replace('water and', 'water REPL'),
    twice.replace('long ', '').replace('water and', 'WATER REPL'),
  ];
  for (const [i, id] of ids.entries()) {
    await page.evaluate((p) => globalThis.quirel.openMarkNote(p), pid);
    await page.click(`.mark-note-row[data-mark="${id}"] .mark-note-apply`);
    await textsAre(page, steps[i]);
  }
  assert.deepEqual(errors, []);
});

test('Apply beside another mark, undone and redone by keys: the other mark moves with the words, and its own Apply changes the sentence marked', async (t) => {
  const { page, errors } = await win.open(t);
  const grey = 'Then the grey boats came in. She waited on the pier, and waited, and waited. Then the grey boats came in.';
  const middle = 'She waited on the pier, and waited, and waited.';
  const without = grey.replace(` ${middle}`, '');
  await settled(page, grey);
  const pid = await page.$eval('#page .writing p[data-pid]', (p) => p.dataset.pid);
  const from = grey.indexOf(middle);
  const last = grey.lastIndexOf('grey');
  const [a, b] = await page.evaluate(
    ([id, marks]) => marks.map(([f, to]) => globalThis.quirel.session.markWhileReading(id, '', { kind: 'strike', from: f, to, by: 'Ann' }).id),
    [pid, [[from, from + middle.length], [last, last + 4]]],
  );
  const placeOf = (id) =>
    page.evaluate((m) => {
      const x = globalThis.quirel.session.placedMarks().find((y) => y.id === m);
      return [x.from, x.to, x.before, x.after];
    }, id);
  const made = await placeOf(b);
  const moved = without.lastIndexOf('grey');

  await page.evaluate((p) => globalThis.quirel.openMarkNote(p), pid);
  await page.click(`.mark-note-row[data-mark="${a}"] .mark-note-apply`);
  await textsAre(page, without);
  assert.deepEqual((await placeOf(b)).slice(0, 2), [moved, moved + 4], 'moved with the words');
  // Each way the history runs, the mark stands on the words it was made on.
  for (const [key, words, at] of [['Control+z', grey, made], ['Control+y', without, null], ['Control+z', grey, made]]) {
    await page.keyboard.press(key);
    await textsAre(page, words);
    const now = await placeOf(b);
    if (at) assert.deepEqual(now, at, `${key}: where it was made`);
    else assert.deepEqual(now.slice(0, 2), [moved, moved + 4], `${key}: moved again`);
  }
  // Its own Apply, from a click on its words, takes out the last "grey".
  await page.click(`#page [data-mark="${b}"]`);
  await page.click(`.mark-note-row[data-mark="${b}"] .mark-note-apply`);
  await textsAre(page, `${grey.slice(0, last - 1)}${grey.slice(last + 4)}`);
  assert.equal(await page.evaluate(() => globalThis.quirel.session.book.chapters[0].scenes[0].paragraphs[0].text.startsWith('Then the grey boats')), true);
  assert.deepEqual(errors, []);
});

// Where a press puts the caret before the `at`th code unit of a paragraph (after it, with `end`).
const spot = (page, pid, at, end = false) => page.evaluate(`(${letterAt})(${JSON.stringify(pid)}, ${at}, ${end})`);

test('a reader’s mark keeps to its own words as the writer types beside them, divides and joins paragraphs', async (t) => {
  const { DUSK, GATE, PIER, BOATS, GULLS, DAWN } = LIKE;
  // [name, paragraphs, marks [paragraph, words, which of them, kind, new words],
  //  the gesture (the page, the paragraphs' ids), the mark applied, the paragraphs after]
  const rows = [
    ['words typed right before the marked word', [DUSK], [[0, 'grey', 0, 'replace', 'blue']], async (page, [p]) => {
      // After the word before it, and on over the space by key: a press on
      // marked words opens their note.
      await page.mouse.click(...(await spot(page, p, DUSK.indexOf('grey') - 1, true)));
      await page.keyboard.press('ArrowRight');
      await page.keyboard.type('old ');
    }, 0, ['Then the old blue boats came in at dusk.']],
    ['words typed before a like word, as long as the two lie apart', [GATE], [[0, 'red', 1, 'replace', 'green']], async (page, [p]) => {
      await page.mouse.click(...(await spot(page, p, GATE.indexOf('the red door'))));
      await page.keyboard.type('through the fog, ');
    }, 0, ['He saw through the fog, the red door and the green gate.']],
    ['Enter between a like word and the marked one: drawn on the lower half at once', [PIER], [[0, 'grey', 1, 'strike']], async (page, [p]) => {
      await page.mouse.click(...(await spot(page, p, PIER.indexOf('At dusk'))));
      await page.keyboard.press('Enter');
      await waitFor(page, () => document.querySelector('#page .proof-mark')?.closest('p').textContent === 'At dusk the grey gulls came home.');
    }, 0, ['Then the grey boats came in. She waited on the pier. ', 'At dusk the gulls came home.']],
    ['a join onto a paragraph with a like word: drawn on the joined paragraph at once', [BOATS, GULLS], [[1, 'grey', 0, 'strike']], async (page, [p]) => {
      await page.mouse.click(...(await spot(page, p, 4)));
      await page.keyboard.press('End');
      await page.keyboard.press('Delete');
      await page.keyboard.type(' ');
      await waitFor(page, () => document.querySelector('#page .proof-mark')?.closest('p').textContent.startsWith('Then the grey boats came in. Then'));
    }, 0, ['Then the grey boats came in. Then the gulls cried.']],
    ['an Apply over the marked word: the other mark stands lost', [DAWN], [[0, 'long grey', 0, 'replace', 'old'], [0, 'grey', 0, 'strike']], async (page, [p], [, other]) => {
      await page.click(`#page [data-mark="${other}"]`);
      assert.equal(await page.$eval(`.mark-note-row[data-mark="${other}"] .mark-note-what`, (e) => e.textContent), 'Take out “grey”');
      await page.keyboard.press('Escape');
    }, 0, [DAWN.replace('long grey', 'old')]],
  ];
  for (const [name, texts, marks, gesture, which, after] of rows) {
    await t.test(name, async (t) => {
      const { page, errors } = await win.open(t);
      await page.click('#page .writing p');
      for (const words of texts) {
        await page.keyboard.type(words);
        await page.keyboard.press('Enter');
      }
      await page.keyboard.type('.');
      await page.keyboard.press('ArrowUp');
      await textsAre(page, ...texts);
      const pids = await page.$$eval('#page .writing p[data-pid]', (ps) => ps.map((p) => p.dataset.pid));
      const ids = await page.evaluate(
        ([all, made]) => made.map(([i, [from, to], kind, text]) => globalThis.quirel.session.markWhileReading(all[i], '', { kind, from, to, text, by: 'Ann' }).id),
        [pids, marks.map(([i, words, nth, kind, text]) => [i, [nthOf(texts[i], words, nth), nthOf(texts[i], words, nth) + words.length], kind, text])],
      );
      // Marks made outside the reading screen are drawn when the window next draws them.
      await page.evaluate(() => globalThis.quirel.editor.showMarks(globalThis.quirel.session.placedMarks()));
      await gesture(page, pids, ids);
      await page.click(`#page [data-mark="${ids[which]}"]`);
      await page.click(`.mark-note-row[data-mark="${ids[which]}"] .mark-note-apply`);
      await textsAre(page, ...after);
      if (marks.length > 1) {
        // Its words replaced, the other mark is drawn nowhere and offers no Apply.
        assert.equal(await page.$(`#page .proof-mark[data-mark="${ids[1]}"]`), null);
        await page.evaluate((p) => globalThis.quirel.openMarkNote(p), pids[0]);
        assert.deepEqual(
          await page.$eval(`.mark-note-row[data-mark="${ids[1]}"]`, (r) => [r.querySelector('.mark-note-what').textContent, !!r.querySelector('.mark-note-apply')]),
          ['Take out: “grey” — words changed', false],
        );
      }
      assert.deepEqual(errors, []);
    });
  }
});

test('the backslash verbs: Name this scene renames in the chapters column; removed paragraphs only once there are some', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await page.keyboard.type('One.');
  await page.keyboard.press('Enter');
  const labels = () => page.$$eval('.slash-label', (n) => n.map((x) => x.textContent));
  await page.keyboard.type('\\');
  await page.waitForSelector('.slash-label', WAIT);
  assert.ok(!(await labels()).includes('Show removed paragraphs'));
  await page.keyboard.type('name');
  await page.keyboard.press('Enter');
  await waitFor(page, () => document.activeElement?.classList.contains('spine-rename'));
  await page.keyboard.press('Escape');

  // The scene cut: now the verb is offered.
  await page.click('#page .writing p[data-pid]');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('\\cut');
  await page.keyboard.press('Enter');
  await waitFor(page, () => !document.querySelector('#page .writing p[data-pid]'));
  await page.click('#page .writing');
  await page.keyboard.type('\\');
  await waitFor(page, () => [...document.querySelectorAll('.slash-label')].some((l) => l.textContent === 'Show removed paragraphs'));
  assert.deepEqual(errors, []);
});

test('the backslash menu opens at the caret, just under its line, moving no words', async (t) => {
  const { page, errors } = await win.open(t);
  await page.click('#page .writing p');
  await page.keyboard.type('A first paragraph long enough to be a line of prose, no more.');
  await page.keyboard.press('Enter');
  await page.keyboard.type('The next one.');
  await page.click('#page .writing p[data-pid]');
  await page.keyboard.press('Home');
  for (let i = 0; i < 8; i++) await page.keyboard.press('ArrowRight');
  const nextTop = () => page.$eval('#page .writing p[data-pid]:nth-of-type(2)', (p) => p.getBoundingClientRect().top);
  const before = await nextTop();
  await page.keyboard.type('\\');
  await page.waitForSelector('.slash-item', WAIT);
  assert.equal(await nextTop(), before);
  const at = await page.evaluate(() => {
    const caret = getSelection().getRangeAt(0).getClientRects()[0] ?? getSelection().getRangeAt(0).getBoundingClientRect();
    const menu = document.querySelector('.slash').getBoundingClientRect();
    const line = parseFloat(getComputedStyle(document.querySelector('#page .writing p')).lineHeight);
    return { below: Math.round(menu.top - caret.bottom), across: Math.round(menu.left - caret.left), line };
  });
  assert.ok(at.below >= -2 && at.below <= at.line / 2, `the menu starts ${at.below} px under the caret (a line is ${at.line} px)`);
  assert.ok(Math.abs(at.across) <= 24, `the menu starts ${at.across} px across from the caret`);
  assert.deepEqual(errors, []);
});
