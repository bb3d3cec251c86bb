// What reading marks cost the writer window, worked out by the page's own
// code under Node: a book of 40,000 paragraphs over 60 chapters, with 450
// reader's marks, 150 of them drifted (a word of each side of their
// surroundings retyped since they were made), and the same book without
// marks beside it.
//
// Measured, as the window does them:
// - opening: the first drawing of the marks, which places every mark
//   (`placedMarks`), sets the badge, draws the Marks panel and draws the marks
//   over the first chapter's prose (the reading-marks plug-in);
// - Enter: the session divides a paragraph of the open chapter, and the
//   change in the paragraph count draws the marks again (placed, the panel,
//   the plug-in), the same work every drawer does for it;
// - one key in a 2,000-word paragraph holding 50 drifted marks: the plug-in's
//   redraw of that paragraph when the key settles.
// The window's own share of a key (the editor, layout, the save) is not here:
// these are the marks' share, added to whatever the key costs without them.
// The panel draws into a bare stand-in for the page's elements.
//
//   node bench/marks-placing.mjs [--paragraphs 40000] [--marks 450] [--drifted 150] [--enters 20] [--keys 200]

import { EditorState } from 'prosemirror-state';
import { schema } from '../core/editor/schema.js';
import { toDoc } from '../core/editor/doc.js';
import { readMarksPlugin, readMarksKey } from '../core/editor/readmarks.js';
import { book as makeBook, chapter, scene, paragraph } from '../core/model/book.js';
import { createLog } from '../core/model/log.js';
import { createSession } from '../core/model/session.js';
import { createMarksPanel } from '../shell/marks/marks-panel.js';
import { numberArg as arg } from './args.mjs';

const PARAGRAPHS = arg('paragraphs', 40_000);
const MARKS = arg('marks', 450);
const DRIFTED = arg('drifted', 150);
const ENTERS = arg('enters', 20);
const KEYS = arg('keys', 200);
const CHAPTERS = 60;
const SCENES = 6;

// ---- a bare stand-in for the page's elements, enough for the Marks panel
class Node {
  constructor(tag) {
    this.tag = tag;
    this.children = [];
    this.attrs = {};
    this.className = '';
    this.textContent = '';
    this.classList = { add: (c) => (this.className += ` ${c}`) };
  }
  append(...xs) {
    this.children.push(...xs);
  }
  replaceChildren(...xs) {
    this.children = xs;
  }
  setAttribute(k, v) {
    this.attrs[k] = String(v);
  }
  addEventListener() {}
}
globalThis.document = { createElement: (tag) => new Node(tag), createElementNS: (_ns, tag) => new Node(tag) };

// ---- the book
let seed = 20240611;
const rand = (n) => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return (seed >>> 8) % n;
};
const WORDS = ['the', 'night', 'was', 'long', 'and', 'she', 'walked', 'along', 'river', 'where', 'lights', 'fell',
  'through', 'silent', 'houses', 'of', 'stone', 'before', 'morning', 'came', 'with', 'rain', 'over', 'hills'];
const prose = (n) => {
  const out = [];
  for (let i = 0; i < n; i++) out.push(WORDS[rand(WORDS.length)]);
  const t = out.join(' ');
  return `${t[0].toUpperCase()}${t.slice(1)}.`;
};
const id = (() => {
  let n = 0;
  return () => `00000000-0000-4000-8000-${(++n).toString(16).padStart(12, '0')}`;
})();

function bookOf(paragraphs, long) {
  const chapters = [];
  let made = 0;
  for (let c = 0; c < CHAPTERS; c++) {
    const scenes = [];
    for (let s = 0; s < SCENES; s++) {
      const here = Math.floor((paragraphs * (c * SCENES + s + 1)) / (CHAPTERS * SCENES)) - made;
      const list = [];
      for (let i = 0; i < here; i++, made++) list.push(paragraph(id(), prose(25)));
      scenes.push(scene(id(), list, { title: s ? 'Scene' : '' }));
    }
    chapters.push(chapter(id(), `Chapter ${c + 1}`, scenes));
  }
  // The long paragraph stands in the middle of the first chapter, the one open.
  const first = chapters[0].scenes[0].paragraphs;
  first.splice(Math.floor(first.length / 2), 0, paragraph(id(), long));
  return makeBook(id(), 'A Large Book', chapters);
}

// Retypes one word of each side of a mark's surroundings: its words stand,
// its surroundings only partly.
function drift(text, from, to) {
  const word = (at, dir) => {
    let s = at;
    while (s > 0 && s < text.length && text[s] === ' ') s += dir;
    let e = s;
    while (e >= 0 && e < text.length && text[e] !== ' ') e += dir;
    return dir > 0 ? [s, e] : [e + 1, s + 1];
  };
  const [bs, be] = word(from - 6, -1);
  const [as, ae] = word(to + 6, 1);
  if (bs <= 0 || be > from || as < to || ae >= text.length) return null;
  return `${text.slice(0, bs)}lanterns${text.slice(be, as)}harbour${text.slice(ae)}`;
}

