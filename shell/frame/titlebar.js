// The window's top edge, drawn by the page: the mark, five menus, the book's
// name (which is also the window's one message line), the buttons that change
// the whole window, the side toggles and the window buttons. Every hook is
// asked when a menu opens or a row is pressed, never when the bar is built.
// What each menu holds is in titlebar-menus.js.

import { bareLabel, button, el, errorText, icon } from '../kit/dom.js';
import {
  CHEVRON, arrowKeys, enabledRows, headingNode, isEnabled, keptLeft, menuBox, menuRow, placeFlyout, pointerMoved, ruleNode, settleTicks,
} from '../kit/menu-kit.js';
import { mark } from '../kit/mark.js';
import { focusBack } from '../kit/hold-focus.js';
import { windowButtons } from '../kit/window-buttons.js';
import { fillMenu, has, truth, value } from './titlebar-menus.js';

export const SAY_MS = 2600;
export const TROUBLE_MS = 6000;
export const GRACE = 150;

const MENUS = [
  ['file', 'File'],
  ['edit', 'Edit'],
  ['view', 'View'],
  ['drafts', 'Drafts'],
  ['settings', 'Settings'],
];

const SIDE_KEYS = { spine: 'Ctrl+Shift+B', panels: 'Ctrl+Shift+H' };

const ICONS = {
  back: [['path', { d: 'M10 3.5 L5.5 8 L10 12.5' }]],
  read: [
    ['path', { d: 'M8 4.5 C6.5 3.3 4.3 3 2 3.3 V12.3 C4.3 12 6.5 12.3 8 13.5 C9.5 12.3 11.7 12 14 12.3 V3.3 C11.7 3 9.5 3.3 8 4.5 Z' }],
    ['path', { d: 'M8 4.5 V13.5' }],
  ],
  export: [
    ['path', { d: 'M2.5 9.5 V13 H13.5 V9.5' }],
    ['path', { d: 'M8 10.5 V2.5 M5 5.5 L8 2.5 L11 5.5' }],
  ],
  proof: [
    ['path', { d: 'M8 2.5 L14 13 H2 Z' }],
    ['path', { d: 'M8 6.5 V9.5' }],
    ['path', { d: 'M8 11.3 V11.4' }],
  ],
  spine: [
    ['rect', { x: 2, y: 3, width: 12, height: 10, rx: 1 }],
    ['rect', { class: 'side-fill', x: 2, y: 3, width: 4, height: 10 }],
    ['path', { d: 'M6 3 V13' }],
  ],
  panels: [
    ['rect', { x: 2, y: 3, width: 12, height: 10, rx: 1 }],
    ['rect', { class: 'side-fill', x: 10, y: 3, width: 4, height: 10 }],
    ['path', { d: 'M10 3 V13' }],
  ],
};

/**
 * Builds the bar in `element` with the hooks {title, live, file, edit, view}
 * and answers the bar object.
 */
