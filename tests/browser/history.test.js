// The History tab, the drafts sheets and going back, in the real bundle on
// the in-memory book: what the writer sees in the right column and the sheets
// while writing, marking drafts and going back to one.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { writerWindow, waitFor, pressMenu, WAIT } from './support/writer-window.js';

let win;
before(async () => {
  win = await writerWindow();
});
after(async () => {
  await win?.close();
});

const historyText = (page) => page.$eval('#history', (e) => e.innerText);
const rowTexts = (page) => page.$$eval('#history .hist-list:not(.is-ancestral) .hist-text', (n) => n.map((x) => x.textContent));
const pids = (page) => page.$$eval('#page .writing p[data-pid]', (n) => n.map((p) => p.dataset.pid));
const comparing = (page) => page.evaluate(() => !!globalThis.quirel.editor.comparing() && !globalThis.quirel.editor.comparing().closing);

// Writes the paragraphs one per line; each settles when the caret leaves it.
async function write(page, lines) {
  await page.click('#page .writing p');
  for (const line of lines) {
    await page.keyboard.type(line);
    await page.keyboard.press('Enter');
  }
  await page.keyboard.type('.');
}

// Adds words at the end of the first paragraph, then leaves and comes back,
// so each addition settles into a version.
async function reviseFirst(page, words) {
  const first = (await pids(page))[0];
  for (const w of words) {
    await page.click(`#page .writing p[data-pid="${first}"]`);
    await page.keyboard.press('End');
    await page.keyboard.type(w);
    await page.keyboard.press('ArrowDown');
  }
  await page.click(`#page .writing p[data-pid="${first}"]`);
  await waitFor(page, (n) => document.querySelectorAll('#history .hist-list .hist-row').length === n, words.length + 1);
}

test('the History tab follows the caret, stars, compares, keeps drags to themselves and remembers list mode', async (t) => {
  const { page, errors } = await win.open(t);
  assert.deepEqual(
    await page.$$eval('#panels [role=tab]', (n) => n.map((b) => [b.textContent, b.hidden, b.getAttribute('aria-selected')])),
    [
      ['History', false, 'true'],
      ['Marks', false, 'false'],
      ['Lore', false, 'false'],
    ],
  );
  assert.equal(await page.$eval('#marks', (e) => e.hidden), true);

  await write(page, ['One.', 'Two.']);
  await reviseFirst(page, [' More.', ' Most.']);
  assert.deepEqual(await rowTexts(page), ['One. More. Most.', 'One. More.', 'One.']);
  assert.match(await page.$eval('#history .hist-count', (e) => e.textContent), /^3 versions$/);
  assert.equal(await page.$eval('#history .hist-row:first-child', (e) => e.classList.contains('is-current')), true);

  // Typing redraws nothing until the words equal a version again.
  await page.keyboard.press('End');
  await page.keyboard.type('x');
  await waitFor(page, () => !document.querySelector('#history .hist-row.is-current'));
  await page.evaluate(() => {
    globalThis.redraws = 0;
    new MutationObserver(() => (globalThis.redraws += 1)).observe(document.getElementById('history'), { childList: true, subtree: true });
  });
  await page.keyboard.type('yz');
  await page.keyboard.press('Backspace');
  assert.equal(await page.evaluate(() => globalThis.redraws), 0);
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await waitFor(page, () => document.querySelector('#history .hist-row:first-child.is-current'));

  // A star, pressed and written through the session.
  const second = '#history .hist-list .hist-row:nth-child(2)';
  await page.hover(second);
  await page.click(`${second} .hist-star`);
  await waitFor(page, (s) => document.querySelector(`${s} .hist-star`).getAttribute('aria-pressed') === 'true', second);
  assert.equal(await page.$eval(`${second} .hist-star`, (b) => b.title), 'Remove star');

  // The current row opens nothing; another row opens and closes the comparison.
  await page.click('#history .hist-row:first-child .hist-text');
  assert.equal(await comparing(page), false);
  await page.click(`${second} .hist-text`);
  await waitFor(page, () => globalThis.quirel.editor.comparing()?.seq > 0);
  assert.equal(await page.$eval(second, (e) => e.classList.contains('is-selected')), true);
  await page.click(`${second} .hist-text`);
  await waitFor(page, () => !globalThis.quirel.editor.comparing() || globalThis.quirel.editor.comparing().closing);

  // A row dragged and let go off the page opens nothing, and the next press is a click again.
  await page.waitForFunction(() => !globalThis.quirel.editor.comparing(), null, WAIT);
  const third = '#history .hist-list .hist-row:nth-child(3)';
  await page.dragAndDrop(third, '#titlebar .tb-title');
  assert.equal(await comparing(page), false);
  await page.click(`${third} .hist-text`);
  await waitFor(page, () => globalThis.quirel.editor.comparing()?.text === 'One.');

  // List mode survives a reload.
  await page.click('#history .hist-mode[data-mode="list"]');
  await page.reload();
  await page.waitForSelector('#page .writing', WAIT);
  assert.equal(await page.$eval('#history .hist-mode[data-mode="list"]', (b) => b.getAttribute('aria-pressed')), 'true');
  assert.deepEqual(errors, []);
});

