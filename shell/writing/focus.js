// Focus mode: only the page, full screen inside the program's window. The bar,
// the strip and the two sides slide in when the pointer comes to their edge;
// what is revealed is decided from the pointer alone, never from it leaving
// an element. The style sheet carries the slides.

export const WAKE = 6;
export const SLACK = 24;
export const WAKE_SIDE = 3;

const PEEKS = ['is-peek', 'is-peek-foot', 'is-peek-left', 'is-peek-right'];

const heightOf = (id) => document.getElementById(id)?.getBoundingClientRect().height ?? 0;
const widthOf = (id) => document.getElementById(id)?.getBoundingClientRect().width ?? 0;

/**
 * What focus mode reveals for a pointer at (x, y) in a window of width ×
 * height, given what was revealed before. Pure, so it can be reasoned about
 * apart from the page.
 */
export function peeks(was, { x, y, width, height, held, band, left, right, footer, menuOpen, focusLeft, focusRight, footBusy, reading }) {
  const now = {};
  now['is-peek'] = y <= WAKE || (was['is-peek'] && (y <= band + SLACK || menuOpen));
  if (reading) {
    now['is-peek-left'] = false;
    now['is-peek-right'] = false;
    now['is-peek-foot'] = height - y <= WAKE || (was['is-peek-foot'] && (height - y <= footer + SLACK || footBusy));
  } else {
    now['is-peek-left'] = (!held && x <= WAKE_SIDE) || (was['is-peek-left'] && (x <= left + SLACK || focusLeft));
    now['is-peek-right'] = (!held && width - x <= WAKE_SIDE) || (was['is-peek-right'] && (width - x <= right + SLACK || focusRight));
    now['is-peek-foot'] = false;
  }
  return now;
}

/**
 * Focus mode over the page root. Hooks: `fullScreen(on)` (inside the window;
 * rejects when refused), `onRefused(error)`, `onChange()` (redraw the side
 * toggles), `menuOpen()`, `toggle(side)` and `showing(side)` of the frame.
 * Answers {on, set, toggleSide}.
 */
export function createFocus({ fullScreen = null, onRefused = () => {}, onChange = () => {}, menuOpen = () => false, frame = () => null }) {
  const root = document.documentElement;
  let on = false;
  const was = {};

  function clearPeeks() {
    for (const c of PEEKS) {
      root.classList.remove(c);
      was[c] = false;
    }
  }

  function set(want) {
    const next = !!want;
    if (next === on) return;
    on = next;
    root.classList.toggle('is-focus', on);
    clearPeeks();
    onChange();
    if (fullScreen) {
      Promise.resolve()
        .then(() => fullScreen(on))
        .catch((e) => onRefused(e));
    }
  }

  function toggleSide(side) {
    const f = frame();
    if (!f) return;
    if (!on) {
      f.toggle(side);
      return;
    }
    set(false);
    // The writer asked to see it: toggling could hide a side open before focus mode.
    if (!f.showing(side)) f.toggle(side);
  }

  const inside = (id) => {
    const box = document.getElementById(id);
    return !!box && box.contains(document.activeElement);
  };

  document.addEventListener(
    'pointermove',
    (e) => {
      if (!on) return;
      const reading = document.getElementById('reading');
      const footer = reading?.querySelector('.reading-foot');
      const band = heightOf('titlebar') + (reading ? 0 : heightOf('inkbar'));
      const now = peeks(was, {
        x: e.clientX,
        y: e.clientY,
        width: innerWidth,
        height: innerHeight,
        held: e.buttons !== 0,
        band,
        left: widthOf('side-left'),
        right: widthOf('side-right'),
        footer: footer?.getBoundingClientRect().height ?? 0,
        menuOpen: menuOpen(),
        focusLeft: inside('side-left'),
        focusRight: inside('side-right'),
        footBusy: !!footer && (!!footer.querySelector('[aria-expanded="true"]') || footer.contains(document.activeElement)),
        reading: !!reading,
      });
      for (const c of PEEKS) {
        if (now[c] === !!was[c]) continue;
        was[c] = now[c];
        root.classList.toggle(c, now[c]);
      }
    },
    { passive: true },
  );

  return { on: () => on, set, toggleSide };
}