// A mark on a word or two of a paragraph at random, drifted when asked.
function markOn(session, pid, drifted) {
  const text = session.text(pid);
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === ' ') starts.push(i + 1);
  const w = 8 + rand(Math.max(1, starts.length - 20));
  const from = starts[w];
  const to = starts[w + 1 + rand(2)] - 1;
  const kinds = ['strike', 'replace', 'caps', 'note'];
  const kind = kinds[rand(kinds.length)];
  const mark = session.markWhileReading(pid, '', { from, to, kind, text: kind === 'replace' ? 'words' : '', by: 'Reader', pass: 'first' });
  if (drifted) {
    const now = drift(text, from, to);
    if (now) {
      session.caretTo(pid);
      session.edit(pid, now);
      session.flush();
    }
  }
  return mark;
}

function windowOf(bk, withMarks) {
  const all = bk.chapters.flatMap((c) => c.scenes.flatMap((s) => s.paragraphs));
  // The log as a book opened from its file has it: a head that knows every
  // paragraph's parents, so following a mark asks the log, not the book.
  const head = {
    lastSeq: 0,
    parents: Object.fromEntries(all.map((p) => [p.id, []])),
    chapters: bk.chapters.map((c) => c.id),
    scenes: bk.chapters.flatMap((c) => c.scenes.map((s) => s.id)),
  };
  const session = createSession({ book: bk, log: createLog(head), newId: id });
  const open = bk.chapters[0];
  const long = open.scenes[0].paragraphs.find((p) => p.text.length > 5000);
  if (withMarks) {
    // 50 drifted marks on the long paragraph, the rest over the book; every
    // sixtieth in the open chapter, as marks fall in a book read through.
    for (let i = 0; i < 50; i++) markOn(session, long.id, true);
    for (let m = 50; m < MARKS; m++) {
      const p = all[Math.floor(((m - 50) * all.length) / (MARKS - 50)) + 3];
      markOn(session, p.id, m < DRIFTED);
    }
  }
  const host = new Node('div');
  const panel = createMarksPanel(host, session, {});
  const plugin = readMarksPlugin({});
  let state = EditorState.create({ schema, doc: toDoc(open), plugins: [plugin] });
  let badge = 0;
  // The window's one drawing routine: placed once, handed to every drawer.
  function drawMarks(tr = state.tr) {
    const marks = session.placedMarks();
    badge = marks.length;
    panel.draw(marks);
    state = state.apply(tr.setMeta(readMarksKey, { on: true, marks }));
    plugin.spec.allDecorations.call(plugin, state);
  }
  return { session, open, long, drawMarks, state: () => state, setState: (s) => (state = s), plugin, badge: () => badge };
}

const time = (fn) => {
  const t = performance.now();
  fn();
  return performance.now() - t;
};
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(0.9 * (xs.length - 1))];

function measure(withMarks) {
  seed = 20240611;
  const long = prose(2000);
  const w = windowOf(bookOf(PARAGRAPHS, long), withMarks);
  const opening = time(() => w.drawMarks());
  const placed = w.session.placedMarks();
  const shape = {
    marks: placed.length,
    lost: withMarks ? placed.filter((m) => !w.session.text(m.paragraphId).toLowerCase().includes(m.quote.toLowerCase())).length : 0,
  };

  // Enter in the middle of paragraphs of the open chapter, one after another.
  const enters = [];
  const list = w.open.scenes[1].paragraphs;
  for (let i = 0; i < ENTERS; i++) {
    const p = list[2 * i];
    const at = Math.floor(p.text.length / 2);
    const state = w.state();
    let pos = -1;
    state.doc.forEach((node, off) => {
      if (node.attrs.pid === p.id) pos = off + 1 + at;
    });
    enters.push(
      time(() => {
        w.session.caretTo(p.id);
        const { bottomId } = w.session.splitAt(p.id, at);
        const tr = state.tr.split(pos, 1, [{ type: schema.nodes.paragraph, attrs: { pid: bottomId } }]);
        w.drawMarks(tr);
      }),
    );
    w.session.flush();
  }

  // Keys in the long paragraph, each redrawn as it settles.
  const keys = [];
  let pos = -1;
  w.state().doc.forEach((node, off) => {
    if (node.attrs.pid === w.long.id) pos = off + 1 + Math.floor(node.content.size / 2);
  });
  for (let i = 0; i < KEYS; i++) {
    const s = w.state();
    w.setState(s.apply(s.tr.insertText('abcdefgh '[i % 9], pos + i)));
    keys.push(time(() => w.plugin.spec.allDecorations.call(w.plugin, w.state())));
  }
  return { opening, enters, keys, shape };
}

// Warmed once, so neither side pays for the engine's first compiles.
measure(true);
const bare = measure(false);
const marked = measure(true);
const ms = (x) => `${x.toFixed(2)} ms`;
console.log(`book: ${PARAGRAPHS} paragraphs in ${CHAPTERS} chapters and one of 2,000 words; ${marked.shape.marks} marks (${DRIFTED} drifted, 50 of them on the long paragraph; ${marked.shape.lost} whose words are gone)`);
console.log(`opening, the marks drawn:         without marks ${ms(bare.opening)}   with marks ${ms(marked.opening)}`);
console.log(`Enter, the marks drawn (median):  without marks ${ms(median(bare.enters))}   with marks ${ms(median(marked.enters))}   (p90 ${ms(p90(marked.enters))}, ${ENTERS} Enters)`);
console.log(`a key in the long paragraph:      without marks ${ms(median(bare.keys))}   with marks ${ms(median(marked.keys))}   (p90 ${ms(p90(marked.keys))}, ${KEYS} keys)`);
