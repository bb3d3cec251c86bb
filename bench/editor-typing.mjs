// Typing into a 20,000-word chapter: the time from a key going down to the
// editor's text changed (the session reconciled) and to the next frame drawn
// (layout and paint done), on the writing surface and on bare ProseMirror over
// the same schema and document, which is the floor. Real key presses in
// Chromium, timed inside the page. Each editor fills a fixed box and the page
// itself never scrolls, so moving the caret costs no scroll of the page. The
// real window's figures come from bench/window-typing.mjs.
//
// With --opening 1 the keys go into the chapter's opening paragraph, which
// the writing surface sinks under a three-line drop cap.
//
//   node bench/editor-typing.mjs [--words 20000] [--keys 400] [--runs 3] [--opening 1]

import { launchBrowser } from '../tests/browser/support/browser.js';
import { servePage } from '../tests/browser/support/page-server.js';
import { numberArg as arg } from './args.mjs';

const WORDS = arg('words', 20_000);
const KEYS = arg('keys', 400);
const RUNS = arg('runs', 3);
const OPENING = arg('opening', 0) > 0;
const WARM = 60;
const TEXT = 'and the tide came in over the stones while she waited ';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];

async function measure(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => globalThis.ready === true || globalThis.failed, null, { timeout: 60_000 });
  const failed = await page.evaluate(() => globalThis.failed ?? null);
  if (failed) throw new Error(failed);
  const info = await page.evaluate((opening) => {
    if (opening && globalThis.ed) {
      globalThis.session.setDropCap(globalThis.chapterId, 3);
      globalThis.openChapter(0);
    }
    const view = globalThis.ed ? globalThis.ed.view : globalThis.view;
    let words = 0;
    view.state.doc.forEach((n, _o, i) => {
      if (i > 0) words += n.textContent.split(/\s+/).filter(Boolean).length;
    });
    // The caret in the middle of a paragraph in the middle of the chapter.
    const doc = view.state.doc;
    const mid = opening ? 1 : Math.floor(doc.childCount / 2);
    let pos = 0;
    for (let i = 0; i < mid; i++) pos += doc.child(i).nodeSize;
    const para = view.dom.children[mid];
    // Only the editor's own box scrolls; the page stays where it is.
    const box = document.getElementById('mount');
    box.scrollTop += para.getBoundingClientRect().top - box.getBoundingClientRect().top - box.clientHeight / 2;
    return { words, paragraphs: doc.childCount - 1, pos: pos + 1 + Math.floor(doc.child(mid).content.size / 2) };
  }, OPENING);
  await page.evaluate((pos) => {
    const view = globalThis.ed ? globalThis.ed.view : globalThis.view;
    view.focus();
    view.dispatch(view.state.tr.setSelection(view.state.selection.constructor.create(view.state.doc, pos)));
  }, info.pos);
  const type = async (n) => {
    for (let i = 0; i < n; i++) await page.keyboard.type(TEXT[i % TEXT.length]);
  };
  await type(WARM);
  await page.evaluate(() => {
    globalThis.samples.changed.splice(0);
    globalThis.samples.framed.splice(0);
  });
  await type(KEYS);
  // The last key's frame.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  const samples = await page.evaluate(() => ({ changed: globalThis.samples.changed.slice(), framed: globalThis.samples.framed.slice() }));
  await page.close();
  return { ...info, samples };
}

const server = await servePage({
  entry: new URL('../tests/browser/pages/editor-page.js', import.meta.url),
  head: '<style>html,body{margin:0;overflow:hidden}.writing{white-space:pre-wrap;width:640px;font:18px/1.6 serif}#mount{height:100vh;overflow:auto}.drop-letter{float:left;font-size:4.5em;line-height:1}</style>',
  body: '<div id="mount"></div>',
});
const browser = await launchBrowser();
try {
  const results = { floor: { changed: [], framed: [] }, surface: { changed: [], framed: [] } };
  let shape = null;
  for (let r = 0; r < RUNS; r++) {
    // Alternated, so neither side always runs on a warmer browser.
    const bare = await measure(browser, `${server.url}?words=${WORDS}&bare=1`);
    const ours = await measure(browser, `${server.url}?words=${WORDS}`);
    for (const k of ['changed', 'framed']) {
      results.floor[k].push(...bare.samples[k]);
      results.surface[k].push(...ours.samples[k]);
    }
    shape = { words: ours.words, paragraphs: ours.paragraphs };
  }
  const line = (name, xs) =>
    `${name.padEnd(34)} median ${median(xs).toFixed(3)} ms   p90 ${quantile(xs, 0.9).toFixed(3)} ms   p99 ${quantile(xs, 0.99).toFixed(3)} ms   (${xs.length} keys)`;
  console.log(`chapter: ${shape.words} words in ${shape.paragraphs} paragraphs; ${RUNS} runs of ${KEYS} keys`);
  for (const [k, what] of [['changed', 'text changed'], ['framed', 'frame drawn']]) {
    console.log(line(`bare ProseMirror, ${what}`, results.floor[k]));
    console.log(line(`writing surface, ${what}`, results.surface[k]));
    console.log(
      `ratio, ${what}: median ${(median(results.surface[k]) / median(results.floor[k])).toFixed(2)}x   p90 ${(quantile(results.surface[k], 0.9) / quantile(results.floor[k], 0.9)).toFixed(2)}x`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
