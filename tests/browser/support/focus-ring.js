// Whether the control holding the keys shows the focus ring: an outline at
// least 1 px wide, or a shadow, in the theme's accent. Run in the page, by
// Chromium (`page.evaluate(focusRing)`) and by the real window
// (`execute(FOCUS_RING)`).

export function focusRing() {
  const probe = document.createElement('i');
  probe.style.color = getComputedStyle(document.documentElement).getPropertyValue('--accent');
  document.body.append(probe);
  const accent = getComputedStyle(probe).color;
  probe.remove();
  const at = document.activeElement;
  if (!at || at === document.body) return { control: 'nothing', ring: false };
  const s = getComputedStyle(at);
  const outline = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1 && s.outlineColor === accent;
  const shadow = s.boxShadow !== 'none' && s.boxShadow.includes(accent);
  const name = (at.getAttribute('aria-label') || at.textContent || at.className).trim().slice(0, 30);
  return { control: `${at.tagName.toLowerCase()} ${name}`, ring: outline || shadow };
}

export const FOCUS_RING = `return (${focusRing})();`;
