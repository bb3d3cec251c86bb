// The export studio: the manuscript laid out at trim size and paginated on
// the left, every option on the right, the facts along the foot. Options are
// remembered per book; a named draft can stand in for the current version.
// The preview is the PDF writer's own layout, laid out a few pages at a time,
// and only the sheets near the view are drawn, so a long book waits only for
// its first deskful.

import { el, button, errorText } from '../kit/dom.js';
import { holdFocus, ringShown, showFocus } from '../kit/hold-focus.js';
import { readPref, writePref } from '../../core/model/prefs.js';
import { createLog } from '../../core/model/log.js';
import { materialise, findChapter } from '../../core/model/book.js';
import { defaultOptions, outline, countWords, thousands, PAGE, FONTS } from '../../core/export/manuscript.js';
import { cannotDraw, startLayout, PDF_SUBSTITUTE } from '../../core/export/pdf.js';
import { sheetOf } from './export-sheet.js';
import { optionGroups, FORMAT } from './export-options.js';
import { readStored, storedText, storageKey } from '../../core/export/stored.js';

const PX = 96 / 72;
const GAP = 20;
const SPARE = 3;
const TURN_PAGES = 40;
const NOTE_MS = 8000;
const ZOOM = { min: 0.4, max: 2, step: 0.1 };

let current = null;

// A count in the writer's own figures; a locale that groups no thousands (the
// bare C locale a session may start in) falls back to the title page's commas.
function groupedCount(n) {
  const local = new Intl.NumberFormat();
  return /\D/.test(local.format(10_000_000)) ? local.format(n) : thousands(n);
}

