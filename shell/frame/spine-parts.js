// The spine's small parts: the rules its rows follow (a scene's label and
// words, a typed target, the ring's share) and the drawings the rows carry.
// Loading this module touches no page element, so the rules run under Node.

import { MOST_WORDS } from '../../core/model/book.js';
import { countWords } from '../../core/model/proof.js';
import { icon, svgNode } from '../kit/dom.js';

export const LABEL_MOST = 46;
export const RING_RADIUS = 6;
const CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;

export const grouped = (n) => Number(n).toLocaleString();

/** A scene's label: white space collapsed, and cut to 45 characters and "…" when longer than 46. */
export function sceneLabel(text) {
  const one = String(text ?? '')
    .replace(/\s+/gu, ' ')
    .trim();
  const chars = [...one];
  return chars.length > LABEL_MOST ? `${chars.slice(0, LABEL_MOST - 1).join('')}…` : one;
}

/** A typed target: every digit of the field as one number, held at the ceiling; nothing is 0. */
export function parseTarget(text) {
  const digits = String(text ?? '').replace(/\D/gu, '');
  if (digits === '') return 0;
  return Math.min(Number(digits), MOST_WORDS);
}

/** A scene's words: the sum over its paragraphs. */
export function sceneWords(scene) {
  let n = 0;
  for (const p of scene.paragraphs) n += countWords(p.text);
  return n;
}

/** The ring's dash offset for a share of the target (clamped to 0..1). */
export function ringOffset(share) {
  const s = Math.min(1, Math.max(0, Number(share) || 0));
  return CIRCUMFERENCE * (1 - s);
}

// ---- drawings (11 px line drawings on a 16-unit box)

export const PENCIL = [['path', { d: 'M10.5 2.5 L13.5 5.5 L6 13 H3 V10 Z M9 4 L12 7' }]];
export const SCISSORS = [
  ['circle', { cx: 4.5, cy: 11.5, r: 2 }],
  ['circle', { cx: 11.5, cy: 11.5, r: 2 }],
  ['path', { d: 'M6 10 L12 2.5 M10 10 L4 2.5' }],
];
export const TARGET = [
  ['circle', { cx: 8, cy: 8, r: 5.5 }],
  ['circle', { cx: 8, cy: 8, r: 2.5 }],
];
export const small = (shapes) => icon(shapes, { size: 11 });

export function ring() {
  const svg = svgNode('svg', { class: 'ring', width: 16, height: 16, viewBox: '0 0 16 16', 'aria-hidden': 'true' });
  const track = svgNode('circle', { class: 'ring-track', cx: 8, cy: 8, r: RING_RADIUS, fill: 'none' });
  const arc = svgNode('circle', {
    class: 'ring-arc',
    cx: 8,
    cy: 8,
    r: RING_RADIUS,
    fill: 'none',
    'stroke-linecap': 'round',
    'stroke-dasharray': CIRCUMFERENCE,
    'stroke-dashoffset': CIRCUMFERENCE,
    transform: 'rotate(-90 8 8)',
  });
  svg.append(track, arc);
  return svg;
}

export function paintRing(svg, share) {
  const arc = svg.querySelector('.ring-arc');
  arc.setAttribute('stroke-dashoffset', String(ringOffset(share)));
  // A round cap would draw a dot at nothing.
  arc.classList.toggle('is-empty', !(share > 0));
}
