// Where the keys are. The window swallows Tab outside sheets and fields, so a
// sheet, the export studio or a panel that let the focus out, or dropped it
// on the page's body, would leave a writer on keys nowhere: each takes the
// focus when it opens, Tab and Shift+Tab go round inside it, and when it goes
// the focus goes back where it was.

const CONTROLS = 'button, input, select, textarea, a[href], [tabindex]';

// Where the focus lives when nothing else holds it: the writing, whose owner
// puts its caret back. The window says how.
let home = () => {};

/** The window's way of giving the keys back to the writing. */
export function focusHome(give) {
  home = typeof give === 'function' ? give : () => {};
}

/**
 * Gives `control` the keys with its focus ring showing (or, with `ring`
 * false, as a press would leave it). The real window's engine draws no ring
 * for a focus moved by script unless asked, so a writer on keys would not see
 * where a sheet, a walk or a redraw put them.
 */
export function showFocus(control, { preventScroll = false, ring = true } = {}) {
  control?.focus({ preventScroll, focusVisible: ring });
}

/** Whether `control` shows its focus ring now: a redraw of it shows it as it was. */
export const ringShown = (control) => control instanceof Element && control.matches(':focus-visible');

/** The element holding the focus, or null when nothing does. */
export function focusNow() {
  const at = document.activeElement;
  return at && at !== document.body && at !== document.documentElement ? at : null;
}

/**
 * Puts the focus back on `to`. An editable region (the writing) takes it
 * through its owner, which puts its caret back where it was; nothing to go
 * back to, or something gone since, means the writing too.
 */
export function focusBack(to) {
  if (to instanceof HTMLElement && to.isConnected && !to.isContentEditable) {
    to.focus({ preventScroll: true });
    if (document.activeElement === to) return;
  }
  home();
}

/** The controls of `box` the keys can stop on, in order. */
export function controlsOf(box) {
  return [...box.querySelectorAll(CONTROLS)].filter(
    (c) =>
      c.tabIndex >= 0 &&
      !c.disabled &&
      c.getClientRects().length > 0 &&
      !c.closest('[hidden], [inert]') &&
      getComputedStyle(c).visibility !== 'hidden',
  );
}

/** Whether the key is Tab or Shift+Tab in every engine. */
// WebKitGTK names Shift+Tab (its ISO_Left_Tab) "Unidentified"; the key's code is still Tab.
export const isTab = (e) => e.key === 'Tab' || e.code === 'Tab';

/** Tab and Shift+Tab go round the controls of `box`; answers whether the key was one of them. */
export function tabRound(box, e) {
  if (!isTab(e) || e.ctrlKey || e.altKey || e.metaKey) return false;
  e.preventDefault();
  const all = controlsOf(box);
  if (all.length === 0) return true;
  const at = document.activeElement;
  let next = all.indexOf(at);
  if (next !== -1) next += e.shiftKey ? -1 : 1;
  else {
    // From something in the box that is no stop of its own: the stop after it, or before.
    const after = all.findIndex((c) => at && at.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING);
    next = after === -1 ? (e.shiftKey ? all.length - 1 : 0) : e.shiftKey ? after - 1 : after;
  }
  showFocus(all[(next + all.length) % all.length]);
  return true;
}

// What a control is, told apart from its neighbours: a redraw makes a new
// element for the same control.
const sameness = (c) =>
  [c.tagName, c.className, c.getAttribute('aria-label'), c.dataset.key, c.dataset.means, c.textContent.trim()].join('|');

/**
 * Keeps the keys in `box` while it stands. `from` is where they were before
 * it opened. `take` gives it the focus unless it already has it: `first()`,
 * or else its first control. While it holds the focus, a redraw (within
 * `redraws`, the whole box unless said) that takes away the control with the
 * focus puts it on the same control drawn anew, or else on the control now
 * in its place. `letGo`, given how the box leaves the page, stops all that;
 * when the focus was inside (or nowhere), it goes back to `from` once the
 * box has gone.
 */
export function holdFocus(box, { from = focusNow(), first = () => null, redraws = [box] } = {}) {
  let lost = null; // {key, index} of the control last holding the focus
  let held = null;
  // Heard before the box's own fields, which keep their keys to themselves.
  const onKey = (e) => tabRound(box, e);
  const onFocus = (e) => {
    held = e.target;
    lost = { key: sameness(held), index: controlsOf(box).indexOf(held), ring: ringShown(held) };
  };
  const watch = new MutationObserver(() => {
    if (!box.isConnected || focusNow() || !held || held.isConnected || !lost) return;
    const all = controlsOf(box);
    const again = all.find((c) => sameness(c) === lost.key) ?? all[Math.min(Math.max(lost.index, 0), all.length - 1)];
    showFocus(again, { ring: lost.ring });
  });
  // Let go to nowhere (a press on no control) and not taken away: nothing to keep.
  const onBlur = (e) => {
    const t = e.target;
    if (!e.relatedTarget) queueMicrotask(() => held === t && t.isConnected && (held = null));
  };
  box.addEventListener('keydown', onKey, true);
  box.addEventListener('focusin', onFocus);
  box.addEventListener('focusout', onBlur);
  for (const part of redraws) watch.observe(part, { childList: true, subtree: true });
  return {
    take() {
      if (!box.contains(document.activeElement)) showFocus(first() ?? controlsOf(box)[0]);
    },
    letGo(remove = () => {}) {
      watch.disconnect();
      box.removeEventListener('keydown', onKey, true);
      box.removeEventListener('focusin', onFocus);
      box.removeEventListener('focusout', onBlur);
      const inside = !focusNow() || box.contains(document.activeElement);
      remove();
      if (inside) focusBack(from);
    },
  };
}
