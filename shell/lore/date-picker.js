// The modal in which a date is picked on a world's own calendar: a year with
// its era, a month, and that month's days in the world's own weekdays, for one
// or both ends of a span. Nothing is kept until Done. All arithmetic is the
// calendar engine's; a date comes back in the calendar's own year, never an
// era year, so renaming an era cannot move it. Every name from the world goes
// in as text. Importing this module touches no page.
//
// It is long because the modal is one body of state (the world, calendar,
// year, month and both ends of a span) that its day grid, its month, year
// and era lists, its age field and its keys all read and set; the calendar
// arithmetic itself is core/lore's.

import {
  compile,
  read,
  moment,
  yearParts,
  internalYear,
  displayYear,
  eraFor,
  eraYear,
  eraYearWords,
  yearFromEra,
  countsDown,
  groupYear,
  isLeapYear,
  yearStartDay,
  bigOf,
} from '../../core/lore/clock.js';

const YEARS_PER_BUILD = 60;
const YEARS_KEPT = 360;
const NEAR_EDGE = 60;
const TYPED_YEAR_WAIT = 250;

/** A calendar shape compiled with its Year 1 at 0, or null when it does not compile. */
export function compileCalendar(shape) {
  try {
    return compile({ ...(shape && typeof shape === 'object' ? shape : {}), start: 0n });
  } catch {
    return null;
  }
}

const floorDiv = (a, b) => (a >= 0n ? a / b : -((-a + b - 1n) / b));
const shortOf = (era) => (era ? (typeof era.abbr === 'string' && era.abbr) || era.name || '' : '');

/** A part's name, or what stands for it. */
export function partName(p) {
  if (!p) return '';
  if (p.name) return p.name;
  return p.kind === 'month' ? `Month ${p.index + 1}` : 'Days between months';
}

/** A calendar year in words: the era's way within an era, else "Year 1,422". */
export function yearWords(calendar, year) {
  const era = eraFor(calendar, year);
  return era ? eraYearWords(era, year) : `Year ${groupYear(year)}`;
}

// The most days any month or run of extra days of a calendar can hold, leap days included.
function longestPart(cal) {
  let most = 1;
  for (const m of cal.months) {
    let days = m.days;
    for (const r of cal.rules) if (r.month === m.index && r.days > 0) days += r.days;
    most = Math.max(most, days);
  }
  for (const x of cal.extraDays) most = Math.max(most, x.days);
  return most;
}

function el(tag, props = {}, ...kids) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'text') e.textContent = v;
    else if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (v === true) e.setAttribute(k, '');
    else e.setAttribute(k, String(v));
  }
  for (const kid of kids) if (kid) e.append(kid);
  return e;
}

const two = (n) => String(n).padStart(2, '0');
const lower = (s) => String(s ?? '').toLowerCase();

