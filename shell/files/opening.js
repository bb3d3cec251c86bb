// The opening indicator: what the window shows while a book is on its way.
// The bar never shows a fraction; it only says the window is working.

import { el } from '../kit/dom.js';

export const EXPLAIN_AFTER = 1400;
const EXPLANATION = 'Large books and the first open after an update take longer.';

/** Appends the indicator to `element`; answers {step (a label), done}. */
export function opening(element) {
  const block = el('div', 'opening');
  block.setAttribute('role', 'status');
  const label = el('p', 'opening-label', 'Opening book…');
  const track = el('div', 'opening-track');
  track.append(el('div', 'opening-bar'));
  const explain = el('p', 'opening-explain');
  block.append(label, track, explain);
  element.append(block);

  let timer = setTimeout(() => {
    timer = null;
    explain.textContent = EXPLANATION;
    explain.classList.add('is-shown');
  }, EXPLAIN_AFTER);

  return {
    step(text) {
      clearTimeout(timer);
      timer = null;
      label.textContent = String(text);
    },
    done() {
      clearTimeout(timer);
      timer = null;
      block.remove();
    },
  };
}
