// Scripts and gestures over the writing in the real window, by the words a
// paragraph holds: where a letter lies, what the selection holds, and a
// selection carried off by the real X pointer.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

/** A script: where `offset` characters into the paragraph holding `arguments[0]` lies, {x, y}. */
export const POINT = `
  const [words, offset] = arguments;
  const p = [...document.querySelectorAll('#page .writing > p')].find((x) => x.textContent === words);
  const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  let left = offset;
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (left <= t.data.length) {
      const range = document.createRange();
      range.setStart(t, left);
      range.setEnd(t, Math.min(left + 1, t.data.length));
      const box = range.getBoundingClientRect();
      return { x: box.left + 1, y: box.top + box.height / 2 };
    }
    left -= t.data.length;
  }
  return null;`;

/** A script: the selected words, trimmed. */
export const SELECTED = 'return getSelection().toString().trim();';

/** A script: the words of the paragraph the selection's anchor is in. */
export const ANCHORED = 'return getSelection().anchorNode?.parentElement?.closest("p")?.textContent ?? null;';

const nap = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * Pressed on the selection at `from` and held a moment, then carried in a
 * few steps to `to` and let go: the web view starts a drag only once the
 * press has lasted.
 */
export async function carry(d, [ax, ay], [bx, by]) {
  await d.x.move(ax, ay);
  await run('xdotool', ['mousedown', '1'], { env: d.env });
  await nap(300);
  for (const k of [0.05, 0.1, 0.3, 0.6, 1]) {
    await d.x.move(ax + (bx - ax) * k, ay + (by - ay) * k);
    await nap(150);
  }
  await nap(300);
  await run('xdotool', ['mouseup', '1'], { env: d.env });
}
