// Every screen of the writer window at window sizes 720 × 520, 800 × 600 and
// 1200 × 820 and interface sizes 100, 125 and 150 %, in the real program, one
// window resized through them: each control is inside the window and is what
// the pointer reaches at its middle (brought into view first where its column
// scrolls), and each state is kept as a screenshot. The title bar's menus
// are the one exception the window allows: their column clips when the window
// buttons need the room; the menus they open and their flyouts never leave
// the window. The least size, where room is shortest, has every screen; the
// larger sizes the controls placed against the window's edges, among them the
// reading screen's footer in Read and in Proof and its marking bar over a
// word at a line's right end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { KEYS, PAINTED, programs, startDesktop, waitFor, windowIds } from './support/desktop.js';
import { UNREACHABLE } from './support/reach.js';
import { FOCUS_RING } from '../browser/support/focus-ring.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);
const run = promisify(execFile);
const xdo = (d, ...args) => run('xdotool', args.map(String), { env: d.env });

// Where the page's top left corner is on the display: the window has no frame.
async function pageOrigin(d) {
  const [id] = await windowIds(d.env);
  const { stdout: at } = await xdo(d, 'getwindowgeometry', id);
  return at.match(/Position: (\d+),(\d+)/).slice(1, 3).map(Number);
}

// The window buttons and the title bar's right end, whole.
const WINDOW_BUTTONS = `return [...document.querySelectorAll('#titlebar .tb-right button')]
  .filter((b) => !b.hidden)
  .every((b) => { const r = b.getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth + 0.5 && r.width > 20; });`;

const SIZES = [[720, 520], [800, 600], [1200, 820]];
const FLYOUTS = ['Interface size', 'Text size', 'Line width', 'Theme'];

// Runs the title bar menu `arguments[0]`'s row labelled `arguments[1]`, once the menu is open.
const MENU_ROW = `const row = [...document.querySelectorAll('.tb-dropdown .menu-row')]
  .find((r) => r.querySelector('.menu-label')?.textContent === arguments[1]);
  if (!row) { if (!document.querySelector('.tb-dropdown')) document.querySelector('.tb-menu[data-menu="' + arguments[0] + '"]').click(); return false; }
  row.click(); return true;`;

// The open menu and its flyout, each where it passes the window's edges.
const MENUS_OUTSIDE = `return [...document.querySelectorAll('.tb-dropdown, .tb-dropdown .is-flyout')]
  .map((m) => [m.classList.contains('is-flyout') ? 'flyout' : 'menu', m.getBoundingClientRect()])
  .filter(([, r]) => r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5)
  .map(([what, r]) => what + ' ' + Math.round(r.left) + '…' + Math.round(r.right) + ' × ' + Math.round(r.top) + '…' + Math.round(r.bottom));`;

// Null when a strip of the About sheet 24 px wide is inside the window and
// the pointer finds its head there; otherwise where the sheet was left.
const SHEET_STRANDED = `const sheet = document.getElementById('about');
  const box = sheet.getBoundingClientRect();
  const r = sheet.querySelector('.sheet-head').getBoundingClientRect();
  const left = Math.max(0, r.left); const right = Math.min(innerWidth, r.right);
  const top = Math.max(0, r.top); const bottom = Math.min(innerHeight, r.bottom);
  const strip = Math.min(innerWidth, box.right) - Math.max(0, box.left) >= 23.5;
  const hit = strip && right > left && bottom > top && document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
  return hit && sheet.querySelector('.sheet-head').contains(hit) ? null : 'the sheet left at ' + Math.round(box.left) + ',' + Math.round(box.top) + ' in ' + innerWidth + ' × ' + innerHeight;`;

// The page-turn buttons lying over a page of the reading screen.
const TURNS_ON_PAGES = `const pages = [...document.querySelectorAll('#reading .rd-page:not(.is-ruler)')].map((p) => p.getBoundingClientRect());
  return [...document.querySelectorAll('#reading .rd-turn')].filter((b) => {
    const r = b.getBoundingClientRect();
    return pages.some((p) => r.left < p.right && r.right > p.left && r.top < p.bottom && r.bottom > p.top);
  }).map((b) => b.getAttribute('aria-label'));`;

