// The right column's tabs and panels, written once: History, Marks (with a
// count badge) and Lore. Only the panels' contents change afterwards.

import { el } from '../kit/dom.js';
import { readPref, writePref } from '../../core/model/prefs.js';

export const PANEL_KEY = 'quirel.panel';

const TABS = [
  { id: 'history', label: 'History', panel: 'history' },
  { id: 'marks', label: 'Marks', panel: 'marks' },
  { id: 'lore', label: 'Lore', panel: 'lore-panel' },
];

/** The tab the writer last looked at: "marks" or "lore" when stored, else "history". */
export function panelShowing() {
  const v = readPref(PANEL_KEY);
  return v === 'marks' || v === 'lore' ? v : 'history';
}

/**
 * Writes the tab strip and the three panels into `host`. `onTab` hears a tab
 * pressed. Answers {select, badge, loreTab, panel}.
 */
export function buildRightColumn(host, { loreThere = true, onTab = () => {} } = {}) {
  const strip = el('div', 'tabs');
  strip.setAttribute('role', 'tablist');
  const tabs = new Map();
  const panels = new Map();
  let badgeNode = null;
  for (const t of TABS) {
    const b = el('button', 'tab');
    b.type = 'button';
    b.id = `tab-${t.id}`;
    b.dataset.tab = t.id;
    b.setAttribute('role', 'tab');
    b.setAttribute('aria-controls', t.panel);
    b.setAttribute('aria-selected', String(t.id === 'history'));
    b.append(el('span', 'tab-label', t.label));
    if (t.id === 'marks') {
      badgeNode = el('span', 'tab-badge');
      badgeNode.hidden = true;
      b.append(badgeNode);
    }
    if (t.id === 'lore') b.hidden = !loreThere;
    b.addEventListener('click', () => onTab(t.id));
    strip.append(b);
    tabs.set(t.id, b);

    const p = el('section', 'panel');
    p.id = t.panel;
    p.setAttribute('role', 'tabpanel');
    p.setAttribute('aria-labelledby', b.id);
    p.hidden = t.id !== 'history';
    panels.set(t.id, p);
  }
  host.replaceChildren(strip, ...panels.values());

  return {
    select(id) {
      for (const [tid, b] of tabs) {
        b.setAttribute('aria-selected', String(tid === id));
        b.classList.toggle('is-selected', tid === id);
        panels.get(tid).hidden = tid !== id;
      }
      writePref(PANEL_KEY, id);
    },
    /** The Marks badge: a count, hidden for none (a blank tab, never a zero). */
    badge(n) {
      const count = Number(n) || 0;
      badgeNode.textContent = count > 0 ? String(count) : '';
      badgeNode.hidden = count <= 0;
    },
    loreTab(there) {
      tabs.get('lore').hidden = !there;
    },
    panel: (id) => panels.get(id) ?? null,
    host,
  };
}
