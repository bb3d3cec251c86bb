// Marking in Proof: the caret that follows the pointer, the bar that opens
// over selected words or a clicked spot, and the panel that opens on a mark
// already made. Nothing here changes a word of the text: every mark goes
// through the session, and the screen re-packs to draw it. The bar, the panel
// and the caret live on the document body, in front of the screen.

import { el, svgNode } from '../kit/dom.js';
import { PROOF, contextOf, describe, kindOf, trimWhite, whyNot } from '../../core/model/proof.js';
import { FOOT } from './reading-rules.js';
import { caretAt, spotOf } from './reading-draw.js';
import { picked, pickedOpening, spotBeside } from './reading-pick.js';

/** The bar's gestures, in order: label, kind, and the question when it asks for words. */
export const GESTURES = [
  ['Take out', 'strike', null],
  ['Replace…', 'replace', 'Replace with:'],
  ['Insert…', 'insert', 'Insert:'],
  ['Swap', 'transpose', null],
  ['Close up', 'closeup', null],
  ['Caps', 'caps', null],
  ['Lower', 'lower', null],
  ['¶', 'para', null],
  ['Note…', 'note', 'Note:'],
];

const MARKED = '.rd-mark, .rd-point, .rd-note';
const EDGE = 6;
const GAP = 8;

// Above the rectangle, kept inside the window. Measured from the window's
// left edge, where it has all the room it may take: measured where it stood,
// it would be as narrow as the room left to its right.
function placeOver(node, rect) {
  node.style.left = '0px';
  const top = Math.max(EDGE, rect.top - node.offsetHeight - GAP);
  const left = Math.min(Math.max(rect.left, EDGE), window.innerWidth - node.offsetWidth - EDGE);
  node.style.top = `${Math.round(top)}px`;
  node.style.left = `${Math.round(Math.max(left, EDGE))}px`;
}

const plainButton = (className, text) => {
  const b = el('button', className, text);
  b.type = 'button';
  return b;
};

function pointerCaret() {
  const svg = svgNode('svg', { class: 'rd-caret', width: 20, height: 11, viewBox: '0 0 20 11', 'aria-hidden': 'true', focusable: 'false' });
  const line = { d: 'M3 9 L10 3 L17 9', fill: 'none', 'stroke-linecap': 'round', 'stroke-linejoin': 'round' };
  svg.append(svgNode('path', { ...line, class: 'rd-caret-halo', 'stroke-width': 5 }), svgNode('path', { ...line, class: 'rd-caret-line', 'stroke-width': 3 }));
  svg.style.display = 'none';
  return svg;
}

/**
 * The marking tools over the screen's spread. `marksOf(pid)` answers the marks
 * drawn on a paragraph now, `textOf(pid)` its text; `made` is the screen's own
 * record of marks made since opening; `repack()` redraws keeping the place.
 */
