// The History tab: one paragraph's versions, newest first, following the
// caret. One line of edits is listed at a time (the depth of the forks lives
// in the walk, never in the drawing); versions from before the paragraph
// existed wait behind a divider. A row opens the comparison on the page; a
// row dragged onto the page becomes a copy. The panel writes only stars.

import { button, el, icon } from '../kit/dom.js';
import { howLongAgo, exactly } from '../../core/model/when.js';
import { readPref, writePref } from '../../core/model/prefs.js';
import { roadsOf, nextRoad } from '../../core/model/roads.js';
import { VERSION_MIME } from '../../core/editor/carry.js';

export const MODE_KEY = 'quirel.history.mode';
export const EXCERPT = 120;

/** The stored mode: "list" only when it says so, else "roads". */
export function historyMode() {
  return readPref(MODE_KEY) === 'list' ? 'list' : 'roads';
}

/** A version's words for a row: white space collapsed, at most 120 characters. */
export function excerpt(text) {
  const flat = String(text ?? '').replace(/\s+/gu, ' ').trim();
  return flat.length > EXCERPT ? `${flat.slice(0, EXCERPT - 1)}…` : flat;
}

const plural = (n, one, more) => `${n} ${n === 1 ? one : more}`;

const ICONS = {
  roads: [['path', { d: 'M8 14 V8.5 M8 8.5 L3.5 3 M8 8.5 L12.5 3' }]],
  list: [['path', { d: 'M3 4.5 H13 M3 8 H13 M3 11.5 H13' }]],
  star: [['path', { d: 'M8 2.3 L9.7 6 L13.7 6.4 L10.7 9.1 L11.6 13.1 L8 11 L4.4 13.1 L5.3 9.1 L2.3 6.4 L6.3 6 Z' }]],
};

function branchIcon(right) {
  const svg = icon(
    [
      ['path', { d: 'M8 14 V8.5' }],
      ['path', { class: `branch-arm${right ? '' : ' is-lit'}`, d: 'M8 8.5 L3.5 3' }],
      ['path', { class: `branch-arm${right ? ' is-lit' : ''}`, d: 'M8 8.5 L12.5 3' }],
    ],
    { size: 13 },
  );
  return svg;
}

/**
 * Draws into `host` and answers {show, refresh, letGo}. `now` is the clock
 * the times are said against; `onPick` opens ({paragraphId, seq, text, when})
 * or closes (null) the comparison on the page.
 */
