// Every screen of the writer window at the least window size, 720 × 520, at
// interface sizes 100, 125 and 150 %, in the real program: each control is
// inside the window and is what the pointer reaches at its middle (brought
// into view first where its column scrolls), and each state is kept as a
// screenshot. The title bar's menus are the one exception the window allows:
// their column clips when the window buttons need the room.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { programs, startDesktop, waitFor } from './support/desktop.js';
import { UNREACHABLE } from './support/reach.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);
const run = promisify(execFile);
const xdo = (d, ...args) => run('xdotool', args.map(String), { env: d.env });

// Where the page's top left corner is on the display: the window has no frame.
async function pageOrigin(d) {
  const { stdout } = await xdo(d, 'search', '--onlyvisible', '--name', '^Quirel$');
  const { stdout: at } = await xdo(d, 'getwindowgeometry', stdout.trim().split('\n')[0]);
  return at.match(/Position: (\d+),(\d+)/).slice(1, 3).map(Number);
}

// The window buttons and the title bar's right end, whole.
const WINDOW_BUTTONS = `return [...document.querySelectorAll('#titlebar .tb-right button')]
  .filter((b) => !b.hidden)
  .every((b) => { const r = b.getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth + 0.5 && r.width > 20; });`;

test(
  'every screen at 720 × 520 and at interface sizes 100, 125 and 150 % keeps its controls in the window and reachable',
  { timeout: 300000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-furniture-'));
    const long = 'The Long Unbroken Road to the Lighthouse at Harbour End, a Novel in Three Tides and Seven Winds';
    const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, `${long}.quirel`)] });
    try {
      await d.newBook();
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

      await d.setSize(720, 520);
      await waitFor(async () => (await onPage(d, 'return innerWidth')) <= 720, { what: 'the window at 720 px' });
      await onPage(d, `const p = document.querySelector('#page .writing p');
        const s = getSelection(); s.removeAllRanges(); const r = document.createRange(); r.selectNodeContents(p); r.collapse(false); s.addRange(r);
        document.querySelector('#page .writing').focus(); return document.execCommand('insertText', false, 'The tide came in over the flats.');`);

      const found = {};
      for (const scale of ['100%', '125%', '150%']) {
        await onPage(d, `document.querySelector('.tb-menu[data-menu="settings"]').click();`);
        await waitFor(() => onPage(d, `const row = [...document.querySelectorAll('.tb-dropdown .menu-row')].find((r) => r.textContent.includes('Interface size'));
          if (!row) return false; row.click(); return true;`), { what: 'Interface size' });
        await waitFor(() => onPage(d, `const row = [...document.querySelectorAll('.tb-dropdown .is-flyout .menu-row')].find((r) => r.querySelector('.menu-label')?.textContent === arguments[0]);
          if (!row) return false; row.click(); return true;`, scale), { what: scale });
        await waitFor(() => onPage(d, 'return !document.querySelector(".tb-dropdown")'), { what: 'the menu closed' });

        const look = async (screen, over = null) => {
          await d.shotOnceDrawn(`furniture-${screen}-${scale.replace('%', '')}`);
          found[`${screen} ${scale}`] = { lost: await onPage(d, UNREACHABLE, over), buttons: await onPage(d, WINDOW_BUTTONS) };
        };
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
        // The studio and the reading screen.
        await onPage(d, 'document.querySelector(".tb-export").click()');
        await waitFor(() => onPage(d, 'return !!document.querySelector("#export .ex-save")'), { what: 'the studio' });
        await look('studio', '#export');
        await onPage(d, 'document.querySelector(".tb-export").click()');
        await waitFor(() => onPage(d, 'return !document.getElementById("export")'), { what: 'the studio closed' });
        await onPage(d, 'document.querySelector(".tb-read").click()');
        await waitFor(() => onPage(d, 'return document.querySelector(".tb-read").getAttribute("aria-pressed") === "true"'), { what: 'the reading screen' });
        await look('reading', '#reading');
        await onPage(d, 'document.querySelector(".tb-read").click()');
        await waitFor(() => onPage(d, 'return document.querySelector(".tb-read").getAttribute("aria-pressed") !== "true"'), { what: 'back to writing' });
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
