// The reading screen: the book as a printed book, one page or an open spread
// on a desk, nothing on it able to change a word. Pages are packed by
// measuring exactly what is drawn; a reader's place is held as a block,
// never as a page number, because page boundaries move with the window.

import { el } from './dom.js';
import { runsOf } from '../../core/model/marks.js';
import { readPref, writePref } from '../../core/model/prefs.js';
import { SPREAD_AT, blocks, blockOfPlace, placeOf, wheelBank } from './reading-rules.js';

const PROOFING = 'quirel.proofing';
const PLACE = 'quirel.reading.place';
const CHUNK = 12; // pages packed per idle moment
const STRIDE = 24; // pages packed at a time towards a far block
const IDLE_MS = 120;

const idle = (fn) =>
  typeof requestIdleCallback === 'function'
    ? { idle: requestIdleCallback(fn, { timeout: IDLE_MS }) }
    : { timer: setTimeout(fn, 0) };
const unidle = (h) => {
  if (!h) return;
  if (h.idle !== undefined) cancelIdleCallback(h.idle);
  else clearTimeout(h.timer);
};

function readPlace() {
  try {
    return JSON.parse(readPref(PLACE) ?? 'null');
  } catch {
    return null;
  }
}

// A block as the page draws it; words are always text.
function drawBlock(b) {
  if (b.kind === 'chapter') return el('h2', 'rd-chapter', b.title || 'Chapter');
  if (b.kind === 'break') return el('p', 'rd-break', '* * *');
  const p = el('p', 'rd-p');
  p.dataset.pid = b.paragraph.id;
  if (b.drop) p.dataset.drop = String(b.drop);
  for (const run of runsOf(b.paragraph.text ?? '', b.paragraph.marks)) {
    let node = document.createTextNode(run.text);
    if (run.strong) {
      const s = el('strong');
      s.append(node);
      node = s;
    }
    if (run.em) {
      const e = el('em');
      e.append(node);
      node = e;
    }
    p.append(node);
  }
  return p;
}

