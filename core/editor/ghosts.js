// Ghosts of cut paragraphs: each drawn where it sat, with a way to put it
// back. Nothing is ever destroyed, so a cut paragraph is still in the history
// with every version; putting it back under its own id revives all of that.

import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { caughtUp } from './drawing.js';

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

export function showCuts(view, cuts) {
  view.dispatch(caughtUp(view).tr.setMeta(ghostsKey, { on: true, cuts: [...(cuts || [])] }));
}

export function hideCuts(view) {
  view.dispatch(caughtUp(view).tr.setMeta(ghostsKey, OFF));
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

/** The cuts being drawn: switched on, and not on the page; in page order. */
export function ghostsIn(state) {
  const g = ghostsKey.getState(state);
  if (!g || !g.on || g.cuts.length === 0) return [];
  const byId = new Map(g.cuts.map((c) => [c.id, c]));
  const firstScene = ghostsKey.get(state)?.spec.firstScene;
  return drawn(state.doc, g.cuts, firstScene?.()).map(([id]) => byId.get(id));
}

// Where every cut not on the page stood among the paragraphs around it, live
// and removed: id → the position its ghost is drawn at, in the order ghosts
// sharing a position are drawn.
//
// A removal says which paragraph was right above it when it went, so the cuts
// hang off one another and off the live paragraphs as a tree. Under one
// paragraph, the one cut earlier stood nearer: when the later one went, the
// earlier was already gone from between them. So each paragraph is followed
// by its cuts oldest first, each of them by its own before the next. The time
// of the cuts alone cannot order them: Three cut and then Two, both end up
// under One, and Two stood first. A cut already back on the page stays where
// it is, and those that stood below it follow it there.
//
// A cut that followed nothing still here goes to the start of its scene,
// after that scene's break (the first scene has none). A scene cut whole went
// with its last paragraph and has no break left to find; the book no longer
// says where it stood, so its paragraphs go to the chapter's end. Without
// `firstScene` (the id of the chapter's first scene) they all go to the top.
function layout(doc, cuts, firstScene) {
  const held = new Map(cuts.map((c) => [c.id, c]));
  const ends = new Map();
  const breaks = new Map();
  const nodes = [];
  let pos = 0;
  doc.forEach((node) => {
    pos += node.nodeSize;
    nodes.push([node, pos]);
    const { pid, sid } = node.attrs;
    if (pid != null && !ends.has(pid)) ends.set(pid, pos);
    if (node.type.name === 'sceneBreak' && sid != null && !breaks.has(sid)) breaks.set(sid, pos);
  });
  const top = doc.firstChild.nodeSize;
  const sceneOf = (c) => {
    if (firstScene === undefined || c.sceneId == null || c.sceneId === firstScene) return 'top';
    return breaks.has(c.sceneId) ? `scene ${c.sceneId}` : `gone ${c.sceneId}`;
  };
  const under = new Map();
  for (const c of oldestFirst(cuts)) {
    const key = c.after != null && c.after !== c.id && (ends.has(c.after) || held.has(c.after)) ? c.after : sceneOf(c);
    if (!under.has(key)) under.set(key, []);
    under.get(key).push(c);
  }

  const at = new Map();
  const seen = new Set();
  // Lays out what hangs under `key` from the position `from`; answers where
  // the next thing after all of it goes.
  function follow(key, from) {
    let point = from;
    for (const c of under.get(key) || []) {
      if (seen.has(c.id)) continue;
      seen.add(c.id);
      if (ends.has(c.id)) point = ends.get(c.id);
      else at.set(c.id, point);
      point = follow(c.id, point);
    }
    return point;
  }
  follow('top', top);
  for (const [node, end] of nodes) {
    if (node.type.name === 'sceneBreak') follow(`scene ${node.attrs.sid}`, end);
    else if (node.attrs.pid != null && !held.has(node.attrs.pid)) follow(node.attrs.pid, end);
  }
  // The chapter's end, ahead of any of those scenes' paragraphs already put back there.
  const gone = (c) => c && sceneOf(c).startsWith('gone ');
  let tail = top;
  for (const [node, end] of nodes) if (!gone(held.get(node.attrs.pid))) tail = end;
  for (const key of under.keys()) if (key.startsWith('gone ')) follow(key, tail);
  // Whatever no chain reaches (a loop of cuts each following the other) goes to the top.
  for (const c of oldestFirst(cuts)) {
    if (seen.has(c.id)) continue;
    seen.add(c.id);
    if (!ends.has(c.id)) at.set(c.id, top);
    follow(c.id, top);
  }
  return at;
}

// [id, position] of every ghost, in page order.
function drawn(doc, cuts, firstScene) {
  return [...layout(doc, cuts, firstScene)].map((e, i) => [...e, i]).sort((a, b) => a[1] - b[1] || a[2] - b[2]);
}

/**
 * Where a cut belongs now among the held cuts `cutsById`, laid out as above:
 * the position its ghost is drawn at, and where putting it back puts it.
 */
export function anchorFor(cut, doc, cutsById, { firstScene } = {}) {
  const cuts = [...cutsById.values()];
  if (!cutsById.has(cut.id)) cuts.push(cut);
  return layout(doc, cuts, firstScene).get(cut.id) ?? doc.firstChild.nodeSize;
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
    firstScene,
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
        const byId = new Map(g.cuts.map((c) => [c.id, c]));
        const shown = drawn(state.doc, g.cuts, firstScene?.());
        if (shown.length === 0) return null;
        const decos = shown.map(([id, pos], n) =>
          Decoration.widget(pos, ghostElement(byId.get(id), onRestore), {
            side: n + 1,
            key: `ghost-${id}`,
            ignoreSelection: true,
            stopEvent: () => true,
          }),
        );
        return DecorationSet.create(state.doc, decos);
      },
    },
  });
}
