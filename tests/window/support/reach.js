// A script for `execute`: the controls on screen that the pointer cannot
// reach, each brought into view first where its column scrolls, then
// checked to be inside the window and to be what the pointer finds at its
// middle. `arguments[0]`, when given, is the screen over the window to look
// in (with the title bar); otherwise the whole page. Controls of a side
// folded to its rail, and of the title bar's menus column (which clips by
// design), are left out.
export const UNREACHABLE = `
  const out = [];
  // A screen over the window (the studio, the reading screen) is checked with the title bar.
  const scope = arguments[0] ? arguments[0] + ', #titlebar' : 'body';
  const controls = [...document.querySelectorAll(scope)].flatMap((s) => [...s.querySelectorAll('button, input, select, [role="button"], [role="tab"]')]);
  for (const e of controls) {
    if (e.getClientRects().length === 0 || e.closest('[hidden], .tb-left, .frame-ruler')) continue;
    // A side folded to its rail keeps its controls, out of the pointer's reach on purpose.
    const style = getComputedStyle(e);
    if (style.visibility === 'hidden' || style.pointerEvents === 'none') continue;
    e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = e.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
    if (!inside || !(hit && (e.contains(hit) || hit.contains(e)))) {
      out.push((e.getAttribute('aria-label') || e.title || e.textContent.trim()).slice(0, 40) + ' @' + Math.round(r.left) + ',' + Math.round(r.top) + ' ' + Math.round(r.width) + 'x' + Math.round(r.height));
    }
  }
  return out;`;
