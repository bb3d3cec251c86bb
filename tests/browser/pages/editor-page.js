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
// paragraph exactly as a book opened from a file would. `chapters` is a list
// of chapters, each a list of scenes, each a list of paragraph texts.
function writeBook(chapters = defaultChapters()) {
  const author = createSession({ log: createLog([]) });
  const ids = [];
  chapters.forEach((scenes, c) => {
    const ch = author.addChapter({ title: c === 0 ? 'The Harbour' : `Chapter ${c + 1}` });
    ids.push(ch.id);
    scenes.forEach((texts, i) => {
      const sc = i === 0 ? ch.scenes[0] : author.addScene({ chapterId: ch.id });
      for (const text of texts) author.addParagraph({ sceneId: sc.id, text });
    });
  });
  author.flush();
  return { book: JSON.parse(JSON.stringify(author.book)), entries: author.log.entries(), chapterIds: ids };
}

function defaultChapters() {
  if (words <= 0) return [[['Hello world', 'The second paragraph', 'A third one'], ['Scene two opens']]];
  const texts = [];
  let n = 0;
  let i = 0;
  while (n < words) {
    const len = 40 + (i % 30);
    const text = Array.from({ length: len }, (_, k) => WORDS[(i * 7 + k) % WORDS.length]).join(' ');
    texts.push(text[0].toUpperCase() + text.slice(1) + '.');
    n += len;
    i += 1;
  }
  return [[texts]];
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

let ed = null;
let session = null;
let chapterId = null;
let chapterIds = [];
let backend = null;
let changes = 0;
let lastDoc = null;

const verbs = [
  { id: 'shout', label: 'Shout', hint: 'Loud', run: ({ view }) => view.dispatch(view.state.tr.insertText('!')) },
  { id: 'scary', label: 'Scary thing', when: () => globalThis.scaryOn === true, run: () => {} },
];

// Puts a chapter of the open book on the page, as the window does: the old
// editor goes, a new one is mounted over the same session.
function openChapter(id) {
  ed?.destroy();
  const mount = document.getElementById('mount');
  mount.replaceChildren();
  chapterId = id;
  ed = mountEditor(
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
  Object.assign(globalThis, { ed, chapterId });
  ed.focus();
}

// A fresh book on a fresh in-memory file, its first chapter on the page.
async function openOn(chapters) {
  const written = writeBook(chapters);
  chapterIds = written.chapterIds;
  backend = mockBackend({ book: written.book, entries: written.entries });
  session = await openBook(backend, { schedule: () => null, unschedule: () => {} });
  globalThis.session = session;
  openChapter(chapterIds[0]);
}

async function start() {
  const mount = document.getElementById('mount');
  mount.addEventListener('keydown', () => (keyAt = performance.now()), true);
  globalThis.samples = samples;
  if (params.get('bare')) {
    const { book } = writeBook();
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
  await openOn();
  Object.assign(globalThis, {
    VERSION_MIME,
    SPINE_MIME,
    changes: () => changes,
    // Another book in place of this one: chapters of scenes of paragraph texts.
    openOn,
    // The index-th chapter of the book on the page.
    openChapter: (index) => openChapter(chapterIds[index]),
    // What the book file holds once the session has closed: the chapters as
    // scenes of [id, text, parents], every log entry, and the count of
    // removed paragraphs the book settings report.
    async readBack() {
      await session.close();
      const { book, entries } = await backend.load();
      const counts = await backend.counts();
      const chapters = book.chapters.map((c) => c.scenes.map((sc) => sc.paragraphs.map((p) => [p.id, p.text, p.parents ?? []])));
      return { chapters, entries, cut: counts.cut };
    },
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
    // Where on the screen the offset in the index-th top-level node is: {x, y}.
    pointAt(index, offset = 0) {
      const doc = ed.view.state.doc;
      let pos = 1;
      for (let k = 0; k < index; k++) pos += doc.child(k).nodeSize;
      const box = ed.view.coordsAtPos(pos + offset);
      return { x: box.left, y: (box.top + box.bottom) / 2 };
    },
    cutsNow: () => currentCuts(session.log, chapterId),
    parentsOf(id) {
      for (const c of session.book.chapters)
        for (const s of c.scenes) for (const p of s.paragraphs) if (p.id === id) return p.parents;
      return null;
    },
  });
  globalThis.ready = true;
}

start().catch((e) => {
  globalThis.failed = String(e && e.stack ? e.stack : e);
});
