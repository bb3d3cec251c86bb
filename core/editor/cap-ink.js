// What the style sheet cannot know of a sunk letter and the words beside it,
// read off the faces the page draws them in: how far below its line's top
// the letter's ink reaches (a Hebrew point, an Arabic kasra or a Devanagari
// vowel sign hangs well under the foot a capital stands on), so that the
// letter is drawn small enough to leave the lines under the cap clear; and
// how wide the prose's space is, so that the space after the letter, which
// stands at the start of the first line beside it, takes no room there and
// that line begins where the lines under it do.

// The size the faces are measured at, large enough that a pixel's rounding is lost.
const SIZE = 100;

// The canvas shapes a letter's marks apart from the page: WebKit's sets the
// kasra under a joined Arabic letter 0.15 em higher than the page draws it,
// the page's letter being asked for its joined form by a feature the canvas
// has no way to ask for. A letter with marks is taken to reach this much lower.
const MARKS_SLACK = 0.2;
const MARKED = /\p{M}/u;

/**
 * The measures of the page `view` draws in: `of(letter)` answers
 * {below, space} in ems (below: from the top of a line box of the letter's
 * own height to the lowest of its ink; space: the prose's space), or null
 * until the faces are in; `redraw` is called once they are.
 */
export function capMeasures(view, redraw) {
  // The last letter measured: the faces are read again only for another
  // letter, so a key typed in the opening paragraph reads no style.
  let known = null;
  let waiting = false;
  // The faces asked for once: measured as they are after that, so a face
  // that never comes in is not asked for again and again.
  const asked = new Set();
  return {
    of(letter) {
      if (known?.letter === letter) return known.measured;
      const style = getComputedStyle(view.dom);
      const initial = style.getPropertyValue('--initial').trim();
      const prose = style.getPropertyValue('--prose').trim();
      if (!initial || !prose) return null;
      const letterFont = `${SIZE}px ${initial}`;
      const proseFont = `${SIZE}px ${prose}`;
      const { fonts } = view.dom.ownerDocument;
      const key = `${letterFont}\u2016${proseFont}\u2016${letter}`;
      if (!asked.has(key) && (!fonts.check(letterFont, letter) || !fonts.check(proseFont, ' '))) {
        if (!waiting) {
          waiting = true;
          asked.add(key);
          Promise.all([fonts.load(letterFont, letter), fonts.load(proseFont, ' ')]).finally(() => {
            waiting = false;
            redraw();
          });
        }
        return null;
      }
      const c = view.dom.ownerDocument.createElement('canvas').getContext('2d');
      c.font = letterFont;
      const m = c.measureText(letter);
      // A line box as tall as the letter's size puts its baseline half the
      // face's leading under its top, then the face's ascent.
      const baseline = (SIZE - m.fontBoundingBoxAscent - m.fontBoundingBoxDescent) / 2 + m.fontBoundingBoxAscent;
      c.font = proseFont;
      const slack = MARKED.test(letter) ? MARKS_SLACK : 0;
      const measured = { below: (baseline + m.actualBoundingBoxDescent) / SIZE + slack, space: c.measureText(' ').width / SIZE };
      known = { letter, measured };
      return measured;
    },
  };
}