/** Opens the studio over the writing; answers {close}. */
export function openExport({ session, details = {}, save, openSaved, onClose } = {}) {
  // One studio at a time, and the earlier one stops all it was doing.
  current?.close();
  document.getElementById('export')?.remove();

  const live = session.book;
  const key = storageKey(live.id);
  let { options, format } = readStored(readPref(key));
  let shown = live;
  let draft = null;
  let openList = null;
  let noteTimer = null;
  let closed = false;

  const root = el('div', 'export');
  root.id = 'export';
  root.setAttribute('role', 'dialog');
  root.setAttribute('aria-label', 'Export');
  const head = el('div', 'ex-head');
  const titleLine = el('div', 'ex-title');
  head.append(el('h2', 'ex-heading', 'Export'), titleLine);
  const desk = el('div', 'ex-desk');
  const sheets = el('div', 'ex-sheets');
  desk.append(sheets);
  const side = el('div', 'ex-side');
  const groups = el('div', 'ex-groups');
  const saveButton = button('ex-save', '');
  side.append(groups, saveButton);
  const foot = el('div', 'ex-foot');
  const facts = el('div', 'ex-facts');
  const note = el('div', 'ex-note');
  note.setAttribute('role', 'status');
  const zoomOut = button('ex-zoom-out', 'Zoom out');
  zoomOut.textContent = '−';
  const zoomReset = button('ex-zoom-reset', 'Actual size');
  const zoomIn = button('ex-zoom-in', 'Zoom in');
  zoomIn.textContent = '+';
  const zoomBox = el('div', 'ex-zoom');
  zoomBox.append(zoomOut, zoomReset, zoomIn);
  foot.append(facts, note, zoomBox);
  const body = el('div', 'ex-body');
  body.append(desk, side);
  root.append(head, body, foot);
  // Only the options are redrawn under the keys; the preview redraws all the
  // time and holds none.
  const keys = holdFocus(root, { redraws: [groups] });
  document.body.append(root);

  // Notes.

  const say = (text, { sticky = false } = {}) => {
    clearTimeout(noteTimer);
    note.replaceChildren();
    if (text instanceof Node) note.append(text);
    else if (text) note.textContent = text;
    if (text && !sticky) noteTimer = setTimeout(() => note.replaceChildren(), NOTE_MS);
  };

  // Options.

  const remember = () => writePref(key, storedText(options, format));
  const change = (patch) => {
    options = defaultOptions({ ...options, ...patch });
    remember();
    rebuild();
    paginate();
  };
  const flipList = (which) => {
    openList = openList === which ? null : which;
    rebuild();
  };
  const chooseFormat = (f) => {
    format = f;
    remember();
    rebuild();
    paginate();
  };

  // Rebuilt whole after every change, keeping the scroll and the focus.
  function rebuild() {
    const scroll = groups.scrollTop;
    const at = document.activeElement;
    const focused = at && groups.contains(at) ? at.dataset.key : null;
    const ring = ringShown(at);
    groups.replaceChildren(
      ...optionGroups({ session, shown, options, format, draft, openList, details, change, chooseFormat, chooseDraft, flipList }),
    );
    groups.scrollTop = scroll;
    if (focused) showFocus(groups.querySelector(`[data-key="${CSS.escape(focused)}"]`), { ring });
    saveButton.textContent = FORMAT[format].save;
    titleLine.textContent = (details.title || live.title || 'Untitled') + (draft ? ` \u2014 ${draft.name}` : '');
  }

  async function chooseDraft(d) {
    openList = null;
    if ((d?.seq ?? null) === (draft?.seq ?? null)) return rebuild();
    draft = d;
    if (d === null) {
      shown = live;
    } else {
      say(`Loading \u201c${d.name}\u201d\u2026`);
      try {
        const entries = await session.allEntries();
        const replayed = materialise(createLog(entries), { id: live.id, title: live.title, upToSeq: d.seq });
        // Drop caps are not in the history: each chapter takes today's.
        for (const ch of replayed.chapters) ch.dropCap = findChapter(live, ch.id)?.dropCap ?? 0;
        if (closed || draft !== d) return;
        shown = replayed;
        say('');
      } catch (e) {
        if (closed || draft !== d) return;
        draft = null;
        shown = live;
        say(`Could not load draft \u2014 ${errorText(e)}`);
      }
    }
    rebuild();
    paginate();
  }

  // Saving.

  saveButton.addEventListener('click', async () => {
    if (!save) return say('Export needs the app, not the browser harness.');
    saveButton.disabled = true;
    say('Exporting\u2026');
    // The page count gives way to the save and picks up again after it.
    saving = true;
    stopPacking();
    try {
      const { WRITERS } = await import('../../core/export/deliver.js');
      const { bytes, filename } = await WRITERS[format](shown, options, details);
      const path = await save(filename, bytes);
      if (path == null) {
        say('');
      } else {
        const link = button('ex-saved', '', 'Open file');
        link.textContent = path;
        link.addEventListener('click', async () => {
          try {
            await openSaved?.();
          } catch (e) {
            // The refusal may already say what failed; the note says it once.
            say(`Could not open file \u2014 ${errorText(e).replace(/^Could not open file:\s*/, '')}`);
          }
        });
        const saved = el('span', 'ex-saved-line', 'Saved to ');
        saved.append(link);
        say(saved, { sticky: true });
      }
    } catch (e) {
      say(`Not saved \u2014 ${errorText(e)}`);
    } finally {
      saving = false;
      saveButton.disabled = false;
      saveButton.textContent = FORMAT[format].save;
      if (!closed && turn === null && !lay.layout.done) later(packTurn);
    }
  });

  // The preview: the PDF writer's own layout, laid out a few pages at a time.
  // Every format pages the same words alike; only the PDF prints "?" for
  // letters it cannot set, which Word and Ebook keep and their preview shows.

  let zoom = 1;
  let lay = null; // {key, book, layout, more}
  let anchor = 0;
  let returned = true;
  let turn = null;
  let saving = false;
  let words = 0;
  let warning = null;
  let sheet = { w: 0, h: 0 };
  let drawn = { from: -1, to: -1 };

  const pitch = () => (sheet.h + GAP) * zoom;
  const pages = () => lay?.layout.pages ?? [];
  // Only pages the layout has moved past are finished; the last may still grow.
  const finished = () => (lay === null ? 0 : lay.layout.done ? pages().length : pages().length - 1);
  const firstOf = (i) => pages()[i]?.items[0]?.block ?? 0;

  function showFacts() {
    const parts = [];
    const n = finished();
    const s = n === 1 ? 'page' : 'pages';
    if (!lay.layout.done) parts.push('counting pages\u2026');
    else parts.push(format === 'epub' ? `${n} manuscript ${s}` : `about ${n} ${s}`);
    parts.push(`${groupedCount(words)} words`);
    const face = FONTS[options.font] ?? FONTS.times;
    const setting = (label) => `${label} ${options.fontSize}/${options.lineSpacing.toFixed(1)}`;
    if (format === 'epub') parts.push('font and size set by the e-reader');
    else if (format === 'pdf' && PDF_SUBSTITUTE[options.font]) {
      parts.push(`${setting(FONTS[PDF_SUBSTITUTE[options.font]].label)} \u2014 ${face.label} not available in PDF`);
    } else parts.push(setting(face.label));
    if (format === 'pdf') {
      warning ??= cannotDraw(outline(shown, options, details));
      if (warning.count > 0) {
        const one = warning.count === 1;
        parts.push(
          `${warning.count} ${one ? 'letter' : 'letters'} (${warning.some.join(' ')}) will print as \u201c?\u201d in PDF \u2014 Word export keeps ${one ? 'it' : 'them'}`,
        );
      }
    }
    facts.textContent = parts.join(' \u00b7 ');
  }

  function draw(force = false) {
    const total = finished();
    const p = pitch();
    sheets.style.height = `${Math.max(0, total * p - GAP * zoom)}px`;
    sheets.style.width = `${sheet.w * zoom}px`;
    const top = desk.scrollTop;
    const height = desk.clientHeight || 900;
    const first = Math.max(0, Math.floor(top / p) - SPARE);
    const last = Math.min(total - 1, Math.floor((top + height) / p) + SPARE);
    if (!force && first === drawn.from && last === drawn.to) return;
    drawn = { from: first, to: last };
    const kept = [];
    // The ebook has no running head, so its preview shows none.
    const withHead = format !== 'epub';
    for (let i = first; i <= last; i++) {
      const s = sheetOf(lay.layout, i, withHead);
      s.style.top = `${i * p}px`;
      kept.push(s);
    }
    sheets.replaceChildren(...kept);
  }

  const topBlock = () => {
    if (!finished()) return 0;
    return firstOf(Math.min(finished() - 1, Math.floor(desk.scrollTop / pitch())));
  };

  const returnTo = (block) => {
    let at = 0;
    for (let i = 0; i < finished() && firstOf(i) <= block; i++) at = i;
    desk.scrollTop = at * pitch();
  };
  const passed = (block) => lay.layout.done || (finished() > 0 && firstOf(finished() - 1) > block);

  const stopPacking = () => {
    if (turn === null) return;
    if (turn.idle) globalThis.cancelIdleCallback?.(turn.id);
    else clearTimeout(turn.id);
    turn = null;
  };

  const later = (fn) => {
    // A save goes first: the count waits and picks up again after it.
    if (saving) return;
    // WebKit may have no idle callbacks: a zero delay stands in.
    if (typeof globalThis.requestIdleCallback === 'function') {
      turn = { idle: true, id: globalThis.requestIdleCallback(fn, { timeout: 120 }) };
    } else {
      turn = { idle: false, id: setTimeout(fn, 0) };
    }
  };

  function packTurn() {
    turn = null;
    if (closed || saving) return;
    lay.more(TURN_PAGES);
    if (!returned && passed(anchor)) {
      returnTo(anchor);
      returned = true;
    }
    draw(true);
    showFacts();
    if (!lay.layout.done) later(packTurn);
  }

  // The drop-cap face, for the widths of caps set in it: loaded only once a
  // preview asks for it, and the preview is laid out again when it comes.
  let capFace = null;
  let capFaceLoading = null;
  function faceAssets() {
    if (!options.dropCaps || !options.dropCapFont) return undefined;
    if (capFace) return capFace;
    capFaceLoading ??= import('../../core/export/quirel-pro-font.js').then(({ quirelProBytes }) => {
      capFace = { dropFont: quirelProBytes() };
      if (!closed && options.dropCaps && options.dropCapFont) paginate();
    });
    return undefined;
  }

  function paginate() {
    stopPacking();
    anchor = topBlock();
    const page = PAGE[options.pageSize] ?? PAGE.letter;
    // The PDF sets a face it lacks in its substitute, and the preview shows what it prints.
    const shownFace = format === 'pdf' && PDF_SUBSTITUTE[options.font] ? PDF_SUBSTITUTE[options.font] : options.font;
    const face = FONTS[shownFace] ?? FONTS.times;
    sheet = { w: page.width * PX, h: page.height * PX };
    const vars = {
      '--ex-w': `${sheet.w}px`,
      '--ex-h': `${sheet.h}px`,
      '--ex-face': face.css,
      '--ex-cap-face': options.dropCapFont ? `'Quirel Pro', ${face.css}` : face.css,
      '--ex-zoom': String(zoom),
    };
    for (const [k, v] of Object.entries(vars)) root.style.setProperty(k, v);

    words = countWords(shown, options);
    warning = null;
    const assets = faceAssets();
    const letters = format !== 'pdf';
    const key = JSON.stringify(options) + (assets ? ' with the face' : '') + (letters ? ' with every letter' : '');
    if (lay === null || lay.key !== key || lay.book !== shown) {
      lay = { key, book: shown, ...startLayout(shown, options, details, assets, { letters }) };
    }
    returned = false;
    const deskful = Math.max(1, Math.ceil((desk.clientHeight || 900) / pitch()) + 1);
    if (finished() < deskful + SPARE) lay.more(deskful + SPARE - finished());
    if (passed(anchor)) {
      returnTo(anchor);
      returned = true;
    }
    draw(true);
    showFacts();
    if (!lay.layout.done) later(packTurn);
  }

  // Zoom, keeping the block at the top in view.
  const setZoom = (z) => {
    const keep = topBlock();
    zoom = Math.round(Math.min(ZOOM.max, Math.max(ZOOM.min, z)) * 10) / 10;
    root.style.setProperty('--ex-zoom', String(zoom));
    zoomReset.textContent = `${Math.round(zoom * 100)}%`;
    zoomOut.disabled = zoom <= ZOOM.min;
    zoomIn.disabled = zoom >= ZOOM.max;
    draw(true);
    returnTo(keep);
    draw();
  };
  zoomOut.addEventListener('click', () => setZoom(zoom - ZOOM.step));
  zoomIn.addEventListener('click', () => setZoom(zoom + ZOOM.step));
  zoomReset.addEventListener('click', () => setZoom(1));
  zoomReset.textContent = '100%';

  desk.addEventListener('scroll', () => draw());
  const watch = typeof ResizeObserver === 'function' ? new ResizeObserver(() => draw(true)) : null;
  watch?.observe(desk);

  const onKey = (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    handle.close();
  };
  document.addEventListener('keydown', onKey, true);

  const handle = {
    close() {
      if (closed) return;
      closed = true;
      stopPacking();
      watch?.disconnect();
      clearTimeout(noteTimer);
      document.removeEventListener('keydown', onKey, true);
      keys.letGo(() => root.remove());
      if (current === handle) current = null;
      onClose?.();
    },
  };
  current = handle;

  rebuild();
  paginate();
  keys.take();
  return handle;
}
