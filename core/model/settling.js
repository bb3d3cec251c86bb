// When a change to a paragraph stops being provisional. The live book changes
// at once and is saved continuously; this only decides when a version is
// written and, because the session commits its queued intents at the same
// moment, when anything at all reaches the history log.
//
// The unit is a burst: the paragraphs the writer is working in right now. It
// closes when the caret lands outside it, and every paragraph in it that
// changed then gets one version.

import { sameMarks, noMarks } from './marks.js';

/** A burst with no edit for this long closes anyway. */
export const BACKSTOP_MS = 600_000;
/** A return within this long is the same stretch of work (`continues`). */
export const COALESCE_MS = 180_000;
/** A burst open this long while still worked on is written down and stays open. */
export const CHECKPOINT_MS = 300_000;
/** How long a paragraph made in a burst must stand before removing it counts as a cut. */
export const STILLBORN_MS = 30_000;

function held(text, marks, openedText, openedMarks, t) {
  return {
    openedText,
    text,
    openedMarks,
    marks,
    editedAt: t,
    fullText: text ?? '',
    fullMarks: marks,
    fullAt: t,
  };
}

// Emphasis counts as a change: italicising a word is a revision.
const changed = (h) => h.text !== h.openedText || !sameMarks(h.marks, h.openedMarks);

export function createSettling({
  onClose,
  now = Date.now,
  backstopMs = BACKSTOP_MS,
  coalesceMs = COALESCE_MS,
  checkpointMs = CHECKPOINT_MS,
} = {}) {
  let burst = null;
  const lastClosed = new Map();

  function begin(p, text, marks, t) {
    burst = {
      touched: new Map([[p, held(text, marks, text, marks, t)]]),
      gone: new Map(),
      current: p,
      openedAt: t,
      lastEditAt: t,
    };
    return burst.touched.get(p);
  }

  function settle(p, h, openedAt, t) {
    const c = lastClosed.get(p);
    const record = { paragraphId: p, text: h.text };
    if (!noMarks(h.marks)) record.marks = h.marks;
    record.editedAt = h.editedAt;
    record.continues = c !== undefined && openedAt - c <= coalesceMs;
    lastClosed.set(p, t);
    return record;
  }

  function close() {
    if (!burst) return [];
    // Detached first, so anything onClose calls finds no burst open.
    const b = burst;
    burst = null;
    const t = now();
    const records = [];
    for (const [p, h] of b.touched) {
      if (changed(h)) records.push(settle(p, h, b.openedAt, t));
      else lastClosed.set(p, t);
    }
    if (onClose) onClose(records);
    return records;
  }

  function checkpoint() {
    if (!burst) return null;
    const t = now();
    const records = [];
    for (const [p, h] of burst.touched) {
      if (!changed(h)) continue;
      records.push(settle(p, h, burst.openedAt, t));
      h.openedText = h.text;
      h.openedMarks = h.marks;
    }
    burst.openedAt = t;
    // After this commit a paragraph that left is properly cut; coming back it
    // comes back from the log, not into this burst.
    burst.gone.clear();
    if (onClose) onClose(records);
    return records;
  }

  return {
    enter(paragraphId, text = '', marks = null) {
      if (burst && burst.touched.has(paragraphId)) {
        burst.current = paragraphId;
        return;
      }
      close();
      begin(paragraphId, text, marks, now());
    },

    include(paragraphId, text = '', { openedText = '', marks = null, openedMarks = null } = {}) {
      const t = now();
      if (!burst) {
        const h = begin(paragraphId, text, marks, t);
        h.openedText = openedText;
        h.openedMarks = openedMarks;
      } else if (!burst.touched.has(paragraphId)) {
        burst.touched.set(paragraphId, held(text, marks, openedText, openedMarks, t));
      }
      burst.current = paragraphId;
      burst.lastEditAt = t;
    },

    edit(paragraphId, text, marks = null) {
      const t = now();
      let h;
      if (!burst) {
        h = begin(paragraphId, text, marks, t);
        // Nobody said what it was before, so the change is recorded; guessing
        // the other way would lose history.
        h.openedText = null;
      } else {
        h = burst.touched.get(paragraphId);
        if (!h) {
          h = held(text, marks, null, null, t);
          burst.touched.set(paragraphId, h);
        }
      }
      h.text = text;
      h.marks = marks;
      h.editedAt = t;
      if (text.length >= h.fullText.length) {
        h.fullText = text;
        h.fullMarks = marks;
        h.fullAt = t;
      }
      burst.current = paragraphId;
      burst.lastEditAt = t;
    },

    lastWords(paragraphId) {
      const h = burst && burst.touched.get(paragraphId);
      if (!h) return null;
      // Killing a paragraph is usually two acts: take the words out, then the
      // empty line. What it said is then its longest text.
      const [text, marks, editedAt] = h.text !== '' ? [h.text, h.marks, h.editedAt] : [h.fullText, h.fullMarks, h.fullAt];
      if (text === '' || (text === h.openedText && sameMarks(marks, h.openedMarks))) return null;
      const words = { text };
      if (!noMarks(marks)) words.marks = marks;
      words.editedAt = editedAt;
      return words;
    },

    drop(paragraphId) {
      if (!burst) return;
      const h = burst.touched.get(paragraphId);
      if (!h) return;
      burst.touched.delete(paragraphId);
      burst.gone.set(paragraphId, h);
    },

    restore(paragraphId) {
      if (!burst || !burst.gone.has(paragraphId)) return false;
      const h = burst.gone.get(paragraphId);
      burst.gone.delete(paragraphId);
      if (!burst.touched.has(paragraphId)) burst.touched.set(paragraphId, h);
      return true;
    },

    leave: close,
    flush: close,

    /** How many paragraphs the open burst has touched (0 when none is open). */
    touched: () => (burst ? burst.touched.size : 0),
    checkpoint,

    tick() {
      if (!burst) return null;
      const t = now();
      // The backstop first: a burst both quiet and old closes.
      if (t - burst.lastEditAt >= backstopMs) return close();
      if (t - burst.openedAt >= checkpointMs) return checkpoint();
      return null;
    },

    /**
     * The open burst and the closing times as they stand, and a function
     * that brings them back: for an act the file refused, which never
     * happened.
     */
    keep() {
      const copyOf = (held) => new Map([...held].map(([p, h]) => [p, { ...h }]));
      const was = burst && { ...burst, touched: copyOf(burst.touched), gone: copyOf(burst.gone) };
      const closed = new Map(lastClosed);
      return () => {
        burst = was && { ...was, touched: copyOf(was.touched), gone: copyOf(was.gone) };
        lastClosed.clear();
        for (const [p, t] of closed) lastClosed.set(p, t);
      };
    },

    holds(paragraphId) {
      return !!burst && burst.touched.has(paragraphId);
    },

    current() {
      return burst ? { current: burst.current, touched: [...burst.touched.keys()] } : null;
    },
  };
}
