// The reading screen: the book as a printed book, one page or an open spread
// on a desk, nothing on it able to change a word. Pages are packed by
// measuring exactly what is drawn; a reader's place is held as a block,
// never as a page number, because page boundaries move with the window.

import { el } from '../kit/dom.js';
import { readPref, writePref } from '../../core/model/prefs.js';
import { SPREAD_AT, blocks, blockOfPlace, placeOf, wheelBank } from './reading-rules.js';
import { drawBlock } from './reading-draw.js';
import { pageTurner } from './reading-flip.js';
import { chapterList, findBox } from './reading-lists.js';
import { markingTools } from './reading-proof.js';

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

const stillness = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

// The marks of a session, gathered once per pack into a map by paragraph.
function gather(session) {
  const all = typeof session.placedMarks === 'function' ? session.placedMarks() : (session.readingMarks?.() ?? []);
  const map = new Map();
  for (const m of all ?? []) {
    const list = map.get(m.paragraphId);
    if (list) list.push(m);
    else map.set(m.paragraphId, [m]);
  }
  return map;
}

/**
 * {session, onClose, escapeCloses = true, onEscape} → {close}. With
 * `escapeCloses` false, Escape still closes the screen's own panels and asks
 * `onEscape`, but leaves the screen up.
 */
export function openReading({ session, onClose, escapeCloses = true, onEscape } = {}) {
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

  const foot = el('div', 'rd-foot reading-foot');
  const chapterButton = el('button', 'rd-chapter-button');
  chapterButton.type = 'button';
  chapterButton.title = 'Go to chapter';
  chapterButton.setAttribute('aria-haspopup', 'listbox');
  const chapterName = el('span', 'rd-chapter-name', 'Chapters');
  chapterButton.append(chapterName, el('span', 'rd-caret-down', '▾'));
  const place = el('span', 'rd-place');
  const finder = el('input', 'rd-find');
  finder.type = 'text';
  finder.placeholder = 'Page number or words';
  finder.spellcheck = false;
  finder.setAttribute('aria-label', 'Find a page or words');
  for (const [k, v] of [
    ['autocomplete', 'off'],
    ['autocorrect', 'off'],
    ['autocapitalize', 'off'],
  ])
    finder.setAttribute(k, v);
  const hint = el('span', 'rd-hint');
  const modes = el('div', 'rd-modes');
  const readButton = el('button', 'rd-mode', 'Read');
  const proofButton = el('button', 'rd-mode', 'Proof');
  for (const b of [readButton, proofButton]) b.type = 'button';
  modes.append(readButton, proofButton);
  foot.append(chapterButton, place, finder, el('span', 'rd-gap'), hint, modes);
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
  // Marks made since opening (drawn in Read), and every mark (drawn in Proof).
  const made = new Map();
  let gathered = new Map();
  const marksOf = (pid) => (proofing ? gathered.get(pid) : made.get(pid)) ?? [];
  const draw = (b) => drawBlock(b, marksOf);
  const turner = pageTurner(spread);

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
    gathered = proofing ? gather(session) : new Map();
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
    p.column.replaceChildren(...p.filling.flatMap(draw));
    while (p.next < p.list.length && pages.length < wanted) {
      const b = p.list[p.next];
      if (b.kind === 'chapter' && p.filling.length) {
        pages.push(p.filling);
        p.filling = [];
        p.column.replaceChildren();
        continue;
      }
      p.column.append(...draw(b));
      if (p.column.scrollHeight > room && p.filling.length) {
        pages.push(p.filling);
        p.filling = [];
        p.column.replaceChildren(...draw(b));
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
      // Never while a page turn is in flight: measuring would stall its frames.
      if (turner.flying()) {
        packMore();
        return;
      }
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
    if (held) column.append(...held.flatMap(draw));
    page.append(column, el('div', 'rd-number', held ? String(index + 1) : ''));
    return page;
  }

  // Draws page `at` (and its facing page) and answers the pages taken away.
  function show({ turning = false } = {}) {
    if (!turning) turner.end();
    const old = [...spread.querySelectorAll(':scope > .rd-page:not(.is-ruler)')];
    for (const page of old) page.remove();
    if (perView === 2) spread.append(drawPage(at, 'left'), drawPage(at + 1, 'right'));
    else spread.append(drawPage(at, 'single'));
    back.disabled = at === 0;
    next.disabled = done() && at + perView >= pages.length;
    readout();
    return old;
  }

  function readout() {
    const first = at + 1;
    const last = Math.min(at + perView, pages.length);
    let words = perView === 2 && last > first ? `pages ${first}–${last}` : `page ${first}`;
    if (done()) words = pages.length === 1 ? '' : `${words} of ${pages.length}`;
    place.textContent = words;
    chapterName.textContent = topChapter()?.title || 'Chapters';
    if (!restoring) remember();
  }

  const topChapter = () => pages[at]?.[0]?.chapter ?? null;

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

  function goToPage(number) {
    const wanted = Math.max(1, Math.floor(Number(number)) || 1) - 1;
    packTo(wanted - (wanted % perView) + perView);
    at = Math.min(wanted, pages.length - 1);
    at -= at % perView;
    show();
    packMore();
  }

  const lists = () => {
    chapters.close();
    finding.closeList();
  };

  function turn(way, quick = false) {
    if (marking.asking()) return;
    marking.closePanel();
    marking.closeBar();
    lists();
    const target = at + way * perView;
    if (target < 0) return;
    // Holding Page Down may outrun background packing; it keeps turning.
    packTo(target + perView);
    if (target >= pages.length) return;
    const fast = quick || turner.flying();
    at = target;
    if (perView === 2 && !stillness()) {
      const leaving = show({ turning: true });
      const arriving = [...spread.querySelectorAll(':scope > .rd-page:not(.is-ruler)')];
      if (leaving.length === 2 && arriving.length === 2) turner.flipOver(leaving, arriving, way > 0, fast);
      return;
    }
    show();
    if (fast) return;
    spread.classList.remove('is-arriving', 'is-back');
    void spread.offsetWidth;
    spread.classList.add('is-arriving');
    spread.classList.toggle('is-back', way < 0);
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
    marking.closeBar();
    marking.closePanel();
    marking.removeCaret();
    drawMode();
    repack(keep);
  }

  function drawMode() {
    screen.classList.toggle('is-proofing', proofing);
    readButton.setAttribute('aria-pressed', String(!proofing));
    proofButton.setAttribute('aria-pressed', String(proofing));
    hint.textContent = proofing ? 'Select words to mark, or click to insert' : 'Switch to Proof to add marks';
    // Cut short where the footer is narrow, it is still read whole under the pointer.
    hint.title = hint.textContent;
  }

  // A found paragraph lights up on the pages drawn now; the next drawing forgets it.
  function tint(pid) {
    for (const p of spread.querySelectorAll(':scope > .rd-page .rd-p')) {
      if (p.dataset.pid !== pid) continue;
      p.classList.remove('is-found');
      void p.offsetWidth;
      p.classList.add('is-found');
    }
  }

  const textOf = (pid) => packer?.list.find((b) => b.kind === 'paragraph' && b.paragraph.id === pid)?.paragraph.text ?? '';

  const marking = markingTools({
    spread,
    session,
    proofing: () => proofing,
    marksOf,
    textOf,
    made,
    repack: () => repack(topBlock()),
  });

  const chapters = chapterList({
    foot,
    button: chapterButton,
    chapters: () => session.book?.chapters ?? [],
    current: topChapter,
    go: (chapter) => goToBlock(packer?.list.find((b) => b.kind === 'chapter' && b.chapter === chapter)?.n),
    onOpen: () => finding.closeList(),
  });

  const finding = findBox({
    foot,
    input: finder,
    list: () => packer?.list ?? [],
    goToPage,
    goToBlock,
    tint,
    onFocus: () => chapters.close(),
  });

  // A click outside a list and its opener closes that list.
  function onPress(e) {
    const t = e.target;
    if (chapters.isOpen() && !chapters.node()?.contains(t) && !chapterButton.contains(t)) chapters.close();
    if (finding.isOpen() && !finding.node()?.contains(t) && t !== finder) finding.closeList();
  }

  // ---- keys, wheel, size

  const typing = (t) => t instanceof Element && !!t.closest('input, textarea, [contenteditable="true"], [contenteditable=""]');
  function onKey(e) {
    if (typing(e.target)) return;
    const forward = ['ArrowRight', 'ArrowDown', 'PageDown', ' '];
    const backward = ['ArrowLeft', 'ArrowUp', 'PageUp'];
    const stopHere = () => {
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    if (e.key === 'Escape') {
      stopHere();
      if (marking.open()) {
        marking.closePanel();
        marking.closeBar();
        return;
      }
      if (onEscape?.()) return;
      if (escapeCloses) close();
    } else if (e.key === 'Tab') {
      stopHere();
    } else if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'f') {
      stopHere();
      finder.focus();
      finder.select();
    } else if (forward.includes(e.key) || backward.includes(e.key)) {
      stopHere();
      turn(forward.includes(e.key) ? 1 : -1, e.repeat);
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
  screen.addEventListener('pointerdown', onPress);

  // The pages' room follows the desk's width and, through the page-turn
  // buttons beside them, the interface size.
  let room = null;
  const sizes = new ResizeObserver(() => {
    const now = `${desk.clientWidth} ${back.offsetWidth}`;
    if (room === null) {
      room = now;
      return;
    }
    if (now === room) return;
    room = now;
    repack(topBlock());
  });

  function close() {
    if (closed) return;
    closed = true;
    document.removeEventListener('keydown', onKey, true);
    sizes.disconnect();
    unidle(pending);
    pending = null;
    turner.end();
    finding.cancel();
    finding.closeList();
    chapters.close();
    marking.closePanel();
    marking.closeBar();
    marking.removeCaret();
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
  sizes.observe(back);
  return { close };
}