/** {session, onClose, onEscape} → {close}. */
export function openReading({ session, onClose, onEscape } = {}) {
  document.getElementById('reading')?.remove();
  const screen = el('div', 'reading');
  screen.id = 'reading';
  screen.setAttribute('role', 'dialog');
  screen.setAttribute('aria-modal', 'true');
  screen.setAttribute('aria-label', 'Reading');

  const desk = el('div', 'rd-desk');
  const back = el('button', 'rd-turn is-back', '‹');
  back.type = 'button';
  back.setAttribute('aria-label', 'Previous page');
  const next = el('button', 'rd-turn is-next', '›');
  next.type = 'button';
  next.setAttribute('aria-label', 'Next page');
  const spread = el('div', 'rd-spread');
  desk.append(back, spread, next);

  const foot = el('div', 'rd-foot');
  const chapterName = el('span', 'rd-chapter-name', 'Chapters');
  const place = el('span', 'rd-place');
  const hint = el('span', 'rd-hint');
  const modes = el('div', 'rd-modes');
  const readButton = el('button', 'rd-mode', 'Read');
  const proofButton = el('button', 'rd-mode', 'Proof');
  for (const b of [readButton, proofButton]) b.type = 'button';
  modes.append(readButton, proofButton);
  foot.append(chapterName, place, el('span', 'rd-gap'), hint, modes);
  screen.append(desk, foot);
  document.body.append(screen);

  let proofing = readPref(PROOFING) === 'on';
  let at = 0;
  let perView = 1;
  let pages = [];
  let packer = null;
  let pending = null;
  let restoring = true;
  let closed = false;

  // ---- packing

  function ruler() {
    const page = el('div', 'rd-page is-ruler');
    const column = el('div', 'rd-column');
    page.append(column, el('div', 'rd-number', '000'));
    return { page, column };
  }

  function stop() {
    unidle(pending);
    pending = null;
    packer = null;
  }

  function paginate() {
    stop();
    perView = desk.clientWidth >= SPREAD_AT ? 2 : 1;
    screen.classList.toggle('is-spread', perView === 2);
    pages = [];
    packer = { list: blocks(session.book), next: 0, filling: [], done: false, ...ruler() };
    packTo(at + perView);
    show();
    packMore();
  }

  // Synchronous, never drawing in between: a block goes into the measuring
  // column; when it overflows a page that already holds something, the page
  // closes and the block starts the next.
  function packTo(wanted) {
    const p = packer;
    if (!p || p.done) return;
    spread.append(p.page);
    const room = p.column.clientHeight;
    p.column.replaceChildren(...p.filling.map(drawBlock));
    while (p.next < p.list.length && pages.length < wanted) {
      const b = p.list[p.next];
      if (b.kind === 'chapter' && p.filling.length) {
        pages.push(p.filling);
        p.filling = [];
        p.column.replaceChildren();
        continue;
      }
      p.column.append(drawBlock(b));
      if (p.column.scrollHeight > room && p.filling.length) {
        pages.push(p.filling);
        p.filling = [];
        p.column.replaceChildren(drawBlock(b));
      }
      p.filling.push(b);
      p.next++;
    }
    if (p.next >= p.list.length) {
      if (p.filling.length || pages.length === 0) pages.push(p.filling);
      p.filling = [];
      p.done = true;
      at = Math.max(0, Math.min(at, pages.length - perView));
      if (at % perView) at -= at % perView;
    }
    p.page.remove();
  }

  function packMore() {
    if (!packer || packer.done || pending) return;
    pending = idle(() => {
      pending = null;
      if (!packer || closed) return;
      packTo(pages.length + CHUNK);
      readout();
      packMore();
    });
  }

  const done = () => !packer || packer.done;

  // ---- drawing

  function drawPage(index, side) {
    const page = el('div', `rd-page is-${side}`);
    const column = el('div', 'rd-column');
    const held = pages[index];
    if (held) column.append(...held.map(drawBlock));
    page.append(column, el('div', 'rd-number', held ? String(index + 1) : ''));
    return page;
  }

  function show() {
    for (const old of spread.querySelectorAll('.rd-page:not(.is-ruler)')) old.remove();
    if (perView === 2) spread.append(drawPage(at, 'left'), drawPage(at + 1, 'right'));
    else spread.append(drawPage(at, 'single'));
    back.disabled = at === 0;
    next.disabled = done() && at + perView >= pages.length;
    readout();
  }

  function readout() {
    const first = at + 1;
    const last = Math.min(at + perView, pages.length);
    let words = perView === 2 && last > first ? `pages ${first}–${last}` : `page ${first}`;
    if (done()) words = pages.length === 1 ? '' : `${words} of ${pages.length}`;
    place.textContent = words;
    const top = pages[at]?.[0];
    chapterName.textContent = top?.chapter?.title || 'Chapters';
    if (!restoring) remember();
  }

  function remember() {
    const top = pages[at]?.[0];
    const said = top && packer ? placeOf(packer.list, top) : null;
    if (said) writePref(PLACE, JSON.stringify(said));
  }

  // ---- moving

  function goToBlock(n) {
    if (n == null) return;
    if (n === 0) at = 0;
    else {
      const holds = () => pages.findIndex((pg) => pg.some((b) => b.n === n));
      while (!done() && holds() < 0) packTo(pages.length + STRIDE);
      const found = holds();
      at = found < 0 ? pages.length - 1 : found;
      at -= at % perView;
    }
    show();
    packMore();
  }

  function turn(way) {
    const target = at + way * perView;
    if (target < 0) return;
    packTo(target + perView);
    if (target >= pages.length) return;
    at = target;
    show();
    spread.classList.remove('is-arriving');
    void spread.offsetWidth;
    spread.classList.add('is-arriving');
  }

  function repack(n) {
    restoring = true;
    at = 0;
    paginate();
    goToBlock(n);
    restoring = false;
    remember();
  }

  const topBlock = () => pages[at]?.[0]?.n ?? 0;

  function setMode(on) {
    const keep = topBlock();
    proofing = on;
    writePref(PROOFING, on ? 'on' : 'off');
    drawMode();
    repack(keep);
  }

  function drawMode() {
    screen.classList.toggle('is-proofing', proofing);
    readButton.setAttribute('aria-pressed', String(!proofing));
    proofButton.setAttribute('aria-pressed', String(proofing));
    hint.textContent = proofing ? 'Select words to mark, or click to insert' : 'Switch to Proof to add marks';
  }

  // ---- keys, wheel, size

  const typing = (t) => t instanceof Element && !!t.closest('input, textarea, [contenteditable="true"]');
  function onKey(e) {
    if (typing(e.target)) return;
    const forward = ['ArrowRight', 'ArrowDown', 'PageDown', ' '];
    const backward = ['ArrowLeft', 'ArrowUp', 'PageUp'];
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (onEscape?.()) return;
      close();
    } else if (e.key === 'Tab') {
      e.preventDefault();
      e.stopImmediatePropagation();
    } else if (forward.includes(e.key) || backward.includes(e.key)) {
      e.preventDefault();
      e.stopImmediatePropagation();
      turn(forward.includes(e.key) ? 1 : -1);
    }
  }

  const bank = wheelBank();
  desk.addEventListener(
    'wheel',
    (e) => {
      if (typing(e.target)) return;
      e.preventDefault();
      const way = bank.feed(e.deltaY);
      if (way) turn(way);
    },
    { passive: false },
  );

  back.addEventListener('click', () => turn(-1));
  next.addEventListener('click', () => turn(1));
  readButton.addEventListener('click', () => setMode(false));
  proofButton.addEventListener('click', () => setMode(true));

  let width = null;
  const sizes = new ResizeObserver(() => {
    if (width === null) {
      width = desk.clientWidth;
      return;
    }
    if (desk.clientWidth === width) return;
    width = desk.clientWidth;
    repack(topBlock());
  });

  function close() {
    if (closed) return;
    closed = true;
    document.removeEventListener('keydown', onKey, true);
    sizes.disconnect();
    restoring = false;
    remember();
    stop();
    screen.remove();
    onClose?.();
  }

  // ---- opening

  document.addEventListener('keydown', onKey, true);
  drawMode();
  paginate();
  goToBlock(blockOfPlace(packer.list, readPlace()));
  restoring = false;
  remember();
  sizes.observe(desk);
  return { close };
}
