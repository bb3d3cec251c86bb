// The window's own minimise, maximise and close buttons, drawn by the page
// because the window has no system caption bar.

import { button, errorText, icon } from './dom.js';

const bridge = () => import('../../core/backend/bridge.js');

const GLYPHS = {
  minimise: [['path', { d: 'M3 8.5 H13' }]],
  maximise: [['rect', { x: 3.5, y: 3.5, width: 9, height: 9 }]],
  restore: [
    ['rect', { x: 3.5, y: 5.5, width: 7, height: 7 }],
    ['path', { d: 'M5.5 5.5 V3.5 H12.5 V10.5 H10.5' }],
  ],
  close: [['path', { d: 'M3.5 3.5 L12.5 12.5 M12.5 3.5 L3.5 12.5' }]],
};

const glyph = (name) => icon(GLYPHS[name], { size: 10, className: 'wb-glyph' });

// Every maximise button of the window, redrawn by one resize listener.
const maximisers = new Set();
let listening = false;

async function drawMaximisers() {
  let maximised = false;
  try {
    maximised = (await (await bridge()).isMaximised()) === true;
  } catch {
    // A shell that will not say keeps the plain square.
    maximised = false;
  }
  for (const b of maximisers) {
    if (!b.isConnected) {
      maximisers.delete(b);
      continue;
    }
    const label = maximised ? 'Restore' : 'Maximize';
    b.dataset.tip = label;
    b.title = label;
    b.setAttribute('aria-label', label);
    b.replaceChildren(glyph(maximised ? 'restore' : 'maximise'));
  }
}

function windowButton(kind, label, act) {
  const b = button(`wb wb-${kind}`, label);
  b.dataset.tip = label;
  b.append(glyph(kind));
  b.addEventListener('click', async () => {
    try {
      await act(await bridge());
      b.title = b.dataset.tip;
    } catch (e) {
      b.title = `${b.dataset.tip} failed — ${errorText(e)}`;
    }
  });
  return b;
}

/** Appends minimise, maximise (unless `maximise` is false) and close to `element`. */
export function windowButtons(element, { maximise = true } = {}) {
  const min = windowButton('minimise', 'Minimize', (b) => b.minimise());
  element.append(min);
  if (maximise) {
    const max = windowButton('maximise', 'Maximize', (b) => b.toggleMaximise());
    maximisers.add(max);
    element.append(max);
  }
  element.append(windowButton('close', 'Close', (b) => b.closeWindow()));
  if (maximise) {
    if (!listening) {
      listening = true;
      globalThis.addEventListener('resize', () => drawMaximisers());
    }
    drawMaximisers();
  }
}
