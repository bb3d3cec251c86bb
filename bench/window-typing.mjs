// Typing in the real window: build/quirel on a desktop of its own, driven
// through WebKitWebDriver, a 20,000-word chapter open with every decoration
// on (spelling, reading marks, world-name underlines). Keys go in one at a
// time at a writer's pace through the web view's own key handling. Per key:
// key down → the editor's text changed (all the editor's synchronous work for
// the change done), and key down → the next frame drawn (the task after the
// requestAnimationFrame that follows the change, i.e. after style, layout and
// paint). The floor, in the same web view and the same run: bare ProseMirror
// over the same schema, document and styles, mounted beside the writing
// surface. The two take turns in blocks, so neither always types on a warmer
// or quieter machine.
//
// With --paragraph N the chapter is one paragraph of about N characters with
// the same decorations, and the floor is a bare editable box holding the same
// text in the same face and width (no editor at all), so the figures show what
// the editor's work costs in one long paragraph.
//
// With --opening 1 the keys go into the chapter's opening paragraph, sunk
// under a three-line drop cap chosen as a writer chooses it.
//
// With --cap N the chapter is made with an N-line drop cap (3 unless said);
// --cap 0 is a plain chapter.
//
// With --tree DIR the program typed into, and the one that makes the book, are
// that checkout's own (DIR/build/quirel, DIR/build/quirel-headless, each with
// its pages packed in), so an older build is measured by the same bench.
//
// With --parts the writing surface's time is also told part by part: the
// plug-ins' state, drawings, views and key handlers, the session's calls and
// what comes before the editor hears of the change.
//
//   node bench/window-typing.mjs [--tree /path/to/checkout] [--parts] [--words 20000] [--keys 400] [--block 50] [--pace 120] [--paragraph 20000] [--opening 1] [--cap 3]

import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { programs as here, waitFor } from '../tests/window/support/desktop.js';
import { openInWindow } from './window-book.mjs';
import { makeBook, makeWorld } from './book-maker.mjs';
import { arg as textArg, numberArg as arg } from './args.mjs';

