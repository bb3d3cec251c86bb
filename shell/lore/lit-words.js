// The words of the entry under the pointer in the Lore panel, brightened in
// the writing: a wash with rounded corners and a solid line in the accent,
// drawn in a layer of their own over the words, never in them. Changing
// the words' own look (an underline's style, even its colour or their
// background) has the web view lay out and paint again every paragraph
// holding one, for 35 to 60 ms in the real window beside a big chapter;
// boxes drawn over them cost a frame like any other. While an entry is lit
// the boxes follow the writing as it changes, and they scroll with it.

const LAYER = 'lore-lit-layer';

let lit = '';
let layer = null;
let watching = null; // {writing, mutations, sizes}
let frame = 0;

const writingOf = (doc) => doc.getElementById('page')?.querySelector('.writing') ?? null;

// The layer is the page's own, after the writing and out of its flow, so
// its boxes scroll with the words and stay out of the writing's elements.
function layerIn(doc) {
  const page = doc.getElementById('page');
  if (!page) return null;
  if (!layer || layer.ownerDocument !== doc) {
    layer = doc.createElement('div');
    layer.className = LAYER;
    layer.setAttribute('aria-hidden', 'true');
    // Out of the page's flow and a bound of its own: a box drawn or taken
    // away lays out the layer alone, never the page's column of writing.
    layer.style.cssText = 'position:absolute;left:0;top:0;width:0;height:0;contain:size layout style;pointer-events:none';
  }
  if (layer.parentNode !== page || layer.nextSibling) page.append(layer);
  return layer;
}

// Font metrics by font, read once: where a line's baseline lies in a word's box.
const metrics = new Map();
function ascentShare(doc, style) {
  const font = style.font || `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  let share = metrics.get(font);
  if (share === undefined) {
    const ctx = doc.createElement('canvas').getContext('2d');
    share = 0.8;
    if (ctx) {
      ctx.font = font;
      const m = ctx.measureText('x');
      const a = m.fontBoundingBoxAscent;
      const d = m.fontBoundingBoxDescent;
      if (a > 0 && d >= 0) share = a / (a + d);
    }
    metrics.set(font, share);
  }
  return share;
}

// A length of the style in pixels: "3.5px", or in ems of the font's size.
function pixels(value, fontSize) {
  const n = parseFloat(value);
  if (!Number.isFinite(n)) return null;
  return value.trim().endsWith('em') ? n * fontSize : n;
}

function draw(doc) {
  frame = 0;
  const writing = writingOf(doc);
  const into = lit && writing ? layerIn(doc) : layer;
  if (!into) return;
  if (!lit || !writing) {
    into.replaceChildren();
    delete into.dataset.entry;
    return;
  }
  const origin = into.getBoundingClientRect();
  const boxes = [];
  for (const word of writing.querySelectorAll(`.lore-linked[data-entry="${CSS.escape(lit)}"]`)) {
    const style = getComputedStyle(word);
    const size = parseFloat(style.fontSize) || 16;
    const offset = pixels(style.textUnderlineOffset, size) ?? 0.22 * size;
    const thickness = pixels(style.textDecorationThickness, size) ?? 2;
    // The sunk letter of a drop cap has no underline of its own; the rest
    // of the word has.
    const underlined = style.textDecorationLine.includes('underline');
    const share = ascentShare(doc, style);
    for (const r of word.getClientRects()) {
      if (r.width === 0) continue;
      const left = r.left - origin.left;
      const top = r.top - origin.top;
      const box = doc.createElement('div');
      box.className = 'lore-lit-box';
      box.style.cssText = `position:absolute;left:${left}px;top:${top}px;width:${r.width}px;height:${r.height}px`;
      boxes.push(box);
      if (underlined) {
        const line = doc.createElement('div');
        line.className = 'lore-lit-line';
        line.style.cssText = `position:absolute;left:${left}px;top:${top + r.height * share + offset}px;width:${r.width}px;height:${thickness}px`;
        boxes.push(line);
      }
    }
  }
  into.dataset.entry = lit;
  into.replaceChildren(...boxes);
}

// The words move as the writing changes (typed, drawn anew, wrapped at
// another width): drawn again once a frame while an entry is lit.
function soon(doc) {
  if (!frame) frame = requestAnimationFrame(() => draw(doc));
}

function watch(doc) {
  const writing = writingOf(doc);
  if (watching?.writing === writing) return;
  unwatch();
  if (!writing) return;
  const mutations = new MutationObserver(() => soon(doc));
  mutations.observe(writing, { childList: true, subtree: true, characterData: true });
  const sizes = typeof ResizeObserver === 'function' ? new ResizeObserver(() => soon(doc)) : null;
  sizes?.observe(writing);
  watching = { writing, mutations, sizes };
}

function unwatch() {
  watching?.mutations.disconnect();
  watching?.sizes?.disconnect();
  watching = null;
  if (frame) cancelAnimationFrame(frame);
  frame = 0;
}

/**
 * Reads ahead, in an idle moment, what the first hover would: the font of
 * the writing's underlined names, so that hover draws at once.
 */
export function readyLitWords(doc = document) {
  const word = writingOf(doc)?.querySelector('.lore-linked');
  if (word) ascentShare(doc, getComputedStyle(word));
}

/** Brightens one entry's words in the writing; "" lets them go. */
export function lightWords(entryId, doc = document) {
  const id = typeof entryId === 'string' ? entryId : '';
  if (id === lit && (!id || layer?.isConnected)) return;
  lit = id;
  if (id) watch(doc);
  else unwatch();
  draw(doc);
}
