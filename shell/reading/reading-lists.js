// The reading screen's two lists that open upwards from its footer: the
// chapters, and what the find box found. Both exist only while shown. Rows are
// built from text; the find box walks the book in memory each time typing
// stops, and nothing is indexed.

import { el } from '../kit/dom.js';
import { MOST, excerpt, findHead, findHits, pageQuery } from './reading-rules.js';

const WAIT_MS = 160;

const row = (className) => {
  const b = el('button', `rd-row ${className}`);
  b.type = 'button';
  return b;
};

/**
 * The chapter button's list. `chapters()` answers the book's chapters,
 * `current()` the chapter at the top of the spread, `go(chapter)` goes to its heading.
 */
export function chapterList({ foot, button, chapters, current, go, onOpen }) {
  let list = null;

  function close() {
    list?.remove();
    list = null;
    button.setAttribute('aria-expanded', 'false');
  }

  function open() {
    onOpen?.();
    list = el('div', 'rd-list is-chapters');
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', 'Chapters');
    const here = current();
    for (const chapter of chapters()) {
      const r = row('rd-chapter-row');
      r.setAttribute('role', 'option');
      r.textContent = chapter.title || 'Untitled chapter';
      if (chapter === here) {
        r.classList.add('is-current');
        r.setAttribute('aria-selected', 'true');
      }
      r.addEventListener('click', () => {
        close();
        go(chapter);
      });
      list.append(r);
    }
    foot.append(list);
    button.setAttribute('aria-expanded', 'true');
    list.querySelector('.is-current')?.scrollIntoView({ block: 'nearest' });
  }

  button.addEventListener('click', () => (list ? close() : open()));
  return { close, isOpen: () => !!list, node: () => list };
}

/**
 * The find box and its list. `list()` answers the screen's blocks;
 * `goToPage(n)` and `goToBlock(n)` move; `tint(pid)` lights a paragraph.
 */
export function findBox({ foot, input, list: blocksNow, goToPage, goToBlock, tint, onFocus }) {
  let shown = null;
  let hits = [];
  let chosen = -1;
  let pending = 0;

  function closeList() {
    shown?.remove();
    shown = null;
  }

  function cancel() {
    clearTimeout(pending);
    pending = 0;
  }

  function openList(head) {
    shown = el('div', 'rd-list is-found');
    shown.setAttribute('role', 'listbox');
    shown.setAttribute('aria-label', 'Found');
    if (head !== null) shown.append(el('div', 'rd-list-head', head));
    foot.append(shown);
    return shown;
  }

  function choose(i, byMouse) {
    const hit = hits[i];
    if (!hit) return;
    chosen = i;
    goToBlock(hit.block.n);
    tint(hit.block.paragraph.id);
    if (shown) {
      for (const r of shown.querySelectorAll('.rd-row')) r.removeAttribute('aria-selected');
      const r = shown.querySelectorAll('.rd-row')[i];
      r?.setAttribute('aria-selected', 'true');
      r?.scrollIntoView({ block: 'nearest' });
    }
    if (byMouse) {
      // The keys turn pages again.
      closeList();
      input.blur();
    }
  }

  function search() {
    cancel();
    closeList();
    hits = [];
    chosen = -1;
    const q = input.value.trim();
    if (q === '') return;
    const page = pageQuery(q);
    if (page !== null) {
      const r = row('rd-go');
      r.textContent = `Go to page ${page}`;
      r.setAttribute('role', 'option');
      r.addEventListener('click', () => {
        goToPage(page);
        closeList();
        input.blur();
      });
      openList(null).append(r);
      return;
    }
    const found = findHits(blocksNow(), q, MOST);
    hits = found.hits;
    const into = openList(findHead(found.total, MOST));
    hits.forEach((hit, i) => {
      const r = row('rd-hit');
      r.setAttribute('role', 'option');
      const text = hit.block.paragraph.text ?? '';
      const cut = excerpt(text, hit.at, hit.length);
      const words = el('span', 'rd-excerpt');
      words.append(cut.before, el('mark', 'rd-found', cut.hit), cut.after);
      r.append(el('span', 'rd-hit-chapter', hit.block.chapter?.title || 'Untitled chapter'), words);
      r.addEventListener('click', () => choose(i, true));
      into.append(r);
    });
  }

  input.addEventListener('input', () => {
    cancel();
    pending = setTimeout(search, WAIT_MS);
  });
  input.addEventListener('focus', () => {
    onFocus?.();
    if (input.value.trim() !== '' && !shown) search();
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      if (pending || !shown) search();
      const page = pageQuery(input.value);
      if (page !== null) {
        goToPage(page);
        closeList();
      } else if (hits.length) choose((chosen + 1) % hits.length, false);
    } else if (e.key === 'Escape') {
      // Escape here empties the box and leaves it; it never closes the screen.
      e.preventDefault();
      e.stopPropagation();
      cancel();
      input.value = '';
      closeList();
      input.blur();
    }
  });

  return {
    closeList,
    cancel,
    isOpen: () => !!shown,
    node: () => shown,
  };
}