const WORDS = arg('words', 20_000);
const KEYS = arg('keys', 400);
const BLOCK = arg('block', 50);
const PACE = arg('pace', 120); // ms from one key to the next, about 100 words a minute
const PARAGRAPH = arg('paragraph', 0);
const OPENING = arg('opening', 0) > 0;
const CAP = arg('cap', 3);
const TREE = textArg('tree', null);
const PARTS = process.argv.includes('--parts');
const WARM = 40;
const TEXT = 'and the tide came in over the stones while she waited ';

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => {
  const s = sorted(xs);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => sorted(xs)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs in the page: mounts the bare editor beside the writing surface and
// puts the same probe on both.
const INSTALL = `
  const ed = globalThis.quirel.editor;
  const view = ed.view;
  const EditorView = view.constructor;
  const EditorState = view.state.constructor;
  const Plugin = view.state.plugins[0].constructor;
  const B = (globalThis.__bench = { changed: [], framed: [], key: null, seen: false, views: {} });
  // The web view's clock counts whole milliseconds, too coarse for keys of a
  // few. A key is timed from a tick of that clock (its key down waits for
  // one) to the end of its work, where what is left of the millisecond is
  // read off as the turns of a small loop that pass before the next tick,
  // against the turns a whole millisecond holds. The waits fall outside what
  // is timed as the text changing; a frame's time holds the one at its end.
  const tick = () => {
    const from = performance.now();
    let turns = 0;
    let now;
    while ((now = performance.now()) === from) turns++;
    return { now, turns };
  };
  tick();
  const perMs = [];
  for (let i = 0; i < 60; i++) perMs.push(tick().turns);
  perMs.sort((a, b) => a - b);
  B.perMs = perMs[30];
  B.spread = [perMs[6], perMs[54]];
  const fine = () => {
    const { now, turns } = tick();
    return now - Math.min(1, turns / B.perMs);
  };
  addEventListener('keydown', () => {
    B.key = tick().now;
    if (B.parts) {
      // The parts are read off the whole-millisecond clock: a key starting on
      // a tick would put each part at much the same phase of it every time,
      // and count it whole or not at all. A wait of a random part of a
      // millisecond spreads them round the tick; the key counts from its end.
      const turns = Math.random() * B.perMs;
      for (let n = 0; n < turns; n++) performance.now();
      B.key += turns / B.perMs;
    }
    B.seen = false;
    B.inKey = true;
  }, true);
  const changed = () => {
    if (B.key === null || B.seen) return;
    B.seen = true;
    const key = B.key;
    // After the whole synchronous run the change belongs to.
    queueMicrotask(() => {
      B.changed.push(fine() - key);
      B.inKey = false;
    });
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => B.framed.push(fine() - key);
      ch.port2.postMessage(0);
    });
  };
  const probe = () => new Plugin({
    view: () => ({
      update(v, prev) {
        if (v.state.doc !== prev.doc) changed();
      },
    }),
  });
  view.updateState(view.state.reconfigure({ plugins: [...view.state.plugins, probe()] }));
  // Where the writing surface's time goes: each part's whole time from a key
  // down to its text changed (never the settling after it), from the page's
  // own clock (whole milliseconds: each key starts at a random phase of a
  // tick, so over hundreds of keys they average out).
  const timed = (name, f) => function (...a) {
    if (!B.timing || !B.inKey) return f.apply(this, a);
    const t = performance.now();
    try {
      return f.apply(this, a);
    } finally {
      B.parts[name] = (B.parts[name] ?? 0) + performance.now() - t;
    }
  };
  if (arguments[1]) {
    // The plug-ins' state is worked out by functions bound when the state is
    // made: wrapped before it is made again.
    B.parts = {};
    for (const p of view.state.plugins) if (p.spec.state?.apply) p.spec.state.apply = timed('apply ' + String(p.key), p.spec.state.apply);
    view.updateState(view.state.reconfigure({ plugins: view.state.plugins }));
    const withViews = [...view.directPlugins, ...view.state.plugins].filter((p) => p.spec.view);
    view.pluginViews.forEach((v, i) => {
      if (v.update) v.update = timed('view update ' + String(withViews[i]?.key), v.update);
    });
  }
  const dom = document.createElement('div');
  view.dom.parentNode.insertBefore(dom, view.dom);
  let floor;
  if (arguments[0]) {
    // A bare editable box: the same blocks and words, no editor behind them.
    dom.className = 'writing';
    dom.contentEditable = 'true';
    dom.spellcheck = false;
    view.state.doc.forEach((n) => {
      const block = document.createElement(n.type.name === 'chapterTitle' ? 'h1' : 'p');
      if (n.type.name === 'chapterTitle') block.className = 'chapter-title';
      block.textContent = n.textContent;
      dom.append(block);
    });
    dom.addEventListener('input', changed);
    floor = { dom, box: true, focus: () => dom.focus() };
  } else {
    const history = view.state.plugins.filter((p) => String(p.key).startsWith('history$'));
    floor = new EditorView({ mount: dom }, {
      state: EditorState.create({ schema: view.state.schema, doc: view.state.doc, plugins: [...history, probe()] }),
      attributes: { class: 'writing', spellcheck: 'false' },
      dispatchTransaction(tr) { floor.updateState(floor.state.apply(tr)); },
    });
  }
  dom.style.display = 'none';
  B.views = { surface: view, bare: floor };
  if (arguments[1]) {
    const P = B.parts;
    for (const p of view.state.plugins) {
      const name = String(p.key);
      if (p.props.decorations) p.props.decorations = timed('decorations ' + name, p.props.decorations);
      for (const k of ['handleKeyDown', 'handleKeyPress', 'handleTextInput']) if (p.props[k]) p.props[k] = timed(k + ' ' + name, p.props[k]);
      const events = p.props.handleDOMEvents || {};
      for (const e of Object.keys(events)) events[e] = timed(e + ' ' + name, events[e]);
    }
    const ses = globalThis.quirel.session;
    for (const k of Object.keys(ses)) if (typeof ses[k] === 'function') ses[k] = timed('session.' + k, ses[k]);
    EditorState.prototype.apply = timed('state.apply, all plug-ins', EditorState.prototype.apply);
    view.updateState = timed('view.updateState, all', view.updateState);
    const dispatch = timed('dispatch, all', view._props.dispatchTransaction);
    view._props.dispatchTransaction = function (tr) {
      if (B.timing && B.key !== null && !B.dispatched) {
        B.dispatched = true;
        P['key down to first dispatch'] = (P['key down to first dispatch'] ?? 0) + performance.now() - B.key;
      }
      return dispatch.call(this, tr);
    };
    addEventListener('keydown', () => { B.dispatched = false; }, true);
  }
  let words = 0;
  let longest = 0;
  view.state.doc.forEach((n) => {
    words += n.textContent.split(/\\s+/).filter(Boolean).length;
    longest = Math.max(longest, n.textContent.length);
  });
  return { words, longest, paragraphs: view.state.doc.childCount,
    spelling: ((p) => p.spec.allDecorations(view.state))(view.state.plugins.find((p) => String(p.key).startsWith('spelling$'))).find().length,
    spellingDrawn: document.querySelectorAll('#page .writing .misspelt').length,
    marks: ed.marksShowing(), lore: ed.loreLinksShowing(), perMs: B.perMs, spread: B.spread };`;

// Shows one contender, hides the other, puts the caret in the middle of the
// chapter's middle paragraph (its opening one, with --opening) and that
// paragraph in the middle of the screen.
const SHOW = `
  const B = globalThis.__bench;
  const which = arguments[0];
  const view = B.views[which];
  const other = B.views[which === 'bare' ? 'surface' : 'bare'];
  other.dom.style.display = 'none';
  view.dom.style.display = '';
  B.key = null;
  B.timing = which === 'surface' && !!B.parts;
  if (view.box) {
    const block = view.dom.children[B.opening ? 1 : Math.floor(view.dom.children.length / 2)];
    view.focus();
    const range = document.createRange();
    range.setStart(block.firstChild, Math.floor(block.firstChild.length / 2));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    block.scrollIntoView({ block: 'center' });
    return document.activeElement === view.dom;
  }
  const doc = view.state.doc;
  const mid = B.opening ? 1 : Math.floor(doc.childCount / 2);
  let pos = 0;
  for (let i = 0; i < mid; i++) pos += doc.child(i).nodeSize;
  pos += 1 + Math.floor(doc.child(mid).content.size / 2);
  view.focus();
  const Sel = view.state.selection.constructor;
  view.dispatch(view.state.tr.setSelection(Sel.near(doc.resolve(pos))));
  view.nodeDOM(pos - 1 - Math.floor(doc.child(mid).content.size / 2))?.scrollIntoView({ block: 'center' });
  B.key = null;
  return document.activeElement === view.dom;`;

const programs = TREE ? { quirel: join(resolve(TREE), 'build', 'quirel'), headless: join(resolve(TREE), 'build', 'quirel-headless') } : here;
for (const p of [programs.quirel, programs.headless]) if (!existsSync(p)) throw new Error(`no program at ${p}: build that checkout first`);
console.log(`typing into ${programs.quirel}`);

const books = mkdtempSync(join(tmpdir(), 'quirel-typing-'));
const path = join(books, 'Chapter.quirel');
// The prose averages about 5.75 characters a word, its space included.
const paragraphs = PARAGRAPH ? 1 : Math.round(WORDS / 66);
const words = PARAGRAPH ? Math.round(PARAGRAPH / 5.75) : WORDS;
console.log(PARAGRAPH ? `making a chapter of one ${PARAGRAPH}-character paragraph…` : `making a ${WORDS}-word chapter…`);
await makeBook(programs.headless, path, {
  title: 'Typing', chapters: 1, scenes: PARAGRAPH ? 1 : 3, paragraphs, words, entries: paragraphs * 3, named: true, marks: 30,
  dropCap: CAP,
});
makeWorld(join(books, 'Erde.sagery'), path);

const d = await openInWindow(programs.quirel, path);
try {
  // Every decoration in place before the first key: reading marks drawn,
  // spelling answered and the world's names underlined. The world's
  // underlines come last, once the window has asked for the world and read
  // it, a few seconds after the chapter opens.
  await waitFor(() => d.execute('return globalThis.quirel.editor.marksShowing()'), { what: 'the reading marks', timeout: 30000 });
  await waitFor(() => d.execute('return document.querySelectorAll("#page .writing .misspelt").length > 0'), {
    what: 'the spelling underlines', timeout: 30000,
  });
  await waitFor(
    () => d.execute('return globalThis.quirel.editor.loreLinksShowing() && document.querySelectorAll("#page .writing .lore-linked").length > 0'),
    { what: 'the world-name underlines', timeout: 120000 },
  );
  console.log('reading marks, spelling and world-name underlines all drawn before the first key');
  if (OPENING) {
    await d.click('#inkbar .ink.is-cap');
    await waitFor(() => d.execute('return !!document.querySelector(".cap-popover")'), { what: 'the drop-cap choices' });
    await d.click('.cap-popover .cap-choice:nth-child(3)');
    await waitFor(() => d.execute('return document.getElementById("page").dataset.dropCap === "3"'), { what: 'the drop cap' });
  }
  const shape = await d.execute(INSTALL, PARAGRAPH > 0, PARTS);
  await d.execute('globalThis.__bench.opening = arguments[0]; return true', OPENING);
  const floorName = PARAGRAPH ? 'bare editable box' : 'bare ProseMirror';
  console.log(`clock: ${shape.perMs} turns a millisecond (${shape.spread[0]}–${shape.spread[1]} over the middle 80% of 60 ticks)`);
  console.log(`chapter: ${shape.words} words in ${shape.paragraphs} blocks, the longest ${shape.longest} characters; marks shown: ${shape.marks}; world underlines: ${shape.lore}; spelling underlines: ${shape.spelling}, of them drawn near the view: ${shape.spellingDrawn}`);

  let at = 0;
  const type = async (n) => {
    for (let i = 0; i < n; i++) {
      const c = TEXT[at++ % TEXT.length];
      const started = Date.now();
      await d.press(c);
      await sleep(Math.max(0, PACE - (Date.now() - started)));
    }
  };
  const results = { bare: { changed: [], framed: [] }, surface: { changed: [], framed: [] } };
  const take = () => d.execute('const B = globalThis.__bench; const out = { changed: B.changed.splice(0), framed: B.framed.splice(0) }; return out;');
  for (const who of ['bare', 'surface']) {
    await d.execute(SHOW, who);
    await type(WARM);
    await sleep(300);
    await take();
  }
  await d.execute('const P = globalThis.__bench.parts; if (P) for (const k of Object.keys(P)) delete P[k]; return true;');
  for (let done = 0; done < KEYS; done += BLOCK) {
    for (const who of done / BLOCK % 2 ? ['surface', 'bare'] : ['bare', 'surface']) {
      if (!(await d.execute(SHOW, who))) throw new Error(`the ${who} editor did not take the focus`);
      await type(Math.min(BLOCK, KEYS - done));
      await sleep(300);
      const got = await take();
      results[who].changed.push(...got.changed);
      results[who].framed.push(...got.framed);
    }
  }
  const line = (name, xs) =>
    `${name.padEnd(34)} median ${median(xs).toFixed(2)} ms   mean ${mean(xs).toFixed(2)} ms   p90 ${quantile(xs, 0.9).toFixed(2)} ms   p99 ${quantile(xs, 0.99).toFixed(2)} ms   (${xs.length} keys)`;
  console.log(line(`${floorName}, text changed`, results.bare.changed));
  console.log(line('writing surface, text changed', results.surface.changed));
  console.log(line(`${floorName}, frame drawn`, results.bare.framed));
  console.log(line('writing surface, frame drawn', results.surface.framed));
  const ratio = (k, f) => (f(results.surface[k]) / f(results.bare[k])).toFixed(2);
  console.log(`ratios: text changed median ${ratio('changed', median)}x  mean ${ratio('changed', mean)}x  p99 ${ratio('changed', (x) => quantile(x, 0.99))}x;  frame drawn median ${ratio('framed', median)}x  mean ${ratio('framed', mean)}x  p99 ${ratio('framed', (x) => quantile(x, 0.99))}x`);
  if (PARTS) {
    const parts = await d.execute('return globalThis.__bench.parts');
    const keys = results.surface.changed.length;
    console.log(`where the writing surface's time goes from key down to text changed, mean ms a key over ${keys} keys (parts hold one another: a dispatch holds its state's apply):`);
    for (const [name, ms] of Object.entries(parts).sort((a, b) => b[1] - a[1])) {
      if (ms / keys >= 0.005) console.log(`  ${(ms / keys).toFixed(3).padStart(7)}  ${name}`);
    }
  }
} finally {
  await d.stop();
  rmSync(books, { recursive: true, force: true });
}