// A point in the middle of a word near the right end of the second line
// (clear of a drop cap) of a paragraph on the pages shown; null when they
// hold none of three lines or more.
const WORD_AT_LINE_END = `const p = [...document.querySelectorAll('#reading .rd-spread > .rd-page .rd-p')].find((e) => e.textContent.length > 120);
  if (!p) return null;
  const box = p.getBoundingClientRect();
  const at = document.caretRangeFromPoint(box.right - 40, box.top + parseFloat(getComputedStyle(p).lineHeight) * 1.5);
  const from = Math.min(at.startOffset, at.startContainer.length - 1);
  const r = document.createRange(); r.setStart(at.startContainer, from); r.setEnd(at.startContainer, from + 1);
  const c = r.getBoundingClientRect(); return [c.left + c.width / 2, c.top + c.height / 2];`;

// The marking bar where it passes the window's edges or the 6 px it keeps
// clear of them, and unless it offers `arguments[0]` gestures.
const BAR_OUTSIDE = `const bar = document.querySelector('.rd-bar'); const r = bar.getBoundingClientRect();
  const gestures = bar.querySelectorAll('.rd-gesture').length;
  const out = r.left >= 5.5 && r.top >= 5.5 && r.right <= innerWidth - 5.5 && r.bottom <= innerHeight ? [] : ['the marking bar at ' + Math.round(r.left) + '…' + Math.round(r.right) + ' × ' + Math.round(r.top) + '…' + Math.round(r.bottom)];
  return gestures === arguments[0] ? out : [...out, gestures + ' gestures'];`;

