// Keeps the program's window from acting like a web page: no developer tools,
// no page source, no reload by key, no browser menu where the page has none of
// its own, and no file dropped on it ever navigating the window away. It also
// loads the native side's window calls (`bridge`) once, on first use.

const SPINE = 'spine';

const hasFiles = (e) => Array.from(e.dataTransfer?.types ?? []).includes('Files');
const inSpine = (e) => e.target instanceof Node && !!document.getElementById(SPINE)?.contains(e.target);

// Keys of the browser itself. "Ctrl" here is the real Ctrl key.
function browsers(e) {
  const key = (e.key || '').toLowerCase();
  if (e.key === 'F12' || e.key === 'F5') return true;
  if (!e.ctrlKey) return false;
  if (e.shiftKey && (key === 'i' || key === 'j' || key === 'c')) return true;
  return !e.shiftKey && (key === 'u' || key === 'r');
}

// A file dropped anywhere but on the spine goes nowhere; one dropped on the
// spine that the spine did not take goes nowhere either.
function guardDrops() {
  const outside = (e) => {
    if (hasFiles(e) && !inSpine(e)) e.preventDefault();
  };
  const untaken = (e) => {
    if (hasFiles(e) && !e.defaultPrevented) e.preventDefault();
  };
  for (const type of ['dragover', 'drop']) {
    globalThis.addEventListener(type, outside, true);
    globalThis.addEventListener(type, untaken, false);
  }
}

let installed = false;

/**
 * Outside the program's window nothing changes but the drop guard. Inside it:
 * the browser's right-click menu is blocked unless the page has its own
 * (`ownMenu`); the browser's keys are swallowed first, on the document, and
 * go no further down, while other listeners on the document still hear them.
 */
export function stopBeingAWebPage({ live, ownMenu = false } = {}) {
  if (installed) return;
  installed = true;
  guardDrops();
  if (!live) return;
  if (!ownMenu) document.addEventListener('contextmenu', (e) => e.preventDefault(), true);
  document.addEventListener(
    'keydown',
    (e) => {
      if (!browsers(e)) return;
      e.preventDefault();
      e.stopPropagation();
    },
    true,
  );
}

let bridgePromise = null;

/**
 * The native side's window calls, loaded on first use: a page outside the
 * program's window never needs them.
 */
export function bridge() {
  if (!bridgePromise) bridgePromise = import('../../core/backend/bridge.js');
  return bridgePromise;
}
