// The export studio's options form: the groups down the right-hand side,
// drawn from the options, the format and the version shown. Every choice goes
// back to the studio, which stores it, lays the preview out again and draws
// the form anew.

import { el, button, wordButton } from '../kit/dom.js';
import { dropLines } from '../../core/model/book.js';
import { howLongAgo } from '../../core/model/when.js';
import { exportedChapters, PAGE, FONTS, FONT_SIZE, SCENE_BREAKS } from '../../core/export/manuscript.js';
import { fittedHead } from '../../core/export/pdf.js';

export const FORMAT = {
  docx: { label: 'Word', save: 'Save as Word…', packed: 'Word file' },
  pdf: { label: 'PDF', save: 'Save as PDF…', packed: 'PDF' },
  epub: { label: 'Ebook', save: 'Save as EPUB…', packed: 'ebook' },
};
const MARGIN_LABELS = { narrow: '½ in', normal: '1 in', wide: '1¼ in' };
const SPACINGS = [
  [1, 'Single'],
  [1.5, '1½'],
  [2, 'Double'],
];

const segmented = (name, items, { disabled = false } = {}) => {
  const row = el('div', 'ex-segments');
  row.setAttribute('role', 'group');
  row.setAttribute('aria-label', name);
  for (const { label, on, pick, style, id } of items) {
    const b = button('ex-segment', label, '');
    b.textContent = label;
    b.dataset.key = `${name}:${id ?? label}`;
    b.setAttribute('aria-pressed', String(!!on));
    if (style) b.style.fontFamily = style;
    b.disabled = disabled;
    b.addEventListener('click', pick);
    row.append(b);
  }
  return row;
};
const field = (label, control) => {
  const row = el('div', 'ex-field');
  row.append(el('span', 'ex-label', label), control);
  return row;
};
const toggle = (label, on, flip, { disabled = false, className = 'ex-switch' } = {}) => {
  const b = button(className, '', '');
  b.setAttribute('role', 'switch');
  b.setAttribute('aria-checked', String(!!on));
  b.dataset.key = `switch:${label}`;
  b.disabled = disabled;
  b.append(el('span', 'ex-switch-label', label), el('span', 'ex-knob'));
  b.addEventListener('click', flip);
  return b;
};
const hint = (text) => el('p', 'ex-hint', text);
const group = (title, ...children) => {
  const g = el('section', 'ex-group');
  if (typeof title === 'string') g.append(el('h3', 'ex-group-head', title));
  else g.append(title);
  g.append(...children.filter(Boolean));
  return g;
};

/**
 * The option groups for the studio's state: {session, shown, options, format,
 * draft, openList, details} and what a choice does: change(patch),
 * chooseFormat(format), chooseDraft(draft or null), flipList(which).
 */