test('comparing a version: the paper widens, the old words stand in a card beside the paragraph, changes are marked, Escape closes it', async (t) => {
  const { page, errors } = await win.open(t, { width: 1600, height: 900 });
  await write(page, ['One small step for the crew.', 'Two.']);
  const first = (await pids(page))[0];
  const para = `#page .writing p[data-pid="${first}"]`;
  // A second version that loses a word and gains one.
  await page.click(para);
  await page.keyboard.press('End');
  for (let i = 0; i < 'step for the crew.'.length; i++) await page.keyboard.press('Backspace');
  await page.keyboard.type('leap for the crew.');
  await page.keyboard.press('ArrowDown');
  await page.click(para);
  await waitFor(page, () => document.querySelectorAll('#history .hist-list .hist-row').length === 2);
  // The opening paragraph sinks a three-line capital beside its words.
  await page.locator('#inkbar .ink.is-cap').click();
  await page.locator('.cap-popover').getByText('3').click();
  await waitFor(page, () => document.getElementById('page').dataset.dropCap === '3');
  await page.click(para);

  await page.click('#history .hist-list .hist-row:nth-child(2) .hist-text');
  await waitFor(page, () => globalThis.quirel.editor.comparing()?.text === 'One small step for the crew.');
  await page.waitForSelector('#frame.is-comparing', WAIT);
  await page.waitForFunction((p) => {
    const card = document.querySelector(`${p} .was`);
    return card && getComputedStyle(card).opacity === '1' && document.querySelector(p).getBoundingClientRect().bottom >= card.getBoundingClientRect().bottom - 12;
  }, para, WAIT);
  const look = await page.evaluate((p) => {
    const box = (e) => e.getBoundingClientRect();
    const live = document.querySelector(p);
    const card = live.querySelector('.was');
    const plain = document.body.appendChild(document.createElement('button'));
    const uaButton = getComputedStyle(plain).backgroundColor;
    plain.remove();
    return {
      placed: getComputedStyle(card).position,
      cardBeside: box(card).left >= box(live).right,
      inPage: box(card).right <= box(document.getElementById('page')).right,
      sameTop: Math.abs(box(card).top - box(live).top) < 20,
      card: getComputedStyle(card).backgroundColor !== getComputedStyle(live).backgroundColor,
      headFace: getComputedStyle(card.querySelector('.was-head')).fontFamily !== getComputedStyle(live).fontFamily,
      ownButtons: ['.was-diff', '.was-use', '.was-close'].every((b) => getComputedStyle(card.querySelector(b)).backgroundColor !== uaButton),
      when: card.querySelector('.was-when').textContent,
      words: card.querySelector('.was-text').textContent,
    };
  }, para);
  assert.deepEqual(look, {
    placed: 'absolute',
    cardBeside: true,
    inPage: true,
    sameTop: true,
    card: true,
    headFace: true,
    ownButtons: true,
    when: 'just now',
    words: 'One small step for the crew.',
  });

  // Show changes marks both sides, and is remembered on this machine.
  await page.dispatchEvent(`${para} .was-diff`, 'mousedown');
  await waitFor(page, (p) => document.querySelector(`${p} .diff-added`) && document.querySelector(`${p} .was .diff-cut`), para);
  const marks = await page.evaluate((p) => {
    const added = document.querySelector(`${p} .diff-added`);
    const cut = document.querySelector(`${p} .was .diff-cut`);
    return {
      added: added.textContent,
      tinted: getComputedStyle(added).backgroundColor !== 'rgba(0, 0, 0, 0)',
      cut: cut.textContent,
      struck: getComputedStyle(cut).textDecorationLine,
      pressed: document.querySelector(`${p} .was-diff`).getAttribute('aria-pressed'),
    };
  }, para);
  assert.deepEqual(marks, { added: 'leap ', tinted: true, cut: 'step ', struck: 'line-through', pressed: 'true' });
  assert.equal(await page.evaluate(() => localStorage.getItem('quirel.compare.diff')), 'on');

  // The History row was the last thing clicked; Escape still closes the comparison.
  await page.click('#history .hist-list .hist-row:nth-child(2) .hist-text');
  await page.click('#history .hist-list .hist-row:nth-child(2) .hist-text');
  await waitFor(page, () => globalThis.quirel.editor.comparing()?.closing === false);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !globalThis.quirel.editor.comparing(), null, WAIT);
  assert.equal(await page.$eval('#frame', (f) => f.classList.contains('is-comparing')), false, 'the paper narrows again');
  await waitFor(page, () => !document.querySelector('#history .hist-list .hist-row:nth-child(2)').classList.contains('is-selected'));
  assert.deepEqual(errors, []);
});

