// The keys of the writer window, as the Keyboard sheet lists them and every
// menu prints them, and what Ctrl+S means on this machine. A list, not an
// editor: no key can be changed here.

import { el } from '../kit/dom.js';
import { makeSheet } from '../kit/sheet.js';
import { MEANS, choiceButton, saveMeans, setSaveMeans } from '../history/draft.js';

export { MEANS };

const row = (group, key, what) => Object.freeze({ group, key, what });

export const KEYS = Object.freeze([
  row('Writing', 'Ctrl+I', 'Italic'),
  row('Writing', 'Ctrl+B', 'Bold'),
  row('Writing', 'Ctrl+Enter', 'Start a new scene'),
  row('Writing', '\\', 'Command menu'),
  row('Writing', 'Ctrl+Z', 'Undo'),
  row('Writing', 'Ctrl+Y', 'Redo'),
  row('Writing', 'Ctrl+F', 'Find in the book'),
  row('Window', 'Ctrl+Shift+B', 'Chapters'),
  row('Window', 'Ctrl+Shift+H', 'History'),
  row('Window', 'F11', 'Focus: only the page, full screen'),
  row('Window', 'Ctrl+= / Ctrl+\u2212', 'Interface size'),
  row('Window', 'Ctrl+0', 'Reset interface size'),
  row('Window', 'Escape', 'Close what is open'),
  row('Reading', 'Ctrl+R', 'Read the book, or go back to writing'),
  row('Reading', '→ / ↓ / Space', 'Next page'),
  row('Reading', '← / ↑', 'Previous page'),
  row('Reading', 'Page Up / Page Down', 'Turn pages'),
  row('Reading', 'Ctrl+F', 'Find a page or words'),
  row('Reading', 'Escape', 'Close reading'),
]);

/** The Keyboard sheet; answers {close}. */
export function openHotkeys({ onChanged = () => {}, onClose = () => {} } = {}) {
  const built = makeSheet({ id: 'hotkeys', head: 'Keyboard', size: 'wide', onClose });
  const { close } = built;
  const list = el('div', 'keys');
  built.body.append(list);

  function draw() {
    const now = saveMeans();
    const parts = [el('h3', 'keys-group', 'Ctrl+S')];
    const choices = el('div', 'sheet-choices');
    for (const m of MEANS) {
      const b = choiceButton(m, now === m.value);
      b.dataset.means = m.value;
      b.addEventListener('click', () => {
        setSaveMeans(m.value);
        onChanged();
        draw();
      });
      choices.append(b);
    }
    parts.push(choices);
    if (now === null) parts.push(el('p', 'sheet-note is-quiet', 'Not set. Ctrl+S asks on first use.'));
    let group = null;
    for (const k of KEYS) {
      if (k.group !== group) {
        group = k.group;
        parts.push(el('h3', 'keys-group', group));
      }
      const line = el('div', 'keys-row');
      line.append(el('span', 'keys-what', k.what), el('kbd', 'keys-key', k.key));
      parts.push(line);
    }
    list.replaceChildren(...parts);
  }

  draw();
  return { close };
}
