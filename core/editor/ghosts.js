// Ghosts of cut paragraphs: each drawn where it sat, with a way to put it
// back. Nothing is ever destroyed, so a cut paragraph is still in the history
// with every version; putting it back under its own id revives all of that.

import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';

export const ghostsKey = new PluginKey('ghosts');

const OFF = { on: false, cuts: [] };

// Oldest first; equal times keep the order they were handed in (which is
// top to bottom for one stroke).
function oldestFirst(cuts) {
  return (cuts || [])
    .map((cut, i) => ({ cut, i }))
    .sort((a, b) => {
      const x = String(a.cut.at ?? '');
      const y = String(b.cut.at ?? '');
      return x < y ? -1 : x > y ? 1 : a.i - b.i;
    })
    .map((e) => e.cut);
}

// Where each paragraph id sits on the page: the end of its node.
function endsById(doc) {
  const ends = new Map();
  let pos = 0;
  doc.forEach((node) => {
    pos += node.nodeSize;
    const id = node.attrs.pid;
    if (id != null && !ends.has(id)) ends.set(id, pos);
  });
  return ends;
}

export function showCuts(view, cuts) {
  view.dispatch(view.state.tr.setMeta(ghostsKey, { on: true, cuts: [...(cuts || [])] }));
}

export function hideCuts(view) {
  view.dispatch(view.state.tr.setMeta(ghostsKey, OFF));
}

export function cutsShowing(state) {
  const g = ghostsKey.getState(state);
  return !!(g && g.on);
}

/** Every held cut, oldest first. */
export function allCuts(state) {
  const g = ghostsKey.getState(state);
  return g ? oldestFirst(g.cuts) : [];
}

/** The cuts being drawn: switched on, and not on the page. */
export function ghostsIn(state) {
  const g = ghostsKey.getState(state);
  if (!g || !g.on || g.cuts.length === 0) return [];
  const ends = endsById(state.doc);
  return oldestFirst(g.cuts).filter((cut) => !ends.has(cut.id));
}

// Whether cut `a` went before cut `b`: the order ghosts are drawn and put back in.
const wentBefore = (a, b) => {
  const x = String(a.at ?? '');
  const y = String(b.at ?? '');
  return x < y || (x === y && a.seq < b.seq);
};

// Where a cut that followed nothing left on the page belongs: the start of
// its scene, after that scene's break (the first scene has none). A scene cut
// whole went with its last paragraph and has no break left to find; the book
// no longer says where it stood, so its paragraphs go to the chapter's end:
// after those of them already back that sat above, before those that sat below.
function sceneStart(cut, doc, cutsById, firstScene) {
  const top = doc.firstChild.nodeSize;
  if (cut.sceneId == null || firstScene === undefined || cut.sceneId === firstScene) return top;
  let pos = 0;
  let start = null;
  let end = top;
  doc.forEach((node) => {
    pos += node.nodeSize;
    if (start === null && node.type.name === 'sceneBreak' && node.attrs.sid === cut.sceneId) start = pos;
    const back = cutsById.get(node.attrs.pid);
    if (!back || wentBefore(back, cut)) end = pos;
  });
  return start ?? end;
}

/**
 * Where a cut belongs now: after the paragraph it followed, or, when that one
 * was cut too, wherever that one belongs; when the chain ends in one that
 * followed nothing still here, the start of that one's scene. `firstScene` is
 * the id of the chapter's first scene; without it every such cut goes to the
 * top of the writing.
 */
export function anchorFor(cut, doc, cutsById, { ends = endsById(doc), firstScene } = {}) {
  const seen = new Set();
  let at = cut;
  for (;;) {
    if (at.after != null && ends.has(at.after)) return ends.get(at.after);
    const next = at.after != null ? cutsById.get(at.after) : null;
    if (!next) return sceneStart(at, doc, cutsById, firstScene);
    if (seen.has(at.id)) return doc.firstChild.nodeSize;
    seen.add(at.id);
    at = next;
  }
}

function ghostElement(cut, onRestore) {
  return () => {
    const p = document.createElement('p');
    p.className = 'ghost';
    p.contentEditable = 'false';
    const text = document.createElement('span');
    text.className = 'ghost-text';
    text.textContent = cut.text ?? '';
    const back = document.createElement('button');
    back.type = 'button';
    back.className = 'ghost-back';
    back.textContent = 'Put it back';
    back.addEventListener('mousedown', (event) => {
      // The press never moves the caret.
      event.preventDefault();
      if (onRestore) onRestore(cut);
    });
    p.append(text, back);
    return p;
  };
}

export function ghostsPlugin({ onRestore, firstScene } = {}) {
  return new Plugin({
    key: ghostsKey,
    state: {
      init: () => OFF,
      apply(tr, value) {
        const meta = tr.getMeta(ghostsKey);
        return meta !== undefined ? meta : value;
      },
    },
    props: {
      decorations(state) {
        const g = ghostsKey.getState(state);
        if (!g || !g.on || g.cuts.length === 0) return null;
        const ends = endsById(state.doc);
        const byId = new Map(g.cuts.map((c) => [c.id, c]));
        const shown = oldestFirst(g.cuts).filter((cut) => !ends.has(cut.id));
        if (shown.length === 0) return null;
        const decos = shown.map((cut, n) =>
          Decoration.widget(anchorFor(cut, state.doc, byId, { ends, firstScene: firstScene?.() }), ghostElement(cut, onRestore), {
            side: n + 1,
            key: `ghost-${cut.id}`,
            ignoreSelection: true,
            stopEvent: () => true,
          }),
        );
        return DecorationSet.create(state.doc, decos);
      },
    },
  });
}
