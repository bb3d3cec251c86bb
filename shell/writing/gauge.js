// Outside the program's window only: a small instrument at the foot of the
// right column that shows what the writing session is holding, and a bench
// that times keystrokes. Nothing here reaches a book.

import { el } from '../kit/dom.js';
import { paragraphs } from '../../core/model/book.js';

export const EVERY_MS = 250;

/** The counters, read from the session. */
export function readings(session) {
  const log = session.log;
  const entries = typeof log?.entries === 'function' ? log.entries() : [];
  const open = session.settling?.touched?.();
  return [
    ['paragraphs', paragraphs(session.book).length],
    ['versions', entries.filter((e) => e.kind === 'paragraph.version').length],
    ['log rows', typeof log?.length === 'number' ? log.length : entries.length],
    ['still settling', typeof open === 'number' && open > 0 ? open : 'nothing open'],
    ['not saved yet', session.unsavedCount ?? 0],
  ];
}

/** Builds the gauge in `host`; answers {schedule}. */
export function createGauge(host, session) {
  const box = el('div', 'gauge');
  box.id = 'gauge';
  box.append(el('h3', 'gauge-head', 'Instrument · dev only'));
  const list = el('dl', 'gauge-list');
  box.append(list);
  host.append(box);
  let timer = null;
  function draw() {
    timer = null;
    const parts = [];
    for (const [name, value] of readings(session)) parts.push(el('dt', null, name), el('dd', null, String(value)));
    list.replaceChildren(...parts);
  }
  draw();
  return {
    schedule() {
      if (timer === null) timer = setTimeout(draw, EVERY_MS);
    },
  };
}

/**
 * Types 50 characters at the end of the chapter to warm up, then times
 * `count` more: {msPerKey, keysPerSecond, paragraphs}.
 */
export function bench(view, session, count = 400) {
  const type = (n) => {
    for (let i = 0; i < n; i++) {
      const end = view.state.doc.content.size - 1;
      view.dispatch(view.state.tr.insertText(i % 7 === 6 ? ' ' : 'x', end));
    }
  };
  type(50);
  const started = performance.now();
  type(count);
  const ms = performance.now() - started;
  return {
    msPerKey: Number((ms / count).toFixed(3)),
    keysPerSecond: Math.round((count * 1000) / ms),
    paragraphs: paragraphs(session.book).length,
  };
}