export function createHistoryPanel(host, session, { now = () => Date.now(), onPick = () => {} } = {}) {
  let mode = historyMode();
  let showing = null;
  let selected = null;
  const opened = new Set();
  let chosenAt = new Map();
  let roadOrder = new Map();
  let byText = new Map();
  let marked = null;
  let fetching = null;
  let unread = null;
  let dragging = false;
  // What the rows of the last draw stood for, by seq.
  let drawn = new Map();

  host.classList.add('history');

  function fetch(pid) {
    if (session.ready(pid) || fetching === pid || unread === pid) return;
    fetching = pid;
    Promise.resolve()
      .then(() => session.fetchVersions(pid))
      .then(
        () => {
          if (fetching === pid) fetching = null;
          if (unread === pid) unread = null;
          if (showing === pid) draw(pid, true);
        },
        () => {
          if (fetching === pid) fetching = null;
          unread = pid;
          if (showing === pid) draw(pid, true);
        },
      );
  }

  function forget() {
    selected = null;
    chosenAt = new Map();
    roadOrder = new Map();
  }

  function closeComparison() {
    selected = null;
    onPick(null);
  }

  function head(count, home) {
    const top = el('div', 'hist-head');
    top.append(el('h2', 'hist-title', 'History'));
    if (count !== null) top.append(el('span', 'hist-count', count));
    if (home) {
      const b = button('hist-home', 'Show current versions', '');
      b.textContent = 'Show current versions';
      top.append(b);
    }
    const modes = el('div', 'hist-modes');
    modes.setAttribute('role', 'group');
    modes.setAttribute('aria-label', 'History view');
    for (const [id, title] of [
      ['roads', 'Follow one line of edits'],
      ['list', 'Every version, in order'],
    ]) {
      const b = button('hist-mode', title);
      b.dataset.mode = id;
      b.setAttribute('aria-pressed', String(mode === id));
      b.append(icon(ICONS[id], { size: 13 }));
      modes.append(b);
    }
    top.append(modes);
    return top;
  }

  // Where an ancestral version came from, said from the shown paragraph.
  function whence(from, parents) {
    if (parents.length < 2) return 'from the paragraph this split from';
    if (parents.length > 2) return 'from a paragraph this replaced';
    if (from === parents[0]) return 'from the paragraph above';
    if (from === parents[1]) return 'from the paragraph below';
    // Further back: whichever parent it lies behind.
    const seen = new Set();
    const stack = [parents[1]];
    while (stack.length) {
      const id = stack.pop();
      if (seen.has(id)) continue;
      seen.add(id);
      if (id === from) return 'from the paragraph below';
      stack.push(...session.log.parentsOf(id));
    }
    return 'from the paragraph above';
  }

  function row(v, { current, ancestral, offRoad, lastOnLine, junction, drafts, stars, all, parents, fork }) {
    const item = el('li', 'hist-row');
    item.dataset.seq = String(v.id);
    if (current) item.classList.add('is-current');
    if (offRoad) item.classList.add('is-off-road');
    if (ancestral) item.classList.add('is-ancestral');
    if (selected === v.id || (selected === null && current)) item.classList.add('is-selected');
    item.draggable = true;

    const main = el('div', 'hist-main');
    main.setAttribute('role', 'button');
    main.tabIndex = 0;
    const time = el('time', 'hist-time', howLongAgo(v.at, now()));
    time.title = exactly(v.at);
    const line = el('div', 'hist-line');
    line.append(time);
    if (current) line.append(el('span', 'hist-chip hist-current', 'current'));
    if (lastOnLine) line.append(el('span', 'hist-note', 'last on this line'));
    if (junction) line.append(el('span', 'hist-note', 'history splits here'));
    if (drafts.length) {
      const tag = el('span', 'hist-chip hist-draft', drafts[0].name + (drafts.length > 1 ? ` +${drafts.length - 1}` : ''));
      tag.title = drafts.map((d) => `${d.name} — ${exactly(d.at)}`).join('\n');
      line.append(tag);
    }
    main.append(line);
    if (ancestral) main.append(el('div', 'hist-whence', whence(v.from, parents)));
    const words = excerpt(v.text);
    const text = el('div', 'hist-text');
    if (words === '') text.append(el('em', 'hist-empty', 'empty'));
    else text.textContent = words;
    main.append(text);
    if (v.fromVersion !== null && v.fromVersion !== undefined) {
      const source = all.find((x) => x.id === v.fromVersion);
      if (source) main.append(el('div', 'hist-from', `put back from ${howLongAgo(source.at, now())}, below`));
    }
    item.append(main);

    const on = stars.has(v.id);
    const star = button('hist-star', on ? 'Starred' : 'Star this version', on ? 'Remove star' : 'Star this version');
    star.setAttribute('aria-pressed', String(on));
    star.append(icon(ICONS.star, { size: 13 }));
    item.append(star);

    if (fork) {
      const { roads, road, liveRoad } = fork;
      const n = roads.length;
      const k = roads.indexOf(road) + 1;
      const words =
        n > 2
          ? `Line ${k} of ${n} from here. Click for the next.`
          : liveRoad
            ? 'Show the other line of edits'
            : 'Show current versions';
      const b = button('hist-branch', words);
      b.dataset.fork = String(v.id);
      // The later road on the right.
      b.append(branchIcon(road === Math.max(...roads)));
      if (n > 2) b.append(el('span', 'hist-road', `${k}/${n}`));
      item.append(b);
      item.classList.add('has-branch');
    }
    return item;
  }

  function draw(pid, forced) {
    pid = pid ?? null;
    if (pid !== showing) {
      // Another paragraph has roads of its own; a failed read is tried again.
      forget();
      unread = null;
    }
    if (pid && !session.ready(pid)) fetch(pid);
    if (!forced && pid === showing) {
      if (!pid) return;
      // While the writer types the words match no version: one lookup.
      if ((byText.get(session.text(pid)) ?? null) === marked) return;
    }
    showing = pid;

    if (!showing) {
      marked = null;
      byText = new Map();
      drawn = new Map();
      host.replaceChildren(head(null, false), el('p', 'hist-empty-note', 'Click in a paragraph to see its versions.'));
      return;
    }

    const stars = session.starred();
    const all = session.versionsOf(showing) || [];
    const own = all.filter((v) => !v.from);
    const older = all.filter((v) => v.from);
    byText = new Map();
    for (let i = own.length - 1; i >= 0; i--) byText.set(own[i].text, own[i].id);
    const current = byText.get(session.text(showing)) ?? null;
    marked = current;

    const shape = roadsOf(own, chosenAt);
    const byId = new Map(own.map((v) => [v.id, v]));
    const rows = mode === 'list' ? own : shape.shown.map((s) => byId.get(s));
    const parents = session.log.parentsOf(showing);

    // Each draft on the first row, in drawing order, at or before its seq.
    const drafts = [...(session.drafts() || [])].sort((a, b) => b.seq - a.seq);
    const listed = rows.concat(opened.has(showing) ? older : []);
    const onRow = new Map();
    for (const d of drafts) {
      const hit = listed.find((v) => v.id <= d.seq && !onRow.get(v.id)?.includes(d));
      if (!hit) continue;
      if (!onRow.has(hit.id)) onRow.set(hit.id, []);
      onRow.get(hit.id).push(d);
    }

    drawn = new Map(all.map((v) => [v.id, v]));
    roadOrder = new Map();
    const list = el('ol', 'hist-list');
    rows.forEach((v, i) => {
      let fork = null;
      if (mode === 'roads' && shape.forks.has(v.id)) {
        const roads = shape.forks.get(v.id);
        roadOrder.set(v.id, roads);
        const road = i > 0 ? rows[i - 1].id : shape.onRoad.get(v.id);
        fork = { roads, road, liveRoad: shape.live.has(road) };
      }
      list.append(
        row(v, {
          current: v.id === current,
          ancestral: false,
          offRoad: !shape.live.has(v.id),
          lastOnLine: mode === 'roads' && i === 0 && !shape.atNewest,
          junction: shape.junctions.has(v.id),
          drafts: onRow.get(v.id) ?? [],
          stars,
          all,
          parents,
          fork,
        }),
      );
    });

    const hidden = mode === 'roads' ? own.length - rows.length : 0;
    const count = hidden > 0 ? `${rows.length} of ${own.length}` : plural(own.length, 'version', 'versions');
    const parts = [head(count, mode === 'roads' && !shape.atNewest)];
    if (own.length === 0) {
      if (unread === showing) {
        parts.push(
          el('p', 'hist-empty-note is-trouble', 'Couldn’t read this paragraph’s history.'),
          el('p', 'hist-empty-note', 'Click away and back to try again.'),
        );
      } else {
        parts.push(el('p', 'hist-empty-note', 'No versions yet. Change this paragraph and move on to save one.'));
      }
    } else {
      parts.push(list);
    }
    if (older.length) {
      const shown = opened.has(showing);
      const words = `${shown ? 'Hide' : 'Show'} ${plural(older.length, 'version', 'versions')} from before this paragraph`;
      const divider = button('hist-divider', words, '');
      divider.textContent = words;
      divider.setAttribute('aria-expanded', String(shown));
      parts.push(divider);
      if (shown) {
        const before = el('ol', 'hist-list is-ancestral');
        for (const v of older) {
          before.append(
            row(v, {
              current: false,
              ancestral: true,
              offRoad: false,
              lastOnLine: false,
              junction: false,
              drafts: onRow.get(v.id) ?? [],
              stars,
              all,
              parents,
              fork: null,
            }),
          );
        }
        parts.push(before);
      }
    }
    host.replaceChildren(...parts);
  }

  host.addEventListener('pointerdown', () => {
    // A new press: whatever drag came before is over.
    dragging = false;
  });

  host.addEventListener('click', (e) => {
    const t = e.target instanceof Element ? e.target : null;
    if (!t) return;
    const modeButton = t.closest('.hist-mode');
    if (modeButton) {
      mode = modeButton.dataset.mode === 'list' ? 'list' : 'roads';
      writePref(MODE_KEY, mode);
      forget();
      onPick(null);
      draw(showing, true);
      return;
    }
    const branch = t.closest('.hist-branch');
    if (branch) {
      const fork = Number(branch.dataset.fork);
      const roads = roadOrder.get(fork);
      if (roads && roads.length >= 2) {
        const chosen = roads.includes(chosenAt.get(fork)) ? chosenAt.get(fork) : roads[0];
        chosenAt.set(fork, nextRoad(roads, chosen));
      }
      closeComparison();
      draw(showing, true);
      return;
    }
    if (t.closest('.hist-home')) {
      forget();
      onPick(null);
      draw(showing, true);
      return;
    }
    if (t.closest('.hist-divider')) {
      if (showing) {
        if (opened.has(showing)) opened.delete(showing);
        else opened.add(showing);
      }
      draw(showing, true);
      return;
    }
    const item = t.closest('.hist-row');
    if (dragging) {
      dragging = false;
      return;
    }
    if (!item || !showing) return;
    const seq = Number(item.dataset.seq);
    if (t.closest('.hist-star')) {
      const on = t.closest('.hist-star').getAttribute('aria-pressed') === 'true';
      session.starVersion(seq, !on);
      draw(showing, true);
      return;
    }
    const v = drawn.get(seq);
    if (!v) return;
    const isCurrent = !v.from && seq === marked;
    if (isCurrent || seq === selected) {
      onPick(null);
      selected = isCurrent ? seq : null;
    } else {
      selected = seq;
      onPick({ paragraphId: showing, seq, text: v.text ?? '', when: howLongAgo(v.at, now()) });
    }
    draw(showing, true);
  });

  host.addEventListener('keydown', (e) => {
    if ((e.key === 'Enter' || e.key === ' ') && e.target instanceof Element && e.target.classList.contains('hist-main')) {
      e.preventDefault();
      e.target.click();
    }
  });

  host.addEventListener('dragstart', (e) => {
    const item = e.target instanceof Element ? e.target.closest('.hist-row') : null;
    if (!item || !showing || !e.dataTransfer) return;
    const v = drawn.get(Number(item.dataset.seq));
    if (!v) return;
    dragging = true;
    const text = v.text ?? '';
    e.dataTransfer.setData(VERSION_MIME, JSON.stringify({ paragraphId: showing, seq: v.id, text }));
    e.dataTransfer.setData('text/plain', text);
    e.dataTransfer.effectAllowed = 'copy';
  });

  draw(null, true);

  return {
    show: (paragraphId) => draw(paragraphId ?? null, false),
    refresh: () => draw(showing, true),
    letGo() {
      if (selected === null) return;
      selected = null;
      draw(showing, true);
    },
  };
}