export function createTitlebar(element, { title, live = false, file = {}, edit = {}, view = {} } = {}) {
  const bar = element;
  bar.classList.add('titlebar');
  bar.replaceChildren();

  // ---- left: mark, back, mode, menus
  const left = el('div', 'tb-left');
  const brand = el('span', 'tb-mark');
  brand.append(mark(19));
  const back = button('tb-back', 'Back');
  back.append(icon(ICONS.back));
  back.hidden = true;
  const mode = el('span', 'tb-mode');
  mode.hidden = true;
  const menuButtons = new Map();
  const menubar = el('nav', 'tb-menus');
  menubar.setAttribute('aria-label', 'Menus');
  for (const [id, label] of MENUS) {
    const b = el('button', 'tb-menu');
    b.type = 'button';
    b.dataset.menu = id;
    b.setAttribute('aria-haspopup', 'menu');
    b.setAttribute('aria-expanded', 'false');
    b.append(el('span', 'tb-menu-label', label), CHEVRON());
    menuButtons.set(id, b);
    menubar.append(b);
  }
  left.append(brand, back, mode, menubar);

  // ---- middle: the title and message line
  const line = el('div', 'tb-title');
  line.setAttribute('aria-live', 'polite');

  // ---- right: Read, Export | Proof, the side toggles, the window buttons
  const right = el('div', 'tb-right');
  const read = button('tb-btn tb-read', 'Read the book', 'Read the book (Ctrl+R)');
  read.append(icon(ICONS.read));
  const exp = button('tb-btn tb-export', 'Export', 'Export');
  exp.append(icon(ICONS.export));
  const groupRule = el('span', 'tb-rule');
  const proof = button('tb-btn tb-proof', 'No marks yet', 'No marks yet');
  proof.append(icon(ICONS.proof));
  proof.disabled = true;
  proof.setAttribute('aria-pressed', 'false');
  const toggles = {
    spine: button('tb-btn tb-side tb-spine', 'Chapters', `Chapters (${SIDE_KEYS.spine})`),
    panels: button('tb-btn tb-side tb-panels', 'History, Marks, Lore', `History, Marks, Lore (${SIDE_KEYS.panels})`),
  };
  toggles.spine.append(icon(ICONS.spine));
  toggles.panels.append(icon(ICONS.panels));
  for (const t of Object.values(toggles)) t.setAttribute('aria-pressed', 'false');
  right.append(read, exp, groupRule, proof, toggles.spine, toggles.panels);
  if (live) {
    const buttons = el('div', 'tb-window');
    windowButtons(buttons);
    right.append(buttons);
  }

  bar.append(left, line, right);

  // The title gives way first: it has only the room the menus and the
  // buttons leave it. Past that the menus' column clips; the buttons'
  // column never gives way, so the window buttons stay whole.
  const shown = (box) => [...box.querySelectorAll(':scope > *, .tb-menu')].filter((n) => n.getClientRects().length > 0);
  function fit() {
    const from = left.getBoundingClientRect().left;
    const leftNeed = Math.max(0, ...shown(left).map((n) => n.getBoundingClientRect().right - from));
    const parts = shown(right).map((n) => n.getBoundingClientRect());
    const rightNeed = parts.length ? Math.max(...parts.map((r) => r.right)) - Math.min(...parts.map((r) => r.left)) : 0;
    // The two sides share alike what the title leaves, so while the menus
    // want the wider side the title's room is what that leaves twice over.
    const room = Math.max(0, Math.floor(bar.clientWidth - leftNeed - Math.max(leftNeed, rightNeed)));
    line.style.maxWidth = `${room}px`;
    // Too narrow for its margins, it gives them up too.
    line.classList.toggle('is-squeezed', room < 2 * line.offsetHeight);
  }
  if (typeof ResizeObserver === 'function') {
    const watch = new ResizeObserver(fit);
    for (const box of [bar, menubar, right]) watch.observe(box);
  }

  // Where the keys were before the bar took them (the writing, caret and
  // all): what a row or a button opens starts from there, and the writer is
  // never left on the page's body.
  let away = null;
  document.addEventListener('focusin', (e) => {
    const t = e.target;
    if (t instanceof Element && !bar.contains(t) && !t.closest('.tb-dropdown')) away = t;
  });

  // ---- the message line
  let standing = null;
  let passing = null; // {text, trouble}
  let passTimer = null;

  function drawLine() {
    const shown = passing ?? (standing !== null ? { text: standing, trouble: true } : null);
    if (shown) {
      line.textContent = shown.text;
      line.title = shown.trouble ? shown.text : '';
      line.classList.toggle('is-trouble', shown.trouble);
      line.classList.remove('is-rest');
    } else {
      line.textContent = String(value(title) ?? '');
      line.title = '';
      line.classList.remove('is-trouble');
      line.classList.add('is-rest');
    }
  }

  function pass(text, trouble, ms) {
    clearTimeout(passTimer);
    passing = { text, trouble };
    passTimer = setTimeout(() => {
      passing = null;
      passTimer = null;
      drawLine();
    }, ms);
    drawLine();
  }

  function say(text) {
    if (standing !== null) return;
    pass(String(text), false, SAY_MS);
  }

  function trouble(text) {
    pass(String(text), true, TROUBLE_MS);
  }

  function stuck(text) {
    clearTimeout(passTimer);
    passTimer = null;
    passing = null;
    standing = text === null || text === undefined ? null : String(text);
    drawLine();
  }

  // Clears the standing line only while it is still `text`: another trouble
  // said since has taken its place and is not over.
  function unstick(text) {
    if (standing === String(text)) stuck(null);
  }

  // Runs a row's or a button's action, the keys first given back to where
  // they were before the bar took them; a failure is the one rejection
  // caught, told as a trouble line naming the row.
  async function run(label, action) {
    focusBack(away);
    try {
      await action();
    } catch (e) {
      trouble(`${bareLabel(label)} failed: ${errorText(e)}`);
    }
  }

  // ---- menus
  let open = null; // {id, box, button}
  let flyout = null; // {row, box}
  let graceTimer = null;
  let opening = 0;

  function cancelGrace() {
    clearTimeout(graceTimer);
    graceTimer = null;
  }

  function closeFlyout() {
    cancelGrace();
    if (!flyout) return;
    flyout.row.setAttribute('aria-expanded', 'false');
    flyout.box.remove();
    flyout = null;
  }

  function closeMenu() {
    opening += 1;
    closeFlyout();
    if (!open) return;
    open.button.setAttribute('aria-expanded', 'false');
    open.box.remove();
    open = null;
  }

  // The builders every menu of the bar is filled with; the theme flyout gets
  // the same ones.
  const kit = {
    item(box, { label, hint, on, enabled = true, dot, run: action }) {
      const ok = enabled && has(action);
      const row = menuRow({ label, hint, on, enabled: ok, dot });
      row.addEventListener('click', (e) => {
        e.stopPropagation();
        if (!isEnabled(row)) return;
        closeMenu();
        run(label, action);
      });
      box.append(row);
      return row;
    },
    rule(box) {
      box.append(ruleNode());
    },
    heading(box, text) {
      box.append(headingNode(text));
    },
    submenu(box, { label, enabled = true, fill }) {
      const row = menuRow({ label, enabled, flyout: true });
      row.dataset.flyout = '';
      const openIt = () => {
        if (isEnabled(row)) openFlyout(box, row, fill);
      };
      row.addEventListener('pointerenter', (e) => pointerMoved(e) && openIt());
      row.addEventListener('focus', () => {
        if (!quietFocus) openIt();
      });
      row.addEventListener('click', (e) => {
        e.stopPropagation();
        openIt();
      });
      box.append(row);
      return row;
    },
  };

  let quietFocus = false;

  function openFlyout(box, row, fill) {
    if (flyout && flyout.row === row) {
      cancelGrace();
      return;
    }
    closeFlyout();
    const fly = menuBox('is-flyout');
    fill(fly);
    settleTicks(fly);
    row.setAttribute('aria-expanded', 'true');
    box.append(fly);
    flyout = { row, box: fly };
    // Overlaps the menu a little, its top 4 px above its row.
    placeFlyout(fly, box, row, { overlap: 4, rise: 4 });
  }

  function watchFlyouts(box) {
    box.addEventListener('pointermove', (e) => {
      if (!flyout) return;
      const t = e.target;
      if (flyout.box.contains(t) || flyout.row.contains(t)) {
        cancelGrace();
      } else if (!graceTimer) {
        graceTimer = setTimeout(closeFlyout, GRACE);
      }
    });
    box.addEventListener('pointerleave', (e) => pointerMoved(e) && closeFlyout());
    box.addEventListener('keydown', (e) => {
      const inFly = flyout && flyout.box.contains(document.activeElement);
      const here = inFly ? flyout.box : box;
      if (arrowKeys(here, e)) {
        e.preventDefault();
        // The keys leaving a flyout's row let the flyout go, as the pointer
        // does; left open, its row would still look chosen.
        if (!inFly && flyout && document.activeElement !== flyout.row) closeFlyout();
        return;
      }
      if (e.key === 'ArrowRight' && !inFly && document.activeElement?.dataset?.flyout !== undefined) {
        e.preventDefault();
        document.activeElement.click();
        if (flyout) enabledRows(flyout.box)[0]?.focus();
      } else if (e.key === 'ArrowLeft' && inFly) {
        e.preventDefault();
        const row = flyout.row;
        closeFlyout();
        row.focus();
      }
    });
  }

  async function show(id) {
    if (open && open.id === id) {
      closeMenu();
      return;
    }
    closeMenu();
    const ticket = opening;
    if ((id === 'edit' || id === 'view') && !truth(file.hasBook)) return;
    let recent = [];
    if (id === 'file' && live) {
      try {
        recent = (await file.recent()) ?? [];
      } catch {
        // The menu is built only once the list has answered.
        return;
      }
      if (ticket !== opening) return;
    }
    const owner = menuButtons.get(id);
    if (owner.disabled || owner.closest('[hidden]')) return;
    const box = menuBox('tb-dropdown');
    box.dataset.menu = id;
    fillMenu(id, box, { kit, live, file, edit, view, recent });
    settleTicks(box);
    watchFlyouts(box);
    box.style.top = `${bar.getBoundingClientRect().bottom}px`;
    document.body.append(box);
    // Under its button, unless that would leave part of it outside the window.
    box.style.left = `${keptLeft(owner.getBoundingClientRect().left, box.offsetWidth)}px`;
    open = { id, box, button: owner };
    owner.setAttribute('aria-expanded', 'true');
    quietFocus = true;
    enabledRows(box)[0]?.focus();
    quietFocus = false;
  }

  // Sliding onto a button while a menu is open acts as a click on it; the
  // press that usually follows on the same button is that click, not a
  // second one that would close the menu again.
  let slidOnto = null;
  for (const [id, b] of menuButtons) {
    b.addEventListener('click', () => {
      const slid = slidOnto === id;
      slidOnto = null;
      if (slid && open && open.id === id) return;
      show(id);
    });
    b.addEventListener('pointerenter', (e) => {
      if (!open || !pointerMoved(e)) return;
      slidOnto = open.id === id ? null : id;
      show(id);
    });
    b.addEventListener('pointerleave', () => {
      if (slidOnto === id) slidOnto = null;
    });
  }

  // A press outside the menus and their buttons closes the open menu.
  document.addEventListener(
    'pointerdown',
    (e) => {
      if (!open) return;
      const t = e.target;
      if (t instanceof Node && (open.box.contains(t) || menubar.contains(t))) return;
      closeMenu();
    },
    true,
  );
  document.addEventListener('keydown', (e) => {
    if (!open || e.key !== 'Escape') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    // The keys go back where they were, as after a row: left on the menu's
    // button they would rest where nothing shows them.
    closeMenu();
    focusBack(away);
  });

  // ---- the drag region: a press on the bar not on a control drags the window,
  // a double press maximises or restores it.
  if (live) {
    const bridge = import('../../core/backend/bridge.js');
    bridge.catch(() => {});
    bar.addEventListener('mousedown', async (e) => {
      if (e.button !== 0) return;
      if (e.target instanceof Element && e.target.closest('button, input, a, select, textarea')) return;
      e.preventDefault();
      try {
        const b = await bridge;
        if (e.detail === 2) await b.toggleMaximise();
        else if (e.detail === 1) await b.startDragging();
      } catch {
        // The window stays where it is.
      }
    });
  }

  // ---- the buttons on the right
  let readBack = null;
  let exportBack = null;
  let backstageBack = null;

  read.addEventListener('click', () => {
    if (readBack) run('Back to writing', readBack);
    else run('Read the book', () => view.read?.());
  });
  exp.addEventListener('click', () => {
    if (exportBack) run('Back to writing', exportBack);
    else run('Export', () => file.exportBook?.());
  });
  proof.addEventListener('click', () => run('Show marks', () => view.toggleMarkDots?.()));
  toggles.spine.addEventListener('click', () => run('Chapters', () => view.toggleSpine?.()));
  toggles.panels.addEventListener('click', () => run('History', () => view.togglePanels?.()));
  back.addEventListener('click', () => {
    if (backstageBack) run('Close', backstageBack);
  });

  function drawSides() {
    for (const [side, t] of Object.entries(toggles)) t.setAttribute('aria-pressed', String(truth(view.showing, side)));
  }

  function nameSide(side, label) {
    const t = toggles[side];
    if (!t) return;
    t.setAttribute('aria-label', label);
    t.title = `${label} (${SIDE_KEYS[side]})`;
  }

  const screenUp = () => readBack !== null || exportBack !== null;

  function drawProof() {
    const marks = truth(view.hasMarks);
    const showing = marks && truth(view.markDots);
    const words = showing ? 'Marks are showing' : marks ? 'Show marks' : 'No marks yet';
    proof.title = words;
    proof.setAttribute('aria-label', words);
    proof.setAttribute('aria-pressed', String(showing));
    proof.classList.toggle('is-showing', showing);
    proof.disabled = !marks || screenUp();
  }

  // Read and Export stand disabled until what they open is built in, and
  // each while the other's screen is up.
  function drawActions() {
    read.disabled = exportBack !== null || (readBack === null && !has(view.read));
    exp.disabled = readBack !== null || (exportBack === null && !has(file.exportBook));
  }

  // Dims the controls while a whole-window screen is up; nothing moves.
  function dim(on) {
    for (const b of menuButtons.values()) b.disabled = on;
    for (const t of Object.values(toggles)) t.disabled = on;
    if (on) proof.disabled = true;
    else drawProof();
  }

  function pressed(b, on, words, tip) {
    b.classList.toggle('is-on', on);
    b.setAttribute('aria-pressed', String(on));
    b.setAttribute('aria-label', words);
    b.title = tip;
  }

  function reading(state) {
    closeMenu();
    readBack = state ? state.onBack : null;
    if (state) pressed(read, true, 'Back to writing', 'Back to writing (Ctrl+R)');
    else pressed(read, false, 'Read the book', 'Read the book (Ctrl+R)');
    drawActions();
    dim(!!state);
  }

  function exporting(state) {
    closeMenu();
    exportBack = state ? state.onBack : null;
    if (state) pressed(exp, true, 'Back to writing', 'Back to writing (Esc)');
    else pressed(exp, false, 'Export', 'Export');
    drawActions();
    dim(!!state);
  }

  function backstage(state) {
    closeMenu();
    backstageBack = state ? state.onBack : null;
    const hide = !!state;
    menubar.hidden = hide;
    for (const t of Object.values(toggles)) t.hidden = hide;
    read.hidden = hide;
    exp.hidden = hide;
    back.hidden = !hide;
    mode.hidden = !hide;
    if (state) {
      const label = String(state.label);
      mode.textContent = label;
      const words = `Close ${label.toLowerCase()} (Esc)`;
      back.title = words;
      back.setAttribute('aria-label', words);
    } else {
      mode.textContent = '';
    }
    fit();
  }

  drawLine();
  drawActions();

  return {
    say,
    stuck,
    unstick,
    /** The standing line, or null when none stands. */
    standing: () => standing,
    draw() {
      drawLine();
      drawActions();
    },
    drawSides,
    nameSide,
    drawProof,
    reading,
    exporting,
    backstage,
    /** Whether a menu of the bar is open (focus mode keeps the bar in while one is). */
    menuOpen: () => open !== null,
    closeMenu,
  };
}
