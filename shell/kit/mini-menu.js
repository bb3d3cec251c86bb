// Dropdown menus outside the title bar: the title bar's rows and looks, fixed
// to the window and stacked above everything. One is open at a time in the
// whole page.

import { bareLabel, errorText } from './dom.js';
import {
  CHEVRON, EDGE, arrowKeys, enabledRows, headingNode, isEnabled, keptLeft, menuBox, menuRow, placeFlyout, pointerMoved, ruleNode, settleTicks,
} from './menu-kit.js';

export { CHEVRON };

const GAP = 2;

let current = null;

/** Closes the open loose menu, if any. */
export function closeMiniMenu() {
  current?.close();
}

/** Whether a loose menu is open. */
export const miniMenuOpen = () => current !== null;

/**
 * Opens a menu under `anchor`, filled by `fill(menu, {item, rule, heading,
 * submenu})`. A failing action is handed to `onTrouble` as "<label> failed:
 * <message>". Answers {close}.
 */
export function openMiniMenu(anchor, fill, { onTrouble } = {}) {
  closeMiniMenu();
  const box = menuBox('mini-menu');
  const flyouts = new Set();
  let closed = false;

  const trouble = (label, e) => onTrouble?.(`${bareLabel(label)} failed: ${errorText(e)}`);

  function close() {
    if (closed) return;
    closed = true;
    // Flyouts hang from the page, not from the menu: they go with it.
    shutAll();
    document.removeEventListener('pointerdown', outside, true);
    document.removeEventListener('keydown', escape, true);
    document.removeEventListener('mini-shut', shutAll);
    anchor.setAttribute('aria-expanded', 'false');
    box.remove();
    if (current && current.box === box) current = null;
  }

  // Builders with the title bar's argument order; `parent` is the box filled.
  const kit = {
    item(parent, { label, hint, on, enabled = true, dot, run }) {
      const row = menuRow({ label, hint, on, enabled: enabled && typeof run === 'function', dot });
      row.title = label;
      row.addEventListener('click', async (e) => {
        e.stopPropagation();
        if (!isEnabled(row)) return;
        close();
        try {
          await run();
        } catch (err) {
          trouble(label, err);
        }
      });
      parent.append(row);
      return row;
    },
    rule(parent) {
      parent.append(ruleNode());
    },
    heading(parent, text) {
      parent.append(headingNode(text));
    },
    submenu(parent, { label, enabled = true, fill: fillFly }) {
      const row = menuRow({ label, enabled, flyout: true });
      row.title = label;
      let fly = null;
      const shut = () => {
        fly?.remove();
        fly = null;
        row.setAttribute('aria-expanded', 'false');
        flyouts.delete(shut);
      };
      const openFly = () => {
        if (!isEnabled(row) || fly) return;
        document.dispatchEvent(new CustomEvent('mini-shut'));
        fly = menuBox('mini-menu is-flyout');
        fillFly(fly, kit);
        settleTicks(fly);
        document.body.append(fly);
        row.setAttribute('aria-expanded', 'true');
        flyouts.add(shut);
        placeFlyout(fly, parent, row);
      };
      row.addEventListener('pointerenter', (e) => pointerMoved(e) && openFly());
      row.addEventListener('click', (e) => {
        e.stopPropagation();
        if (fly) shut();
        else openFly();
      });
      // Moving onto any other row of the menu closes this one's flyout.
      parent.addEventListener('pointerover', (e) => {
        if (fly && pointerMoved(e) && e.target instanceof Element && e.target.closest('.menu-row') && !row.contains(e.target)) shut();
      });
      parent.append(row);
      return row;
    },
  };

  function shutAll() {
    for (const shut of [...flyouts]) shut();
  }

  function inMenus(t) {
    if (!(t instanceof Node)) return false;
    if (box.contains(t) || anchor.contains(t)) return true;
    return [...document.querySelectorAll('.mini-menu.is-flyout')].some((f) => f.contains(t));
  }

  const outside = (e) => {
    if (!inMenus(e.target)) {
      shutAll();
      close();
    }
  };
  const escape = (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopImmediatePropagation();
      shutAll();
      close();
      anchor.focus?.();
      return;
    }
    const fly = [...document.querySelectorAll('.mini-menu.is-flyout')].find((f) => f.contains(document.activeElement));
    if (arrowKeys(fly ?? box, e)) e.preventDefault();
  };

  fill(box, kit);
  settleTicks(box);
  document.body.append(box);

  // Placed once filled: under the anchor, or above it when there is no room
  // below but there is above.
  const at = anchor.getBoundingClientRect();
  const w = box.offsetWidth;
  const h = box.offsetHeight;
  box.style.left = `${keptLeft(at.left, w)}px`;
  const below = at.bottom + GAP;
  const fitsBelow = below + h <= innerHeight - EDGE;
  const roomAbove = at.top - GAP - h >= EDGE;
  box.style.top = `${!fitsBelow && roomAbove ? at.top - GAP - h : below}px`;
  if (!fitsBelow && roomAbove) box.classList.add('is-up');

  anchor.setAttribute('aria-expanded', 'true');
  document.addEventListener('pointerdown', outside, true);
  document.addEventListener('keydown', escape, true);
  document.addEventListener('mini-shut', shutAll);

  const handle = {
    box,
    close() {
      shutAll();
      close();
    },
  };
  current = handle;
  enabledRows(box)[0]?.focus();
  return { close: handle.close };
}

