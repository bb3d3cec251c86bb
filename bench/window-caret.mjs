// Where the window benchmarks put the caret before they measure.

/** The caret in the middle of the open chapter's middle paragraph, on screen; answers whether the writing took the focus. */
export const MIDDLE_CARET = `
  const view = globalThis.quirel.editor.view;
  const doc = view.state.doc;
  const mid = Math.floor(doc.childCount / 2);
  let pos = 0;
  for (let i = 0; i < mid; i++) pos += doc.child(i).nodeSize;
  view.nodeDOM(pos)?.scrollIntoView({ block: 'center' });
  pos += 1 + Math.floor(doc.child(mid).content.size / 2);
  view.focus();
  const Sel = view.state.selection.constructor;
  view.dispatch(view.state.tr.setSelection(Sel.near(doc.resolve(pos))));
  return document.activeElement === view.dom;`;
