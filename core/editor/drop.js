// A version carried out of the History panel and dropped on the page becomes
// a new paragraph, a copy linked to the paragraph the words came from. A row
// carried in the spine is refused here: nothing of it reaches the text.

import { Plugin, PluginKey, TextSelection } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { isId } from '../model/ids.js';
import { schema } from './schema.js';
import { VERSION_MIME, SPINE_MIME } from './carry.js';

export { VERSION_MIME };

export const dropKey = new PluginKey('drop');

const carries = (event, type) => {
  const types = event.dataTransfer && event.dataTransfer.types;
  return !!types && Array.from(types).includes(type);
};

// Before the first top-level node (never the title) whose middle is below the
// pointer; past all of them, the end of the chapter.
function landingPoint(view, event) {
  const doc = view.state.doc;
  let pos = doc.firstChild.nodeSize;
  for (let i = 1; i < doc.childCount; i++) {
    const node = doc.child(i);
    const dom = view.nodeDOM(pos);
    if (dom && dom.getBoundingClientRect) {
      const box = dom.getBoundingClientRect();
      if (box.top + box.height / 2 > event.clientY) return pos;
    }
    pos += node.nodeSize;
  }
  return doc.content.size;
}

const setLine = (view, pos) => {
  if (dropKey.getState(view.state) !== pos) view.dispatch(view.state.tr.setMeta(dropKey, pos));
};

// Anything from outside the program is text: the payload names a paragraph
// only when it is a well-formed id this book's history knows.
export function readVersion(raw, session) {
  let payload;
  try {
    payload = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!payload || typeof payload !== 'object' || typeof payload.text !== 'string') return null;
  const source = payload.paragraphId;
  const known = isId(source) && session.log.knows(source);
  return { text: payload.text, id: known ? session.mintCopy(source) : session.mintId() };
}

export function dropPlugin(session) {
  return new Plugin({
    key: dropKey,
    state: {
      init: () => null,
      apply(tr, pos) {
        const meta = tr.getMeta(dropKey);
        if (meta !== undefined) return meta;
        return tr.docChanged ? null : pos;
      },
    },
    props: {
      decorations(state) {
        const pos = dropKey.getState(state);
        if (pos == null) return null;
        return DecorationSet.create(state.doc, [
          Decoration.widget(
            pos,
            () => {
              const line = document.createElement('div');
              line.className = 'drop-line';
              line.setAttribute('aria-hidden', 'true');
              return line;
            },
            { key: 'drop-line', side: -1, ignoreSelection: true },
          ),
        ]);
      },
      handleDOMEvents: {
        dragover(view, event) {
          if (carries(event, SPINE_MIME)) {
            event.dataTransfer.dropEffect = 'none';
            return true;
          }
          if (!carries(event, VERSION_MIME)) return false;
          event.preventDefault();
          event.dataTransfer.dropEffect = 'copy';
          setLine(view, landingPoint(view, event));
          return true;
        },
        dragleave(view, event) {
          const to = event.relatedTarget;
          if (to && view.dom.contains(to)) return false;
          if (dropKey.getState(view.state) != null) view.dispatch(view.state.tr.setMeta(dropKey, null));
          return false;
        },
        drop(view, event) {
          if (carries(event, SPINE_MIME)) {
            event.preventDefault();
            return true;
          }
          if (!carries(event, VERSION_MIME)) return false;
          event.preventDefault();
          const at = dropKey.getState(view.state) ?? landingPoint(view, event);
          const version = readVersion(event.dataTransfer.getData(VERSION_MIME), session);
          if (!version) {
            view.dispatch(view.state.tr.setMeta(dropKey, null));
            return true;
          }
          const para = schema.nodes.paragraph.create(
            { pid: version.id },
            version.text ? schema.text(version.text) : null,
          );
          const tr = view.state.tr.insert(at, para).setMeta(dropKey, null);
          tr.setSelection(TextSelection.create(tr.doc, at + para.nodeSize - 1));
          view.dispatch(tr.scrollIntoView());
          view.focus();
          return true;
        },
      },
    },
  });
}
