// A reader's mark sign in the writing's margin, in the real window, at every
// text size and interface size the Settings offer, with the chapters and the
// right-hand columns each shown and hidden: the sign (and its count) lies
// inside the page, left of its paragraph's first letter on its first line,
// clear of both columns, and what the pointer finds at either end of it is
// the sign. A window narrower than the line, so the larger text sizes set
// their paragraphs against the page's sides. One window goes through every
// case, as a writer would, by the menus and the keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, PAINTED, programs, startDesktop, waitFor } from './support/desktop.js';
import { SIZES as PROSE_SIZES } from '../../shell/theme/prose.js';
import { SIZES as SCALES } from '../../shell/theme/scale.js';

const onPage = (d, script, ...args) => d.execute(script, ...args);

// Runs the title bar menu `arguments[0]`'s row labelled `arguments[1]`, once the menu is open.
const MENU_ROW = `const row = [...document.querySelectorAll('.tb-dropdown .menu-row')]
  .find((r) => r.querySelector('.menu-label')?.textContent === arguments[1]);
  if (!row) { if (!document.querySelector('.tb-dropdown')) document.querySelector('.tb-menu[data-menu="' + arguments[0] + '"]').click(); return false; }
  row.click(); return true;`;

// The frame as the case wants it, its columns done moving.
const SETTLED = `const f = document.getElementById('frame');
  const root = getComputedStyle(document.documentElement);
  return f.dataset.spine === arguments[0] && f.dataset.panels === arguments[1]
    && root.getPropertyValue('--prose-size').trim() === arguments[2] + 'px'
    && Number(root.getPropertyValue('--ui-scale')) === arguments[3]
    && document.getAnimations().every((a) => a.playState !== 'running');`;

// Each sign on the page: where it lies against the page, the columns and its paragraph.
const SIGNS = `const page = document.getElementById('page').getBoundingClientRect();
  const sides = ['side-left', 'side-right'].map((id) => document.getElementById(id).getBoundingClientRect());
  return [...document.querySelectorAll('#page .mark-dot')].map((dot) => {
    const own = dot.getBoundingClientRect();
    const boxes = [own, ...[...dot.querySelectorAll('.mark-dot-count')].map((c) => c.getBoundingClientRect())];
    const box = {
      left: Math.min(...boxes.map((b) => b.left)), right: Math.max(...boxes.map((b) => b.right)),
      top: Math.min(...boxes.map((b) => b.top)), bottom: Math.max(...boxes.map((b) => b.bottom)),
    };
    const p = dot.closest('p');
    const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT, {
      acceptNode: (n) => (dot.contains(n) || n.data.trim() === '' ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
    });
    const text = walk.nextNode();
    const range = document.createRange();
    range.setStart(text, 0);
    range.setEnd(text, 1);
    const letter = range.getBoundingClientRect();
    const middle = own.top + own.height / 2;
    const found = (x) => document.elementFromPoint(x, middle)?.closest('.mark-dot') === dot;
    const faults = [];
    if (box.left < page.left || box.right > page.right || box.top < page.top || box.bottom > page.bottom) faults.push('outside the page');
    if (sides.some((s) => box.left < s.right && box.right > s.left)) faults.push('over a column');
    if (box.right > letter.left || own.bottom <= letter.top || own.top >= letter.bottom) faults.push('not beside its first letter');
    if (!found(own.left + 1) || !found(own.right - 1)) faults.push('not found under the pointer');
    return { count: dot.querySelector('.mark-dot-count')?.textContent ?? '1', faults,
      left: Math.round(box.left - page.left) };
  });`;

