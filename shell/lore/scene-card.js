// The scene half of the Lore tab: the card that says when and where the
// caret's scene happens on the world's own calendar, the place list, the
// questions that follow a change of planet or date, "At this moment", and the
// two ways of telling the world program that something changes for someone.
// A scene's date and place are labels of the book; a date is never invented.

import { el, button, errorText } from '../kit/dom.js';
import { act } from './act.js';
import { openDatePicker } from './date-picker.js';
import { eraColour, calendarColour } from './era-colours.js';
import { pinnedAt } from '../../core/lore/facts.js';
import {
  dateParts,
  otherCalendars,
  placeWords,
  planetNote,
  movedTo,
  placeRows,
  finderRows,
  excerpt,
  pickerDate,
  whenOf,
  sameWorldEnds,
  startMoved,
  togetherLines,
  changeLines,
  moonRows,
  ageRows,
  unshownDate,
} from '../../core/lore/scene.js';
import { chapterWords } from '../../core/lore/clash.js';

const quiet = (words) => el('p', 'lore-quiet', words);

/**
 * The card over the panel's state. `ctx` answers what the panel holds
 * (`now`), re-reads the scene rows (`reloadScenes`), says a failure
 * (`sayNote`) and redraws (`redraw`).
 */
export function createSceneCard(ctx) {
  const o = ctx.options;
  let relocating = null;
  let moving = null;
  let othersOpen = false;
  let placing = null;
  let finding = null;

  const rowOf = (sceneId) => ctx.now().scenes.get(sceneId) ?? { sceneId, date: null, end: null, placeId: '' };
  const nameOf = (id, fallback) => (id && ctx.now().model?.entry(id)?.name) || fallback;

  // --- keeping a scene ----------------------------------------------------
  async function keep(row) {
    const old = ctx.now().scenes.get(row.sceneId)?.date ?? null;
    try {
      await o.setScene({ sceneId: row.sceneId, date: row.date ?? null, end: row.end ?? null, placeId: row.placeId ?? '' });
      await ctx.reloadScenes();
    } catch (e) {
      ctx.sayNote(errorText(e));
      ctx.redraw();
      return;
    }
    if (startMoved(old, row.date)) {
      const { details, session } = ctx.now();
      const ids = pinnedAt(details, { bookId: session?.book?.id ?? '', sceneId: row.sceneId, when: old }).map((d) => d.id);
      moving = ids.length ? { sceneId: row.sceneId, ids, since: row.date } : null;
    }
    ctx.redraw();
  }

  // --- the date -----------------------------------------------------------
  // The calendars the scene may be dated in, or why there are none, in the
  // world as read: {offered, planet} or {refused}.
  function calendarsFor(model, row) {
    const offered = model.worlds().filter((w) => model.clockOf(w.id).cal);
    if (offered.length === 0) return { refused: 'This world has no calendar. Add one in Sagery.' };
    const place = row.placeId ? model.entry(row.placeId) : null;
    const planet = place ? model.worldOf(place.id) : null;
    if (!planet) return { offered, planet };
    if (!model.clockOf(planet).cal) return { refused: `${nameOf(planet, 'That world')}’s calendar can’t be read. Fix it in Sagery.` };
    return { offered: offered.filter((w) => w.id === planet), planet };
  }

  // Whether the world as last read still refuses the scene's date so: asked
  // at every drawing, worked out again only when the world or the scene's
  // row was read again. A world being read again has not answered yet.
  function stillRefused(sceneId, refused) {
    let seen = null;
    let holds = true;
    return () => {
      const { model, scenes } = ctx.now();
      const row = scenes.get(sceneId) ?? null;
      if (model && (seen?.model !== model || seen.row !== row)) {
        seen = { model, row };
        holds = calendarsFor(model, rowOf(sceneId)).refused === refused;
      }
      return holds;
    };
  }

  function openDate(anchor) {
    const { model, sceneId } = ctx.now();
    if (!sceneId || !model) return;
    const row = rowOf(sceneId);
    const { offered, planet, refused } = calendarsFor(model, row);
    if (refused) {
      ctx.sayNote(refused, stillRefused(sceneId, refused));
      ctx.redraw();
      return;
    }
    const ends = [row.date, row.end].map((w) => (w && planet && w.world !== planet ? (model.onWorld(w, planet) ?? w) : (w ?? null)));
    const values = ends.map((w) => (w ? pickerDate(model, w) : null));
    openDatePicker({
      mount: document.body,
      anchor,
      title: 'Scene date',
      worlds: offered.map((w) => ({
        id: w.id,
        name: w.name,
        shape: w.clock,
        trail: model.trail(w.id).slice(0, -1).map((id) => ({ name: model.entry(id)?.name ?? '' })),
      })),
      worldId: planet ?? ends[0]?.world ?? offered[0].id,
      sides: [
        { label: 'Starts', noun: 'Start', clearLabel: 'Clear date', optional: true, value: values[0] },
        { label: 'Ends', noun: 'End', clearLabel: 'Clear end', optional: true, value: values[1] },
      ],
      time: true,
      onDone(out) {
        const [date, end] = out.map((v, i) => (v === values[i] ? ends[i] : v ? whenOf(model, v) : null));
        // Throws the picker's own refusal when the carried end is before the start.
        const kept = sameWorldEnds(model, date, end);
        keep({ ...row, date: kept.date, end: kept.end });
      },
    });
  }

  // --- the place ----------------------------------------------------------
  function choosePlace(row, placeId) {
    const { model } = ctx.now();
    placing = null;
    const planet = placeId ? model.worldOf(placeId) : null;
    if (row.date && planet && planet !== row.date.world) {
      relocating = { sceneId: row.sceneId, placeId, to: planet };
      ctx.redraw();
      return;
    }
    keep({ ...row, placeId });
  }

  function placeList(row) {
    const { model } = ctx.now();
    return searchPick('lore-places', placing, {
      placeholder: 'Find a location',
      label: 'Find a location',
      rows(query) {
        const rows = [];
        if (row.placeId) rows.push(act('No location', () => choosePlace(row, ''), { className: 'lore-pick-row' }));
        for (const p of placeRows(model, query)) {
          const b = act('', () => choosePlace(row, p.id), { className: 'lore-pick-row' });
          b.append(el('span', 'lore-pick-name', p.name));
          if (p.above) b.append(el('span', 'lore-pick-above', p.above));
          rows.push(b);
        }
        if (rows.length === (row.placeId ? 1 : 0)) rows.push(quiet('No matches.'));
        return rows;
      },
      onEscape() {
        placing = null;
      },
    });
  }

  // A search field over a list of rows drawn again as the writer types;
  // Escape closes it. `state` keeps the query and whether the field has had
  // the focus.
  function searchPick(className, state, { placeholder, label, rows, onEscape }) {
    const box = el('div', `lore-pick ${className}`);
    const find = el('input', 'lore-find');
    find.type = 'search';
    find.placeholder = placeholder;
    find.setAttribute('aria-label', label);
    find.value = state.query;
    const list = el('div', 'lore-pick-list');
    const fill = () => {
      state.query = find.value;
      list.replaceChildren(...rows(find.value));
    };
    find.addEventListener('input', fill);
    find.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      onEscape(e);
      ctx.redraw();
    });
    fill();
    box.append(find, list);
    focusOnce(state, find);
    return box;
  }

  // The search box takes the focus when its list opens, never on a later
  // redraw (the writer may be typing in the prose meanwhile).
  function focusOnce(state, input) {
    if (state.focused) return;
    state.focused = true;
    queueMicrotask(() => input.isConnected && input.focus());
  }

  function togglePlaces() {
    const { sceneId } = ctx.now();
    placing = placing || !sceneId ? null : { sceneId, query: '' };
    ctx.redraw();
  }

  // --- the card -----------------------------------------------------------
  function card() {
    const { model, sceneId, eras } = ctx.now();
    const box = el('div', 'lore-scene');
    if (!sceneId) {
      box.append(quiet('Scene not saved yet. Type a word first.'));
      return [box];
    }
    const row = rowOf(sceneId);
    const when = row.date ? model.describe(row.date) : '';
    // A date its world can no longer show is still the scene's date.
    const unshown = row.date && !when ? unshownDate(model, row.date) : '';
    const whenButton = button(when ? 'lore-when' : unshown ? 'lore-when lore-unshown' : 'lore-when lore-unset', null, 'Change scene date');
    whenButton.textContent = when ? (row.end ? `${when} – ${model.describe(row.end)}` : when) : unshown || 'No date set';
    whenButton.addEventListener('click', () => openDate(whenButton));
    const place = placeWords(model, row.placeId);
    const whereButton = button(place ? 'lore-where' : 'lore-where lore-unset', null, 'Change scene location');
    whereButton.textContent = place ?? 'No location set';
    whereButton.addEventListener('click', togglePlaces);
    box.append(whenButton, whereButton);
    if (row.date) {
      const parts = dateParts(model, row.date, eras);
      if (parts) box.append(partsOf(parts));
      const others = otherCalendars(model, row.date);
      if (others.length) {
        const fold = el('details', 'lore-others');
        fold.open = othersOpen;
        fold.addEventListener('toggle', () => (othersOpen = fold.open));
        const worldName = nameOf(row.date.world, 'this world');
        fold.append(el('summary', null, `Other calendars on ${worldName} (${others.length})`));
        const dl = el('dl', 'lore-parts');
        for (const c of others) dl.append(el('dt', null, c.name), el('dd', null, c.words));
        fold.append(dl);
        box.append(fold);
      }
      const note = planetNote(model, row);
      if (note) {
        box.append(el('p', 'lore-planet', note.words));
        if (note.use) {
          box.append(
            act(note.use.label, () => {
              const moved = movedTo(model, row, note.use.world);
              if (moved) keep(moved);
            }, { className: 'lore-do lore-quietly' }),
          );
        }
      }
    }
    const out = [box];
    if (placing?.sceneId === sceneId) out.push(placeList(row));
    if (relocating?.sceneId === sceneId) out.push(relocation(row));
    return out;
  }

  function partsOf(parts) {
    const dl = el('dl', 'lore-parts');
    for (const p of parts) {
      const dd = el('dd');
      if (p.era) {
        const b = button('lore-era', null, `Open ${p.words} in Sagery`);
        const e = p.era.entry;
        const dot = el('span', 'lore-era-dot');
        if (e) dot.style.background = eraColour(e.era, e.index, calendarColour(e.calendar, e.calendarIndex));
        b.append(dot, el('span', null, p.words));
        b.addEventListener('click', () => handOff(() => o.openEntry(p.era.id)));
        dd.append(b);
      } else dd.textContent = p.words;
      dl.append(el('dt', null, p.term), dd);
    }
    return dl;
  }

  async function handOff(work) {
    try {
      await work();
    } catch (e) {
      ctx.sayNote(errorText(e));
      ctx.redraw();
    }
  }

  function relocation(row) {
    const { model } = ctx.now();
    const { placeId, to } = relocating;
    const box = el('div', 'lore-question');
    const newWorld = nameOf(to, 'another world');
    box.append(el('p', null, `This scene is dated on ${nameOf(row.date?.world, 'another world')}. ${nameOf(placeId, 'That location')} is on ${newWorld}.`));
    const carried = movedTo(model, row, to);
    const words = carried ? model.describe(carried.date) : '';
    const buttons = el('div', 'lore-row');
    const clear = () => {
      relocating = null;
      keep({ ...row, date: null, end: null, placeId });
    };
    if (carried && words) {
      box.append(el('p', null, `The same moment on ${newWorld} is ${words}.`));
      buttons.append(
        act('Keep that moment', () => {
          relocating = null;
          keep({ ...carried, placeId });
        }, { className: 'lore-do lore-first' }),
        act('Clear the date', clear),
      );
    } else {
      box.append(el('p', null, `${newWorld}’s calendar can’t be read. Date can’t be carried over.`));
      buttons.append(act('Clear the date', clear));
    }
    buttons.append(
      act('Cancel', () => {
        relocating = null;
        ctx.redraw();
      }, { className: 'lore-do lore-flat' }),
    );
    box.append(buttons);
    return box;
  }

  // --- moving facts pinned to the old date --------------------------------
  function redate() {
    const { model, sceneId } = ctx.now();
    if (!moving || moving.sceneId !== sceneId) return null;
    const n = moving.ids.length;
    const to = model.describe(moving.since);
    const box = el('div', 'lore-question');
    const what = n === 1 ? '1 fact is pinned to the old date. Move it' : `${n} facts are pinned to the old date. Move them`;
    box.append(el('p', null, `${what}${to ? ` to ${to}` : ''}?`));
    const row = el('div', 'lore-row');
    row.append(
      act(n === 1 ? 'Move it' : 'Move them', async () => {
        const { ids, since } = moving;
        moving = null;
        try {
          await o.moveFacts({ ids, since });
        } catch (e) {
          ctx.sayNote(errorText(e));
        }
        ctx.redraw();
      }, { className: 'lore-do lore-first' }),
      act(n === 1 ? 'Leave it' : 'Leave them', () => {
        moving = null;
        ctx.redraw();
      }, { className: 'lore-do lore-flat' }),
    );
    box.append(row);
    return box;
  }

  // --- something changes for someone --------------------------------------
  async function changesHere(entryId) {
    const { at, sceneId, saying, scenes, session, textOf } = ctx.now();
    if (!at || !sceneId) return;
    const row = scenes.get(sceneId);
    const book = session?.book ?? {};
    const chapters = Array.isArray(book.chapters) ? book.chapters : [];
    const index = chapters.findIndex((c) => (c?.scenes ?? []).some((s) => s?.id === sceneId));
    const title = index >= 0 ? String(chapters[index].title ?? '').trim() : '';
    const fact = {
      entryId,
      since: row?.date ?? null,
      placeId: row ? row.placeId : null,
      source: {
        bookId: typeof book.id === 'string' ? book.id : '',
        bookTitle: typeof book.title === 'string' ? book.title : '',
        paragraphId: at,
        sceneId,
        chapter: index < 0 ? '' : title || chapterWords('', index),
        quote: excerpt(saying || textOf(at)),
      },
    };
    try {
      await o.addFact(fact);
    } catch (e) {
      ctx.sayNote(errorText(e));
      ctx.redraw();
    }
  }

  function finder() {
    const { model } = ctx.now();
    if (!finding || !model) return null;
    return searchPick('lore-finder', finding, {
      placeholder: 'Who, or what?',
      label: 'Who or what changes',
      rows(query) {
        const rows = finderRows(model, query).map((r) => {
          const b = act('', () => changesHere(r.id), { className: 'lore-pick-row' });
          b.append(el('span', 'lore-pick-name', r.name), el('span', 'lore-pick-above', r.type));
          return b;
        });
        return rows.length ? rows : [quiet('No matches.')];
      },
      onEscape(e) {
        e.preventDefault();
        finding = null;
      },
    });
  }

  // --- at this moment -----------------------------------------------------
  function more(who, everyone) {
    const { model, sceneId, castReady, cast, details, session, remember, versions } = ctx.now();
    const row = sceneId ? ctx.now().scenes.get(sceneId) : null;
    const people = everyone.filter((e) => e.type === 'character');
    const chapters = session?.book?.chapters ?? [];
    const box = el('div', 'lore-more');
    box.append(el('h3', 'lore-title', 'At this moment'));
    const line = (words) => box.append(el('p', 'lore-fact', words));
    const pair = (name, value) => {
      const p = el('p', 'lore-fact');
      p.append(el('span', 'lore-fact-name', name), el('span', 'lore-fact-value', value));
      box.append(p);
    };
    const ids = people.map((p) => p.id).join(',');
    const together = () =>
      castReady ? remember(`together|${versions.cast}|${sceneId}|${ids}`, () => togetherLines(cast, people, chapters)) : [];
    if (!row?.date) {
      line('Date this scene to see moons and ages.');
      for (const t of together()) line(t);
      return box;
    }
    if (!model.clockOf(row.date.world).cal || model.at(row.date) === null) {
      for (const t of together()) line(t);
      return box;
    }
    for (const m of moonRows(model, row.date)) pair(m.name, m.phase);
    for (const a of ageRows(model, who.filter((e) => e.type === 'character'), row.date)) pair(a.name, a.age);
    if (castReady) {
      const changes = remember(`changes|${versions.world}|${versions.scenes}|${sceneId}|${ids}`, () => changeLines(model, people, row, details));
      for (const c of changes) line(c);
    }
    for (const t of together()) line(t);
    return box;
  }

  return {
    card,
    redate,
    more,
    finder,
    openDate: (anchor) => openDate(anchor),
    togglePlaces,
    toggleFinder() {
      finding = finding ? null : { query: '' };
      ctx.redraw();
    },
    changesHere,
    // A pending question belongs to its scene.
    left(sceneId) {
      if (relocating && relocating.sceneId !== sceneId) relocating = null;
      if (moving && moving.sceneId !== sceneId) moving = null;
      if (placing && placing.sceneId !== sceneId) placing = null;
    },
    key: () => [moving ? [moving.sceneId, moving.ids.length] : null, relocating?.placeId ?? null, placing?.sceneId ?? null, !!finding],
    forget() {
      relocating = null;
      moving = null;
      placing = null;
      finding = null;
    },
  };
}
