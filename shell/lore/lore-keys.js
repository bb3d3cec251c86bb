// The Lore panel by keys alone. Up and Down walk the entries' rows, and go
// into them from any other control of the panel; Tab and Shift+Tab go round
// the panel rather than out of it; Escape gives the keys back to the writing.
// Enter on a row is its own button's, so it opens the entry as a click does.

import { stepFocus } from '../kit/menu-kit.js';
import { focusBack, holdFocus } from '../kit/hold-focus.js';

// Fields keep their arrows and their Escape.
const FIELDS = 'input, textarea, select';

/** Lets the keys walk the panel drawn in `host`, across its redraws. */
export function walkByKeys(host) {
  holdFocus(host, { from: null });
  host.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
    const at = document.activeElement;
    if (!(at instanceof Element) || !host.contains(at) || at.closest(FIELDS)) return;
    if (e.key === 'Escape') focusBack(null);
    else if (!stepFocus([...host.querySelectorAll('.lore-entry')], e)) return;
    e.preventDefault();
  });
}