test('a version picked with its paragraph scrolled far away opens its comparison in view, with room', async (t) => {
  const { page, errors } = await win.open(t);
  await write(page, ['The harbour at dusk.', 'Two.']);
  await reviseFirst(page, [' Lamps came on.']);
  const first = (await pids(page))[0];
  const long = 'The tide came in over the flats and the birds rose and settled again further up the shore, '.repeat(3);
  await page.click('#page .writing p:last-of-type');
  await page.keyboard.press('End');
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.querySelector('#page .writing').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  }, Array.from({ length: 40 }, (_, i) => `Shore ${i + 1}. ${long}`).join('\n'));
  await waitFor(page, () => document.querySelectorAll('#page .writing p').length > 40);
  await page.$eval('#page', (p) => (p.scrollTop = 0));
  await page.click(`#page .writing p[data-pid="${first}"]`);
  await waitFor(page, () => document.querySelectorAll('#history .hist-list .hist-row').length === 2);

  // The writer reads on far below, the caret still in the first paragraph.
  await page.$eval('#page', (p) => (p.scrollTop = p.scrollHeight));
  await page.click('#history .hist-list .hist-row:nth-child(2) .hist-text');
  await waitFor(page, () => globalThis.quirel.editor.comparing()?.text === 'The harbour at dusk.');
  const seen = await page.evaluate((pid) => {
    const p = document.getElementById('page');
    const view = p.getBoundingClientRect();
    const live = document.querySelector(`#page .writing p[data-pid="${pid}"]`).getBoundingClientRect();
    return { top: live.top - view.top, bottom: view.top + p.clientHeight - live.bottom, height: p.clientHeight };
  }, first);
  assert.ok(seen.top >= seen.height / 10 && seen.bottom >= seen.height / 10, `the compared paragraph: ${JSON.stringify(seen)}`);
  assert.deepEqual(errors, []);
});

test('a reach-back that writes on shows 2 of 3; the fork steps to the other line and back home', async (t) => {
  const { page } = await win.open(t);
  await write(page, ['First.', 'Next.']);
  await reviseFirst(page, [' Second.']);
  // Reach back for the oldest version through the comparison, then write on.
  await page.click('#history .hist-list .hist-row:nth-child(2) .hist-text');
  await waitFor(page, () => globalThis.quirel.editor.comparing()?.text === 'First.');
  await page.evaluate(() => {
    const open = globalThis.quirel.editor.comparing();
    globalThis.quirel.editor.putBackVersion(open.paragraphId, open.seq, open.text, { closeCompare: true });
  });
  await page.keyboard.press('End');
  await page.keyboard.type(' Again.');
  await page.keyboard.press('ArrowDown');
  await page.click('#page .writing p[data-pid]');
  await waitFor(page, () => document.querySelector('#history .hist-count')?.textContent === '2 of 3');
  assert.deepEqual(await rowTexts(page), ['First. Again.', 'First.']);
  const text = await historyText(page);
  assert.match(text, /history splits here/);
  assert.match(text, /put back from just now, below/);
  const branch = '#history .hist-branch';
  assert.equal(await page.$eval(branch, (b) => b.title), 'Show the other line of edits');

  await page.click(branch);
  await waitFor(page, () => document.querySelector('#history .hist-home'));
  assert.deepEqual(await rowTexts(page), ['First. Second.', 'First.']);
  assert.match(await historyText(page), /last on this line/);
  assert.equal(await page.$eval(branch, (b) => b.title), 'Show current versions');
  await page.click('#history .hist-home');
  await waitFor(page, () => !document.querySelector('#history .hist-home'));
  assert.deepEqual(await rowTexts(page), ['First. Again.', 'First.']);
});

