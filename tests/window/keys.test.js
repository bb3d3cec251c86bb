// The writer window's own keys in the real program: Ctrl+S marks a draft that
// reaches the book file, and F11 takes the window to full screen and back.
// Then the whole window by keys alone: each menu row that opens a sheet or
// the studio takes the focus, its ring showing where the keys are, keeps Tab
// and Shift+Tab going round inside and, on Escape, gives the keys back to the
// writing with the caret where it was; a row that opens nothing, and Escape
// from a menu, give them back at once; Shift+F10 on a misspelt word opens its
// spellings at the caret, walked by the arrows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, TYPE_AT_END, programs, startDesktop, waitFor } from './support/desktop.js';
import { PROOF, RUNS, SHEETS } from '../browser/support/keys-table.js';
import { FOCUS_RING } from '../browser/support/focus-ring.js';
import { sql } from './support/book-sql.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);

const focusedLabel = (d) => onPage(d, 'return document.activeElement?.querySelector?.(":scope > .menu-label")?.textContent ?? null');

// From a menu's button: Enter opens it (or, with `click`, the pointer does,
// as most writers open a menu), Down walks to each row of `path`, Right goes
// into a flyout and Enter runs the last.
async function runByKeys(d, menu, path, { click = false } = {}) {
  if (click) {
    await d.click(`.tb-menu[data-menu="${menu}"]`);
  } else {
    await onPage(d, 'document.querySelector(`.tb-menu[data-menu="${arguments[0]}"]`).focus(); return true;', menu);
    await d.press(KEYS.enter);
  }
  for (const [i, label] of path.entries()) {
    await waitFor(() => focusedLabel(d), { what: `the ${menu} menu under the keys` });
    for (let n = 0; n < 30 && (await focusedLabel(d)) !== label; n++) await d.press(KEYS.down);
    assert.equal(await focusedLabel(d), label, `${menu} → ${path.join(' → ')}`);
    await d.press(i < path.length - 1 ? KEYS.right : KEYS.enter);
  }
}

// Where the keys are; the editor is made to read an arrow's move at once.
const CARET = `const { view } = globalThis.quirel.editor;
  view.domObserver.flush();
  return { writing: !!document.activeElement?.closest('#page .writing'), head: view.state.selection.head };`;

async function backInWriting(d, at, what) {
  assert.deepEqual(await waitFor(async () => { const c = await onPage(d, CARET); return c.writing && c; }, { what }), { writing: true, head: at }, what);
  await d.press(KEYS.left);
  assert.deepEqual(await onPage(d, CARET), { writing: true, head: at - 1 }, `${what}: the arrow moves the caret`);
  await d.press(KEYS.right);
  assert.deepEqual(await onPage(d, CARET), { writing: true, head: at }, `${what}: the arrow moves it back`);
}

// Tab from the control with the focus comes back to it, never leaving `box`;
// as many Shift+Tabs go round the other way to it too.
async function goesRound(d, box, what) {
  await onPage(d, 'globalThis.__start = document.activeElement; return true;');
  const inside = () => onPage(d, 'return !!document.activeElement?.closest(arguments[0])', box);
  const home = () => onPage(d, 'return document.activeElement === globalThis.__start');
  let stops = 0;
  do {
    await d.press(KEYS.tab);
    stops += 1;
    assert.ok(await inside(), `${what}: Tab ${stops} left ${box}`);
  } while (!(await home()) && stops < 80);
  assert.ok(await home(), `${what}: Tab never came round`);
  for (let i = 0; i < stops; i++) {
    await d.press(KEYS.shift, KEYS.tab);
    assert.ok(await inside(), `${what}: Shift+Tab ${i + 1} left ${box}`);
  }
  assert.ok(await home(), `${what}: Shift+Tab did not come round`);
}

