// What a chapter on the page may hold: its name, paragraphs of text with two
// kinds of emphasis, and breaks between scenes. Anything else that arrives by
// paste or drop is discarded when it is parsed, so the page can never hold
// something the book file cannot.

import { Schema } from 'prosemirror-model';
import { isId } from '../model/ids.js';

// An id only ever comes from this program; whatever else an attribute of
// pasted markup says is dropped, so outside text cannot name a paragraph or a
// scene of the book.
const idFrom = (dom, name) => {
  const v = dom.getAttribute(name);
  return isId(v) ? v : null;
};

export const schema = new Schema({
  nodes: {
    doc: { content: 'chapterTitle (paragraph | sceneBreak)+' },
    chapterTitle: {
      content: 'text*',
      marks: '',
      defining: true,
      isolating: true,
      // Never picked up whole: a Backspace below it would otherwise select it.
      selectable: false,
      parseDOM: [{ tag: 'h1[data-chapter-title]' }],
      toDOM: () => ['h1', { 'data-chapter-title': '', class: 'chapter-title' }, 0],
    },
    paragraph: {
      attrs: { pid: { default: null } },
      content: 'inline*',
      group: 'block',
      parseDOM: [{ tag: 'p', getAttrs: (dom) => ({ pid: idFrom(dom, 'data-pid') }) }],
      toDOM: (node) => ['p', node.attrs.pid ? { 'data-pid': node.attrs.pid } : {}, 0],
    },
    sceneBreak: {
      attrs: { sid: { default: null } },
      group: 'block',
      atom: true,
      selectable: true,
      parseDOM: [{ tag: 'div[data-scene-break]', getAttrs: (dom) => ({ sid: idFrom(dom, 'data-sid') }) }],
      toDOM: (node) => {
        const attrs = { 'data-scene-break': '', class: 'scene-break' };
        if (node.attrs.sid) attrs['data-sid'] = node.attrs.sid;
        return ['div', attrs];
      },
    },
    text: { group: 'inline' },
  },
  marks: {
    em: {
      parseDOM: [{ tag: 'i' }, { tag: 'em' }, { style: 'font-style=italic' }],
      toDOM: () => ['em', 0],
    },
    strong: {
      parseDOM: [{ tag: 'strong' }, { tag: 'b' }, { style: 'font-weight=bold' }],
      toDOM: () => ['strong', 0],
    },
  },
});

export const paragraph = schema.nodes.paragraph;