export function optionGroups(studio) {
  const { session, shown, options, format, draft, openList, details } = studio;
  const { change, chooseFormat, chooseDraft, flipList } = studio;
  const chapterList = () => {
    const all = shown.chapters ?? [];
    const chosen = options.chapters === null ? null : new Set(options.chapters);
    const inIt = (ch) => chosen === null || chosen.has(ch.id);
    const list = el('div', 'ex-list');
    const everyIn = all.every(inIt);
    const link = wordButton('ex-list-link', everyIn ? 'Clear all' : 'Select all');
    link.dataset.key = 'chapters:all';
    link.addEventListener('click', () => change({ chapters: everyIn ? [] : null }));
    list.append(link);
    all.forEach((ch, i) => {
      const row = el('label', 'ex-list-row');
      const tick = el('input', 'ex-tick');
      tick.type = 'checkbox';
      tick.checked = inIt(ch);
      tick.dataset.key = `chapter:${ch.id}`;
      tick.addEventListener('change', () => {
        const ids = all.filter((c) => (c === ch ? tick.checked : inIt(c))).map((c) => c.id);
        // Every chapter in is stored as null, so a chapter added later goes too.
        change({ chapters: ids.length === all.length ? null : ids });
      });
      row.append(tick, el('span', 'ex-list-at', String(i + 1)), el('span', 'ex-list-name', ch.title || 'Untitled chapter'));
      list.append(row);
    });
    return list;
  };

  const versionList = () => {
    const list = el('div', 'ex-list');
    const row = (label, when, pick, on) => {
      const b = button('ex-list-row ex-version', '', '');
      b.setAttribute('aria-pressed', String(on));
      b.dataset.key = `version:${label}`;
      b.append(el('span', 'ex-list-name', label));
      if (when) b.append(el('span', 'ex-list-when', when));
      b.addEventListener('click', pick);
      list.append(b);
    };
    row('Current version', '', () => chooseDraft(null), draft === null);
    const drafts = [...session.drafts()].sort((a, b) => b.seq - a.seq);
    for (const d of drafts) row(d.name, howLongAgo(d.at), () => chooseDraft(d), draft?.seq === d.seq);
    return list;
  };

  const opener = (label, value, which) => {
    const b = button('ex-opener', '', '');
    b.dataset.key = `open:${which}`;
    b.setAttribute('aria-expanded', String(openList === which));
    b.append(el('span', 'ex-label', label), el('span', 'ex-value', value));
    b.addEventListener('click', () => flipList(which));
    return b;
  };

  const epub = format === 'epub';
  const o = options;
  const all = shown.chapters ?? [];
  const exported = exportedChapters(shown, o);

  const file = group(
    'File',
    segmented(
      'Format',
      Object.entries(FORMAT).map(([id, f]) => ({ id, label: f.label, on: format === id, pick: () => chooseFormat(id) })),
    ),
  );
  if (session.drafts().length > 0) {
    file.append(opener('Version', draft ? draft.name : 'Current version', 'version'));
    if (openList === 'version') file.append(versionList());
  }
  let count = 'All';
  if (all.length > 1) count = exported.length === all.length ? `All ${all.length}` : `${exported.length} of ${all.length}`;
  file.append(opener('Chapters', count, 'chapters'));
  if (openList === 'chapters') file.append(chapterList());

  // The head as the files print it, shortened the same way.
  const headText = fittedHead(shown, o, details);
  const pageGroup = group(
    'Page',
    epub && hint('Ebook readers set page and text size.'),
    field(
      'Paper',
      segmented(
        'Paper',
        Object.entries(PAGE).map(([id, p]) => ({ id, label: p.label, on: o.pageSize === id, pick: () => change({ pageSize: id }) })),
        { disabled: epub },
      ),
    ),
    field(
      'Margins',
      segmented(
        'Margins',
        Object.entries(MARGIN_LABELS).map(([id, label]) => ({ id, label, on: o.margins === id, pick: () => change({ margins: id }) })),
        { disabled: epub },
      ),
    ),
    toggle('Header on every page', o.runningHeader, () => change({ runningHeader: !o.runningHeader }), { disabled: epub }),
  );
  if (o.runningHeader) {
    const sample = el('p', 'ex-sample', `${headText} / 1`);
    sample.style.fontFamily = (FONTS[o.font] ?? FONTS.times).css;
    pageGroup.append(sample, toggle('Your surname in it', o.headerAuthor, () => change({ headerAuthor: !o.headerAuthor }), { disabled: epub }));
  }

  const size = el('div', 'ex-stepper');
  const smaller = button('ex-step', 'Smaller');
  smaller.textContent = '−';
  smaller.dataset.key = 'size:smaller';
  smaller.disabled = epub || o.fontSize <= FONT_SIZE.min;
  smaller.addEventListener('click', () => change({ fontSize: o.fontSize - 1 }));
  const larger = button('ex-step', 'Larger');
  larger.textContent = '+';
  larger.dataset.key = 'size:larger';
  larger.disabled = epub || o.fontSize >= FONT_SIZE.max;
  larger.addEventListener('click', () => change({ fontSize: o.fontSize + 1 }));
  size.append(smaller, el('span', 'ex-size', `${o.fontSize} pt`), larger);
  const text = group(
    'Text',
    segmented(
      'Face',
      Object.entries(FONTS).map(([id, f]) => ({ id, label: f.label, on: o.font === id, style: f.css, pick: () => change({ font: id }) })),
    ),
    field('Size', size),
    field(
      'Line spacing',
      segmented(
        'Line spacing',
        SPACINGS.map(([v, label]) => ({ label, on: o.lineSpacing === v, pick: () => change({ lineSpacing: v }) })),
        { disabled: epub },
      ),
    ),
  );

  const indent = o.firstLineIndent ? (o.indentFirst ? 'all' : 'butFirst') : 'none';
  const layout = group(
    'Layout',
    field(
      'Indent paragraphs',
      segmented('Indent paragraphs', [
        { label: 'All but first', on: indent === 'butFirst', pick: () => change({ firstLineIndent: true, indentFirst: false }) },
        { label: 'All', on: indent === 'all', pick: () => change({ firstLineIndent: true, indentFirst: true }) },
        { label: 'None', on: indent === 'none', pick: () => change({ firstLineIndent: false, indentFirst: false }) },
      ]),
    ),
    field(
      'Chapter headings',
      segmented('Chapter headings', [
        { label: 'Number and title', on: o.showChapterNumbers, pick: () => change({ showChapterNumbers: true }) },
        { label: 'Title only', on: !o.showChapterNumbers, pick: () => change({ showChapterNumbers: false }) },
      ]),
    ),
    field(
      'Scene break',
      segmented(
        'Scene break',
        Object.entries(SCENE_BREAKS).map(([id, b]) => ({ id, label: b.label, on: o.sceneBreak === id, pick: () => change({ sceneBreak: id }) })),
      ),
    ),
    toggle('Drop caps', o.dropCaps, () => change({ dropCaps: !o.dropCaps })),
  );
  if (o.dropCaps) {
    const sunk = exported.filter((ch) => dropLines(ch.dropCap) !== 0).length;
    if (sunk === 0) layout.append(hint('No chapter has a drop cap. Set one with the Drop cap button above your writing.'));
    else if (sunk < exported.length) layout.append(hint(`${sunk} of ${exported.length} chapters have a drop cap.`));
    layout.append(
      toggle('Embed Quirel Pro font', o.dropCapFont, () => change({ dropCapFont: !o.dropCapFont }), { disabled: sunk === 0 }),
      hint(
        o.dropCapFont
          ? `Drop caps are set in Quirel Pro, Quirel's own display font. The font is packed into the ${FORMAT[format].packed}.` +
              (format === 'docx' ? ' Apps other than Word may show the text font.' : '')
          : "Embed Quirel Pro, Quirel's own display font, to set drop caps in it. Off, they use the text font.",
      ),
    );
  }

  const offCover = !o.showCover;
  const cover = group(
    toggle('Title page', o.showCover, () => change({ showCover: !o.showCover }), { className: 'ex-switch ex-group-head' }),
    toggle('Your name', o.showAuthor, () => change({ showAuthor: !o.showAuthor }), { disabled: offCover }),
    toggle('Word count', o.showWordCount, () => change({ showWordCount: !o.showWordCount }), { disabled: offCover }),
    toggle('Large title', o.bigTitle, () => change({ bigTitle: !o.bigTitle }), { disabled: offCover }),
  );
  return [file, pageGroup, text, layout, cover];
}