test(
  'Ctrl+S marks a draft that reaches the book file; F11 is full screen on and off; every sheet, the studio and the spellings by keys alone',
  { timeout: 600000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-keys-'));
    const path = join(books, 'Quay.quirel');
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [path] });
    try {
      await d.startWindowManager();
      await d.newBook();
      await d.typeInto('#page .writing', `Gulls over the quay.${KEYS.enter}`);

      // The first Ctrl+S, after a menu opened by the pointer and left by
      // Escape, asks, its first answer holding the keys in sight; the draft
      // is named in its sheet.
      await d.click('.tb-menu[data-menu="drafts"]');
      await waitFor(() => focusedLabel(d), { what: 'the Drafts menu' });
      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !document.querySelector(".tb-dropdown")'), { what: 'the menu closed' });
      await d.press(KEYS.control, 's');
      await waitFor(() => onPage(d, 'return !!document.activeElement?.closest("#save-means")'), { what: 'the keys in the question' });
      await d.shotOnceDrawn('keys-ctrl-s-asks');
      const asked = await onPage(d, FOCUS_RING);
      assert.ok(asked.ring, `the Ctrl+S question: no ring on ${asked.control}`);
      await onPage(d, 'document.querySelector("#save-means [data-means=draft]").click()');
      await waitFor(() => onPage(d, 'return !!document.getElementById("name-a-draft")'), { what: 'the name sheet' });
      await d.press(KEYS.enter);
      await waitFor(() => onPage(d, 'return document.querySelector(".tb-title").textContent === "Draft “First draft” marked"'), {
        what: 'the draft said',
      });
      const drafts = async () => {
        const stdout = await sql(path, "SELECT json_extract(entry, '$.name') FROM log WHERE kind = 'draft.made'");
        return stdout.trim();
      };
      await waitFor(async () => (await drafts()) === 'First draft', { what: 'the draft in the book file' });

      // F11: full screen and back; the width tells.
      const width = await onPage(d, 'return innerWidth');
      await d.press(KEYS.f11);
      await waitFor(() => onPage(d, 'return document.documentElement.classList.contains("is-focus")'), { what: 'focus mode' });
      await waitFor(async () => (await onPage(d, 'return innerWidth')) > width, { what: 'full screen' });
      // Kept once the slide has played and the view has drawn twice since.
      await d.executeAsync(`const done = arguments[0];
        setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), 300);`);
      await d.shotOnceDrawn('keys-focus-full-screen');
      await d.press(KEYS.f11);
      await waitFor(async () => (await onPage(d, 'return innerWidth')) === width, { what: 'full screen to end' });
      assert.equal(await onPage(d, 'return document.documentElement.classList.contains("is-focus")'), false);

      // The caret five letters into the first paragraph, where every row below leaves it.
      await onPage(d, `const { view } = globalThis.quirel.editor;
        const p = document.querySelector('#page .writing p');
        const at = view.posAtDOM(p, 0) + 5;
        view.dispatch(view.state.tr.setSelection(view.state.selection.constructor.create(view.state.doc, at)));
        view.focus(); return true;`);
      const at = (await onPage(d, CARET)).head;
      // The proof sheet before the studio: it is made with no draft but Ctrl+S's.
      for (const [menu, path, box] of [...SHEETS.slice(0, -1), PROOF, SHEETS.at(-1)]) {
        const what = path.join(' → ');
        await runByKeys(d, menu, path, { click: true });
        await waitFor(() => onPage(d, 'return !!document.activeElement?.closest(arguments[0])', box), { what: `the keys in ${what}` });
        const ring = await onPage(d, FOCUS_RING);
        assert.ok(ring.ring, `${what}: no ring on ${ring.control}`);
        if (box === '#send-copy') {
          // A draft made here by keys: the keys stay in the sheet, on it.
          for (let n = 0; n < 6 && !(await onPage(d, 'return document.activeElement?.textContent.includes("New draft…")')); n++) await d.press(KEYS.tab);
          await d.press(KEYS.enter);
          await waitFor(() => onPage(d, 'return document.activeElement?.getAttribute("aria-label") === "Draft name"'), { what: 'the name box' });
          await d.typeInto('#send-copy input[aria-label="Draft name"]', `Low water${KEYS.enter}`);
          await waitFor(() => onPage(d, 'return document.activeElement?.closest("#send-copy .roll-pick")?.textContent.includes("Low water") ?? false'), {
            what: 'the keys on the draft just made',
          });
        }
        await goesRound(d, box, what);
        await d.press(KEYS.escape);
        await waitFor(() => onPage(d, 'return !document.querySelector(arguments[0])', box), { what: `${what} closed` });
        await backInWriting(d, at, what);
      }
      for (const [menu, path] of RUNS) {
        await runByKeys(d, menu, path);
        await waitFor(() => onPage(d, 'return !document.querySelector(".tb-dropdown")'), { what: 'the menu closed' });
        await backInWriting(d, at, path.join(' → '));
      }
      // Escape from a menu, and from a flyout, opened by the pointer and walked by keys.
      for (const [menu, path] of [['drafts', []], ['settings', ['Theme']]]) {
        await runByKeys(d, menu, path, { click: true });
        if (path.length) await d.press(KEYS.right);
        await waitFor(() => focusedLabel(d), { what: `the keys in ${menu}` });
        await d.press(KEYS.escape);
        await waitFor(() => onPage(d, 'return !document.querySelector(".tb-dropdown")'), { what: 'the menu closed' });
        await backInWriting(d, at, `Escape from ${[menu, ...path].join(' → ')}`);
      }
      // A pointer resting where Line width's flyout hangs, above where Theme's
      // will: Down twice within one frame (a held key on a busy machine) takes
      // that flyout from under it and opens Theme's, which the keys then enter.
      const frames = () => d.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
      await runByKeys(d, 'settings', ['Line width']);
      const spot = await onPage(d, `const fly = document.querySelector('.tb-dropdown .is-flyout').getBoundingClientRect();
        return [fly.left + fly.width / 2, document.activeElement.getBoundingClientRect().top + 2];`);
      await d.press(KEYS.escape);
      await d.pointTo(...spot);
      await runByKeys(d, 'settings', ['Line width']);
      await frames();
      await onPage(d, `for (let i = 0; i < 2; i++) document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
        return true;`);
      assert.equal(await focusedLabel(d), 'Theme');
      await frames();
      assert.ok(await onPage(d, 'return [...document.querySelectorAll(".tb-dropdown .is-flyout .menu-label")].some((n) => n.textContent === "Cool linen")'), 'Theme’s flyout is still open');
      await d.press(KEYS.right);
      assert.equal(await focusedLabel(d), 'Warm graphite');
      await frames();
      assert.equal(await focusedLabel(d), 'Warm graphite', 'the keys stay in the flyout');
      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !document.querySelector(".tb-dropdown")'), { what: 'the menu closed' });

      // Outside sheets and fields the focus does not walk the bar, either way
      // round: this engine names Shift+Tab by its code alone.
      for (const keys of [[KEYS.tab], [KEYS.shift, KEYS.tab]]) {
        await onPage(d, 'document.querySelector(".tb-menu[data-menu=file]").focus(); return true;');
        await d.press(...keys);
        assert.equal(await onPage(d, 'return document.activeElement?.dataset.menu ?? null'), 'file', `${keys.length > 1 ? 'Shift+' : ''}Tab on the bar`);
      }

      // Shift+F10 on a misspelt word: its spellings at the caret, the arrows
      // walking them, Escape giving the caret back and Enter taking one.
      await d.execute(TYPE_AT_END, null, 'The tyde came in.');
      await waitFor(() => onPage(d, 'return [...document.querySelectorAll("#page .misspelt")].some((m) => m.textContent === "tyde")'), { what: 'the misspelt word marked' });
      await onPage(d, `const { view } = globalThis.quirel.editor;
        const m = [...document.querySelectorAll('#page .misspelt')].find((e) => e.textContent === 'tyde');
        const at = view.posAtDOM(m.firstChild, 2);
        view.dispatch(view.state.tr.setSelection(view.state.selection.constructor.create(view.state.doc, at)));
        view.focus(); return true;`);
      const caretBox = await onPage(d, 'const { view } = globalThis.quirel.editor; return view.coordsAtPos(view.state.selection.head);');
      await d.press(KEYS.shift, KEYS.f10);
      const offered = await waitFor(() => onPage(d, `const m = document.querySelector('.context-menu');
        return m && { words: [...m.querySelectorAll('button.is-word .cm-label')].map((b) => b.textContent), box: m.getBoundingClientRect().toJSON() };`), { what: 'the spellings by Shift+F10' });
      assert.ok(offered.words.includes('tide'), `offers: ${offered.words.join(', ')}`);
      assert.ok(Math.abs(offered.box.left - caretBox.left) < 3 && Math.abs(offered.box.top - caretBox.bottom) < 3,
        `menu at ${offered.box.left},${offered.box.top}, caret at ${caretBox.left},${caretBox.bottom}`);
      await d.shotOnceDrawn('keys-spelling-shift-f10');
      const label = () => onPage(d, 'return document.activeElement?.querySelector(".cm-label")?.textContent ?? null');
      await d.press(KEYS.down);
      assert.equal(await label(), offered.words[0]);
      await d.press(KEYS.down);
      await d.press(KEYS.up);
      assert.equal(await label(), offered.words[0]);
      await d.press(KEYS.escape);
      await waitFor(() => onPage(d, 'return !document.querySelector(".context-menu")'), { what: 'the menu closed' });
      assert.equal((await onPage(d, CARET)).writing, true);
      await d.press(KEYS.shift, KEYS.f10);
      await waitFor(() => onPage(d, 'return !!document.querySelector(".context-menu button.is-word")'), { what: 'the spellings again' });
      for (let n = 0; n < 10 && (await label()) !== 'tide'; n++) await d.press(KEYS.down);
      await d.press(KEYS.enter);
      await waitFor(() => onPage(d, 'return document.querySelector("#page .writing").textContent.includes("The tide came in.")'), { what: 'the spelling taken' });
      assert.equal((await onPage(d, CARET)).writing, true);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
