// Floating scrollbars for the page and the side panels: a thin rail that
// wakes when its pane scrolls or the pointer comes near, and fades after.
// The native bars of these panes are hidden by the style sheet.

import { el } from './dom.js';

export const LINGER = 900;
export const SHORTEST = 28;
export const NEAR = 40;

/**
 * `scroller` is an element, or a function that finds it each time it is
 * asked; `into` is an element that does not scroll, which the rail is drawn
 * into. Answers {draw, mark, destroy}.
 */
export function floatingScrollbar(scroller, into) {
  const find = () => (typeof scroller === 'function' ? scroller() : scroller) ?? null;
  const rail = el('div', 'fsb');
  rail.setAttribute('aria-hidden', 'true');
  const chip = el('div', 'fsb-chip');
  const ticks = el('div', 'fsb-ticks');
  rail.append(chip, ticks);
  into.append(rail);

  let fadeTimer = null;
  let near = false;
  let drag = null;
  let ticked = false;
  let frame = 0;

  const held = () => near || drag !== null || ticked;

  function off(on) {
    rail.classList.toggle('is-off', on);
  }

  function geometry(s) {
    const visible = s.clientHeight;
    const total = s.scrollHeight;
    const chipHeight = Math.max(SHORTEST, Math.round((visible * visible) / total));
    const travel = Math.max(0, rail.clientHeight - chipHeight);
    return { visible, total, chipHeight, travel };
  }

  function draw() {
    const s = find();
    if (!s || s.scrollHeight <= s.clientHeight + 1) {
      off(true);
      return;
    }
    off(false);
    const g = geometry(s);
    const span = g.total - g.visible;
    const offset = span > 0 ? Math.round((g.travel * s.scrollTop) / span) : 0;
    chip.style.height = `${g.chipHeight}px`;
    chip.style.transform = `translateY(${offset}px)`;
  }

  function wake() {
    rail.classList.add('is-awake');
    clearTimeout(fadeTimer);
    fadeTimer = null;
    rail.classList.toggle('is-held', held());
    if (!held()) {
      fadeTimer = setTimeout(() => {
        if (!held()) rail.classList.remove('is-awake');
      }, LINGER);
    }
  }

  const soon = () => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      draw();
    });
  };

  const onScroll = () => {
    draw();
    wake();
  };

  // Only movement over the pane or its rail counts; anything else, including
  // the other columns, leaves the rail asleep.
  const onMove = (e) => {
    if (drag) return;
    const s = find();
    const t = e.target;
    if (!(t instanceof Node) || !(rail.contains(t) || (s && s.contains(t)))) {
      if (near) {
        near = false;
        wake();
      }
      return;
    }
    const box = rail.getBoundingClientRect();
    const gap = e.clientX < box.left ? box.left - e.clientX : e.clientX > box.right ? e.clientX - box.right : 0;
    near = gap <= NEAR;
    wake();
  };
  const onLeave = () => {
    if (near && !drag) {
      near = false;
      wake();
    }
  };

  chip.addEventListener('pointerdown', (e) => {
    const s = find();
    if (e.button !== 0 || !s) return;
    e.preventDefault();
    e.stopPropagation();
    drag = { y: e.clientY, top: s.scrollTop, id: e.pointerId };
    chip.setPointerCapture?.(e.pointerId);
    rail.classList.add('is-dragging');
    wake();
  });
  chip.addEventListener('pointermove', (e) => {
    const s = find();
    if (!drag || !s || e.pointerId !== drag.id) return;
    const g = geometry(s);
    const per = g.travel > 0 ? (g.total - g.visible) / g.travel : 0;
    s.scrollTop = drag.top + (e.clientY - drag.y) * per;
  });
  const endDrag = (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    drag = null;
    rail.classList.remove('is-dragging');
    if (chip.hasPointerCapture?.(e.pointerId)) chip.releasePointerCapture(e.pointerId);
    wake();
  };
  chip.addEventListener('pointerup', endDrag);
  chip.addEventListener('pointercancel', endDrag);

  // A press on the rail outside the chip turns one visible height that way.
  rail.addEventListener('pointerdown', (e) => {
    const s = find();
    if (e.button !== 0 || !s || chip.contains(e.target)) return;
    e.preventDefault();
    const up = e.clientY < chip.getBoundingClientRect().top;
    s.scrollBy({ top: up ? -s.clientHeight : s.clientHeight });
  });

  function mark(fractions) {
    ticks.replaceChildren();
    ticked = false;
    const list = Array.isArray(fractions) ? fractions : [];
    if (find() && list.length > 0) {
      for (const f of list) {
        if (!(typeof f === 'number' && f >= 0 && f <= 1)) continue;
        const tick = el('div', 'fsb-tick');
        tick.style.top = `${(f * 100).toFixed(3)}%`;
        ticks.append(tick);
      }
      ticked = ticks.childElementCount > 0;
    }
    wake();
  }

  into.addEventListener('scroll', onScroll, true);
  into.addEventListener('pointermove', onMove);
  into.addEventListener('pointerleave', onLeave);
  const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(soon) : null;
  resize?.observe(into);
  const mutate = new MutationObserver(soon);
  mutate.observe(into, { childList: true, subtree: true, characterData: true });
  draw();

  return {
    draw,
    mark,
    destroy() {
      into.removeEventListener('scroll', onScroll, true);
      into.removeEventListener('pointermove', onMove);
      into.removeEventListener('pointerleave', onLeave);
      resize?.disconnect();
      mutate.disconnect();
      cancelAnimationFrame(frame);
      clearTimeout(fadeTimer);
      rail.remove();
    },
  };
}
