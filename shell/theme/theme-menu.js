// The Theme flyout's contents, defined once and drawn by whoever builds the
// menu: it adds rows only through the caller's own `item` and `rule`.

import { allThemes, chosenTheme, paletteById } from './themes.js';

/**
 * Fills `menu`, built afresh each time the flyout opens: the built-in themes,
 * the writer's own palettes, each ticked when in force, then the ways to make,
 * change and bring in a palette. `onPick` takes a theme id, `onEdit` an own
 * palette's id or null for a new one; "Bring in a palette…" appears only with
 * an `onImport`, and `canEdit` false leaves out making and changing.
 */
export function fillThemeMenu(menu, { item, rule }, { onPick, onEdit, onImport, canEdit = true } = {}) {
  const inForce = chosenTheme();
  const themes = allThemes();
  const entry = (t) => item(menu, { label: t.name, on: t.id === inForce, run: () => onPick?.(t.id) });

  themes.filter((t) => !t.own).forEach(entry);
  const own = themes.filter((t) => t.own);
  if (own.length > 0) {
    rule(menu);
    own.forEach(entry);
  }

  const worn = paletteById(inForce);
  const tail = [];
  if (canEdit && onEdit) {
    tail.push({ label: 'Make a palette…', run: () => onEdit(null) });
    // Built-in themes are never offered for change.
    if (worn?.own) tail.push({ label: `Change “${worn.name}”…`, run: () => onEdit(worn.id) });
  }
  if (onImport) tail.push({ label: 'Bring in a palette…', run: () => onImport() });
  if (tail.length === 0) return;
  rule(menu);
  for (const t of tail) item(menu, t);
}
