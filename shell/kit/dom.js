// Small builders shared by the views. Words always go in as text, never as
// markup: titles, paths and error texts come from outside the program.

const SVG = 'http://www.w3.org/2000/svg';

/** An element with a class and, optionally, its words as text. */
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

/** A plain button that never submits anything. */
export function button(className, label, title = label) {
  const b = el('button', className);
  b.type = 'button';
  if (label) b.setAttribute('aria-label', label);
  if (title) b.title = title;
  return b;
}

/** A button that says what it does in words, which are its only label. */
export function wordButton(className, words, title = null) {
  const b = button(className, null, title);
  b.textContent = words;
  return b;
}

/** An SVG element with attributes. */
export function svgNode(tag, attrs = {}) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

/**
 * A line drawing on a 16-unit box (`size` px on screen, strokes of 1.1 units),
 * hidden from assistive technology; `shapes` are [tag, attrs] pairs.
 */
export function icon(shapes, { size = 15, box = 16, className = 'icon' } = {}) {
  const svg = svgNode('svg', {
    class: className,
    width: size,
    height: size,
    viewBox: `0 0 ${box} ${box}`,
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': 1.1,
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    'aria-hidden': 'true',
    focusable: 'false',
  });
  for (const [tag, attrs] of shapes) svg.append(svgNode(tag, attrs));
  return svg;
}

export { errorSentence, errorText } from '../../core/model/error-text.js';

/** A label as a failure line names it: without trailing full stops or ellipsis. */
export function bareLabel(label) {
  return String(label).replace(/[.…]+$/u, '').trimEnd();
}
