// A writing session with one chapter on an editor state, driven the way the
// view drives it: every change goes through `advance`.
import { TextSelection } from 'prosemirror-state';
import { harness } from './session-helpers.js';
import { createEditorState, advance } from '../../core/editor/editor.js';
import { childPos } from '../../core/editor/doc.js';
import { settleTr } from '../../core/editor/near-view.js';

/**
 * `scenes` is a list of scenes, each a list of paragraph texts. Everything is
 * settled before the editor opens, so the history knows every paragraph.
 */
export function editorOn(scenes = [['Hello world']], { title = 'One' } = {}) {
  const h = harness();
  const s = h.session;
  const ch = s.addChapter({ title });
  const ids = [];
  scenes.forEach((texts, i) => {
    const sc = i === 0 ? ch.scenes[0] : s.addScene({ chapterId: ch.id });
    ids.push(texts.map((text) => s.addParagraph({ sceneId: sc.id, text }).id));
  });
  s.flush();
  let state = createEditorState(s, ch.id);
  const ed = {
    ...h,
    s,
    ch,
    ids,
    get state() {
      return state;
    },
    // Settled at once, as the page settles a change in the task after its
    // frame, past the book as the view sends it.
    dispatch: (tr) => {
      state = advance(state, tr, s, ch.id);
      const settle = settleTr(state);
      if (settle) state = state.apply(settle);
    },
    /** Runs a command as its key would; answers whether it applied. */
    run: (cmd) => cmd(state, ed.dispatch),
    /** The caret at `offset` in the index-th top-level node (or a range to `to`). */
    at(index, offset = 0, toIndex = index, toOffset = offset) {
      const from = childPos(state.doc, index) + 1 + offset;
      const to = childPos(state.doc, toIndex) + 1 + toOffset;
      ed.dispatch(state.tr.setSelection(TextSelection.create(state.doc, from, to)));
    },
    type: (text) => ed.dispatch(state.tr.insertText(text)),
    /** The page as [id, text] pairs and '|' for a break, title left out. */
    page() {
      const out = [];
      state.doc.forEach((n, _o, i) => {
        if (i === 0) return;
        out.push(n.type.name === 'sceneBreak' ? '|' : [n.attrs.pid, n.textContent]);
      });
      return out;
    },
    /** The chapter as the session holds it, as [id, text] pairs and '|' between scenes. */
    book() {
      const out = [];
      ch.scenes.forEach((sc, i) => {
        if (i > 0) out.push('|');
        for (const p of sc.paragraphs) out.push([p.id, p.text]);
      });
      return out;
    },
  };
  return ed;
}

/** The page without gaps, as the book sees it. */
export const withoutGaps = (page) => page.filter((x) => x === '|' || x[0] != null);