test(
  'a mark’s sign stays inside the page, beside its paragraph and clear of the columns, at every text and interface size, columns shown or hidden',
  { timeout: 600000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-mark-sign-'));
    const d = await startDesktop({ dialogAnswers: [join(books, 'Rain.quirel')] });
    try {
      await d.newBook();
      await d.setSize(1100, 760);
      await waitFor(async () => (await onPage(d, 'return innerWidth')) === 1100, { what: 'the window 1100 wide' });
      await d.typeInto('#page .writing', `Morning brought rain. The boats stayed in and the harbour was quiet all day.${KEYS.enter}Nothing moved on the water.`);
      const pids = await waitFor(async () => {
        const ids = await onPage(d, 'return [...document.querySelectorAll("#page .writing p[data-pid]")].map((p) => p.dataset.pid)');
        return ids.length === 2 && ids;
      }, { what: 'two paragraphs named' });
      // Three marks on the first paragraph (a sign with its count), one on the second.
      await onPage(d, `const q = globalThis.quirel;
        const [one, two] = arguments[0];
        for (const m of [{ kind: 'strike', from: 0, to: 7 }, { kind: 'note', from: 8, to: 15 }, { kind: 'strike', from: 22, to: 31 }]) q.session.markWhileReading(one, '', m);
        q.session.markWhileReading(two, '', { kind: 'strike', from: 0, to: 7 });
        q.editor.showMarks(q.session.placedMarks());
        return true;`, pids);
      await waitFor(() => onPage(d, 'return document.querySelectorAll("#page .mark-dot").length === 2'), { what: 'two signs' });

      const columns = [['open', 'open'], ['rail', 'open'], ['rail', 'rail'], ['open', 'rail']];
      const wrong = [];
      let cases = 0;
      for (const size of PROSE_SIZES) {
        await waitFor(() => onPage(d, MENU_ROW, 'settings', 'Text size'), { what: 'Text size' });
        await waitFor(() => onPage(d, MENU_ROW, 'settings', `${size}px`), { what: `${size}px` });
        await waitFor(() => onPage(d, 'return !document.querySelector(".tb-dropdown")'), { what: 'the menu closed' });
        // From the smallest interface size up, by the keys.
        await d.press(KEYS.control, '0');
        await d.press(KEYS.control, '-');
        for (const [i, { label, scale }] of SCALES.entries()) {
          if (i > 0) await d.press(KEYS.control, '=');
          for (const [spine, panels] of columns) {
            const frame = await onPage(d, 'const f = document.getElementById("frame"); return [f.dataset.spine, f.dataset.panels];');
            if (frame[0] !== spine) await d.press(KEYS.control, KEYS.shift, 'b');
            if (frame[1] !== panels) await d.press(KEYS.control, KEYS.shift, 'h');
            const row = `${size}px at ${label}, chapters ${spine === 'open' ? 'shown' : 'hidden'}, right column ${panels === 'open' ? 'shown' : 'hidden'}`;
            await waitFor(() => onPage(d, SETTLED, spine, panels, size, scale), { what: row });
            // Measured until two readings agree: the page lays out after the frame settles.
            let last = null;
            const signs = await waitFor(async () => {
              const now = JSON.stringify(await onPage(d, SIGNS));
              const same = now === last;
              last = now;
              return same && JSON.parse(now);
            }, { what: `the signs at rest (${row})` });
            cases += 1;
            assert.equal(signs.length, 2, row);
            for (const s of signs) if (s.faults.length) wrong.push(`${row}: the sign of ${s.count} ${s.faults.join(', ')} (${s.left} px from the page's left)`);
            if (size === 22 && scale === 1 && spine === 'open' && panels === 'open') await d.shotOnceDrawn('mark-sign-22px-100');
            if (size === 24 && scale === 1.5 && spine === 'open' && panels === 'rail') await d.shotOnceDrawn('mark-sign-24px-150');
          }
        }
      }
      await d.executeAsync(PAINTED);
      assert.equal(cases, PROSE_SIZES.length * SCALES.length * columns.length);
      assert.deepEqual(wrong, []);
    } finally {
      await d.stop();
      rmSync(books, { recursive: true, force: true });
    }
  },
);
