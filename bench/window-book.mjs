// A book opened in the real window for the window benchmarks: the program
// started on a desktop of its own at 1400 × 900, the book chosen in the Open
// dialog, and its chapter on the page; and the Lore tab shown.

import { startDesktop, waitFor } from '../tests/window/support/desktop.js';

/** The desktop with `book` open in `program`, once its chapter is on the page; the caller stops it. */
export async function openInWindow(program, book, { timeout = 60000 } = {}) {
  const d = await startDesktop({ program, dialogAnswers: [book] });
  try {
    await d.setSize(1400, 900);
    await d.choose('open');
    await waitFor(() => d.execute('return !!(globalThis.quirel && globalThis.quirel.editor)'), { what: 'the chapter', timeout });
    return d;
  } catch (e) {
    await d.stop();
    throw e;
  }
}

/** Shows the Lore tab once the window has put it there. */
export async function showLore(d, { timeout = 60000 } = {}) {
  await waitFor(() => d.execute('const t = document.getElementById("tab-lore"); return !!t && !t.hidden'), { what: 'the Lore tab', timeout });
  await d.execute('document.getElementById("tab-lore").click(); return true;');
}
