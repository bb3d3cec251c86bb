// The writing surface on the in-memory backend, for the browser tests and the
// typing benchmark. `?words=N` writes a chapter of about N words; `?bare=1`
// mounts plain ProseMirror over the same schema and document instead, as the
// floor the benchmark measures against.

import { EditorState } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { history } from 'prosemirror-history';
import { keymap } from 'prosemirror-keymap';
import { baseKeymap } from 'prosemirror-commands';
import { createLog } from '../../../core/model/log.js';
import { createSession } from '../../../core/model/session.js';
import { openBook } from '../../../core/model/open.js';
import { currentCuts } from '../../../core/model/cuts.js';
import { mockBackend } from '../../../core/backend/mock.js';
import { schema } from '../../../core/editor/schema.js';
import { toDoc } from '../../../core/editor/doc.js';
import { mountEditor } from '../../../core/editor/view.js';
import { VERSION_MIME, SPINE_MIME } from '../../../core/editor/carry.js';

const params = new URLSearchParams(location.search);
const words = Number(params.get('words') || 0);

const WORDS = 'the quiet harbour held its breath while lanterns swung over water and nobody spoke of the storm'.split(
  ' ',
);

// A book written through a session of its own, so its history knows every
// paragraph exactly as a book opened from a file would.
function writeBook() {
  const author = createSession({ log: createLog([]) });
  const ch = author.addChapter({ title: 'The Harbour' });
  const first = ch.scenes[0].id;
  if (words > 0) {
    let n = 0;
    let i = 0;
    while (n < words) {
      const len = 40 + (i % 30);
      const text = Array.from({ length: len }, (_, k) => WORDS[(i * 7 + k) % WORDS.length]).join(' ');
      author.addParagraph({ sceneId: first, text: text[0].toUpperCase() + text.slice(1) + '.' });
      n += len;
      i += 1;
    }
  } else {
    for (const text of ['Hello world', 'The second paragraph', 'A third one'])
      author.addParagraph({ sceneId: first, text });
    const two = author.addScene({ chapterId: ch.id });
    author.addParagraph({ sceneId: two.id, text: 'Scene two opens' });
  }
  author.flush();
  return { book: JSON.parse(JSON.stringify(author.book)), entries: author.log.entries(), chapterId: ch.id };
}

// For the benchmark: from a key going down to the editor's text changed (all
// its synchronous work for the change done) and to the next frame drawn (the
// task after the animation frame that follows the change, so after style,
// layout and paint), in milliseconds, one sample per keystroke that changed
// something.
const samples = { changed: [], framed: [] };
let keyAt = null;
function settled() {
  if (keyAt === null) return;
  const key = keyAt;
  keyAt = null;
  queueMicrotask(() => samples.changed.push(performance.now() - key));
  requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => samples.framed.push(performance.now() - key);
    ch.port2.postMessage(0);
  });
}

async function start() {
  const { book, entries, chapterId } = writeBook();
  const mount = document.getElementById('mount');
  mount.addEventListener('keydown', () => (keyAt = performance.now()), true);
  globalThis.samples = samples;
  if (params.get('bare')) {
    const state = EditorState.create({
      schema,
      doc: toDoc(book.chapters[0]),
      plugins: [history(), keymap(baseKeymap)],
    });
    const view = new EditorView(mount, {
      state,
      dispatchTransaction(tr) {
        view.updateState(view.state.apply(tr));
        if (tr.docChanged) settled();
      },
    });
    globalThis.view = view;
    globalThis.ready = true;
    return;
  }
  const session = await openBook(mockBackend({ book, entries }), { schedule: () => null, unschedule: () => {} });
  let changes = 0;
  const verbs = [
    { id: 'shout', label: 'Shout', hint: 'Loud', run: ({ view }) => view.dispatch(view.state.tr.insertText('!')) },
    { id: 'scary', label: 'Scary thing', when: () => globalThis.scaryOn === true, run: () => {} },
  ];
  let lastDoc = null;
  const ed = mountEditor(
    mount,
    session,
    chapterId,
    (state) => {
      changes += 1;
      if (state.doc !== lastDoc) settled();
      lastDoc = state.doc;
    },
    verbs,
    null,
    {},
  );
  lastDoc = ed.view.state.doc;
  Object.assign(globalThis, {
    ed,
    session,
    chapterId,
    VERSION_MIME,
    SPINE_MIME,
    changes: () => changes,
    // The page as [id, text] pairs, '|' for a break; the title left out.
    pageRows() {
      const out = [];
      ed.view.state.doc.forEach((n, _o, i) => {
        if (i === 0) return;
        out.push(n.type.name === 'sceneBreak' ? '|' : [n.attrs.pid, n.textContent]);
      });
      return out;
    },
    // The chapter as the session holds it, in the same form.
    bookRows() {
      const ch = session.book.chapters.find((c) => c.id === chapterId);
      const out = [];
      ch.scenes.forEach((sc, i) => {
        if (i > 0) out.push('|');
        for (const p of sc.paragraphs) out.push([p.id, p.text]);
      });
      return out;
    },
    // Selects from the offset in the index-th top-level node to another (a caret when only two are given).
    caretAt(index, offset = 0, toIndex = index, toOffset = offset) {
      const doc = ed.view.state.doc;
      const start = (i) => {
        let pos = 0;
        for (let k = 0; k < i; k++) pos += doc.child(k).nodeSize;
        return pos + 1;
      };
      ed.selectRange(start(index) + offset, start(toIndex) + toOffset);
    },
    cutsNow: () => currentCuts(session.log, chapterId),
    parentsOf(id) {
      for (const c of session.book.chapters)
        for (const s of c.scenes) for (const p of s.paragraphs) if (p.id === id) return p.parents;
      return null;
    },
  });
  ed.focus();
  globalThis.ready = true;
}

start().catch((e) => {
  globalThis.failed = String(e && e.stack ? e.stack : e);
});