test('a split paragraph shows its parent’s versions behind the divider', async (t) => {
  const { page } = await win.open(t);
  await write(page, ['Alpha beta.', 'After.']);
  await reviseFirst(page, [' Gamma.']);
  await page.keyboard.press('Home');
  for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  // The split settles once the caret has left the new paragraph.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  await waitFor(page, () => document.querySelector('#history .hist-divider'));
  // The top kept its id and settled a third version, "Alpha".
  assert.equal(await page.$eval('#history .hist-divider', (b) => b.textContent), 'Show 3 versions from before this paragraph');
  await page.click('#history .hist-divider');
  await waitFor(page, () => document.querySelectorAll('#history .hist-list.is-ancestral .hist-row').length === 3);
  assert.deepEqual(
    await page.$$eval('#history .is-ancestral .hist-whence', (n) => n.map((x) => x.textContent)),
    Array(3).fill('from the paragraph this split from'),
  );
  assert.equal(await page.$('#history .is-ancestral .is-current'), null, 'an ancestral row is never current');
  assert.equal(await page.$eval('#history .hist-divider', (b) => b.textContent), 'Hide 3 versions from before this paragraph');
});

test('typing over three paragraphs leaves one heir linked to all three', async (t) => {
  const { page } = await win.open(t);
  await write(page, ['One one.', 'Two two.', 'Three three.']);
  const [a, b, c] = await pids(page);
  await page.click(`#page .writing p[data-pid="${a}"]`);
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.down('Shift');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.up('Shift');
  await page.keyboard.type('X');
  const after = await pids(page);
  const heir = after[0];
  assert.ok(![a, b, c].includes(heir), 'the heir has an id of its own');
  const parents = await page.evaluate((id) => {
    for (const ch of globalThis.quirel.session.book.chapters)
      for (const sc of ch.scenes) for (const p of sc.paragraphs) if (p.id === id) return p.parents;
    return null;
  }, heir);
  assert.deepEqual(parents, [a, b, c]);
});

test('drafts: marked from the menu, tagged in History, renamed on leaving the field and removed in two steps', async (t) => {
  const { page, errors } = await win.open(t);
  await write(page, ['Words.']);
  await page.click('#page .writing p[data-pid]');
  await waitFor(page, () => document.querySelectorAll('#history .hist-row').length === 1);

  for (const name of ['First draft', 'Second draft']) {
    await pressMenu(page, 'drafts', 'Mark a draft…');
    await page.waitForSelector('#name-a-draft', WAIT);
    assert.equal(await page.$eval('#name-a-draft input', (i) => i.value), name);
    await page.keyboard.press('Enter');
    await waitFor(page, (n) => document.querySelector('.tb-title').textContent === `Draft “${n}” marked`, name);
  }
  // Two drafts with no edit between them fall on one row.
  await waitFor(page, () => document.querySelector('#history .hist-draft')?.textContent === 'Second draft +1');

  await pressMenu(page, 'drafts', 'All drafts…');
  await page.waitForSelector('#drafts-manager', WAIT);
  const names = () => page.$$eval('#drafts-manager .is-name', (n) => n.map((i) => i.value));
  const recorded = () => page.evaluate(() => globalThis.quirel.session.drafts().map((d) => d.name));
  assert.deepEqual(await names(), ['Second draft', 'First draft']);
  assert.equal(await page.$eval('#drafts-manager .sheet-count', (e) => e.textContent), '2 drafts');

  const field = '#drafts-manager .sheet-row.is-draft:first-child .is-name';
  await page.fill(field, '  Opening  ');
  await page.click('#drafts-manager .sheet-note');
  await waitFor(page, () => globalThis.quirel.session.drafts().some((d) => d.name === 'Opening'));
  await waitFor(page, () => document.querySelector('#history .hist-draft')?.textContent === 'Opening +1');
  // Escape puts the old name back; an emptied name too; neither records anything.
  await page.fill(field, 'Zzz');
  await page.press(field, 'Escape');
  assert.equal(await page.$eval(field, (i) => i.value), 'Opening');
  await page.fill(field, '   ');
  await page.click('#drafts-manager .sheet-note');
  assert.equal(await page.$eval(field, (i) => i.value), 'Opening');
  assert.deepEqual(await recorded(), ['First draft', 'Opening']);
  assert.ok(await page.$('#drafts-manager'), 'Escape in a name field leaves the sheet open');

  await page.hover('#drafts-manager .sheet-row.is-draft:first-child');
  await page.click('#drafts-manager .sheet-row.is-draft:first-child .draft-drop');
  assert.equal(await page.$eval('#drafts-manager .is-asking', (e) => e.textContent.startsWith('Remove “Opening”? The writing stays.')), true);
  await page.click('#drafts-manager .is-asking .sheet-button:not(.is-main)');
  assert.deepEqual(await names(), ['Opening', 'First draft']);
  await page.hover('#drafts-manager .sheet-row.is-draft:first-child');
  await page.click('#drafts-manager .sheet-row.is-draft:first-child .draft-drop');
  await page.click('#drafts-manager .is-asking .is-main');
  await waitFor(page, () => document.querySelector('#drafts-manager .sheet-count').textContent === '1 draft');
  assert.deepEqual(await recorded(), ['First draft']);
  assert.equal(await page.$$eval('#history .hist-row', (n) => n.length), 1, 'every version stays');

  await page.keyboard.press('Escape');
  await waitFor(page, () => !document.getElementById('drafts-manager'));
  assert.deepEqual(errors, []);
});

