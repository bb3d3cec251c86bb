// Bringing a paragraph the writer went to into view. The editor's own
// scrolling moves the least it can, which leaves a paragraph at the very edge
// of the window with most of its words below it; a place gone to is shown
// whole, with room around it.

/** The share of the visible height kept clear above and below. */
export const ROOM = 0.12;

/**
 * How far to scroll (added to the scroll offset) so `block` shows whole with
 * `room` pixels around it inside `visible`; both are {top, bottom} in one
 * frame. Nothing when it already does; else its top goes a third of the way
 * down, or higher when that would push its foot out of view, never above the
 * room.
 */
export function scrollToShow(block, visible, room) {
  if (block.top >= visible.top + room && block.bottom <= visible.bottom - room) return 0;
  const height = visible.bottom - visible.top;
  const seat = Math.max(room, Math.min(height / 3, height - room - (block.bottom - block.top)));
  return Math.round(block.top - (visible.top + seat));
}

/** The nearest ancestor that scrolls the element up and down, or null. */
export function scrollerOf(el) {
  for (let at = el?.parentElement; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === 'auto' || overflowY === 'scroll') return at;
  }
  return null;
}

/**
 * Scrolls the element's scroller so the element shows whole, with room around
 * it; `beside` are elements drawn out of its flow (a column placed beside a
 * paragraph) that are shown with it.
 */
export function bringIntoView(el, ...beside) {
  const scroller = scrollerOf(el);
  if (!scroller) return;
  const visible = scroller.getBoundingClientRect();
  const block = { top: Infinity, bottom: -Infinity };
  for (const e of [el, ...beside]) {
    if (!e) continue;
    const r = e.getBoundingClientRect();
    block.top = Math.min(block.top, r.top);
    block.bottom = Math.max(block.bottom, r.bottom);
  }
  const by = scrollToShow(block, visible, visible.height * ROOM);
  if (by !== 0) scroller.scrollTop += by;
}