test(
  'at 720 × 520, 800 × 600 and 1200 × 820 and interface sizes 100, 125 and 150 % every control, menu, flyout and dragged sheet stays in the window and reachable, and focus rings wear the accent',
  { timeout: 600000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-furniture-'));
    const long = 'The Long Unbroken Road to the Lighthouse at Harbour End, a Novel in Three Tides and Seven Winds';
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, `${long}.quirel`)] });
    try {
      await d.newBook();
      // A first chapter long enough for the reading screen to count its
      // pages, named at length, as a writer's book is.
      await onPage(d, `const s = globalThis.quirel.session;
        const one = s.book.chapters[0];
        s.renameChapter(one.id, 'The Lighthouse at Harbour End');
        for (let i = 0; i < 14; i++) s.addParagraph({ chapterId: one.id, text: arguments[0] });
        s.flush(); return true;`, 'The tide came in over the flats and the birds rose and settled again further up the shore. '.repeat(2));
      // A spine row redrawn between the real pointer's press and its release
      // still takes the click: the chapter pressed on opens.
      await onPage(d, 'document.querySelector(".spine-add").click()');
      await waitFor(() => onPage(d, 'const r = document.querySelectorAll(".spine-chapter"); return r.length === 2 && r[1].classList.contains("is-open")'), { what: 'a second chapter' });
      const [x0, y0] = await pageOrigin(d);
      const [x, y] = await onPage(d, 'const r = document.querySelector(".spine-chapter").getBoundingClientRect(); return [r.left + 24, r.top + r.height / 2];');
      await xdo(d, 'mousemove', Math.round(x0 + x), Math.round(y0 + y));
      await xdo(d, 'mousedown', 1);
      await waitFor(() => onPage(d, 'return document.querySelector(".spine-chapter:hover") !== null'), { what: 'the pointer on the row' });
      await onPage(d, 'globalThis.quirel.spine.draw(); return true;');
      await xdo(d, 'mouseup', 1);
      await waitFor(() => onPage(d, 'return document.querySelector(".spine-chapter").classList.contains("is-open")'), { what: 'the chapter pressed on to open' });

      const sizeIs = async (width, height) => {
        await d.setSize(width, height);
        await waitFor(async () => (await onPage(d, 'return [innerWidth, innerHeight]')).join() === `${width},${height}`, {
          what: `the window at ${width} × ${height}`,
        });
      };
      await sizeIs(720, 520);
      await onPage(d, `const p = document.querySelector('#page .writing p');
        const s = getSelection(); s.removeAllRanges(); const r = document.createRange(); r.selectNodeContents(p); r.collapse(false); s.addRange(r);
        document.querySelector('#page .writing').focus(); return document.execCommand('insertText', false, 'The tide came in over the flats.');`);

      const found = {};
      for (const [width, height] of SIZES) {
        await sizeIs(width, height);
        for (const scale of ['100%', '125%', '150%']) {
          const row = `${width}×${height} ${scale}`;
          const shot = (screen) => d.shotOnceDrawn(`furniture-${screen}-${width}x${height}-${scale.replace('%', '')}`);
          await waitFor(() => onPage(d, MENU_ROW, 'settings', 'Interface size'), { what: 'Interface size' });
          await waitFor(() => onPage(d, MENU_ROW, 'settings', scale), { what: scale });
          await waitFor(() => onPage(d, 'return !document.querySelector(".tb-dropdown")'), { what: 'the menu closed' });

          const look = async (screen, over = null) => {
            await shot(screen);
            found[`${screen} ${row}`] = { lost: await onPage(d, UNREACHABLE, over), buttons: await onPage(d, WINDOW_BUTTONS) };
          };

          // Each flyout of Settings, opened in turn, and the menu it hangs from.
          const menus = [];
          for (const label of FLYOUTS) {
            await waitFor(() => onPage(d, MENU_ROW, 'settings', label), { what: label });
            await waitFor(() => onPage(d, 'return !!document.querySelector(".tb-dropdown .is-flyout")'), { what: `the ${label} flyout` });
            menus.push(...(await onPage(d, MENUS_OUTSIDE)).map((m) => `${label}: ${m}`));
          }
          await shot('flyout');
          found[`flyouts ${row}`] = { lost: menus, buttons: true };
          await onPage(d, 'document.querySelector(\'.tb-menu[data-menu="settings"]\').click()');
          await waitFor(() => onPage(d, 'return !document.querySelector(".tb-dropdown")'), { what: 'the menu closed' });

          // A sheet dragged by the real pointer to the right edge of a wider
          // window, then the window brought back to this size.
          await sizeIs(1300, height);
          await waitFor(() => onPage(d, MENU_ROW, 'settings', 'About Quirel…'), { what: 'About' });
          await waitFor(() => onPage(d, 'return !!document.getElementById("about")'), { what: 'the About sheet' });
          const grip = await onPage(d, 'const r = document.querySelector("#about .sheet-title").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];');
          const [x0, y0] = await pageOrigin(d);
          await xdo(d, 'mousemove', Math.round(x0 + grip[0]), Math.round(y0 + grip[1]));
          await waitFor(() => onPage(d, 'return !!document.querySelector("#about .sheet-title:hover")'), { what: 'the pointer on the sheet\'s head' });
          await xdo(d, 'mousedown', 1);
          await waitFor(() => onPage(d, 'return document.getElementById("about").classList.contains("is-held")'), { what: 'the sheet held' });
          for (const x of [grip[0] + 8, 900, 1200, 1298]) await xdo(d, 'mousemove', Math.round(x0 + x), Math.round(y0 + grip[1]));
          await waitFor(() => onPage(d, 'return document.getElementById("about").getBoundingClientRect().left > 1100'), { what: 'the sheet at the right edge' });
          await xdo(d, 'mouseup', 1);
          await waitFor(() => onPage(d, 'return !document.getElementById("about").classList.contains("is-held")'), { what: 'the sheet let go' });
          await sizeIs(width, height);
          await d.executeAsync(PAINTED);
          await shot('sheet');
          const stranded = await onPage(d, SHEET_STRANDED);
          found[`dragged sheet ${row}`] = { lost: stranded ? [stranded] : [], buttons: true };
          await onPage(d, 'document.querySelector("#about .sheet-close").click()');

          if (width === 720) {
            await look('writing');
            // The right column open on each of its panels.
            await onPage(d, 'if (document.getElementById("frame").dataset.panels === "rail") document.querySelector(".tb-panels").click();');
            await waitFor(() => onPage(d, 'return document.getElementById("side-right").getBoundingClientRect().width > 200'), { what: 'the right column' });
            for (const tab of ['history', 'marks', 'lore']) {
              const shown = await onPage(d, `const t = document.getElementById('tab-' + arguments[0]); if (!t || t.hidden) return false; t.click(); return true;`, tab);
              if (shown) await look(tab);
            }
            // A comparison with the right column open.
            await onPage(d, `const p = document.querySelector('#page .writing p');
              globalThis.quirel.editor.compare({ paragraphId: p.dataset.pid, seq: 1, text: 'The tide went out.', when: 'Monday' });`);
            await waitFor(() => onPage(d, 'const c = document.querySelector("#page .writing .was"); return !!c && getComputedStyle(c).opacity === "1"'), { what: 'the comparison' });
            await look('comparing');
            await onPage(d, 'globalThis.quirel.editor.stopComparing()');
            await onPage(d, 'document.querySelector(".tb-panels").click()');
            // The studio.
            await onPage(d, 'document.querySelector(".tb-export").click()');
            await waitFor(() => onPage(d, 'return !!document.querySelector("#export .ex-save")'), { what: 'the studio' });
            await look('studio', '#export');
            await onPage(d, 'document.querySelector(".tb-export").click()');
            await waitFor(() => onPage(d, 'return !document.getElementById("export")'), { what: 'the studio closed' });
          }
          // The reading screen: its page-turn buttons whole, and beside the pages, not on them.
          await onPage(d, 'document.querySelector(".tb-read").click()');
          await waitFor(() => onPage(d, 'return document.querySelector(".tb-read").getAttribute("aria-pressed") === "true"'), { what: 'the reading screen' });
          await look('reading', '#reading');
          found[`reading ${row}`].lost.push(...(await onPage(d, TURNS_ON_PAGES)).map((b) => `${b} on a page`));
          // Proof, whose hint is the longer, then the marking bar over a
          // word double-clicked near a line's right end.
          await onPage(d, 'document.querySelectorAll("#reading .rd-mode")[1].click()');
          await waitFor(() => onPage(d, 'return document.getElementById("reading").classList.contains("is-proofing") && !!document.querySelector("#reading .rd-spread > .rd-page .rd-p")'), { what: 'Proof' });
          await d.executeAsync(PAINTED);
          await look('proofing', '#reading');
          await waitFor(async () => {
            const spot = await onPage(d, WORD_AT_LINE_END);
            if (!spot && (await onPage(d, 'return !document.querySelector("#reading .rd-flight")'))) await d.press(KEYS.right);
            return spot;
          }, { what: 'a page with a long paragraph' });
          await d.executeAsync(PAINTED);
          await d.x.click(...(await onPage(d, WORD_AT_LINE_END)), { count: 2 });
          await waitFor(() => onPage(d, 'const c = document.querySelector(".rd-bar .rd-caption"); return !!c && c.textContent !== "At this spot."'), { what: 'the marking bar over a word' });
          await shot('marking');
          found[`marking bar ${row}`] = { lost: [...(await onPage(d, BAR_OUTSIDE, 9)), ...(await onPage(d, UNREACHABLE, '.rd-bar'))], buttons: true };
          // A click near there, and Insert…: the question, wider than the
          // spot's two buttons, stays inside too. The click is away from the
          // double-click's spot, so it is never taken for a third press.
          await onPage(d, 'getSelection().removeAllRanges(); return true;');
          const [x, y] = await onPage(d, WORD_AT_LINE_END);
          await d.x.click(x - 30, y);
          await waitFor(() => onPage(d, 'return document.querySelector(".rd-bar .rd-caption")?.textContent === "At this spot."'), { what: 'the marking bar at a spot' });
          await onPage(d, 'document.querySelector(".rd-bar .rd-gesture[data-kind=insert]").click()');
          await waitFor(() => onPage(d, 'return !!document.activeElement?.matches(".rd-bar .rd-words-box")'), { what: 'the question' });
          await shot('asking');
          found[`asking bar ${row}`] = { lost: [...(await onPage(d, BAR_OUTSIDE, 0)), ...(await onPage(d, UNREACHABLE, '.rd-bar'))], buttons: true };
          await onPage(d, 'document.querySelectorAll("#reading .rd-mode")[0].click()');
          await waitFor(() => onPage(d, 'return !document.querySelector(".rd-bar")'), { what: 'Read' });
          await onPage(d, 'document.querySelector(".tb-read").click()');
          await waitFor(() => onPage(d, 'return document.querySelector(".tb-read").getAttribute("aria-pressed") !== "true"'), { what: 'back to writing' });
        }
      }
      await sizeIs(720, 520);

      // Focus rings wear the theme's accent in each built-in theme: on a
      // sheet's field as it opens, on its button reached by Tab, and on the
      // button a sheet gives the keys to as it opens.
      for (const theme of ['Warm graphite', 'Paper and slate', 'Cool linen']) {
        await waitFor(() => onPage(d, MENU_ROW, 'settings', 'Theme'), { what: 'Theme' });
        await waitFor(() => onPage(d, MENU_ROW, 'settings', theme), { what: theme });
        await waitFor(() => onPage(d, 'return !document.querySelector(".tb-dropdown")'), { what: 'the menu closed' });
        await d.click('.tb-menu[data-menu="settings"]');
        await waitFor(() => onPage(d, MENU_ROW, 'settings', 'Keyboard…'), { what: 'Keyboard' });
        await waitFor(() => onPage(d, 'return !!document.activeElement?.matches("#hotkeys button")'), { what: 'a button of the Keyboard sheet' });
        const rings = [await onPage(d, FOCUS_RING)];
        await d.press(KEYS.escape);
        await waitFor(() => onPage(d, 'return !document.getElementById("hotkeys")'), { what: 'the Keyboard sheet closed' });
        await waitFor(() => onPage(d, MENU_ROW, 'drafts', 'Mark a draft…'), { what: 'Mark a draft' });
        await waitFor(() => onPage(d, 'return !!document.activeElement?.matches("#name-a-draft input")'), { what: 'the draft name field' });
        rings.push(await onPage(d, FOCUS_RING));
        await d.press(KEYS.tab);
        await waitFor(() => onPage(d, 'return !!document.activeElement?.matches("#name-a-draft button")'), { what: 'a button of the sheet' });
        rings.push(await onPage(d, FOCUS_RING));
        await d.shotOnceDrawn(`furniture-focus-ring-${theme.split(' ').at(-1)}`);
        await d.press(KEYS.escape);
        await waitFor(() => onPage(d, 'return !document.getElementById("name-a-draft")'), { what: 'the sheet closed' });
        const off = rings.filter((r) => !r.ring);
        found[`focus rings ${theme}`] = { lost: off.map((r) => JSON.stringify(r)), buttons: true };
      }

      // At 150 %, the backslash menu from the right end of a line in the
      // middle of a page that scrolls: too tall for its room, its rows scroll,
      // and it keeps 16 px clear of the page's edge and scrollbar.
      const line = 'The tide came in over the flats and the birds rose and settled again further up the shore. ';
      await onPage(d, `const p = document.querySelector('#page .writing p');
        const s = getSelection(); s.removeAllRanges(); const r = document.createRange(); r.selectNodeContents(p); r.collapse(false); s.addRange(r);
        return document.execCommand('insertText', false, arguments[0]);`, line.repeat(30));
      await onPage(d, `const page = document.getElementById('page');
        const box = page.getBoundingClientRect();
        const at = document.caretRangeFromPoint(box.left + page.clientWidth - 60, box.top + box.height / 2);
        const s = getSelection(); s.removeAllRanges(); s.addRange(at);
        document.dispatchEvent(new Event('selectionchange')); return true;`);
      await onPage(d, 'document.querySelector(\'.tb-menu[data-menu="edit"]\').click()');
      await waitFor(() => onPage(d, `const row = [...document.querySelectorAll('.tb-dropdown .menu-row')].find((r) => r.textContent.includes('Command menu'));
        if (!row) return false; row.click(); return true;`), { what: 'Command menu' });
      await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing .slash")'), { what: 'the backslash menu' });
      await d.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
      const slash = await onPage(d, `const box = document.querySelector('#page .writing .slash').getBoundingClientRect();
        const page = document.getElementById('page');
        const edge = page.getBoundingClientRect().left + page.clientWidth;
        const menu = document.querySelector('#page .writing .slash');
        return { scrolls: menu.scrollHeight > menu.clientHeight, clear: edge - box.right };`);
      await d.shotOnceDrawn('furniture-backslash-150');
      assert.equal(slash.scrolls, true);
      assert.ok(slash.clear >= 16, `the backslash menu is ${slash.clear} px from the page's edge`);

      const wrong = Object.entries(found).filter(([, f]) => f.lost.length > 0 || !f.buttons);
      assert.deepEqual(wrong, [], JSON.stringify(wrong, null, 1));
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
