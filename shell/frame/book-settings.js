// Book settings: what the book file is, how much book there is, and the five
// details a writer can type. Details are labels: each field is written when
// it is left after a change, never per keystroke, and the file's name never
// follows the title.

import { el, errorText, wordButton } from '../kit/dom.js';
import { makeSheet } from '../kit/sheet.js';
import { showFocus } from '../kit/hold-focus.js';
import { countWords } from '../../core/model/proof.js';
import { rowsOf } from '../../core/model/book.js';

export const SAVED_MS = 1800;

const SHEET_ID = 'book-settings';
const NO_FILE = 'Not running as the app — there is no file.';

const FIELDS = {
  book: [{ key: 'title', name: 'Title' }],
  author: [
    { key: 'author', name: 'Name', placeholder: 'Your name' },
    { key: 'byline', name: 'Pen name', placeholder: 'If published under another name' },
    { key: 'email', name: 'Email', placeholder: 'For the title page' },
    { key: 'address', name: 'Address', placeholder: 'For a submission', lines: 3 },
  ],
};

const grouped = (n) => Number(n).toLocaleString();

/** A file size in words: bytes, KB or MB; "—" when it is not a number. */
export function sizeText(bytes) {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes)) return '—';
  if (bytes < 1024) return `${grouped(bytes)} bytes`;
  if (bytes < 1048576) return `${grouped(Math.round(bytes / 1024))} KB`;
  return `${(bytes / 1048576).toLocaleString(undefined, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} MB`;
}

/** A moment (milliseconds or an ISO text) as a local date and time; "—" when absent or 0. */
export function dateText(moment) {
  if (moment === null || moment === undefined || moment === 0 || moment === '') return '—';
  const d = new Date(moment);
  if (Number.isNaN(d.getTime())) return '—';
  return d.toLocaleString(undefined, {
    day: 'numeric',
    month: 'short',
    year: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  });
}

/** What the book in memory holds: {chapters, scenes, paragraphs, words}. */
export function contentsOf(book) {
  let scenes = 0;
  let paragraphs = 0;
  let words = 0;
  for (const ch of book.chapters) {
    scenes += ch.scenes.length;
    for (const p of rowsOf(ch)) {
      paragraphs += 1;
      words += countWords(p.text);
    }
  }
  return { chapters: book.chapters.length, scenes, paragraphs, words };
}

async function answerOf(ask) {
  return typeof ask === 'function' ? ask() : null;
}

/**
 * Opens the sheet. {session, facts, details, save (partial details), reveal,
 * onChanged, onClose}; inside the program's window the four file members are
 * its commands, outside it they are absent. Answers {close}.
 */
export function openBookSettings({ session, facts, details, save, reveal, onChanged, onClose } = {}) {
  // The details as the file last confirmed them.
  let said = {};
  let known = null; // {facts, details, counts} once every answer is in
  const timers = new Set();

  const { sheet, body, close, isClosed } = makeSheet({
    id: SHEET_ID,
    head: 'Book settings',
    label: 'Book settings',
    size: 'wide',
    onClose: () => {
      for (const t of timers) clearTimeout(t);
      onClose?.();
    },
  });
  body.classList.add('book-settings');
  const foot = el('div', 'sheet-foot');
  if (typeof reveal === 'function') {
    const show = wordButton('button is-quiet', 'Show in Folder');
    show.addEventListener('click', async () => {
      try {
        await reveal();
      } catch (e) {
        show.title = errorText(e);
      }
    });
    foot.append(show);
  }
  foot.append(el('span', 'sheet-gap'));
  const done = wordButton('button is-main', 'Done');
  done.addEventListener('click', close);
  foot.append(done);
  sheet.append(foot);

  const group = (title) => {
    const g = el('section', 'settings-group');
    g.append(el('h3', 'settings-heading', title));
    body.append(g);
    return g;
  };
  const fact = (g, name, value) => {
    const row = el('div', 'settings-row');
    row.append(el('span', 'settings-name', name), el('span', 'settings-value', value));
    g.append(row);
  };

  function field(g, { key, name, placeholder, lines }) {
    const wrap = el('label', 'sheet-field settings-field');
    const top = el('span', 'settings-field-head');
    const flash = el('span', 'settings-saved', 'Saved');
    flash.hidden = true;
    const trouble = el('span', 'settings-trouble');
    trouble.hidden = true;
    top.append(el('span', 'sheet-name', name), flash);
    const box = lines ? el('textarea', 'sheet-input') : el('input', 'sheet-input');
    if (lines) box.rows = lines;
    else box.type = 'text';
    box.value = said[key] ?? '';
    box.placeholder = key === 'title' ? session.book.title || 'Untitled' : placeholder;
    box.spellcheck = false;
    box.dataset.key = key;
    let shown = null;
    box.addEventListener('blur', async () => {
      const value = box.value;
      if (value === (said[key] ?? '')) return;
      try {
        await save({ [key]: value });
      } catch (e) {
        flash.hidden = true;
        trouble.textContent = `Not saved — ${errorText(e)}`;
        trouble.hidden = false;
        return;
      }
      said[key] = value;
      trouble.hidden = true;
      flash.hidden = false;
      clearTimeout(shown);
      timers.delete(shown);
      shown = setTimeout(() => {
        flash.hidden = true;
        timers.delete(shown);
      }, SAVED_MS);
      timers.add(shown);
      if (key === 'title') {
        session.book.title = value;
        onChanged?.();
      }
    });
    wrap.append(top, box, trouble);
    g.append(wrap);
  }

  function draw() {
    body.replaceChildren();
    if (known?.details) {
      for (const f of FIELDS.book) field(group('Book'), f);
      const author = group('Author');
      author.append(el('p', 'sheet-note', 'Exports use the pen name, if set.'));
      for (const f of FIELDS.author) field(author, f);
    }
    const c = contentsOf(session.book);
    const contents = group('Contents');
    fact(contents, 'Chapters', grouped(c.chapters));
    fact(contents, 'Scenes', grouped(c.scenes));
    fact(contents, 'Paragraphs', grouped(c.paragraphs));
    fact(contents, 'Words', grouped(c.words));
    const history = group('History');
    const counts = known?.counts;
    if (counts) {
      fact(history, 'Versions', grouped(counts.versions ?? 0));
      fact(history, 'Paragraphs removed', grouped(counts.cut ?? 0));
      fact(history, 'First written', dateText(counts.firstAt));
      fact(history, 'Last written', dateText(counts.lastAt));
    } else {
      fact(history, 'History', 'Loading…');
    }
    const file = group('File');
    const f = known?.facts;
    if (f) {
      fact(file, 'Location', String(f.path ?? ''));
      fact(file, 'Size', sizeText(f.bytes));
      fact(file, 'Format', `version ${f.schemaVersion}`);
      fact(file, 'Created', dateText(f.created));
      fact(file, 'Last saved', dateText(f.modified));
    } else {
      fact(file, 'Location', NO_FILE);
    }
  }

  draw();
  showFocus(done);

  Promise.all([answerOf(facts), answerOf(details), session.counts()])
    .then(([fs, ds, counts]) => {
      said = ds && typeof ds === 'object' ? { ...ds } : {};
      known = { facts: fs ?? null, details: ds ?? null, counts: counts ?? null };
    })
    .catch(() => {
      known = null;
    })
    .finally(() => {
      if (!isClosed()) draw();
    });

  return { close };
}
