// Comparing versions in the real program, with the real pointer and keys: a
// History row opens the comparison beside the paragraph, the paper widens,
// Show changes marks the words, and Escape closes it although the row was the
// last thing clicked. The backslash menu opens just under the caret's line.
// The comparison is kept as screenshots in a dark and a light palette.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEYS, TYPE_AT_END, programs, startDesktop, waitFor } from './support/desktop.js';

const NAMES = { graphite: 'Warm graphite', slate: 'Paper and slate' };
const onPage = (d, script, ...args) => d.execute(script, ...args);

test(
  'a History row opens the comparison beside its paragraph; Show changes marks it; Escape closes it',
  { timeout: 240000, skip: !existsSync(programs.quirel) && 'the program is not built' },
  async () => {
    const books = mkdtempSync(join(tmpdir(), 'quirel-compare-'));
    try {
      const d = await startDesktop({ program: programs.quirel, dialogAnswers: [join(books, 'Harbour.quirel')] });
      try {
        await d.choose('new');
        await waitFor(() => onPage(d, 'return !!document.querySelector("#page .writing p")'), { what: 'the new book' });

        // Two paragraphs, then the first rewritten, each settled by leaving it.
        await onPage(d, TYPE_AT_END, '#page .writing p:last-child', 'One small step for the crew.');
        await d.press(KEYS.enter);
        await onPage(d, 'return document.execCommand("insertText", false, "Two.")');
        const first = await onPage(d, 'return document.querySelector("#page .writing p[data-pid]").dataset.pid');
        const para = `#page .writing p[data-pid="${first}"]`;
        await onPage(d, TYPE_AT_END, para, ' A leap.');
        await onPage(d, TYPE_AT_END, '#page .writing p:last-child', '');
        await onPage(d, TYPE_AT_END, para, '');
        await waitFor(() => onPage(d, 'return document.querySelectorAll("#history .hist-list .hist-row").length === 2'), {
          what: 'two versions in History',
        });

        // The opening paragraph sinks a three-line capital.
        await d.click('#inkbar .ink.is-cap');
        await waitFor(() => onPage(d, 'return !!document.querySelector(".cap-popover")'), { what: 'the drop cap sizes' });
        await onPage(d, '[...document.querySelectorAll(".cap-choice")].find((b) => b.textContent === "3").click(); return true;');
        await waitFor(() => onPage(d, 'return document.getElementById("page").dataset.dropCap === "3"'), { what: 'the drop cap' });
        await onPage(d, 'return quirel.editor.goTo(arguments[0])', first);
        assert.equal(await onPage(d, 'return document.querySelector(arguments[0]).textContent', para), 'One small step for the crew. A leap.');

        await d.click('#history .hist-list .hist-row:nth-child(2) .hist-text');
        await waitFor(() => onPage(d, 'return !!document.querySelector("#frame.is-comparing") && !!document.querySelector(arguments[0] + " .was")', para), {
          what: 'the comparison',
        });
        await d.click(`${para} .was-diff`);
        await waitFor(() => onPage(d, 'return !!document.querySelector(arguments[0] + " .diff-added")', para), { what: 'the changes marked' });
        const placed = await onPage(d, `
          const live = document.querySelector(arguments[0]).getBoundingClientRect();
          const card = document.querySelector(arguments[0] + ' .was').getBoundingClientRect();
          return card.left >= live.right && Math.abs(card.top - live.top) < 20;`, para);
        assert.equal(placed, true, 'the card stands beside the paragraph, not round its drop cap');
        for (const theme of ['graphite', 'slate']) {
          await onPage(d, `
            document.querySelector('.tb-menu[data-menu="settings"]').click();
            [...document.querySelectorAll('.tb-dropdown [data-flyout]')].find((r) => r.textContent.includes('Theme')).click();
            [...document.querySelectorAll('.tb-dropdown .is-flyout > *')].find((r) => r.textContent.includes(arguments[0])).click();
            return true;`, NAMES[theme]);
          await waitFor(() => onPage(d, 'return document.documentElement.dataset.theme === arguments[0]', theme), { what: theme });
          await d.shotOnceDrawn(`compare-${theme}`);
        }

        // The row again: the keys go back to the writing, and Escape closes it.
        await d.click('#history .hist-list .hist-row:nth-child(2) .hist-text');
        await d.click('#history .hist-list .hist-row:nth-child(2) .hist-text');
        await waitFor(() => onPage(d, 'const c = quirel.editor.comparing(); return !!c && !c.closing'), { what: 'the comparison again' });
        await d.press(KEYS.escape);
        await waitFor(() => onPage(d, 'return !quirel.editor.comparing() && !document.querySelector("#frame.is-comparing")'), {
          what: 'Escape to close the comparison',
        });

        // The backslash menu hangs just under the caret's line.
        await onPage(d, TYPE_AT_END, para, '');
        await d.press('\\');
        await waitFor(() => onPage(d, 'return !!document.querySelector(".slash .slash-item")'), { what: 'the backslash menu' });
        const gap = await onPage(d, `
          const caret = getSelection().getRangeAt(0).getBoundingClientRect();
          const menu = document.querySelector('.slash').getBoundingClientRect();
          return [menu.top - caret.bottom, parseFloat(getComputedStyle(document.querySelector('#page .writing p')).lineHeight)];`);
        await d.shotOnceDrawn('compare-backslash-menu');
        assert.ok(gap[0] >= -2 && gap[0] <= gap[1] / 2, `the menu starts ${gap[0]} px under the caret`);
      } finally {
        await d.stop();
      }
    } finally {
      rmSync(books, { recursive: true, force: true });
    }
  },
);