test('going back to a draft, in one chapter and in the whole book, keeps the present as a draft', async (t) => {
  const { page, errors } = await win.open(t);
  await write(page, ['Alpha.']);
  await page.click('#page .writing p[data-pid]');
  await pressMenu(page, 'drafts', 'Mark a draft…');
  await page.fill('#name-a-draft input', 'Start');
  await page.keyboard.press('Enter');
  await page.keyboard.press('End');
  await page.keyboard.type(' Beta.');
  await page.keyboard.press('ArrowDown');

  const goBack = async () => {
    await pressMenu(page, 'drafts', 'Go back to a draft…');
    await page.waitForSelector('#rollback', WAIT);
    assert.equal(await page.$eval('#rollback .roll-status', (e) => e.textContent), 'Pick a draft.');
    await page.click('#rollback .roll-pick >> text=Start');
    await page.waitForSelector('#rollback .roll-go', WAIT);
  };
  const lines = () => page.$$eval('#rollback .roll-list li', (n) => n.map((x) => x.textContent));
  const first = () => page.$eval('#page .writing p[data-pid]', (p) => p.textContent);

  await goBack();
  assert.deepEqual(await page.$$eval('#rollback .roll-scope button', (n) => n.map((b) => [b.textContent, b.getAttribute('aria-pressed')])), [
    ['This chapter', 'true'],
    ['The whole book', 'false'],
  ]);
  assert.deepEqual(await lines(), ['1 paragraph goes back', '1 paragraph unchanged']);
  await page.click('#rollback .roll-go');
  assert.equal(await page.$eval('#rollback .roll-go', (b) => b.textContent), 'Yes — go back to “Start”');
  await page.click('#rollback .roll-go');
  await waitFor(page, () => !document.getElementById('rollback'));
  await waitFor(page, () => document.querySelector('.tb-title').textContent === 'Went back to “Start”');
  assert.equal(await first(), 'Alpha.');
  const top = await page.evaluate(() => globalThis.quirel.session.drafts().at(-1).name);
  assert.match(top, /^Before going back — /);

  // Nothing left to undo: said, and the button will not go.
  await goBack();
  assert.equal(await page.$eval('#rollback .roll-why', (e) => e.textContent), 'No changes since this draft.');
  assert.equal(await page.$eval('#rollback .roll-go', (b) => b.disabled), true);
  await page.keyboard.press('Escape');

  // A chapter written since goes with the whole book.
  await page.evaluate(() => {
    globalThis.quirel.session.addChapter({ title: 'Later' });
    globalThis.quirel.session.flush();
  });
  await goBack();
  await page.click('#rollback .roll-scope button >> text=The whole book');
  await waitFor(page, () => [...document.querySelectorAll('#rollback .roll-list li')].some((l) => l.textContent === '1 newer chapter is removed'));
  await page.click('#rollback .roll-go');
  await page.click('#rollback .roll-go');
  await waitFor(page, () => !document.getElementById('rollback'));
  assert.equal(await page.evaluate(() => globalThis.quirel.session.book.chapters.length), 1);
  assert.equal(await first(), 'Alpha.');

  // A log that cannot be read: said, and nothing stays picked.
  await page.evaluate(() => {
    globalThis.quirel.session.allEntries = async () => {
      throw 'disk gone';
    };
  });
  await pressMenu(page, 'drafts', 'Go back to a draft…');
  await page.click('#rollback .roll-pick >> text=Start');
  await waitFor(page, () => document.querySelector('#rollback .roll-status').textContent === 'Couldn’t load draft: disk gone');
  assert.equal(await page.$$eval('#rollback .roll-pick[aria-pressed="true"]', (n) => n.length), 0);
  assert.deepEqual(errors, []);
});