/** Opens the picker; answers {close}, or null when no offered world's calendar compiles. */
export function openDatePicker({
  mount,
  anchor = null,
  title = 'Date',
  worlds = [],
  worldId = null,
  sides: given = [],
  focus = 0,
  time = false,
  yearOnly = true,
  onDone = () => {},
  onClose = () => {},
}) {
  const ws = worlds.map((w) => ({ ...w, name: typeof w.name === 'string' ? w.name : '', trail: Array.isArray(w.trail) ? w.trail : [], cal: compileCalendar(w.shape) }));
  if (!ws.some((w) => w.cal)) return null;
  const worldOf = (id) => ws.find((w) => w.id === id) ?? null;

  const sides = given.slice(0, 2).map((s) => {
    const hasTime = s?.value?.date && s.value.date.hour !== undefined && s.value.date.hour !== null;
    const noun = typeof s?.noun === 'string' && s.noun ? s.noun : '';
    return {
      label: String(s?.label ?? ''),
      noun,
      optional: !!s?.optional,
      clearLabel: s?.clearLabel ?? (noun ? `Clear ${lower(noun)}` : 'Clear date'),
      value: s?.value ?? null,
      given: s?.value ?? null,
      changed: false,
      hour: hasTime ? String(s.value.date.hour) : '',
      minute: hasTime ? two(s.value.date.minute ?? 0) : '',
    };
  });
  let lit = Math.min(Math.max(0, Number(focus) || 0), sides.length - 1);

  // The view: which world, calendar, year and part are showing.
  const view = {};
  function showDate(world, date) {
    view.world = world;
    view.cal = world.cal;
    const cid = date && view.cal.calendars.has(date.calendar) ? date.calendar : view.cal.primary;
    view.calendar = cid;
    view.year = date ? (bigOf(date.year) ?? 1n) : 1n;
    if (view.year === 0n) view.year = 1n;
    view.part = date && (date.month !== undefined || date.extra !== undefined) ? (date.month !== undefined ? { kind: 'month', index: date.month } : { kind: 'extra', index: date.extra }) : null;
    fixPart();
  }
  const calendarShowing = () => view.cal.calendars.get(view.calendar);
  const worldInternal = () => internalYear(view.year) + calendarShowing().shift;
  const partsShowing = () => yearParts(view.cal, worldInternal());
  function fixPart() {
    const parts = partsShowing();
    if (!view.part || !parts.some((p) => p.kind === view.part.kind && p.index === view.part.index)) view.part = { kind: parts[0].kind, index: parts[0].index };
  }
  {
    const order = [lit, ...sides.map((_, i) => i).filter((i) => i !== lit)];
    const first = order.map((i) => sides[i].value).find((v) => v && worldOf(v.world));
    const w = first ? worldOf(first.world) : null;
    if (w && w.cal) showDate(w, first.date);
    else showDate(worldOf(worldId)?.cal ? worldOf(worldId) : ws.find((w2) => w2.cal), null);
  }

  const veil = el('div', { class: 'dp-veil' });
  const box = el('div', { class: 'dp', role: 'dialog', 'aria-modal': 'true', 'aria-label': title });
  veil.append(box);
  let sub = null;
  let note = '';
  let trouble = '';
  let ageText = null;
  let closed = false;

  function close() {
    if (closed) return;
    closed = true;
    clearTimeout(typedTimer);
    document.removeEventListener('keydown', onKey, true);
    veil.remove();
    onClose();
    anchor?.focus?.();
  }

  // --- Reading ends ---------------------------------------------------------
  const calOfValue = (v) => (v ? worldOf(v.world)?.cal ?? null : null);
  function dayOfValue(v) {
    const cal = calOfValue(v);
    if (!cal || !v.date || (v.date.month === undefined && v.date.extra === undefined)) return null;
    try {
      return floorDiv(secondsOf(v, null), cal.day);
    } catch {
      return null;
    }
  }
  function secondsOf(v, side) {
    const cal = calOfValue(v);
    const d = { ...v.date };
    delete d.hour;
    delete d.minute;
    delete d.second;
    if (side && side.hour.trim() !== '') {
      d.hour = Number(side.hour);
      d.minute = side.minute.trim() === '' ? 0 : Number(side.minute);
    }
    return moment(cal, d);
  }
  function cardYear(v) {
    const cal = calOfValue(v);
    if (!v || !cal) return 'Not set';
    const calendar = cal.calendars.get(v.date.calendar) ?? cal.calendars.get(cal.primary);
    return yearWords(calendar, bigOf(v.date.year) ?? 1n);
  }
  function timeOf(side) {
    const cal = calOfValue(side.value);
    if (!cal || side.hour.trim() === '') return '';
    const h = Number(side.hour);
    const m = side.minute.trim() === '' ? 0 : Number(side.minute);
    if (!Number.isInteger(h) || h < 0 || h >= cal.units.hoursPerDay || !Number.isInteger(m) || m < 0 || m >= cal.units.minutesPerHour) return '';
    return ` · ${two(h)}:${two(m)}`;
  }
  function cardLine(side) {
    const v = side.value;
    if (!v) return side.optional ? 'Optional' : 'Pick a day below';
    if (v.precision === 'year') return 'Whole year';
    const cal = calOfValue(v);
    if (!cal) return '';
    try {
      const r = read(cal, secondsOf(v, null), v.date.calendar);
      return `${partName(r.part)} · Day ${r.dayOfPart}${timeOf(side)}`;
    } catch {
      return '';
    }
  }
  const calendarPath = (v) => {
    const w = worldOf(v?.world) ?? view.world;
    const cal = w.cal;
    const c = cal ? cal.calendars.get(v?.date?.calendar) ?? cal.calendars.get(cal.primary) : null;
    const parts = [];
    if (ws.length > 1 && w.name) parts.push(w.name);
    if (c?.name) parts.push(c.name);
    return parts.join(' · ');
  };

  // --- Picks of the era list ------------------------------------------------
  const picks = [];
  for (const w of ws) {
    if (!w.cal) continue;
    for (const c of w.cal.calendars.values()) {
      if (c.eras.length === 0) picks.push({ world: w, calendar: c, era: null });
      else for (const era of c.eras) picks.push({ world: w, calendar: c, era });
    }
  }

  // --- Setting ends ---------------------------------------------------------
  function setLit(value) {
    const side = sides[lit];
    side.value = value;
    side.changed = true;
    if (!value || value.precision === 'year') {
      side.hour = '';
      side.minute = '';
    }
    if (lit === 0 && sides.length === 2 && value && !sides[1].value) lit = 1;
  }
  function pickDay(day) {
    const date = { calendar: view.calendar, year: Number(view.year), [view.part.kind === 'month' ? 'month' : 'extra']: view.part.index, day };
    setLit({ world: view.world.id, date, precision: 'day' });
    trouble = '';
    render();
  }
  function stepYear(by) {
    let y = view.year + BigInt(by);
    if (y === 0n) y += BigInt(by);
    view.year = y;
    fixPart();
    render();
  }
  function stepPart(by) {
    const parts = partsShowing();
    const i = parts.findIndex((p) => p.kind === view.part.kind && p.index === view.part.index) + by;
    if (i < 0 || i >= parts.length) {
      let y = view.year + BigInt(by);
      if (y === 0n) y += BigInt(by);
      view.year = y;
      const next = partsShowing();
      const p = by < 0 ? next[next.length - 1] : next[0];
      view.part = { kind: p.kind, index: p.index };
    } else view.part = { kind: parts[i].kind, index: parts[i].index };
    render();
  }
  function typedYear(text) {
    const era = eraFor(calendarShowing(), view.year);
    const t = String(text).trim();
    const n = /^[+-]?\d+$/.test(t) ? BigInt(t) : null;
    if (n === null || n === 0n) {
      trouble = 'Enter a whole year. There is no year 0.';
      render();
      return;
    }
    const year = era ? yearFromEra(era, n) : n;
    const inEra = !era || (year !== 0n && eraFor({ eras: [era] }, year));
    if (!inEra) {
      trouble = `${era.name} has no year ${t}.`;
      render();
      return;
    }
    trouble = '';
    view.year = year;
    fixPart();
    render();
  }
  function usePick(pick) {
    if (pick.world === view.world) {
      const wi = worldInternal();
      view.calendar = pick.calendar.id;
      view.year = displayYear(wi - pick.calendar.shift);
    } else {
      view.world = pick.world;
      view.cal = pick.world.cal;
      view.calendar = pick.calendar.id;
      view.year = 1n;
      view.part = null;
    }
    if (pick.era && eraFor({ eras: [pick.era] }, view.year) === null) {
      const e = pick.era;
      view.year = BigInt(e.from ?? e.to ?? 1);
      view.part = null;
    }
    fixPart();
    closeSub();
    render();
  }

  // --- Small lists ----------------------------------------------------------
  function closeSub() {
    if (!sub) return;
    sub.veil.remove();
    sub.cleanup?.();
    sub = null;
  }
  function openSub(heading, build) {
    closeSub();
    const list = el('div', { class: 'dp-sub', role: 'dialog', 'aria-label': heading });
    const subVeil = el('div', { class: 'dp-sub-veil' }, list);
    let downOnVeil = false;
    subVeil.addEventListener('pointerdown', (e) => (downOnVeil = e.target === subVeil));
    subVeil.addEventListener('click', (e) => {
      if (downOnVeil && e.target === subVeil) closeSub();
    });
    list.append(el('div', { class: 'dp-sub-head' }, el('span', { text: heading }), el('button', { type: 'button', class: 'dp-x', title: 'Close this list', 'aria-label': 'Close this list', text: '✕', onclick: closeSub })));
    sub = { veil: subVeil, list };
    build(list);
    box.append(subVeil);
  }
  function arrowKeys(container, selector) {
    container.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      const rows = [...container.querySelectorAll(selector)].filter((r) => !r.hidden);
      if (rows.length === 0) return;
      e.preventDefault();
      const i = rows.indexOf(document.activeElement);
      const j = i < 0 ? 0 : (i + (e.key === 'ArrowDown' ? 1 : -1) + rows.length) % rows.length;
      rows[j].focus();
    });
  }
  function openMonths() {
    const era = eraFor(calendarShowing(), view.year);
    const heading = `Month of ${era ? eraYearWords(era, view.year, '') : groupYear(view.year)}${shortOf(era) ? ` ${shortOf(era)}` : ''}`;
    openSub(heading, (list) => {
      const rows = el('div', { class: 'dp-months' });
      let marked = null;
      for (const p of partsShowing()) {
        const leap = p.leapDays ? ` · leap ${p.leapDays > 0 ? '+' : '\u2212'}${Math.abs(p.leapDays)}` : '';
        const showing = p.kind === view.part.kind && p.index === view.part.index;
        const row = el(
          'button',
          {
            type: 'button',
            class: `dp-row${p.kind === 'extra' ? ' is-extra' : ''}${showing ? ' is-marked' : ''}`,
            onclick: () => {
              view.part = { kind: p.kind, index: p.index };
              closeSub();
              render();
            },
          },
          el('span', { class: 'dp-row-name', text: partName(p) }),
          el('span', { class: 'dp-row-more', text: `${p.days} ${p.days === 1 ? 'day' : 'days'}${leap}` }),
        );
        if (showing) marked = row;
        rows.append(row);
      }
      arrowKeys(rows, '.dp-row');
      list.append(rows);
      queueMicrotask(() => marked?.focus());
    });
  }
  function eraRange(era) {
    // Internal years of the showing era, in this calendar's years.
    if (!era) return [null, null];
    return [era.from !== undefined && era.from !== null ? internalYear(era.from) : null, era.to !== undefined && era.to !== null ? internalYear(era.to) : null];
  }
  let typedTimer = null;
  function openYears(typed = '') {
    const calendar = calendarShowing();
    const era = eraFor(calendar, view.year);
    const [lo, hi] = eraRange(era);
    openSub('Year', (list) => {
      const find = el('input', { class: 'dp-find', type: 'text', placeholder: 'Type a year', 'aria-label': 'Type a year' });
      find.value = typed;
      const scroller = el('div', { class: 'dp-years' });
      list.append(find, scroller);
      let first = null;
      let last = null;
      const rowOf = (iy) => {
        const y = displayYear(iy);
        const e = eraFor(calendar, y);
        const more = [];
        if (e && eraYear(e, y) !== y) more.push(`year ${groupYear(y)}`);
        if (isLeapYear(view.cal, iy + calendar.shift)) more.push('leap');
        const words = e ? (countsDown(e) ? `(${groupYear(eraYear(e, y))})` : groupYear(eraYear(e, y))) : groupYear(y);
        const row = el(
          'button',
          {
            type: 'button',
            class: `dp-row${y === view.year ? ' is-marked' : ''}`,
            'data-year': String(y),
            onclick: () => {
              view.year = y;
              fixPart();
              closeSub();
              render();
            },
          },
          el('span', { class: 'dp-row-name', text: words }),
          el('span', { class: 'dp-abbr', text: shortOf(e) }),
          el('span', { class: 'dp-row-more', text: more.join(' · ') }),
        );
        return row;
      };
      const clampLo = (v) => (lo !== null && v < lo ? lo : v);
      const clampHi = (v) => (hi !== null && v > hi ? hi : v);
      function buildAround(iy) {
        scroller.replaceChildren();
        first = clampLo(iy - BigInt(YEARS_PER_BUILD / 2));
        last = clampHi(first + BigInt(YEARS_PER_BUILD - 1));
        for (let y = first; y <= last; y++) scroller.append(rowOf(y));
      }
      function centre(y) {
        const row = scroller.querySelector(`[data-year="${y}"]`);
        if (row) scroller.scrollTop = row.offsetTop - scroller.clientHeight / 2 + row.offsetHeight / 2;
        return row;
      }
      buildAround(internalYear(view.year));
      scroller.addEventListener('scroll', () => {
        if (scroller.scrollTop < NEAR_EDGE && (lo === null || first > lo)) {
          const from = clampLo(first - BigInt(YEARS_PER_BUILD));
          const before = scroller.scrollHeight;
          const frag = document.createDocumentFragment();
          for (let y = from; y < first; y++) frag.append(rowOf(y));
          scroller.prepend(frag);
          first = from;
          scroller.scrollTop += scroller.scrollHeight - before;
          while (last - first + 1n > BigInt(YEARS_KEPT)) {
            scroller.lastElementChild.remove();
            last -= 1n;
          }
        } else if (scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < NEAR_EDGE && (hi === null || last < hi)) {
          const to = clampHi(last + BigInt(YEARS_PER_BUILD));
          for (let y = last + 1n; y <= to; y++) scroller.append(rowOf(y));
          last = to;
          while (last - first + 1n > BigInt(YEARS_KEPT)) {
            const h = scroller.firstElementChild.offsetHeight;
            scroller.firstElementChild.remove();
            first += 1n;
            scroller.scrollTop -= h;
          }
        }
      });
      const seek = () => {
        const t = find.value.trim();
        if (!/^[+-]?\d+$/.test(t) || BigInt(t) === 0n) return;
        const y = era ? yearFromEra(era, BigInt(t)) : BigInt(t);
        if (y === 0n) return;
        const iy = internalYear(y);
        if ((lo !== null && iy < lo) || (hi !== null && iy > hi)) return;
        if (iy < first || iy > last) buildAround(iy);
        scroller.querySelectorAll('.is-found').forEach((r) => r.classList.remove('is-found'));
        centre(displayYear(iy))?.classList.add('is-found');
      };
      find.addEventListener('input', () => {
        clearTimeout(typedTimer);
        typedTimer = setTimeout(seek, TYPED_YEAR_WAIT);
      });
      find.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter') return;
        e.preventDefault();
        closeSub();
        typedYear(find.value);
      });
      queueMicrotask(() => {
        centre(view.year);
        find.focus();
        if (typed) seek();
      });
    });
  }
  function spanWords(era) {
    const has = (v) => v !== undefined && v !== null;
    if (has(era.from) && has(era.to)) return `${groupYear(era.from)} – ${groupYear(era.to)}`;
    if (has(era.from)) return `from ${groupYear(era.from)}`;
    if (has(era.to)) return `until ${groupYear(era.to)}`;
    return 'every year';
  }
  function openEras() {
    openSub('World, calendar and era', (list) => {
      const find = el('input', { class: 'dp-find', type: 'search', placeholder: 'Find an era, calendar or world', 'aria-label': 'Find an era, calendar or world' });
      const rows = el('div', { class: 'dp-eras' });
      const none = el('p', { class: 'dp-none', text: 'No matches.', hidden: true });
      list.append(find, rows, none);
      const headings = [];
      let marked = null;
      const placesSeen = new Set();
      for (const w of ws) {
        const trailNames = w.trail.map((p) => String(p?.name ?? ''));
        const groupHeads = [];
        w.trail.forEach((p) => {
          const key = String(p?.id ?? '');
          if (placesSeen.has(key)) return;
          placesSeen.add(key);
          const h = el('div', { class: 'dp-head is-place', text: String(p?.name ?? '') });
          rows.append(h);
          groupHeads.push(h);
        });
        const worldHead = w.name ? el('div', { class: 'dp-head is-world', text: w.name }) : null;
        if (worldHead) rows.append(worldHead);
        if (!w.cal) {
          rows.append(el('p', { class: 'dp-broken', text: 'Its calendar needs fixing before a date can be read in it.' }));
          continue;
        }
        for (const c of w.cal.calendars.values()) {
          let calHead = null;
          const mine = picks.filter((p) => p.world === w && p.calendar === c);
          if (c.eras.length > 0) {
            calHead = el('div', { class: 'dp-head is-calendar', text: c.name });
            rows.append(calHead);
          }
          for (const pick of mine) {
            const words = [...trailNames, w.name, c.name, pick.era?.name ?? '', pick.era ? shortOf(pick.era) : ''].join(' ').toLowerCase();
            const showing = w === view.world && c.id === view.calendar && (pick.era === null || pick.era === eraFor(c, view.calendar === c.id ? view.year : 1n));
            const row = pick.era
              ? el('button', { type: 'button', class: `dp-row${showing ? ' is-marked' : ''}`, onclick: () => usePick(pick) }, el('span', { class: 'dp-row-name', text: pick.era.name }), el('span', { class: 'dp-abbr', text: shortOf(pick.era) }), el('span', { class: 'dp-row-more', text: spanWords(pick.era) }))
              : el('button', { type: 'button', class: `dp-row${showing ? ' is-marked' : ''}`, onclick: () => usePick(pick) }, el('span', { class: 'dp-row-name', text: c.name }), el('span', { class: 'dp-row-more', text: 'no eras' }));
            row.dataset.words = words;
            rows.append(row);
            if (showing) marked = row;
            headings.push({ row, heads: [...groupHeads, worldHead, calHead].filter(Boolean) });
          }
        }
      }
      const filter = () => {
        const q = find.value.trim().toLowerCase();
        const shownHeads = new Set();
        let any = false;
        for (const { row, heads } of headings) {
          row.hidden = q !== '' && !row.dataset.words.includes(q);
          if (!row.hidden) {
            any = true;
            heads.forEach((h) => shownHeads.add(h));
          }
        }
        rows.querySelectorAll('.dp-head').forEach((h) => (h.hidden = !shownHeads.has(h)));
        none.hidden = any;
      };
      find.addEventListener('input', filter);
      find.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          rows.querySelector('.dp-row:not([hidden])')?.click();
        } else if (e.key === 'ArrowDown') {
          e.preventDefault();
          rows.querySelector('.dp-row:not([hidden])')?.focus();
        }
      });
      arrowKeys(rows, '.dp-row');
      queueMicrotask(() => {
        marked?.scrollIntoView({ block: 'center' });
        find.focus();
      });
    });
  }

  // --- The age row ----------------------------------------------------------
  function ageState() {
    const other = sides[1 - lit];
    const otherNoun = other.noun ? `the ${lower(other.noun)} date` : 'the other date';
    const cal = calOfValue(other.value);
    if (!other.value || !cal) return { enabled: false, hint: `Set ${otherNoun} first.` };
    return { enabled: true, hint: lit === 0 ? `before ${otherNoun}` : `after ${otherNoun}` };
  }
  function yearsBetween() {
    const [a, b] = sides.map((s) => s.value);
    if (!a || !b || a.world !== b.world) return '';
    const cal = calOfValue(a);
    if (!cal) return '';
    try {
      const sa = secondsOf(a, sides[0]);
      const sb = secondsOf(b, sides[1]);
      const ra = read(cal, sa);
      const rb = read(cal, sb);
      const ia = internalYear(ra.worldYear);
      const ib = internalYear(rb.worldYear);
      let n = ib - ia;
      const into = (s, r) => s - yearStartDay(cal, internalYear(r.worldYear)) * cal.day;
      if (n > 0n && into(sb, rb) < into(sa, ra)) n -= 1n;
      if (n < 0n && into(sb, rb) > into(sa, ra)) n += 1n;
      return String(n < 0n ? -n : n);
    } catch {
      return '';
    }
  }
  function setAge(text) {
    const t = String(text).trim();
    if (!/^\d+$/.test(t)) {
      trouble = 'Type a whole number of years.';
      render();
      return;
    }
    const other = sides[1 - lit];
    const cal = calOfValue(other.value);
    const d = other.value.date;
    const calendar = cal.calendars.get(d.calendar) ?? cal.calendars.get(cal.primary);
    const n = BigInt(t) * (lit === 0 ? -1n : 1n);
    const year = displayYear(internalYear(bigOf(d.year) ?? 1n) + n);
    const date = { ...d, calendar: calendar.id, year: Number(year) };
    // The day the other end fell on, kept when the new year has it.
    const kind = date.month !== undefined ? 'month' : date.extra !== undefined ? 'extra' : null;
    if (kind && date.day !== undefined) {
      const part = yearParts(cal, internalYear(year) + calendar.shift).find((p) => p.kind === kind && p.index === date[kind]);
      if (part && date.day > part.days) date.day = part.days;
    }
    setLit({ world: other.value.world, date, precision: other.value.precision });
    sides[lit].hour = other.hour;
    sides[lit].minute = other.minute;
    ageText = null;
    trouble = '';
    const w = worldOf(other.value.world);
    showDate(w, date);
    render();
  }

  // --- Done -----------------------------------------------------------------
  function done() {
    const out = [];
    for (const side of sides) {
      if (!side.changed) {
        out.push(side.given);
        continue;
      }
      if (!side.value) {
        if (side.optional) {
          out.push(null);
          continue;
        }
        return refuse(side.noun ? `Pick a ${lower(side.noun)} day first.` : 'Pick a day first.');
      }
      const cal = calOfValue(side.value);
      const date = { ...side.value.date };
      delete date.hour;
      delete date.minute;
      let precision = side.value.precision === 'year' ? 'year' : 'day';
      if (precision !== 'year' && side.hour.trim() !== '') {
        const h = side.hour.trim();
        const m = side.minute.trim();
        const maxH = cal.units.hoursPerDay - 1;
        const maxM = cal.units.minutesPerHour - 1;
        if (!/^\d+$/.test(h) || Number(h) > maxH) return refuse(`${side.label}: type an hour from 0 to ${maxH}.`);
        if (m !== '' && (!/^\d+$/.test(m) || Number(m) > maxM)) return refuse(`${side.label}: type a minute from 0 to ${maxM}.`);
        date.hour = Number(h);
        date.minute = m === '' ? 0 : Number(m);
        precision = 'minute';
      }
      out.push({ world: side.value.world, date, precision });
    }
    if (out.length === 2 && out[0] && out[1] && out[0].world === out[1].world && out[0].precision !== 'year' && out[1].precision !== 'year') {
      const cal = calOfValue(out[0]);
      try {
        if (moment(cal, out[1].date) < moment(cal, out[0].date)) {
          const [s, e] = sides;
          return refuse(s.noun && e.noun ? `${e.noun} is before ${lower(s.noun)}.` : 'End is before start.');
        }
      } catch {
        // A date the calendar cannot place is the caller's to refuse.
      }
    }
    try {
      onDone(out);
    } catch (err) {
      return refuse(String(err?.message ?? err));
    }
    close();
    return true;
  }
  function refuse(text) {
    trouble = text;
    render();
    return false;
  }

  // --- Drawing --------------------------------------------------------------
  function render() {
    const keep = document.activeElement && box.contains(document.activeElement) ? document.activeElement.dataset.keep : null;
    const nodes = [];
    nodes.push(
      el('div', { class: 'dp-top' }, el('h2', { class: 'dp-title', text: title }), el('button', { type: 'button', class: 'dp-x', title: 'Close without saving', 'aria-label': 'Close without saving', text: '✕', onclick: close })),
    );
    const cards = el('div', { class: 'dp-cards' });
    sides.forEach((side, i) => {
      if (i === 1) cards.append(el('span', { class: 'dp-arrow', text: '→', 'aria-hidden': 'true' }));
      const label = side.label + (side.optional && sides.length === 2 ? ' (optional)' : '');
      cards.append(
        el(
          'button',
          {
            type: 'button',
            class: `dp-card${i === lit ? ' is-lit' : ''}`,
            'aria-pressed': i === lit ? 'true' : 'false',
            'data-keep': `card-${i}`,
            onclick: () => {
              lit = i;
              const v = side.value;
              const w = v ? worldOf(v.world) : null;
              if (w?.cal) showDate(w, v.date);
              render();
            },
          },
          el('span', { class: 'dp-card-label', text: label }),
          el('span', { class: 'dp-card-path', text: calendarPath(side.value) }),
          el('span', { class: 'dp-card-year', text: cardYear(side.value) }),
          el('span', { class: 'dp-card-line', text: cardLine(side) }),
        ),
      );
    });
    nodes.push(cards);

    const calendar = calendarShowing();
    const era = eraFor(calendar, view.year);
    const many = picks.length >= 2;
    const path = [ws.length > 1 ? view.world.name : '', calendar.name].filter(Boolean).join(' › ');
    const eraButton = el(
      'button',
      { type: 'button', class: 'dp-era', title: many ? 'Change era, calendar or world' : null, disabled: !many, hidden: !many && calendar.eras.length === 0, 'data-keep': 'era', onclick: openEras },
      el('span', { class: 'dp-era-path', text: path }),
      el('span', { class: 'dp-era-name', text: era ? era.name : 'No era' }),
      el('span', { class: 'dp-abbr', text: era && typeof era.abbr === 'string' ? era.abbr : '' }),
      el('span', { class: 'dp-caret', text: '▾', 'aria-hidden': 'true' }),
    );
    nodes.push(eraButton);

    const yearBox = el('input', { class: 'dp-year', type: 'text', inputmode: 'numeric', 'aria-label': 'Year', 'data-keep': 'year' });
    yearBox.value = era ? String(eraYear(era, view.year)) : String(view.year);
    yearBox.addEventListener('change', () => typedYear(yearBox.value));
    yearBox.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        typedYear(yearBox.value);
      }
    });
    // A press opens the list of years; typing here is taken on change or Enter.
    yearBox.addEventListener('click', () => openYears());
    const part = partsShowing().find((p) => p.kind === view.part.kind && p.index === view.part.index);
    nodes.push(
      el(
        'div',
        { class: 'dp-steps' },
        el(
          'div',
          { class: 'dp-group' },
          el('button', { type: 'button', class: 'dp-step', title: 'Previous year', 'aria-label': 'Previous year', text: '‹', 'data-keep': 'py', onclick: () => stepYear(-1) }),
          yearBox,
          el('span', { class: 'dp-abbr', text: shortOf(era) }),
          el('button', { type: 'button', class: 'dp-step', title: 'Next year', 'aria-label': 'Next year', text: '›', 'data-keep': 'ny', onclick: () => stepYear(1) }),
        ),
        el(
          'div',
          { class: 'dp-group' },
          el('button', { type: 'button', class: 'dp-step', title: 'Previous month', 'aria-label': 'Previous month', text: '‹', 'data-keep': 'pm', onclick: () => stepPart(-1) }),
          el('button', { type: 'button', class: 'dp-month', 'data-keep': 'month', onclick: openMonths }, el('span', { text: partName(part) }), el('span', { class: 'dp-caret', text: ' ▾', 'aria-hidden': 'true' })),
          el('button', { type: 'button', class: 'dp-step', title: 'Next month', 'aria-label': 'Next month', text: '›', 'data-keep': 'nm', onclick: () => stepPart(1) }),
        ),
      ),
    );

    // The days, in the world's own weekdays.
    const cal = view.cal;
    const names = cal.weekdays;
    const columns = names.length || 7;
    const grid = el('div', { class: 'dp-days', role: 'grid' });
    grid.style.setProperty('--cols', String(columns));
    if (names.length) for (const n of names) grid.append(el('span', { class: 'dp-wd', text: n.slice(0, 2) }));
    let firstDay = yearStartDay(cal, worldInternal());
    for (const p of partsShowing()) {
      if (p.kind === part.kind && p.index === part.index) break;
      firstDay += BigInt(p.days);
    }
    const lead = Number(((firstDay + BigInt(cal.weekdayOffset)) % BigInt(columns) + BigInt(columns)) % BigInt(columns));
    for (let i = 0; i < lead; i++) grid.append(el('span', { class: 'dp-blank' }));
    const ends = sides.map((s) => dayOfValue(s.value));
    const litDay = ends[lit];
    const [a, b] = ends.length === 2 && ends[0] !== null && ends[1] !== null && sides[0].value.world === view.world.id && sides[1].value.world === view.world.id ? ends : [null, null];
    for (let d = 1; d <= part.days; d++) {
      const day = firstDay + BigInt(d - 1);
      const onWorld = (i) => sides[i]?.value?.world === view.world.id && ends[i] === day;
      const cls = ['dp-day'];
      if (onWorld(0)) cls.push('is-start');
      if (onWorld(1)) cls.push('is-end');
      if (a !== null && day > a && day < b) cls.push('is-between');
      const pressed = litDay === day && sides[lit].value?.world === view.world.id;
      grid.append(el('button', { type: 'button', class: cls.join(' '), 'aria-pressed': pressed ? 'true' : 'false', text: String(d), onclick: () => pickDay(d) }));
    }
    // Blank weeks up to the calendar's longest month, so that stepping
    // months never changes the picker's height.
    const cells = lead + part.days;
    const rows = Math.ceil((columns - 1 + longestPart(cal)) / columns);
    for (let i = cells; i < rows * columns; i++) grid.append(el('span', { class: 'dp-blank dp-pad' }));
    nodes.push(grid);

    if (time) {
      const side = sides[lit];
      const whole = side.value?.precision === 'year';
      const hour = el('input', { class: 'dp-time', type: 'text', inputmode: 'numeric', 'aria-label': 'Hour', disabled: whole, 'data-keep': 'hour' });
      const minute = el('input', { class: 'dp-time', type: 'text', inputmode: 'numeric', 'aria-label': 'Minute', disabled: whole, 'data-keep': 'minute' });
      hour.value = side.hour;
      minute.value = side.minute;
      const typed = () => {
        side.hour = hour.value;
        side.minute = minute.value;
        side.changed = true;
        cards.querySelectorAll('.dp-card-line')[lit].textContent = cardLine(side);
      };
      hour.addEventListener('input', typed);
      minute.addEventListener('input', typed);
      nodes.push(
        el(
          'div',
          { class: 'dp-timerow' },
          el('span', { class: 'dp-label', text: side.noun ? `${side.noun} time` : 'Time' }),
          el('span', { class: 'dp-hint', text: whole ? 'not for a whole year' : 'optional' }),
          hour,
          el('span', { text: ':' }),
          minute,
        ),
      );
    }

    if (sides.length === 2) {
      const st = ageState();
      const age = el('input', { class: 'dp-age', type: 'text', inputmode: 'numeric', 'aria-label': sides[0].label.toLowerCase() === 'born' ? 'Age' : 'Years', disabled: !st.enabled, 'data-keep': 'age' });
      age.value = ageText ?? yearsBetween();
      age.addEventListener('input', () => (ageText = age.value));
      age.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          setAge(age.value);
        }
      });
      nodes.push(
        el(
          'div',
          { class: 'dp-agerow' },
          el('span', { class: 'dp-label', text: sides[0].label.toLowerCase() === 'born' ? 'Age' : 'Years' }),
          age,
          el('button', { type: 'button', class: 'dp-set', text: 'Set', disabled: !st.enabled, onclick: () => setAge(age.value) }),
          el('span', { class: 'dp-hint', text: st.hint }),
        ),
      );
    }
    nodes.push(el('p', { class: 'dp-note', text: note }), el('p', { class: 'dp-trouble', role: 'alert', text: trouble }));

    const side = sides[lit];
    const foot = el('div', { class: 'dp-foot' });
    if (side.optional && side.value) {
      foot.append(
        el('button', {
          type: 'button',
          class: 'dp-clear',
          text: side.clearLabel,
          onclick: () => {
            setLit(null);
            render();
          },
        }),
      );
    }
    foot.append(el('span', { class: 'dp-fill' }));
    if (yearOnly) {
      foot.append(
        el('button', {
          type: 'button',
          class: 'dp-year-only',
          title: 'Date to the year only',
          text: 'Just the year',
          onclick: () => {
            setLit({ world: view.world.id, date: { calendar: view.calendar, year: Number(view.year) }, precision: 'year' });
            render();
          },
        }),
      );
    }
    const doneButton = el('button', { type: 'button', class: 'dp-done', text: 'Done', 'data-keep': 'done', onclick: done });
    foot.append(doneButton);
    nodes.push(foot);

    const subVeil = sub?.veil;
    box.replaceChildren(...nodes);
    if (subVeil) box.append(subVeil);
    const again = keep ? box.querySelector(`[data-keep="${keep}"]`) : null;
    (again ?? (rendered ? null : doneButton))?.focus();
    rendered = true;
  }
  let rendered = false;

  function onKey(e) {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    if (sub) closeSub();
    else close();
  }
  let downOnVeil = false;
  veil.addEventListener('pointerdown', (e) => (downOnVeil = e.target === veil));
  veil.addEventListener('click', (e) => {
    if (downOnVeil && e.target === veil) close();
  });
  document.addEventListener('keydown', onKey, true);
  mount.append(veil);
  render();
  // Opened in the middle, it then stays where it opened: re-centred as its
  // content changed, it would move its buttons from under the pointer.
  const top = Math.max(0, box.getBoundingClientRect().top - veil.getBoundingClientRect().top);
  box.style.alignSelf = 'start';
  box.style.marginTop = `${top}px`;
  box.style.maxHeight = `calc(100vh - ${top}px - 1rem)`;
  return { close };
}
