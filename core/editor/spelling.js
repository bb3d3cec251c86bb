// The writing surface's own spelling underlines. The web view's checker is off
// on the writing (its marks cannot be read and its offers live in a menu the
// program never shows), so the marks are drawn from the same answers the
// spelling menu offers. Nothing runs on a keystroke: a change arms a quiet
// timer, and a pass asks only about texts it has no answer for, all in one
// call. Answers are kept by the text itself, so the same sentence in two
// places is one question and a text that comes back (undo) gets its marks
// back without asking. Offsets in the answers are UTF-16 code units, the unit
// document positions count in.

import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { dropLetter, wholeSunk } from '../model/book.js';
import { caughtUp, heldWhole, leadPart, movedWith, readWhole } from './drawing.js';

export const spellingKey = new PluginKey('spelling');

/** The quiet time after the last change before anything is asked. */
export const QUIET_MS = 600;
/** How many paragraph texts keep their answers. */
export const REMEMBER = 4000;

const blank = (text) => /^\s*$/u.test(text);

// Every top-level text block (the chapter title too: a reader sees it) with
// the position of its first character; `opening` is the paragraph under the
// title, the one a drop cap is drawn from.
function textBlocks(doc) {
  const blocks = [];
  doc.forEach((node, offset, index) => {
    if (node.isTextblock) blocks.push({ text: node.textContent, start: offset + 1, opening: index === 1 && node.type.name === 'paragraph' });
  });
  return blocks;
}

/**
 * The spelling plug-in over a spelling object {check(batch), on()}. It hangs
 * `forget` (drop every answer) and `again` (schedule a pass) on that object.
 */
export function spellingPlugin(spelling) {
  const answers = new Map();
  let view = null;
  let timer = null;
  let awaited = false;
  let dueMeanwhile = false;

  function draw() {
    if (!view) return;
    const state = caughtUp(view);
    const doc = state.doc;
    const decorations = [];
    for (const block of textBlocks(doc)) {
      const wrong = answers.get(block.text);
      if (!wrong) continue;
      const lead = block.opening ? dropLetter(block.text) : 0;
      for (const w of wrong) {
        const start = Number(w?.start);
        const length = Number(w?.length);
        if (!Number.isInteger(start) || !Number.isInteger(length) || start < 0 || length <= 0) continue;
        if (start + length > block.text.length) continue;
        // The underline may take in the rest of a sunk letter; the word is still the one checked.
        const [a, b] = wholeSunk(start, start + length, lead);
        const from = block.start + a;
        const to = block.start + b;
        decorations.push(
          Decoration.inline(
            from,
            to,
            { class: 'misspelt' },
            {
              action: typeof w.action === 'string' && w.action ? w.action : 'suggest',
              replacement: typeof w.replacement === 'string' ? w.replacement : '',
              before: start - a,
              after: b - start - length,
            },
          ),
        );
        leadPart(decorations, from, to, block.start, lead, 'misspelt-lead');
      }
    }
    const tr = state.tr.setMeta(spellingKey, DecorationSet.create(doc, decorations));
    tr.setMeta('addToHistory', false);
    view.dispatch(tr);
  }

  async function run() {
    timer = null;
    if (!view) return;
    if (awaited) {
      // Runs once the answer is in, so an edit made meanwhile is checked.
      dueMeanwhile = true;
      return;
    }
    if (!spelling.on()) return;
    const batch = [];
    const asked = new Set();
    for (const { text } of textBlocks(view.state.doc)) {
      if (blank(text) || answers.has(text) || asked.has(text)) continue;
      asked.add(text);
      batch.push({ id: text, text });
    }
    if (batch.length === 0) {
      draw();
      return;
    }
    awaited = true;
    try {
      const got = await spelling.check(batch);
      for (const answer of Array.isArray(got) ? got : []) {
        if (answer && typeof answer.id === 'string') answers.set(answer.id, Array.isArray(answer.wrong) ? answer.wrong : []);
      }
      while (answers.size > REMEMBER) answers.delete(answers.keys().next().value);
      draw();
    } catch (err) {
      console.warn('Spelling check failed:', err);
    } finally {
      awaited = false;
      if (dueMeanwhile && view) {
        dueMeanwhile = false;
        run();
      }
    }
  }

  function schedule() {
    if (timer) clearTimeout(timer);
    timer = setTimeout(run, QUIET_MS);
  }

  spelling.forget = () => answers.clear();
  spelling.again = () => {
    if (view) schedule();
  };

  return new Plugin({
    key: spellingKey,
    state: {
      init: () => heldWhole(DecorationSet.empty),
      apply(tr, held) {
        const drawn = tr.getMeta(spellingKey);
        if (drawn) return heldWhole(drawn);
        return tr.docChanged ? movedWith(held, tr) : held;
      },
    },
    // Drawn by the near-view plug-in over the part of the chapter in view.
    allDecorations: (state) => spellingSet(state),
    view(editorView) {
      view = editorView;
      schedule();
      return {
        update(v, prev) {
          if (v.state.doc !== prev.doc) schedule();
        },
        destroy() {
          if (timer) clearTimeout(timer);
          timer = null;
          view = null;
        },
      };
    },
  });
}

/** Every spelling underline of the chapter. */
export function spellingSet(state) {
  const held = spellingKey.getState(state);
  return held ? readWhole(held) : DecorationSet.empty;
}

/**
 * The marked word under a document position: {from, to, word, action,
 * replacement, cutFrom}, or null. Taking a repeated word out takes the space
 * in front of it too (cutFrom), so no double space is left.
 */
export function misspeltAt(state, pos) {
  const [found] = spellingSet(state).find(pos, pos, (mark) => !mark.lead);
  if (!found) return null;
  const from = found.from + (found.spec?.before ?? 0);
  const to = found.to - (found.spec?.after ?? 0);
  const cutFrom = from > 0 && state.doc.textBetween(from - 1, from) === ' ' ? from - 1 : from;
  return {
    from,
    to,
    word: state.doc.textBetween(from, to),
    action: found.spec?.action || 'suggest',
    replacement: found.spec?.replacement || '',
    cutFrom,
  };
}