export function markingTools({ spread, session, proofing, marksOf, textOf, made, repack }) {
  let bar = null; // {node, subject, asking}
  let panel = null; // {node, ids, pid, rect}
  let pressedOnMark = false;
  // Where the pointer went down (and where it went down to set the anchor
  // a Shift-click extends from), with the press's click count.
  let press = null;
  let anchorAt = null;
  let release = null;
  let caret = null;
  let frame = 0;
  let lastMove = null;

  // ---- the pointer caret

  function hideCaret() {
    if (caret) caret.style.display = 'none';
  }
  function removeCaret() {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    caret?.remove();
    caret = null;
  }
  const selected = () => {
    const s = getSelection();
    return !!s && s.rangeCount > 0 && !s.getRangeAt(0).collapsed;
  };
  function follow() {
    frame = 0;
    const e = lastMove;
    if (!e || !proofing() || bar || selected()) return hideCaret();
    const at = caretAt(e.clientX, e.clientY);
    const spot = at && spotOf(at.node, at.offset);
    if (!spot) return hideCaret();
    // Where a click would mark: beside the letter under the pointer.
    const beside = spotBeside(spot, { x: e.clientX, y: e.clientY });
    const range = document.createRange();
    range.setStart(at.node, at.offset);
    const rect = beside ? { left: beside.x, top: beside.top, height: beside.height } : (range.getClientRects()[0] ?? range.getBoundingClientRect());
    if (!rect || !rect.height) return hideCaret();
    const size = parseFloat(getComputedStyle(spot.p).fontSize) || 18;
    if (!caret) {
      caret = pointerCaret();
      document.body.append(caret);
    }
    caret.style.left = `${Math.round(rect.left)}px`;
    caret.style.top = `${Math.round(rect.top + rect.height / 2 + size * FOOT)}px`;
    caret.style.display = '';
  }
  spread.addEventListener('pointermove', (e) => {
    lastMove = e;
    if (!frame) frame = requestAnimationFrame(follow);
  });
  spread.addEventListener('pointerleave', () => {
    lastMove = null;
    hideCaret();
  });

  // ---- the bar

  function closeBar() {
    bar?.node.remove();
    bar = null;
  }

  function rest(subject) {
    if (subject.from === subject.to) return 'At this spot.';
    const q = subject.quote;
    return `“${q.length > 40 ? `${q.slice(0, 40)}…` : q}”`;
  }

  // A refusal stays in the caption while the pointer rests on the button that
  // was refused, even as the buttons are drawn afresh under it.
  function drawButtons(refusal = null, refusedKind = null) {
    const { node, subject } = bar;
    bar.asking = null;
    const row = el('div', 'rd-bar-row');
    const caption = el('div', 'rd-caption', refusal ?? rest(subject));
    caption.classList.toggle('is-refused', !!refusal);
    const point = subject.from === subject.to;
    for (const [label, kind, question] of GESTURES) {
      if (point && !PROOF[kind].point) continue;
      const b = plainButton('rd-gesture', label);
      b.dataset.kind = kind;
      const hint = () => {
        if (kind === refusedKind && caption.classList.contains('is-refused')) return;
        caption.textContent = PROOF[kind].hint || label;
        caption.classList.remove('is-refused');
      };
      const back = () => {
        caption.textContent = rest(subject);
        caption.classList.remove('is-refused');
      };
      b.addEventListener('pointerenter', hint);
      b.addEventListener('focus', hint);
      b.addEventListener('pointerleave', back);
      b.addEventListener('blur', back);
      b.addEventListener('click', () => (question ? ask(kind, question) : record(kind, '')));
      row.append(b);
    }
    node.replaceChildren(row, caption);
  }

  function ask(kind, question) {
    const { node } = bar;
    bar.asking = kind;
    const label = el('label', 'rd-question', question);
    const box = el('input', 'rd-words-box');
    box.type = 'text';
    box.spellcheck = false;
    box.setAttribute('aria-label', question);
    box.setAttribute('autocomplete', 'off');
    const add = plainButton('rd-add is-main', 'Add mark');
    const take = () => {
      const words = trimWhite(box.value);
      if (!words) closeBar();
      else record(kind, words);
    };
    box.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        take();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        closeBar();
      }
    });
    add.addEventListener('click', take);
    const field = el('div', 'rd-field');
    field.append(label, box, add);
    node.replaceChildren(field, el('div', 'rd-caption', ''));
    // The question is wider than a spot's two buttons: placed again, it stays inside.
    placeOver(node, bar.over);
    box.focus();
  }

  function record(kind, words) {
    const { subject } = bar;
    const from = subject.from;
    const to = PROOF[kind].point ? from : subject.to;
    const text = textOf(subject.pid);
    const around = contextOf(text, from, to);
    const typed = kind === 'note' ? '' : words;
    const reason = whyNot(text, { kind, from, to, quote: text.slice(from, to), ...around, text: typed });
    if (reason) {
      drawButtons(reason, kind);
      return;
    }
    const mark = session.markWhileReading(subject.pid, kind === 'note' ? words : '', { kind, from, to, text: typed });
    if (mark) {
      const list = made.get(mark.paragraphId) ?? [];
      list.push(mark);
      made.set(mark.paragraphId, list);
    }
    closeBar();
    getSelection()?.removeAllRanges();
    repack();
  }

  function openBar(subject, rect) {
    closeBar();
    const node = el('div', 'rd-bar');
    node.setAttribute('role', 'toolbar');
    node.setAttribute('aria-label', 'Mark the selected words');
    // Pressing a button never takes the selection away.
    node.addEventListener('mousedown', (e) => {
      if (!(e.target instanceof HTMLInputElement)) e.preventDefault();
    });
    bar = { node, subject, asking: null, over: rect };
    drawButtons();
    document.body.append(node);
    placeOver(node, rect);
  }

  // ---- the mark panel

  function closePanel() {
    panel?.node.remove();
    panel = null;
  }

  function changed(id, patch) {
    for (const list of made.values()) for (const m of list) if (String(m.id) === id) Object.assign(m, patch);
  }

  function box(label, value, keep) {
    const input = el('input', 'rd-panel-box');
    input.type = 'text';
    input.spellcheck = false;
    input.value = value;
    input.setAttribute('aria-label', label);
    input.setAttribute('autocomplete', 'off');
    const commit = () => {
      const said = trimWhite(input.value);
      if (said !== '' && said !== value) keep(said);
    };
    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        commit();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        closePanel();
      }
    });
    input.addEventListener('change', commit);
    input.addEventListener('blur', commit);
    return input;
  }

  function drawPanel() {
    const text = textOf(panel.pid);
    const marks = (marksOf(panel.pid) ?? []).filter((m) => panel.ids.has(String(m.id)));
    if (!marks.length) {
      closePanel();
      return;
    }
    const rows = marks.map((m) => {
      const id = String(m.id);
      const row = el('div', 'rd-panel-row');
      row.append(el('div', 'rd-panel-says', describe(m, text)));
      const kind = kindOf(m.kind);
      if (kind === 'insert' || kind === 'replace') {
        row.append(
          box('What it should say', String(m.text ?? ''), (said) => {
            session.retypeMark(m.id, said);
            changed(id, { text: said });
            after();
          }),
        );
      }
      if (kind === 'note' || String(m.note ?? '') !== '') {
        row.append(
          box('Note', String(m.note ?? ''), (said) => {
            session.noteMark(m.id, said);
            changed(id, { note: said });
            after();
          }),
        );
      }
      const remove = plainButton('rd-panel-remove', '✕');
      remove.title = 'Remove mark';
      remove.setAttribute('aria-label', 'Remove mark');
      remove.addEventListener('mousedown', (e) => e.preventDefault());
      remove.addEventListener('click', () => {
        session.clearMark(m.id);
        for (const [pid, list] of made) {
          const left = list.filter((x) => String(x.id) !== id);
          if (left.length) made.set(pid, left);
          else made.delete(pid);
        }
        panel.ids.delete(id);
        after();
      });
      row.append(remove);
      return row;
    });
    panel.node.replaceChildren(...rows);
    placeOver(panel.node, panel.rect);
  }

  function after() {
    repack();
    if (panel) drawPanel();
  }

  function openPanel(target) {
    closeBar();
    closePanel();
    const ids = (target.dataset.ids ?? target.dataset.id ?? '').split(' ').filter(Boolean);
    const pid = target.dataset.pid ?? target.closest('.rd-p')?.dataset.pid;
    if (!ids.length || pid == null) return;
    const node = el('div', 'rd-panel');
    node.setAttribute('role', 'dialog');
    node.setAttribute('aria-label', 'Marks on these words');
    document.body.append(node);
    // Taken now: later re-packs draw the clicked element afresh.
    panel = { node, ids: new Set(ids), pid, rect: target.getBoundingClientRect() };
    drawPanel();
  }

  // ---- the pointer on the spread

  spread.addEventListener('pointerdown', (e) => {
    pressedOnMark = e.target instanceof Element && !!e.target.closest(MARKED);
  });
  spread.addEventListener('mousedown', (e) => {
    press = { x: e.clientX, y: e.clientY, clicks: e.detail, shift: e.shiftKey };
    if (!e.shiftKey) anchorAt = press;
  });

  spread.addEventListener('click', (e) => {
    if (!proofing()) return;
    const target = e.target instanceof Element ? e.target.closest(MARKED) : null;
    if (target) openPanel(target);
    else closePanel();
  });

  // The selection is read a tick after the button is released, once settled.
  spread.addEventListener('mouseup', (e) => {
    if (!proofing()) return;
    release = { x: e.clientX, y: e.clientY };
    setTimeout(settle, 0);
  });

  function settle() {
    if (!proofing()) return;
    const s = getSelection();
    const how = { start: press?.shift ? anchorAt : press, end: release, clicks: press?.clicks ?? 1 };
    const opening = s ? pickedOpening(spread, s, how, textOf) : null;
    if (!opening && (!s || s.rangeCount === 0)) {
      closeBar();
      return;
    }
    const r = s.getRangeAt(0);
    if (!opening && r.collapsed && pressedOnMark) return;
    const chose = opening ?? picked(spread, s, how, textOf);
    const point = !!chose && chose.from === chose.to;
    if (!chose || (point && !r.collapsed)) {
      if (!r.collapsed) closePanel();
      closeBar();
      return;
    }
    closePanel();
    // A place inside the sunk letter draws no box: the bar goes over its paragraph.
    const lit = s.getRangeAt(0);
    const box = (point ? lit.getClientRects()[0] : null) ?? lit.getBoundingClientRect();
    const rect = box.height ? box : chose.p.getBoundingClientRect();
    if (point) hideCaret();
    const quote = textOf(chose.pid).slice(chose.from, chose.to);
    openBar({ pid: chose.pid, from: chose.from, to: chose.to, quote }, rect);
  }

  return {
    closeBar,
    closePanel,
    removeCaret,
    /** Whether the bar or the panel is open (Escape closes them first). */
    open: () => !!bar || !!panel,
    /** Whether the bar is asking for words (the page does not move). */
    asking: () => !!bar?.asking,
  };
}
