// The product mark: a feather in the current text colour, so it wears every
// theme's ink. Its counters are holes (even-odd fill), and the view box is the
// artwork's own bounds.

import { svgNode } from './dom.js';

/** Width over height of the artwork. */
export const MARK_RATIO = 1.0696;

const WIDE = 106.96;
const HIGH = 100;

// The vane, then the shaft cut out of it, then two notches in the vane's edge.
const FEATHER = [
  'M3 99 C9 88 15 79 22 71 C31 50 47 30 66 17 C79 8 93 3 104 1 C105.5 14 101 29 93 42',
  'C86 53 76 63 64 71 L69 72 C58 80 45 85 31 87 L35 83 C29 85 23 86 17 86 L6 100 Z',
  'M13 89 C33 64 58 38 96 8 C62 40 38 66 16 91 Z',
  'M73 54 L83 50 L78 58 Z',
  'M52 72 L61 69 L56 76 Z',
].join(' ');

/** The mark at `height` px (16 by default), width height × MARK_RATIO. */
export function mark(height = 16) {
  const svg = svgNode('svg', {
    class: 'mark',
    viewBox: `0 0 ${WIDE} ${HIGH}`,
    width: Math.round(height * MARK_RATIO * 100) / 100,
    height,
    fill: 'currentColor',
    'aria-hidden': 'true',
    focusable: 'false',
  });
  svg.append(svgNode('path', { d: FEATHER, 'fill-rule': 'evenodd' }));
  return svg;
}

/**
 * The mark as a standalone picture for the program's icon: the feather in
 * the setup band's light ink on its deep blue, on a rounded square.
 */
export function markIconSvg() {
  const round = (v) => Math.round(v * 100) / 100;
  const pad = 18;
  const side = round(WIDE + pad * 2);
  const top = round(pad + (WIDE - HIGH) / 2);
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 ${side} ${side}">` +
    `<rect width="${side}" height="${side}" rx="${round(side * 0.18)}" fill="#0b2545"/>` +
    `<path transform="translate(${pad} ${top})" fill="#f4f7fb" fill-rule="evenodd" d="${FEATHER}"/>` +
    `</svg>\n`
  );
}
